/*
 * Keeps one simulated FPGA per device resource name in a process-wide model guarded by one mutex:
 * a sparse register map, interrupt lines, a flash image, a flash word and a count of flash
 * executes. Request handlers from fpgaHandlers reach an FPGA through the calling node's device.
 * Most C entry points reach it by resource name. Both paths lock the mutex, create the FPGA on
 * first use and wake every waiter after the body runs. Interrupt lines can be asserted at once, or
 * scheduled to rise after a delay or after a number of host polls of the interrupt-status
 * register. vqsim_fpgaWaitOnIrqs blocks on the model's condition variable until a wanted line
 * rises or its deadline passes, and resetFpgas drops every FPGA.
 */
#include "sim/src/CEntry.h"
#include "sim/src/FpgaModel.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sim/src/RequestFields.h"
#include "sim/src/SimTime.h"
#include "vqsim_fpga.h"

namespace vqsim {

namespace {


using Clock = std::chrono::steady_clock;

// Registers live in a sparse map, so an offset that was never written reads 0. The control and
// interrupt-status offsets start as VQSIM_FPGA_NO_REGISTER until vqsim_fpgaSetRegisterLayout names
// them.
struct tFpga {
  std::map<uint32_t, uint32_t> registers;
  uint32_t controlOffset = VQSIM_FPGA_NO_REGISTER;
  uint32_t irqStatusOffset = VQSIM_FPGA_NO_REGISTER;
  // Bitmask of asserted interrupt lines. Bits are set by asserts and scheduled raises, and cleared
  // by writes to the interrupt-status register or by acknowledgements.
  uint32_t irqLines = 0;
  uint32_t flashWord = 0;
  std::vector<uint8_t> flashImage;
  uint32_t flashExecutes = 0;
  // Lines raised later (vqsim_fpgaScheduleIrqs): after a time, after polls.
  uint32_t scheduledIrqs = 0;
  // VQSIM_FPGA_NEVER means polls never raise the scheduled lines; any other value is the number of
  // polls still to pass before one raises them.
  uint32_t pollsLeft = VQSIM_FPGA_NEVER;
  // Whether dueAt counts at all; an untimed schedule rises only through polls.
  bool timed = false;
  Clock::time_point dueAt{};

  void raiseScheduled() {
    // Moving the lines out of scheduledIrqs makes them rise once; later polls and catch-ups find
    // nothing scheduled.
    irqLines |= scheduledIrqs;
    scheduledIrqs = 0;
  }
  // Raises the scheduled lines when their time has come.
  void catchUp() {
    // Whether the delay is over is left to delayOver, which is given whether dueAt has passed on
    // the steady clock.
    if (scheduledIrqs != 0 && timed && delayOver(false, Clock::now() >= dueAt)) raiseScheduled();
  }
  // The host looks at the lines: one poll.
  void look() {
    catchUp();
    // With polls=2, the first look counts 2 to 1, the second 1 to 0 and the third raises the
    // lines, so the host's third read of the status register is the first to see them. With
    // polls=0 the first look raises them.
    if (scheduledIrqs == 0 || pollsLeft == VQSIM_FPGA_NEVER) return;
    if (pollsLeft == 0) {
      raiseScheduled();
    } else {
      --pollsLeft;
    }
  }
  // When a waiter must look again for the scheduled lines' time.
  Clock::time_point nextDue() const {
    // Outside scripted time this returns the far future, so a waiter sleeps until the next
    // notification rather than waking at dueAt.
    return scheduledIrqs != 0 && timed && timeMode() == VQSIM_TIME_SCRIPTED ? dueAt : Clock::time_point::max();
  }

  uint32_t read(uint32_t offset) {
    // Reading the interrupt-status register counts as a host poll, so it can raise scheduled lines
    // before their value is returned.
    if (offset == irqStatusOffset) {
      look();
      return irqLines;
    }
    const auto found = registers.find(offset);
    return found != registers.end() ? found->second : 0;
  }

  // A write as the FPGA sees it: the control register moves its run state,
  // the interrupt-status register clears lines.
  void write(uint32_t offset, uint32_t value) {
    if (offset == irqStatusOffset) {
      irqLines &= ~value;
    } else if (offset == controlOffset) {
      uint32_t& control = registers[offset];
      // Only the 4 and 2 bits of the written value matter, and only the low two bits of the stored
      // control value change. From 3, writing 6 first clears to 0 and then sets 2; writing 4 alone
      // from 2 gives 0; a write with neither bit leaves the value as it was.
      if ((value & 4u) != 0) control &= ~3u;
      if ((value & 2u) != 0) control = (control & ~3u) | 2u;
    } else {
      registers[offset] = value;
    }
  }
};

// One per process, never destroyed (like the simulator). Lock order: the
// simulator's mutex (held around request handlers) before this one.
struct tFpgaModel {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::string, tFpga> fpgas;

