// The status processor following the simulated FPGA's status FIFO.
#include <algorithm>
#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "tests/acquisition/AcquisitionFixture.h"

namespace {

using namespace vqtest;

constexpr uint64_t kStart = 2;
constexpr uint64_t kEnd = 3;
constexpr uint64_t kTrigger = 4;
constexpr uint64_t kProgress = 5;
constexpr uint64_t kSeen = 6;
constexpr uint64_t kCounts = 7;

class StatusProcessor : public AcquisitionFixture {
 protected:
  std::string text;
};

// Two records of 10 + 20 samples with two timestamps each: every status of
// the run as the simulated FPGA reports it.
TEST_F(StatusProcessor, AFiniteAcquisitionReportsEveryRecord) {
  deploy(4, 2, 2);
  ASSERT_EQ(vqsim_acqSetRecordShape(resourceName.c_str(), 10, 20, VQSIM_ACQ_TIMESTAMPS_FROM_SETTINGS, 0x55), 0);
  start();
  EXPECT_EQ(processor->configuredStatusFifoDepth(), 140000u);
  EXPECT_TRUE(processor->isAcquisitionRunning());

  ASSERT_EQ(vqsim_acqAdvance(resourceName.c_str(), 15), 0);
  uint64_t stamps[2] = {};
  RecordStatus first = statusOf(0, stamps, 2);
  EXPECT_EQ(first.recordState, InProgress);
  EXPECT_EQ(first.referenceTriggerSeen, 1);
  EXPECT_EQ(first.referenceTriggerSample, 10u);
  EXPECT_EQ(first.firstPretriggerSample, 0);
  EXPECT_EQ(first.samplesAcquired, 15u);
  EXPECT_EQ(first.lastSample, 29u);
  EXPECT_EQ(timestampCount, 2u);
  EXPECT_EQ(stamps[1], 1001u);

  ASSERT_EQ(vqsim_acqAdvance(resourceName.c_str(), 100), 0);
  AcquisitionStatus status{};
  EXPECT_EQ(processor->getAcquisitionStatus(1, &status), 2u);
  EXPECT_EQ(status.acquisitionDone, 1);
  EXPECT_EQ(status.recordsDone, 2u);
  EXPECT_EQ(status.writeOverflow, 0);
  const RecordStatus second = statusOf(1, stamps, 2);
  EXPECT_EQ(second.recordState, Complete);
  EXPECT_EQ(second.samplesAcquired, 30u);
  EXPECT_EQ(stamps[0], 2000u);
  uint64_t count = 0;
  processor->getTimestamps(1, stamps, 2, &count);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(codeOf([&] { processor->getTimestamps(1, stamps, 1, &count); }), -52005);
  processor->getTimestamps(2, nullptr, 0, &count);
  EXPECT_EQ(count, 0u);
  int32_t corrections[2] = {};
  uint64_t read = 0;
  processor->readReferenceTriggerCorrections(0, 2, 0, corrections, 2, &read);
  EXPECT_EQ(read, 2u);
  EXPECT_EQ(corrections[1], 0x55);
  EXPECT_EQ(codeOf([&] { processor->readReferenceTriggerCorrections(0, 3, 0, corrections, 2, &read); }), -52005);
  processor->readReferenceTriggerCorrections(0, 0, 0, nullptr, 0, &read);
}

// Four records through two slots: the first two are overwritten. Waiting for
// the trigger of an overwritten record ends in the timeout; without a time
// limit it ends at once with the overwrite error.
TEST_F(StatusProcessor, OverwrittenRecordsReportTheirStateAndEndTheirWaits) {
  deploy(2, 4, 1);
  start();
  ASSERT_EQ(vqsim_acqAdvance(resourceName.c_str(), 4 * 30), 0);
  EXPECT_EQ(statusOf(3).recordState, Complete);
  EXPECT_EQ(processor->oldestRecord(), 2u);
  EXPECT_EQ(statusOf(0).recordState, Overwritten);
  uint64_t count = 0;
  EXPECT_EQ(codeOf([&] { processor->getTimestamps(0, nullptr, 0, &count); }, &text),
            vqmrecacq_errors::kErrorDataOverwritten);
  EXPECT_NE(text.find("the requested data has been overwritten in memory"), std::string::npos);
  int32_t correction = 0;
  uint64_t read = 0;
  EXPECT_EQ(codeOf([&] { processor->readReferenceTriggerCorrections(1, 1, -1, &correction, 1, &read); }),
            vqmrecacq_errors::kErrorDataOverwritten);
  const int64_t adjustment = -1;
  EXPECT_EQ(codeOf([&] { processor->adjustReferenceTrigger(0, &adjustment, 1, -1); }),
            vqmrecacq_errors::kErrorDataOverwritten);
  EXPECT_EQ(codeOf([&] { processor->readReferenceTriggerCorrections(1, 1, 0, &correction, 1, &read); }),
            vqmrecacq_errors::kErrorTimeout);
  // The oldest record still kept, and the newest, without a time limit:
  // their triggers are read as usual.
  int32_t kept[2] = {-1, -1};
  read = 0;
  processor->readReferenceTriggerCorrections(2, 2, -1, kept, 2, &read);
  EXPECT_EQ(read, 2u);
  EXPECT_EQ(kept[0], 0);
  EXPECT_EQ(kept[1], 0);
  const int64_t none = 0;
  EXPECT_NO_THROW(processor->adjustReferenceTrigger(2, &none, 1, -1));
  EXPECT_EQ(statusOf(2).referenceTriggerSample, 10u);
}

TEST_F(StatusProcessor, WaitsForATriggerTimeOutAndRefuseBadTimeouts) {
  deploy(2, 2, 0);
  start();
  int32_t correction = 0;
  uint64_t read = 0;
  EXPECT_EQ(codeOf([&] { processor->readReferenceTriggerCorrections(0, 1, -2, &correction, 1, &read); }),
            vqmrecacq_errors::kErrorInvalidTimeout);
  ASSERT_EQ(vqsim_acqAdvance(resourceName.c_str(), 5), 0);  // before the trigger at sample 10
  EXPECT_EQ(codeOf([&] { processor->readReferenceTriggerCorrections(0, 1, 0, &correction, 1, &read); }, &text),
            vqmrecacq_errors::kErrorTimeout);
  EXPECT_NE(text.find("operation timed out"), std::string::npos);
}

TEST_F(StatusProcessor, ReferenceTriggerAdjustmentsStayWithinThePretriggerSamples) {
  deploy(2, 2, 0);
  start();
  // Two records whose trigger at sample 5 follows one pretrigger sample:
  // the first pretrigger sample is 4.
  for (uint64_t record = 0; record < 2; ++record) {
    push({kStart, record * 64 * 128, kCounts, 1 | uint64_t{6} << 32, kTrigger, record * 64 * 128 + 5 * 32, kSeen, 0,
          kEnd, 0});
  }
  const int64_t mixed[] = {0, -3, 2};
  EXPECT_EQ(codeOf([&] { processor->adjustReferenceTrigger(0, mixed, 3, 0); }),
            vqmrecacq_errors::kErrorArraySizeGreaterThanZero);
  EXPECT_EQ(statusOf(0).referenceTriggerSample, 5u);
  const int64_t tooFar[] = {-3, -10};
  EXPECT_EQ(codeOf([&] { processor->adjustReferenceTrigger(0, tooFar, 2, 0); }),
            vqmrecacq_errors::kErrorInvalidReferenceTriggerAdjustment);
  EXPECT_EQ(statusOf(0).referenceTriggerSample, 2u);  // adjusted before the failure
  EXPECT_EQ(statusOf(0).firstPretriggerSample, 1);
  EXPECT_EQ(statusOf(1).referenceTriggerSample, 5u);
  EXPECT_EQ(statusOf(1).firstPretriggerSample, 4);
}

// The first pretrigger sample moved by an adjustment as far as the 64-bit
// range reaches: a sum below its lowest value is before the first
// pretrigger sample and changes nothing; a sum of exactly 0 is taken.
TEST_F(StatusProcessor, AReferenceTriggerAdjustmentPastThe64BitRangeIsRefused) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    int64_t firstPretrigger;  // of the entry, ten samples before its trigger
    int64_t adjustment;
    int32_t code;
    uint64_t triggerAfter;
    int64_t firstPretriggerAfter;
  };
  // Ten pretrigger samples before the trigger at sample 5 give -5.
  const Case cases[] = {
      {-5, kMin, vqmrecacq_errors::kErrorInvalidReferenceTriggerAdjustment, 5, -5},  // sum below the range
      {-5, -1, vqmrecacq_errors::kErrorInvalidReferenceTriggerAdjustment, 5, -5},
      {-5, 0, vqmrecacq_errors::kErrorInvalidReferenceTriggerAdjustment, 5, -5},
      {kMax, kMin, vqmrecacq_errors::kErrorInvalidReferenceTriggerAdjustment, uint64_t{kMax} + 10, kMax},  // sum -1
      {kMax, -kMax, 0, 10, 0},  // sum 0
      {4, -3, 0, 11, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.firstPretrigger << " adjusted by " << c.adjustment);
    states->reset();
    deploy(2, 2, 0);
    start();
    push({kStart, 0, kCounts, 10 | uint64_t{6} << 32, kTrigger, 5 * 32, kSeen, 0, kEnd, 0});
    processor->readStatusFifo();
    ASSERT_EQ(records[0].firstPretriggerSample, -5);
    records[0].firstPretriggerSample = c.firstPretrigger;
    records[0].referenceTriggerSample = static_cast<uint64_t>(c.firstPretrigger) + 10;
    EXPECT_EQ(codeOf([&] { processor->adjustReferenceTrigger(0, &c.adjustment, 1, 0); }), c.code);
    EXPECT_EQ(statusOf(0).referenceTriggerSample, c.triggerAfter);
    EXPECT_EQ(statusOf(0).firstPretriggerSample, c.firstPretriggerAfter);
  }
}

