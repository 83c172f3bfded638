// The mra_ family end to end: a host opens the acquisition context of an
// "ai/0" session, runs acquisitions on the simulated device and fetches
// records; the bytes are compared with the simulated source.
#include <cerrno>
#include <chrono>
#include <thread>

#include "tests/acquisition/host/MraHostSupport.h"
#include "vqfpgasim.h"

namespace {

using namespace vqtest;

class MraHost : public MraHostFixture {};

TEST_F(MraHost, RecordsWithPretriggerSamplesArriveAsTheSourceMadeThem) {
  openAcquisition();
  start(4, 3);
  advance(3 * kRecordLength);
  for (uint64_t record = 0; record < 3; ++record) {
    SCOPED_TRACE(record);
    uint64_t first = 99;
    uint64_t count = 0;
    ASSERT_EQ(mra_waitForSamples(mra, record, MRA_RELATIVE_TO_REFERENCE_TRIGGER, kRecordLength,
                                 -static_cast<int64_t>(kPretrigger), 1000, &first, &count),
              0);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(count, kRecordLength);
    // Chunks of 7 samples: the last one is short and carries the padding.
    EXPECT_EQ(fetch(record, first, count, 7), counting(record, 0, kRecordLength));
    uint64_t timestamps[2] = {};
    uint64_t held = 0;
    ASSERT_EQ(mra_getTimestamps(mra, record, timestamps, 2, &held), 0);
    EXPECT_EQ(held, 2u);
    EXPECT_EQ(timestamps[0], (record + 1) * 1000);
    EXPECT_EQ(timestamps[1], (record + 1) * 1000 + 1);
  }
  // Part of a record relative to its end, then the backlog behind a position.
  EXPECT_EQ(fetch(1, 25, 5), counting(1, 25, 5));
  uint64_t backlog = 0;
  ASSERT_EQ(mra_getFetchBacklog(mra, 2, MRA_RELATIVE_TO_FIRST_SAMPLE, 12, &backlog), 0);
  EXPECT_EQ(backlog, kRecordLength - 12);
}

TEST_F(MraHost, AnOverwrittenRecordIsRefusedWhileLaterRecordsStillFetch) {
  openAcquisition();
  start(2, 4);  // two slots: records 2 and 3 take the places of 0 and 1
  advance(4 * kRecordLength);
  uint64_t first = 0;
  uint64_t count = 0;
  EXPECT_EQ(mra_waitForSamples(mra, 0, MRA_RELATIVE_TO_FIRST_SAMPLE, 10, 0, 0, &first, &count), kDataOverwritten);
  uint64_t backlog = 0;
  EXPECT_EQ(mra_getFetchBacklog(mra, 1, MRA_RELATIVE_TO_FIRST_SAMPLE, 0, &backlog), kDataOverwritten);
  ASSERT_EQ(mra_waitForSamples(mra, 3, MRA_RELATIVE_TO_FIRST_SAMPLE, kRecordLength, 0, 0, &first, &count), 0);
  EXPECT_EQ(count, kRecordLength);
  EXPECT_EQ(fetch(3, 0, kRecordLength), counting(3, 0, kRecordLength));
}

TEST_F(MraHost, LoopbackReturnsWhatTheSequencerPlayedSampleForSample) {
  openGeneration();
  ASSERT_EQ(writeI16("A", ramp(64, 100)), 0) << lastText;
  ASSERT_EQ(writeI16("B", ramp(64, -3000)), 0) << lastText;
  ASSERT_EQ(runScript("script s repeat 2 generate A end repeat generate B end script"), 0) << lastText;
  const std::vector<int16_t> played = this->played();
  ASSERT_EQ(played.size(), 2u * 192);

  openAcquisition();
  ASSERT_EQ(vqsim_acqSetSource(resourceName.c_str(), VQSIM_ACQ_SOURCE_LOOPBACK, 1, 0), 0);
  start(4, 6);
  advance(6 * kRecordLength);
  for (uint64_t record = 0; record < 6; ++record) {
    SCOPED_TRACE(record);
    const auto from = played.begin() + static_cast<ptrdiff_t>(2 * record * kRecordLength);
    const std::vector<int16_t> slice(from, from + 2 * kRecordLength);
    if (record < 2) {
      continue;  // overwritten by records 4 and 5
    }
    EXPECT_EQ(fetch(record, 0, kRecordLength), bytesOf(slice));
  }
}

// A retrieval that fails after the fetch hands back what the fetch wrote:
// the chunk's info and chunkDone; the bytes are given back.
TEST_F(MraHost, ARetrievalFailingAfterTheFetchStillReportsTheChunk) {
  openAcquisition();
  start(4, 1);
  advance(kRecordLength);
  const mra_RecordRequestOptions options{};
  ASSERT_EQ(mra_requestRecord(mra, 0, 2, 8, &options), 0);
  ASSERT_EQ(vqsim_acqSetWriteOverflow(resourceName.c_str(), 1), 0);
  const void* data = &options;
  uint64_t bytes = 99;
  mra_RetrieveInfo info{};
  bool chunkDone = false;
  uint32_t bytesPerValue = 0;
  EXPECT_EQ(mra_retrieveRecord(mra, 8, true, 1000, &data, &bytes, &info, &chunkDone, &bytesPerValue),
            -1074101996);  // 0xBFFA8114
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(bytes, 0u);
  EXPECT_TRUE(chunkDone);
  EXPECT_EQ(info.samples, 8u);
  EXPECT_EQ(info.firstSample, 2u);
  EXPECT_EQ(info.valuesPerSample, 2u);
  uint64_t held = 99;
  ASSERT_EQ(mra_elementsCurrentlyAcquired(mra, &held), 0);
  EXPECT_EQ(held, 0u);

  // When giving the bytes back fails too, that failure is the one reported
  // and the outputs keep what the fetch wrote: the bytes stay held until the
  // caller releases them.
  ASSERT_EQ(mra_requestRecord(mra, 0, 2, 8, &options), 0);
  ASSERT_EQ(vqfpgasim_overrideResult("VqFpgaDll_ReleaseFifoElements", -52007), 0);
  data = nullptr;
  bytes = 99;
  EXPECT_EQ(mra_retrieveRecord(mra, 8, true, 1000, &data, &bytes, &info, &chunkDone, &bytesPerValue), -52007);
  ASSERT_EQ(vqfpgasim_restoreResult("VqFpgaDll_ReleaseFifoElements"), 0);
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(bytes, 32u);
  const auto* at = static_cast<const uint8_t*>(data);
  EXPECT_EQ(std::vector<uint8_t>(at, at + bytes), counting(0, 2, 8));
  ASSERT_EQ(mra_elementsCurrentlyAcquired(mra, &held), 0);
  EXPECT_GE(held, 32u);
  EXPECT_EQ(mra_releaseRetrievedBytes(mra, bytes), 0);
  ASSERT_EQ(mra_elementsCurrentlyAcquired(mra, &held), 0);
  EXPECT_EQ(held, 0u);
}

TEST_F(MraHost, RefusalsComeBeforeTheEngine) {
  openAcquisition();
  uint64_t value = 0;
  bool flag = false;
  mra_RecordRequestOptions options{};
  mra_SampleWaitStatus wait{};
  // Null handles and null required pointers.
  EXPECT_EQ(mra_initiate(nullptr), kInvalidParameter);
  EXPECT_EQ(mra_getNumberOfTimestampsPerRecord(nullptr, &value), kInvalidParameter);
  EXPECT_EQ(mra_getNumberOfTimestampsPerRecord(mra, nullptr), kInvalidParameter);
  EXPECT_EQ(mra_deployPriorityArbiterSettings(mra, nullptr), kInvalidParameter);
  EXPECT_EQ(mra_requestRecord(mra, 0, 0, 1, nullptr), kInvalidParameter);
  EXPECT_EQ(mra_checkWriteOverflow(mra, nullptr), kInvalidParameter);
  EXPECT_EQ(mra_waitForSamples2(mra, 0, 0, 1, 0, 0, &value, &value, nullptr), kInvalidParameter);
  uint64_t bytes = 0;
  int32_t bytesPerValue = 0;
  mra_RetrieveInfo info{};
  EXPECT_EQ(mra_retrieveRecordQuba(mra, 1, false, 0, nullptr, &bytes, 0, &info, &bytesPerValue), kInvalidParameter);
  EXPECT_EQ(mra_retrieveRecordQuba(mra, 1, false, 0, reinterpret_cast<uint32_t*>(&value), nullptr, 0, &info,
                                   &bytesPerValue),
            kInvalidParameter);
  // Past the pointer checks the caller's Quba reference is guarded: a bad
  // handle gives back what the variable held and leaves it at 0.
  uint32_t quba = 0x55;
  EXPECT_EQ(mra_retrieveRecordQuba(nullptr, 1, false, 0, &quba, &bytes, 0, &info, &bytesPerValue), kInvalidParameter);
  EXPECT_EQ(quba, 0u);
  quba = 0x55;
  EXPECT_EQ(mra_retrieveRecordQuba(nullptr, 1, false, 0, &quba, nullptr, 0, &info, &bytesPerValue), kInvalidParameter);
  EXPECT_EQ(quba, 0x55u) << "a refused pointer comes before the holder";
  // Operations that need an initiated acquisition.
  EXPECT_EQ(mra_requestRecord(mra, 0, 0, 1, &options), kNotInitiated);
  EXPECT_EQ(mra_checkWriteOverflow(mra, &flag), kNotInitiated);
  EXPECT_EQ(mra_waitForSamples2(mra, 0, 0, 1, 0, 0, &value, &value, &wait), kNotInitiated);
  // A retrieval refused before it fetched leaves the caller's data pointer.
  const void* data = &options;
  bool chunkDone = false;
  uint32_t valueBytes = 0;
  EXPECT_EQ(mra_retrieveRecord(mra, 1, false, 0, &data, &bytes, &info, &chunkDone, &valueBytes), kNotInitiated);
  EXPECT_EQ(data, &options);
  EXPECT_EQ(mra_requestFetchAbort(mra), 0) << "works in any state";
  // A handle already in the out value is kept.
  void* second = mra;
  EXPECT_EQ(mra_open(nullptr, context, &second), kInvalidParameter);
  EXPECT_EQ(second, mra);
  EXPECT_EQ(mra_open(nullptr, context, nullptr), kInvalidParameter);
  // A close leaves the handle on the session, which stays with the device;
  // opening it again gives the same handle.
  mra_close(mra);
  EXPECT_NE(mra_initiate(mra), kInvalidParameter);
  void* again = nullptr;
  ASSERT_EQ(device_getContext(acqDevice, DEVICE_CONTEXT_MRA, 0, &again), 0);
  EXPECT_EQ(again, context);
  void* reopened = nullptr;
  ASSERT_EQ(mra_open(nullptr, again, &reopened), 0);
  EXPECT_EQ(reopened, mra);
}

TEST_F(MraHost, ResetDeploysAndCommitsTheStoredSettings) {
  openAcquisition();
  vqsim_clearRequestLog();
  ASSERT_EQ(mra_reset(mra), 0);
  // The defaults: one record, finite, the whole memory, grant times 100.
  std::vector<uint8_t> deployed;
  for (size_t i = 0; i < vqsim_requestLogSize(); ++i) {
    uint32_t code = 0;
    size_t size = 0;
    ASSERT_EQ(vqsim_requestLogEntry(i, &code, nullptr, 0, &size, nullptr), 0);
    if (code != 0xC0504301u && (code & 0xFFFF) != 0x4301) continue;
    deployed.resize(size);
    ASSERT_EQ(vqsim_requestLogEntry(i, nullptr, deployed.data(), size, nullptr, nullptr), 0);
  }
  ASSERT_GE(deployed.size(), 72u);
  mra_Settings2 settings{};
  std::memcpy(&settings, deployed.data(), 68);
  EXPECT_EQ(settings.acquisition.recordsInMemory, 1u);
  EXPECT_EQ(settings.acquisition.numberOfRecords, 1u);
  EXPECT_EQ(settings.acquisition.memoryWordsPerRecord, 64u * 1024 * 1024 * 8 / 128);
  EXPECT_EQ(settings.record.recordSetting2, 1000u);
  EXPECT_EQ(settings.memoryReadGrantTime, 100u);
  EXPECT_EQ(settings.memoryWriteGrantTime, 100u);
  // Configured: the acquisition may be prepared at once.
  EXPECT_EQ(mra_prepareForInitiate(mra), 0);
  EXPECT_EQ(mra_initiate(mra), 0);
  // A refused deployment is not stored: the next reset deploys the same again.
  mra_RecordSettings record{7, 8, 9};
  ASSERT_EQ(vqsim_setKernelStatus(0x0020430A, -50000), 0);
  EXPECT_NE(mra_deployRecordSettings(mra, &record), 0);
  ASSERT_EQ(vqsim_setKernelStatus(0x0020430A, 0), 0);
  ASSERT_EQ(mra_reset(mra), 0);
  uint64_t perRecord = 99;
  ASSERT_EQ(mra_getNumberOfTimestampsPerRecord(mra, &perRecord), 0);
  EXPECT_EQ(perRecord, 0u);
}

TEST_F(MraHost, AFailedRequestMovesTheReadPositionAndQueuesNothing) {
  openAcquisition();
  start(4, 1);
  advance(kRecordLength);
  uint64_t first = 99;
  uint64_t count = 0;
  ASSERT_EQ(mra_waitForSamples(mra, 0, MRA_RELATIVE_TO_CURRENT_READ_POSITION, 10, 0, 0, &first, &count), 0);
  EXPECT_EQ(first, 0u);
  const mra_RecordRequestOptions options{};
  ASSERT_EQ(vqsim_injectErrno(0x00204307, EIO), 0);  // the driver takes nothing
  EXPECT_NE(mra_requestRecord(mra, 0, 0, 10, &options), 0);
  ASSERT_EQ(vqsim_injectErrno(0x00204307, 0), 0);
  uint64_t outstanding = 99;
  ASSERT_EQ(mra_getNumberOfOutstandingRecordRequests(mra, &outstanding), 0);
  EXPECT_EQ(outstanding, 0u);
  ASSERT_EQ(mra_waitForSamples(mra, 0, MRA_RELATIVE_TO_CURRENT_READ_POSITION, 10, 0, 0, &first, &count), 0);
  EXPECT_EQ(first, 10u) << "the refused request moved the read position";
  EXPECT_EQ(fetch(0, first, count), counting(0, 10, 10));
}

// A record request is measured by the device's widths (the slot's bits by
// the memory word width, the padding by the fetch transfer and value
// widths). A traits reply that gives one of them as 0 makes the request a
// clear error (-52005) that never reaches the driver; the traits as the
// device reports them by default fetch the record.
TEST_F(MraHost, ARequestMeasuredByAWidthOf0NeverReachesTheDriver) {
  constexpr uint32_t kRequestRecord = 0x204307;
  const struct {
    const char* name;
    uint32_t mra_HWTraits::*width;  // set to 0, or none
    int32_t code;
  } cases[] = {
      {"as reported", nullptr, 0},
      {"fetchTransferWidth 0", &mra_HWTraits::fetchTransferWidth, -52005},
      {"fetchValueWidth 0", &mra_HWTraits::fetchValueWidth, -52005},
      {"memoryWordWidth 0", &mra_HWTraits::memoryWordWidth, -52005},
  };
  openAcquisition();
  mra_HWTraits reported{};
  ASSERT_EQ(mra_getTraits(mra, &reported, false), 0);
  ASSERT_NE(reported.fetchTransferWidth, 0u);
  ASSERT_NE(reported.fetchValueWidth, 0u);
  ASSERT_NE(reported.memoryWordWidth, 0u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mra_HWTraits traits = reported;
    if (c.width != nullptr) traits.*c.width = 0;
    ASSERT_EQ(vqsim_acqSetTraits(resourceName.c_str(), &traits, VQSIM_ACQ_TRAITS_SIZE), 0);
    start(4, 1);  // the commit reads the traits
    advance(kRecordLength);
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
    const mra_RecordRequestOptions options{};
    EXPECT_EQ(mra_requestRecord(mra, 0, 0, 10, &options), c.code);
    size_t sent = 0;
    for (size_t i = 0; i < vqsim_requestLogSize(); ++i) {
      uint32_t code = 0;
      ASSERT_EQ(vqsim_requestLogEntry(i, &code, nullptr, 0, nullptr, nullptr), 0);
      sent += code == kRequestRecord ? 1 : 0;
    }
    EXPECT_EQ(sent, c.code == 0 ? 1u : 0u);
    uint64_t outstanding = 99;
    ASSERT_EQ(mra_getNumberOfOutstandingRecordRequests(mra, &outstanding), 0);
    EXPECT_EQ(outstanding, c.code == 0 ? 1u : 0u);
    if (c.code == 0) {
      const void* data = nullptr;
      uint64_t size = 0;
      bool chunkDone = false;
      uint32_t bytesPerValue = 0;
      mra_RetrieveInfo info{};
      ASSERT_EQ(mra_retrieveRecord(mra, 10, false, 1000, &data, &size, &info, &chunkDone, &bytesPerValue), 0);
      const auto* at = static_cast<const uint8_t*>(data);
      EXPECT_EQ(std::vector<uint8_t>(at, at + size), counting(0, 0, 10));
      EXPECT_TRUE(chunkDone);
      ASSERT_EQ(mra_releaseRetrievedBytes(mra, size), 0);
    }
  }
  ASSERT_EQ(vqsim_acqSetTraits(resourceName.c_str(), &reported, VQSIM_ACQ_TRAITS_SIZE), 0);
}

// Settings deployed after the commit size the ring at the next prepare, but
// records keep the slots of the committed settings, on the status side and
// the request side alike.
TEST_F(MraHost, ARequestMovesTheReadPositionOfTheRecordsCommittedSlot) {
  openAcquisition();
  ASSERT_EQ(mra_reset(mra), 0);
  mra_AcquisitionSettings a{};
  a.recordsInMemory = 2;
  a.memoryWordsPerRecord = 64;
  a.numberOfRecords = 4;
  a.finiteSamples = 1;
  a.finiteRecords = 1;
  ASSERT_EQ(mra_deployAcquisitionSettings(mra, &a), 0);
  ASSERT_EQ(mra_commit(mra, false), 0);
  a.recordsInMemory = 4;
  ASSERT_EQ(mra_deployAcquisitionSettings(mra, &a), 0);
  ASSERT_EQ(mra_prepareForInitiate(mra), 0);
  ASSERT_EQ(mra_initiate(mra), 0);
  advance(4 * kRecordLength);
  uint64_t first = 99;
  uint64_t count = 0;
  ASSERT_EQ(mra_waitForSamples(mra, 3, MRA_RELATIVE_TO_CURRENT_READ_POSITION, 10, 0, 0, &first, &count), 0);
  EXPECT_EQ(first, 0u);
  const mra_RecordRequestOptions options{};
  ASSERT_EQ(mra_requestRecord(mra, 3, 0, 10, &options), 0);
  ASSERT_EQ(mra_waitForSamples(mra, 3, MRA_RELATIVE_TO_CURRENT_READ_POSITION, 10, 0, 0, &first, &count), 0);
  EXPECT_EQ(first, 10u);
}

TEST_F(MraHost, ABufferSizeQueryTakesNoBytes) {
  openAcquisition();
  start(4, 1);
  advance(kRecordLength);
  uint64_t elements = 0;
  EXPECT_EQ(mra_getRetrieveBufferSize(mra, MRA_FETCH_NATIVE, -1, &elements), kNoRequest);
  const mra_RecordRequestOptions options{};
  ASSERT_EQ(mra_requestRecord(mra, 0, 0, kRecordLength, &options), 0);
  ASSERT_EQ(mra_getRetrieveBufferSize(mra, MRA_FETCH_NATIVE, -1, &elements), 0);
  EXPECT_EQ(elements, 2u * kRecordLength);
  ASSERT_EQ(mra_getRetrieveBufferSize(mra, MRA_FETCH_I32, -1, &elements), 0);
  EXPECT_EQ(elements, kRecordLength);
  uint64_t held = 99;
  ASSERT_EQ(mra_elementsCurrentlyAcquired(mra, &held), 0);
  EXPECT_EQ(held, 0u);
  const void* data = nullptr;
  uint64_t bytes = 0;
  mra_RetrieveInfo info{};
  bool chunkDone = false;
  uint32_t bytesPerValue = 0;
  ASSERT_EQ(mra_retrieveRecord(mra, kRecordLength, false, 1000, &data, &bytes, &info, &chunkDone, &bytesPerValue), 0);
  ASSERT_EQ(bytes, 4u * kRecordLength);
  EXPECT_TRUE(chunkDone);
  EXPECT_EQ(info.samples, kRecordLength);
  EXPECT_EQ(bytesPerValue, 2u);
  const auto* at = static_cast<const uint8_t*>(data);
  EXPECT_EQ(std::vector<uint8_t>(at, at + bytes), counting(0, 0, kRecordLength));
  EXPECT_EQ(mra_releaseRetrievedBytes(mra, bytes), 0);
  // The query's empty retrieval makes the next request current: a request
  // of no samples is then wholly retrieved.
  ASSERT_EQ(mra_requestRecord(mra, 0, 0, 0, &options), 0);
  ASSERT_EQ(mra_getRetrieveBufferSize(mra, MRA_FETCH_NATIVE, -1, &elements), 0);
  EXPECT_EQ(elements, 0u);
  uint64_t outstanding = 99;
  ASSERT_EQ(mra_getNumberOfOutstandingRecordRequests(mra, &outstanding), 0);
  EXPECT_EQ(outstanding, 0u);
}

TEST_F(MraHost, AWaitThatCannotFillTheTimestampBufferClearsItWhole) {
  openAcquisition();
  start(4, 1);
  advance(kRecordLength);
  uint64_t timestamps[4] = {7, 7, 7, 7};
  mra_SampleWaitStatus wait{};
  wait.timestamps = timestamps;
  wait.timestampCapacity = 4;
  uint64_t first = 0;
  uint64_t count = 0;
  ASSERT_EQ(mra_checkForSamples(mra, 0, MRA_RELATIVE_TO_FIRST_SAMPLE, 5, 0, &first, &count, &wait), 0);
  EXPECT_EQ(wait.referenceTriggerSeen, 1u);
  EXPECT_EQ(wait.referenceTriggerSample, kPretrigger);
  EXPECT_EQ(wait.timestampCount, 2u);
  for (uint64_t t : timestamps) EXPECT_EQ(t, 0u);
  // A buffer of the record's two timestamps is filled and kept.
  uint64_t two[2] = {7, 7};
  wait = mra_SampleWaitStatus{};
  wait.timestamps = two;
  wait.timestampCapacity = 2;
  ASSERT_EQ(mra_checkForSamples(mra, 0, MRA_RELATIVE_TO_FIRST_SAMPLE, 5, 0, &first, &count, &wait), 0);
  EXPECT_EQ(wait.timestampCount, 2u);
  EXPECT_EQ(two[0], 1000u);
  EXPECT_EQ(two[1], 1001u);
}

TEST_F(MraHost, AFetchAbortEndsOneWait) {
  openAcquisition();
  start(4, 1);
  advance(5);
  std::thread aborter([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    mra_requestFetchAbort(mra);
  });
  uint64_t first = 0;
  uint64_t count = 0;
  EXPECT_EQ(mra_waitForSamples(mra, 0, MRA_RELATIVE_TO_FIRST_SAMPLE, kRecordLength, 0, -1, &first, &count),
            kOperationEnded);
  aborter.join();
  EXPECT_EQ(mra_waitForSamples(mra, 0, MRA_RELATIVE_TO_FIRST_SAMPLE, kRecordLength, 0, 0, &first, &count), 0);
  EXPECT_EQ(count, 5u) << "what is there, without error";
  EXPECT_EQ(mra_waitForSamples(mra, 0, MRA_RELATIVE_TO_FIRST_SAMPLE, kRecordLength, 0, 20, &first, &count),
            kOperationEnded)
      << "timed out";
}

}  // namespace
