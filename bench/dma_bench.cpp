// Moving 64 KiB, 1 MiB and 64 MiB blocks through a user-mode DMA FIFO over
// the simulated DMA engine, against memcpy of the same bytes in the same run.
//
// The simulated FPGA keeps the target-to-host ring full and drains the
// host-to-target ring at once without touching either (as a DMA engine, it
// costs the host no copy), so what is measured is the host's side: the
// kernel requests and the one copy between the caller's buffer and the ring.
// The simulator's request log is switched off: recording every request is
// the test double's cost, not the library's.
//
// Each FIFO benchmark times a memcpy of the same size in the same iteration,
// right beside the FIFO call, so that both see the same load of a shared
// machine; "vs_memcpy" is memcpy's time over the FIFO call's (1.0: as fast
// as memcpy). The memcpy copies between buffers laid out as the FIFO's copy
// is: the caller's buffer on one side, a page-aligned 64 MiB block walked
// block by block on the other, as the ring's position walks the ring.
//
// What a block costs beside its copy is shown by:
//   BM_RingCopy        the copy alone: memcpy between the ring's memory and
//                      the caller's buffer, at the ring's positions (out of
//                      the ring /0, into it /1), with its own "vs_memcpy";
//   BM_RingCopyPlacement  that copy with the caller's buffer moved within
//                      its page;
//   BM_FifoAcquireRelease  the kernel side alone: an acquisition and the
//                      release of the same block, no byte copied.
// A FIFO read or write is one copy and one release request (plus an
// acquisition request when the elements known to be there run out).
//
// Target: a read or write reaches at least 0.95 of memcpy from 1 MiB on.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/Ratios.h"
#include "fpga/atomicfpxddk/bitfile/BitfileResources.h"
#include "fpga/atomicfpxddk/dma/FifoFactory.h"
#include "fpga/atomicfpxddk/proxy/AutoOpenCloseInterfaceProxy.h"
#include "proxies/tInterfaceProxy_atomicfpxddktrx.h"
#include "status/errors/Exception.h"
#include "vqsim.h"
#include "vqsim_dma.h"

namespace {

constexpr uint64_t kRingBytes = uint64_t{64} << 20;
constexpr size_t kPage = 4096;
constexpr uint32_t kUp = 0;
constexpr uint32_t kDown = 1;
const vqfpx::TypeU64 kElement;

using KitProxy = vqfpx::AutoOpenCloseInterfaceProxy<sdihal::tInterfaceProxy_atomicfpxddktrx>;
using Clock = std::chrono::steady_clock;

vqfpx::NamedFifo channel(uint32_t number, vqfpx::FifoKind kind) {
  return vqfpx::NamedFifo("bench" + std::to_string(number), vqfpx::FifoDescriptor(kind, kElement), number, 1024,
                          true, "tag");
}

// A page-aligned buffer whose pages are all present before timing starts.
struct Touched {
  explicit Touched(size_t size) : bytes(static_cast<uint8_t*>(std::aligned_alloc(kPage, size))) {
    if (bytes == nullptr) throw std::bad_alloc();
    std::memset(bytes, 0x5A, size);
  }
  ~Touched() { std::free(bytes); }
  Touched(const Touched&) = delete;
  Touched& operator=(const Touched&) = delete;
  uint8_t* bytes;
};

struct Setup {
  std::shared_ptr<KitProxy> proxy;
  std::unique_ptr<vqfpx::FifoFactory> factory;
  std::unique_ptr<vqfpx::Fifo> up;
  std::unique_ptr<vqfpx::Fifo> down;
  Touched caller{kRingBytes};  // the caller's buffer
  Touched other{kRingBytes};   // memcpy's other side, laid out as a ring
  int context = 0;

  Setup() {
    char name[64];
    char path[512];
    if (vqsim_reset() != 0 || vqsim_defaultDevice(name, sizeof name, path, sizeof path) != 0 ||
        vqsim_setRequestLogging(0) != 0 || vqsim_dmaDeclareFifo(name, kUp, VQSIM_DMA_TARGET_TO_HOST) != 0 ||
        vqsim_dmaDeclareFifo(name, kDown, VQSIM_DMA_HOST_TO_TARGET) != 0 ||
        vqsim_dmaSetMode(name, kUp, VQSIM_DMA_SOURCE_UNLIMITED) != 0 ||
        vqsim_dmaSetMode(name, kDown, VQSIM_DMA_SINK_DISCARD) != 0) {
      throw std::runtime_error("the simulated DMA engine cannot be set up");
    }
    proxy = std::make_shared<KitProxy>(path);
    factory = std::make_unique<vqfpx::FifoFactory>(proxy);
    up = factory->createFifo(channel(kUp, vqfpx::FifoKind::kTargetToHost), &context, -1, -1);
    down = factory->createFifo(channel(kDown, vqfpx::FifoKind::kHostToTarget), &context, -1, -1);
    for (vqfpx::Fifo* fifo : {up.get(), down.get()}) {
      fifo->configure(kRingBytes / sizeof(uint64_t), nullptr, nullptr);
      fifo->start(nullptr);
    }
    // Every page of both rings present, as after a first pass of the FPGA.
    for (vqfpx::Fifo* fifo : {up.get(), down.get()}) {
      std::memset(fifo->getPropertyPtr(6), 0x3C, 2 * kRingBytes);  // the ring and its mirror
    }
  }

