// The waveform download loop: 64 MiB of interleaved float samples (32 MiB of
// device samples) through the download manager into a FIFO stand-in that
// costs nothing (its acquisitions hand out successive pieces of one output
// buffer), against the conversion kernel alone writing the same output
// buffer from the same data. The table printed after the runs gives the
// download's time as a ratio to the kernel's.
//
// Goal: the download loop adds at most 10% (ratio at most 1.10).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/NullFifo.h"
#include "wgen/WGenHALImpl/DataWrappers.h"
#include "wgen/vqwgen/download/DownloadManager.h"

namespace {

constexpr size_t kInputBytes = size_t{64} << 20;
// Each sample is two interleaved floats, so 64 MiB of input holds 64 MiB / 8 = 8,388,608 samples.
constexpr size_t kSamples = kInputBytes / (2 * sizeof(float));
// Four output bytes per sample, matching bitsPerSample = 32 in the download traits: 8,388,608 × 4
// = 32 MiB.
constexpr size_t kOutputBytes = kSamples * 4;
constexpr double kScale = 3000.0;

// Deleter for memory from std::aligned_alloc, which must be released with std::free rather than
// delete[].
struct Free {
  void operator()(void* p) const { std::free(p); }
};

template <class T>
std::unique_ptr<T[], Free> pages(size_t count, bool fill) {
  // The byte count is rounded up to a multiple of the 64-byte alignment, as aligned_alloc
  // requires; for example, 10 bytes become 64.
  T* p = static_cast<T*>(std::aligned_alloc(64, (count * sizeof(T) + 63) / 64 * 64));
  // Writing every element puts each page in memory before any timing starts. Filled values repeat
  // every 97 elements and run from -0.5 at i = 0 up to about 0.49 at i = 96; unfilled buffers get
  // zeros.
  for (size_t i = 0; i < count; ++i) p[i] = fill ? static_cast<T>((i % 97) / 97.0 - 0.5) : T{};
  return std::unique_ptr<T[], Free>(p);
}

struct Data {
  // The input holds kSamples * 2 floats, the full 64 MiB. The output is the 32 MiB that every
  // benchmark here writes.
  std::unique_ptr<float[], Free> input = pages<float>(kSamples * 2, true);
  std::unique_ptr<uint8_t[], Free> output = pages<uint8_t>(kOutputBytes, false);
};

Data& data() {
  // Built and filled on the first call only, outside any timed loop; every benchmark then shares
  // the same input and output.
  static Data shared;
  return shared;
}

// The FIFO: always room, acquisitions are the next bytes of the output.
class FreeFifo final : public vqtest::NullFifo<unsigned char> {
 public:
  explicit FreeFifo(uint8_t* output) : output_(output) {}
  // Must run before each download so acquisitions start at the output's beginning again; without
  // it, next_ would run past the 32 MiB buffer on the second iteration.
  void rewind() { next_ = 0; }
  // Copies nothing. It only reports kRoom elements of space left.
  void write(const unsigned char*, size_t, uint32_t, size_t* remaining, nVQAPALS100::tStatus&) override {
    *remaining = kRoom;
  }
  void acquireWriteElements(unsigned char** elements, size_t count, uint32_t, size_t* acquired, size_t* remaining,
                            nVQAPALS100::tStatus&) override {
    *elements = output_ + next_;
    // Successive acquisitions hand out consecutive pieces of the output, so the download's writes
    // land exactly where the kernel alone writes.
    next_ += count;
    *acquired = count;
    *remaining = kRoom;
  }

 private:
  // 1 GiB is reported as free space on every call, so the download never has to wait for room.
  static constexpr size_t kRoom = size_t{1} << 30;
  uint8_t* output_;
  size_t next_ = 0;
};

// The device: every download completes at once.
class FreeDevice final : public vqwgen::CommandControlInterface {
 public:
  void getTraits(vqwgen::HWTraits*, nVQAPALS100::tStatus&, bool) override {}
  bool isReadyForDownload(nVQAPALS100::tStatus&) override { return true; }
  void deployLegacySettings(const vqwgen::HWSettingsForm&, nVQAPALS100::tStatus&) override {}
  void deploySettings(const vqwgen::HWSettingsForm&, nVQAPALS100::tStatus&) override {}
  void writeByteSetting(const uint8_t*, nVQAPALS100::tStatus&) override {}
  void configure(nVQAPALS100::tStatus&, bool) override {}
  void writeFlagSetting(nVQAPALS100::tStatus&, bool) override {}
  void initiate(nVQAPALS100::tStatus&) override {}
  void reset(nVQAPALS100::tStatus&) override {}
  void abort(nVQAPALS100::tStatus&) override {}
  // Generation and download both report done on the first poll, so no waiting loop ever spins.
  void isGenerationDone(bool* done, nVQAPALS100::tStatus&) override { *done = true; }
  void checkForUnderflow(bool* underflow, nVQAPALS100::tStatus&) override { *underflow = false; }
  void beginDownload(const vqwgen::DownloadRequest&, nVQAPALS100::tStatus&) override {}
  void isDownloadComplete(bool* complete, nVQAPALS100::tStatus&) override { *complete = true; }
  void endDownload(nVQAPALS100::tStatus&) override {}
  void resetStreaming(nVQAPALS100::tStatus&) override {}
  uint64_t readStreamingSpaceAvailable(nVQAPALS100::tStatus&) override { return 0; }
};

// Seconds per iteration by name; built before the report that reads it.
std::map<std::string, double> gTimes;

std::map<std::string, double>& times() { return gTimes; }

void keepTime(benchmark::State& state, const char* name, double seconds) {
  // Stores the average seconds per iteration for the table. Throughput is counted in input bytes
  // (64 MiB) per iteration for every benchmark, so the figures can be compared directly.
  times()[name] = seconds / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kInputBytes));
}

