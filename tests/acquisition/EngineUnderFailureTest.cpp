// The acquisition engine when memory runs out part-way through one of its
// operations: what the operation left behind must not spoil the same
// operation made again, nor what later operations give.
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "acquisition/vqmrecacq/HWControl.h"
#include "tests/acquisition/AcquisitionFixture.h"
#include "tests/alloc/FailingAllocator.h"

namespace {

using namespace vqmrecacq;
namespace alloc = vqtest::alloc;

// Whether FIFO elements were acquired (a retrieval's chunk taken) by the
// calls to the FPGA interface library from call `from` of its log on.
bool elementsAcquiredSince(size_t from) {
  for (size_t i = from; i < vqfpgasim_callLogSize(); ++i) {
    char function[128] = {};
    EXPECT_EQ(vqfpgasim_callLogEntry(i, function, sizeof function, nullptr, nullptr), 0);
    if (std::string(function).rfind("VqFpgaDll_AcquireFifoReadElements", 0) == 0) return true;
  }
  return false;
}

class EngineUnderFailure : public vqtest::AcquisitionFixture {
 protected:
  // The engine's allocations are those made by code of this executable;
  // the simulated driver and the FPGA interface library's stand-in are
  // objects of their own, whose memory does not run out here.
  void SetUp() override {
    AcquisitionFixture::SetUp();
    alloc::useLibraryScope(reinterpret_cast<const void*>(&vqmrecacq::settingsOf));
  }

  void TearDown() override {
    alloc::disarm();
    engine.reset();
    AcquisitionFixture::TearDown();
  }

  // A fresh engine, configured for records with two timestamps each.
  void configure(uint64_t recordsInMemory) {
    engine.emplace(proxy.get(), &*statusFifo, &*fetchFifo);
    AcquisitionSettings a{};
    a.recordsInMemory = recordsInMemory;
    a.memoryWordsPerRecord = 64;
    a.numberOfRecords = recordsInMemory;
    a.finiteSamples = 1;
    a.finiteRecords = 1;
    a.timestampsPerRecord = 2;
    engine->deployAcquisitionSettings(a);
    engine->commit(0);
  }

  // A fresh engine configured, prepared and initiated, then the first
  // `records` records of 30 samples acquired at once (their status in one
  // batch), the last one waited for.
  void initiateAndAcquire(uint64_t recordsInMemory, uint64_t records) {
    configure(recordsInMemory);
    engine->prepareForInitiate();
    engine->initiate();
    ASSERT_EQ(vqsim_acqAdvance(resourceName.c_str(), records * 30), 0);
    uint64_t first = 0;
    uint64_t count = 0;
    engine->waitForSamples(records - 1, RelativeToFirstSample, 30, 0, 1000, &first, &count);
  }

  // The timestamps of each record, once every record has been acquired.
  std::vector<std::vector<uint64_t>> timestampsOfEveryRecord(uint64_t records) {
    engine->initiate();
    EXPECT_EQ(vqsim_acqAdvance(resourceName.c_str(), records * 30), 0);
    std::vector<std::vector<uint64_t>> all;
    for (uint64_t r = 0; r < records; ++r) {
      uint64_t first = 0;
      uint64_t count = 0;
      engine->waitForSamples(r, RelativeToFirstSample, 30, 0, 1000, &first, &count);
      std::vector<uint64_t> timestamps(2, 0);
      uint64_t held = 0;
      engine->getTimestamps(r, timestamps.data(), timestamps.size(), &held);
      timestamps.resize(held);
      all.push_back(timestamps);
    }
    return all;
  }

  std::optional<HWControl> engine;
};

// Each allocation of a preparation for four records fails in turn (one at
// least for each record's timestamp array); the preparation made again then
// sizes every record's timestamp array, also those that the failed one did
// not reach while the first array already held its two entries, so that
// each record keeps its timestamps, as after a preparation that nothing
// interrupted (the last round).
TEST_F(EngineUnderFailure, APreparationMadeAgainSizesEveryRecordsTimestamps) {
  ASSERT_EQ(vqsim_acqSetRecordShape(resourceName.c_str(), 10, 20, 2, 0), 0);
  const std::vector<std::vector<uint64_t>> expected = {{1000, 1001}, {2000, 2001}, {3000, 3001}, {4000, 4001}};
  size_t refusals = 0;
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    configure(4);
    bool refused = false;
    alloc::failAt(n, alloc::Scope::kLibrary);
    try {
      engine->prepareForInitiate();
    } catch (const std::bad_alloc&) {
      refused = true;
    }
    const bool fired = alloc::fired();
    alloc::disarm();
    EXPECT_EQ(refused, fired);
    if (fired) {
      ++refusals;
      engine->prepareForInitiate();
    }
    EXPECT_EQ(timestampsOfEveryRecord(4), expected);
    engine->reset();
    if (!fired) break;
  }
  EXPECT_GE(refusals, 4u);
}

