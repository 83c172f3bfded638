// The composite's look-ups when they fail part-way: each allocation of a
// policy look-up, a context look-up and a child count fails in turn, and a
// session refuses a context or client look-up. A failed look-up records
// nothing (asked again, the composite asks the sessions again); only a token
// that was already taken stays used. Made again, the look-up gives what it
// gives from the state the failure left.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "reservation/ReservationHALImpl/CompositeReservationSession.h"
#include "tests/alloc/FailingAllocator.h"
#include "tests/reservation/ReservationTestSupport.h"

namespace {
namespace lookupmemory {

namespace alloc = vqtest::alloc;
using reservationhal::ReservationHALInterface;
using vqtest::codeOf;
using vqtest::kSoftwareFault;

constexpr uint32_t kUntouched = 0xEEEEEEEEu;

// A session that answers from fixed tables and counts what it is asked,
// allocating nothing, so that every allocation of a look-up is the
// composite's own.
class CountingSession final : public vqtest::ScriptedSession {
 public:
  struct Named {
    const char* descriptor;
    uint32_t id;
  };
  std::array<Named, 4> policyTable{};
  std::array<Named, 2> contextTable{};
  uint32_t parent = 0;
  std::array<uint32_t, 2> childList{};

  int policyLookUps = 0, contextLookUps = 0, childCounts = 0, childLists = 0;
  uint32_t described = 0, idleContext = 0;

  void resetCounts() {
    policyLookUps = contextLookUps = childCounts = childLists = 0;
    described = idleContext = 0;
  }

  void findReservationPolicyID(const char* descriptor, uint64_t length, uint32_t* id) override {
    ++policyLookUps;
    *id = lookUp(policyTable, descriptor, length);
  }
  void findDeviceActivityContextID(const char* descriptor, uint64_t length, uint32_t* id) override {
    ++contextLookUps;
    *id = lookUp(contextTable, descriptor, length);
  }
  void getNumOfReservableChildIDs(uint32_t parentID, uint64_t* count) override {
    ++childCounts;
    *count = parentID == parent ? childList.size() : 0;
  }
  void findReservableChildIDs(uint32_t parentID, uint64_t* count, uint32_t* ids) override {
    ++childLists;
    const uint64_t listed = parentID == parent ? childList.size() : 0;
    for (uint64_t k = 0; k < listed && k < *count; ++k) ids[k] = childList[k];
    *count = listed;
  }
  void findReservationPolicyIDDescriptor(uint32_t id, char* /*buffer*/, uint64_t* size) override {
    described = id;
    *size = 0;
  }
  void deferReleaseCacheUntilIdle(uint32_t context) override { idleContext = context; }

 private:
  template <size_t N>
  static uint32_t lookUp(const std::array<Named, N>& table, const char* descriptor, uint64_t length) {
    for (const Named& entry : table) {
      if (entry.descriptor != nullptr && std::strlen(entry.descriptor) == length &&
          std::memcmp(entry.descriptor, descriptor, length) == 0) {
        return entry.id;
      }
    }
    VQERR_THROW_CODE(-50, "scripted");
  }
};

// A parent P with children C1 and C2 on the transceiver and C2 and C3 on the
// module; two device-activity contexts.
class CompositeLookUpMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { fresh(); }

