// The fetch manager's rules that need no hardware: which fetch parameters
// are refused, where a range starts, the padding of a request and the
// buffer sizes a caller needs.
#include <deque>
#include <functional>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "acquisition/vqmrecacq/CommandControlInterface.h"
#include "acquisition/vqmrecacq/FetchManager.h"
#include "tests/acquisition/AcquisitionFixture.h"

namespace {

using namespace vqmrecacq;
using vqtest::codeOf;
namespace e = vqmrecacq_errors;

class FetchManagerRules : public ::testing::Test {
 protected:
  FetchManagerRules() : fetch(nullptr, nullptr, nullptr, &records, &timestamps, &pending, 0) {
    traits.fetchValueWidth = 16;
    traits.fetchValuesPerSample = 2;
    traits.fetchBytesPerValue = 2;
    traits.fetchTransferWidth = 128;
    settings(true, true, 4);
  }

  void settings(bool finiteSamples, bool finiteRecords, uint64_t numberOfRecords) {
    Settings2 s{};
    s.acquisition.recordsInMemory = 2;
    s.acquisition.numberOfRecords = numberOfRecords;
    s.acquisition.finiteSamples = finiteSamples ? 1 : 0;
    s.acquisition.finiteRecords = finiteRecords ? 1 : 0;
    fetch.receiveSettings2(s);
    fetch.receiveHWTraits(traits);
  }

  static RecordStatus inProgress(uint64_t acquired) {
    RecordStatus s{};
    s.recordState = InProgress;
    s.referenceTriggerSeen = 1;
    s.referenceTriggerSample = 10;
    s.firstPretriggerSample = 5;
    s.samplesAcquired = acquired;
    s.lastSample = 29;
    return s;
  }

  std::vector<RecordStatusEntry> records;
  std::vector<std::vector<uint64_t>> timestamps;
  std::deque<RecordRequest> pending;
  HWTraits traits{};
  FetchManager fetch;
};

TEST_F(FetchManagerRules, FetchParametersAreCheckedInOrder) {
  struct Case {
    bool finiteSamples, finiteRecords;
    uint64_t firstRecord, numRecords;
    uint32_t relativeTo;
    uint64_t numSamples;
    int64_t offset;
    int32_t code;
  };
  const Case cases[] = {
      {true, true, 3, 2, 0, 10, 0, e::kErrorInvalidRecordsInFiniteAcquisition},
      {true, true, 3, 1, 0, 10, 0, 0},
      {true, false, 3, 2, 0, 10, 0, 0},
      {false, false, 0, 0x80000000ull, 0, 10, 0, e::kErrorInvalidRecordsInFiniteAcquisition},
      {true, true, 0, 1, 0, 0x100000000ull, 0, e::kErrorFetchSizeTooLarge},
      {true, true, 0, 1, 0, 0xFFFFFFFFull, 0, 0},
      {true, true, 0, 1, RelativeToFirstSample, 1, -1, e::kErrorInvalidOffsetRelativeToFirstSample},
      {true, true, 0, 1, RelativeToMostRecentSample, 1, 1, e::kErrorInvalidOffsetRelativeToMostRecentSample},
      {false, true, 0, 1, RelativeToReferenceTrigger, 1, 0, e::kErrorRelativeToIncorrect},
      {false, true, 0, 1, RelativeToFirstPretriggerSample, 1, 0, e::kErrorRelativeToIncorrect},
      {false, true, 0, 1, RelativeToFirstSample, 1, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.firstRecord << "+" << c.numRecords << " rel " << c.relativeTo << " n "
                                    << c.numSamples << " off " << c.offset);
    settings(c.finiteSamples, c.finiteRecords, 4);
    EXPECT_EQ(codeOf([&] { fetch.checkFetchParameters(c.firstRecord, c.numRecords, c.relativeTo, c.numSamples,
                                                      c.offset); }),
              c.code);
  }
}

TEST_F(FetchManagerRules, ARangeStartsAtItsReferencePlusTheOffset) {
  struct Case {
    uint32_t relativeTo;
    int64_t offset;
    uint64_t acquired;
    uint64_t start;
    int32_t state;
  };
  const Case cases[] = {
      {RelativeToMostRecentSample, 0, 100, 100, SampleNotAcquired},  // the next sample to come
      {RelativeToReferenceTrigger, -10, 20, 0, SampleAvailable},
      {RelativeToFirstPretriggerSample, 0, 20, 5, SampleAvailable},
      {RelativeToCurrentReadPosition, 0, 20, 5, SampleAvailable},  // nothing requested yet
      {RelativeToFirstSample, 30, 20, 30, SampleNotAcquired},      // lastSample + 1 is accepted
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relativeTo);
    const SampleRange range = fetch.computeStartSample(inProgress(c.acquired), c.relativeTo, c.offset, true);
    EXPECT_EQ(range.firstSample, c.start);
    EXPECT_EQ(range.sampleState, c.state);
  }
  EXPECT_NO_THROW(fetch.computeStartSample(inProgress(20), RelativeToFirstSample, 30, false));
  EXPECT_EQ(codeOf([&] { fetch.computeStartSample(inProgress(20), RelativeToFirstSample, 31, false); }),
            e::kErrorInvalidRequest);
  EXPECT_EQ(codeOf([&] { fetch.computeStartSample(inProgress(20), RelativeToReferenceTrigger, -11, false); }),
            e::kErrorInvalidOffset);
  EXPECT_EQ(codeOf([&] { fetch.computeStartSample(inProgress(20), 7, 0, false); }), vqerr::vqapalerr_invalidParameter);
  // Without the trigger the reference is not known yet: nothing acquired.
  RecordStatus early = inProgress(5);
  early.referenceTriggerSeen = 0;
  EXPECT_EQ(fetch.computeStartSample(early, RelativeToReferenceTrigger, 0, false).sampleState, SampleNotAcquired);
  // Infinite samples: relative to sample 0 with a negative offset is refused here.
  settings(false, true, 4);
  EXPECT_EQ(codeOf([&] { fetch.computeStartSample(inProgress(20), RelativeToFirstSample, -1, false); }),
            e::kErrorInvalidOffset);
}