  static tFpgaModel& instance() {
    static tFpgaModel* const model = new tFpgaModel();
    return *model;
  }
};

// Runs body on the FPGA of the node's device under the model's mutex.
template <class Body>
int32_t onFpga(const tNode& node, Body&& body) {
  tFpgaModel& model = tFpgaModel::instance();
  std::lock_guard lock(model.mutex);
  // Indexing the map creates a default FPGA for a device seen for the first time; node.device must
  // be set. Waiters are notified after every body, even a read, because a read of the status
  // register may raise scheduled lines.
  const int32_t status = body(model.fpgas[node.device->resourceName]);
  model.changed.notify_all();
  return status;
}

int32_t handleRead32(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t* out) {
  return onFpga(node, [&](tFpga& fpga) {
    outField(info, out, "result", fpga.read(inField<uint32_t>(info, in, "offset")));
    return 0;
  });
}

int32_t handleWrite32(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  return onFpga(node, [&](tFpga& fpga) {
    fpga.write(inField<uint32_t>(info, in, "offset"), inField<uint32_t>(info, in, "value"));
    return 0;
  });
}

// Block transfers: four bytes per register from the offset on; a last
// partial register moves only the bytes asked for.
int32_t handleReadBlock(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  // The null check runs before the lock, so a missing buffer with a non-zero count fails with
  // kInvalidParameter and touches no FPGA; a zero count succeeds with no transfer.
  auto* buffer = static_cast<uint8_t*>(pointerField(info, in, "buffer"));
  const uint32_t offset = inField<uint32_t>(info, in, "offset");
  const uint32_t count = inField<uint32_t>(info, in, "byteCount");
  if (buffer == nullptr && count != 0) {
    return kInvalidParameter;
  }
  return onFpga(node, [&](tFpga& fpga) {
    for (uint32_t done = 0; done < count; done += 4) {
      const uint32_t word = fpga.read(offset + done);
      // With count 6 at offset 0x10, the loop reads 0x10 and 0x14 and copies 4 bytes, then 2.
      std::memcpy(buffer + done, &word, std::min<uint32_t>(4, count - done));
    }
    return 0;
  });
}

int32_t handleWriteBlock(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  const auto* buffer = static_cast<const uint8_t*>(pointerField(info, in, "buffer"));
  const uint32_t offset = inField<uint32_t>(info, in, "offset");
  const uint32_t count = inField<uint32_t>(info, in, "byteCount");
  if (buffer == nullptr && count != 0) {
    return kInvalidParameter;
  }
  return onFpga(node, [&](tFpga& fpga) {
    for (uint32_t done = 0; done < count; done += 4) {
      // Each register is read first so that a last partial register keeps the bytes the caller did
      // not supply. With count 6 at offset 0x10, register 0x14 takes its first two bytes, in
      // memory order, from the buffer and keeps the other two.
      uint32_t word = fpga.read(offset + done);
      std::memcpy(&word, buffer + done, std::min<uint32_t>(4, count - done));
      fpga.write(offset + done, word);
    }
    return 0;
  });
}

// Answers at once without blocking: one poll, then the asserted lines among those asked for, with
// timedOut set to 1 when none are.
int32_t handleWaitOnIrqs(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t* out) {
  return onFpga(node, [&](tFpga& fpga) {
    fpga.look();
    const uint32_t asserted = fpga.irqLines & inField<uint32_t>(info, in, "irqs");
    outField(info, out, "result", asserted);
    outField(info, out, "timedOut", static_cast<uint8_t>(asserted == 0 ? 1 : 0));
    return 0;
  });
}

int32_t handleWriteFlash(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  const auto* data = static_cast<const uint8_t*>(pointerField(info, in, "data"));
  const uint32_t length = inField<uint32_t>(info, in, "length");
  if (data == nullptr && length != 0) {
    return kInvalidParameter;
  }
  return onFpga(node, [&](tFpga& fpga) {
    // Replaces the whole image on each call; a zero length leaves it empty.
    fpga.flashImage.assign(data, data + length);
    return 0;
  });
}

int32_t handleFlashWrite(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  return onFpga(node, [&](tFpga& fpga) {
    fpga.flashWord = inField<uint32_t>(info, in, "value");
    return 0;
  });
}

int32_t handleFlashRead(tNode& node, const tRequestInfo& info, const uint8_t*, uint8_t* out) {
  return onFpga(node, [&](tFpga& fpga) {
    outField(info, out, "result", fpga.flashWord);
    return 0;
  });
}

int32_t handleFlashExecute(tNode& node, const tRequestInfo&, const uint8_t*, uint8_t*) {
  return onFpga(node, [&](tFpga& fpga) {
    // Only counted; a test reads the count through vqsim_fpgaFlash.
    ++fpga.flashExecutes;
    return 0;
  });
}

// An interface stays valid while its device is present.
int32_t handleIsInterfaceValid(tNode& node, const tRequestInfo& info, const uint8_t*, uint8_t* out) {
  // Reads the device without the model's mutex, since no FPGA state is involved.
  outField(info, out, "result", static_cast<uint8_t>(node.device != nullptr && node.device->present ? 1 : 0));
  return 0;
}

// Each entry binds an interface name and a request name to the handler that answers it;
// fpgaHandlers hands out this table as it is.
constexpr tNamedHandler kFpgaHandlers[] = {
    {"atomicfpxddk_attribute", "isInterfaceValid", &handleIsInterfaceValid},
    {"atomicfpxddk_io", "read32", &handleRead32},
    {"atomicfpxddk_io", "write32", &handleWrite32},
    {"atomicfpxddk_io", "readBlock", &handleReadBlock},
    {"atomicfpxddk_io", "writeBlock", &handleWriteBlock},
    {"atomicfpxddk_irq", "waitOnIrqs", &handleWaitOnIrqs},
    {"atomicfpxddk_flash", "writeFlash", &handleWriteFlash},
    {"atomicfpxddk_flash", "flashCommand51", &handleFlashWrite},
    {"atomicfpxddk_flash", "flashQuery52", &handleFlashRead},
    {"atomicfpxddk_flash", "flashCommand53", &handleFlashExecute},
};

// Runs body on the named FPGA under the model's mutex; waiters are woken after.
template <class Body>
int32_t withFpga(const char* resourceName, Body&& body) {
  if (resourceName == nullptr) {
    return -EINVAL;
  }
  tFpgaModel& model = tFpgaModel::instance();
  std::lock_guard lock(model.mutex);
  // Like onFpga, this creates the named FPGA on first use, so setters and queries on an unknown
  // name act on a fresh one.
  const int32_t result = body(model.fpgas[resourceName]);
  model.changed.notify_all();
  return result;
}

}  // namespace

std::span<const tNamedHandler> fpgaHandlers() noexcept { return kFpgaHandlers; }

void resetFpgas() noexcept {
  tFpgaModel& model = tFpgaModel::instance();
  std::lock_guard lock(model.mutex);
  // Waiters are woken so that vqsim_fpgaWaitOnIrqs looks up its FPGA again once the entries are
  // gone.
  model.fpgas.clear();
  model.changed.notify_all();
}

}  // namespace vqsim

