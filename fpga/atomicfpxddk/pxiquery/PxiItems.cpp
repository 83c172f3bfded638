/*
 * Turns the query library's status-reporting calls into thrown vqerr::Exceptions while making sure
 * every handle and container opened along the way is closed on every path. checked runs one call
 * with a fresh status. openItem builds the owning item before checking, so a handle returned
 * alongside a failure is still owned. collectItems walks a container with the library's iterator,
 * copying each yielded item into the result. Items copy by asking the library to duplicate their
 * handle, and Session opens its own handle in its constructor.
 */
#include "fpga/atomicfpxddk/pxiquery/PxiItems.h"

#include <exception>
#include <type_traits>

#include "status/errors/Exception.h"

namespace vqqpxi {

// While another exception unwinds this returns silently, so a failure noticed during cleanup is
// dropped instead of throwing a second exception; otherwise the status is merged into the
// exception's own status and thrown.
void throwIfLibraryFailed(vqerr::Status& status) {
  if (!status.isError() || std::uncaught_exceptions() > 0) return;
  vqerr::Exception error;
  error.status.mergeMove(status);
  throw error;
}

namespace {

// One library call with a fresh status, thrown when it failed.
template <class Call>
auto checked(Call&& call) {
  vqerr::Status status;
  // The branch is chosen from the call's return type: a void call yields nothing, any other yields
  // its result only after the status check passed.
  if constexpr (std::is_void_v<decltype(call(&status))>) {
    call(&status);
    throwIfLibraryFailed(status);
  } else {
    auto result = call(&status);
    throwIfLibraryFailed(status);
    return result;
  }
}

// An item of class T opened by call: built on the returned handle before the
// status is looked at, so that a handle given with a failure is still closed.
template <class T, class Call>
T openItem(QPXILibrary* library, Call&& call) {
  vqerr::Status status;
  T item(call(&status), library);
  throwIfLibraryFailed(status);
  return item;
}

// Destroys a container on every path out of a scope.
class ContainerGuard {
 public:
  ContainerGuard(QPXILibrary* library, uint64_t container) noexcept : library_(library), container_(container) {}
  // Runs after the last iterator call, including when a checked call throws in the middle of the
  // walk.
  ~ContainerGuard() { library_->destroyItemContainer(container_); }
  ContainerGuard(const ContainerGuard&) = delete;
  ContainerGuard& operator=(const ContainerGuard&) = delete;