TEST_F(FetchManagerRules, PaddingFillsTheLastTransfer) {
  traits.fetchTransferWidth = 64;  // two 32-bit samples per transfer
  fetch.receiveHWTraits(traits);
  EXPECT_EQ(fetch.computePaddingBytes(3), 4u);
  EXPECT_EQ(fetch.computePaddingBytes(4), 0u);
  // A sample wider than a transfer: no whole sample fits, samples per
  // transfer is 0 and there is nothing to fill.
  traits.fetchTransferWidth = 16;
  fetch.receiveHWTraits(traits);
  EXPECT_EQ(fetch.computePaddingBytes(3), 0u);
}

// Records every request the manager sends to the device; the rest does nothing.
class RequestRecorder : public CommandControlInterface {
 public:
  void getTraits(HWTraits*, tStatus&, uint8_t) override {}
  void updateInputSampleFormat(tStatus&) override {}
  void updateFetchFifoFormat(tStatus&) override {}
  void deploySettings(const Settings&, tStatus&) override {}
  void deployAcquisitionSettings(const AcquisitionSettings&, tStatus&) override {}
  void deployRecordSettings(const RecordSettings&, tStatus&) override {}
  void deployImmediateTriggerSettings(const ImmediateTriggerSettings&, tStatus&) override {}
  void deployPriorityArbiterSettings(const PriorityArbiterSettings&, tStatus&) override {}
  void deployMemoryReadGrantTime(uint32_t, tStatus&) override {}
  void deployMemoryWriteGrantTime(uint32_t, tStatus&) override {}
  void reservedCommand(tStatus&) override {}
  void commit(tStatus&, uint8_t) override {}
  void commitAcquisitionSettings(tStatus&, uint8_t) override {}
  void commitRecordSettings(tStatus&, uint8_t) override {}
  void commitImmediateTriggerSettings(tStatus&, uint8_t) override {}
  void commitPriorityArbiterSettings(tStatus&, uint8_t) override {}
  void commitMemoryReadGrantTime(tStatus&, uint8_t) override {}
  void commitMemoryWriteGrantTime(tStatus&, uint8_t) override {}
  void initiate(tStatus&) override {}
  void reset(tStatus&) override {}
  void abort(tStatus&) override {}
  void requestStatusUpdate(tStatus&) override {}
  void requestRecord(const FpgaRecordRequest& request, tStatus& status) override {
    sent.push_back(request);
    if (onSend) onSend();
    status.code = answer;
  }
  void checkWriteOverflow(uint8_t*, tStatus&) override {}
  void readDriverFlag(uint8_t*, tStatus&) override {}
  std::vector<FpgaRecordRequest> sent;
  int64_t answer = 0;            // the status a record request gets
  std::function<void()> onSend;  // runs as a record request is sent
};

