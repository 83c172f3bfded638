// The records' layouts and the command control over the simulated driver.
#include <functional>

#include "tests/acquisition/AcquisitionFixture.h"

namespace {

using namespace vqtest;

// settingsOf and assignSettings copy exactly the first kSettingsBytes. priorityArbiter lies beyond
// them, so its 3 survives the assignment.
TEST(AcquisitionRecords, SettingsShareTheirFirstBytesAndFormatsSetTheTraits) {
  Settings2 two{};
  two.acquisition.recordsInMemory = 7;
  two.record.recordSetting3 = 9;
  two.memoryWriteGrantTime = 100;
  two.priorityArbiter.priorityArbiterSetting = 5;
  const Settings one = settingsOf(two);
  EXPECT_EQ(std::memcmp(&one, &two, kSettingsBytes), 0);
  Settings2 back{};
  back.priorityArbiter.priorityArbiterSetting = 3;
  assignSettings(back, one);
  EXPECT_EQ(std::memcmp(&back, &two, kSettingsBytes), 0);
  EXPECT_EQ(back.priorityArbiter.priorityArbiterSetting, 3);

  HWTraits traits{};
  // The input format {16, 4, 2} must give a sampleWidth of 32 and 4 samples per cycle.
  applyInputSampleFormat(traits, {16, 4, 2});
  EXPECT_EQ(traits.sampleWidth, 32u);
  EXPECT_EQ(traits.samplesPerCycle, 4u);
}

class CommandControl : public AcquisitionFixture {};

// Every command reaches the driver as its request, with the caller's code in
// the in-block and the record bytes where the request's layout puts them.
TEST_F(CommandControl, EveryCommandIsOneRequestWithItsBlock) {
  // Distinct values, so a record placed at the wrong offset shows in the byte comparisons.
  Settings settings{};
  settings.acquisition.recordsInMemory = 3;
  settings.memoryWriteGrantTime = 0x11223344;
  FpgaRecordRequest request{1, 2, 3, 4, 5, 6, -7};
  uint8_t flag = 0;
  HWTraits traits{};
  // callerCodeOffset is where the caller's status code sits in the in-block: 0 for commands
  // without a record, and after the record for those that carry one, such as 72 for
  // deploySettings.
  struct Row {
    uint32_t code;
    std::function<void(tStatus&)> call;
    size_t callerCodeOffset;
  };
  const std::vector<Row> rows = {
      {0x204300, [&](tStatus& s) { proxy->getTraits(&traits, s, 1); }, 0},
      {0x204314, [&](tStatus& s) { proxy->updateInputSampleFormat(s); }, 0},
      {0x204315, [&](tStatus& s) { proxy->updateFetchFifoFormat(s); }, 0},
      {0x204301, [&](tStatus& s) { proxy->deploySettings(settings, s); }, 72},
      {0x204309, [&](tStatus& s) { proxy->deployAcquisitionSettings(settings.acquisition, s); }, 32},
      {0x20430A, [&](tStatus& s) { proxy->deployRecordSettings(settings.record, s); }, 24},
      {0x20430B, [&](tStatus& s) { proxy->deployImmediateTriggerSettings(settings.immediateTrigger, s); }, 4},
      {0x204316, [&](tStatus& s) { proxy->deployPriorityArbiterSettings({9}, s); }, 4},
      {0x20430C, [&](tStatus& s) { proxy->deployMemoryReadGrantTime(100, s); }, 4},
      {0x20430D, [&](tStatus& s) { proxy->deployMemoryWriteGrantTime(100, s); }, 4},
      {0x204302, [&](tStatus& s) { proxy->commit(s, 1); }, 0},
      {0x20430E, [&](tStatus& s) { proxy->commitAcquisitionSettings(s, 1); }, 0},
      {0x20430F, [&](tStatus& s) { proxy->commitRecordSettings(s, 1); }, 0},
      {0x204310, [&](tStatus& s) { proxy->commitImmediateTriggerSettings(s, 1); }, 0},
      {0x204317, [&](tStatus& s) { proxy->commitPriorityArbiterSettings(s, 1); }, 0},
      {0x204311, [&](tStatus& s) { proxy->commitMemoryReadGrantTime(s, 1); }, 0},
      {0x204312, [&](tStatus& s) { proxy->commitMemoryWriteGrantTime(s, 1); }, 0},
      {0x204303, [&](tStatus& s) { proxy->initiate(s); }, 0},
      {0x204304, [&](tStatus& s) { proxy->reset(s); }, 0},
      {0x204305, [&](tStatus& s) { proxy->abort(s); }, 0},
      {0x204306, [&](tStatus& s) { proxy->requestStatusUpdate(s); }, 0},
      {0x204307, [&](tStatus& s) { proxy->requestRecord(request, s); }, 48},
      {0x204308, [&](tStatus& s) { proxy->checkWriteOverflow(&flag, s); }, 0},
      {0x204313, [&](tStatus& s) { proxy->readDriverFlag(&flag, s); }, 0},
  };
  // The log is cleared for each row, so exactly one request, with the row's code, must appear.
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
    tStatus status;
    status.code = 17;  // a warning travels with the request
    rows[i].call(status);
    // A success leaves the caller's warning in place.
    EXPECT_EQ(status.code, 17);
    ASSERT_EQ(requestCodes(), std::vector<uint32_t>{rows[i].code});
    const std::vector<uint8_t> in = requestInput(0);
    int32_t sent = 0;
    // Copied out byte by byte because the offset need not be aligned for int32_t.
    std::memcpy(&sent, in.data() + rows[i].callerCodeOffset, sizeof sent);
    EXPECT_EQ(sent, 17);
  }
  // Record bytes lie at the start of their blocks.
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  tStatus status;
  // The log is not cleared between these calls, so the settings, record and commit are requests 0,
  // 1 and 2.
  proxy->deploySettings(settings, status);
  proxy->requestRecord(request, status);
  EXPECT_EQ(std::memcmp(requestInput(0).data(), &settings, kSettingsBytes), 0);
  EXPECT_EQ(std::memcmp(requestInput(1).data(), &request, sizeof request), 0);
  // The commit flag follows the code.
  proxy->commit(status, 1);
  // Byte 4 is the flag, directly after the 4-byte code at offset 0.
  EXPECT_EQ(requestInput(2)[4], 1);
}

