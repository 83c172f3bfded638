// The generator-driver session and its list-mode policy over the driver's
// stand-in: what reaches the driver, in order, for commits, initiates,
// resets, held-back output settings and list-mode recording.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "rfconfig/vqGENRSession/vqGENRSession.h"
#include "status/errors/Exception.h"
#include "tests/rfconfig/GenrStandIn.h"

namespace vqtest {
namespace {

using Lines = std::vector<std::string>;
using Policy = vqGENRi::t57ProxyPolicy;


class GenrPolicyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(driver.ready());
    driver.reset();
    table = vqgenrdynlib::loadEntryTable();
    policy = std::make_unique<Policy>(table.get(), kLoResource, nullptr, false, 0);
    driver.clearCallLog();
  }
  // The policy is destroyed before the count check, so its driver session must be closed by then;
  // a nonzero count means the policy's destruction left a session open.
  void TearDown() override {
    policy.reset();
    EXPECT_EQ(driver.openSessionCount(), 0u);
    driver.reset();
  }
  // Returns the lines logged since the previous take and empties the log, so each expectation
  // covers only the calls made in between.
  Lines take() const {
    Lines lines = driver.lines();
    driver.clearCallLog();
    return lines;
  }
  double stepValue(size_t step, uint32_t attribute) const {
    // Starts at -1 so a failed read cannot be mistaken for a step value of 0.0, such as the
    // settling value checked below.
    double value = -1.0;
    EXPECT_EQ(driver.listStepValue(kLoResource, Policy::kListName, step, attribute, &value), 0)
        << step << " " << attribute;
    return value;
  }

  const GenrStandIn& driver = GenrStandIn::present();
  std::unique_ptr<vqgenrdynlib::vqGENR_API> table;
  std::unique_ptr<Policy> policy;
};

// A loaded table has every entry; a default-built table has none, and building a policy over it
// throws kNotFound before anything reaches the driver.
TEST_F(GenrPolicyTest, EveryEntryOfTheLoadedTableIsAvailable) {
  EXPECT_TRUE(table->has_vqGENR_init());
  EXPECT_TRUE(table->has_InitializeSessionForServer());
  EXPECT_TRUE(table->has_ReleaseSessionForServer());
  EXPECT_TRUE(table->has_vqGENR_ImportConfigurationBuffer());
  const vqgenrdynlib::vqGENR_API empty;
  EXPECT_FALSE(empty.has_vqGENR_Commit());
  EXPECT_EQ(thrownCode([&] { Policy unusable(&empty, kLoResource, nullptr, false, 0); }), kNotFound);
  EXPECT_TRUE(take().empty()) << "nothing reaches the driver";
}

TEST_F(GenrPolicyTest, OutputEnableIsHeldBackUntilTheNextCommitWhileNotInitiated) {
  // While not initiated, the output setting is only queued; the commit then sends it ahead of
  // Commit.
  policy->setAttributeViBoolean("", Policy::kOutputEnabled, true);
  EXPECT_TRUE(take().empty());
  policy->commit();
  EXPECT_EQ(take(), (Lines{"SetAttributeViBoolean s1 1250004 1", "Commit s1"}));
  policy->initiate();
  // The second initiate and the commit made while initiated reach the driver as nothing; only the
  // first Initiate is logged.
  policy->initiate();
  policy->commit();
  EXPECT_EQ(take(), (Lines{"Initiate s1"}));
  policy->setAttributeViBoolean("", Policy::kOutputEnabled, false);
  EXPECT_EQ(take(), (Lines{"SetAttributeViBoolean s1 1250004 0"})) << "initiated: at once";
  // Abort clears the initiated state. SelfCal is followed by the same four settings that follow
  // InitWithOptions when a session opens.
  policy->abort();
  policy->selfCal();
  EXPECT_EQ(take(), (Lines{"Abort s1", "SelfCal s1", "SetAttributeViBoolean s1 1100016 1",
                           "SetAttributeViBoolean s1 1100007 0", "SetAttributeViInt32 s1 1150118 1",
                           "SetAttributeViInt32 s1 1100118 0"}));
}

