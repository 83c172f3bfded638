// The composite reservation sessions over two scripted sessions: tokens and
// look-ups, children, splitting, rollback and error translation, and where
// the variant for the companion RF/switch module differs.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reservation/ReservationHALImpl/CompositeReservationSession.h"
#include "reservation/ReservationHALImpl/CompositeReservationSession8415.h"
#include "reservation/ReservationHALImpl/TokenManager.h"
#include "tests/reservation/ReservationTestSupport.h"

namespace {

using reservationhal::ReservationHALInterface;
using vqtest::codeOf;
using vqtest::kInvalidParameter;
using vqtest::kSoftwareFault;
using Calls = std::vector<std::string>;

// Builds either composite over two scripted sessions and keeps it alive in session, so each test
// works through a reference to the composite.
class CompositeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Shared descriptors map to different IDs on each side, so a recorded call shows whose ID was
    // used. "A" exists only on the primary and "B" only on the secondary; "Both", "P", "C2" and
    // "IF0 Switch" exist on both.
    primary.policies = {{"A", 5}, {"Both", 6}, {"P", 20}, {"C1", 21}, {"C2", 22}, {"IF0 Switch", 30}};
    secondary.policies = {{"B", 9}, {"Both", 10}, {"P", 40}, {"C2", 42}, {"C3", 43}, {"IF0 Switch", 50}};
    primary.contexts = {{"acq", 3}};
    secondary.contexts = {{"acq", 4}};
  }
  // A fresh composite of the variant (false: the LO composite).
  ReservationHALInterface& make(bool forSwitch) {
    // Each call to make replaces session, which destroys the previous composite; a reference from
    // an earlier make must not be used afterwards. Both variants get client ID 7.
    if (forSwitch) {
      session = std::make_unique<vq8217hal::CompositeReservationSession8415>(&primary, &secondary, 7);
    } else {
      session = std::make_unique<reservationhal::CompositeReservationSession>(&primary, &secondary, 7);
    }
    return *session;
  }
  // Does not check for failure: an exception from the look-up reaches the caller, and codeOf turns
  // it into a code.
  static uint32_t token(ReservationHALInterface& composite, const std::string& descriptor) {
    uint32_t id = 0;
    composite.findReservationPolicyID(descriptor.data(), descriptor.size(), &id);
    return id;
  }
  void clearCalls() {
    primary.calls.clear();
    secondary.calls.clear();
  }

  vqtest::ScriptedSession primary, secondary;
  std::unique_ptr<ReservationHALInterface> session;
};

TEST_F(CompositeTest, DescriptorsGetTokensOnceAndStandForBothSessionsIDs) {
  ReservationHALInterface& composite = make(false);
  // Tokens count up from 1 in order of first look-up: "A" gets 1 and "B" gets 2.
  EXPECT_EQ(token(composite, "A"), 1u);
  EXPECT_EQ(secondary.calls, Calls{"findReservationPolicyID(A)"});  // asked, though it fails
  EXPECT_EQ(token(composite, "B"), 2u);
  clearCalls();
  EXPECT_EQ(token(composite, "A"), 1u);
  // A repeated look-up is answered from the composite's record and reaches no session.
  EXPECT_TRUE(primary.calls.empty() && secondary.calls.empty());

  // A descriptor that neither session resolves is the primary's failure; no token is used up.
  primary.failure = -61;
  // "A\0x" is three characters and neither session knows it. Since no token is used up, "Both"
  // gets 3.
  EXPECT_EQ(codeOf([&] { token(composite, std::string("A\0x", 3)); }), -61);
  EXPECT_EQ(token(composite, "Both"), 3u);

  // Look-ups of a token ask the session that has the resource.
  char buffer[4];
  uint64_t size = sizeof buffer;
  clearCalls();
  // Token 2 ("B") exists only on the secondary, which is asked with its own ID 9.
  composite.findReservationPolicyIDDescriptor(2, buffer, &size);
  EXPECT_TRUE(primary.calls.empty());
  EXPECT_EQ(secondary.calls, Calls{"findReservationPolicyIDDescriptor(9)"});
  // Token 3 ("Both") is described by the primary, with its ID 6.
  composite.findReservationPolicyIDDescriptor(3, buffer, &size);
  EXPECT_EQ(primary.calls, Calls{"findReservationPolicyIDDescriptor(6)"});
  // 9 was never handed out as a token.
  EXPECT_EQ(codeOf([&] { composite.findReservationPolicyIDDescriptor(9, buffer, &size); }), kSoftwareFault);

  // Contexts are counted apart from policies; both sessions are asked once.
  uint32_t context = 0;
  composite.findDeviceActivityContextID("acq", 3, &context);
  // The context gets token 1 although policy tokens have reached 3.
  EXPECT_EQ(context, 1u);
  clearCalls();
  composite.findDeviceActivityContextID("acq", 3, &context);
  EXPECT_TRUE(primary.calls.empty() && secondary.calls.empty());
  uint32_t client = 0;
  composite.getReservationClientID(&client);
  // The client ID is the 7 given to the constructor.
  EXPECT_EQ(client, 7u);
  EXPECT_TRUE(primary.calls.empty());
}

