// Moving 1 MiB and 64 MiB blocks through a user-mode DMA FIFO over the
// simulated DMA engine, against memcpy of the same bytes in the same run.
//
// The simulated FPGA keeps the target-to-host ring full and drains the
// host-to-target ring at once without touching either (as a DMA engine, it
// costs the host no copy), so what is measured is the host's side: the
// kernel requests and the one copy between the caller's buffer and the ring.
// The baseline copies the same block size between the same kind of buffers,
// its source walking through 64 MiB as the ring's position does.
//
// Targets: a read reaches at least half of memcpy's bandwidth for 1 MiB and
// larger blocks; acquire and release move no data, so their time does not
// grow with the block.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fpga/atomicfpxddk/bitfile/BitfileResources.h"
#include "fpga/atomicfpxddk/dma/FifoFactory.h"
#include "fpga/atomicfpxddk/proxy/AutoOpenCloseInterfaceProxy.h"
#include "proxies/tInterfaceProxy_atomicfpxddktrx.h"
#include "status/errors/Exception.h"
#include "vqsim.h"
#include "vqsim_dma.h"

namespace {

constexpr uint64_t kRingBytes = uint64_t{64} << 20;
constexpr uint32_t kUp = 0;
constexpr uint32_t kDown = 1;
const vqfpx::TypeU64 kElement;

using KitProxy = vqfpx::AutoOpenCloseInterfaceProxy<sdihal::tInterfaceProxy_atomicfpxddktrx>;

vqfpx::NamedFifo channel(uint32_t number, vqfpx::FifoKind kind) {
  return vqfpx::NamedFifo("bench" + std::to_string(number), vqfpx::FifoDescriptor(kind, kElement), number, 1024,
                          true, "tag");
}

// A buffer whose pages are all present before timing starts.
std::unique_ptr<uint8_t[]> touched(size_t size) {
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[size]);
  std::memset(buffer.get(), 0x5A, size);
  return buffer;
}

struct Setup {
  std::shared_ptr<KitProxy> proxy;
  std::unique_ptr<vqfpx::FifoFactory> factory;
  std::unique_ptr<vqfpx::Fifo> up;
  std::unique_ptr<vqfpx::Fifo> down;
  std::unique_ptr<uint8_t[]> caller = touched(kRingBytes);
  std::unique_ptr<uint8_t[]> source = touched(kRingBytes);
  int context = 0;

  Setup() {
    char name[64];
    char path[512];
    if (vqsim_reset() != 0 || vqsim_defaultDevice(name, sizeof name, path, sizeof path) != 0 ||
        vqsim_dmaDeclareFifo(name, kUp, VQSIM_DMA_TARGET_TO_HOST) != 0 ||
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

void BM_Memcpy(benchmark::State& state) {
  runGuarded(state, [](benchmark::State& timing, Setup& s) {
    const auto size = static_cast<size_t>(timing.range(0));
    size_t offset = 0;
    for (auto _ : timing) {
      std::memcpy(s.caller.get(), s.source.get() + offset, size);
      benchmark::ClobberMemory();
      offset = (offset + size) % kRingBytes;
    }
  });
}

void BM_FifoRead(benchmark::State& state) {
  runGuarded(state, [](benchmark::State& timing, Setup& s) {
    bool timedOut = false;
    const uint64_t count = elementsOf(timing);
    for (auto _ : timing) {
      s.up->read(kElement, s.caller.get(), count, 1000, &timedOut, nullptr, nullptr);
      benchmark::ClobberMemory();
    }
    if (timedOut) timing.SkipWithError("read timed out");
  });
}

void BM_FifoWrite(benchmark::State& state) {
  runGuarded(state, [](benchmark::State& timing, Setup& s) {
    bool timedOut = false;
    const uint64_t count = elementsOf(timing);
    for (auto _ : timing) {
      s.down->write(kElement, s.caller.get(), count, 1000, &timedOut, nullptr, nullptr);
      benchmark::ClobberMemory();
    }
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

constexpr int64_t kOneMiB = int64_t{1} << 20;
constexpr int64_t kSixtyFourMiB = int64_t{64} << 20;

BENCHMARK(BM_Memcpy)->Arg(kOneMiB)->Arg(kSixtyFourMiB)->UseRealTime();
BENCHMARK(BM_FifoRead)->Arg(kOneMiB)->Arg(kSixtyFourMiB)->UseRealTime();
BENCHMARK(BM_FifoWrite)->Arg(kOneMiB)->Arg(kSixtyFourMiB)->UseRealTime();
BENCHMARK(BM_FifoAcquireRelease)->Arg(kOneMiB)->Arg(kSixtyFourMiB)->UseRealTime();

}  // namespace
