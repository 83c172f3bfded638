// The acquisition engine when memory runs out part-way through one of its
// operations: what the operation left behind must not spoil the same
// operation made again, nor what later operations give.
#include <new>
#include <optional>
#include <vector>

#include "acquisition/vqmrecacq/HWControl.h"
#include "tests/acquisition/AcquisitionFixture.h"
#include "tests/alloc/FailingAllocator.h"

namespace {

using namespace vqmrecacq;
namespace alloc = vqtest::alloc;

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

// Each allocation of a preparation for four records fails in turn; the
// preparation made again then sizes every record's timestamp array, also
// those that the failed one did not reach while the first array already
// held its two entries, so that each record keeps its timestamps, as after
// a preparation that nothing interrupted (the last round).
TEST_F(EngineUnderFailure, APreparationMadeAgainSizesEveryRecordsTimestamps) {
  ASSERT_EQ(vqsim_acqSetRecordShape(resourceName.c_str(), 10, 20, 2, 0), 0);
  const std::vector<std::vector<uint64_t>> expected = {{1000, 1001}, {2000, 2001}, {3000, 3001}, {4000, 4001}};
  bool failedInTheArrays = false;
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
      failedInTheArrays = failedInTheArrays || alloc::failureSite().find("prepareForInitiate") != std::string::npos;
      engine->prepareForInitiate();
    }
    EXPECT_EQ(timestampsOfEveryRecord(4), expected);
    engine->reset();
    if (!fired) break;
  }
  EXPECT_TRUE(failedInTheArrays);
}

// A record's data delivered and then a want of memory while its answer is
// read (a batch of status larger than any read before): the bytes would go
// back unseen and the request with them. Each allocation of the retrieval
// fails in turn: the read takes the batch in the pieces its buffer holds,
// so the retrieval delivers the record whole as when nothing fails (the
// last round).
TEST_F(EngineUnderFailure, ARetrievalShortOfMemoryForTheStatusStillDeliversItsRecord) {
  ASSERT_EQ(vqsim_acqSetRecordShape(resourceName.c_str(), 10, 20, 2, 0), 0);
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    configure(4);
    engine->prepareForInitiate();
    engine->initiate();
    ASSERT_EQ(vqsim_acqAdvance(resourceName.c_str(), 30), 0);
    uint64_t first = 0;
    uint64_t count = 0;
    engine->waitForSamples(0, RelativeToFirstSample, 30, 0, 1000, &first, &count);
    engine->requestRecord(0, 0, 30, nullptr);
    ASSERT_EQ(vqsim_acqAdvance(resourceName.c_str(), 90), 0);  // three records' status, unread
    const uint8_t* data = nullptr;
    uint64_t bytes = 0;
    bool chunkDone = false;
    uint32_t bytesPerValue = 0;
    alloc::failAt(n, alloc::Scope::kLibrary);
    int32_t code = 0;
    try {
      engine->retrieveRecord(1000, true, 1000, &data, &bytes, nullptr, &chunkDone, &bytesPerValue);
    } catch (const std::bad_alloc&) {
      code = -52000;
    }
    const bool fired = alloc::fired();
    alloc::disarm();
    EXPECT_EQ(code, 0);
    ASSERT_EQ(bytes, 120u);
    EXPECT_TRUE(chunkDone);
    const auto* values = reinterpret_cast<const int16_t*>(data);
    for (int k = 0; k < 60; ++k) ASSERT_EQ(values[k], k);
    engine->releaseRetrievedBytes(bytes);
    uint64_t outstanding = 99;
    engine->getNumberOfOutstandingRecordRequests(&outstanding);
    EXPECT_EQ(outstanding, 0u);
    engine->reset();
    if (!fired) break;
  }
}

// Room for a request's answer is made before the request is sent, so that
// storing the answer while a batch of status is handled never runs out of
// memory (whose failure would lose the rest of the batch, read out of the
// FIFO already). Many requests in turn, each retrieved with any allocation
// failing: none is made.
TEST_F(EngineUnderFailure, StoringARequestsAnswerTakesNoMemory) {
  ASSERT_EQ(vqsim_acqSetRecordShape(resourceName.c_str(), 10, 20, 0, 0), 0);
  configure(2);
  engine->prepareForInitiate();
  engine->initiate();
  ASSERT_EQ(vqsim_acqAdvance(resourceName.c_str(), 30), 0);
  uint64_t first = 0;
  uint64_t count = 0;
  engine->waitForSamples(0, RelativeToFirstSample, 30, 0, 1000, &first, &count);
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

}  // namespace