// More timestamps than the entry's count can hold: the first 255 are kept
// in order and the rest dropped, none written over another; a record of
// exactly 255 keeps them all.
TEST_F(StatusProcessor, TheTimestampCountStopsAt255) {
  constexpr uint64_t kStamp = 1;
  for (const uint64_t sent : {uint64_t{255}, uint64_t{256}, uint64_t{300}}) {
    SCOPED_TRACE(sent);
    states->reset();
    deploy(2, 2, 300);
    start();
    std::vector<uint64_t> words = {kStart, 0};
    for (uint64_t i = 0; i < sent; ++i) words.insert(words.end(), {kStamp, 1000 + i});
    words.insert(words.end(), {kEnd, 0});
    ASSERT_EQ(vqsim_acqPushStatus(resourceName.c_str(), words.data(), words.size()), 0);
    processor->readStatusFifo();
    EXPECT_EQ(records[0].timestampCount, 255u);
    std::vector<uint64_t> expected(300, 0);
    for (uint64_t i = 0; i < 255; ++i) expected[i] = 1000 + i;
    EXPECT_EQ(timestamps[0], expected);
    std::vector<uint64_t> read(300, 7);
    uint64_t count = 0;
    processor->getTimestamps(0, read.data(), read.size(), &count);
    EXPECT_EQ(count, 255u);
    EXPECT_TRUE(std::equal(read.begin(), read.begin() + 255, expected.begin()));
  }
}

// Scripted status words: pairs only, unknown kinds, trigger counts and the
// timestamp limit of the slot.
TEST_F(StatusProcessor, ScriptedMessagesFollowTheirKinds) {
  // Before the ring exists, messages are read and dropped.
  push({kProgress, 0});
  EXPECT_TRUE(processor->readStatusFifo());
  deploy(4, 8, 2);
  start();
  push({kStart, 0, kCounts, 3 | uint64_t{5} << 32, 1});  // the odd element waits for its pair
  EXPECT_FALSE(processor->readStatusFifo());
  push({0x1234, 1, 11, 1, 12, 1, 13});
  processor->readStatusFifo();
  uint64_t stamps[2] = {};
  RecordStatus status = statusOf(0, stamps, 2);
  EXPECT_EQ(timestampCount, 2u);  // the third timestamp was dropped
  EXPECT_EQ(stamps[0], 0x1234u);
  EXPECT_EQ(stamps[1], 11u);
  push({kTrigger, 7 * 32, kSeen, 0xFFFFFFFF00000009ull});
  processor->readStatusFifo();
  status = statusOf(0);
  EXPECT_EQ(status.referenceTriggerSample, 7u);
  EXPECT_EQ(status.firstPretriggerSample, 4);  // 3 pretrigger samples
  EXPECT_EQ(status.lastSample, 11u);           // trigger + 5 posttrigger - 1
  push({18, 0});
  EXPECT_EQ(codeOf([&] { processor->readStatusFifo(); }, &text), vqmrecacq_errors::kErrorUnknownStatus);
  EXPECT_NE(text.find("illegal RecordStatusMessage readback"), std::string::npos);
  // An answer with no request pending.
  push({0, 0});
  EXPECT_EQ(codeOf([&] { processor->readStatusFifo(); }), -52005);
}

// Settings that no longer match the ring (longer timestamp arrays than the
// slots hold, zero widths) never index or divide out of range.
TEST_F(StatusProcessor, MismatchedSettingsNeverLeaveTheRing) {
  deploy(2, 2, 1);
  start();
  provider.settings.acquisition.timestampsPerRecord = 300;
  states->commitRecordSettings(0);  // hands the new settings over
  push({kStart, 0, 1, 1, 1, 2});
  processor->readStatusFifo();
  uint64_t count = 0;
  uint64_t stamps[4] = {};
  processor->getTimestamps(0, stamps, 4, &count);
  EXPECT_EQ(count, 1u);
  HWTraits zero{};
  processor->receiveHWTraits(zero);
  push({kTrigger, 64});
  EXPECT_EQ(codeOf([&] { processor->readStatusFifo(); }, &text), -52005);
  EXPECT_NE(text.find("rounding delta equals 0"), std::string::npos);
}