  uint8_t* ring(vqfpx::Fifo& fifo) const { return static_cast<uint8_t*>(fifo.getPropertyPtr(6)); }
};

Setup& setup() {
  static Setup instance;
  return instance;
}

uint64_t elementsOf(const benchmark::State& state) { return static_cast<uint64_t>(state.range(0)) / 8; }

void finish(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void runGuarded(benchmark::State& state, void (*body)(benchmark::State&, Setup&)) {
  try {
    body(state, setup());
  } catch (const vqerr::ExceptionBase& error) {
    state.SkipWithError(("status " + std::to_string(error.status.code)).c_str());
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
  finish(state);
}

// The memcpy beside each FIFO call: the same size, the caller's buffer on
// one side, the ring-like block walked on the other.
class Baseline {
 public:
  Baseline(Setup& s, size_t size, bool intoCaller) : s_(s), size_(size), intoCaller_(intoCaller) {}

  double copy() {
    const auto start = Clock::now();
    if (intoCaller_) {
      std::memcpy(s_.caller.bytes, s_.other.bytes + offset_, size_);
    } else {
      std::memcpy(s_.other.bytes + offset_, s_.caller.bytes, size_);
    }
    benchmark::ClobberMemory();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    offset_ = (offset_ + size_) % kRingBytes;
    total_ += seconds;
    return seconds;
  }

  // what: the figure's name in the ratios printed at the end ("" for none).
  void report(benchmark::State& state, double fifoSeconds, const char* what = "") const {
    state.counters["memcpy_ns"] =
        benchmark::Counter(total_ * 1e9 / static_cast<double>(state.iterations()), benchmark::Counter::kDefaults);
    state.counters["vs_memcpy"] = fifoSeconds > 0 ? total_ / fifoSeconds : 0;
    if (*what != '\0') {
      const std::string name = std::string(what) + " " + std::to_string(size_ >> 10) + " KiB";
      benchratio::times()[name] = fifoSeconds;
      benchratio::times()[name + " memcpy"] = total_;
    }
  }

 private:
  Setup& s_;
  size_t size_;
  bool intoCaller_;
  size_t offset_ = 0;
  double total_ = 0;
};

void BM_Memcpy(benchmark::State& state) {
  runGuarded(state, [](benchmark::State& timing, Setup& s) {
    Baseline baseline(s, static_cast<size_t>(timing.range(0)), true);
    for (auto _ : timing) {
      timing.SetIterationTime(baseline.copy());
    }
  });
}

// The copy of a FIFO read (range(1) 0: out of the target-to-host ring) or
// write (1: into the host-to-target ring) alone, at the ring's positions.
void BM_RingCopy(benchmark::State& state) {
  runGuarded(state, [](benchmark::State& timing, Setup& s) {
    const auto size = static_cast<size_t>(timing.range(0));
    const bool intoRing = timing.range(1) != 0;
    uint8_t* ring = s.ring(intoRing ? *s.down : *s.up);
    Baseline baseline(s, size, !intoRing);
    size_t offset = 0;
    double copySeconds = 0;
    for (auto _ : timing) {
      baseline.copy();
      const auto start = Clock::now();
      if (intoRing) {
        std::memcpy(ring + offset, s.caller.bytes, size);
      } else {
        std::memcpy(s.caller.bytes, ring + offset, size);
      }
      benchmark::ClobberMemory();
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      copySeconds += seconds;
      timing.SetIterationTime(seconds);
      offset = (offset + size) % kRingBytes;
    }
    baseline.report(timing, copySeconds);
  });
}

// The same copy with the caller's buffer moved by range(1) bytes within its
// page: memcpy's speed depends on where the destination lies relative to
// the source (the ring's positions are page-aligned).
void BM_RingCopyPlacement(benchmark::State& state) {
  runGuarded(state, [](benchmark::State& timing, Setup& s) {
    const auto size = static_cast<size_t>(timing.range(0));
    const uint8_t* ring = s.ring(*s.up);
    uint8_t* destination = s.caller.bytes + timing.range(1);
    size_t offset = 0;
    for (auto _ : timing) {
      std::memcpy(destination, ring + offset, size);
      benchmark::ClobberMemory();
      offset = (offset + size) % kRingBytes;
    }
  });
}

void BM_FifoRead(benchmark::State& state) {
  runGuarded(state, [](benchmark::State& timing, Setup& s) {
    bool timedOut = false;
    const uint64_t count = elementsOf(timing);
    Baseline baseline(s, static_cast<size_t>(timing.range(0)), true);
    double fifoSeconds = 0;
    for (auto _ : timing) {
      baseline.copy();
      const auto start = Clock::now();
      s.up->read(kElement, s.caller.bytes, count, 1000, &timedOut, nullptr, nullptr);
      benchmark::ClobberMemory();
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      fifoSeconds += seconds;
      timing.SetIterationTime(seconds);
    }
    baseline.report(timing, fifoSeconds, "read");
    if (timedOut) timing.SkipWithError("read timed out");
  });
}

void BM_FifoWrite(benchmark::State& state) {
  runGuarded(state, [](benchmark::State& timing, Setup& s) {
    bool timedOut = false;
    const uint64_t count = elementsOf(timing);
    Baseline baseline(s, static_cast<size_t>(timing.range(0)), false);
    double fifoSeconds = 0;
    for (auto _ : timing) {
      baseline.copy();
      const auto start = Clock::now();
      s.down->write(kElement, s.caller.bytes, count, 1000, &timedOut, nullptr, nullptr);
      benchmark::ClobberMemory();
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      fifoSeconds += seconds;
      timing.SetIterationTime(seconds);
    }
    baseline.report(timing, fifoSeconds, "write");
    if (timedOut) timing.SkipWithError("write timed out");
  });
}

// Acquire a block, hand it back: no byte is copied.
void BM_FifoAcquireRelease(benchmark::State& state) {
  runGuarded(state, [](benchmark::State& timing, Setup& s) {
    bool timedOut = false;
    const uint64_t count = elementsOf(timing);
    for (auto _ : timing) {
      void* elements = nullptr;
      uint64_t acquired = 0;
      s.up->acquireReadElements(kElement, &elements, count, 1000, &timedOut, &acquired, nullptr, nullptr);
      benchmark::DoNotOptimize(elements);
      s.up->releaseElements(acquired);
    }
    if (timedOut) timing.SkipWithError("acquisition timed out");
  });
}

const benchratio::Report report("FIFO throughput / memcpy throughput (goal: at least 0.95 from 1 MiB)",
                                 {{"read 64 KiB", "read 64 KiB memcpy", "read 64 KiB"},
                                  {"read 1 MiB", "read 1024 KiB memcpy", "read 1024 KiB"},
                                  {"read 64 MiB", "read 65536 KiB memcpy", "read 65536 KiB"},
                                  {"write 64 KiB", "write 64 KiB memcpy", "write 64 KiB"},
                                  {"write 1 MiB", "write 1024 KiB memcpy", "write 1024 KiB"},
                                  {"write 64 MiB", "write 65536 KiB memcpy", "write 65536 KiB"}});

constexpr int64_t kSixtyFourKiB = int64_t{64} << 10;
constexpr int64_t kOneMiB = int64_t{1} << 20;
constexpr int64_t kSixtyFourMiB = int64_t{64} << 20;

BENCHMARK(BM_Memcpy)->Arg(kSixtyFourKiB)->Arg(kOneMiB)->Arg(kSixtyFourMiB)->UseManualTime();
BENCHMARK(BM_RingCopy)->ArgsProduct({{kSixtyFourKiB, kOneMiB, kSixtyFourMiB}, {0, 1}})->UseManualTime();
BENCHMARK(BM_RingCopyPlacement)
    ->Args({kSixtyFourKiB, 0})
    ->Args({kSixtyFourKiB, 16})
    ->Args({kSixtyFourKiB, 64})
    ->Args({kSixtyFourKiB, 2048})
    ->UseRealTime();
BENCHMARK(BM_FifoRead)->Arg(kSixtyFourKiB)->Arg(kOneMiB)->Arg(kSixtyFourMiB)->UseManualTime();
BENCHMARK(BM_FifoWrite)->Arg(kSixtyFourKiB)->Arg(kOneMiB)->Arg(kSixtyFourMiB)->UseManualTime();
BENCHMARK(BM_FifoAcquireRelease)->Arg(kSixtyFourKiB)->Arg(kOneMiB)->Arg(kSixtyFourMiB)->UseRealTime();

}  // namespace