TEST_F(CompositeTest, NullArgumentsAreRefusedWithTheArgumentNamed) {
  ReservationHALInterface& composite = make(false);
  char buffer[4];
  uint64_t size = 4;
  uint32_t id = 0;
  int32_t flag = 0;
  uint64_t info = 0;
  const uint32_t ids[1] = {1};
  // For each case, the elaboration must name the function and the null argument in this quoted
  // form, and must also name the invalid-parameter status.
  const struct {
    std::function<void()> call;
    const char* member;
  } cases[] = {
      {[&] { composite.findReservationPolicyIDDescriptor(1, nullptr, &size); },
       "\"findReservationPolicyIDDescriptor\":\"descriptorCStris NULL!\""},
      {[&] { composite.findReservationClientIDDescriptor(1, buffer, nullptr); },
       "\"findReservationClientIDDescriptor\":\"descriptorSizePtris NULL!\""},
      {[&] { composite.findReservationPolicyID(nullptr, 1, &id); }, "\"findReservationPolicyID\":\"descriptorCStris NULL!\""},
      {[&] { composite.findReservationPolicyID("A", 1, nullptr); }, "\"findReservationPolicyID\":\"policyIDPtris NULL!\""},
      {[&] { composite.findDeviceActivityContextID("acq", 3, nullptr); },
       "\"findDeviceActivityContextID\":\"contextIDPtris NULL!\""},
      {[&] { composite.getReservationClientID(nullptr); }, "\"getReservationClientID\":\"clientIDis NULL!\""},
      {[&] { composite.getNumOfReservableChildIDs(1, nullptr); },
       "\"getNumOfReservableChildIDs\":\"numOfChildrenPtris NULL!\""},
      {[&] { composite.findReservableChildIDs(1, &size, nullptr); }, "\"findReservableChildIDs\":\"childIDsArrayis NULL!\""},
      {[&] { composite.reserve(1, nullptr, &flag, &info); }, "\"reserve\":\"policyIDsArrayis NULL!\""},
      {[&] { composite.reserve(1, ids, nullptr, &info); }, "\"reserve\":\"reservationDirtyArrayOutis NULL!\""},
      {[&] { composite.reserve(1, ids, &flag, nullptr); }, "\"reserve\":\"reserveErrorInfoPtrOutis NULL!\""},
      {[&] { composite.release(1, nullptr); }, "\"release\":\"policyIDsArrayis NULL!\""},
      {[&] { composite.deferReleaseUntilIdle(1, 1, nullptr); }, "\"deferReleaseUntilIdle\":\"policyIDsArrayis NULL!\""},
      {[&] { composite.setReservationCache(1, nullptr); }, "\"setReservationCache\":\"policyIDsArrayis NULL!\""},
      {[&] { composite.reserveCache(nullptr, &info); }, "\"reserveCache\":\"isDirtyis NULL!\""},
      {[&] { composite.reserveCache(&flag, nullptr); }, "\"reserveCache\":\"reserveErrorInfoPtrOutis NULL!\""},
  };
  for (const auto& c : cases) {
    std::string elaboration;
    EXPECT_EQ(codeOf(c.call, &elaboration), kInvalidParameter) << c.member;
    EXPECT_NE(elaboration.find(c.member), std::string::npos) << elaboration;
    EXPECT_NE(elaboration.find("nVQAPALS100_tStatus_kInvalidParameter"), std::string::npos) << elaboration;
  }
  // A null context descriptor with a length fails as its text is made (the
  // export's -52003), before either session is asked.
  EXPECT_THROW(composite.findDeviceActivityContextID(nullptr, 3, &id), std::logic_error);
  EXPECT_TRUE(primary.calls.empty() && secondary.calls.empty());
  // With length 0 it is the empty descriptor.
  ASSERT_NO_THROW(composite.findDeviceActivityContextID(nullptr, 0, &id));
  EXPECT_NE(id, 0u);
  EXPECT_EQ(primary.calls, std::vector<std::string>{"findDeviceActivityContextID()"});
}