// More records in memory committed after the ring was sized for two (the
// simulated FPGA goes on with two slots): records in slots 0 and 1 are
// followed as before; record 2 names slot 2, which the ring does not have,
// so its messages move the record counts but touch no entry, and its status
// is its state alone. No records in memory at all: the ring counts as empty,
// nothing more is followed and the records keep the states they had.
TEST_F(StatusProcessor, ARingSmallerThanTheSettingsKeepsTheSlotsItHas) {
  deploy(2, 8, 1);
  start();
  ASSERT_EQ(vqsim_acqAdvance(resourceName.c_str(), 15), 0);
  processor->readStatusFifo();
  provider.settings.acquisition.recordsInMemory = 5;
  states->commitRecordSettings(0);

  // Record 0, slot 0: the progress after the commit reaches its entry.
  ASSERT_EQ(vqsim_acqAdvance(resourceName.c_str(), 10), 0);
  uint64_t stamps[1] = {};
  RecordStatus status = statusOf(0, stamps, 1);
  EXPECT_EQ(status.recordState, InProgress);
  EXPECT_EQ(status.samplesAcquired, 25u);
  EXPECT_EQ(status.referenceTriggerSample, 10u);
  EXPECT_EQ(timestampCount, 1u);
  EXPECT_EQ(stamps[0], 1000u);
  AcquisitionStatus acquisition{};
  acquisition.samplesAcquired = 77;
  EXPECT_EQ(processor->getAcquisitionStatus(0, &acquisition), 0u);
  EXPECT_EQ(acquisition.recordInProgress, 1);
  EXPECT_EQ(acquisition.referenceTriggerSeen, 1);
  EXPECT_EQ(acquisition.samplesAcquired, 25u);

  // Records 0 and 1 end; record 2 runs in slot 2.
  ASSERT_EQ(vqsim_acqAdvance(resourceName.c_str(), 5 + 30 + 15), 0);
  timestampCount = 99;
  status = statusOf(2, stamps, 1);
  EXPECT_EQ(status.recordState, InProgress);
  EXPECT_EQ(status.referenceTriggerSeen, 0);
  EXPECT_EQ(status.samplesAcquired, 0u);
  EXPECT_EQ(timestampCount, 99u);
  EXPECT_EQ(processor->currentRecord(), 2u);
  EXPECT_EQ(processor->oldestRecord(), 0u);
  status = statusOf(1, stamps, 1);
  EXPECT_EQ(status.recordState, Complete);
  EXPECT_EQ(status.referenceTriggerSeen, 1);
  EXPECT_EQ(status.samplesAcquired, 30u);
  EXPECT_EQ(timestampCount, 1u);
  EXPECT_EQ(stamps[0], 2000u);
  uint64_t count = 7;
  processor->getTimestamps(2, nullptr, 0, &count);
  EXPECT_EQ(count, 0u);
  processor->getTimestamps(1, stamps, 1, &count);
  EXPECT_EQ(count, 1u);
  acquisition = AcquisitionStatus{};
  acquisition.samplesAcquired = 77;
  EXPECT_EQ(processor->getAcquisitionStatus(0, &acquisition), 2u);
  EXPECT_EQ(acquisition.recordInProgress, 1);
  EXPECT_EQ(acquisition.referenceTriggerSeen, 0);
  EXPECT_EQ(acquisition.samplesAcquired, 77u);  // as given
  // A request for record 2 takes the FPGA's answer.
  pending.push_back(RecordRequest{1, 4, 2, 0, 0, {}});
  pending.push_back(RecordRequest{1, 4, 2, 0, 0, {}});
  push({0, 0, 0, 1});
  EXPECT_NO_THROW(processor->waitForRequestStatus(1, 0));
  EXPECT_EQ(codeOf([&] { processor->waitForRequestStatus(1, 0); }), vqmrecacq_errors::kErrorDataOverwritten);

  // No records in memory: record 2 ends and record 3 starts and ends on
  // the FPGA, but none of it is handled.
  provider.settings.acquisition.recordsInMemory = 0;
  states->commitRecordSettings(0);
  ASSERT_EQ(vqsim_acqAdvance(resourceName.c_str(), 15 + 30), 0);
  EXPECT_EQ(statusOf(3).recordState, NotStarted);
  EXPECT_EQ(statusOf(2).recordState, InProgress);
  EXPECT_EQ(processor->currentRecord(), 2u);
  EXPECT_EQ(processor->oldestRecord(), 0u);
  EXPECT_TRUE(processor->recordInProgress());
}

// Records in memory set to 0 while the ring holds four entries: the ring
// counts as empty. Batches are read and dropped unhandled (record ends and
// starts, unknown kinds and request answers alike); a batch counts as
// progress only when its first word is a progress kind. The records keep the
// states they had and report their state alone. Records in memory back at
// four: the messages are followed again.
TEST_F(StatusProcessor, NoRecordsInMemoryTreatsTheRingAsEmpty) {
  deploy(4, 8, 1);
  start();
  push({kStart, 0, 1, 7, kEnd, 0, kStart, 0, kEnd, 0, kStart, 0, kProgress, 3 * 32});
  EXPECT_TRUE(processor->readStatusFifo());
  ASSERT_EQ(processor->currentRecord(), 2u);
  uint64_t stamps[1] = {};
  EXPECT_EQ(statusOf(0, stamps, 1).recordState, Complete);
  EXPECT_EQ(timestampCount, 1u);
  EXPECT_EQ(stamps[0], 7u);
  EXPECT_EQ(statusOf(2).samplesAcquired, 3u);

  provider.settings.acquisition.recordsInMemory = 0;
  states->commitRecordSettings(0);
  pending.push_back(RecordRequest{1, 4, 0, 0, 0, {}});
  push({kEnd, 0, kStart, 0, kEnd, 0, 0, 1, 18, 0});
  EXPECT_FALSE(processor->readStatusFifo());
  EXPECT_EQ(processor->currentRecord(), 2u);
  EXPECT_EQ(processor->oldestRecord(), 0u);
  EXPECT_TRUE(processor->recordInProgress());
  EXPECT_EQ(pending.size(), 1u);  // the answer was not taken
  push({kStart, 0, kProgress, 5 * 32});
  EXPECT_FALSE(processor->readStatusFifo());
  push({kProgress, 9 * 32, kEnd, 0});
  EXPECT_TRUE(processor->readStatusFifo());
  EXPECT_EQ(processor->currentRecord(), 2u);

  EXPECT_EQ(statusOf(3).recordState, NotStarted);
  timestampCount = 99;
  stamps[0] = 0;
  const RecordStatus complete = statusOf(0, stamps, 1);
  EXPECT_EQ(complete.recordState, Complete);
  EXPECT_EQ(complete.referenceTriggerSeen, 0);
  EXPECT_EQ(timestampCount, 99u);
  EXPECT_EQ(stamps[0], 0u);
  const RecordStatus running = statusOf(2);
  EXPECT_EQ(running.recordState, InProgress);
  EXPECT_EQ(running.samplesAcquired, 0u);
  uint64_t count = 7;
  processor->getTimestamps(0, stamps, 1, &count);
  EXPECT_EQ(count, 0u);

  provider.settings.acquisition.recordsInMemory = 4;
  states->commitRecordSettings(0);
  push({kProgress, 6 * 32, kEnd, 0, kStart, 0});
  EXPECT_TRUE(processor->readStatusFifo());
  EXPECT_EQ(processor->currentRecord(), 3u);
  EXPECT_EQ(statusOf(2).recordState, Complete);
  EXPECT_EQ(statusOf(3).recordState, InProgress);
  EXPECT_EQ(statusOf(0, stamps, 1).recordState, Complete);
  EXPECT_EQ(timestampCount, 1u);
  EXPECT_EQ(stamps[0], 7u);
  push({0, 0});
  EXPECT_NO_THROW(processor->waitForRequestStatus(1, 0));
  EXPECT_TRUE(pending.empty());
}