  void fresh() {
    primary.policyTable = {{{"P", 20}, {"C1", 21}, {"C2", 22}, {nullptr, 0}}};
    secondary.policyTable = {{{"P", 40}, {"C2", 42}, {"C3", 43}, {nullptr, 0}}};
    primary.contextTable = {{{"acq", 3}, {"run", 5}}};
    secondary.contextTable = {{{"acq", 4}, {"run", 6}}};
    primary.parent = 20;
    primary.childList = {21, 22};
    secondary.parent = 40;
    secondary.childList = {42, 43};
    composite = std::make_unique<reservationhal::CompositeReservationSession>(&primary, &secondary, 7);
    tokens.clear();
  }
  void resetCounts() {
    primary.resetCounts();
    secondary.resetCounts();
  }
  uint32_t resolve(const char* descriptor) {
    uint32_t id = 0;
    composite->findReservationPolicyID(descriptor, std::strlen(descriptor), &id);
    tokens[id] = descriptor;
    return id;
  }
  // P's children and what each token stands for, by descriptor: the same on
  // any two composites whose look-ups agree, whatever their tokens.
  std::string childrenOfP(uint32_t parentToken) {
    uint64_t count = 0;
    const int32_t counted = codeOf([&] { composite->getNumOfReservableChildIDs(parentToken, &count); });
    if (counted != 0) return "refused " + std::to_string(counted);
    std::vector<uint32_t> ids(count, 0);
    uint64_t capacity = count;
    composite->findReservableChildIDs(parentToken, &capacity, ids.data());
    std::string text = std::to_string(count) + ":";
    for (const uint32_t id : ids) {
      text += " " + (tokens.count(id) ? tokens[id] : "token " + std::to_string(id));
      uint64_t size = 0;
      char buffer[1];
      resetCounts();
      if (codeOf([&] { composite->findReservationPolicyIDDescriptor(id, buffer, &size); }) != 0) {
        text += "=nothing";
        continue;
      }
      text += "=" + std::to_string(primary.described) + "/" + std::to_string(secondary.described);
    }
    return text;
  }

  // Runs call with each of its allocations failing in turn, from the first
  // until one run needs no more; before each run, prepare on a fresh
  // composite. afterFailure gets the run that failed, untouched the one
  // that did not.
  void sweep(const std::function<void()>& prepare, const std::function<void()>& call,
             const std::function<void()>& afterFailure, const std::function<void()>& untouched) {
    for (uint64_t n = 1; n < 1000; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n));
      fresh();
      prepare();
      resetCounts();
      const bool refused = alloc::outOfMemoryAt(n, alloc::Scope::kThisThread, call);
      const bool fired = alloc::fired();
      ASSERT_EQ(refused, fired);
      if (!fired) {
        ASSERT_GT(n, 1u) << "the call allocates nothing";
        untouched();
        return;
      }
      afterFailure();
    }
    FAIL() << "the call never ran without a failing allocation";
  }

  CountingSession primary, secondary;
  std::unique_ptr<ReservationHALInterface> composite;
  std::map<uint32_t, std::string> tokens;  // token -> descriptor
};

// The children of P once C2 and C3 are resolved: three distinct tokens, C2
// standing for both sessions' IDs.
constexpr const char* kChildrenOfP = "3: C1=21/0 C2=22/0 C3=0/43";

TEST_F(CompositeLookUpMemoryTest, APolicyLookUpRefusedForMemoryRecordsNothingButItsToken) {
  uint32_t id = kUntouched;
  sweep(
      [&] {
        resolve("P");
        resolve("C1");
        id = kUntouched;
      },
      [&] { composite->findReservationPolicyID("C2", 2, &id); },
      [&] {
        // A token is stored as soon as it is taken; one taken stays used.
        const bool taken = id != kUntouched;
        if (taken) {
          EXPECT_EQ(id, 3u);
        }
        char buffer[1];
        uint64_t size = 0;
        if (taken) {
          EXPECT_EQ(codeOf([&] { composite->findReservationPolicyIDDescriptor(3, buffer, &size); }), kSoftwareFault)
              << "the failed look-up's token stands for an ID pair";
        }
        resetCounts();
        EXPECT_EQ(resolve("C2"), taken ? 4u : 3u);
        EXPECT_EQ(primary.policyLookUps, 1) << "the failed look-up recorded its descriptor";
        EXPECT_EQ(secondary.policyLookUps, 1);
        resolve("C3");
        // A reverse entry left by the failed look-up would name its token here.
        EXPECT_EQ(childrenOfP(1), kChildrenOfP);
      },
      [&] {
        EXPECT_EQ(id, 3u);
        EXPECT_EQ(primary.policyLookUps, 1);
        EXPECT_EQ(secondary.policyLookUps, 1);
        tokens[3] = "C2";
        resolve("C3");
        EXPECT_EQ(childrenOfP(1), kChildrenOfP);
      });
}

