// Sample conversion into the DMA region: each data wrapper converting 64 KiB
// and 64 MiB of output (interleaved int16 I/Q), against VOLK's float to int16
// kernels and against memcpy of the same output bytes, in one run. The table
// printed after the runs gives each wrapper's speed as a ratio: above 1 is
// faster than the reference.
//
// Goals: at least 1.2 times VOLK at 64 MiB (the wrappers' streaming stores
// skip the read for ownership that VOLK's stores pay) and at least VOLK at
// 64 KiB.
#include <benchmark/benchmark.h>
#include <volk/volk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "wgen/WGenHALImpl/DataWrappers.h"

namespace {

// Times each data wrapper and each reference at 64 KiB and 64 MiB of output. main registers them
// from the row tables, so the table printed afterwards can walk the same rows. A custom reporter
// keeps each run's time per iteration by name, taking the median when repetitions are run, and for
// each wrapper and size main prints its time and each reference's time divided by it. Buffers and
// wrappers are made before each timed loop, so the loop only converts or copies.
constexpr double kScale = 3000.0;

struct Free {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Buffer = std::unique_ptr<T[], Free>;

// A 64-byte aligned buffer whose pages are all present.
template <class T>
Buffer<T> buffer(size_t count, double fill) {
  // aligned_alloc needs a size that is a multiple of the alignment: 3 doubles (24 bytes) become 64
  // bytes. Writing every element touches every page before timing starts.
  T* p = static_cast<T*>(std::aligned_alloc(64, (count * sizeof(T) + 63) / 64 * 64));
  // Values run from -0.5 * fill to just under 0.5 * fill; with fill 1.0 and kScale 3000, the
  // scaled outputs stay within about ±1500.
  for (size_t i = 0; i < count; ++i) p[i] = static_cast<T>(fill * ((i % 97) / 97.0 - 0.5));
  return Buffer<T>(p);
}

void setBytes(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// Output bytes from the benchmark argument; 4 bytes per sample.
template <class Wrapper, class T, bool kSeparate, bool kScaled>
void wrapperRun(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0));
  // Each output sample is an int16 I/Q pair, 4 bytes: 64 KiB gives 16384 samples and 32768 int16
  // outputs.
  const size_t samples = bytes / 4;
  auto first = buffer<T>(kSeparate ? samples : 2 * samples, 1.0);
  auto second = buffer<T>(kSeparate ? samples : 0, 1.0);
  auto out = buffer<int16_t>(2 * samples, 0);
  const wgenhal::CpuFeatures features;
  // The constructor arguments differ by wrapper kind, so the matching overload is chosen at
  // compile time.
  const auto wrapper = [&] {
    if constexpr (kSeparate) {
      return Wrapper(features, first.get(), second.get(), samples, kScale);
    } else if constexpr (kScaled) {
      return Wrapper(features, first.get(), samples, kScale);
    } else {
      return Wrapper(features, first.get(), samples);
    }
  }();
  for (auto _ : state) {
    wrapper.copyData(bytes, 0, out.get());
    benchmark::DoNotOptimize(out.get());
    benchmark::ClobberMemory();
  }
  setBytes(state, bytes);
}

void volkScaled(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0));
  // One float in per int16 out: 64 KiB of output converts 32768 floats.
  auto in = buffer<float>(bytes / 2, 1.0);
  auto out = buffer<int16_t>(bytes / 2, 0);
  for (auto _ : state) {
    volk_32f_s32f_convert_16i(out.get(), in.get(), static_cast<float>(kScale), static_cast<unsigned>(bytes / 2));
    benchmark::DoNotOptimize(out.get());
    benchmark::ClobberMemory();
  }
  setBytes(state, bytes);
}

void volkComplex(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0));
  // This kernel takes no scale, so the input is filled to ±30000, inside the int16 range.
  auto in = buffer<float>(bytes / 2, 60000.0);
  auto out = buffer<int16_t>(bytes / 2, 0);
  for (auto _ : state) {
    volk_32fc_convert_16ic(reinterpret_cast<lv_16sc_t*>(out.get()), reinterpret_cast<const lv_32fc_t*>(in.get()),
                           static_cast<unsigned>(bytes / 4));
    benchmark::DoNotOptimize(out.get());
    benchmark::ClobberMemory();
  }
  setBytes(state, bytes);
}