// A batch of status larger than any read before (a record's start, its
// trigger and timestamps, then a progress message for each of 50 samples)
// and the first allocation of a status read failing. A status query or a
// wait for samples or for the trigger fails with the want of memory, before
// anything is read, and leaves its outputs as given; the batch stays in the
// FIFO and the same call made again reads it whole. The allocation that
// failed is the room for the larger batch: the same call reading no more
// status than before makes none.
TEST_F(EngineUnderFailure, AStatusReadShortOfMemoryFailsBeforeReadingAnything) {
  enum class Read { kRecordStatus, kAcquisitionStatus, kSampleWait, kTriggerWait };
  ASSERT_EQ(vqsim_acqSetRecordShape(resourceName.c_str(), 10, 100, 2, 7), 0);
  for (const Read read : {Read::kRecordStatus, Read::kAcquisitionStatus, Read::kSampleWait, Read::kTriggerWait}) {
    SCOPED_TRACE(static_cast<int>(read));
    configure(4);
    engine->prepareForInitiate();
    engine->initiate();
    for (int k = 0; k < 50; ++k) ASSERT_EQ(vqsim_acqAdvance(resourceName.c_str(), 1), 0);
    vqfpgasim_FifoState before{};
    ASSERT_EQ(vqfpgasim_fifoState(session, kStatusFifo, &before), 0);
    ASSERT_GE(before.count, 100u);

    RecordStatus status{};
    uint64_t stamps[2] = {};
    uint64_t stampCount = 99;
    status.recordState = 99;
    status.timestamps = stamps;
    status.timestampCapacity = 2;
    status.maxTimestamps = 2;
    status.timestampCountOut = &stampCount;
    AcquisitionStatus acquisition{};
    acquisition.samplesAcquired = 77;
    uint64_t first = 99;
    uint64_t count = 99;
    int32_t correction = -1;
    uint64_t corrections = 0;
    const auto call = [&] {
      switch (read) {
        case Read::kRecordStatus:
          engine->getRecordStatus(0, &status);
          break;
        case Read::kAcquisitionStatus:
          engine->getAcquisitionStatus(false, &acquisition);
          break;
        case Read::kSampleWait:
          engine->waitForSamples(0, RelativeToFirstSample, 50, 0, 0, &first, &count);
          break;
        case Read::kTriggerWait:
          engine->readReferenceTriggerCorrections(0, 1, 0, &correction, 1, &corrections);
          break;
      }
    };
    alloc::failAt(1, alloc::Scope::kLibrary);
    bool refused = false;
    try {
      call();
    } catch (const std::bad_alloc&) {
      refused = true;
    }
    ASSERT_TRUE(alloc::fired());
    alloc::disarm();
    vqfpgasim_FifoState after{};
    ASSERT_EQ(vqfpgasim_fifoState(session, kStatusFifo, &after), 0);

    EXPECT_TRUE(refused);
    // Nothing read: only the progress message of the status update
    // requested before the read has come.
    EXPECT_EQ(after.count, before.count + (read == Read::kAcquisitionStatus ? 2 : 0));
    EXPECT_EQ(status.recordState, 99);
    EXPECT_EQ(stampCount, 99u);
    EXPECT_EQ(acquisition.samplesAcquired, 77u);
    EXPECT_EQ(acquisition.recordInProgress, 0);
    EXPECT_EQ(count, 99u);
    EXPECT_EQ(corrections, 0u);
    call();
    switch (read) {
      case Read::kAcquisitionStatus:
        EXPECT_EQ(acquisition.recordInProgress, 1);
        EXPECT_EQ(acquisition.referenceTriggerSeen, 1);
        EXPECT_EQ(acquisition.samplesAcquired, 50u);
        break;
      case Read::kSampleWait:
        EXPECT_EQ(first, 0u);
        EXPECT_EQ(count, 50u);
        break;
      case Read::kTriggerWait:
        EXPECT_EQ(corrections, 1u);
        EXPECT_EQ(correction, 7);
        break;
      case Read::kRecordStatus:
        EXPECT_EQ(status.recordState, InProgress);
        EXPECT_EQ(status.referenceTriggerSeen, 1);
        EXPECT_EQ(status.samplesAcquired, 50u);
        EXPECT_EQ(stampCount, 2u);
        EXPECT_EQ(stamps[1], 1001u);
        break;
    }
    ASSERT_EQ(vqsim_acqAdvance(resourceName.c_str(), 1), 0);
    alloc::failAt(1, alloc::Scope::kLibrary);
    call();
    EXPECT_FALSE(alloc::fired()) << "a read of no more status than before allocates:\n" << alloc::failureSite();
    alloc::disarm();
    engine->reset();
  }
}