TEST_F(CompositeLookUpMemoryTest, AContextLookUpRefusedForMemoryRecordsNothingButItsToken) {
  uint32_t id = kUntouched;
  const auto contextsStandFor = [&](uint32_t token, uint32_t primaryID, uint32_t secondaryID) {
    resetCounts();
    composite->deferReleaseCacheUntilIdle(token);
    EXPECT_EQ(primary.idleContext, primaryID);
    EXPECT_EQ(secondary.idleContext, secondaryID);
  };
  sweep(
      [&] {
        uint32_t acq = 0;
        composite->findDeviceActivityContextID("acq", 3, &acq);
        ASSERT_EQ(acq, 1u);
        id = kUntouched;
      },
      [&] { composite->findDeviceActivityContextID("run", 3, &id); },
      [&] {
        const bool taken = id != kUntouched;
        if (taken) {
          EXPECT_EQ(id, 2u);
          resetCounts();
          EXPECT_EQ(codeOf([&] { composite->deferReleaseCacheUntilIdle(2); }), kSoftwareFault)
              << "the failed look-up's token stands for a context pair";
          EXPECT_EQ(primary.idleContext, 0u);
        }
        resetCounts();
        uint32_t again = 0;
        composite->findDeviceActivityContextID("run", 3, &again);
        EXPECT_EQ(again, taken ? 3u : 2u);
        EXPECT_EQ(primary.contextLookUps, 1) << "the failed look-up recorded its descriptor";
        EXPECT_EQ(secondary.contextLookUps, 1);
        contextsStandFor(again, 5, 6);
        contextsStandFor(1, 3, 4);
      },
      [&] {
        EXPECT_EQ(id, 2u);
        contextsStandFor(2, 5, 6);
        contextsStandFor(1, 3, 4);
      });
}

TEST_F(CompositeLookUpMemoryTest, AChildCountRefusedForMemoryRecordsNoListAndLeavesTheCount) {
  uint64_t count = 77;
  std::array<uint32_t, 3> ids{};
  const auto listed = [&](uint64_t capacity) {
    ids = {9, 9, 9};
    return codeOf([&] { composite->findReservableChildIDs(1, &capacity, ids.data()); });
  };
  sweep(
      [&] {
        for (const char* descriptor : {"P", "C1", "C2", "C3"}) resolve(descriptor);
        count = 77;
      },
      [&] {
        composite->getNumOfReservableChildIDs(1, &count);
        uint64_t capacity = ids.size();
        composite->findReservableChildIDs(1, &capacity, ids.data());
      },
      [&] {
        EXPECT_EQ(count, 77u);
        EXPECT_EQ(listed(3), kSoftwareFault) << "a child list was recorded by the failed count";
        EXPECT_EQ(ids, (std::array<uint32_t, 3>{9, 9, 9}));
        resetCounts();
        EXPECT_EQ(childrenOfP(1), kChildrenOfP);
      },
      [&] {
        EXPECT_EQ(count, 3u);
        EXPECT_EQ(ids, (std::array<uint32_t, 3>{2, 3, 4}));
        EXPECT_EQ(primary.childCounts, 1);
        EXPECT_EQ(secondary.childLists, 1);
        EXPECT_EQ(childrenOfP(1), kChildrenOfP);
      });
}

// Session failures, over sessions that script their answers and failures.
class CompositeLookUpFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    primary.policies = {{"A", 5}};
    secondary.policies = {{"B", 9}};
    primary.contexts = {{"acq", 3}};
    secondary.contexts = {{"acq", 4}};
    primary.failure = -61;
    secondary.failure = -62;
    primary.failing.clear();
    secondary.failing.clear();
    clearCalls();
    composite = std::make_unique<reservationhal::CompositeReservationSession>(&primary, &secondary, 7);
  }
  void clearCalls() {
    primary.calls.clear();
    secondary.calls.clear();
  }

  vqtest::ScriptedSession primary, secondary;
  std::unique_ptr<ReservationHALInterface> composite;
};