TEST_F(CompositeTest, ChildrenAreTheDistinctTokensOfBothSessionsChildren) {
  ReservationHALInterface& composite = make(false);
  // Parent 20 (primary) and 40 (secondary) both stand for "P"; their children are C1 and C2, and
  // C2 and C3.
  primary.children[20] = {21, 22};
  secondary.children[40] = {42, 43};
  const uint32_t parent = token(composite, "P");
  uint64_t count = 0;
  // Children must have been resolved by descriptor first.
  EXPECT_EQ(codeOf([&] { composite.getNumOfReservableChildIDs(parent, &count); }), kSoftwareFault);
  const uint32_t c1 = token(composite, "C1"), c2 = token(composite, "C2"), c3 = token(composite, "C3");
  composite.getNumOfReservableChildIDs(parent, &count);
  // 21, 22, 42 and 43 collapse to the tokens of C1, C2 and C3.
  EXPECT_EQ(count, 3u);  // C2 is in both sessions and counts once

  uint32_t ids[3] = {0, 0, 0};
  // A capacity of 2, below the count of 3, is refused and nothing is written to ids.
  uint64_t capacity = 2;
  EXPECT_EQ(codeOf([&] { composite.findReservableChildIDs(parent, &capacity, ids); }), kSoftwareFault);
  EXPECT_EQ(ids[0], 0u);
  capacity = 3;
  composite.findReservableChildIDs(parent, &capacity, ids);
  EXPECT_EQ(capacity, 3u);
  // The list follows the order C1, C2, C3: primary children first, then the secondary's C3.
  EXPECT_EQ(std::vector<uint32_t>(ids, ids + 3), (std::vector<uint32_t>{c1, c2, c3}));

  // A fresh count, but the list recorded by the first one stays.
  secondary.children[40] = {42};
  composite.getNumOfReservableChildIDs(parent, &count);
  EXPECT_EQ(count, 2u);
  capacity = 3;
  composite.findReservableChildIDs(parent, &capacity, ids);
  EXPECT_EQ(capacity, 3u);
  // C1 never had a count taken, so no list is recorded for it.
  EXPECT_EQ(codeOf([&] { composite.findReservableChildIDs(c1, &capacity, ids); }), kSoftwareFault);

  // A list that shrank between the two requests counts what was listed.
  primary.listedChildren[20] = 1;
  secondary.children[40] = {};
  composite.getNumOfReservableChildIDs(parent, &count);
  EXPECT_EQ(count, 1u);
}