using vqsim::withFpga;

extern "C" {

int32_t vqsim_fpgaDeviceExists(const char* resourceName) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    // Empty names and names containing a slash are refused, so the path stays one folder below the
    // driver's folder.
    if (resourceName == nullptr || *resourceName == '\0' || std::strchr(resourceName, '/') != nullptr) {
      return 0;
    }
    // The driver publishes every device it has under /proc/driver/vq.
    const std::string folder = std::string(vqsim_rootDir()) + "/proc/driver/vq/" + resourceName;
    std::error_code error;
    // The error_code overload turns a missing or unreadable path into 0 instead of an exception.
    return std::filesystem::is_directory(folder, error) ? 1 : 0;
  });
}

int32_t vqsim_fpgaSetRegisterLayout(const char* resourceName, uint32_t controlOffset, uint32_t irqStatusOffset) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return withFpga(resourceName, [&](vqsim::tFpga& fpga) {
      fpga.controlOffset = controlOffset;
      fpga.irqStatusOffset = irqStatusOffset;
      return 0;
    });
  });
}

int32_t vqsim_fpgaReadRegister(const char* resourceName, uint32_t offset, uint32_t* value) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (value == nullptr) {
      return -EINVAL;
    }
    return withFpga(resourceName, [&](vqsim::tFpga& fpga) {
      // Catches up on timed lines but skips look, so a test reading the status register counts no
      // host poll and leaves pollsLeft alone.
      fpga.catchUp();
      *value = offset == fpga.irqStatusOffset ? fpga.irqLines : fpga.read(offset);
      return 0;
    });
  });
}

int32_t vqsim_fpgaWriteRegister(const char* resourceName, uint32_t offset, uint32_t value) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return withFpga(resourceName, [&](vqsim::tFpga& fpga) {
      // A raw store that bypasses the control register's run-state handling and the status
      // register's clear-on-write, so a status write sets the lines to exactly the value.
      if (offset == fpga.irqStatusOffset) {
        fpga.irqLines = value;
      } else {
        fpga.registers[offset] = value;
      }
      return 0;
    });
  });
}