// A record's data delivered and then a want of memory while its answer is
// read (a batch of status larger than any read before). Each allocation of
// the retrieval, which all come once it took its chunk's bytes, fails in
// turn: the retrieval fails with it, gives back the bytes it took, hands out
// no data and leaves the batch in the status FIFO; the request is gone. Its
// answer, read with that batch later, is dropped: the next request of the
// record takes its own answer and delivers the record whole, as the
// retrieval does when nothing fails (the last round).
TEST_F(EngineUnderFailure, ARetrievalShortOfMemoryForItsAnswerGivesItsBytesBack) {
  ASSERT_EQ(vqsim_acqSetRecordShape(resourceName.c_str(), 10, 20, 2, 0), 0);
  const auto retrieve = [&](const uint8_t*& data, uint64_t& bytes) {
    bool chunkDone = false;
    uint32_t bytesPerValue = 0;
    engine->retrieveRecord(1000, true, 1000, &data, &bytes, nullptr, &chunkDone, &bytesPerValue);
    EXPECT_TRUE(chunkDone);
  };
  const auto wholeRecord = [](const uint8_t* data, uint64_t bytes) {
    if (bytes != 120u || data == nullptr) return false;
    const auto* values = reinterpret_cast<const int16_t*>(data);
    for (int k = 0; k < 60; ++k) {
      if (values[k] != k) return false;
    }
    return true;
  };
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    ASSERT_NO_FATAL_FAILURE(initiateAndAcquire(4, 1));
    engine->requestRecord(0, 0, 30, nullptr);
    ASSERT_EQ(vqsim_acqAdvance(resourceName.c_str(), 90), 0);  // three records' status, unread
    vqfpgasim_FifoState before{};
    ASSERT_EQ(vqfpgasim_fifoState(session, kStatusFifo, &before), 0);
    uint64_t marker = 0;
    const uint8_t* data = reinterpret_cast<const uint8_t*>(&marker);
    uint64_t bytes = 99;
    const size_t fpgaCallsBefore = vqfpgasim_callLogSize();
    alloc::failAt(n, alloc::Scope::kLibrary);
    bool refused = false;
    try {
      retrieve(data, bytes);
    } catch (const std::bad_alloc&) {
      refused = true;
    }
    const bool fired = alloc::fired();
    alloc::disarm();
    EXPECT_EQ(refused, fired);
    uint64_t outstanding = 99;
    engine->getNumberOfOutstandingRecordRequests(&outstanding);
    EXPECT_EQ(outstanding, 0u);
    if (fired) {
      EXPECT_TRUE(elementsAcquiredSince(fpgaCallsBefore)) << "the failure came before the chunk was taken\n"
                                                            << alloc::failureSite();
      EXPECT_EQ(data, nullptr);
      EXPECT_EQ(bytes, 0u);
      EXPECT_EQ(engine->elementsCurrentlyAcquired(), 0u);
      vqfpgasim_FifoState after{};
      ASSERT_EQ(vqfpgasim_fifoState(session, kStatusFifo, &after), 0);
      EXPECT_EQ(after.count, before.count);
      engine->requestRecord(0, 0, 30, nullptr);
      retrieve(data, bytes);
    }
    EXPECT_TRUE(wholeRecord(data, bytes));
    engine->releaseRetrievedBytes(bytes);
    EXPECT_EQ(engine->elementsCurrentlyAcquired(), 0u);
    engine->getNumberOfOutstandingRecordRequests(&outstanding);
    EXPECT_EQ(outstanding, 0u);
    engine->reset();
    if (!fired) break;
  }
}

