// The PCI function of each simulated device and the handlers of the VISA
// plug-in's requests that work on it (see include/vqsim_pci.h).
#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sim/src/CEntry.h"
#include "sim/src/PluginModels.h"
#include "vqsim_pci.h"

namespace vqsim {

namespace {

// Models the PCI function behind each simulated device, kept per resource name in the process-wide
// tVisaModel under its mutex. A function holds a session count and kSpaceCount address spaces, of
// which only space 0 (memory, zero-filled) and the config space (holding identity words) are
// present. The plug-in handlers in kVisaHandlers open and close sessions, report space information
// and copy blocks in and out. The C test entry points read and write spaces and the session count
// through withFunction. A function is created on first access, and resetPciFunctions discards them
// all.
constexpr uint32_t kSpaceCount = 7;

// One address space; a space the constructor doesn't set keeps the absent word and no bytes, so
// fits passes only an empty transfer at offset 0 on it.
struct tSpace {
  uint16_t word = VQSIM_PCI_SPACE_ABSENT;
  uint64_t address = 0;
  std::vector<uint8_t> bytes;
};

struct tPciFunction {
  uint32_t sessions = 0;
  std::array<tSpace, kSpaceCount> spaces;

  // The config bytes are allocated before put16/put32, which write into them without bounds
  // checks. Offsets follow the standard PCI configuration header: vendor and device IDs at 0x00
  // and 0x02, BAR0 at 0x10, and subsystem vendor and subsystem ID at 0x2C and 0x2E, the latter
  // taking productId.
  explicit tPciFunction(uint32_t productId) {
    tSpace& bar0 = spaces[0];
    bar0.word = VQSIM_PCI_SPACE_MEMORY;
    bar0.address = VQSIM_PCI_BAR0_ADDRESS;
    bar0.bytes.assign(VQSIM_PCI_BAR0_SIZE, 0);
    tSpace& config = spaces[VQSIM_PCI_CONFIG_SPACE];
    config.word = VQSIM_PCI_SPACE_CONFIG;
    config.bytes.assign(VQSIM_PCI_CONFIG_SIZE, 0);
    put16(0x00, static_cast<uint16_t>(VQSIM_PCI_VENDOR_ID));
    put16(0x02, static_cast<uint16_t>(VQSIM_PCI_DEVICE_ID));
    put32(0x10, VQSIM_PCI_BAR0_ADDRESS);
    put16(0x2C, static_cast<uint16_t>(VQSIM_PCI_VENDOR_ID));
    put16(0x2E, static_cast<uint16_t>(productId));
  }

  // Writes in host byte order into the config space; offset plus the value's size must stay inside
  // VQSIM_PCI_CONFIG_SIZE.
  void put16(size_t offset, uint16_t value) {
    std::memcpy(spaces[VQSIM_PCI_CONFIG_SPACE].bytes.data() + offset, &value, sizeof value);
  }
  void put32(size_t offset, uint32_t value) {
    std::memcpy(spaces[VQSIM_PCI_CONFIG_SPACE].bytes.data() + offset, &value, sizeof value);
  }
};

// One per process, never destroyed (like the simulator). Lock order: the
// simulator's mutex (held around request handlers) before this one.
struct tVisaModel {
  std::mutex mutex;
  // Keyed by resource name.
  std::map<std::string, tPciFunction> functions;

  static tVisaModel& instance() {
    static tVisaModel* const model = new tVisaModel();
    return *model;
  }