int32_t vqsim_fpgaAssertIrqs(const char* resourceName, uint32_t irqs) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return withFpga(resourceName, [&](vqsim::tFpga& fpga) {
      fpga.irqLines |= irqs;
      return 0;
    });
  });
}

int32_t vqsim_fpgaAssertedIrqs(const char* resourceName, uint32_t* irqs) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (irqs == nullptr) {
      return -EINVAL;
    }
    return withFpga(resourceName, [&](vqsim::tFpga& fpga) {
      fpga.catchUp();
      *irqs = fpga.irqLines;
      return 0;
    });
  });
}

int32_t vqsim_fpgaAcknowledgeIrqs(const char* resourceName, uint32_t irqs) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return withFpga(resourceName, [&](vqsim::tFpga& fpga) {
      // Same effect as a host write of irqs to the status register, but it works whether or not a
      // layout was set.
      fpga.irqLines &= ~irqs;
      return 0;
    });
  });
}

int32_t vqsim_fpgaWaitOnIrqs(const char* resourceName, uint32_t irqs, uint32_t timeoutMs, uint32_t* asserted,
                             uint8_t* timedOut) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (resourceName == nullptr) {
      return -EINVAL;
    }
    vqsim::tFpgaModel& model = vqsim::tFpgaModel::instance();
    // A unique_lock, because the condition-variable waits release and retake it.
    std::unique_lock lock(model.mutex);
    const std::string name = resourceName;
    const uint32_t limitMs = vqsim::waitLimitMs(timeoutMs);
    const auto deadline = limitMs == vqsim::kWaitForever ? vqsim::Clock::time_point::max()
                                                         : vqsim::Clock::now() + std::chrono::milliseconds(limitMs);
    // One look before the loop counts this whole wait as a single host poll, however often it
    // wakes.
    model.fpgas[name].look();
    uint32_t found = 0;
    for (;;) {
      // Looked up again on each pass, because resetFpgas may clear the map during a wait and
      // destroy the previous entry.
      vqsim::tFpga& fpga = model.fpgas[name];
      fpga.catchUp();
      found = fpga.irqLines & irqs;
      if (found != 0 || vqsim::Clock::now() >= deadline) break;
      // Sleeps until the deadline or the scheduled lines' due time, whichever comes first. With
      // neither, it waits only for a notification, which every FPGA change and reset sends; a
      // spurious wakeup just runs the loop again.
      const auto wake = std::min(deadline, fpga.nextDue());
      if (wake == vqsim::Clock::time_point::max()) {
        model.changed.wait(lock);
      } else {
        model.changed.wait_until(lock, wake);
      }
    }
    // Null outputs are skipped; timedOut is 1 exactly when none of the wanted lines rose.
    if (asserted != nullptr) *asserted = found;
    if (timedOut != nullptr) *timedOut = found == 0 ? 1 : 0;
    return 0;
  });
}

int32_t vqsim_fpgaScheduleIrqs(const char* resourceName, uint32_t irqs, uint32_t delayMs, uint32_t polls) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return withFpga(resourceName, [&](vqsim::tFpga& fpga) {
      // Replaces any earlier schedule for this FPGA, including lines not yet raised.
      fpga.scheduledIrqs = irqs;
      fpga.pollsLeft = polls;
      fpga.timed = delayMs != VQSIM_FPGA_NEVER;
      // An untimed schedule still gets dueAt set to now, but timed stays false, so catchUp and
      // nextDue ignore it.
      fpga.dueAt = vqsim::Clock::now() + std::chrono::milliseconds(fpga.timed ? delayMs : 0);
      // Lets a delay that delayOver already judges over raise the lines before returning.
      fpga.catchUp();
      return 0;
    });
  });
}

int32_t vqsim_fpgaFlash(const char* resourceName, uint32_t* word, void* image, size_t capacity, size_t* imageSize,
                        uint32_t* executes) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (image == nullptr && capacity != 0) {
      return -EINVAL;
    }
    return withFpga(resourceName, [&](vqsim::tFpga& fpga) {
      if (word != nullptr) *word = fpga.flashWord;
      // Copies at most capacity bytes but reports the full size. With capacity 4 and a 10-byte
      // image, 4 bytes are copied and imageSize is 10, so a caller can tell the copy was cut
      // short.
      const size_t copied = std::min(capacity, fpga.flashImage.size());
      if (copied != 0) std::memcpy(image, fpga.flashImage.data(), copied);
      if (imageSize != nullptr) *imageSize = fpga.flashImage.size();
      if (executes != nullptr) *executes = fpga.flashExecutes;
      return 0;
    });
  });
}

int32_t vqsim_fpgaSetFlashWord(const char* resourceName, uint32_t word) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return withFpga(resourceName, [&](vqsim::tFpga& fpga) {
      fpga.flashWord = word;
      return 0;
    });
  });
}

}  // extern "C"