// Traits with every width a request is measured by: 128-bit memory words,
// 32-bit samples of two 16-bit values, two samples per 64-bit transfer.
HWTraits measuringTraits() {
  HWTraits traits{};
  traits.memoryWordWidth = 128;
  traits.sampleWidth = 32;
  traits.fetchValueWidth = 16;
  traits.fetchValuesPerSample = 2;
  traits.fetchBytesPerValue = 2;
  traits.fetchTransferWidth = 64;
  return traits;
}

// A request goes out once, built from the record's slot, after the slot's
// read position has moved. A driver that takes it (with a warning or
// without) gets it queued for the FPGA's answer and for retrieval; a driver
// that refuses it has its error raised, nothing is queued and the read
// position stays moved.
TEST(FetchManagerRequests, ARequestIsSentOnceAndQueuedOnlyWhenTheDriverTakesIt) {
  for (const int64_t answer : {int64_t{0}, int64_t{17}, int64_t{-50000}}) {
    SCOPED_TRACE(answer);
    RequestRecorder recorder;
    recorder.answer = answer;
    std::vector<RecordStatusEntry> records(2);
    std::vector<std::vector<uint64_t>> timestamps{{}, {41, 42}};
    records[1].timestampCount = 2;
    records[1].startAddress = 1000;
    records[1].memoryOffset = 7;
    std::deque<RecordRequest> pending;
    FetchManager fetch(&recorder, nullptr, nullptr, &records, &timestamps, &pending, 0);
    fetch.receiveHWTraits(measuringTraits());
    Settings2 s{};
    s.acquisition.recordsInMemory = 2;
    s.acquisition.memoryWordsPerRecord = 4;
    fetch.receiveSettings2(s);
    uint64_t readPositionAtSend = 0;
    recorder.onSend = [&] { readPositionAtSend = records[1].readPosition; };
    const RecordRequestOptions options{5, -9};

    EXPECT_EQ(codeOf([&] { fetch.requestRecord(3, 20, 5, &options); }), answer < 0 ? answer : 0);
    ASSERT_EQ(recorder.sent.size(), 1u);
    const FpgaRecordRequest& sent = recorder.sent[0];
    EXPECT_EQ(sent.memoryOffset, 7u);
    EXPECT_EQ(sent.offsetInSlot, 1640u % 512);
    EXPECT_EQ(sent.length, 160u);
    EXPECT_EQ(sent.address, 1640u);  // 1000 + 20 x 32
    EXPECT_EQ(sent.recordNumber, 3u);
    EXPECT_EQ(sent.requestFlag, 5);
    EXPECT_EQ(sent.requestValue, -9);
    EXPECT_EQ(readPositionAtSend, 25u);
    EXPECT_EQ(records[1].readPosition, 25u);
    if (answer < 0) {
      EXPECT_TRUE(pending.empty());
      EXPECT_EQ(fetch.getNumberOfOutstandingRecordRequests(), 0u);
      continue;
    }
    ASSERT_EQ(pending.size(), 1u);
    const RecordRequest& queued = pending[0];
    EXPECT_EQ(queued.numSamples, 5u);
    EXPECT_EQ(queued.byteCount, 20u);
    EXPECT_EQ(queued.recordNumber, 3u);
    EXPECT_EQ(queued.firstSample, 20u);
    EXPECT_EQ(queued.paddingBytes, 4u);  // one sample fills the last transfer
    EXPECT_EQ(queued.timestamps, (std::vector<uint64_t>{41, 42}));
    EXPECT_EQ(fetch.getNumberOfOutstandingRecordRequests(), 1u);
  }
}

// A request carries the slot's timestamps, as many as its entry counts. An
// entry kept from an earlier run can count more than its slot's array holds
// now (the engine shrinks the arrays at a later prepare and the entry stays,
// see the status processor's tests): then the array's timestamps are copied
// and nothing past it is read.
TEST(FetchManagerRequests, ARequestCopiesTheEntrysTimestampsWithinTheirArray) {
  const struct {
    uint64_t count;
    std::vector<uint64_t> array;
    std::vector<uint64_t> copied;
  } cases[] = {
      {4, {501}, {501}},                                // a kept count of four, an array of one
      {2, {501, 502, 503, 504}, {501, 502}},            // the count within the array: that many
      {4, {501, 502, 503, 504}, {501, 502, 503, 504}},  // the whole array
      {0, {501, 502}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    RequestRecorder recorder;
    std::vector<RecordStatusEntry> records(1);
    records[0].timestampCount = c.count;
    std::vector<std::vector<uint64_t>> timestamps;
    timestamps.emplace_back(c.array);  // exactly as large as the array
    std::deque<RecordRequest> pending;
    FetchManager fetch(&recorder, nullptr, nullptr, &records, &timestamps, &pending, 0);
    fetch.receiveHWTraits(measuringTraits());
    Settings2 s{};
    s.acquisition.recordsInMemory = 1;
    fetch.receiveSettings2(s);
    fetch.requestRecord(2, 0, 8, nullptr);
    EXPECT_EQ(recorder.sent.size(), 1u);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].timestamps, c.copied);
    EXPECT_EQ(fetch.getNumberOfOutstandingRecordRequests(), 1u);
  }
}

