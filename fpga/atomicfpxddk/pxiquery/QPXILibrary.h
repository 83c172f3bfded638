// The PXI query library, libvqqpxi.so.1: it knows the PXI topology of the
// system (chassis, slots, trigger bridges and the devices in them). It is
// loaded at run time by name; without it the kit works without PXI topology.
//
// Every entry point that can fail takes a status record (vq8217hal_Status) as
// its last argument, fills it on failure and returns its result directly; the
// operations below take the same record as a vqerr::Status. Handles,
// containers and iterators are opaque 64-bit values.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fpga/atomicfpxddk/user/devicemanager/PxiQuery.h"
#include "status/errors/Status.h"

namespace vqqpxi {

// A PCI address as the library takes it; the first word is always 0.
struct DeviceAddress {
  uint32_t reserved = 0;
  uint32_t bus = 0;
  uint32_t device = 0;
  uint32_t function = 0;
};

using Handle = uint64_t;

// Item kinds of vqqpxi_getItemContainer.
inline constexpr uint32_t kChassisOfSession = 0;
inline constexpr uint32_t kSlotsOfChassis = 0x1000;
inline constexpr uint32_t kTriggerBridgesOfChassis = 0x1001;
inline constexpr uint32_t kDevicesOfSlot = 0x2000;
// Kinds of vqqpxi_openContainingItem.
inline constexpr uint32_t kContainingChassis = 1;
inline constexpr uint32_t kContainingSlot = 2;

// Attributes read with vqqpxi_getU32Attribute.
inline constexpr uint32_t kSessionIsCurrent = 0;     // session: non-zero while its topology is current
inline constexpr uint32_t kChassisNumber = 0x1000;   // device (and chassis)
inline constexpr uint32_t kSlotAttribute8197 = 0x2005;  // slot: passed on as device attribute 30
inline constexpr uint32_t kSlotNumber = 0x2008;      // device (and slot)
inline constexpr uint32_t kPciBusNumber = 0x3000;    // device
inline constexpr uint32_t kPciDeviceNumber = 0x3001;
inline constexpr uint32_t kPciFunctionNumber = 0x3002;

// The entry points in the order they are resolved: operation name, result,
// parameters and the argument list that forwards them.
#define VQQPXI_ENTRY_POINTS(X)                                                                                  \
  X(openPXISession, Handle, (uint32_t argument, vqerr::Status * status), (argument, status))                   \
  X(openChassisByNumber, Handle, (Handle session, uint32_t number, vqerr::Status * status),                   \
    (session, number, status))                                                                                  \
  X(openSlotByNumber, Handle, (Handle item, uint32_t number, vqerr::Status * status), (item, number, status))   \
  X(openDeviceByAddr, Handle, (Handle session, const DeviceAddress* address, vqerr::Status* status),           \
    (session, address, status))                                                                                 \
  X(openContainingItem, Handle, (Handle item, uint32_t kind, vqerr::Status * status), (item, kind, status))     \
  X(getU32Attribute, uint32_t, (Handle item, uint32_t attribute, vqerr::Status * status),                      \
    (item, attribute, status))                                                                                  \
  X(getStringAttribute, const char*, (Handle item, uint32_t attribute, vqerr::Status* status),                 \
    (item, attribute, status))                                                                                  \
  X(getItemContainer, uint64_t, (Handle item, uint32_t kind, vqerr::Status * status), (item, kind, status))     \
  X(duplicateItemContainer, uint64_t, (uint64_t container, vqerr::Status * status), (container, status))        \
  X(ItemIterator_begin, uint64_t, (uint64_t container, vqerr::Status * status), (container, status))            \
  X(ItemIterator_nextItem, Handle, (uint64_t container, uint64_t * iterator, vqerr::Status * status),          \
    (container, iterator, status))                                                                              \
  X(ItemIterator_end, uint64_t, (uint64_t container, vqerr::Status * status), (container, status))              \
  X(destroyItemContainer, void, (uint64_t container), (container))                                             \
  X(duplicate, Handle, (Handle item, vqerr::Status * status), (item, status))                                   \
  X(close, void, (Handle item), (item))                                                                         \
  X(waitForSessionInvalidation, uint32_t, (Handle session, uint32_t argument, vqerr::Status * status),          \
    (session, argument, status))                                                                                \
  X(cancelWaitForInvalidation, void, (Handle session), (session))

// The library as the item classes use it: one operation per entry point.
class QPXILibrary {
 public:
  virtual ~QPXILibrary() = default;
#define VQQPXI_DECLARE_OPERATION(name, Result, Parameters, Arguments) virtual Result name Parameters = 0;
  VQQPXI_ENTRY_POINTS(VQQPXI_DECLARE_OPERATION)
#undef VQQPXI_DECLARE_OPERATION
};

namespace entrypoint {

// An entry point's own type: the operation's, with the C status record where
// the operation takes a vqerr::Status (a call through a pointer of another
// function type is undefined).
template <class Parameter>
struct CParameter {
  using type = Parameter;
};
template <>
struct CParameter<vqerr::Status*> {
  using type = vq8217hal_Status*;
};
template <class Operation>
struct Pointer;
template <class Result, class... Parameters>
struct Pointer<Result (QPXILibrary::*)(Parameters...)> {
  using type = Result (*)(typename CParameter<Parameters>::type...);
};

inline vq8217hal_Status* argument(vqerr::Status* status) noexcept {
  return status == nullptr ? nullptr : status->record();
}
template <class Argument>
Argument argument(Argument value) noexcept {
  return value;
}

// Calls an entry point with the operation's arguments.
template <class Function, class... Arguments>
auto call(Function function, Arguments... arguments) {
  return function(argument(arguments)...);
}

}  // namespace entrypoint

#define VQQPXI_ARGUMENT_LIST(...) __VA_ARGS__

// The library loaded by name and its entry points resolved by name. Each
// operation calls its entry point without any check: a caller must know that
// loading succeeded.
class DynamicQPXILibrary : public QPXILibrary {
 public:
  static constexpr const char* kLibraryName = "libvqqpxi.so.1";
  static constexpr size_t kEntryPointCount = 17;