// A smaller ring committed while records arrive: each record start drops
// one more record from the ring, not all that no longer fit at once.
TEST_F(StatusProcessor, EachRecordStartDropsOneRecordFromTheRing) {
  deploy(4, 8, 0);
  start();
  push({kStart, 0, kEnd, 0, kStart, 0, kEnd, 0, kStart, 0, kEnd, 0});
  processor->readStatusFifo();
  ASSERT_EQ(processor->currentRecord(), 3u);
  provider.settings.acquisition.recordsInMemory = 1;
  states->commitRecordSettings(0);
  push({kStart, 0});
  processor->readStatusFifo();
  EXPECT_EQ(processor->oldestRecord(), 1u);
  push({kEnd, 0, kStart, 0});
  processor->readStatusFifo();
  EXPECT_EQ(processor->oldestRecord(), 2u);
}

// A ring entry kept from an earlier run keeps its timestamp count while the
// engine sizes the timestamp arrays to the new timestamps per record. Run 1:
// two slots with four timestamps per record. Re-prepared while initiated
// with the new count; one record in memory is then handed over without
// leaving the initiated state, records 0 and 1 run through slot 0, and two
// records in memory are handed over again: record 1 is complete in slot 1,
// which still holds the entry of run 1. Its count is reported and copied as
// far as its array holds, never beyond; an array that holds the whole count
// gives every timestamp.
TEST_F(StatusProcessor, TimestampsOfAKeptEntryStayWithinTheirArray) {
  constexpr uint64_t kStamp = 1;
  struct Case {
    uint32_t timestampsAfter;  // per record, from the re-prepare on
    uint64_t count;            // reported for record 1
  };
  const Case cases[] = {
      {1, 1},  // arrays of one, kept count of four
      {4, 4},  // arrays still of four: the kept count fits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timestampsAfter);
    states->reset();
    deploy(2, 8, 4);
    start();
    push({kStart, 0, kStamp, 100, kStamp, 101, kStamp, 102, kStamp, 103, kEnd, 0,
          kStart, 64 * 32, kStamp, 200, kStamp, 201, kStamp, 202, kStamp, 203, kEnd, 0});
    processor->readStatusFifo();
    ASSERT_EQ(records[1].timestampCount, 4u);

    // The engine's own preparation of its containers, which gives back the
    // memory of arrays that shrink.
    AcquisitionSettings& a = provider.settings.acquisition;
    a.timestampsPerRecord = c.timestampsAfter;
    if (timestamps.front().size() != a.timestampsPerRecord) {
      for (std::vector<uint64_t>& array : timestamps) {
        array.resize(a.timestampsPerRecord, 0);
        array.shrink_to_fit();
      }
    }
    states->prepareForInitiate();
    states->initiate();
    a.recordsInMemory = 1;
    states->commitImmediateTriggerSettings(0);
    ASSERT_EQ(states->state(), Initiated);
    push({kStart, 0, kStamp, 300, kEnd, 0, kStart, 0, kStamp, 301, kEnd, 0});
    processor->readStatusFifo();
    a.recordsInMemory = 2;
    states->commitImmediateTriggerSettings(0);
    ASSERT_EQ(processor->oldestRecord(), 1u);
    ASSERT_EQ(processor->currentRecord(), 2u);

    std::vector<uint64_t> expected = {200, 201, 202, 203};
    expected.resize(c.count);
    expected.resize(4, 7);
    uint64_t stamps[4] = {7, 7, 7, 7};
    timestampCount = 99;
    EXPECT_EQ(statusOf(1, stamps, 4).recordState, Complete);
    EXPECT_EQ(timestampCount, c.count);
    EXPECT_EQ(std::vector<uint64_t>(stamps, stamps + 4), expected);
    std::fill(stamps, stamps + 4, 7);
    uint64_t count = 99;
    processor->getTimestamps(1, stamps, 4, &count);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(std::vector<uint64_t>(stamps, stamps + 4), expected);
  }
}

TEST_F(StatusProcessor, RequestAnswersAndOverflowsEndTheirWaits) {
  deploy(2, 2, 0);
  start();
  EXPECT_NO_THROW(processor->waitForRequestStatus(0, 1));
  ASSERT_EQ(vqsim_acqSetWriteOverflow(resourceName.c_str(), 1), 0);
  EXPECT_EQ(codeOf([&] { processor->waitForRequestStatus(0, 1); }), vqmrecacq_errors::kErrorDataOverflow);
  ASSERT_EQ(vqsim_acqSetWriteOverflow(resourceName.c_str(), 0), 0);
  ASSERT_EQ(vqsim_acqAdvance(resourceName.c_str(), 30), 0);
  pending.push_back(RecordRequest{});
  pending.push_back(RecordRequest{});
  push({0, 0, 0, 1});  // the first answered in time, the second overwritten
  processor->waitForRequestStatus(1, 0);
  EXPECT_EQ(codeOf([&] { processor->waitForRequestStatus(1, 0); }), vqmrecacq_errors::kErrorDataOverwritten);
  EXPECT_TRUE(pending.empty());
  // A request for samples the completed record no longer holds answers 1
  // whatever the FPGA said.
  provider.settings.acquisition.memoryWordsPerRecord = 2;  // 8 samples per slot
  states->commitRecordSettings(0);
  ASSERT_EQ(vqsim_acqAdvance(resourceName.c_str(), 30), 0);
  pending.push_back(RecordRequest{1, 4, 1, 0, 0, {}});
  push({0, 0});
  EXPECT_EQ(codeOf([&] { processor->waitForRequestStatus(1, 0); }), vqmrecacq_errors::kErrorDataOverwritten);
}