// The offset in the slot is the address modulo the slot's bits; settings
// with no words per record make a slot of 0 bits, and the address is sent as
// it is where the modulo would stop the process.
TEST(FetchManagerRequests, TheOffsetInTheSlotIsTheAddressModuloTheSlotsBits) {
  RequestRecorder recorder;
  std::vector<RecordStatusEntry> records(2);
  std::vector<std::vector<uint64_t>> timestamps(2);
  std::deque<RecordRequest> pending;
  FetchManager fetch(&recorder, nullptr, nullptr, &records, &timestamps, &pending, 0);
  fetch.receiveHWTraits(measuringTraits());
  records[1].startAddress = 1000;
  records[1].memoryOffset = 7;
  for (const auto& [wordsPerRecord, offset] : {std::pair<uint64_t, uint64_t>{4, 1640 % 512}, {0, 1640}}) {
    Settings2 s{};
    s.acquisition.recordsInMemory = 2;
    s.acquisition.memoryWordsPerRecord = wordsPerRecord;
    fetch.receiveSettings2(s);
    recorder.sent.clear();
    fetch.requestRecord(3, 20, 5, nullptr);
    ASSERT_EQ(recorder.sent.size(), 1u);
    EXPECT_EQ(recorder.sent[0].address, 1640u);  // 1000 + 20 x 32
    EXPECT_EQ(recorder.sent[0].offsetInSlot, offset) << wordsPerRecord;
    EXPECT_EQ(recorder.sent[0].length, 160u);
    EXPECT_EQ(recorder.sent[0].memoryOffset, 7u);
  }
}

// The request is measured by the device's widths: its slot's bits by the
// memory word width, its padding by the samples one fetch transfer holds
// (transfer width over values per sample x value width) and the transfers
// one sample spans. A width the device reports as 0 where it divides is a
// clear error (-52005) before anything is sent or queued; the read position
// has moved already, as for any refused request. Settings with no words per
// record, and samples wider than a transfer, are no such division: the
// address is sent as the offset in the slot, and there is no padding.
TEST(FetchManagerRequests, ADeviceWidthOf0IsAnErrorBeforeTheRequestIsSent) {
  constexpr int32_t kZeroWidth = vqerr::vqapalerr_invalidParameter;
  const struct {
    const char* name;
    uint32_t memoryWordWidth, fetchValueWidth, fetchValuesPerSample, fetchTransferWidth;
    uint64_t wordsPerRecord;
    int32_t code;
    uint64_t offsetInSlot, paddingBytes;
  } cases[] = {
      {"as reported, two samples per transfer", 128, 16, 2, 64, 4, 0, 1640 % 512, 4},
      {"as reported, four samples per transfer", 128, 16, 2, 128, 4, 0, 1640 % 512, 12},
      {"a sample spans two transfers", 128, 16, 2, 16, 4, 0, 1640 % 512, 0},
      {"no words per record", 128, 16, 2, 64, 0, 0, 1640, 4},
      {"no memory word width", 0, 16, 2, 64, 4, kZeroWidth, 0, 0},
      {"no memory word width, no words per record", 0, 16, 2, 64, 0, kZeroWidth, 0, 0},
      {"no fetch transfer width", 128, 16, 2, 0, 4, kZeroWidth, 0, 0},
      {"no fetch value width", 128, 0, 2, 64, 4, kZeroWidth, 0, 0},
      {"no fetch values per sample", 128, 16, 0, 64, 4, kZeroWidth, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RequestRecorder recorder;
    std::vector<RecordStatusEntry> records(2);
    std::vector<std::vector<uint64_t>> timestamps(2);
    records[1].startAddress = 1000;
    records[1].memoryOffset = 7;
    std::deque<RecordRequest> pending;
    FetchManager fetch(&recorder, nullptr, nullptr, &records, &timestamps, &pending, 0);
    HWTraits traits{};
    traits.memoryWordWidth = c.memoryWordWidth;
    traits.sampleWidth = 32;
    traits.fetchValueWidth = c.fetchValueWidth;
    traits.fetchValuesPerSample = c.fetchValuesPerSample;
    traits.fetchBytesPerValue = 2;
    traits.fetchTransferWidth = c.fetchTransferWidth;
    fetch.receiveHWTraits(traits);
    Settings2 s{};
    s.acquisition.recordsInMemory = 2;
    s.acquisition.memoryWordsPerRecord = c.wordsPerRecord;
    fetch.receiveSettings2(s);
    std::string text;
    EXPECT_EQ(codeOf([&] { fetch.requestRecord(3, 20, 5, nullptr); }, &text), c.code);
    EXPECT_EQ(records[1].readPosition, 25u);
    if (c.code != 0) {
      EXPECT_NE(text.find("internal software error, rounding delta equals 0"), std::string::npos) << text;
      EXPECT_TRUE(recorder.sent.empty());
      EXPECT_TRUE(pending.empty());
      EXPECT_EQ(fetch.getNumberOfOutstandingRecordRequests(), 0u);
      continue;
    }
    ASSERT_EQ(recorder.sent.size(), 1u);
    EXPECT_EQ(recorder.sent[0].address, 1640u);  // 1000 + 20 x 32
    EXPECT_EQ(recorder.sent[0].offsetInSlot, c.offsetInSlot);
    EXPECT_EQ(recorder.sent[0].length, 160u);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].byteCount, 5u * c.fetchValuesPerSample * 2);
    EXPECT_EQ(pending[0].paddingBytes, c.paddingBytes);
    EXPECT_EQ(fetch.getNumberOfOutstandingRecordRequests(), 1u);
  }
}