// A record request is queued for its answer and its retrieval before the
// driver gets it. Each allocation of a request for samples 10 to 19 of
// record 0 fails in turn: the request fails with the want of memory and the
// FPGA is asked for nothing, so that a request for samples 0 to 9 made next
// takes its own answer and delivers those samples. Sent first and then left
// unqueued, the refused request's bytes would be taken for the next one's,
// and reported good. The last round (nothing failing) delivers samples 10
// to 19.
TEST_F(EngineUnderFailure, ARequestShortOfMemoryIsNotSentSoTheNextGetsItsOwnSamples) {
  ASSERT_EQ(vqsim_acqSetRecordShape(resourceName.c_str(), 10, 20, 2, 0), 0);
  const auto retrievedFrom = [&](uint64_t firstSample) {
    const uint8_t* data = nullptr;
    uint64_t bytes = 0;
    bool chunkDone = false;
    uint32_t bytesPerValue = 0;
    try {
      engine->retrieveRecord(1000, true, 1000, &data, &bytes, nullptr, &chunkDone, &bytesPerValue);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      return false;
    }
    bool own = bytes == 40u && data != nullptr;
    for (uint64_t k = 0; own && k < 20; ++k) {
      own = reinterpret_cast<const int16_t*>(data)[k] == static_cast<int16_t>(firstSample * 2 + k);
    }
    engine->releaseRetrievedBytes(bytes);
    return own;
  };
  // Runs refused for memory: the request allocates (its queuing, before it
  // is sent), and each of its allocations fails in turn.
  size_t refusals = 0;
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    ASSERT_NO_FATAL_FAILURE(initiateAndAcquire(4, 1));
    vqsim_AcqState before{};
    ASSERT_EQ(vqsim_acqState(resourceName.c_str(), &before), 0);
    alloc::failAt(n, alloc::Scope::kLibrary);
    bool refused = false;
    try {
      engine->requestRecord(0, 10, 10, nullptr);
    } catch (const std::bad_alloc&) {
      refused = true;
    }
    const bool fired = alloc::fired();
    alloc::disarm();
    EXPECT_EQ(refused, fired);
    uint64_t outstanding = 99;
    engine->getNumberOfOutstandingRecordRequests(&outstanding);
    if (fired) {
      ++refusals;
      vqsim_AcqState after{};
      ASSERT_EQ(vqsim_acqState(resourceName.c_str(), &after), 0);
      EXPECT_EQ(after.recordRequests, before.recordRequests) << "the refused request was sent";
      EXPECT_EQ(outstanding, 0u);
      engine->requestRecord(0, 0, 10, nullptr);
      EXPECT_TRUE(retrievedFrom(0)) << "the next request did not get its own samples";
    } else {
      EXPECT_EQ(outstanding, 1u);
      EXPECT_TRUE(retrievedFrom(10));
    }
    engine->reset();
    if (!fired) break;
  }
  EXPECT_GT(refusals, 0u);
}

// The answers to two requests A and B, A's in a batch of status larger than
// any read before. When the first allocation of A's wait fails, the wait
// fails with the want of memory before it reads anything and leaves A's
// answer to be dropped when it is read: B's wait takes B's answer (an
// overwritten B is refused, a whole one is not, whatever A's answer was).
// With nothing failing, each wait takes its own answer.
TEST_F(EngineUnderFailure, AWaitForAnAnswerShortOfMemoryLeavesItsAnswerToBeDropped) {
  constexpr int32_t kMemoryFull = -52000;
  constexpr int32_t kOverwritten = vqmrecacq_errors::kErrorDataOverwritten;
  const struct {
    bool failing;
    uint64_t answerA, answerB;
    int32_t codeA, codeB;
  } cases[] = {
      {true, 0, 1, kMemoryFull, kOverwritten},
      {true, 1, 0, kMemoryFull, 0},
      {false, 0, 1, 0, kOverwritten},
      {false, 1, 0, kOverwritten, 0},
  };
  deploy(2, 2, 0);
  size_t largest = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "failing " << c.failing << ", answers " << c.answerA << " " << c.answerB);
    states->reset();
    start();
    pending.assign(2, RecordRequest{});
    // A's answer, then reserved kinds (nothing to handle): more than any batch before.
    largest += 400;
    std::vector<uint64_t> batch = {0, c.answerA};
    batch.resize(largest, 8);
    ASSERT_EQ(vqsim_acqPushStatus(resourceName.c_str(), batch.data(), batch.size()), 0);
    int32_t codeA = 0;
    if (c.failing) alloc::failAt(1, alloc::Scope::kLibrary);
    try {
      codeA = vqtest::codeOf([&] { processor->waitForRequestStatus(1, 0); });
    } catch (const std::bad_alloc&) {
      codeA = kMemoryFull;
    }
    const bool fired = c.failing && alloc::fired();
    alloc::disarm();
    EXPECT_EQ(fired, c.failing);
    EXPECT_EQ(codeA, c.codeA);
    push({0, c.answerB});
    EXPECT_EQ(vqtest::codeOf([&] { processor->waitForRequestStatus(1, 0); }), c.codeB);
    EXPECT_TRUE(pending.empty());
  }
}

