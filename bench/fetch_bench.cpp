// Record fetch: a record requested and retrieved through the fetch manager
// (the bytes handed out by reference from the fetch FIFO's host buffer,
// then copied into the caller's buffer and released), against memcpy of the
// same bytes from the same host buffer into the same caller's buffer, for
// records of 1 MiB and 64 MiB. The FIFO stand-in holds the record in its
// host buffer already, as the DMA engine leaves it; the driver and the status
// FIFO answer at once. The counter "library_bytes_copied" is what the
// library itself copied while handing out the bytes: retrieval by reference
// copies nothing.
//
// Goal: fetch throughput at least 0.8 of memcpy (time ratio at most 1.25).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/vqmrecacq/FetchManager.h"
#include "tests/support/NullFifo.h"

namespace {

using namespace vqmrecacq;
// The largest record measured. It sizes both buffers, the record memory and the host DMA buffer.
constexpr size_t kLargest = size_t{64} << 20;

struct Free {
  void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<uint8_t[], Free>;

Buffer pages(size_t bytes, uint8_t seed) {
  // The size is rounded up to whole 4096-byte pages, as aligned_alloc needs a multiple of the
  // alignment.
  auto* p = static_cast<uint8_t*>(std::aligned_alloc(4096, (bytes + 4095) / 4096 * 4096));
  // Writing every byte makes each page present before timing. The different seeds give the host
  // and caller buffers different contents.
  for (size_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(i * 31 + seed);
  return Buffer(p);
}

struct Data {
  // One page larger than the largest record, matching the host DMA buffer size declared to the
  // fetch manager below.
  Buffer host = pages(kLargest + 4096, 1);  // the fetch FIFO's host buffer
  Buffer caller = pages(kLargest, 2);
};

Data& data() {
  // Built once on the first call and shared by both benchmarks, so allocation and filling stay out
  // of the timed loops.
  static Data shared;
  return shared;
}

// The fetch FIFO: acquisitions hand out the host buffer in order; bytes read
// by copy are counted.
class HostBufferFifo final : public vqtest::NullFifo<unsigned char> {
 public:
  explicit HostBufferFifo(uint8_t* host) : host_(host) {}
  // Copies nothing. It only adds the requested count to copied, which becomes the
  // library_bytes_copied counter.
  void read(unsigned char*, size_t count, uint32_t, size_t* remaining, nVQAPALS100::tStatus&) override {
    copied += count;
    *remaining = 0;
  }
  void acquireReadElements(unsigned char** elements, size_t count, uint32_t, size_t* acquired, size_t* remaining,
                           nVQAPALS100::tStatus&) override {
    *elements = host_ + next_;
    next_ += count;
    // held_ tracks the bytes acquired but not yet released.
    held_ += count;
    *acquired = count;
    *remaining = 0;
  }
  void releaseElements(size_t count, nVQAPALS100::tStatus&) override {
    held_ -= count;
    // Only once every held byte is given back does the position return to the buffer's start, so
    // each new record is handed out from offset 0 again.
    if (held_ == 0) next_ = 0;
  }
  uint64_t copied = 0;

 private:
  uint8_t* host_;
  size_t next_ = 0;
  size_t held_ = 0;
};

// The driver takes every command at once.
class FreeDriver final : public CommandControlInterface {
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
  void requestRecord(const FpgaRecordRequest&, tStatus&) override {}
  // Always reports no overflow and a zero flag.
  void checkWriteOverflow(uint8_t* overflow, tStatus&) override { *overflow = 0; }
  void readDriverFlag(uint8_t* flag, tStatus&) override { *flag = 0; }
};

// The status FIFO answers every request as soon as it is asked.
class AnsweringStatus final : public AcquisitionStatusProcessorInterface {
 public:
  explicit AnsweringStatus(std::deque<RecordRequest>* pending) : pending_(pending) {}
  uint64_t getAcquisitionStatus(uint8_t, AcquisitionStatus*) override { return 0; }
  void getRecordStatus(uint64_t, uint8_t, RecordStatus*) override {}
  void getTimestamps(uint64_t, uint64_t*, uint64_t, uint64_t*) override {}
  // The same deque is given to the FetchManager. Any wait with a nonzero complete removes the
  // oldest pending request, so every request is answered the moment it is waited on.
  void waitForRequestStatus(uint8_t complete, uint8_t) override {
    if (complete != 0 && !pending_->empty()) pending_->pop_front();
  }
  uint8_t checkWriteOverflow() override { return 0; }
  // Always reports the acquisition as running.
  uint8_t isAcquisitionRunning() override { return 1; }
  void adjustReferenceTrigger(uint64_t, const int64_t*, uint64_t, int32_t) override {}
  void readReferenceTriggerCorrections(uint64_t, uint32_t, int32_t, int32_t*, uint64_t, uint64_t*) override {}
  void setWaitMode(int32_t) override {}

 private:
  std::deque<RecordRequest>* pending_;
};

std::map<std::string, double> gTimes;

void keepTime(benchmark::State& state, const std::string& name, double seconds) {
  // Average seconds per iteration, read by the report table at exit.
  gTimes[name] = seconds / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// Whole MiB only: 1 << 20 gives "1 MiB" and 64 << 20 gives "64 MiB"; any size below 1 MiB would
// read "0 MiB".
std::string sizeName(int64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

void BM_Memcpy(benchmark::State& state) {
  Data& d = data();
  const size_t bytes = static_cast<size_t>(state.range(0));
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // Baseline: the same bytes from the start of the host buffer into the caller's buffer, the
    // positions the fetch path uses.
    std::memcpy(d.caller.get(), d.host.get(), bytes);
    benchmark::ClobberMemory();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  keepTime(state, "memcpy " + sizeName(state.range(0)), seconds);
}

void BM_FetchRecord(benchmark::State& state) {
  Data& d = data();
  const uint64_t bytes = static_cast<uint64_t>(state.range(0));
  HostBufferFifo fifo(d.host.get());
  FreeDriver driver;
  std::deque<RecordRequest> pending;
  // One record status entry and one timestamp list, matching the single record in memory set
  // below.
  std::vector<RecordStatusEntry> records(1, RecordStatusEntry{});
  std::vector<std::vector<uint64_t>> timestamps(1);
  AnsweringStatus status(&pending);
  FetchManager fetch(&driver, &status, &fifo, &records, &timestamps, &pending, 0);
  HWTraits traits{};
  traits.fetchValueWidth = 16;
  traits.fetchValuesPerSample = 2;
  traits.fetchBytesPerValue = 2;
  traits.fetchTransferWidth = 128;
  traits.memoryWordWidth = 128;
  traits.sampleWidth = 32;
  fetch.receiveHWTraits(traits);
  Settings2 settings{};
  settings.acquisition.recordsInMemory = 1;
  // 64 MiB / 16 = 4,194,304 memory words, at 16 bytes each for a 128-bit memoryWordWidth. Memory
  // is therefore sized for the largest record, whatever size is fetched.
  settings.acquisition.memoryWordsPerRecord = kLargest / 16;
  settings.acquisition.numberOfRecords = 1;
  settings.acquisition.finiteSamples = 1;
  settings.acquisition.finiteRecords = 1;
  fetch.receiveSettings2(settings);
  fetch.setHostDMABufferSettings(HostDMABufferSettings{kLargest + 4096, 0});
  fetch.commitHostDMABufferSettings();
  // Four bytes per sample, being two values of two bytes each; for example, 1 MiB gives 262,144
  // samples.
  const uint64_t samples = bytes / 4;
  const RecordRequestOptions options{};
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // The request sits inside the timed span, so its cost is part of each fetch.
    fetch.requestRecord(0, 0, samples, &options);
    uint64_t copiedOut = 0;
    uint8_t chunkDone = 0;
    while (chunkDone == 0) {
      const uint8_t* delivered = nullptr;
      uint64_t got = 0;
      RetrieveInfo info{};
      uint32_t bytesPerValue = 0;
      fetch.retrieveRecord(samples, 0, 10000, &delivered, &got, &info, &chunkDone, &bytesPerValue);
      std::memcpy(d.caller.get() + copiedOut, delivered, got);
      copiedOut += got;
      fetch.releaseRetrievedBytes(got);
    }
    benchmark::ClobberMemory();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // If the bytes copied out differ from the record size, the benchmark is marked as failed.
    if (copiedOut != bytes) state.SkipWithError("short record");
  }
  // The total across all iterations of this run, since each run builds a fresh fifo.
  state.counters["library_bytes_copied"] = static_cast<double>(fifo.copied);
  keepTime(state, "fetch " + sizeName(state.range(0)), seconds);
}

BENCHMARK(BM_Memcpy)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_FetchRecord)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The ratios, after every run.
struct Report {
  ~Report() {
    // Runs at static destruction, after all benchmarks, while gTimes is still alive.
    std::printf("\nfetch throughput / memcpy throughput (goal: at least 0.80)\n");
    for (const char* size : {"1 MiB", "64 MiB"}) {
      const auto copy = gTimes.find(std::string("memcpy ") + size);
      const auto fetch = gTimes.find(std::string("fetch ") + size);
      if (copy == gTimes.end() || fetch == gTimes.end() || fetch->second <= 0) continue;
      // memcpy time over fetch time, which equals fetch throughput over memcpy throughput; for
      // example, 8 ms / 10 ms prints 0.800. Sizes missing either figure are skipped.
      std::printf("  %-7s %.3f\n", size, copy->second / fetch->second);
    }
  }
} report;

}  // namespace
