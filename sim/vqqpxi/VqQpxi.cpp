// libvqqpxi.so.1 stand-in: the PXI query library over one simulated chassis
// (see README.md in this folder).
//
// Every handle and container handed out is an entry of one table; a handle
// names an object (session, chassis, slot, trigger bridge or device), and a
// container is a snapshot of the objects it lists. Devices are placed in
// slots by PCI address.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "sim/src/CEntry.h"
#include "vq8217hal_status.h"
#include "vqqpxisim.h"
#include "vqsim.h"
#include "vqsim_lib.h"

// The PCI address vqqpxi_openDeviceByAddr takes: four words, the first always
// 0. The entry point's type names it as the library's callers do.
namespace vqqpxi {
// Only bus, device and function take part in the lookup; a non-zero reserved word makes
// vqqpxi_openDeviceByAddr report VQQPXISIM_INVALID_PARAMETER before the placement is consulted.
struct DeviceAddress {
  uint32_t reserved;
  uint32_t bus;
  uint32_t device;
  uint32_t function;
};
}  // namespace vqqpxi

// The later entry points (the variant that lacks them keeps them local:
// only_first_eight.map).
#define VQQPXI_LATE_API VQQPXISIM_API

namespace {

using Handle = uint64_t;

// Passing this timeout makes vqqpxi_waitForSessionInvalidation wait with no time limit instead of
// using wait_for.
constexpr uint32_t kForever = 0xFFFFFFFFu;
// Added to the slot number to give the slot's 0x2005 attribute; slot 3, for example, answers
// 0x2503.
constexpr uint32_t kSlotValueBase = 0x2500;

// PCI address used both as the key of the placement map and as the identity of device objects.
// Comparison runs through std::tie: bus first, then device, then function. That is why devices in
// a slot are listed in that order, e.g. 4:0.0, then 4:1.0, then 5:0.0.
struct Address {
  uint32_t bus = 0;
  uint32_t device = 0;
  uint32_t function = 0;
  auto key() const { return std::tie(bus, device, function); }
  bool operator<(const Address& other) const { return key() < other.key(); }
  bool operator==(const Address& other) const { return key() == other.key(); }
};

// The kind decides which Object fields matter, which attributes a handle answers and which
// containing items and containers it can give.
enum class Kind { kSession, kChassis, kSlot, kTriggerBridge, kDevice };

// Plain value copied into handle entries and container snapshots with no link back to the
// placement. A device object therefore keeps its address after the device is moved or removed, and
// slot and chassis queries check the placement again.
struct Object {
  Kind kind = Kind::kSession;
  // Stays 0 for sessions and devices.
  uint32_t number = 0;  // chassis, slot or trigger bridge number
  Address address;      // device
  // Copy of State::epoch taken when the session was opened. Attribute 0 and the invalidation wait
  // compare it with the current epoch.
  uint64_t epoch = 0;   // session: the topology it describes
};

// One open handle: the object it names plus per-handle data. Erased only by vqqpxi_close or a
// reset.
struct HandleEntry {
  Object object;
  // Filled from describe() when the handle is opened. vqqpxi_getStringAttribute returns a pointer
  // into it, which std::map node stability keeps valid until the entry is erased.
  std::string text;       // string attribute 1, valid while the handle is open
  // Raised by vqqpxi_cancelWaitForInvalidation. A wait snapshots it and ends once it differs.
  uint64_t cancels = 0;   // session: cancelled waits
};

// The failure lets `skip` further calls through, then fails one call with `code` and is removed.
struct PendingFailure {
  uint32_t skip = 0;
  int32_t code = 0;
};

struct State {
  std::mutex mutex;
  std::condition_variable changed;
  // Handles and containers draw from this one counter, so their ids never collide. It starts at
  // 0x1000, which keeps 0, the failure result, out of the valid range. reset() leaves it alone, so
  // ids are not reused after a reset.
  uint64_t nextHandle = 0x1000;
  // Current topology generation. reset() and vqqpxisim_invalidateSessions raise it and never lower
  // it.
  uint64_t epoch = 1;
  std::map<Handle, HandleEntry> handles;
  // Container id to the snapshot of the objects it lists. Later placement changes do not alter a
  // snapshot already taken.
  std::map<uint64_t, std::vector<Object>> containers;
  // Device address to slot number (1 through VQQPXISIM_SLOT_COUNT); an address that is absent
  // means the device is not in the chassis.
  std::map<Address, uint32_t> placement;
  // Keyed by the full entry name. Only one pending failure per name; vqqpxisim_failCall overwrites
  // it.
  std::map<std::string, PendingFailure> failures;
  // One pair per entry call, in call order and including failed calls: the entry name and its
  // first handle or container argument (0 for vqqpxi_openPXISession).
  std::vector<std::pair<std::string, uint64_t>> log;