TEST_F(CompositeTest, ReserveSplitsTheTokensAndGivesUpThePrimarysPartWhenTheSecondaryFails) {
  ReservationHALInterface& composite = make(false);
  const uint32_t a = token(composite, "A"), b = token(composite, "B");
  clearCalls();
  const uint32_t tokens[2] = {a, b};
  int32_t flags[2] = {5, 5};
  uint64_t info = 0;
  composite.reserve(2, tokens, flags, &info);
  // Each session is told to release idle resources before it reserves; only its own ID reaches it.
  EXPECT_EQ(primary.calls, (Calls{"releaseIdleResources", "reserve[5]"}));
  EXPECT_EQ(secondary.calls, (Calls{"releaseIdleResources", "reserve[9]"}));

  clearCalls();
  // The secondary now fails after the primary reserved 5. The primary's 5 is released again, and
  // the failure's policy ID 9 is rewritten to token b.
  secondary.failing = {"reserve"};
  secondary.failureInfo = reservationhal::makeReserveErrorInfo(9, 33);
  EXPECT_EQ(codeOf([&] { composite.reserve(2, tokens, flags, &info); }), secondary.failure);
  EXPECT_EQ(primary.calls, (Calls{"releaseIdleResources", "reserve[5]", "release[5]"}));
  EXPECT_EQ(info, reservationhal::makeReserveErrorInfo(b, 33));
  // The holder named by the failure can be described, once.
  char buffer[4];
  uint64_t size = sizeof buffer;
  composite.findReservationClientIDDescriptor(33, buffer, &size);
  EXPECT_EQ(secondary.calls.back(), "findReservationClientIDDescriptor(33)");
  // The recorded holder 33 is described once; a second request faults.
  EXPECT_EQ(codeOf([&] { composite.findReservationClientIDDescriptor(33, buffer, &size); }), kSoftwareFault);
  // 7 is the composite's own client, not a holder named by a failure.
  EXPECT_EQ(codeOf([&] { composite.findReservationClientIDDescriptor(7, buffer, &size); }), kSoftwareFault);

  // Error information without a policy stays as the session wrote it; one
  // whose policy has no token is a fault.
  secondary.failureInfo = reservationhal::makeReserveErrorInfo(0, 34);
  EXPECT_EQ(codeOf([&] { composite.reserve(2, tokens, flags, &info); }), secondary.failure);
  EXPECT_EQ(info, reservationhal::makeReserveErrorInfo(0, 34));
  EXPECT_EQ(codeOf([&] { composite.findReservationClientIDDescriptor(34, buffer, &size); }), kSoftwareFault);
  secondary.failureInfo = reservationhal::makeReserveErrorInfo(77, 34);
  // Policy 77 has no token, so the translation itself faults instead of passing on the secondary's
  // code.
  EXPECT_EQ(codeOf([&] { composite.reserve(2, tokens, flags, &info); }), kSoftwareFault);

  // An unknown token stops the reservation before any session is asked for it.
  clearCalls();
  const uint32_t unknown[1] = {99};
  EXPECT_EQ(codeOf([&] { composite.reserve(1, unknown, flags, &info); }), kSoftwareFault);
  // releaseIdleResources has already reached the primary when the unknown token stops the
  // reservation.
  EXPECT_EQ(primary.calls, Calls{"releaseIdleResources"});
}

TEST_F(CompositeTest, APolicyOnBothSidesIsDirtyOnlyWhenBothSidesSaySo) {
  ReservationHALInterface& composite = make(false);
  const uint32_t both = token(composite, "Both"), a = token(composite, "A");
  const struct {
    int32_t primaryFlag, secondaryFlag, expected;
  } cases[] = {{0, 1, 0}, {1, 0, 0}, {1, 1, 1}, {0, 0, 0}};
  for (const auto& c : cases) {
    primary.dirty[6] = c.primaryFlag;
    secondary.dirty[10] = c.secondaryFlag;
    primary.dirty[5] = 0;
    const uint32_t tokens[2] = {both, a};
    int32_t flags[2] = {9, 9};
    uint64_t info = 0;
    composite.reserve(2, tokens, flags, &info);
    EXPECT_EQ(flags[0], c.expected) << c.primaryFlag << c.secondaryFlag;
    EXPECT_EQ(flags[1], 0);
  }
}