// The slot of a record is its number modulo the records in memory of the
// committed settings. Settings with no records in memory, or a slot past the
// end of either the ring of entries or of timestamp arrays, leave no entry to
// take: the request is refused before the read position moves, and nothing is
// sent or queued. Settings that keep more records in memory than the ring
// holds, with the record's slot inside it, request from that slot as usual.
TEST(FetchManagerRequests, ARecordWithoutASlotInTheRingIsRefusedBeforeAnythingMoves) {
  const struct {
    uint64_t recordsInMemory;
    uint64_t record;
    size_t timestampArrays;
    int32_t code;
    size_t slot;  // the entry that takes the request
  } cases[] = {
      {0, 3, 2, e::kErrorInvalidRecordNumber, 0},  // no records in memory
      {4, 3, 2, e::kErrorInvalidRecordNumber, 0},  // slot 3 past a ring of 2
      {3, 2, 2, e::kErrorInvalidRecordNumber, 0},  // slot 2 just past the ring
      {2, 3, 1, e::kErrorInvalidRecordNumber, 0},  // slot 1 past the timestamp arrays
      {3, 3, 2, 0, 0},                             // more in memory than the ring, slot 0 inside it
      {3, 4, 2, 0, 1},                             // and slot 1, the ring's last entry
      {2, 3, 2, 0, 1},
      {1, 3, 2, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "recordsInMemory " << c.recordsInMemory << " record " << c.record
                                    << " arrays " << c.timestampArrays);
    RequestRecorder recorder;
    std::vector<RecordStatusEntry> records(2);
    std::vector<std::vector<uint64_t>> timestamps(c.timestampArrays);
    for (size_t i = 0; i < timestamps.size(); ++i) timestamps[i] = {100 + i, 200 + i};
    std::deque<RecordRequest> pending;
    FetchManager fetch(&recorder, nullptr, nullptr, &records, &timestamps, &pending, 0);
    fetch.receiveHWTraits(measuringTraits());
    records[0].memoryOffset = 10;
    records[1].memoryOffset = 11;
    records[0].timestampCount = 2;
    records[1].timestampCount = 2;
    Settings2 s{};
    s.acquisition.recordsInMemory = c.recordsInMemory;
    fetch.receiveSettings2(s);
    EXPECT_EQ(codeOf([&] { fetch.requestRecord(c.record, 20, 5, nullptr); }), c.code);
    if (c.code != 0) {
      EXPECT_TRUE(recorder.sent.empty());
      EXPECT_TRUE(pending.empty());
      EXPECT_EQ(fetch.getNumberOfOutstandingRecordRequests(), 0u);
      EXPECT_EQ(records[0].readPosition, 0u);
      EXPECT_EQ(records[1].readPosition, 0u);
      continue;
    }
    ASSERT_EQ(recorder.sent.size(), 1u);
    EXPECT_EQ(recorder.sent[0].memoryOffset, records[c.slot].memoryOffset);
    EXPECT_EQ(recorder.sent[0].recordNumber, c.record);
    EXPECT_EQ(records[c.slot].readPosition, 25u);
    EXPECT_EQ(records[1 - c.slot].readPosition, 0u);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].recordNumber, c.record);
    EXPECT_EQ(pending[0].firstSample, 20u);
    EXPECT_EQ(pending[0].timestamps, (std::vector<uint64_t>{100 + c.slot, 200 + c.slot}));
    EXPECT_EQ(fetch.getNumberOfOutstandingRecordRequests(), 1u);
  }
}