  // The caller must hold the mutex. Raising the epoch marks older sessions as not current. Because
  // handles are cleared too, every blocked wait wakes, no longer finds its session and returns 0.
  void reset() {
    handles.clear();
    containers.clear();
    placement.clear();
    // Puts back the one default device, function 0 of device 0 on the default bus, in the default
    // slot.
    placement[Address{VQSIM_DEFAULT_PCI_BUS, 0, 0}] = VQQPXISIM_DEFAULT_SLOT;
    failures.clear();
    log.clear();
    ++epoch;
    changed.notify_all();
  }
};

State& state() {
  // The function-local static runs this initializer once, even when first calls come concurrently.
  // The State is never deleted.
  static State* instance = [] {
    auto* created = new State;
    created->reset();
    return created;
  }();
  return *instance;
}

// Text of string attribute 1. For example, a device at bus 4, device 0, function 0 gives "device
// 4:0.0"; 64 bytes holds any of these forms.
std::string describe(const Object& object) {
  char text[64];
  switch (object.kind) {
    case Kind::kSession:
      std::snprintf(text, sizeof text, "session");
      break;
    case Kind::kChassis:
      std::snprintf(text, sizeof text, "chassis %u", object.number);
      break;
    case Kind::kSlot:
      std::snprintf(text, sizeof text, "slot %u", object.number);
      break;
    case Kind::kTriggerBridge:
      std::snprintf(text, sizeof text, "trigger bridge %u", object.number);
      break;
    case Kind::kDevice:
      std::snprintf(text, sizeof text, "device %u:%u.%u", object.address.bus, object.address.device,
                    object.address.function);
      break;
  }
  return text;
}

// Sets code and a small elaboration into the caller's status unless it holds
// an error already. The text goes into a buffer sized by the status's own
// callback, ending in the sentinel byte the caller's format expects.
void report(vq8217hal_Status* status, int32_t code, const char* function, const char* message) {
  // A status already holding an error keeps it, so the first error wins; a positive warning code
  // is overwritten.
  if (status == nullptr || status->code < 0) return;
  status->code = code;
  char text[256];
  const int length = std::snprintf(text, sizeof text, "{\"vqqpxi_debug\":{\"function\":\"%s\",\"message\":\"%s\"}}",
                                   function, message);
  // snprintf returns the length it wanted. At 256 or more the text was cut, so only the code is
  // set.
  if (length <= 0 || static_cast<size_t>(length) >= sizeof text) return;
  // One byte for the terminating NUL and one for the sentinel. A 40-character text needs 42 bytes:
  // text in bytes 0–39, NUL at 40, 'J' at 41.
  const uint32_t needed = static_cast<uint32_t>(length) + 2;
  // If the callback refuses or leaves the buffer too small, the status keeps only its code.
  if (status->reallocate == nullptr || !status->reallocate(status, needed) || status->json == nullptr ||
      status->capacity < needed) {
    return;
  }
  // Every byte except the last is zeroed, so the bytes between the NUL and the sentinel are zero
  // whenever the capacity exceeds `needed`.
  std::memset(status->json, 0, status->capacity - 1);
  std::memcpy(status->json, text, static_cast<size_t>(length) + 1);
  status->json[status->capacity - 1] = 'J';
}

// One call: logs it and says whether a scripted failure takes it.
class Call {
 public:
  // Takes the global mutex for the call's whole life, so entry points run one at a time except
  // while a wait has released it. The call is logged before any failure is decided. A failure from
  // vqsim_libEnter is checked first and leaves the local skip count untouched.
  Call(const char* name, uint64_t handle) : name_(name), lock_(state().mutex) {
    State& s = state();
    s.log.emplace_back(name, handle);
    if (int32_t scripted = 0; vqsim_libEnter("vqqpxi", name, handle, &scripted) == 1) {
      failure_ = scripted;  // reported like a scripted failure
      return;
    }
    const auto pending = s.failures.find(name);
    if (pending == s.failures.end()) return;
    // Worked case: with skip 2, the first two calls lower it to 0 and pass, the third fails and
    // erases the entry, and the fourth passes.
    if (pending->second.skip > 0) {
      --pending->second.skip;
      return;
    }
    failure_ = pending->second.code;
    s.failures.erase(pending);
  }