 private:
  QPXILibrary* library_;
  uint64_t container_;
};

}  // namespace

template <class T>
std::vector<T> collectItems(QPXILibrary* library, Handle handle, uint32_t kind) {
  const uint64_t container =
      checked([&](vqerr::Status* status) { return library->getItemContainer(handle, kind, status); });
  // Declared right after the container is obtained, so a throw from begin, end or nextItem still
  // destroys the container.
  const ContainerGuard guard(library, container);
  uint64_t iterator =
      checked([&](vqerr::Status* status) { return library->ItemIterator_begin(container, status); });
  std::vector<T> items;
  for (;;) {
    // End is fetched on every pass. nextItem updates iterator through its pointer, so with two
    // items the body runs twice and the third comparison breaks.
    const uint64_t end = checked([&](vqerr::Status* status) { return library->ItemIterator_end(container, status); });
    if (end == iterator) break;
    vqerr::Status status;
    {
      // The temporary is copied into the result (a second handle) and closed;
      // a failure of the call is thrown after that.
      const T item(library->ItemIterator_nextItem(container, &iterator, &status), library);
      // push_back copies through Item's copy constructor, which calls duplicate. If duplicate
      // fails it throws out of this block, and the temporary still closes its handle.
      items.push_back(item);
    }
    // When this throws, the items already collected are destroyed along with the vector, closing
    // their handles.
    throwIfLibraryFailed(status);
  }
  return items;
}

// The header declares only the template, so these five item classes are the only ones callers can
// collect.
template std::vector<Item> collectItems<Item>(QPXILibrary*, Handle, uint32_t);
template std::vector<Chassis> collectItems<Chassis>(QPXILibrary*, Handle, uint32_t);
template std::vector<Slot> collectItems<Slot>(QPXILibrary*, Handle, uint32_t);
template std::vector<TriggerBridge> collectItems<TriggerBridge>(QPXILibrary*, Handle, uint32_t);
template std::vector<Device> collectItems<Device>(QPXILibrary*, Handle, uint32_t);

// A copy of an empty item stays empty without calling the library.
Item::Item(const Item& other) : library_(other.library_), handle_(0) {
  if (other.handle_ == 0) return;
  vqerr::Status status;
  handle_ = library_->duplicate(other.handle_, &status);
  throwIfLibraryFailed(status);
}

Item::~Item() {
  if (library_ != nullptr) library_->close(handle_);
}

uint32_t Item::getU32Attribute(uint32_t attribute) {
  return checked([&](vqerr::Status* status) { return library_->getU32Attribute(handle_, attribute, status); });
}

const char* Item::getStringAttribute(uint32_t attribute) {
  return checked([&](vqerr::Status* status) { return library_->getStringAttribute(handle_, attribute, status); });
}

std::vector<Item> Item::getItems(uint32_t kind) { return collectItems<Item>(library_, handle_, kind); }

std::vector<Slot> Chassis::getSlots() { return collectItems<Slot>(library_, handle_, kSlotsOfChassis); }

std::vector<TriggerBridge> Chassis::getTriggerBridges() {
  return collectItems<TriggerBridge>(library_, handle_, kTriggerBridgesOfChassis);
}

Slot Device::openContainingSlot() {
  return openItem<Slot>(library_, [&](vqerr::Status* status) {
    return library_->openContainingItem(handle_, kContainingSlot, status);
  });
}

Chassis Device::openContainingChassis() {
  return openItem<Chassis>(library_, [&](vqerr::Status* status) {
    return library_->openContainingItem(handle_, kContainingChassis, status);
  });
}

// Function, device and bus are read in that order; any failed read throws before an address is
// built.
DeviceAddress Device::getAddress() {
  const uint32_t function = getU32Attribute(kPciFunctionNumber);
  const uint32_t device = getU32Attribute(kPciDeviceNumber);
  const uint32_t bus = getU32Attribute(kPciBusNumber);
  return DeviceAddress{0, bus, device, function};
}

std::vector<Device> Slot::getDevices() { return collectItems<Device>(library_, handle_, kDevicesOfSlot); }

Chassis Slot::openContainingChassis() {
  return openItem<Chassis>(library_, [&](vqerr::Status* status) {
    return library_->openContainingItem(handle_, kContainingChassis, status);
  });
}

Chassis TriggerBridge::openContainingChassis() {
  return openItem<Chassis>(library_, [&](vqerr::Status* status) {
    return library_->openContainingItem(handle_, kContainingChassis, status);
  });
}

// The base is built with handle 0 first, so handle_ is already in place when the session is opened
// into it.
Session::Session(uint32_t argument, QPXILibrary* library) : Item(0, library) {
  vqerr::Status status;
  handle_ = library_->openPXISession(argument, &status);
  // On a throw the base's destructor closes whatever handle came back.
  throwIfLibraryFailed(status);
}

Device Session::openDeviceByAddr(DeviceAddress address) {
  return openItem<Device>(library_, [&](vqerr::Status* status) {
    return library_->openDeviceByAddr(handle_, &address, status);
  });
}

Chassis Session::openChassisByNumber(uint32_t number) {
  return openItem<Chassis>(library_, [&](vqerr::Status* status) {
    return library_->openChassisByNumber(handle_, number, status);
  });
}

std::vector<Chassis> Session::getChassis() { return collectItems<Chassis>(library_, handle_, kChassisOfSession); }

uint32_t Session::waitForInvalidation(uint32_t argument) {
  return checked(
      [&](vqerr::Status* status) { return library_->waitForSessionInvalidation(handle_, argument, status); });
}

// The entry point takes no status, so a failed cancel is never reported.
void Session::cancelWaitForInvalidation() { library_->cancelWaitForInvalidation(handle_); }

}  // namespace vqqpxi