// A context look-up ends at the first session that fails: the module is not
// asked after the transceiver failed, nothing is recorded and no token is
// used up.
TEST_F(CompositeLookUpFailureTest, AFailingContextLookUpRecordsNothingAndUsesNoToken) {
  using Calls = std::vector<std::string>;
  const struct {
    const char* name;
    bool primaryFails;
    int32_t code;
    Calls secondaryCalls;
  } cases[] = {
      {"transceiver fails", true, -61, {}},
      {"module fails", false, -62, {"findDeviceActivityContextID(acq)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    (c.primaryFails ? primary : secondary).failing = {"findDeviceActivityContextID"};
    uint32_t id = kUntouched;
    EXPECT_EQ(codeOf([&] { composite->findDeviceActivityContextID("acq", 3, &id); }), c.code);
    EXPECT_EQ(id, kUntouched);
    EXPECT_EQ(primary.calls, Calls{"findDeviceActivityContextID(acq)"});
    EXPECT_EQ(secondary.calls, c.secondaryCalls);

    primary.failing.clear();
    secondary.failing.clear();
    clearCalls();
    composite->findDeviceActivityContextID("acq", 3, &id);
    EXPECT_EQ(id, 1u) << "the failed look-up used up a token";
    EXPECT_EQ(primary.calls, Calls{"findDeviceActivityContextID(acq)"}) << "the failed look-up was recorded";
    EXPECT_EQ(secondary.calls, Calls{"findDeviceActivityContextID(acq)"});
    clearCalls();
    composite->findDeviceActivityContextID("acq", 3, &id);
    EXPECT_EQ(id, 1u);
    EXPECT_TRUE(primary.calls.empty() && secondary.calls.empty());
  }
}

// A client named by a failed reservation stays recorded while the session
// that holds it fails to describe it; the first description that succeeds
// removes it.
TEST_F(CompositeLookUpFailureTest, AFailingClientDescriptionKeepsTheClient) {
  for (const bool onModule : {false, true}) {
    SCOPED_TRACE(onModule ? "held on the module" : "held on the transceiver");
    SetUp();
    uint32_t a = 0, b = 0;
    composite->findReservationPolicyID("A", 1, &a);
    composite->findReservationPolicyID("B", 1, &b);
    vqtest::ScriptedSession& holder = onModule ? secondary : primary;
    holder.failing = {"reserve"};
    holder.failureInfo = reservationhal::makeReserveErrorInfo(onModule ? 9 : 5, 33);
    const uint32_t both[2] = {a, b};
    int32_t flags[2] = {0, 0};
    uint64_t info = 0;
    EXPECT_EQ(codeOf([&] { composite->reserve(2, both, flags, &info); }), holder.failure);
    EXPECT_EQ(info, reservationhal::makeReserveErrorInfo(onModule ? b : a, 33));

    holder.failing = {"findReservationClientIDDescriptor"};
    char buffer[4];
    uint64_t size = sizeof buffer;
    clearCalls();
    EXPECT_EQ(codeOf([&] { composite->findReservationClientIDDescriptor(33, buffer, &size); }), holder.failure);
    EXPECT_EQ(codeOf([&] { composite->findReservationClientIDDescriptor(33, buffer, &size); }), holder.failure);
    EXPECT_EQ(holder.calls, (std::vector<std::string>(2, "findReservationClientIDDescriptor(33)")));

    holder.failing.clear();
    EXPECT_EQ(codeOf([&] { composite->findReservationClientIDDescriptor(33, buffer, &size); }), 0);
    EXPECT_EQ(holder.calls.size(), 3u);
    EXPECT_EQ(codeOf([&] { composite->findReservationClientIDDescriptor(33, buffer, &size); }), kSoftwareFault);
    EXPECT_EQ(holder.calls.size(), 3u);
  }
}

}  // namespace lookupmemory
}  // namespace