  // True (and the status filled) when this call was scripted to fail.
  bool failed(vq8217hal_Status* status) {
    // Reported with the message "scripted failure".
    if (failure_ == 0) return false;
    report(status, failure_, name_, "scripted failure");
    return true;
  }
  // For void entries, which have no status to fill.
  bool failed() const { return failure_ != 0; }

  // Reports code with message; returns a zero result of any type.
  int32_t fail(vq8217hal_Status* status, int32_t code, const char* message) {
    // A pointer-returning entry cannot return this int 0. vqqpxi_getStringAttribute therefore
    // calls fail and returns nullptr itself.
    report(status, code, name_, message);
    return 0;
  }

  // Lets vqqpxi_waitForSessionInvalidation hand the held lock to the condition variable. The mutex
  // is then released while the wait is blocked, and other calls go on.
  std::unique_lock<std::mutex>& lock() { return lock_; }

 private:
  const char* name_;
  std::unique_lock<std::mutex> lock_;
  // 0 means the call is not failing. vqqpxisim_failCall accepts only negative codes.
  int32_t failure_ = 0;
};

// The answer of an entry that ended on an exception: the memory-full (or
// software-fault) code in the caller's status, unless it holds an error
// already, and a zero result.
template <class Result>
auto failed(vq8217hal_Status* status) {
  // Void entries pass a null status, so for them the handler only ends the call.
  return [status](bool outOfMemory) -> Result {
    if (status != nullptr && status->code >= 0) {
      status->code = outOfMemory ? VQQPXISIM_MEMORY_FULL : VQQPXISIM_SOFTWARE_FAULT;
    }
    return vqsim::none<Result>();
  };
}

// The returned pointer is a map node. It stays valid until that handle is erased, and callers hold
// the mutex while using it.
HandleEntry* find(Handle handle) {
  const auto entry = state().handles.find(handle);
  return entry == state().handles.end() ? nullptr : &entry->second;
}

// Each open creates a new handle, even for an object already open. Each one counts in
// vqqpxisim_openHandleCount until it is closed.
Handle open(const Object& object) {
  State& s = state();
  const Handle handle = s.nextHandle++;
  s.handles[handle] = HandleEntry{object, describe(object), 0};
  return handle;
}

// The slot a device is placed in; 0 when it is not in the chassis.
uint32_t slotOf(const Address& address) {
  // 0 can mean "not placed" because valid slots start at 1.
  const auto place = state().placement.find(address);
  return place == state().placement.end() ? 0 : place->second;
}

Object chassisObject() { return Object{Kind::kChassis, VQQPXISIM_CHASSIS_NUMBER, {}, 0}; }
Object slotObject(uint32_t number) { return Object{Kind::kSlot, number, {}, 0}; }

// Slots are 1-based: 0 and VQQPXISIM_SLOT_COUNT + 1 fail.
bool validSlot(uint32_t number) { return number >= 1 && number <= VQQPXISIM_SLOT_COUNT; }

}  // namespace