enum class FirstWait {
  kTakesItsAnswer,
  kOverflows,
  kOverflowsAfterItsAnswerWasRead,
  kCannotRead,
  kAnswerThenBadKind,
  kBadKindBeforeAnswer,
  kBadKindBeforeALaterAnswer,
  kTimesOutBeforeALateAnswer,
  kAnswerThenBadKindBeforeTheNextAnswer,
  kStatusQueryLostItsAnswer
};

struct AnswerCase {
  FirstWait first;
  uint64_t firstAnswer, secondAnswer;
  int32_t firstCode, secondCode;
  size_t pendingAfter;  // requests left in the queue
  // The answer of the request after them, and what its wait gives.
  uint64_t lastAnswer = 1;
  int32_t lastCode = vqmrecacq_errors::kErrorDataOverwritten;
};

void PrintTo(const AnswerCase& c, std::ostream* out) {
  *out << "first wait " << static_cast<int>(c.first) << ", answers " << c.firstAnswer << " and " << c.secondAnswer;
}

// Each case on a processor of its own: an answer one case left behind
// would otherwise be taken in the next.
class StatusProcessorAnswers : public AcquisitionFixture, public testing::WithParamInterface<AnswerCase> {};

constexpr int32_t kOverwritten = vqmrecacq_errors::kErrorDataOverwritten;
constexpr int32_t kOverflow = vqmrecacq_errors::kErrorDataOverflow;
constexpr int32_t kBadKind = vqmrecacq_errors::kErrorUnknownStatus;
constexpr int32_t kNoAnswer = vqmrecacq_errors::kErrorFailedToReceiveFpgaRequestStatus;

INSTANTIATE_TEST_SUITE_P(
    Cases, StatusProcessorAnswers,
    testing::Values(AnswerCase{FirstWait::kTakesItsAnswer, 0, 1, 0, kOverwritten, 0},
                    AnswerCase{FirstWait::kTakesItsAnswer, 1, 0, kOverwritten, 0, 0},
                    AnswerCase{FirstWait::kOverflows, 0, 1, kOverflow, kOverwritten, 0},
                    AnswerCase{FirstWait::kOverflows, 1, 0, kOverflow, 0, 0},
                    AnswerCase{FirstWait::kOverflowsAfterItsAnswerWasRead, 0, 1, kOverflow, kOverwritten, 0},
                    AnswerCase{FirstWait::kOverflowsAfterItsAnswerWasRead, 1, 0, kOverflow, 0, 0},
                    AnswerCase{FirstWait::kCannotRead, 0, 1, -52008, kOverwritten, 0},
                    AnswerCase{FirstWait::kCannotRead, 1, 0, -52008, 0, 0},
                    AnswerCase{FirstWait::kAnswerThenBadKind, 0, 1, kBadKind, kOverwritten, 0},
                    AnswerCase{FirstWait::kAnswerThenBadKind, 1, 0, kBadKind, 0, 0},
                    AnswerCase{FirstWait::kBadKindBeforeAnswer, 0, 1, kBadKind, kOverwritten, 0},
                    AnswerCase{FirstWait::kBadKindBeforeAnswer, 1, 0, kBadKind, 0, 0},
                    AnswerCase{FirstWait::kBadKindBeforeALaterAnswer, 0, 1, kBadKind, kOverwritten, 0},
                    AnswerCase{FirstWait::kBadKindBeforeALaterAnswer, 1, 0, kBadKind, 0, 0},
                    AnswerCase{FirstWait::kTimesOutBeforeALateAnswer, 0, 1, kNoAnswer, kOverwritten, 0},
                    AnswerCase{FirstWait::kTimesOutBeforeALateAnswer, 1, 0, kNoAnswer, 0, 0},
                    AnswerCase{FirstWait::kAnswerThenBadKindBeforeTheNextAnswer, 0, 1, kBadKind, kNoAnswer, 0, 0, 0},
                    AnswerCase{FirstWait::kAnswerThenBadKindBeforeTheNextAnswer, 1, 0, kBadKind, kNoAnswer, 0, 1,
                               kOverwritten},
                    AnswerCase{FirstWait::kStatusQueryLostItsAnswer, 0, 1, kNoAnswer, kOverwritten, 0},
                    AnswerCase{FirstWait::kStatusQueryLostItsAnswer, 1, 0, kNoAnswer, 0, 0}));

// The answers come in request order, and each wait for a request whose data
// has all been delivered takes the oldest. A wait that fails before it takes
// its answer leaves it behind: an answer that has arrived already (read by
// an earlier look, or handled in the batch whose later message failed) goes
// at once; one still to come (the wait failed before it read a batch: its
// overflow check, a read of the FIFO; a kind above 17 in a batch without
// it; the five seconds passing before it came) is dropped when it comes.
// The next request's wait then takes the next request's answer: an
// overwritten request is refused and a whole one is not, whatever the
// other's answer was. Where the batch that held the answer was read out and
// lost (a kind above 17 before it), its request leaves the queue with it and
// the next wait takes the next answer too; so it does when the first wait
// takes its own answer. Where the first wait takes its own answer and the
// second's goes with the rest of the batch, the second wait fails at once
// (its answer was lost), and the request after them takes its own answer;
// so does the first wait when a status query before it lost its answer with
// a batch. The rows that time out take five seconds each.
TEST_P(StatusProcessorAnswers, AnAnswerThatAFailedWaitLeftIsNotTakenForTheNextRequest) {
  const AnswerCase& c = GetParam();
  deploy(2, 2, 0);
  start();
  pending.push_back(RecordRequest{});
  pending.push_back(RecordRequest{});
  uint8_t checkOverflow = 0;
  switch (c.first) {
    case FirstWait::kTakesItsAnswer:
      push({0, c.firstAnswer});
      break;
    case FirstWait::kOverflowsAfterItsAnswerWasRead:
      push({0, c.firstAnswer});
      EXPECT_FALSE(processor->readStatusFifo());
      ASSERT_EQ(vqsim_acqSetWriteOverflow(resourceName.c_str(), 1), 0);
      checkOverflow = 1;
      break;
    case FirstWait::kOverflows:
      push({0, c.firstAnswer});  // arrived, not read yet
      ASSERT_EQ(vqsim_acqSetWriteOverflow(resourceName.c_str(), 1), 0);
      checkOverflow = 1;
      break;
    case FirstWait::kCannotRead:
      push({0, c.firstAnswer});
      ASSERT_EQ(vqfpgasim_overrideResult("VqFpgaDll_ReadFifoU64", -52008), 0);
      break;
    case FirstWait::kAnswerThenBadKind:
      push({0, c.firstAnswer, 18, 0});
      break;
    case FirstWait::kBadKindBeforeAnswer:
      push({18, 0, 0, c.firstAnswer});  // the answer goes with the rest of the batch
      break;
    case FirstWait::kBadKindBeforeALaterAnswer:
      push({18, 0});  // the lost rest of the batch holds no answer
      break;
    case FirstWait::kTimesOutBeforeALateAnswer:
      break;
    case FirstWait::kAnswerThenBadKindBeforeTheNextAnswer:
      push({0, c.firstAnswer, 18, 0, 0, c.secondAnswer});
      break;
    case FirstWait::kStatusQueryLostItsAnswer:
      push({18, 0, 0, c.firstAnswer});  // read and lost by a status query before the wait
      EXPECT_EQ(codeOf([&] { processor->readStatusFifo(); }), kBadKind);
      break;
  }
  EXPECT_EQ(codeOf([&] { processor->waitForRequestStatus(1, checkOverflow); }), c.firstCode);
  ASSERT_EQ(vqsim_acqSetWriteOverflow(resourceName.c_str(), 0), 0);
  ASSERT_EQ(vqfpgasim_restoreResult("VqFpgaDll_ReadFifoU64"), 0);
  if (c.first == FirstWait::kBadKindBeforeALaterAnswer || c.first == FirstWait::kTimesOutBeforeALateAnswer) {
    push({0, c.firstAnswer});  // the first request's answer comes after its wait ended
  }
  if (c.first != FirstWait::kAnswerThenBadKindBeforeTheNextAnswer) push({0, c.secondAnswer});
  EXPECT_EQ(codeOf([&] { processor->waitForRequestStatus(1, 1); }), c.secondCode);
  EXPECT_EQ(pending.size(), c.pendingAfter);
  // Nothing is left for the request after them.
  pending.push_back(RecordRequest{});
  push({0, c.lastAnswer});
  EXPECT_EQ(codeOf([&] { processor->waitForRequestStatus(1, 1); }), c.lastCode);
}