// A retrieval over the fetch FIFO of the FPGA interface library's stand-in.
class FetchManagerRetrieval : public vqtest::AcquisitionFixture {
 protected:
  void SetUp() override {
    AcquisitionFixture::SetUp();
    deploy(2, 1, 0);
    start();
    fetch.emplace(&recorder, processor.get(), &*fetchFifo, &records, &timestamps, &pending, 0);
    Settings2 s{};
    s.acquisition.recordsInMemory = 2;
    fetch->receiveSettings2(s);
    fetch->commitHostDMABufferSettings();
  }
  void TearDown() override {
    fetch.reset();
    AcquisitionFixture::TearDown();
  }
  RequestRecorder recorder;
  std::optional<FetchManager> fetch;
};

// A chunk counts samples x values x bytes per value, times the transfers a
// sample spans when it is wider than one transfer.
TEST_F(FetchManagerRetrieval, AChunkSpansTheTransfersOfItsSamples) {
  const struct {
    uint32_t transferWidth;
    uint64_t bytes;  // of a chunk of 4 samples of two 16-bit values
  } cases[] = {
      {32, 16},  // one sample per transfer
      {16, 32},  // a 32-bit sample spans two 16-bit transfers
      {8, 64},   // and four 8-bit ones
      {64, 16},  // two samples share a transfer
  };
  std::vector<uint8_t> stream(64);
  std::iota(stream.begin(), stream.end(), uint8_t{0});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.transferWidth);
    HWTraits traits = measuringTraits();
    traits.fetchTransferWidth = c.transferWidth;
    fetch->receiveHWTraits(traits);
    ASSERT_EQ(vqfpgasim_targetWrite(session, vqtest::kFetchFifo, stream.data(), stream.size()), 0);
    fetch->requestRecord(0, 0, 8, nullptr);
    const uint8_t* data = nullptr;
    uint64_t bytes = 0;
    uint8_t chunkDone = 0;
    uint32_t bytesPerValue = 0;
    fetch->retrieveRecord(4, 0, 0, &data, &bytes, nullptr, &chunkDone, &bytesPerValue);
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(chunkDone, 1);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data[0], 0);
    fetch->reset();  // gives back what is held and empties the FIFO
  }
}

// Traits read again after a request was made (at a commit) that give no
// transfer width, with samples wider than that: the transfers a sample
// spans divide by it, and the chunk is refused (-52005) before any byte is
// taken from the FIFO. Traits that give a width take the chunk as usual.
TEST_F(FetchManagerRetrieval, AChunkIsRefusedWhenTheDeviceNowReportsNoTransferWidth) {
  std::vector<uint8_t> stream(64);
  std::iota(stream.begin(), stream.end(), uint8_t{0});
  for (const uint32_t transferWidth : {0u, 32u}) {
    SCOPED_TRACE(transferWidth);
    HWTraits traits = measuringTraits();
    traits.fetchTransferWidth = 32;
    fetch->receiveHWTraits(traits);
    ASSERT_EQ(vqfpgasim_targetWrite(session, vqtest::kFetchFifo, stream.data(), stream.size()), 0);
    fetch->requestRecord(0, 0, 8, nullptr);
    traits.fetchTransferWidth = transferWidth;
    fetch->receiveHWTraits(traits);
    const uint8_t* data = nullptr;
    uint64_t bytes = 0;
    uint8_t chunkDone = 0;
    uint32_t bytesPerValue = 0;
    const int32_t code = codeOf([&] { fetch->retrieveRecord(4, 0, 0, &data, &bytes, nullptr, &chunkDone, &bytesPerValue); });
    if (transferWidth == 0) {
      EXPECT_EQ(code, vqerr::vqapalerr_invalidParameter);
      EXPECT_EQ(bytes, 0u);
      EXPECT_EQ(data, nullptr);
      EXPECT_EQ(fetch->fetchFifo().heldElements(), 0u);
      vqfpgasim_FifoState state{};
      ASSERT_EQ(vqfpgasim_fifoState(session, vqtest::kFetchFifo, &state), 0);
      EXPECT_EQ(state.count, stream.size());
    } else {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(bytes, 16u);
      EXPECT_EQ(chunkDone, 1);
    }
    fetch->reset();  // gives back what is held and empties the FIFO
  }
}