extern "C" {

// Only argument 0 opens a session, which is stamped with the current epoch.
VQQPXISIM_API Handle vqqpxi_openPXISession(uint32_t argument, vq8217hal_Status* status) {
  return vqsim::guarded([&]() -> Handle {
    Call call("vqqpxi_openPXISession", 0);
    if (call.failed(status)) return 0;
    if (argument != 0) return call.fail(status, VQQPXISIM_INVALID_PARAMETER, "unknown session argument");
    return open(Object{Kind::kSession, 0, {}, state().epoch});
  }, failed<Handle>(status));
}

// The chassis can be opened only from a session handle and only under VQQPXISIM_CHASSIS_NUMBER.
VQQPXISIM_API Handle vqqpxi_openChassisByNumber(Handle session, uint32_t number, vq8217hal_Status* status) {
  return vqsim::guarded([&]() -> Handle {
    Call call("vqqpxi_openChassisByNumber", session);
    if (call.failed(status)) return 0;
    const HandleEntry* entry = find(session);
    if (entry == nullptr || entry->object.kind != Kind::kSession) {
      return call.fail(status, VQQPXISIM_INVALID_PARAMETER, "not a session");
    }
    if (number != VQQPXISIM_CHASSIS_NUMBER) return call.fail(status, VQQPXISIM_NOT_FOUND, "no such chassis");
    return open(chassisObject());
  }, failed<Handle>(status));
}

// The slot's occupancy is not checked, so an empty slot opens just like an occupied one.
VQQPXISIM_API Handle vqqpxi_openSlotByNumber(Handle item, uint32_t number, vq8217hal_Status* status) {
  return vqsim::guarded([&]() -> Handle {
    Call call("vqqpxi_openSlotByNumber", item);
    if (call.failed(status)) return 0;
    const HandleEntry* entry = find(item);
    if (entry == nullptr || (entry->object.kind != Kind::kSession && entry->object.kind != Kind::kChassis)) {
      return call.fail(status, VQQPXISIM_INVALID_PARAMETER, "not a session or chassis");
    }
    if (!validSlot(number)) return call.fail(status, VQQPXISIM_NOT_FOUND, "no such slot");
    return open(slotObject(number));
  }, failed<Handle>(status));
}

// Succeeds only for an address that has a placement. A device that is moved later keeps its
// handle.
VQQPXISIM_API Handle vqqpxi_openDeviceByAddr(Handle session, const vqqpxi::DeviceAddress* address,
                                              vq8217hal_Status* status) {
  return vqsim::guarded([&]() -> Handle {
    Call call("vqqpxi_openDeviceByAddr", session);
    if (call.failed(status)) return 0;
    const HandleEntry* entry = find(session);
    if (entry == nullptr || entry->object.kind != Kind::kSession) {
      return call.fail(status, VQQPXISIM_INVALID_PARAMETER, "not a session");
    }
    if (address == nullptr || address->reserved != 0) {
      return call.fail(status, VQQPXISIM_INVALID_PARAMETER, "bad address");
    }
    const Address pci{address->bus, address->device, address->function};
    if (slotOf(pci) == 0) return call.fail(status, VQQPXISIM_NOT_FOUND, "no device at that address");
    return open(Object{Kind::kDevice, 0, pci, 0});
  }, failed<Handle>(status));
}

// Kind 1 gives the chassis for a device, slot or trigger bridge, and kind 2 gives the slot for a
// device. Any other pairing is an invalid parameter. A device's placement is checked now, not when
// its handle was opened.
VQQPXISIM_API Handle vqqpxi_openContainingItem(Handle item, uint32_t kind, vq8217hal_Status* status) {
  return vqsim::guarded([&]() -> Handle {
    Call call("vqqpxi_openContainingItem", item);
    if (call.failed(status)) return 0;
    const HandleEntry* entry = find(item);
    if (entry == nullptr) return call.fail(status, VQQPXISIM_INVALID_PARAMETER, "unknown handle");
    const Object& object = entry->object;
    const bool contained = object.kind == Kind::kDevice || object.kind == Kind::kSlot ||
                           object.kind == Kind::kTriggerBridge;
    if (kind == 1 && contained) {
      if (object.kind == Kind::kDevice && slotOf(object.address) == 0) {
        return call.fail(status, VQQPXISIM_NOT_FOUND, "device left the chassis");
      }
      return open(chassisObject());
    }
    if (kind == 2 && object.kind == Kind::kDevice) {
      const uint32_t slot = slotOf(object.address);
      if (slot == 0) return call.fail(status, VQQPXISIM_NOT_FOUND, "device left the chassis");
      return open(slotObject(slot));
    }
    return call.fail(status, VQQPXISIM_INVALID_PARAMETER, "no containing item of that kind");
  }, failed<Handle>(status));
}

// Bus, device and function come from the stored address and are still answered after the device is
// removed. Chassis and slot for a device come from the current placement, so vqqpxisim_placeDevice
// changes what existing handles report.
VQQPXISIM_API uint32_t vqqpxi_getU32Attribute(Handle item, uint32_t attribute, vq8217hal_Status* status) {
  return vqsim::guarded([&]() -> uint32_t {
    Call call("vqqpxi_getU32Attribute", item);
    if (call.failed(status)) return 0;
    const HandleEntry* entry = find(item);
    if (entry == nullptr) return call.fail(status, VQQPXISIM_INVALID_PARAMETER, "unknown handle");
    const Object& object = entry->object;
    switch (object.kind) {
      case Kind::kSession:
        // 1 while the session's epoch is current, and 0 after any reset or invalidation since it
        // was opened.
        if (attribute == 0) return object.epoch == state().epoch ? 1 : 0;
        break;
      case Kind::kChassis:
        if (attribute == 0x1000) return object.number;
        break;
      case Kind::kSlot:
        if (attribute == 0x1000) return VQQPXISIM_CHASSIS_NUMBER;
        if (attribute == 0x2008) return object.number;
        if (attribute == 0x2005) return kSlotValueBase + object.number;
        break;
      case Kind::kTriggerBridge:
        if (attribute == 0x1000) return VQQPXISIM_CHASSIS_NUMBER;
        if (attribute == 0x4000) return object.number;
        break;
      case Kind::kDevice: {
        if (attribute == 0x3000) return object.address.bus;
        if (attribute == 0x3001) return object.address.device;
        if (attribute == 0x3002) return object.address.function;
        if (attribute != 0x1000 && attribute != 0x2008) break;
        const uint32_t slot = slotOf(object.address);
        if (slot == 0) return call.fail(status, VQQPXISIM_NOT_FOUND, "device left the chassis");
        return attribute == 0x1000 ? VQQPXISIM_CHASSIS_NUMBER : slot;
      }
    }
    return call.fail(status, VQQPXISIM_INVALID_PARAMETER, "unknown attribute");
  }, failed<uint32_t>(status));
}

// Every kind answers attribute 1. The pointer stays valid until the handle is closed or the state
// reset.
VQQPXISIM_API const char* vqqpxi_getStringAttribute(Handle item, uint32_t attribute, vq8217hal_Status* status) {
  return vqsim::guarded([&]() -> const char* {
    Call call("vqqpxi_getStringAttribute", item);
    if (call.failed(status)) return nullptr;
    const HandleEntry* entry = find(item);
    if (entry == nullptr) {
      call.fail(status, VQQPXISIM_INVALID_PARAMETER, "unknown handle");
      return nullptr;
    }
    if (attribute != 1) {
      call.fail(status, VQQPXISIM_INVALID_PARAMETER, "unknown attribute");
      return nullptr;
    }
    return entry->text.c_str();
  }, failed<const char*>(status));
}

// Builds the snapshot now. An empty slot gives an empty container rather than an error. The caller
// must destroy it, because it counts as an open handle.
VQQPXISIM_API uint64_t vqqpxi_getItemContainer(Handle item, uint32_t kind, vq8217hal_Status* status) {
  return vqsim::guarded([&]() -> uint64_t {
    Call call("vqqpxi_getItemContainer", item);
    if (call.failed(status)) return 0;
    const HandleEntry* entry = find(item);
    if (entry == nullptr) return call.fail(status, VQQPXISIM_INVALID_PARAMETER, "unknown handle");
    std::vector<Object> items;
    const Object& object = entry->object;
    if (object.kind == Kind::kSession && kind == 0) {
      items.push_back(chassisObject());
    } else if (object.kind == Kind::kChassis && kind == 0x1000) {
      for (uint32_t slot = 1; slot <= VQQPXISIM_SLOT_COUNT; ++slot) items.push_back(slotObject(slot));
    } else if (object.kind == Kind::kChassis && kind == 0x1001) {
      for (uint32_t bridge = 1; bridge <= VQQPXISIM_TRIGGER_BRIDGE_COUNT; ++bridge) {
        items.push_back(Object{Kind::kTriggerBridge, bridge, {}, 0});
      }
    } else if (object.kind == Kind::kSlot && kind == 0x2000) {
      // Iterating the map keeps the listed devices in address order.
      for (const auto& [address, slot] : state().placement) {  // ordered by address
        if (slot == object.number) items.push_back(Object{Kind::kDevice, 0, address, 0});
      }
    } else {
      return call.fail(status, VQQPXISIM_INVALID_PARAMETER, "no items of that kind");
    }
    // The container id comes from the same counter as handles.
    const uint64_t container = state().nextHandle++;
    state().containers[container] = std::move(items);
    return container;
  }, failed<uint64_t>(status));
}

// The copy is independent, so destroying one container leaves the other intact.
VQQPXI_LATE_API uint64_t vqqpxi_duplicateItemContainer(uint64_t container, vq8217hal_Status* status) {
  return vqsim::guarded([&]() -> uint64_t {
    Call call("vqqpxi_duplicateItemContainer", container);
    if (call.failed(status)) return 0;
    const auto found = state().containers.find(container);
    if (found == state().containers.end()) return call.fail(status, VQQPXISIM_INVALID_PARAMETER, "unknown container");
    const std::vector<Object> copy = found->second;
    const uint64_t duplicate = state().nextHandle++;
    state().containers[duplicate] = copy;
    return duplicate;
  }, failed<uint64_t>(status));
}

// The iterator is an index into the snapshot: begin always gives 0, and end gives the size.
VQQPXI_LATE_API uint64_t vqqpxi_ItemIterator_begin(uint64_t container, vq8217hal_Status* status) {
  return vqsim::guarded([&]() -> uint64_t {
    Call call("vqqpxi_ItemIterator_begin", container);
    if (call.failed(status)) return 0;
    if (state().containers.count(container) == 0) {
      return call.fail(status, VQQPXISIM_INVALID_PARAMETER, "unknown container");
    }
    return 0;
  }, failed<uint64_t>(status));
}

// Worked case: for three slots, begin gives 0. Each call opens a new handle for the element at the
// index and then advances it. After three calls the index is 3, equal to end, and a fourth call
// fails and leaves the index unchanged.
VQQPXI_LATE_API Handle vqqpxi_ItemIterator_nextItem(uint64_t container, uint64_t* iterator,
                                                    vq8217hal_Status* status) {
  return vqsim::guarded([&]() -> Handle {
    Call call("vqqpxi_ItemIterator_nextItem", container);
    if (call.failed(status)) return 0;
    const auto found = state().containers.find(container);
    if (found == state().containers.end() || iterator == nullptr || *iterator >= found->second.size()) {
      return call.fail(status, VQQPXISIM_INVALID_PARAMETER, "unknown container or iterator at its end");
    }
    const Object object = found->second[*iterator];
    ++*iterator;
    return open(object);
  }, failed<Handle>(status));
}

VQQPXI_LATE_API uint64_t vqqpxi_ItemIterator_end(uint64_t container, vq8217hal_Status* status) {
  return vqsim::guarded([&]() -> uint64_t {
    Call call("vqqpxi_ItemIterator_end", container);
    if (call.failed(status)) return 0;
    const auto found = state().containers.find(container);
    if (found == state().containers.end()) return call.fail(status, VQQPXISIM_INVALID_PARAMETER, "unknown container");
    return found->second.size();
  }, failed<uint64_t>(status));
}

// Erasing an unknown id does nothing. A scripted failure leaves the container in place and reports
// nothing.
VQQPXI_LATE_API void vqqpxi_destroyItemContainer(uint64_t container) {
  return vqsim::guarded([&]() -> void {
    Call call("vqqpxi_destroyItemContainer", container);
    if (!call.failed()) state().containers.erase(container);
  }, failed<void>(nullptr));
}

// The new handle gets its own text, so closing either handle leaves the other's string valid.
VQQPXI_LATE_API Handle vqqpxi_duplicate(Handle item, vq8217hal_Status* status) {
  return vqsim::guarded([&]() -> Handle {
    Call call("vqqpxi_duplicate", item);
    if (call.failed(status)) return 0;
    const HandleEntry* entry = find(item);
    if (entry == nullptr) return call.fail(status, VQQPXISIM_INVALID_PARAMETER, "unknown handle");
    const Object object = entry->object;
    return open(object);
  }, failed<Handle>(status));
}

// An unknown handle is ignored. A scripted failure keeps the handle open.
VQQPXI_LATE_API void vqqpxi_close(Handle item) {
  return vqsim::guarded([&]() -> void {
    Call call("vqqpxi_close", item);
    if (!call.failed()) state().handles.erase(item);
  }, failed<void>(nullptr));
}

// Worked case: a session opened at epoch 5 waits, then vqqpxisim_invalidateSessions raises the
// epoch to 6 and notifies, so the wait returns 1. A cancel makes it return 0 even if the epoch
// also moved.
VQQPXI_LATE_API uint32_t vqqpxi_waitForSessionInvalidation(Handle session, uint32_t timeoutMs,
                                                           vq8217hal_Status* status) {
  return vqsim::guarded([&]() -> uint32_t {
    Call call("vqqpxi_waitForSessionInvalidation", session);
    if (call.failed(status)) return 0;
    const HandleEntry* entry = find(session);
    if (entry == nullptr || entry->object.kind != Kind::kSession) {
      return call.fail(status, VQQPXISIM_INVALID_PARAMETER, "not a session");
    }
    // Copied before waiting, because the entry may be erased while the mutex is released.
    const uint64_t epoch = entry->object.epoch;
    const uint64_t cancels = entry->cancels;
    // Ends when the session is no longer current (1), or when the wait is
    // cancelled, the handle closed or the time is up (0).
    const auto done = [&] {
      const HandleEntry* now = find(session);
      return now == nullptr || now->cancels != cancels || state().epoch != epoch;
    };
    // Any timeout other than kForever uses wait_for, 0 included. With 0 the predicate is checked
    // once, so the call returns 1 only if the session was already invalidated.
    if (timeoutMs == kForever) {
      state().changed.wait(call.lock(), done);
    } else {
      state().changed.wait_for(call.lock(), std::chrono::milliseconds(timeoutMs), done);
    }
    // Looked up again because the handle may have been closed during the wait.
    const HandleEntry* now = find(session);
    return now != nullptr && now->cancels == cancels && state().epoch != epoch ? 1 : 0;
  }, failed<uint32_t>(status));
}

// Only waits already in progress on this session see the changed count. A wait that starts later
// snapshots the new count, so an earlier cancel has no effect on it. Waiters on other sessions
// wake, re-check and keep waiting.
VQQPXI_LATE_API void vqqpxi_cancelWaitForInvalidation(Handle session) {
  return vqsim::guarded([&]() -> void {
    Call call("vqqpxi_cancelWaitForInvalidation", session);
    if (call.failed()) return;
    if (HandleEntry* entry = find(session); entry != nullptr) ++entry->cancels;
    state().changed.notify_all();
  }, failed<void>(nullptr));
}

// Control interface.

VQQPXISIM_API int32_t vqqpxisim_reset(void) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    const std::lock_guard<std::mutex> lock(state().mutex);
    state().reset();
    return 0;
  });
}

