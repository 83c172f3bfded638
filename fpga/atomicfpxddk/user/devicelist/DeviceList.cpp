/*
 * Builds the host's device list from the device manager's records. refresh replaces the list with
 * one Device per record and keeps the generation the manager reported, and hasChanged later
 * compares against that generation. Each Device gets the session factory, the alias manager and
 * the resolver, which looks up devices by persistent token in the current list. Failures are
 * written into the caller's status at a fixed boundary site, either by reportExceptions or
 * directly by record. Change handlers go to both the device manager and the alias manager.
 */
#include "fpga/atomicfpxddk/user/devicelist/DeviceList.h"

#include "fpga/atomicfpxddk/bitfile/KitError.h"
#include "fpga/atomicfpxddk/boundary/ExceptionStatus.h"
#include "status/errors/codes.h"

namespace vqfpx {
namespace {

constexpr const char* kDeviceListFile = "atomicfpxddk/user/devicelist/DeviceList";

constexpr BoundarySite kRefreshSite{VQ_COMPONENT_NAME, kDeviceListFile, 42};
constexpr BoundarySite kGetDeviceSite{VQ_COMPONENT_NAME, kDeviceListFile, 62};
constexpr BoundarySite kNullHandlerSite{VQ_COMPONENT_NAME, kDeviceListFile, 84};
constexpr BoundarySite kRegisterSite{VQ_COMPONENT_NAME, kDeviceListFile, 93};
constexpr BoundarySite kUnregisterSite{VQ_COMPONENT_NAME, kDeviceListFile, 109};

// A null status means the code is not recorded anywhere.
void record(nVQAPALS100::tStatus* status, const BoundarySite& site, int32_t code) noexcept {
  if (status != nullptr) {
    status->setCode(code, site.component, site.file, site.line);
  }
}

char foldAscii(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds only the ASCII letters A to Z; other bytes must be equal as they are.
bool tokensMatch(const char* a, const char* b) noexcept {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (foldAscii(*a) != foldAscii(*b)) {
      return false;
    }
  }
  // Both strings must end together: "abc" against "ABCD" stops with *a at NUL and *b at 'D', so it
  // returns false.
  return *a == *b;
}

}  // namespace

IDevice* DeviceList::DeviceResolver::resolve(const char* persistentToken) {
  // Linear scan of the list as it stands now; the first match wins and no match gives null.
  for (const auto& device : *devices_) {
    if (tokensMatch(device->getPersistentToken(0), persistentToken)) {
      return device.get();
    }
  }
  return nullptr;
}

DeviceList::DeviceList(IDeviceDiscoverer* deviceManager, ISessionFactory* sessionFactory,
                       IAliasManager* aliasManager)
    : deviceManager_(deviceManager), sessionFactory_(sessionFactory), aliasManager_(aliasManager) {}

// Until the first successful refresh, generation_ is still kNeverRefreshed.
int32_t DeviceList::hasChanged() { return deviceManager_->hasChanged(generation_) ? 1 : 0; }

void DeviceList::refresh(nVQAPALS100::tStatus* status) {
  // Cleared first, and generation_ is set only after every Device is made, so a failure leaves an
  // empty or partial list with the old generation.
  devices_.clear();
  reportExceptions(status, kRefreshSite, [&] {
    uint64_t generation = 0;
    const std::vector<std::shared_ptr<DeviceInfo>> records = deviceManager_->getDevices(generation);
    devices_.reserve(records.size());
    for (const auto& record : records) {
      devices_.push_back(std::make_unique<Device>(record, sessionFactory_, aliasManager_, &resolver_));
    }
    generation_ = generation;
  });
}

IDevice* DeviceList::getDevice(uint32_t index, int32_t interfaceVersion, nVQAPALS100::tStatus* status) {
  if (interfaceVersion != 0) {
    // A nonzero version goes through the exception path rather than record, and no device is
    // returned.
    reportExceptions(status, kGetDeviceSite, [] { throwError(kErrorUnknownRequest); });
    return nullptr;
  }
  // An empty list makes every index invalid, including 0.
  if (index >= devices_.size()) {
    record(status, kGetDeviceSite, vqerr::vqapalerr_invalidParameter);
    return nullptr;
  }
  return devices_[index].get();
}

void DeviceList::registerChangeHandler(IChangeNotificationHandler* handler, nVQAPALS100::tStatus* status) {
  // The status is written or read before anything else: without one there
  // is nothing to report to, and nothing is registered.
  if (status == nullptr) {
    return;
  }
  nVQAPALS100::tStatus& target = *status;
  if (handler == nullptr) {
    record(&target, kNullHandlerSite, vqerr::vqapalerr_invalidParameter);
  }
  // An error already held by the caller's status, or the null handler just recorded, stops the
  // registration.
  if (target.isError()) {
    return;
  }
  reportExceptions(&target, kRegisterSite, [&] {
    deviceManager_->addChangeListener(handler);
    aliasManager_->registerChangeHandler(handler);
  });
  if (target.isError()) {
    // Taken back from the device manager only; the alias manager keeps a
    // registration it made (its handler set adds nothing when it fails).
    nVQAPALS100::tStatus dropped;
    reportExceptions(&dropped, kRegisterSite, [&] { deviceManager_->removeChangeListener(handler); });
  }
}

void DeviceList::unregisterChangeHandler(IChangeNotificationHandler* handler) {
  // A null handler touches neither manager.
  if (handler == nullptr) {
    return;
  }
  // What the removals throw is dropped; a failing removal ends them.
  nVQAPALS100::tStatus dropped;
  reportExceptions(&dropped, kUnregisterSite, [&] {
    deviceManager_->removeChangeListener(handler);
    aliasManager_->unregisterChangeHandler(handler);
  });
}

}  // namespace vqfpx