// A query for the whole request while a chunk is still being delivered
// takes nothing from the FIFO: the rest of the chunk goes to the next
// retrieval, byte for byte (taken and held by the query, those bytes would
// never reach the caller). Between chunks the query makes the oldest request
// current through an empty retrieval.
TEST_F(FetchManagerRetrieval, ABufferSizeQueryDuringAChunkLeavesItsBytesToTheRetrieval) {
  HWTraits traits = measuringTraits();
  traits.fetchTransferWidth = 32;
  fetch->receiveHWTraits(traits);
  fetch->setHostDMABufferSettings({64, 0});
  fetch->commitHostDMABufferSettings();
  std::vector<uint8_t> stream(120);
  std::iota(stream.begin(), stream.end(), uint8_t{0});
  fetch->requestRecord(0, 0, 30, nullptr);
  uint64_t elements = 0;
  fetch->getRetrieveBufferSize(0, -1, &elements);  // between chunks: the request becomes current
  EXPECT_EQ(elements, 60u);
  EXPECT_TRUE(fetch->currentRetrieve().active);
  EXPECT_EQ(fetch->currentRetrieve().bytesLeftInChunk, 0u);
  EXPECT_EQ(fetch->getNumberOfOutstandingRecordRequests(), 1u);

  ASSERT_EQ(vqfpgasim_targetWrite(session, vqtest::kFetchFifo, stream.data(), 64), 0);
  const uint8_t* data = nullptr;
  uint64_t bytes = 0;
  uint8_t chunkDone = 1;
  uint32_t bytesPerValue = 0;
  fetch->retrieveRecord(30, 0, 0, &data, &bytes, nullptr, &chunkDone, &bytesPerValue);
  ASSERT_EQ(bytes, 64u);
  EXPECT_EQ(chunkDone, 0);
  fetch->releaseRetrievedBytes(bytes);
  ASSERT_EQ(vqfpgasim_targetWrite(session, vqtest::kFetchFifo, stream.data() + 64, 56), 0);
  fetch->getRetrieveBufferSize(0, -1, &elements);  // mid-chunk
  EXPECT_EQ(elements, 60u);
  EXPECT_EQ(fetch->fetchFifo().heldElements(), 0u);
  EXPECT_EQ(fetch->currentRetrieve().bytesLeftInChunk, 56u);
  push({0, 0});  // the FPGA's answer to the request: not overwritten
  fetch->retrieveRecord(30, 0, 0, &data, &bytes, nullptr, &chunkDone, &bytesPerValue);
  ASSERT_EQ(bytes, 56u);
  EXPECT_EQ(chunkDone, 1);
  EXPECT_EQ(data[0], 64);
  EXPECT_EQ(data[55], 119);
  fetch->releaseRetrievedBytes(bytes);
}