// Slot 0 removes the device. Slots 1 through VQQPXISIM_SLOT_COUNT place it or move it, and any
// other slot gives -ERANGE without touching state. Placement changes neither raise the epoch nor
// change existing containers.
VQQPXISIM_API int32_t vqqpxisim_placeDevice(uint32_t bus, uint32_t device, uint32_t function, uint32_t slot) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (slot != 0 && !validSlot(slot)) return -ERANGE;
    const std::lock_guard<std::mutex> lock(state().mutex);
    if (slot == 0) {
      state().placement.erase(Address{bus, device, function});
    } else {
      state().placement[Address{bus, device, function}] = slot;
    }
    return 0;
  });
}

// Sessions opened after this carry the new epoch and are current.
VQQPXISIM_API int32_t vqqpxisim_invalidateSessions(void) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    const std::lock_guard<std::mutex> lock(state().mutex);
    ++state().epoch;
    state().changed.notify_all();
    return 0;
  });
}

VQQPXISIM_API int32_t vqqpxisim_failCall(const char* entryPoint, uint32_t skip, int32_t code) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    // The name must start with "vqqpxi_" and the code must be negative. A name no entry uses is
    // stored but never fires.
    if (entryPoint == nullptr || std::strncmp(entryPoint, "vqqpxi_", 7) != 0 || code >= 0) return -EINVAL;
    const std::lock_guard<std::mutex> lock(state().mutex);
    // Replaces any failure already pending for this name.
    state().failures[entryPoint] = PendingFailure{skip, code};
    return 0;
  });
}