  // Loads the library and resolves the entry points in order. A failure goes
  // into status (-52005 with the loader's elaboration), is not thrown, and
  // leaves the entry point that failed and every later one null. Nothing is
  // loaded when status already holds an error.
  explicit DynamicQPXILibrary(vqerr::Status* status);
  ~DynamicQPXILibrary() override;
  DynamicQPXILibrary(const DynamicQPXILibrary&) = delete;
  DynamicQPXILibrary& operator=(const DynamicQPXILibrary&) = delete;

  bool isLoaded() const noexcept { return library_ != nullptr; }
  // Whether entry point index (in resolution order) was resolved.
  bool hasEntryPoint(size_t index) const noexcept;

#define VQQPXI_DECLARE_OVERRIDE(name, Result, Parameters, Arguments) \
  Result name Parameters override { return entrypoint::call(name##_, VQQPXI_ARGUMENT_LIST Arguments); }
  VQQPXI_ENTRY_POINTS(VQQPXI_DECLARE_OVERRIDE)
#undef VQQPXI_DECLARE_OVERRIDE
#undef VQQPXI_ARGUMENT_LIST

 private:
  void* library_ = nullptr;
#define VQQPXI_DECLARE_POINTER(name, Result, Parameters, Arguments) \
  entrypoint::Pointer<decltype(&QPXILibrary::name)>::type name##_ = nullptr;
  VQQPXI_ENTRY_POINTS(VQQPXI_DECLARE_POINTER)
#undef VQQPXI_DECLARE_POINTER
};

}  // namespace vqqpxi

namespace vqfpx {

// The kit's instance of the PXI query library; `loaded` tells its users
// whether loading succeeded, and every user checks it before the first call.
// It also serves the device manager and the token generator: isLoaded()
// answers `loaded`, and its sessions read a device's chassis and slot.
class QPxiLibrary : public vqqpxi::DynamicQPXILibrary, public IPxiQueryLibrary {
 public:
  explicit QPxiLibrary(vqerr::Status* status) : DynamicQPXILibrary(status) {}

  bool isLoaded() const override { return loaded; }
  // A session opened with argument 0; failures (and a library that is not
  // loaded, -52010) are thrown.
  std::unique_ptr<IPxiQuerySession> openSession() override;
  // The session lives on the stack: nothing is allocated before it opens.
  void readLocationInOwnSession(uint32_t bus, uint32_t device, uint32_t function, uint32_t& chassis,
                                uint32_t& slot) override;

  bool loaded = false;
};

// Loads the library with a fresh status and sets `loaded` when that status
// holds no error. A missing library or entry point is no error: the status
// is dropped and the flag stays clear.
std::unique_ptr<QPxiLibrary> loadQPxiLibrary();

}  // namespace vqfpx
