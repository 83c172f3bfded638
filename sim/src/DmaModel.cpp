/*
 * Models the DMA FIFOs of simulated devices, keyed by resource name and FIFO number, between the
 * driver's FIFO requests and the vqsim_dma C entries that play the FPGA's side. A test declares a
 * FIFO and sets its mode. configureFifoBuffer and startFifo then give it a host ring buffer. Each
 * change calls advance(), so the FPGA side produces fed bytes into free room or consumes what the
 * host released. Byte positions are running totals since the start, mapped into the ring modulo
 * its depth. acquireFifoElements blocks on a condition variable that every change notifies, and a
 * generation counter, bumped by a reset or a redeclaration, ends such waits.
 */
#include "sim/src/CEntry.h"
#include "sim/src/DmaModel.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sim/src/RequestFields.h"
#include "vqsim_dma.h"

namespace vqsim {

namespace {

constexpr int32_t kNotStarted = -52010;  // resource not initialized
constexpr int32_t kFpgaReset = -50405;
constexpr uint32_t kWaitForEver = 0xFFFFFFFFu;
constexpr uint64_t kFourGiB = uint64_t{1} << 32;
constexpr uint32_t kFlowControlOn = 2;

// One FIFO's state, held by shared pointer so that a waiter keeps it alive after the model drops
// or replaces it.
struct tDmaFifo {
  uint32_t direction = VQSIM_DMA_TARGET_TO_HOST;
  uint32_t mode = 0;
  bool configured = false;
  bool started = false;
  uint64_t address = 0;
  uint64_t depthBytes = 0;
  uint64_t mirrorBytes = 0;
  uint32_t bufferType = 0;
  uint32_t flowControl = 0;
  uint64_t context = 0;
  uint64_t available = 0;  // running totals since the start, in bytes
  uint64_t released = 0;
  uint64_t consumed = 0;         // host-to-target: taken out of the ring by the FPGA
  std::vector<uint8_t> fed;      // target-to-host: not yet produced, from fedOffset on
  size_t fedOffset = 0;
  std::vector<uint8_t> captured;  // host-to-target: consumed, not yet drained, from capturedOffset on
  size_t capturedOffset = 0;
  uint32_t generation = 0;  // an FPGA reset moves it on and ends the waits
  uint32_t starts = 0;
  uint32_t waiting = 0;

  bool running() const noexcept { return started && configured; }
  // The configured address is used directly as a pointer into the host's buffer.
  uint8_t* ring() const noexcept { return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(address)); }

  // Copies between the ring, from the running byte offset on, and a buffer.
  void copyIntoRing(uint64_t offset, const uint8_t* bytes, uint64_t size) const {
    // Splits a copy that crosses the ring's end. With depth 1024, offset 3048 and size 100, at is
    // 1000, so 24 bytes go to the end and 76 to the start.
    const uint64_t at = offset % depthBytes;
    const uint64_t first = std::min(size, depthBytes - at);
    std::memcpy(ring() + at, bytes, first);
    std::memcpy(ring(), bytes + first, size - first);
  }
  void copyOutOfRing(uint64_t offset, uint8_t* bytes, uint64_t size) const {
    const uint64_t at = offset % depthBytes;
    const uint64_t first = std::min(size, depthBytes - at);
    std::memcpy(bytes, ring() + at, first);
    std::memcpy(bytes + first, ring(), size - first);
  }