VQQPXISIM_API size_t vqqpxisim_callLogSize(void) {
  return vqsim::guardedEntry<size_t>(0, 0, [&]() -> size_t {
    const std::lock_guard<std::mutex> lock(state().mutex);
    return state().log.size();
  });
}

VQQPXISIM_API int32_t vqqpxisim_callLogEntry(size_t index, char* name, size_t capacity, uint64_t* handle) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    const std::lock_guard<std::mutex> lock(state().mutex);
    if (index >= state().log.size()) return -ERANGE;
    const auto& [function, argument] = state().log[index];
    if (name != nullptr) {
      // The buffer needs room for the terminating NUL: "vqqpxi_close", 12 characters, needs a
      // capacity of 13.
      if (capacity <= function.size()) return -ENOBUFS;
      std::memcpy(name, function.c_str(), function.size() + 1);
    }
    if (handle != nullptr) *handle = argument;
    return 0;
  });
}

VQQPXISIM_API int32_t vqqpxisim_clearCallLog(void) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    const std::lock_guard<std::mutex> lock(state().mutex);
    // Only the log is cleared; pending failures and open handles stay.
    state().log.clear();
    return 0;
  });
}

VQQPXISIM_API size_t vqqpxisim_openHandleCount(void) {
  return vqsim::guardedEntry<size_t>(0, 0, [&]() -> size_t {
    const std::lock_guard<std::mutex> lock(state().mutex);
    // Handles and containers are counted together, so a leak of either shows up in the total.
    return state().handles.size() + state().containers.size();
  });
}

}  // extern "C"