// Room for a request's answer is made before the request is sent, so that
// storing the answer while a batch of status is handled never runs out of
// memory (whose failure would lose the rest of the batch, read out of the
// FIFO already). Many requests in turn, each retrieved with any allocation
// failing: none is made.
TEST_F(EngineUnderFailure, StoringARequestsAnswerTakesNoMemory) {
  ASSERT_EQ(vqsim_acqSetRecordShape(resourceName.c_str(), 10, 20, 0, 0), 0);
  ASSERT_NO_FATAL_FAILURE(initiateAndAcquire(2, 1));
  for (int i = 0; i < 1200; ++i) {
    engine->requestRecord(0, 0, 4, nullptr);
    const uint8_t* data = nullptr;
    uint64_t bytes = 0;
    bool chunkDone = false;
    uint32_t bytesPerValue = 0;
    alloc::failAt(1, alloc::Scope::kLibrary);
    engine->retrieveRecord(4, false, 1000, &data, &bytes, nullptr, &chunkDone, &bytesPerValue);
    const bool fired = alloc::fired();
    alloc::disarm();
    ASSERT_FALSE(fired) << "request " << i << ": " << alloc::failureSite();
    ASSERT_EQ(bytes, 16u);
    engine->releaseRetrievedBytes(bytes);
  }
}

// The answer to a request read in one batch with the status of a later
// record (its start, timestamps, progress and end), by a retrieval whose
// first allocation fails. The answer's room was made with the request, so
// storing it takes no memory: the batch is handled whole and the later
// record is complete with its timestamps. Stored into room made only then,
// the failure would lose the rest of the batch, read out of the FIFO
// already, and the record would never be seen to end.
TEST_F(EngineUnderFailure, AnAnswerReadWhileMemoryRunsOutKeepsTheRestOfItsBatch) {
  ASSERT_EQ(vqsim_acqSetRecordShape(resourceName.c_str(), 10, 20, 2, 0), 0);
  // Two records' status in one batch: later batches need no larger buffer.
  ASSERT_NO_FATAL_FAILURE(initiateAndAcquire(4, 2));
  engine->requestRecord(0, 0, 30, nullptr);
  ASSERT_EQ(vqsim_acqAdvance(resourceName.c_str(), 30), 0);  // record 2, after the answer
  const uint8_t* data = nullptr;
  uint64_t bytes = 0;
  bool chunkDone = false;
  uint32_t bytesPerValue = 0;
  alloc::failAt(1, alloc::Scope::kLibrary);
  try {
    engine->retrieveRecord(1000, true, 1000, &data, &bytes, nullptr, &chunkDone, &bytesPerValue);
  } catch (const std::bad_alloc&) {
    ADD_FAILURE() << "the retrieval ran out of memory at " << alloc::failureSite();
  }
  alloc::disarm();
  engine->releaseRetrievedBytes(bytes);
  uint64_t first = 0;
  uint64_t count = 0;
  engine->waitForSamples(2, RelativeToFirstSample, 30, 0, 0, &first, &count);
  EXPECT_EQ(count, 30u) << "record 2's status was lost";
  std::vector<uint64_t> timestamps(2, 0);
  uint64_t held = 0;
  engine->getTimestamps(2, timestamps.data(), timestamps.size(), &held);
  timestamps.resize(held);
  EXPECT_EQ(timestamps, (std::vector<uint64_t>{3000, 3001}));
}

}  // namespace