  // try_emplace constructs only when the name is absent, so the first caller's productId sticks;
  // later calls with another ID get the existing function unchanged.
  tPciFunction& function(const std::string& resourceName, uint32_t productId) {
    return functions.try_emplace(resourceName, productId).first->second;
  }
};

template <class Body>
int32_t onFunction(const tNode& node, Body&& body) {
  tVisaModel& model = tVisaModel::instance();
  std::lock_guard lock(model.mutex);
  return body(model.function(node.device->resourceName, node.device->productId));
}

// The part of a space a transfer touches: [offset, offset + extent).
bool fits(const tSpace& space, uint64_t offset, uint64_t extent) {
  // Compares offset with the size before subtracting, so offset + extent cannot wrap around.
  // Example: 4096 bytes, offset 4090, extent 8: 8 > 6, so false; offset 4096 with extent 0 passes.
  return offset <= space.bytes.size() && extent <= space.bytes.size() - offset;
}

int32_t handleOpenSession(tNode& node, const tRequestInfo&, const uint8_t*, uint8_t*) {
  return onFunction(node, [](tPciFunction& function) {
    // Sessions are only counted; opening never fails and has no limit.
    ++function.sessions;
    return 0;
  });
}

int32_t handleCloseSession(tNode& node, const tRequestInfo&, const uint8_t*, uint8_t*) {
  return onFunction(node, [](tPciFunction& function) {
    // Closing with no open session gives kDriverNotInitialized, which keeps the count from
    // wrapping below zero.
    if (function.sessions == 0) {
      return kDriverNotInitialized;
    }
    --function.sessions;
    return 0;
  });
}

int32_t handleGetSpaceInfo(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t* out) {
  // Checked before taking the lock. Querying a space needs no open session, and secondSpaceValue
  // is its length in bytes.
  const uint8_t index = inField<uint8_t>(info, in, "space");
  if (index >= kSpaceCount) {
    return kDriverInvalidParameter;
  }
  return onFunction(node, [&](tPciFunction& function) {
    const tSpace& space = function.spaces[index];
    outField<uint16_t>(info, out, "spaceWord", space.word);
    outField<uint64_t>(info, out, "firstSpaceValue", space.address);
    outField<uint64_t>(info, out, "secondSpaceValue", space.bytes.size());
    return 0;
  });
}

// Shared by block read and block write, with toSpace picking the direction. Arguments are checked
// before the lock: width 1, 2, 4 or 8, length a whole number of widths, a non-null buffer, and no
// writes to the config space.
int32_t transfer(tNode& node, const tRequestInfo& info, const uint8_t* in, bool toSpace) {
  const uint8_t index = inField<uint8_t>(info, in, "space");
  const uint64_t offset = inField<uint64_t>(info, in, "offset");
  const uint32_t width = inField<uint32_t>(info, in, "width");
  const bool sameOffset = inField<uint8_t>(info, in, "flag") != 0;
  auto* buffer = static_cast<uint8_t*>(pointerField(info, in, "buffer"));
  const uint64_t length = inField<uint64_t>(info, in, "length");
  const bool goodWidth = width == 1 || width == 2 || width == 4 || width == 8;
  if (index >= kSpaceCount || !goodWidth || length % width != 0 || buffer == nullptr ||
      (toSpace && index == VQSIM_PCI_CONFIG_SPACE)) {
    return kDriverInvalidParameter;
  }
  return onFunction(node, [&](tPciFunction& function) {
    // Transfers need an open session, which only the locked function can tell.
    if (function.sessions == 0) {
      return kDriverNotInitialized;
    }
    tSpace& space = function.spaces[index];
    // With the flag every element uses the same offset, so only width bytes must fit; otherwise
    // the whole length must.
    if (!fits(space, offset, sameOffset ? width : length)) {
      return kDriverInvalidParameter;
    }
    // Example: offset 0x10, width 4, length 12 without the flag copies bytes 0x10 to 0x1B; with
    // it, all three elements go to 0x10, so a write leaves only the last one there.
    for (uint64_t done = 0; done < length; done += width) {
      uint8_t* device = space.bytes.data() + offset + (sameOffset ? 0 : done);
      if (toSpace) {
        std::memcpy(device, buffer + done, width);
      } else {
        std::memcpy(buffer + done, device, width);
      }
    }
    return 0;
  });
}

int32_t handleBlockRead(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  return transfer(node, info, in, false);
}

int32_t handleBlockWrite(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  return transfer(node, info, in, true);
}

// Plug-in group and request names mapped to their handlers.
constexpr tNamedHandler kVisaHandlers[] = {
    {"visapxipluginapalcodegen", "openSession", &handleOpenSession},
    {"visapxipluginapalcodegen", "getSpaceInfo", &handleGetSpaceInfo},
    {"visapxipluginapalcodegen", "blockRead", &handleBlockRead},
    {"visapxipluginapalcodegen", "blockWrite", &handleBlockWrite},
    {"visapxipluginapalcodegen", "closeSession", &handleCloseSession},
};

// Test-side access; a function not used yet is made with the default identity.
template <class Body>
int32_t withFunction(const char* resourceName, Body&& body) {
  // A null name is refused before the lock.
  if (resourceName == nullptr) {
    return -EINVAL;
  }
  tVisaModel& model = tVisaModel::instance();
  std::lock_guard lock(model.mutex);
  return body(model.function(resourceName, VQSIM_DEFAULT_PRODUCT_ID));
}

// Test-side copy into or out of a space. Unlike transfer, it needs no session, may write the
// config space and moves size bytes at once; null data with size 0 only checks the offset.
int32_t accessSpace(const char* resourceName, uint32_t index, uint64_t offset, void* data, size_t size, bool toSpace) {
  if (index >= kSpaceCount || (data == nullptr && size != 0)) {
    return -EINVAL;
  }
  return withFunction(resourceName, [&](tPciFunction& function) {
    tSpace& space = function.spaces[index];
    if (!fits(space, offset, size)) {
      return -EINVAL;
    }
    if (size != 0) {
      if (toSpace) {
        std::memcpy(space.bytes.data() + offset, data, size);
      } else {
        std::memcpy(data, space.bytes.data() + offset, size);
      }
    }
    return 0;
  });
}

}  // namespace

// A view of the constant table, which has static storage.
std::span<const tNamedHandler> pciHandlers() noexcept { return kVisaHandlers; }

// Drops every function with its sessions and space contents; the next access builds a fresh one.
void resetPciFunctions() noexcept {
  tVisaModel& model = tVisaModel::instance();
  std::lock_guard lock(model.mutex);
  model.functions.clear();
}

}  // namespace vqsim

extern "C" {

// Creates the function if unseen, in which case the count is 0.
int32_t vqsim_pciSessionCount(const char* resourceName, uint32_t* count) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (count == nullptr) {
      return -EINVAL;
    }
    return vqsim::withFunction(resourceName, [&](vqsim::tPciFunction& function) {
      *count = function.sessions;
      return 0;
    });
  });
}

int32_t vqsim_pciReadSpace(const char* resourceName, uint32_t space, uint64_t offset, void* data, size_t size) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return vqsim::accessSpace(resourceName, space, offset, data, size, false);
  });
}

int32_t vqsim_pciWriteSpace(const char* resourceName, uint32_t space, uint64_t offset, const void* data, size_t size) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    // With toSpace true, accessSpace only reads from data.
    return vqsim::accessSpace(resourceName, space, offset, const_cast<void*>(data), size, true);
  });
}

}  // extern "C"