  // The FPGA's side moves whatever it can: production into free room, or
  // consumption of what the host released.
  void advance() {
    // Nothing moves until the FIFO is both configured and started.
    if (!running()) {
      return;
    }
    if (direction == VQSIM_DMA_TARGET_TO_HOST) {
      // Free room is the depth less what has been produced but not yet released: depth 1024,
      // available 1024 and released 256 leave 256.
      const uint64_t room = released + depthBytes - available;
      if (mode == VQSIM_DMA_SOURCE_UNLIMITED) {
        // An unlimited source claims all free room at once without writing into the ring.
        available += room;
        return;
      }
      // Otherwise only fed bytes are produced, as many as fit; the rest waits for the next
      // release.
      const uint64_t size = std::min<uint64_t>(room, fed.size() - fedOffset);
      if (size != 0) {
        copyIntoRing(available, fed.data() + fedOffset, size);
        fedOffset += size;
        available += size;
        compact(fed, fedOffset);
      }
      return;
    }
    const uint64_t pending = released - consumed;
    // In capture mode, released bytes move out of the ring into captured for vqsim_dmaDrain, while
    // discard mode only counts them as consumed. Any other mode leaves them pending until
    // vqsim_dmaDrain copies them straight from the ring.
    if (mode == VQSIM_DMA_SINK_CAPTURE && pending != 0) {
      const size_t end = captured.size();
      captured.resize(end + pending);
      copyOutOfRing(consumed, captured.data() + end, pending);
      consumed += pending;
    } else if (mode == VQSIM_DMA_SINK_DISCARD) {
      consumed += pending;
    }
    // For host-to-target, available marks how far the host may write, as a running total: up to
    // consumed plus the depth.
    available = consumed + depthBytes;
  }

  // Frees the front once all of it is used, or once more than half is used. 100 bytes at offset 60
  // become 40 bytes at offset 0; at offset 40 nothing moves.
  static void compact(std::vector<uint8_t>& bytes, size_t& offset) {
    if (offset == bytes.size()) {
      bytes.clear();
      offset = 0;
    } else if (offset > bytes.size() / 2) {
      bytes.erase(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(offset));
      offset = 0;
    }
  }

  void stop() noexcept { started = false; }
  // Also forgets the buffer, so startFifo answers kNotStarted until a new buffer is configured.
  void dropBuffer() noexcept {
    started = false;
    configured = false;
    address = depthBytes = mirrorBytes = 0;
    bufferType = flowControl = 0;
  }
};

using tFifoKey = std::pair<std::string, uint32_t>;

// One per process, never destroyed (like the simulator). Lock order: the
// simulator's mutex before this one; waits hold only this one.
struct tDmaModel {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<tFifoKey, std::shared_ptr<tDmaFifo>> fifos;

  static tDmaModel& instance() {
    static tDmaModel* const model = new tDmaModel();
    return *model;
  }