TEST_F(CompositeTest, ReserveCacheWritesItsFlagAndRollsBackThePrimary) {
  ReservationHALInterface& composite = make(false);
  const struct {
    int32_t primaryFlag, secondaryFlag, expected;
  } cases[] = {{1, 1, 42}, {0, 1, 0}, {1, 0, 0}, {0, 0, 0}};  // both dirty: the caller's value stays
  for (const auto& c : cases) {
    primary.cacheDirty = c.primaryFlag;
    secondary.cacheDirty = c.secondaryFlag;
    int32_t isDirty = 42;
    uint64_t info = 0;
    composite.reserveCache(&isDirty, &info);
    EXPECT_EQ(isDirty, c.expected);
  }
  const uint32_t b = token(composite, "B");
  clearCalls();
  secondary.failing = {"reserveCache"};
  secondary.failureInfo = reservationhal::makeReserveErrorInfo(9, 35);
  int32_t isDirty = 42;
  uint64_t info = 0;
  // The primary's cache is released again after the secondary fails, and the error's ID 9 becomes
  // token b.
  EXPECT_EQ(codeOf([&] { composite.reserveCache(&isDirty, &info); }), secondary.failure);
  EXPECT_EQ(primary.calls, (Calls{"releaseIdleResources", "reserveCache", "releaseCache"}));
  EXPECT_EQ(info, reservationhal::makeReserveErrorInfo(b, 35));
  // A failure writes only a clean flag that a session reported: both dirty,
  // the caller's value stays (on either side's failure); primary clean, 0.
  for (const bool primaryFails : {false, true}) {
    for (const int32_t primaryFlag : {1, 0}) {
      SCOPED_TRACE(testing::Message() << primaryFails << primaryFlag);
      primary.failing = primaryFails ? std::set<std::string>{"reserveCache"} : std::set<std::string>{};
      secondary.failing = primaryFails ? std::set<std::string>{} : std::set<std::string>{"reserveCache"};
      primary.cacheDirty = primaryFlag;
      secondary.cacheDirty = 1;
      isDirty = 42;
      info = 0;
      EXPECT_NE(codeOf([&] { composite.reserveCache(&isDirty, &info); }), 0);
      // The secondary always reports dirty here, so only a clean primary writes 0.
      EXPECT_EQ(isDirty, primaryFlag == 0 ? 0 : 42);
    }
  }
}

TEST_F(CompositeTest, ReleasesAndCachesGoToTheSessionsThatHoldThePolicies) {
  ReservationHALInterface& composite = make(false);
  const uint32_t a = token(composite, "A"), both = token(composite, "Both");
  uint32_t context = 0;
  composite.findDeviceActivityContextID("acq", 3, &context);
  clearCalls();
  const uint32_t tokens[2] = {a, both};
  // Token a is primary ID 5 and token both is 6 and 10; each session receives only its own IDs,
  // and context token 1 becomes 3 and 4.
  composite.release(2, tokens);
  composite.deferReleaseUntilIdle(context, 2, tokens);
  // Only token a is passed, so the secondary gets an empty list but is still called.
  composite.setReservationCache(1, tokens);
  composite.deferReleaseCacheUntilIdle(context);
  composite.releaseCache();
  composite.setIsListModeActive(true);
  composite.releaseIdleResources();
  EXPECT_EQ(primary.calls, (Calls{"release[5,6]", "deferReleaseUntilIdle(3)[5,6]", "setReservationCache[5]",
                                  "deferReleaseCacheUntilIdle(3)", "releaseCache", "setIsListModeActive(1)",
                                  "releaseIdleResources"}));
  EXPECT_EQ(secondary.calls, (Calls{"release[10]", "deferReleaseUntilIdle(4)[10]", "setReservationCache[]",
                                    "deferReleaseCacheUntilIdle(4)", "releaseCache", "setIsListModeActive(1)",
                                    "releaseIdleResources"}));
  clearCalls();
  // 9 is no context token; the call faults before any session is asked.
  EXPECT_EQ(codeOf([&] { composite.deferReleaseUntilIdle(9, 2, tokens); }), kSoftwareFault);
  EXPECT_EQ(codeOf([&] { composite.deferReleaseCacheUntilIdle(9); }), kSoftwareFault);
  EXPECT_TRUE(primary.calls.empty() && secondary.calls.empty());
  // A failing primary stops the release before the secondary is asked.
  primary.failing = {"release"};
  // The primary's failure comes back unchanged.
  EXPECT_EQ(codeOf([&] { composite.release(2, tokens); }), primary.failure);
  EXPECT_TRUE(secondary.calls.empty());
}

