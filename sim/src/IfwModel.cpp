// The instruction-framework target of each simulated device and the handlers
// of the instruction requests that work on it (see include/vqsim_ifw.h).
#include <cerrno>
#include <map>
#include <mutex>
#include <string>

#include "sim/src/CEntry.h"
#include "sim/src/PluginModels.h"
#include "vqsim_ifw.h"

namespace vqsim {

namespace {

// Each location in a readValues request array takes 16 bytes, of which only the first 8, the
// address, are read.
constexpr size_t kLocationSize = 16;
// Three 8-byte words: address, value and mask, as write unpacks them.
constexpr size_t kWriteRecordSize = 24;

// Registers are sparse, so an address that was never written reads 0. opened, type and instance
// are set by openTarget and cleared only when the model is reset.
struct tTarget {
  bool opened = false;
  uint32_t type = 0;
  uint32_t instance = 0;
  std::map<uint64_t, uint64_t> registers;

  uint64_t read(uint64_t address) const {
    const auto found = registers.find(address);
    return found != registers.end() ? found->second : 0;
  }

  // A write record: {address, value, mask}.
  void write(const uint8_t* record) {
    uint64_t words[3];
    std::memcpy(words, record, sizeof words);
    uint64_t& value = registers[words[0]];
    // Only masked bits change: a register holding 0xFF00, written with value 0x00AB and mask
    // 0x00FF, becomes 0xFFAB. An absent register starts at 0.
    value = (value & ~words[2]) | (words[1] & words[2]);
  }
};

// One per process, never destroyed (like the simulator). Lock order: the
// simulator's mutex (held around request handlers) before this one.
struct tIfwModel {
  std::mutex mutex;
  std::map<std::string, tTarget> targets;

  static tIfwModel& instance() {
    static tIfwModel* const model = new tIfwModel();
    return *model;
  }
};

template <class Body>
int32_t onTarget(const std::string& resourceName, Body&& body) {
  tIfwModel& model = tIfwModel::instance();
  std::lock_guard lock(model.mutex);
  // Indexing the map creates an unopened target for a name seen for the first time.
  return body(model.targets[resourceName]);
}

// Every request but openTarget needs an open target.
template <class Body>
int32_t onOpenTarget(const tNode& node, Body&& body) {
  // An unopened target answers kDriverNotInitialized without running body.
  return onTarget(node.device->resourceName,
                  [&](tTarget& target) { return target.opened ? body(target) : kDriverNotInitialized; });
}

uint64_t locationAddress(const uint8_t* location) {
  uint64_t address;
  // memcpy reads the address whatever the record's alignment.
  std::memcpy(&address, location, sizeof address);
  return address;
}

int32_t handleOpenTarget(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  // Reopening overwrites type and instance but keeps the registers.
  return onTarget(node.device->resourceName, [&](tTarget& target) {
    target.opened = true;
    target.type = inField<uint32_t>(info, in, "type");
    target.instance = inField<uint32_t>(info, in, "instance");
    return 0;
  });
}

int32_t handleReadValue(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t* out) {
  return onOpenTarget(node, [&](tTarget& target) {
    outField<uint64_t>(info, out, "value", target.read(locationAddress(inputAt(info, in, "location"))));
    return 0;
  });
}

int32_t handleWriteValue(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  return onOpenTarget(node, [&](tTarget& target) {
    target.write(inputAt(info, in, "record"));
    return 0;
  });
}

int32_t handleReadValues(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  const auto* requests = static_cast<const uint8_t*>(pointerField(info, in, "requests"));
  auto* results = static_cast<uint8_t*>(pointerField(info, in, "results"));
  const uint32_t count = inField<uint32_t>(info, in, "count");
  // The parameter check runs before the opened check, so bad arrays are reported even on an
  // unopened target.
  if (count != 0 && (requests == nullptr || results == nullptr)) {
    return kDriverInvalidParameter;
  }
  return onOpenTarget(node, [&](tTarget& target) {
    for (uint32_t i = 0; i < count; ++i) {
      const uint64_t value = target.read(locationAddress(requests + i * kLocationSize));
      // Results are packed 8 bytes apart while locations are 16 apart: for i=2, the location is
      // read at byte 32 and the result written at byte 16.
      std::memcpy(results + i * sizeof value, &value, sizeof value);
    }
    return 0;
  });
}

int32_t handleWriteValues(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  const auto* requests = static_cast<const uint8_t*>(pointerField(info, in, "requests"));
  const uint32_t count = inField<uint32_t>(info, in, "count");
  if (count != 0 && requests == nullptr) {
    return kDriverInvalidParameter;
  }
  return onOpenTarget(node, [&](tTarget& target) {
    for (uint32_t i = 0; i < count; ++i) {
      // Records are applied in order, so a later record for the same address sees the earlier
      // one's result.
      target.write(requests + i * kWriteRecordSize);
    }
    return 0;
  });
}

int32_t handleResetTarget(tNode& node, const tRequestInfo&, const uint8_t*, uint8_t*) {
  return onOpenTarget(node, [](tTarget& target) {
    // Clears the registers but leaves the target open with its type and instance.
    target.registers.clear();
    return 0;
  });
}

constexpr tNamedHandler kIfwHandlers[] = {
    {"ifw", "openTarget", &handleOpenTarget},   {"ifw", "readValue", &handleReadValue},
    {"ifw", "readValues", &handleReadValues},   {"ifw", "writeValue", &handleWriteValue},
    {"ifw", "writeValues", &handleWriteValues}, {"ifw", "resetTarget", &handleResetTarget},
};

template <class Body>
int32_t withTarget(const char* resourceName, Body&& body) {
  if (resourceName == nullptr) {
    return -EINVAL;
  }
  return onTarget(resourceName, std::forward<Body>(body));
}

}  // namespace

// The table is handed out as it is; each entry binds the ifw interface and a request name to its
// handler.
std::span<const tNamedHandler> ifwHandlers() noexcept { return kIfwHandlers; }

void resetIfwTargets() noexcept {
  tIfwModel& model = tIfwModel::instance();
  std::lock_guard lock(model.mutex);
  model.targets.clear();
}

}  // namespace vqsim

extern "C" {

int32_t vqsim_ifwTarget(const char* resourceName, uint8_t* opened, uint32_t* type, uint32_t* instance) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    // For an unknown name this creates an unopened target and reports opened as 0 with type and
    // instance 0.
    return vqsim::withTarget(resourceName, [&](vqsim::tTarget& target) {
      if (opened != nullptr) *opened = target.opened ? 1 : 0;
      if (type != nullptr) *type = target.type;
      if (instance != nullptr) *instance = target.instance;
      return 0;
    });
  });
}

int32_t vqsim_ifwReadRegister(const char* resourceName, uint64_t address, uint64_t* value) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (value == nullptr) {
      return -EINVAL;
    }
    return vqsim::withTarget(resourceName, [&](vqsim::tTarget& target) {
      *value = target.read(address);
      return 0;
    });
  });
}

int32_t vqsim_ifwWriteRegister(const char* resourceName, uint64_t address, uint64_t value) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return vqsim::withTarget(resourceName, [&](vqsim::tTarget& target) {
      // A raw store with no mask, and it works whether or not the target is open.
      target.registers[address] = value;
      return 0;
    });
  });
}

}  // extern "C"