  std::shared_ptr<tDmaFifo> find(const std::string& resourceName, uint32_t fifo) {
    const auto found = fifos.find({resourceName, fifo});
    return found != fifos.end() ? found->second : nullptr;
  }
};

// Runs body on the request's FIFO under the model's mutex, outside the
// simulator's; a FIFO that was not declared gets the default answer.
template <class Body>
int32_t onFifo(tNode& node, const tRequestInfo& info, const uint8_t* in, Body&& body) {
  // These are read here, before the body runs outside the simulator's lock; the lambda uses only
  // these copies.
  const std::string resourceName = node.device->resourceName;
  const auto number = inField<uint32_t>(info, in, "fifo");
  const auto context = inField<uint64_t>(info, in, "contextId");
  return runOutsideSimulatorLock([&]() -> int32_t {
    tDmaModel& model = tDmaModel::instance();
    std::unique_lock lock(model.mutex);
    // The shared pointer keeps the FIFO alive for the body, including a wait, even if it is
    // removed or redeclared meanwhile.
    const std::shared_ptr<tDmaFifo> fifo = model.find(resourceName, number);
    if (fifo == nullptr) {
      // An undeclared FIFO answers success and changes nothing.
      return 0;
    }
    // Each request records its context id, which vqsim_dmaFifoState reports back.
    fifo->context = context;
    const int32_t status = body(*fifo, lock);
    // Every handled request notifies, so a blocked acquire rechecks its condition.
    model.changed.notify_all();
    return status;
  });
}

int32_t handleDropBuffer(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  return onFifo(node, info, in, [](tDmaFifo& fifo, std::unique_lock<std::mutex>&) {
    fifo.dropBuffer();
    return 0;
  });
}

int32_t handleStart(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  return onFifo(node, info, in, [](tDmaFifo& fifo, std::unique_lock<std::mutex>&) {
    if (!fifo.configured) {
      return kNotStarted;
    }
    fifo.started = true;
    // A host-to-target FIFO starts with the whole ring free for the host. A target-to-host FIFO
    // starts empty, and advance() fills whatever the fed bytes allow.
    fifo.available = fifo.direction == VQSIM_DMA_HOST_TO_TARGET ? fifo.depthBytes : 0;
    fifo.released = 0;
    fifo.consumed = 0;
    ++fifo.starts;
    fifo.advance();
    return 0;
  });
}

int32_t handleDmaStop(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  return onFifo(node, info, in, [](tDmaFifo& fifo, std::unique_lock<std::mutex>&) {
    fifo.stop();
    return 0;
  });
}

int32_t handleAcquire(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t* out) {
  const auto amount = inField<uint64_t>(info, in, "amount");
  const auto timeoutMs = inField<uint32_t>(info, in, "timeout");
  return onFifo(node, info, in, [&](tDmaFifo& fifo, std::unique_lock<std::mutex>& lock) {
    if (!fifo.running()) {
      return kNotStarted;
    }
    fifo.advance();
    const uint32_t generation = fifo.generation;
    // The wait ends on a reset or redeclaration, on a stop or dropped buffer, or once the running
    // total reaches amount. The condition variable releases the mutex while it waits.
    const auto done = [&] { return fifo.generation != generation || !fifo.running() || fifo.available >= amount; };
    tDmaModel& model = tDmaModel::instance();
    ++fifo.waiting;
    // Wakes vqsim_dmaWaitForWaiters, which waits for this counter to reach a given count.
    model.changed.notify_all();
    if (timeoutMs == kWaitForEver) {
      model.changed.wait(lock, done);
    } else {
      // A timeout is not an error here; the code below reports it through timedOut.
      model.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
    }
    --fifo.waiting;
    if (fifo.generation != generation) {
      // A changed generation takes precedence over a stop.
      return kFpgaReset;
    }
    if (!fifo.running()) {
      return kNotStarted;
    }
    // result is the running total, not the amount still unreleased; timedOut is 1 when that total
    // is still below amount.
    outField(info, out, "result", fifo.available);
    outField(info, out, "timedOut", static_cast<uint8_t>(fifo.available < amount ? 1 : 0));
    return 0;
  });
}

int32_t handleRelease(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  const auto amount = inField<uint64_t>(info, in, "amount");
  return onFifo(node, info, in, [&](tDmaFifo& fifo, std::unique_lock<std::mutex>&) {
    if (!fifo.running()) {
      return kNotStarted;
    }
    // The host can release only what it holds: with available 512 and released 256, up to 256 more
    // bytes are accepted.
    if (amount > fifo.available - fifo.released) {
      return kInvalidParameter;
    }
    fifo.released += amount;
    fifo.advance();
    return 0;
  });
}

int32_t handleConfigureBuffer(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  // The 32-byte record holds the address at byte 0, the depth at 8, the mirror size at 16, the
  // buffer type at 24 and flow control at 28.
  const uint8_t* record = inputAt(info, in, "buffer", 32);
  return onFifo(node, info, in, [&](tDmaFifo& fifo, std::unique_lock<std::mutex>&) {
    if (record == nullptr) {
      return kInvalidParameter;
    }
    uint64_t address = 0;
    uint64_t depthBytes = 0;
    uint64_t mirrorBytes = 0;
    uint32_t bufferType = 0;
    uint32_t flowControl = 0;
    std::memcpy(&address, record, 8);
    std::memcpy(&depthBytes, record + 8, 8);
    std::memcpy(&mirrorBytes, record + 16, 8);
    std::memcpy(&bufferType, record + 24, 4);
    std::memcpy(&flowControl, record + 28, 4);
    // A zero address or depth is always refused; with flow control on, the depth must also stay
    // below 4 GiB.
    if (address == 0 || depthBytes == 0 || (flowControl == kFlowControlOn && depthBytes >= kFourGiB)) {
      return kInvalidParameter;
    }
    // A new buffer under a running FIFO: the engine lets go of the old one first.
    fifo.stop();
    // The FIFO is left stopped: startFifo must run again, and that resets the running totals.
    fifo.configured = true;
    fifo.address = address;
    fifo.depthBytes = depthBytes;
    fifo.mirrorBytes = mirrorBytes;
    fifo.bufferType = bufferType;
    fifo.flowControl = flowControl;
    return 0;
  });
}

// Two different commands both drop the buffer.
constexpr tNamedHandler kDmaHandlers[] = {
    {"atomicfpxddk_fifo", "fifoCommand40", &handleDropBuffer},
    {"atomicfpxddk_fifo", "startFifo", &handleStart},
    {"atomicfpxddk_fifo", "stopFifo", &handleDmaStop},
    {"atomicfpxddk_fifo", "acquireFifoElements", &handleAcquire},
    {"atomicfpxddk_fifo", "releaseFifoElements", &handleRelease},
    {"atomicfpxddk_fifo", "fifoCommand45", &handleDropBuffer},
    {"atomicfpxddk_fifo", "configureFifoBuffer", &handleConfigureBuffer},
};

// Runs body on a declared FIFO under the model's mutex; waiters are woken after.
template <class Body>
int32_t withFifo(const char* resourceName, uint32_t number, Body&& body) {
  // Unlike onFifo, this answers -ENOENT for an undeclared FIFO and -EINVAL for a null name.
  if (resourceName == nullptr) {
    return -EINVAL;
  }
  tDmaModel& model = tDmaModel::instance();
  std::unique_lock lock(model.mutex);
  const std::shared_ptr<tDmaFifo> fifo = model.find(resourceName, number);
  if (fifo == nullptr) {
    return -ENOENT;
  }
  const int32_t result = body(*fifo, lock);
  model.changed.notify_all();
  return result;
}

}  // namespace