// Empty lists: the LO composite returns at once; the switch composite checks
// its pointers first and passes empty cache lists on.
TEST_F(CompositeTest, EmptyListsDependOnTheVariant) {
  for (const bool forSwitch : {false, true}) {
    ReservationHALInterface& composite = make(forSwitch);
    const int32_t refused = forSwitch ? kInvalidParameter : 0;
    int32_t flag = 0;
    uint64_t info = 0;
    const uint32_t none[1] = {0};
    clearCalls();
    EXPECT_EQ(codeOf([&] { composite.reserve(0, nullptr, &flag, &info); }), refused);
    EXPECT_EQ(codeOf([&] { composite.reserve(0, none, nullptr, &info); }), refused);
    EXPECT_EQ(codeOf([&] { composite.release(0, nullptr); }), refused);
    EXPECT_EQ(codeOf([&] { composite.setReservationCache(0, nullptr); }), refused);
    // The switch composite faults on the unknown context 1 even with an empty list.
    EXPECT_EQ(codeOf([&] { composite.deferReleaseUntilIdle(1, 0, none); }), forSwitch ? kSoftwareFault : 0);
    EXPECT_EQ(codeOf([&] { composite.reserve(0, none, &flag, &info); }), 0);
    EXPECT_EQ(codeOf([&] { composite.release(0, none); }), 0);
    composite.setReservationCache(0, none);
    // Of the empty calls, only setReservationCache reaches the sessions, and only in the switch
    // variant.
    EXPECT_EQ(primary.calls, forSwitch ? Calls{"setReservationCache[]"} : Calls{}) << forSwitch;
    EXPECT_EQ(secondary.calls, forSwitch ? Calls{"setReservationCache[]"} : Calls{}) << forSwitch;
  }
}

TEST_F(CompositeTest, TheSwitchCompositeTellsTheSessionsNothingAboutIdleResourcesOrListMode) {
  ReservationHALInterface& composite = make(true);
  const uint32_t a = token(composite, "A");
  clearCalls();
  int32_t flag = 0;
  uint64_t info = 0;
  composite.reserve(1, &a, &flag, &info);
  composite.reserveCache(&flag, &info);
  composite.setIsListModeActive(true);
  composite.releaseIdleResources();
  // Token a is on the primary only, so only the primary reserves; there is no releaseIdleResources
  // before reserving, and setIsListModeActive and releaseIdleResources are not passed on.
  EXPECT_EQ(primary.calls, (Calls{"reserve[5]", "reserveCache"}));
  EXPECT_EQ(secondary.calls, (Calls{"reserveCache"}));
}

TEST_F(CompositeTest, TheSwitchCompositeAsksTheModuleOnlyAboutItsResources) {
  const struct {
    std::string descriptor;
    bool asksModule;
  } cases[] = {
      {"IF0 Switch", true},
      {std::string("IF0 Switch\0", 11), true},
      {std::string("IF0 Switchx", 11), false},
      {"IF0", true},
      {"", true},
      {"Aux0 DSA 2", true},
      {"Aux0 DSA 4", false},
      {"A", true},  // a beginning of "Aux0 Switch 1"
      {"LO Switch", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vq8217hal::CompositeReservationSession8415::namesModuleResource(c.descriptor.data(),
                                                                               c.descriptor.size()),
              c.asksModule)
        << c.descriptor;
  }
  // An unlisted descriptor asks the transceiver only; one that it does not
  // know still gets a token, standing for nothing, which every use refuses.
  ReservationHALInterface& composite = make(true);
  primary.policies["LO Switch"] = 8;
  // "LO Switch" is not in the module's list, so only the primary is asked.
  EXPECT_EQ(token(composite, "LO Switch"), 1u);
  EXPECT_TRUE(secondary.calls.empty());
  // "XY" is unknown to the primary, yet unlike in the LO composite it still gets token 2.
  EXPECT_EQ(token(composite, "XY"), 2u);
  EXPECT_TRUE(secondary.calls.empty());
  char buffer[4];
  uint64_t size = sizeof buffer;
  EXPECT_EQ(codeOf([&] { composite.findReservationPolicyIDDescriptor(2, buffer, &size); }), kSoftwareFault);
  EXPECT_EQ(token(composite, "IF0 Switch"), 3u);
  // Only a listed descriptor reaches the module.
  EXPECT_EQ(secondary.calls, Calls{"findReservationPolicyID(IF0 Switch)"});
}

