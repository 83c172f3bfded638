// The mra_ family's state-changing calls under failure: settings deployed
// part by part and committed, the acquisition prepared, initiated, aborted
// and reset, waits, reference-trigger adjustments, record requests and
// their retrieval in chunks and releases. The whole sequence runs with each
// of the library's allocations failing in turn, and again with each driver
// step that its calls make failing in turn (a kernel request's status or
// its ioctl, a FIFO operation of the FPGA interface library). A failed call
// is made again and must then give what the steps done before the failure
// leave for it; what every call gives (settings read back, record states and
// timestamps, outstanding requests, the records' bytes) must be what the
// state those steps left gives (here, what a run without a failure gives). A retrieval that runs
// out of memory reading its request's answer, after it took the chunk's
// bytes, gives them and its request up: the run ends there.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <time.h>
#include <utility>
#include <vector>

#include "tests/alloc/DriverStepSweep.h"
#include "acquisition/vqmrecacq/Records.h"
#include "tests/alloc/Sweep.h"
#include "vq8217hal_mra.h"

// The build may put every sweep file into one unit: the names here live in
// a namespace of their own.
namespace {
namespace acquisition_sweep {

using namespace vqtest::sweep;

constexpr uint32_t kPretrigger = 10;
constexpr uint32_t kPosttrigger = 20;
constexpr uint64_t kRecordLength = kPretrigger + kPosttrigger;
constexpr uint32_t kCorrection = 7;
constexpr uint64_t kRecords = 3;  // acquired and waited for one by one
constexpr uint64_t kLaterRecords = 2;  // acquired together while requests are retrieved

using vqtest::driversteps::Attempt;
using vqtest::driversteps::Step;

int64_t monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// What the simulated source puts in value k of sample n: the low 16 bits of
// n x 2 + k (the record's number lies above them).
bool countsFrom(const void* data, uint64_t bytes, uint64_t firstSample) {
  const auto* values = static_cast<const int16_t*>(data);
  for (uint64_t k = 0; k < bytes / 2; ++k) {
    if (values[k] != static_cast<int16_t>(firstSample * 2 + k)) return false;
  }
  return true;
}

// The sequence on one acquisition device session; every output it sees goes
// into `out`. The device is closed at the end, also after a failed step.
void acquire(const std::string& options, const std::string& resourceName, const Step& step, std::ostream& out) {
  ASSERT_EQ(vqsim_acqSetRecordShape(resourceName.c_str(), kPretrigger, kPosttrigger, 2, kCorrection), 0);
  void* device = nullptr;
  if (!step("device_open", [&] {
        const int32_t code = HAL(device_open)(options.c_str(), "ai/0", &device);
        if (code != 0) {
          EXPECT_EQ(device, nullptr) << "a failed device_open handed out a session";
        }
        return code;
      })) {
    return;
  }
  void* context = nullptr;
  void* mra = nullptr;
  [&] {
    if (!step("device_getContext", [&] { return HAL(device_getContext)(device, DEVICE_CONTEXT_MRA, 0, &context); }) ||
        !step("mra_open", [&] {
          mra = nullptr;
          return HAL(mra_open)(nullptr, context, &mra);
        })) {
      return;
    }
    const auto timestampsPerRecord = [&](const char* when) {
      uint64_t count = 99;
      if (step("mra_getNumberOfTimestampsPerRecord",
               [&] { return HAL(mra_getNumberOfTimestampsPerRecord)(mra, &count); })) {
        out << when << " timestamps per record " << count << "\n";
      }
    };
    // ---- settings, part by part ---------------------------------------
    if (!step("mra_reset", [&] { return HAL(mra_reset)(mra); })) return;
    timestampsPerRecord("reset");
    mra_Settings2 whole{};
    whole.acquisition.recordsInMemory = 1;
    whole.acquisition.memoryWordsPerRecord = 32;
    whole.acquisition.numberOfRecords = 1;
    whole.acquisition.finiteSamples = 1;
    whole.acquisition.finiteRecords = 1;
    whole.acquisition.timestampsPerRecord = 1;
    whole.record.recordSetting2 = 500;
    whole.memoryReadGrantTime = 50;
    whole.memoryWriteGrantTime = 60;
    whole.priorityArbiter.priorityArbiterSetting = 1;
    if (!step("mra_deploySettings2", [&] { return HAL(mra_deploySettings2)(mra, &whole); })) return;
    timestampsPerRecord("whole");
    mra_AcquisitionSettings acquisition{};
    acquisition.recordsInMemory = 4;
    acquisition.memoryWordsPerRecord = 64;
    acquisition.numberOfRecords = kRecords + kLaterRecords;
    acquisition.finiteSamples = 1;
    acquisition.finiteRecords = 1;
    acquisition.timestampsPerRecord = 2;
    const mra_RecordSettings record{7, 1000, 3};
    const mra_ImmediateTriggerSettings immediate{1, 2, 3};
    const mra_PriorityArbiterSettings arbiter{2};
    const mra_HostDMABufferSettings host{4096, 0};
    const mra_StatusFifoSettings statusFifo{64};
    if (!step("mra_deployAcquisitionSettings", [&] { return HAL(mra_deployAcquisitionSettings)(mra, &acquisition); }) ||
        !step("mra_deployRecordSettings", [&] { return HAL(mra_deployRecordSettings)(mra, &record); }) ||
        !step("mra_deployImmediateTriggerSettings",
              [&] { return HAL(mra_deployImmediateTriggerSettings)(mra, &immediate); }) ||
        !step("mra_deployMemoryReadGrantTime", [&] { return HAL(mra_deployMemoryReadGrantTime)(mra, 100); }) ||
        !step("mra_deployMemoryWriteGrantTime", [&] { return HAL(mra_deployMemoryWriteGrantTime)(mra, 100); }) ||
        !step("mra_deployPriorityArbiterSettings",
              [&] { return HAL(mra_deployPriorityArbiterSettings)(mra, &arbiter); }) ||
        !step("mra_deployHostDMABufferSettings", [&] { return HAL(mra_deployHostDMABufferSettings)(mra, &host); }) ||
        !step("mra_deployStatusFifoSettings", [&] { return HAL(mra_deployStatusFifoSettings)(mra, &statusFifo); }) ||
        !step("mra_setWaitMode", [&] { return HAL(mra_setWaitMode)(mra, MRA_WAIT_YIELD); })) {
      return;
    }
    timestampsPerRecord("parts");
    // ---- commits, preparation and start ----------------------------------
    if (!step("mra_commitAcquisitionSettings", [&] { return HAL(mra_commitAcquisitionSettings)(mra, false); }) ||
        !step("mra_commitRecordSettings", [&] { return HAL(mra_commitRecordSettings)(mra, false); }) ||
        !step("mra_commitImmediateTriggerSettings",
              [&] { return HAL(mra_commitImmediateTriggerSettings)(mra, false); }) ||
        !step("mra_commitMemoryReadGrantTime", [&] { return HAL(mra_commitMemoryReadGrantTime)(mra, false); }) ||
        !step("mra_commitMemoryWriteGrantTime", [&] { return HAL(mra_commitMemoryWriteGrantTime)(mra, false); }) ||
        !step("mra_commitPriorityArbiterSettings",
              [&] { return HAL(mra_commitPriorityArbiterSettings)(mra, false); }) ||
        !step("mra_commitHostDMABufferSettings", [&] { return HAL(mra_commitHostDMABufferSettings)(mra); }) ||
        !step("mra_setStatusFifoDepth", [&] { return HAL(mra_setStatusFifoDepth)(mra, 100); }) ||
        !step("mra_setFetchFifoDepth", [&] { return HAL(mra_setFetchFifoDepth)(mra, 8192); }) ||
        !step("mra_commit", [&] { return HAL(mra_commit)(mra, false); }) ||
        !step("mra_prepareForInitiate", [&] { return HAL(mra_prepareForInitiate)(mra); }) ||
        !step("mra_initiate", [&] { return HAL(mra_initiate)(mra); })) {
      return;
    }
    // ---- waits and status -------------------------------------------------
    for (uint64_t r = 0; r < kRecords; ++r) {
      ASSERT_EQ(vqsim_acqAdvance(resourceName.c_str(), kRecordLength), 0);
      uint64_t first = 99;
      uint64_t count = 99;
      uint64_t timestamps[2] = {};
      mra_SampleWaitStatus wait{};
      if (!step("mra_waitForSamples2", [&] {
            wait = mra_SampleWaitStatus{};
            wait.timestamps = timestamps;
            wait.timestampCapacity = 2;
            return HAL(mra_waitForSamples2)(mra, r, MRA_RELATIVE_TO_FIRST_SAMPLE, kRecordLength, 0,
                                            monotonicNs() + 2000000000, &first, &count, &wait);
          })) {
        return;
      }
      out << "record " << r << " wait " << first << "+" << count << " trigger " << int{wait.referenceTriggerSeen}
          << "@" << wait.referenceTriggerSample << " timestamps " << wait.timestampCount << ": " << timestamps[0]
          << " " << timestamps[1] << "\n";
    }
    {
      const int64_t none[1] = {0};
      if (!step("mra_adjustReferenceTrigger", [&] { return HAL(mra_adjustReferenceTrigger)(mra, 1, none, 1, 1000); })) {
        return;
      }
      int32_t corrections[kRecords] = {};
      uint64_t read = 0;
      if (!step("mra_readReferenceTriggerCorrections", [&] {
            return HAL(mra_readReferenceTriggerCorrections)(mra, 0, kRecords, 1000, corrections, kRecords, &read);
          })) {
        return;
      }
      out << "corrections " << read << ": " << corrections[0] << " " << corrections[1] << " " << corrections[2]
          << "\n";
      uint64_t timestamps[2] = {};
      uint64_t count = 0;
      mra_RecordStatus status{};
      if (!step("mra_getTimestamps", [&] { return HAL(mra_getTimestamps)(mra, 0, timestamps, 2, &count); }) ||
          !step("mra_getRecordStatus", [&] {
            status = mra_RecordStatus{};
            return HAL(mra_getRecordStatus)(mra, 1, &status);
          })) {
        return;
      }
      out << "record 0 timestamps " << count << ": " << timestamps[0] << " " << timestamps[1] << "; record 1 state "
          << status.recordState << " trigger " << status.referenceTriggerSample << " first pretrigger "
          << status.firstPretriggerSample << " acquired " << status.samplesAcquired << "\n";
      mra_AcquisitionStatus acquisitionStatus{};
      uint64_t backlog = 0;
      if (!step("mra_getAcquisitionStatus",
                [&] { return HAL(mra_getAcquisitionStatus)(mra, true, &acquisitionStatus); }) ||
          !step("mra_getFetchBacklog",
                [&] { return HAL(mra_getFetchBacklog)(mra, 2, MRA_RELATIVE_TO_FIRST_SAMPLE, 5, &backlog); })) {
        return;
      }
      out << "done " << int{acquisitionStatus.acquisitionDone} << " records " << acquisitionStatus.recordsDone
          << " overflow " << int{acquisitionStatus.writeOverflow} << " backlog " << backlog << "\n";
    }
    // ---- record requests and their retrieval --------------------------------
    // Requests not yet retrieved, and fetch FIFO elements still held.
    const auto outstanding = [&](const char* when) {
      uint64_t count = 99;
      uint64_t held = 99;
      if (step("mra_getNumberOfOutstandingRecordRequests",
               [&] { return HAL(mra_getNumberOfOutstandingRecordRequests)(mra, &count); }) &&
          step("mra_elementsCurrentlyAcquired", [&] { return HAL(mra_elementsCurrentlyAcquired)(mra, &held); })) {
        out << when << " outstanding " << count << " held " << held << "\n";
      }
    };
    const mra_RecordRequestOptions options{};
    const struct {
      uint64_t record, first, samples;
    } requests[] = {{0, 0, kRecordLength}, {1, 3, 22}, {2, 5, 20}};
    for (const auto& r : requests) {
      if (!step("mra_requestRecord", [&] { return HAL(mra_requestRecord)(mra, r.record, r.first, r.samples, &options); })) {
        return;
      }
    }
    outstanding("requested");
    // The first request in chunks of 10 samples, the second in one chunk
    // after a query of its size, the third whole.
    const auto retrieve = [&](uint64_t most, uint64_t expectedFirst) {
      const void* data = nullptr;
      uint64_t bytes = 0;
      mra_RetrieveInfo info{};
      uint64_t timestamps[2] = {};
      uint64_t timestampCount = 0;
      bool chunkDone = false;
      uint32_t bytesPerValue = 0;
      if (!step("mra_retrieveRecord", [&] {
            info = mra_RetrieveInfo{};
            info.timestamps = timestamps;
            info.timestampCapacity = 2;
            info.maxTimestamps = 2;
            info.timestampCountOut = &timestampCount;
            return HAL(mra_retrieveRecord)(mra, most, true, 1000, &data, &bytes, &info, &chunkDone, &bytesPerValue);
          })) {
        uint64_t held = 99;
        EXPECT_EQ(HAL(mra_elementsCurrentlyAcquired)(mra, &held), 0);
        out << "retrieval given up: data " << (data == nullptr ? "none" : "left") << " bytes " << bytes << " held "
            << held << "\n";
        return false;
      }
      out << "chunk " << info.firstSample << "+" << info.samples << " bytes " << bytes << " done " << chunkDone
          << " timestamps " << timestampCount << ": " << timestamps[0] << " " << timestamps[1] << " data "
          << (countsFrom(data, bytes, expectedFirst) ? "counts" : "WRONG") << "\n";
      return step("mra_releaseRetrievedBytes", [&] { return HAL(mra_releaseRetrievedBytes)(mra, bytes); });
    };
    for (uint64_t first = 0; first < kRecordLength; first += 10) {
      if (!retrieve(10, first)) return;
    }
    outstanding("first retrieved");
    uint64_t elements = 0;
    if (!step("mra_getRetrieveBufferSize",
              [&] { return HAL(mra_getRetrieveBufferSize)(mra, MRA_FETCH_NATIVE, -1, &elements); })) {
      return;
    }
    out << "second request elements " << elements << "\n";
    if (!retrieve(1000, 3)) return;
    // More of the status than any read took before arrives with the last
    // request's data.
    ASSERT_EQ(vqsim_acqAdvance(resourceName.c_str(), kLaterRecords * kRecordLength), 0);
    if (!retrieve(1000, 5)) return;
    outstanding("all retrieved");
    // ---- abort and reset: the stored settings come back -----------------------
    if (!step("mra_abort", [&] { return HAL(mra_abort)(mra); }) ||
        !step("mra_reset", [&] { return HAL(mra_reset)(mra); })) {
      return;
    }
    timestampsPerRecord("reset again");
    if (!step("mra_prepareForInitiate", [&] { return HAL(mra_prepareForInitiate)(mra); }) ||
        !step("mra_initiate", [&] { return HAL(mra_initiate)(mra); })) {
      return;
    }
    ASSERT_EQ(vqsim_acqAdvance(resourceName.c_str(), 2 * kRecordLength), 0);
    vqsim_AcqState state{};
    ASSERT_EQ(vqsim_acqState(resourceName.c_str(), &state), 0);
    out << "after reset the device acquired to record " << state.currentRecord << " running " << state.running
        << "\n";
    uint64_t first = 99;
    uint64_t samples = 99;
    if (!step("mra_waitForSamples", [&] {
          return HAL(mra_waitForSamples)(mra, 1, MRA_RELATIVE_TO_FIRST_SAMPLE, kRecordLength, 0, 1000, &first,
                                         &samples);
        })) {
      return;
    }
    uint64_t timestamps[2] = {};
    uint64_t count = 0;
    if (step("mra_getTimestamps", [&] { return HAL(mra_getTimestamps)(mra, 1, timestamps, 2, &count); })) {
      out << "record 1 " << first << "+" << samples << " timestamps " << count << ": " << timestamps[0] << " "
          << timestamps[1] << "\n";
    }
  }();
  if (mra != nullptr) HAL(mra_close)(mra);
  HAL(device_close)(device);
}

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

class AcquisitionSweep : public AllocationSweep {
 protected:
  // The sequence's outputs when nothing fails.
  std::string untouched() {
    std::ostringstream out;
    acquire(options, resourceName, [](const char* name, const Attempt& attempt) {
      const int32_t code = attempt();
      EXPECT_EQ(code, 0) << name;
      return code == 0;
    }, out);
    return out.str();
  }
};

TEST_F(AcquisitionSweep, SettingsTransitionsRequestsAndRetrievals) {
  resetSimulator();
  const std::string expected = untouched();
  ASSERT_FALSE(HasFailure());
  // What it gives, once for all later comparisons.
  EXPECT_NE(expected.find("chunk 20+10 bytes 40 done 1"), std::string::npos) << expected;
  EXPECT_NE(expected.find("all retrieved outstanding 0 held 0"), std::string::npos) << expected;
  EXPECT_NE(expected.find("record 1 0+30 timestamps 2: 2000 2001"), std::string::npos) << expected;
  Plan plan;
  plan.dense = 400;
  plan.stride = 7;
  plan.replay = [&] { return untouched(); };
  // A retrieval whose answer cannot be read for want of memory, after it
  // took its chunk's bytes, gives them back and its request up: the
  // sequence ends there, with what it saw until then as without a failure.
  // (Whether it had taken the bytes is told by the calls it made to the
  // FPGA interface library.)
  bool gaveUp = false;
  sweep("acquisition state", [&] {
    std::ostringstream out;
    bool retrievalGaveUp = false;
    acquire(options, resourceName, [&](const char* name, const Attempt& attempt) {
      if (std::string(name) != "mra_retrieveRecord") return succeeds(name, attempt);
      const size_t fpgaCallsBefore = vqfpgasim_callLogSize();
      const int32_t code = attempt();
      if (code == kMemoryFull && alloc::fired() && elementsAcquiredSince(fpgaCallsBefore)) {
        retrievalGaveUp = true;
        return false;
      }
      return succeeds(name, [&, first = true]() mutable {
        if (!first) return attempt();
        first = false;
        return code;
      });
    }, out);
    if (!retrievalGaveUp) {
      EXPECT_EQ(out.str(), expected);
      return;
    }
    gaveUp = true;
    const std::string seen = out.str();
    const size_t end = seen.rfind("retrieval given up");
    ASSERT_NE(end, std::string::npos) << seen;
    EXPECT_EQ(seen.substr(end), "retrieval given up: data none bytes 0 held 0\n");
    EXPECT_EQ(expected.substr(0, end), seen.substr(0, end));
  }, plan);
  EXPECT_TRUE(gaveUp) << "no retrieval ran out of memory reading its answer";
}

// Requests A (a whole record) and B (a record whose slot a later record
// took: the FPGA answers it overwritten), A's answer in a batch of status
// larger than any read before. A's retrieval with its first allocation
// failing, which comes while it reads its answer: -52000, no data, the
// bytes it took given back, the batch left in the FIFO and A's request
// gone. B's retrieval then takes B's own answer (overwritten, not A's), and
// a later request C delivers its record. With nothing failing, A delivers
// its record; B and C give the same.
TEST_F(AcquisitionSweep, ARetrievalShortOfMemoryForItsAnswerGivesItsBytesBack) {
  constexpr int32_t kOverwritten = -1074101997;  // 0xBFFA8113
  for (const bool failing : {true, false}) {
    SCOPED_TRACE(failing ? "failing" : "nothing failing");
    resetSimulator();
    ASSERT_EQ(vqsim_acqSetRecordShape(resourceName.c_str(), kPretrigger, kPosttrigger, 0, 0), 0);
    void* device = nullptr;
    ASSERT_EQ(HAL(device_open)(options.c_str(), "ai/0", &device), 0);
    void* context = nullptr;
    void* mra = nullptr;
    [&] {
      ASSERT_EQ(HAL(device_getContext)(device, DEVICE_CONTEXT_MRA, 0, &context), 0);
      ASSERT_EQ(HAL(mra_open)(nullptr, context, &mra), 0);
      ASSERT_EQ(HAL(mra_reset)(mra), 0);
      mra_AcquisitionSettings a{};
      a.recordsInMemory = 2;
      a.memoryWordsPerRecord = 64;
      a.numberOfRecords = 4;
      a.finiteSamples = 1;
      a.finiteRecords = 1;
      ASSERT_EQ(HAL(mra_deployAcquisitionSettings)(mra, &a), 0);
      ASSERT_EQ(HAL(mra_commit)(mra, false), 0);
      ASSERT_EQ(HAL(mra_prepareForInitiate)(mra), 0);
      ASSERT_EQ(HAL(mra_initiate)(mra), 0);
      for (uint64_t r = 0; r < 3; ++r) {
        ASSERT_EQ(vqsim_acqAdvance(resourceName.c_str(), kRecordLength), 0);
        uint64_t first = 0;
        uint64_t count = 0;
        ASSERT_EQ(HAL(mra_waitForSamples)(mra, r, MRA_RELATIVE_TO_FIRST_SAMPLE, kRecordLength, 0, 1000, &first,
                                          &count), 0);
      }
      const mra_RecordRequestOptions options{};
      ASSERT_EQ(HAL(mra_requestRecord)(mra, 1, 0, kRecordLength, &options), 0);  // A
      ASSERT_EQ(HAL(mra_requestRecord)(mra, 0, 0, kRecordLength, &options), 0);  // B, slot taken by record 2
      for (uint64_t k = 0; k < kRecordLength; ++k) ASSERT_EQ(vqsim_acqAdvance(resourceName.c_str(), 1), 0);

      const void* data = &context;
      uint64_t bytes = 99;
      mra_RetrieveInfo info{};
      bool chunkDone = false;
      uint32_t bytesPerValue = 0;
      const size_t fpgaCallsBefore = vqfpgasim_callLogSize();
      if (failing) alloc::failAt(1, alloc::Scope::kLibrary);
      const int32_t code = HAL(mra_retrieveRecord)(mra, 1000, false, 1000, &data, &bytes, &info, &chunkDone,
                                                   &bytesPerValue);
      const bool fired = failing && alloc::fired();
      alloc::disarm();
      EXPECT_EQ(fired, failing);
      uint64_t held = 99;
      ASSERT_EQ(HAL(mra_elementsCurrentlyAcquired)(mra, &held), 0);
      if (failing) {
        EXPECT_TRUE(elementsAcquiredSince(fpgaCallsBefore)) << "the failure came before the chunk was taken\n"
                                                            << alloc::failureSite();
        EXPECT_EQ(code, kMemoryFull);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(bytes, 0u);
        EXPECT_EQ(held, 0u);
      } else {
        EXPECT_EQ(code, 0);
        EXPECT_EQ(bytes, kRecordLength * 4);
        EXPECT_TRUE(countsFrom(data, bytes, 0));
        EXPECT_EQ(held, bytes + 2 * 4);  // with two samples of padding: four to a transfer
        ASSERT_EQ(HAL(mra_releaseRetrievedBytes)(mra, bytes), 0);
      }
      uint64_t outstanding = 99;
      ASSERT_EQ(HAL(mra_getNumberOfOutstandingRecordRequests)(mra, &outstanding), 0);
      EXPECT_EQ(outstanding, 1u);

      EXPECT_EQ(HAL(mra_retrieveRecord)(mra, 1000, false, 1000, &data, &bytes, &info, &chunkDone, &bytesPerValue),
                kOverwritten);
      EXPECT_EQ(data, nullptr);
      ASSERT_EQ(HAL(mra_elementsCurrentlyAcquired)(mra, &held), 0);
      EXPECT_EQ(held, 0u);

      ASSERT_EQ(HAL(mra_requestRecord)(mra, 3, 0, kRecordLength, &options), 0);  // C
      EXPECT_EQ(HAL(mra_retrieveRecord)(mra, 1000, false, 1000, &data, &bytes, &info, &chunkDone, &bytesPerValue),
                0);
      EXPECT_EQ(bytes, kRecordLength * 4);
      EXPECT_TRUE(countsFrom(data, bytes, 0));
      ASSERT_EQ(HAL(mra_releaseRetrievedBytes)(mra, bytes), 0);
      ASSERT_EQ(HAL(mra_getNumberOfOutstandingRecordRequests)(mra, &outstanding), 0);
      EXPECT_EQ(outstanding, 0u);
    }();
    if (mra != nullptr) HAL(mra_close)(mra);
    HAL(device_close)(device);
  }
}

// Each driver step of each mra_ call fails in turn. A retrieval's steps
// after it took the chunk's bytes (its overflow check, the reads of its
// answer) are left out: there the chunk goes, as a failed retrieval gives
// it up, and the request with it; the engine's tests show what follows.
TEST_F(AcquisitionSweep, DriverStepsFailingInTurn) {
  const auto sequence = [&](const Step& step, std::ostream& out) { acquire(options, resourceName, step, out); };
  // Each run opens and closes its own device session, and its first call
  // resets the acquisition: the simulated platform needs no reset between
  // runs, only its logs go.
  resetSimulator();
  const auto fresh = [] { forgetSimulatorLogs(); };
  const auto mine = [](const vqtest::driversteps::CallSteps& call, const vqtest::driversteps::Failure& failure) {
    if (call.name.rfind("mra_", 0) != 0) return false;
    if (call.name == "mra_retrieveRecord") {
      return failure.code != 0x204308 && failure.function != "VqFpgaDll_ReadFifoU64";
    }
    return true;
  };
  const size_t runs = vqtest::driversteps::sweepDriverSteps(sequence, fresh, mine);
  EXPECT_GT(runs, 50u);
}

// The acquisition context built with each of its allocations failing in
// turn. The session's stored settings are made, all zero, before the traits
// that give their defaults are read: the stored settings' allocation (told
// by its size) that fails comes before the session's traits request (the
// third, after the device session's and the engine's), and a build that
// failed there sent two. The build with nothing failing sends all three and
// hands out the session.
TEST_F(AcquisitionSweep, TheSessionMakesItsStoredSettingsBeforeReadingTheTraits) {
  constexpr uint32_t kGetTraits = 0x204300;
  size_t settingsFailed = 0;
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    resetSimulator();
    void* device = nullptr;
    ASSERT_EQ(HAL(device_open)(options.c_str(), "ai/0", &device), 0);
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
    void* context = nullptr;
    alloc::failAt(n, alloc::Scope::kLibrary);
    const int32_t code = HAL(device_getContext)(device, DEVICE_CONTEXT_MRA, 0, &context);
    const bool fired = alloc::fired();
    alloc::disarm();
    size_t traitsRequests = 0;
    for (size_t i = 0; i < vqsim_requestLogSize(); ++i) {
      uint32_t request = 0;
      ASSERT_EQ(vqsim_requestLogEntry(i, &request, nullptr, 0, nullptr, nullptr), 0);
      traitsRequests += request == kGetTraits ? 1 : 0;
    }
    HAL(device_close)(device);
    if (!fired) {
      EXPECT_EQ(code, 0);
      EXPECT_NE(context, nullptr);
      EXPECT_EQ(traitsRequests, 3u);
      break;
    }
    EXPECT_EQ(code, kMemoryFull);
    if (alloc::failedAllocationSize() == sizeof(vqmrecacq::Settings2)) {
      ++settingsFailed;
      EXPECT_EQ(traitsRequests, 2u) << alloc::failureSite();
    }
  }
  EXPECT_EQ(settingsFailed, 1u);
}

}  // namespace acquisition_sweep
}  // namespace