TEST_F(GenrPolicyTest, RecordedStepsAreReplayedIntoOneDriverListLastStepFirst) {
  // Arms list mode: a commit pending, recording started, first step opened; nothing is sent yet.
  for (uint32_t event : {Policy::kCommitPending, Policy::kStartRecording, Policy::kNextStep}) {
    policy->handleListModeEvent(event);
  }
  policy->setAttributeViReal64("", Policy::kFrequency, 2.5e9);
  // Text attributes cannot be recorded into a step, so the call is refused with kUnsupported.
  EXPECT_EQ(thrownCode([&] { policy->setAttributeViString("", 1150001, "RefIn"); }), kUnsupported);
  policy->handleListModeEvent(Policy::kNextStep);
  EXPECT_TRUE(take().empty()) << "recording sends nothing";
  // Ending the recording enables list mode (1100007), creates the list over frequency and
  // settling, replays the steps, then sends the queued output setting and the commit that was
  // pending.
  policy->handleListModeEvent(Policy::kEndRecording);
  EXPECT_EQ(take(), (Lines{"SetAttributeViBoolean s1 1100007 1",
                           "CreateConfigurationList s1 InternalListForAssociatedDevice 1250001 1150083 active",
                           "CreateConfigurationListStep s1 active", "SetAttributeViReal64 s1 1250001 2500000000",
                           "SetAttributeViReal64 s1 1150083 0", "CreateConfigurationListStep s1 active",
                           "SetAttributeViReal64 s1 1250001 2500000000", "SetAttributeViBoolean s1 1250004 0",
                           "Commit s1"}));
  size_t steps = 0;
  ASSERT_EQ(driver.listStepCount(kLoResource, Policy::kListName, &steps), 0);
  EXPECT_EQ(steps, 2u);
  EXPECT_EQ(stepValue(0, Policy::kFrequency), 2.5e9);
  EXPECT_EQ(stepValue(0, Policy::kSettlingValue), 0.0);
  EXPECT_EQ(stepValue(1, Policy::kFrequency), 2.5e9);
  EXPECT_TRUE(policy->listCreated());

  // Removal clears the active list name, deletes the list and disables list mode. A second
  // removal, an end without a pending commit and an unknown event all send nothing.
  policy->handleListModeEvent(Policy::kRemove);
  EXPECT_EQ(take(), (Lines{"SetAttributeViString s1 1150129 ", "DeleteConfigurationList s1 InternalListForAssociatedDevice",
                           "SetAttributeViBoolean s1 1100007 0"}));
  policy->handleListModeEvent(Policy::kRemove);
  policy->handleListModeEvent(Policy::kEndRecording);  // no commit pending any more
  policy->handleListModeEvent(9);
  EXPECT_TRUE(take().empty());
}

TEST_F(GenrPolicyTest, SettingsBeforeTheFirstStepOpenOneAndAnEmptyRecordingReplaysNothing) {
  policy->handleListModeEvent(Policy::kCommitPending);
  policy->handleListModeEvent(Policy::kStartRecording);
  // A setting made before any step was opened opens the first step itself, so the replay below has
  // one step holding it.
  policy->setAttributeViInt32("", 1150082, 12001);  // no step opened yet
  policy->handleListModeEvent(Policy::kEndRecording);
  EXPECT_EQ(take(), (Lines{"SetAttributeViBoolean s1 1100007 1",
                           "CreateConfigurationList s1 InternalListForAssociatedDevice 1250001 1150083 active",
                           "CreateConfigurationListStep s1 active", "SetAttributeViInt32 s1 1150082 12001",
                           "SetAttributeViBoolean s1 1250004 0", "Commit s1"}));

  policy->handleListModeEvent(Policy::kCommitPending);
  policy->handleListModeEvent(Policy::kStartRecording);
  // An empty recording still creates the list, but no step is replayed.
  policy->handleListModeEvent(Policy::kEndRecording);
  EXPECT_EQ(take(), (Lines{"SetAttributeViBoolean s1 1100007 1",
                           "CreateConfigurationList s1 InternalListForAssociatedDevice 1250001 1150083 active",
                           "SetAttributeViBoolean s1 1250004 0", "Commit s1"}));
}