// A request the FPGA never answers: its wait gives up after five seconds and
// counts its answer as still to come. The second request's answer is taken
// for that one and dropped, and its wait, having dropped an answer itself,
// gives up after five seconds too without counting another. The requests
// after it get their own answers, in order. Takes ten seconds.
TEST_F(StatusProcessor, AWaitForAnAnswerThatNeverComesLeavesNothingBehind) {
  deploy(2, 2, 0);
  start();
  pending.assign(4, RecordRequest{});
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(codeOf([&] { processor->waitForRequestStatus(1, 0); }),
            vqmrecacq_errors::kErrorFailedToReceiveFpgaRequestStatus);
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(5000));
  push({0, 1});  // the second request overwritten
  EXPECT_EQ(codeOf([&] { processor->waitForRequestStatus(1, 1); }),
            vqmrecacq_errors::kErrorFailedToReceiveFpgaRequestStatus);
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(10000));
  push({0, 0});  // the third whole
  EXPECT_EQ(codeOf([&] { processor->waitForRequestStatus(1, 1); }), 0);
  push({0, 1});  // the fourth overwritten
  EXPECT_EQ(codeOf([&] { processor->waitForRequestStatus(1, 1); }), vqmrecacq_errors::kErrorDataOverwritten);
  // The unanswered request stays first in the queue, as each answer takes the oldest.
  EXPECT_EQ(pending.size(), 1u);
}

// An answer lost with a batch belongs to the oldest request still waited
// for. (1) A's wait timed out, so A's answer is still to come; a status
// query then loses it: it is A's, not B's, and B takes its own answer.
// (2) A's wait reads its own answer, a kind above 17 and B's answer, which is
// lost; C's answer comes before B's wait: B's wait fails at once without
// taking C's, and C's wait takes C's answer. (3) Two lost batches with an
// answer between them: each wait gets its own answer or its loss. A lost
// answer's request leaves the queue with it. Takes five seconds.
TEST_F(StatusProcessor, AnAnswerLostWithABatchIsTheOldestWaitedForRequests) {
  deploy(2, 2, 0);
  start();
  constexpr int32_t kNone = vqmrecacq_errors::kErrorFailedToReceiveFpgaRequestStatus;
  constexpr int32_t kOverwritten = vqmrecacq_errors::kErrorDataOverwritten;
  pending.assign(2, RecordRequest{});
  EXPECT_EQ(codeOf([&] { processor->waitForRequestStatus(1, 0); }), kNone);
  push({18, 0, 0, 0});  // A's late answer, lost by the status query that reads it
  EXPECT_EQ(codeOf([&] { processor->readStatusFifo(); }), vqmrecacq_errors::kErrorUnknownStatus);
  push({0, 1});  // B overwritten
  EXPECT_EQ(codeOf([&] { processor->waitForRequestStatus(1, 1); }), kOverwritten);

  states->reset();
  start();
  pending.assign(3, RecordRequest{});
  push({0, 0, 18, 0, 0, 0});  // A whole, B's answer lost
  EXPECT_EQ(codeOf([&] { processor->waitForRequestStatus(1, 0); }), vqmrecacq_errors::kErrorUnknownStatus);
  push({0, 1});  // C overwritten, before B's wait
  EXPECT_EQ(codeOf([&] { processor->waitForRequestStatus(1, 1); }), kNone);
  EXPECT_EQ(codeOf([&] { processor->waitForRequestStatus(1, 1); }), kOverwritten);
  pending.push_back(RecordRequest{});
  push({0, 0});  // the next request whole
  EXPECT_EQ(codeOf([&] { processor->waitForRequestStatus(1, 1); }), 0);

  states->reset();
  start();
  pending.assign(4, RecordRequest{});
  // A lost, B overwritten, C lost, D whole: four batches, each read by a status query.
  for (const auto& batch : {std::initializer_list<uint64_t>{18, 0, 0, 0}, {0, 1}, {18, 0, 0, 0}, {0, 0}}) {
    push(batch);
    codeOf([&] { processor->readStatusFifo(); });
  }
  EXPECT_EQ(pending.size(), 0u);
  EXPECT_EQ(codeOf([&] { processor->waitForRequestStatus(1, 1); }), kNone);
  EXPECT_EQ(codeOf([&] { processor->waitForRequestStatus(1, 1); }), kOverwritten);
  EXPECT_EQ(codeOf([&] { processor->waitForRequestStatus(1, 1); }), kNone);
  EXPECT_EQ(codeOf([&] { processor->waitForRequestStatus(1, 1); }), 0);
}