void BM_ConversionKernelAlone(benchmark::State& state) {
  Data& d = data();
  const wgenhal::CpuFeatures features;
  const wgenhal::ScaledDataWrapperCopyInterleaved_Float source(features, d.input.get(), kSamples, kScale);
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // One call converts all 32 MiB starting at sample offset 0. This is the reference time the
    // table divides by.
    source.copyData(kOutputBytes, 0, d.output.get());
    benchmark::ClobberMemory();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  keepTime(state, "kernel", seconds);
}

// The kernel alone, called once per 32 KiB piece as the download calls it.
void BM_ConversionKernelInPieces(benchmark::State& state) {
  Data& d = data();
  const wgenhal::CpuFeatures features;
  const wgenhal::ScaledDataWrapperCopyInterleaved_Float source(features, d.input.get(), kSamples, kScale);
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // 32 MiB / 32 KiB = 1024 calls per iteration. Each call is given its byte offset so that it
    // reads the matching input samples.
    for (size_t offset = 0; offset < kOutputBytes; offset += 0x8000) {
      source.copyData(0x8000, offset, d.output.get() + offset);
    }
    benchmark::ClobberMemory();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  keepTime(state, "kernel in 32 KiB pieces", seconds);
}

void BM_DownloadLoop(benchmark::State& state) {
  Data& d = data();
  const wgenhal::CpuFeatures features;
  const wgenhal::ScaledDataWrapperCopyInterleaved_Float source(features, d.input.get(), kSamples, kScale);
  FreeDevice device;
  FreeFifo fifo(d.output.get());
  vqwgen::DownloadManager manager(device, fifo);
  vqwgen::HWTraits traits{};
  traits.memoryWordBits = 512;
  traits.bitsPerSample = 32;
  traits.downloadElementBits = 128;
  traits.sampleQuantum = 8;
  traits.allocationQuantum = 8;
  manager.setHWTraits(traits);
  vqwgen::DownloadRequest request{};
  uint64_t total = 0;
  // Lets the manager fill in the request. The data size and chunk limit are then set over the top
  // of what it produced.
  manager.prepareWaveformDownload(kOutputBytes, 0, 0, total, request);
  request.dataBytes = kOutputBytes;
  // range(0) is either 0x8000 (32 KiB) or 0x100000 (1 MiB); it caps each piece the manager
  // converts and hands to the FIFO.
  request.chunkLimit = static_cast<uint64_t>(state.range(0));
  double seconds = 0;
  for (auto _ : state) {
    fifo.rewind();
    const auto start = std::chrono::steady_clock::now();
    manager.download(request, source, 60000);
    benchmark::ClobberMemory();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // Any chunk limit other than 0x8000 is labelled as 1 MiB chunks.
  keepTime(state, state.range(0) == 0x8000 ? "download, 32 KiB chunks" : "download, 1 MiB chunks", seconds);
}

BENCHMARK(BM_ConversionKernelAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConversionKernelInPieces)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DownloadLoop)->Arg(0x8000)->Arg(0x100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The ratios, after every run.
struct Report {
  // Runs at static destruction, after every benchmark has finished. gTimes was constructed earlier
  // in this file, so it is destroyed later and is still alive here.
  ~Report() {
    const auto& measured = times();
    const auto kernel = measured.find("kernel");
    // Prints nothing if the kernel benchmark did not run or measured zero time, since there would
    // be nothing to divide by.
    if (kernel == measured.end() || kernel->second <= 0) return;
    std::printf("\ndownload time / kernel time (goal: at most 1.10)\n");
    for (const auto& [name, seconds] : measured) {
      // Each line is the download's time over the kernel's, listed in the map's alphabetical
      // order; for example, 11 ms / 10 ms prints 1.100.
      if (name != "kernel") std::printf("  %-26s %.3f\n", name.c_str(), seconds / kernel->second);
    }
  }
} report;

}  // namespace