TEST_F(GenrPolicyTest, DriverStatusesBecomeExceptionsAfterClearingTheDriversError) {
  ASSERT_EQ(driver.failCall("vqGENR_Commit", 0, 5, "a warning"), 0);
  EXPECT_EQ(thrownCode([&] { policy->commit(); }), 5);
  EXPECT_EQ(take(), (Lines{"SetAttributeViBoolean s1 1250004 0", "Commit s1 -> 5", "ClearError s1"}));
  ASSERT_EQ(driver.failCall("vqGENR_Initiate", 0, -1074117729, "no"), 0);
  EXPECT_EQ(thrownCode([&] { policy->initiate(); }), -1074117729);
  // Initiate failed, so the initiated flag must stay false; the retry then succeeds and sets it.
  EXPECT_FALSE(policy->initiated()) << "flags change only after the call succeeded";
  take();
  policy->initiate();
  EXPECT_TRUE(policy->initiated());

  // The text query: one call for an empty text, two otherwise.
  take();
  // A size query with 0 comes first. An empty answer ends there, while "PXI_CLK" needs a second
  // call with 8 bytes: 7 characters and the NUL.
  EXPECT_EQ(policy->getAttributeViString("", 1150001), "");
  policy->setAttributeViString("", 1150001, "PXI_CLK");
  EXPECT_EQ(policy->getAttributeViString("", 1150001), "PXI_CLK");
  EXPECT_EQ(take(), (Lines{"GetAttributeViString s1 1150001 0", "SetAttributeViString s1 1150001 PXI_CLK",
                           "GetAttributeViString s1 1150001 0", "GetAttributeViString s1 1150001 8"}));
  EXPECT_EQ(vqGENRi::vqGENRSession::convertToAnalyzerErrorCode(-1074117634), -1074118642);
}

// A driver whose text answer is shorter than the size it announced: the
// text keeps the announced length, the driver's NUL and what follows it.
namespace shortText {
// Opening always yields session 1 and succeeds.
ViStatus open(ViConstString, ViBoolean, ViBoolean, ViConstString, ViSession* vi) {
  *vi = 1;
  return 0;
}
ViStatus none(ViSession) { return 0; }
// A zero-size query announces 6 bytes, but the fill writes only "ab" and its NUL.
ViStatus text(ViSession, ViConstString, ViAttr, ViInt32 bufferSize, ViString buffer) {
  if (bufferSize == 0) {
    return 6;
  }
  std::memcpy(buffer, "ab", 3);
  return 0;
}
}  // namespace shortText

TEST(GenrSessionTest, ATextIsReturnedAtTheSizeTheDriverAnnounced) {
  // Zero-initialised, so every entry that is not bound stays null; only the entries opening,
  // closing and the text query need are bound.
  vqgenrdynlib::vqGENR_API::Addresses addresses{};
  const auto bind = [&](size_t index, auto* function) { addresses[index] = reinterpret_cast<void*>(function); };
  bind(vqgenrdynlib::k_vqGENR_init, &shortText::none);
  bind(vqgenrdynlib::k_vqGENR_InitWithOptions, &shortText::open);
  bind(vqgenrdynlib::k_vqGENR_close, &shortText::none);
  bind(vqgenrdynlib::k_vqGENR_ClearError, &shortText::none);
  bind(vqgenrdynlib::k_vqGENR_GetAttributeViString, &shortText::text);
  const vqgenrdynlib::vqGENR_API table(addresses);
  vqGENRi::vqGENRSession session(&table, "lo", nullptr, false);
  // The text keeps the announced size minus its terminator, 5 bytes: "ab", the driver's NUL and
  // two more zero bytes.
  EXPECT_EQ(session.getAttributeViString("", 1150001), std::string("ab\0\0\0", 5));
}

}  // namespace
}  // namespace vqtest