TEST_F(CommandControl, TraitsComeFromTheDriverAndFailuresFollowTheStatusRules) {
  HWTraits traits{};
  tStatus status;
  proxy->getTraits(&traits, status, 0);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(traits.sampleWidth, 32u);
  EXPECT_EQ(traits.fetchValuesPerSample, 2u);
  EXPECT_EQ(traits.memorySize, 64ull << 20);

  // A caller error sends nothing.
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  // A negative code is a caller error, and the command must send nothing.
  tStatus failed;
  failed.code = -5;
  proxy->initiate(failed);
  EXPECT_TRUE(requestCodes().empty());

  // The driver's error replaces a warning; the outputs were copied already.
  ASSERT_EQ(vqsim_setKernelStatus(0x204308, -52010), 0);
  ASSERT_EQ(vqsim_acqSetWriteOverflow(resourceName.c_str(), 1), 0);
  tStatus warned;
  warned.code = 3;
  uint8_t overflow = 0;
  proxy->checkWriteOverflow(&overflow, warned);
  EXPECT_EQ(warned.code, -52010);
  EXPECT_EQ(overflow, 1);
}

TEST_F(CommandControl, WithoutSubInterfaceEveryCommandAnswersNotFoundAndTheReservedOneUnsupported) {
  // A proxy with no sub-interface. Each command fails locally with its own line, and no request
  // reaches the driver.
  mrahal::MRAHALCommandControlProxy empty{std::shared_ptr<sdihal::iInterfaceProxy_mra>()};
  tStatus status;
  empty.initiate(status);
  EXPECT_EQ(status.code, -52006);
  EXPECT_STREQ(status.file, "MRAHALImpl/MRAHALCommandControlProxy");
  const uint64_t initiateLine = status.line;
  tStatus other;
  empty.commit(other, 0);
  EXPECT_EQ(other.code, -52006);
  EXPECT_NE(other.line, initiateLine);

  tStatus reserved;
  empty.reservedCommand(reserved);
  // With no prior error, reservedCommand gives -52002. An earlier error such as -9 is kept as it
  // is.
  EXPECT_EQ(reserved.code, -52002);
  tStatus kept;
  kept.code = -9;
  empty.reservedCommand(kept);
  EXPECT_EQ(kept.code, -9);
  EXPECT_TRUE(requestCodes().empty());
}

}  // namespace