void memcpyOutput(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0));
  auto in = buffer<uint8_t>(bytes, 1.0);
  auto out = buffer<uint8_t>(bytes, 0);
  for (auto _ : state) {
    std::memcpy(out.get(), in.get(), bytes);
    benchmark::DoNotOptimize(out.get());
    benchmark::ClobberMemory();
  }
  setBytes(state, bytes);
}

struct Row {
  const char* name;
  void (*run)(benchmark::State&);
};

const Row kWrappers[] = {
    {"Interleaved_DBL", &wrapperRun<wgenhal::ScaledDataWrapperCopyInterleaved_DBL, double, false, true>},
    {"Interleaved_Float", &wrapperRun<wgenhal::ScaledDataWrapperCopyInterleaved_Float, float, false, true>},
    {"NonInterleaved_DBL", &wrapperRun<wgenhal::ScaledDataWrapperCopyNonInterleaved_DBL, double, true, true>},
    {"NonInterleaved_Float", &wrapperRun<wgenhal::ScaledDataWrapperCopyNonInterleaved_Float, float, true, true>},
    {"Unscaled_Int16", &wrapperRun<wgenhal::UnscaledDataWrapperCopyInterleaved, int16_t, false, false>},
};
const Row kReferences[] = {
    {"volk_32f_s32f_convert_16i", &volkScaled},
    {"volk_32fc_convert_16ic", &volkComplex},
    {"memcpy", &memcpyOutput},
};
constexpr int64_t kSizes[] = {int64_t{64} << 10, int64_t{64} << 20};

// Keeps each run's time per iteration, by name: with repetitions
// (--benchmark_repetitions=3), the median of the repetitions.
class Recorder : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // An errored run is never stored, so its name is absent from seconds.
      if (run.error_occurred) continue;
      // An iteration run never replaces a median already kept for that name.
      if (run.run_type == Run::RT_Iteration && medians_.count(run.run_name.str()) == 0) {
        seconds[run.run_name.str()] = run.GetAdjustedRealTime();
      } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        seconds[run.run_name.str()] = run.GetAdjustedRealTime();
        medians_.insert(run.run_name.str());
      }
    }
    // Hands the runs on, so the usual console output is still printed.
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;

 private:
  std::set<std::string> medians_;
};

// Matches the name the library gives a run registered with Arg, such as "memcpy/65536".
std::string nameOf(const char* name, int64_t size) { return std::string(name) + "/" + std::to_string(size); }

}  // namespace

int main(int argc, char** argv) {
  for (const Row& row : kWrappers) benchmark::RegisterBenchmark(row.name, row.run)->Arg(kSizes[0])->Arg(kSizes[1]);
  for (const Row& row : kReferences) benchmark::RegisterBenchmark(row.name, row.run)->Arg(kSizes[0])->Arg(kSizes[1]);
  benchmark::Initialize(&argc, argv);
  Recorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);

  std::printf("\nSpeed ratios (reference time / wrapper time; kernel level %s):\n",
              wgenhal::CpuFeatures().isAvx2Usable() ? "AVX2" : "scalar");
  std::printf("%-22s %-7s %12s %12s %12s %12s\n", "wrapper", "size", "ns", "vs s32f_16i", "vs 32fc_16ic", "vs memcpy");
  for (const Row& row : kWrappers) {
    for (int64_t size : kSizes) {
      // operator[] yields 0 for a run that was filtered out or failed; ratio then reports 0
      // instead of dividing by zero.
      const double own = recorder.seconds[nameOf(row.name, size)];
      const auto ratio = [&](const char* reference) {
        const double other = recorder.seconds[nameOf(reference, size)];
        // Reference time over wrapper time, so a value above 1 means the wrapper was faster.
        return own > 0 ? other / own : 0.0;
      };
      std::printf("%-22s %-7s %12.0f %12.2f %12.2f %12.2f\n", row.name, size == kSizes[0] ? "64 KiB" : "64 MiB", own,
                  ratio("volk_32f_s32f_convert_16i"), ratio("volk_32fc_convert_16ic"), ratio("memcpy"));
    }
  }
  return 0;
}