std::span<const tNamedHandler> dmaHandlers() noexcept { return kDmaHandlers; }

void resetDma() noexcept {
  tDmaModel& model = tDmaModel::instance();
  std::lock_guard lock(model.mutex);
  // Bumping generations and dropping buffers before clearing ends every wait: waiters hold their
  // FIFO by pointer and return kFpgaReset.
  for (auto& entry : model.fifos) {
    ++entry.second->generation;
    entry.second->dropBuffer();
  }
  model.fifos.clear();
  model.changed.notify_all();
}

}  // namespace vqsim

using vqsim::tDmaFifo;
using vqsim::withFifo;

extern "C" {

int32_t vqsim_dmaDeclareFifo(const char* resourceName, uint32_t fifo, uint32_t direction) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    // Only direction values up to VQSIM_DMA_HOST_TO_TARGET are accepted.
    if (resourceName == nullptr || direction > VQSIM_DMA_HOST_TO_TARGET) {
      return -EINVAL;
    }
    vqsim::tDmaModel& model = vqsim::tDmaModel::instance();
    std::lock_guard lock(model.mutex);
    auto& entry = model.fifos[{resourceName, fifo}];
    if (entry != nullptr) {
      ++entry->generation;  // a wait on the FIFO declared before ends
    }
    // A redeclared FIFO starts over with fresh state and mode 0, while a waiter on the old one
    // keeps its own object.
    entry = std::make_shared<tDmaFifo>();
    entry->direction = direction;
    model.changed.notify_all();
    return 0;
  });
}

int32_t vqsim_dmaSetMode(const char* resourceName, uint32_t fifo, uint32_t mode) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return withFifo(resourceName, fifo, [&](tDmaFifo& state, std::unique_lock<std::mutex>&) {
      // Mode values run from 0 up to the highest allowed for the FIFO's direction.
      const uint32_t highest =
          state.direction == VQSIM_DMA_TARGET_TO_HOST ? VQSIM_DMA_SOURCE_UNLIMITED : VQSIM_DMA_SINK_DISCARD;
      if (mode > highest) {
        return -EINVAL;
      }
      state.mode = mode;
      // A new mode takes effect at once; for example, switching to unlimited fills the free room.
      state.advance();
      return 0;
    });
  });
}

int32_t vqsim_dmaFeed(const char* resourceName, uint32_t fifo, const void* bytes, size_t size) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (bytes == nullptr && size != 0) {
      return -EINVAL;
    }
    return withFifo(resourceName, fifo, [&](tDmaFifo& state, std::unique_lock<std::mutex>&) {
      if (state.direction != VQSIM_DMA_TARGET_TO_HOST) {
        return -EINVAL;
      }
      const auto* first = static_cast<const uint8_t*>(bytes);
      // Fed bytes queue even while the FIFO is not running; advance() moves them into the ring
      // once it runs.
      state.fed.insert(state.fed.end(), first, first + size);
      state.advance();
      return 0;
    });
  });
}