// A query for the whole request between two chunks of it (the first chunk
// delivered whole, the request not): the empty retrieval starts a chunk of
// no samples, which takes nothing from the FIFO and completes nothing; the
// size is the whole request's, and the next retrieval delivers the rest of
// the request from where the first chunk ended.
TEST_F(FetchManagerRetrieval, ABufferSizeQueryBetweenChunksOfARequestSizesTheWholeRequest) {
  HWTraits traits = measuringTraits();
  traits.fetchTransferWidth = 32;
  fetch->receiveHWTraits(traits);
  std::vector<uint8_t> stream(120);
  std::iota(stream.begin(), stream.end(), uint8_t{0});
  ASSERT_EQ(vqfpgasim_targetWrite(session, vqtest::kFetchFifo, stream.data(), stream.size()), 0);
  fetch->requestRecord(0, 5, 30, nullptr);
  const uint8_t* data = nullptr;
  uint64_t bytes = 0;
  uint8_t chunkDone = 0;
  uint32_t bytesPerValue = 0;
  RetrieveInfo info{};
  fetch->retrieveRecord(10, 0, 0, &data, &bytes, &info, &chunkDone, &bytesPerValue);
  ASSERT_EQ(bytes, 40u);
  ASSERT_EQ(chunkDone, 1);
  fetch->releaseRetrievedBytes(bytes);
  ASSERT_TRUE(fetch->currentRetrieve().active);
  ASSERT_EQ(fetch->currentRetrieve().bytesLeftInChunk, 0u);

  uint64_t elements = 0;
  ASSERT_EQ(vqfpgasim_clearCallLog(), 0);
  fetch->getRetrieveBufferSize(0, -1, &elements);
  EXPECT_EQ(elements, 60u);
  EXPECT_EQ(libraryCalls(), std::vector<std::string>{"VqFpgaDll_AcquireFifoReadElementsU8"});  // of no elements
  EXPECT_TRUE(fetch->currentRetrieve().active);
  EXPECT_EQ(fetch->currentRetrieve().samplesThisChunk, 0u);
  EXPECT_EQ(fetch->currentRetrieve().samplesRetrieved, 10u);
  EXPECT_EQ(fetch->currentRetrieve().bytesLeftInChunk, 0u);
  EXPECT_EQ(fetch->fetchFifo().heldElements(), 0u);
  EXPECT_EQ(fetch->getNumberOfOutstandingRecordRequests(), 1u);
  fetch->getRetrieveBufferSize(2, -1, &elements);  // again, in elements of 4 bytes
  EXPECT_EQ(elements, 30u);

  push({0, 0});  // the FPGA's answer to the request: not overwritten
  fetch->retrieveRecord(100, 0, 0, &data, &bytes, &info, &chunkDone, &bytesPerValue);
  ASSERT_EQ(bytes, 80u);
  EXPECT_EQ(chunkDone, 1);
  EXPECT_EQ(info.samples, 20u);
  EXPECT_EQ(info.firstSample, 15u);
  EXPECT_EQ(data[0], 40);
  EXPECT_EQ(data[79], 119);
  fetch->releaseRetrievedBytes(bytes);
  EXPECT_FALSE(fetch->currentRetrieve().active);
  EXPECT_EQ(fetch->getNumberOfOutstandingRecordRequests(), 0u);
}

TEST_F(FetchManagerRules, BufferSizesCountTheCallersElements) {
  uint64_t elements = 0;
  fetch.getFetchBufferSize1D(1, 10, &elements);
  EXPECT_EQ(elements, 20u);  // 4-byte samples in 2-byte elements
  fetch.getFetchBufferSize1D(3, 3, &elements);
  EXPECT_EQ(elements, 2u);  // 12 bytes need two 8-byte elements
  EXPECT_EQ(codeOf([&] { fetch.getFetchBufferSize1D(5, 10, &elements); }), vqerr::vqapalerr_invalidParameter);
  traits.fetchValuesPerSample = 3;
  fetch.receiveHWTraits(traits);
  fetch.getFetchBufferSize1D(0, 10, &elements);
  EXPECT_EQ(elements, 30u);
  uint64_t rows = 0;
  uint64_t columns = 0;
  fetch.getFetchBufferSize2D(2, 10, 2, &rows, &columns);
  EXPECT_EQ(rows, 6u);
  EXPECT_EQ(columns, 5u);
}

// The rows of a two-dimensional buffer do not depend on the sample data
// type: they are written before the type decides the columns, also when the
// type is then refused, which leaves the columns as they were.
TEST_F(FetchManagerRules, TheRowsOfATwoDimensionalBufferAreWrittenBeforeTheTypeDecides) {
  traits.fetchValuesPerSample = 3;
  fetch.receiveHWTraits(traits);
  const struct {
    int32_t type;
    int32_t code;
    uint64_t columns;
  } cases[] = {
      {0, 0, 10},
      {2, 0, 5},  // 2-byte values in 4-byte elements
      {5, vqerr::vqapalerr_invalidParameter, 99},
      {-1, vqerr::vqapalerr_invalidParameter, 99},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    uint64_t rows = 99;
    uint64_t columns = 99;
    EXPECT_EQ(codeOf([&] { fetch.getFetchBufferSize2D(c.type, 10, 2, &rows, &columns); }), c.code);
    EXPECT_EQ(rows, 6u);
    EXPECT_EQ(columns, c.columns);
  }
}

}  // namespace