// Only a descriptor that both sessions fail on is refused (with the
// primary's failure); otherwise the token stands for what each request left.
TEST_F(CompositeTest, APolicyLookUpFailsOnlyWhenBothSessionsFail) {
  const struct {
    const char* name;
    bool primaryFails, secondaryFails;
    uint32_t primaryID, secondaryID;  // answered, or left by the failed request
    int32_t code;
    const char* describedBy;  // the session asked for the token's descriptor; null: refused
  } cases[] = {
      {"primary 0, secondary fails", false, true, 0, 0, 0, nullptr},
      {"both answer 0", false, false, 0, 0, 0, nullptr},
      {"primary fails leaving 12", true, false, 12, 0, 0, "primary"},
      {"secondary fails leaving 13", false, true, 0, 13, 0, "secondary"},
      {"both fail", true, true, 12, 13, -61, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    primary.failure = -61;
    primary.policies.clear();
    secondary.policies.clear();
    primary.leftOnFailure.clear();
    secondary.leftOnFailure.clear();
    (c.primaryFails ? primary.leftOnFailure : primary.policies)["D"] = c.primaryID;
    (c.secondaryFails ? secondary.leftOnFailure : secondary.policies)["D"] = c.secondaryID;
    // A fresh composite for each case, so the first token is always 1.
    ReservationHALInterface& composite = make(false);
    uint32_t id = 0;
    EXPECT_EQ(codeOf([&] { composite.findReservationPolicyID("D", 1, &id); }), c.code);
    if (c.code != 0) {
      EXPECT_EQ(id, 0u);
      primary.policies["E"] = 1;
      // The refused look-up used up no token, so "E" gets 1.
      EXPECT_EQ(token(composite, "E"), 1u);  // no token was used up
      continue;
    }
    EXPECT_EQ(id, 1u);
    clearCalls();
    char buffer[4];
    uint64_t size = sizeof buffer;
    const int32_t described = codeOf([&] { composite.findReservationPolicyIDDescriptor(id, buffer, &size); });
    // Both sides left 0, so the token stands for no ID and describing it faults.
    if (c.describedBy == nullptr) {
      EXPECT_EQ(described, kSoftwareFault);
    } else if (std::string(c.describedBy) == "primary") {
      EXPECT_EQ(primary.calls, Calls{"findReservationPolicyIDDescriptor(12)"});
    } else {
      EXPECT_EQ(secondary.calls, Calls{"findReservationPolicyIDDescriptor(13)"});
    }
    // The token is the descriptor's for good: asked again, no session is.
    clearCalls();
    EXPECT_EQ(token(composite, "D"), 1u);
    EXPECT_TRUE(primary.calls.empty() && secondary.calls.empty());
  }
}

// Tokens count up from the largest one recorded; past 0xFFFFFFFF they restart at 1 and skip values
// already taken.
TEST(TokenManagerTest, TokensCountUpAndFillGapsAfterTheLargest) {
  reservationhal::TokenManager tokens;
  EXPECT_EQ(tokens.createToken(), 1u);
  EXPECT_EQ(tokens.createToken(), 2u);
  tokens.record(0xFFFFFFFFu);
  EXPECT_EQ(tokens.createToken(), 3u);  // 1 is taken after the wrap: the first gap
  reservationhal::TokenManager wrapped;
  wrapped.record(0xFFFFFFFFu);
  EXPECT_EQ(wrapped.createToken(), 1u);
  // With only 0xFFFFFFFF recorded, counting wraps and gives 1 and then 2.
  EXPECT_EQ(wrapped.createToken(), 2u);
}

}  // namespace