int32_t vqsim_dmaDrain(const char* resourceName, uint32_t fifo, void* bytes, size_t capacity, size_t* size) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if ((bytes == nullptr && capacity != 0) || size == nullptr) {
      return -EINVAL;
    }
    return withFifo(resourceName, fifo, [&](tDmaFifo& state, std::unique_lock<std::mutex>&) {
      if (state.direction != VQSIM_DMA_HOST_TO_TARGET) {
        return -EINVAL;
      }
      auto* out = static_cast<uint8_t*>(bytes);
      // Captured bytes come first, then bytes released but not yet consumed in the ring. Capacity
      // 100 with 40 captured and 80 pending gives 40 plus 60.
      const size_t fromCapture = std::min(capacity, state.captured.size() - state.capturedOffset);
      if (fromCapture != 0) {
        std::memcpy(out, state.captured.data() + state.capturedOffset, fromCapture);
        state.capturedOffset += fromCapture;
        tDmaFifo::compact(state.captured, state.capturedOffset);
      }
      size_t fromRing = 0;
      if (state.running()) {
        // The ring is read only while the FIFO runs; otherwise only captured bytes are returned.
        fromRing = static_cast<size_t>(std::min<uint64_t>(capacity - fromCapture, state.released - state.consumed));
        if (fromRing != 0) {
          state.copyOutOfRing(state.consumed, out + fromCapture, fromRing);
          state.consumed += fromRing;
          // Consuming frees ring room, so advance() moves available on for the host.
          state.advance();
        }
      }
      *size = fromCapture + fromRing;
      return 0;
    });
  });
}

int32_t vqsim_dmaResetFifos(const char* resourceName) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (resourceName == nullptr) {
      return -EINVAL;
    }
    vqsim::tDmaModel& model = vqsim::tDmaModel::instance();
    std::lock_guard lock(model.mutex);
    // Ends the waits on every FIFO of the device, stops each one and drops fed bytes not yet
    // produced. The buffer configuration, mode and captured bytes stay.
    for (auto& [key, state] : model.fifos) {
      if (key.first == resourceName) {
        ++state->generation;
        state->stop();
        state->fed.clear();
        state->fedOffset = 0;
      }
    }
    model.changed.notify_all();
    return 0;
  });
}

int32_t vqsim_dmaWaitForWaiters(const char* resourceName, uint32_t fifo, uint32_t count, uint32_t timeoutMs) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return withFifo(resourceName, fifo, [&](tDmaFifo& state, std::unique_lock<std::mutex>& lock) {
      // The FIFO stays alive while it is waited on, even when declared again.
      vqsim::tDmaModel& model = vqsim::tDmaModel::instance();
      // wait_for releases the mutex so acquires can register; if the count is not reached in time,
      // the entry answers -ETIMEDOUT.
      const bool seen = model.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                               [&] { return state.waiting >= count; });
      return seen ? 0 : -ETIMEDOUT;
    });
  });
}

int32_t vqsim_dmaFifoState(const char* resourceName, uint32_t fifo, vqsim_DmaFifoState* out) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (out == nullptr) {
      return -EINVAL;
    }
    return withFifo(resourceName, fifo, [&](tDmaFifo& state, std::unique_lock<std::mutex>&) {
      *out = vqsim_DmaFifoState{};
      out->direction = state.direction;
      out->mode = state.mode;
      out->configured = state.configured ? 1 : 0;
      out->started = state.started ? 1 : 0;
      out->bufferAddress = state.address;
      out->depthBytes = state.depthBytes;
      out->mirrorBytes = state.mirrorBytes;
      out->bufferType = state.bufferType;
      out->flowControl = state.flowControl;
      out->context = state.context;
      out->availableBytes = state.available;
      out->releasedBytes = state.released;
      // pendingBytes means fed bytes not yet produced for target-to-host, and released bytes not
      // yet consumed for host-to-target.
      out->pendingBytes = state.direction == VQSIM_DMA_TARGET_TO_HOST ? state.fed.size() - state.fedOffset
                                                                      : state.released - state.consumed;
      out->capturedBytes = state.captured.size() - state.capturedOffset;
      out->starts = state.starts;
      out->waiting = state.waiting;
      return 0;
    });
  });
}

}  // extern "C"