// Requests A, B and C; A's wait reads its own answer, a kind above 17 and,
// where B's answer is lost, B's answer with the rest of the batch. B's wait
// then fails on an overflow before it reads: a lost answer never comes, one
// not lost yet comes after and is dropped. Either way C's wait takes C's
// own answer.
TEST_F(StatusProcessor, AFailedWaitWhoseAnswerWasLostLeavesNothingToCome) {
  deploy(2, 2, 0);
  start();
  struct Case {
    bool bLost;
    uint64_t cAnswer;
    int32_t cCode;
  };
  const Case cases[] = {
      {true, 0, 0},
      {true, 1, vqmrecacq_errors::kErrorDataOverwritten},
      {false, 0, 0},
      {false, 1, vqmrecacq_errors::kErrorDataOverwritten},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "B lost " << c.bLost << ", C's answer " << c.cAnswer);
    states->reset();
    start();
    pending.assign(3, RecordRequest{});
    if (c.bLost) {
      push({0, 0, 18, 0, 0, 1});
    } else {
      push({0, 0, 18, 0});
    }
    EXPECT_EQ(codeOf([&] { processor->waitForRequestStatus(1, 0); }), vqmrecacq_errors::kErrorUnknownStatus);
    ASSERT_EQ(vqsim_acqSetWriteOverflow(resourceName.c_str(), 1), 0);
    EXPECT_EQ(codeOf([&] { processor->waitForRequestStatus(1, 1); }), vqmrecacq_errors::kErrorDataOverflow);
    ASSERT_EQ(vqsim_acqSetWriteOverflow(resourceName.c_str(), 0), 0);
    if (!c.bLost) push({0, 1});  // B's answer, after its wait failed
    push({0, c.cAnswer});
    EXPECT_EQ(codeOf([&] { processor->waitForRequestStatus(1, 1); }), c.cCode);
  }
}

// A preparation, with or without a reset before it, empties the status FIFO:
// an answer a failed wait left to come was there and went with it, or is
// gone with the acquisition. The first request after it takes its own answer.
TEST_F(StatusProcessor, APreparationForgetsTheAnswersFailedWaitsLeftToCome) {
  deploy(2, 2, 0);
  start();
  for (const bool reset : {true, false}) {
    for (const bool answerArrived : {true, false}) {
      SCOPED_TRACE(testing::Message() << "reset " << reset << ", answer arrived " << answerArrived);
      pending.assign(1, RecordRequest{});
      ASSERT_EQ(vqsim_acqSetWriteOverflow(resourceName.c_str(), 1), 0);
      EXPECT_EQ(codeOf([&] { processor->waitForRequestStatus(1, 1); }), vqmrecacq_errors::kErrorDataOverflow);
      ASSERT_EQ(vqsim_acqSetWriteOverflow(resourceName.c_str(), 0), 0);
      if (answerArrived) push({0, 0});
      if (reset) states->reset();
      start();
      pending.push_back(RecordRequest{});
      push({0, 1});
      EXPECT_EQ(codeOf([&] { processor->waitForRequestStatus(1, 1); }), vqmrecacq_errors::kErrorDataOverwritten);
      pending.push_back(RecordRequest{});
      push({0, 0});
      EXPECT_EQ(codeOf([&] { processor->waitForRequestStatus(1, 1); }), 0);
    }
  }
}

// The depth is two elements per message, five messages and the timestamps
// per record, in plain 64-bit arithmetic: a capacity whose product passes 64
// bits configures the depth it wraps to. The FIFO library rounds the depth
// up to its quantum and refuses one it cannot hold.
TEST_F(StatusProcessor, TheStatusFifoDepthFollowsTheRecordCapacity) {
  deploy(2, 2, 0);
  states->commit(0);
  ASSERT_EQ(processor->configuredStatusFifoDepth(), 100000u);
  struct Case {
    uint64_t capacity;
    uint64_t depth;    // configured by the processor
    uint64_t granted;  // by the FIFO library
  };
  const Case cases[] = {
      {3, 30, 32},
      {(uint64_t{1} << 63) + 3, 30, 32},  // wraps to the depth already configured: left alone
      {uint64_t{1} << 63, 0, 8},          // 5 x 2^63 x 2 wraps to 0
      {(uint64_t{1} << 63) + 1, 10, 16},  // wraps to 10
  };
  uint64_t configured = processor->configuredStatusFifoDepth();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    ASSERT_EQ(vqfpgasim_clearCallLog(), 0);
    processor->setStatusFifoRecordCapacity(c.capacity);
    processor->configureStatusFifo();
    EXPECT_EQ(processor->configuredStatusFifoDepth(), c.depth);
    const std::vector<std::string> expected =
        c.depth == configured ? std::vector<std::string>{}
                              : std::vector<std::string>{"VqFpgaDll_ConfigureFifo2", "VqFpgaDll_StartFifo"};
    EXPECT_EQ(libraryCalls(), expected);
    vqfpgasim_FifoState fifo{};
    ASSERT_EQ(vqfpgasim_fifoState(session, kStatusFifo, &fifo), 0);
    EXPECT_EQ(fifo.depth, c.granted);
    EXPECT_EQ(fifo.started, 1u);
    configured = c.depth;
  }
  // 5 x 2^60 x 2 elements: more than the library holds.
  processor->setStatusFifoRecordCapacity(uint64_t{1} << 60);
  EXPECT_EQ(codeOf([&] { processor->configureStatusFifo(); }), VQFPGASIM_INVALID_PARAMETER);
  EXPECT_EQ(processor->configuredStatusFifoDepth(), 10u);
}

TEST_F(StatusProcessor, AStatusUpdateThatNeverComesTimesOut) {
  AcquisitionStatusProcessor quiet(commands.get(), &*quietFifo, &pending, &records, &timestamps, 2);
  AcquisitionStatus status{};
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(codeOf([&] { quiet.getAcquisitionStatus(0, &status); }), vqmrecacq_errors::kErrorTimeout);
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1000));
}

// Without finite samples the trigger counts carry nothing and the last
// sample is the last one acquired: 0, never below, before the first.
TEST_F(StatusProcessor, TriggerCountsAndTheLastSampleFollowFiniteSamples) {
  struct Case {
    bool finiteSamples;
    uint64_t lastBeforeTrigger;  // after progress to sample 0, no trigger seen
    int64_t firstPretrigger;     // trigger at sample 7
    uint64_t lastAfterTrigger;
  };
  const Case cases[] = {
      {true, 4, 4, 11},  // 3 pretrigger, 5 posttrigger samples: 0 + 5 - 1, 7 - 3, 7 + 5 - 1
      {false, 0, 7, 7},  // both counts 0: the samples acquired less one, or 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.finiteSamples);
    deploy(4, 8, 0, c.finiteSamples);
    start();
    push({kStart, 0, kCounts, 3 | uint64_t{5} << 32, kProgress, 0});
    EXPECT_TRUE(processor->readStatusFifo());
    EXPECT_EQ(records[0].pretriggerSamples, c.finiteSamples ? 3u : 0u);
    EXPECT_EQ(records[0].posttriggerSamples, c.finiteSamples ? 5u : 0u);
    RecordStatus status = statusOf(0);
    EXPECT_EQ(status.samplesAcquired, 0u);
    EXPECT_EQ(status.lastSample, c.lastBeforeTrigger);
    push({kTrigger, 7 * 32});
    status = statusOf(0);
    EXPECT_EQ(status.firstPretriggerSample, c.firstPretrigger);
    EXPECT_EQ(status.lastSample, c.lastAfterTrigger);
    // (samples, trigger sample, trigger known, posttrigger samples)
    EXPECT_EQ(processor->computeLastSample(0, 0, false, 0), 0u);
    EXPECT_EQ(processor->computeLastSample(0, 9, true, 0), c.finiteSamples ? 8u : 0u);
    EXPECT_EQ(processor->computeLastSample(6, 2, true, 3), c.finiteSamples ? 4u : 5u);
    EXPECT_EQ(processor->computeLastSample(6, 2, false, 3), c.finiteSamples ? 8u : 5u);
    states->reset();
  }
}

// A record status with room for timestamps needs a buffer that holds them
// all: refused before the FIFO is read. No room asked, or a buffer just
// large enough, is accepted.
TEST_F(StatusProcessor, ARecordStatusRefusesATimestampBufferTooSmall) {
  deploy(2, 2, 2);
  start();
  uint64_t stamps[2] = {};
  struct Case {
    uint64_t* buffer;
    uint64_t capacity, maxTimestamps;
    int32_t code;
  };
  const Case cases[] = {
      {nullptr, 2, 2, -52005},
      {stamps, 1, 2, -52005},
      {nullptr, 0, 0, 0},
      {stamps, 2, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.capacity << " for " << c.maxTimestamps);
    push({kStart, 0, 1, 5});
    RecordStatus status{};
    status.recordState = 99;
    status.timestamps = c.buffer;
    status.timestampCapacity = c.capacity;
    status.maxTimestamps = c.maxTimestamps;
    status.timestampCountOut = &timestampCount;
    text.clear();
    EXPECT_EQ(codeOf([&] { processor->getRecordStatus(0, 0, &status); }, &text), c.code);
    vqfpgasim_FifoState fifo{};
    ASSERT_EQ(vqfpgasim_fifoState(session, kStatusFifo, &fifo), 0);
    if (c.code != 0) {
      EXPECT_NE(text.find("invalid timestamp buffer"), std::string::npos);
      EXPECT_EQ(status.recordState, 99);
      EXPECT_EQ(fifo.count, 4u);  // unread
      processor->readStatusFifo();
    } else {
      EXPECT_EQ(status.recordState, InProgress);
      EXPECT_EQ(fifo.count, 0u);
    }
    states->reset();
    start();
  }
}

// With no record in progress the acquisition status leaves the record's
// four fields as the caller gave them: before the first record starts and
// once the last has ended.
TEST_F(StatusProcessor, AnAcquisitionStatusWithoutARecordInProgressLeavesItsFields) {
  deploy(2, 1, 0);
  start();
  for (const uint64_t samples : {0, 30}) {
    SCOPED_TRACE(samples);
    ASSERT_EQ(vqsim_acqAdvance(resourceName.c_str(), samples), 0);
    AcquisitionStatus status{};
    status.recordInProgress = 5;
    status.referenceTriggerSeen = 6;
    status.referenceTriggerSample = 7;
    status.samplesAcquired = 8;
    const uint64_t done = samples == 0 ? 0 : 1;
    EXPECT_EQ(processor->getAcquisitionStatus(0, &status), done);
    EXPECT_EQ(status.recordInProgress, 5);
    EXPECT_EQ(status.referenceTriggerSeen, 6);
    EXPECT_EQ(status.referenceTriggerSample, 7u);
    EXPECT_EQ(status.samplesAcquired, 8u);
    EXPECT_EQ(status.recordsDone, done);
    EXPECT_EQ(status.acquisitionDone, samples == 0 ? 0 : 1);
  }
}

// A wait for a trigger with timeout 0 reads the record's status twice: a
// record not started yet looks at the FIFO twice; a record in progress
// also asks for a status update on each look.
TEST_F(StatusProcessor, ATriggerWaitWithTimeout0ReadsTwice) {
  struct Case {
    uint64_t samples;  // acquired before the wait; the trigger comes at 10
    size_t updates;    // status updates asked for
    size_t reads;      // reads of the status FIFO, zero-length ones included
  };
  const Case cases[] = {
      {0, 0, 2},  // each look finds the FIFO empty
      {5, 2, 7},  // the batch, then per look an update and its progress
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.samples);
    deploy(2, 2, 0);
    start();
    ASSERT_EQ(vqsim_acqAdvance(resourceName.c_str(), c.samples), 0);
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
    ASSERT_EQ(vqfpgasim_clearCallLog(), 0);
    int32_t correction = -1;
    uint64_t read = 0;
    EXPECT_EQ(codeOf([&] { processor->readReferenceTriggerCorrections(0, 1, 0, &correction, 1, &read); }),
              vqmrecacq_errors::kErrorTimeout);
    const std::vector<uint32_t> codes = requestCodes();
    EXPECT_EQ(static_cast<size_t>(std::count(codes.begin(), codes.end(), 0x204306u)), c.updates);
    EXPECT_EQ(codes.size(), c.updates);
    const std::vector<std::string> calls = libraryCalls();
    EXPECT_EQ(static_cast<size_t>(std::count(calls.begin(), calls.end(), "VqFpgaDll_ReadFifoU64")), c.reads);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(correction, -1);
    states->reset();
  }
}

// The FPGA writing status while the FIFO is drained: the read leaves
// elements behind and the drain fails, after it has cleared the counts.
// Nothing written meanwhile: the FIFO is left empty.
class FifoWrittenWhileRead : public vqisl::FifoFpgaHw<unsigned long> {
 public:
  FifoWrittenWhileRead(uint32_t session, uint32_t fifo, std::string resourceName)
      : FifoFpgaHw(session, fifo), resourceName_(std::move(resourceName)) {}
  void read(unsigned long* data, size_t count, uint32_t timeout, size_t* remaining,
            nVQAPALS100::tStatus& status) override {
    if (count != 0 && writes) {
      const uint64_t more[] = {kProgress, 0};
      EXPECT_EQ(vqsim_acqPushStatus(resourceName_.c_str(), more, 2), 0);
    }
    FifoFpgaHw::read(data, count, timeout, remaining, status);
  }
  bool writes = false;

 private:
  std::string resourceName_;
};

TEST_F(StatusProcessor, ADrainThatLeavesStatusBehindFails) {
  FifoWrittenWhileRead fifo(session, kStatusFifo, resourceName);
  AcquisitionStatusProcessor drained(commands.get(), &fifo, &pending, &records, &timestamps, 0);
  for (const bool writes : {false, true}) {
    SCOPED_TRACE(writes);
    fifo.writes = writes;
    drained.initiate();
    push({kProgress, 0, kProgress, 0});
    text.clear();
    EXPECT_EQ(codeOf([&] { drained.reset(); }, &text), writes ? -52003 : 0);
    EXPECT_EQ(text.find("status fifo should now be empty") != std::string::npos, writes);
    EXPECT_FALSE(drained.isAcquisitionRunning());
    vqfpgasim_FifoState state{};
    ASSERT_EQ(vqfpgasim_fifoState(session, kStatusFifo, &state), 0);
    EXPECT_EQ(state.count, writes ? 2u : 0u);
  }
}

}  // namespace
