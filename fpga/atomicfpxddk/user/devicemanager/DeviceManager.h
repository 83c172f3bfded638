// The device manager: the list of this model's FPGA devices present in the
// system, each with its persistent token and name, and per device one shared
// kernel interface proxy and one shared user-mode FPGA object, both kept only
// weakly (they live exactly as long as their users).
//
// The notification observer rescans whenever the kernel reports a change of
// device interfaces (start it with notificationObserver().start(manager));
// listeners are told after every rescan, on the thread that rescanned,
// without the map mutex held.
//
//   DeviceManagerPxiTemplate<sdihal::tInterfaceProxy_atomicfpxddktrx> manager(
//       kKitInterfaceName, atomicfpxhal::pciModelNameIdentifier(), pxiLibrary);
//   manager.setFpgaBuilder(...);   // how a device's FPGA object is made
//   manager.refreshDevices();
//   manager.notificationObserver().start(&manager);
#pragma once
#include <algorithm>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fpga/atomicfpxddk/IChangeNotificationHandler.h"
#include "fpga/atomicfpxddk/bitfile/KitError.h"
#include "fpga/atomicfpxddk/boundary/ExceptionStatus.h"
#include "fpga/atomicfpxddk/proxy/AutoOpenCloseInterfaceProxy.h"
#include "fpga/atomicfpxddk/user/devicemanager/DeviceInfo.h"
#include "fpga/atomicfpxddk/user/devicemanager/DeviceNotificationObserver.h"
#include "fpga/atomicfpxddk/user/devicemanager/ICallbackVoid.h"
#include "fpga/atomicfpxddk/user/devicemanager/PciModelNameIdentifier.h"
#include "fpga/atomicfpxddk/user/devicemanager/PersistentToken.h"
#include "fpga/atomicfpxddk/user/devicemanager/PxiQuery.h"
#include "fpga/atomicfpxddk/user/sync/ReaderWriterLock.h"
#include "status/errors/codes.h"
#include "status/vqjsonconfig/APALDeviceIterator.h"

namespace vqfpx {

namespace user {
class Fpga;
}

// The kernel device interface of the FPGA-access kit.
inline constexpr const char* kKitInterfaceName = "vq8217k_atomicfpxddktrx";

// The device list as the alias functions and the device list see it.
class IDeviceDiscoverer {
 public:
  virtual ~IDeviceDiscoverer() = default;
  // Whether the devices may have changed since that generation.
  virtual bool hasChanged(uint64_t generation) = 0;
  // One record per device in interface path order; generation receives the
  // current generation.
  virtual std::vector<std::shared_ptr<DeviceInfo>> getDevices(uint64_t& generation) = 0;
  // Told after every rescan; null is ignored, duplicates are allowed.
  virtual void addChangeListener(IChangeNotificationHandler* handler) = 0;
  // Removes every registration of the handler; waits for a running notification.
  virtual void removeChangeListener(IChangeNotificationHandler* handler) = 0;
};

template <class Proxy, class FpgaObject = user::Fpga>
class IDeviceManager : public IDeviceDiscoverer {
 public:
  using ProxyHolder = AutoOpenCloseInterfaceProxy<Proxy>;
  using Resources = std::pair<std::shared_ptr<ProxyHolder>, std::shared_ptr<FpgaObject>>;

  virtual std::shared_ptr<ProxyHolder> getInterfaceProxy(const std::string& interfacePath) = 0;
  virtual Resources getDeviceResources(const std::string& interfacePath) = 0;
  virtual void refreshDevices() = 0;
};

namespace detail {

// Runs a mutex's initialisation and throws its failure (-52003).
void initialiseOrThrow(sync::RecursiveMutex& mutex);
// 0x10000000 | bus << 16 | (255 - device) << 8 | function.
uint32_t locationCode(uint32_t bus, uint32_t device, uint32_t function) noexcept;
// The sites whose failures are mapped into dropped statuses.
extern const BoundarySite kEnumerateSite;
extern const BoundarySite kPxiLookUpSite;
extern const BoundarySite kPxiLocationSite;

}  // namespace detail

template <class Proxy, class FpgaObject = user::Fpga>
class DeviceManagerTemplate : public IDeviceManager<Proxy, FpgaObject>, public ICallbackVoid {
 public:
  using Base = IDeviceManager<Proxy, FpgaObject>;
  using typename Base::ProxyHolder;
  using typename Base::Resources;
  // Makes the FPGA object of a device over its proxy.
  using FpgaBuilder = std::function<std::shared_ptr<FpgaObject>(const std::shared_ptr<ProxyHolder>&)>;

  struct DeviceEntry {
    std::string persistentToken;
    std::string deviceName;
    uint32_t locationCode = 0;
    std::string interfacePath;
    const char* interfaceName = nullptr;
    std::weak_ptr<ProxyHolder> proxy;
    std::weak_ptr<FpgaObject> fpga;
  };

  // The name text is borrowed. Mutex failures are thrown (-52003).
  explicit DeviceManagerTemplate(const char* interfaceName) : interfaceName_(interfaceName) {
    detail::initialiseOrThrow(mapMutex_);
    observer_ = std::make_unique<DeviceNotificationObserver>(interfaceName_);
    detail::initialiseOrThrow(listenerMutex_);
  }
  ~DeviceManagerTemplate() override { stopObserver(); }
  DeviceManagerTemplate(const DeviceManagerTemplate&) = delete;
  DeviceManagerTemplate& operator=(const DeviceManagerTemplate&) = delete;

  bool hasChanged(uint64_t generation) override {
    const sync::ScopedLock lock(mapMutex_);
    return generation != generation_;
  }

  std::vector<std::shared_ptr<DeviceInfo>> getDevices(uint64_t& generation) override {
    const sync::ScopedLock lock(mapMutex_);
    std::vector<std::shared_ptr<DeviceInfo>> devices;
    devices.reserve(map_.size());
    for (const auto& [path, entry] : map_) {
      devices.push_back(std::make_shared<DeviceInfo>(
          DeviceInfo{entry.persistentToken, entry.deviceName, entry.locationCode, entry.interfacePath,
                     entry.interfaceName}));
    }
    generation = generation_;
    return devices;
  }

  void addChangeListener(IChangeNotificationHandler* handler) override {
    if (handler == nullptr) {
      return;
    }
    const sync::ScopedLock lock(listenerMutex_);
    listeners_.push_back(handler);
  }

  void removeChangeListener(IChangeNotificationHandler* handler) override {
    const sync::ScopedLock lock(listenerMutex_);
    listeners_.remove(handler);
  }

  std::shared_ptr<ProxyHolder> getInterfaceProxy(const std::string& interfacePath) override {
    return getDeviceResources(interfacePath).first;
  }

  Resources getDeviceResources(const std::string& interfacePath) override {
    const sync::ScopedLock lock(mapMutex_);
    const auto found = map_.find(interfacePath);
    if (found == map_.end()) {
      throwError(vqerr::vqapalerr_resourceNotFound);
    }
    DeviceEntry& entry = found->second;
    std::shared_ptr<ProxyHolder> proxy = entry.proxy.lock();
    std::shared_ptr<FpgaObject> fpga = entry.fpga.lock();
    bool proxyUsable = false;
    if (proxy != nullptr) {
      nVQAPALS100::tStatus status;
      proxyUsable = proxy->isInterfaceValid(status) && status.isNotError();
    }
    if (proxyUsable && fpga != nullptr) {
      return {proxy, fpga};
    }
    if (!proxyUsable) {
      // A proxy that cannot be opened throws and leaves the entry as it was.
      proxy = std::make_shared<ProxyHolder>(entry.interfacePath.c_str());
      entry.proxy = proxy;
    }
    if (!fpgaBuilder_) {
      throwError(vqerr::vqapalerr_resourceNotInitialized);
    }
    fpga = fpgaBuilder_(proxy);
    entry.fpga = fpga;
    return {proxy, fpga};
  }

  // Rescans, then tells every listener in registration order. A failing
  // enumeration is thrown before any listener is told; a listener that throws
  // ends the round, its exception passing on to the caller.
  void refreshDevices() override {
    {
      const sync::ScopedLock lock(mapMutex_);
      rescanDevices();
    }
    const sync::ScopedLock lock(listenerMutex_);
    for (IChangeNotificationHandler* listener : listeners_) {
      listener->notify();
    }
  }

  // The records of the devices present now, in enumeration order.
  virtual std::vector<std::shared_ptr<DeviceEntry>> enumerateDevices() = 0;

  // The observer's callback: a rescan.
  void call() override { refreshDevices(); }

  void setFpgaBuilder(FpgaBuilder builder) {
    const sync::ScopedLock lock(mapMutex_);
    fpgaBuilder_ = std::move(builder);
  }

  // Until stopNotifications().
  DeviceNotificationObserver& notificationObserver() noexcept { return *observer_; }

  // Stops and joins the observer for good (as the destruction would) and
  // keeps the rest: the records, the generation and the listeners stay, are
  // read and changed as before, and a rescan is made only when asked for.
  // Not to be run on two threads at once.
  void stopNotifications() noexcept { stopObserver(); }

  const char* interfaceName() const noexcept { return interfaceName_; }

 protected:
  // Under the map mutex. Entries whose token is gone are dropped; entries
  // whose path is listed again are updated in place and keep their proxy and
  // FPGA object; new paths get new entries; then the generation steps. A
  // failing enumeration leaves the map and the generation as they were; a
  // new entry that cannot be made fails the rescan with the entries before
  // it done and the generation as it was.
  void rescanDevices() {
    const std::vector<std::shared_ptr<DeviceEntry>> records = enumerateDevices();
    std::erase_if(map_, [&](const auto& item) {
      return std::none_of(records.begin(), records.end(), [&](const std::shared_ptr<DeviceEntry>& record) {
        return record->persistentToken == item.second.persistentToken;
      });
    });
    for (const auto& record : records) {
      const auto found = map_.find(record->interfacePath);
      if (found == map_.end()) {
        map_.emplace(record->interfacePath, DeviceEntry{record->persistentToken, record->deviceName,
                                                        record->locationCode, record->interfacePath,
                                                        record->interfaceName, {}, {}});
      } else {
        DeviceEntry& entry = found->second;
        entry.persistentToken = record->persistentToken;
        entry.deviceName = record->deviceName;
        entry.locationCode = record->locationCode;
        entry.interfacePath = record->interfacePath;
        entry.interfaceName = record->interfaceName;
      }
    }
    ++generation_;
  }

  // The observer calls back into the most derived object; it is stopped and
  // joined before any part of the manager goes away.
  void stopObserver() noexcept { observer_.reset(); }

  const char* interfaceName_;
  std::map<std::string, DeviceEntry> map_;
  sync::RecursiveMutex mapMutex_;
  std::unique_ptr<DeviceNotificationObserver> observer_;
  std::list<IChangeNotificationHandler*> listeners_;
  sync::RecursiveMutex listenerMutex_;
  uint64_t generation_ = 0;
  FpgaBuilder fpgaBuilder_;
};

template <class Proxy, class FpgaObject = user::Fpga>
class DeviceManagerPxiTemplate final : public DeviceManagerTemplate<Proxy, FpgaObject> {
 public:
  using Base = DeviceManagerTemplate<Proxy, FpgaObject>;
  using typename Base::DeviceEntry;

  // The identifier and the library are borrowed; the library may be null
  // (as good as not loaded).
  DeviceManagerPxiTemplate(const char* interfaceName, const IPciModelNameIdentifier& identifier,
                           IPxiQueryLibrary* library)
      : Base(interfaceName), identifier_(identifier), library_(library) {
    // With the library loaded, a session that cannot be opened fails the
    // construction (and with it the plug-in's start).
    if (libraryLoaded()) {
      session_ = library_->openSession();
    }
  }
  ~DeviceManagerPxiTemplate() override {
    this->stopObserver();
    session_.reset();
  }

  // A failing validity query of the PXI session passes on to the caller.
  bool hasChanged(uint64_t generation) override {
    const sync::ScopedLock lock(this->mapMutex_);
    if (generation != this->generation_) {
      return true;
    }
    return libraryLoaded() && !sessionValid();
  }

  // Rescans first when the PXI session is gone or stale; a failing validity
  // query passes on to the caller.
  std::vector<std::shared_ptr<DeviceInfo>> getDevices(uint64_t& generation) override {
    const sync::ScopedLock lock(this->mapMutex_);
    if (libraryLoaded() && !sessionValid()) {
      this->rescanDevices();
    }
    return Base::getDevices(generation);
  }

  std::vector<std::shared_ptr<DeviceEntry>> enumerateDevices() override {
    std::vector<std::shared_ptr<DeviceEntry>> records;
    vqjsonconfig::internal::APALDeviceIteratorPCI iterator(this->interfaceName_);
    for (; !iterator.atEnd(); iterator.next()) {
      // A device that cannot be read is left out of this rescan. Running out
      // of memory fails the rescan instead: the device is there, and leaving
      // it out would drop it from the map.
      nVQAPALS100::tStatus dropped;
      reportExceptionsButMemory(&dropped, detail::kEnumerateSite, [&] { records.push_back(readDevice(iterator)); });
    }
    return records;
  }

 private:
  bool libraryLoaded() const { return library_ != nullptr && library_->isLoaded(); }

  // Under the map mutex. A failing validity query is thrown: the callers
  // decide what it means for them.
  bool sessionValid() { return session_ != nullptr && session_->isValid(); }

  std::shared_ptr<DeviceEntry> readDevice(vqjsonconfig::internal::APALDeviceIteratorPCI& iterator) {
    uint32_t bus = 0;
    uint32_t device = 0;
    uint32_t function = 0;
    uint32_t vendor = 0;
    uint32_t deviceId = 0;
    uint32_t subsystem = 0;
    iterator.getBusPropertyU32("pciBusNumber", bus);
    iterator.getBusPropertyU32("pciDeviceNumber", device);
    iterator.getBusPropertyU32("pciFunctionNumber", function);
    iterator.getBusPropertyU32("pciVendorID", vendor);
    iterator.getBusPropertyU32("pciDeviceID", deviceId);
    iterator.getBusPropertyU32("pciSubsystemID", subsystem);
    const std::string model = identifier_.getModelName(vendor, deviceId, subsystem);

    std::string token;
    std::string name;
    if (!getPxiLocation(bus, device, function, model, token, name)) {
      std::string slotPath;
      iterator.getBusPropertyString("pciSlotPath", slotPath);
      token = makePciToken(model, slotPath);
      name.clear();
    }
    const uint32_t code = detail::locationCode(bus, device, function);
    std::string path = iterator.getInterfacePath();
    return std::make_shared<DeviceEntry>(
        DeviceEntry{std::move(token), std::move(name), code, std::move(path), this->interfaceName_, {}, {}});
  }

  // Under the map mutex (the PXI session is used only there). Running out of
  // memory passes on: the device would otherwise get its other token.
  bool getPxiLocation(uint32_t bus, uint32_t device, uint32_t function, const std::string& model,
                      std::string& token, std::string& name) {
    if (!libraryLoaded()) {
      return false;
    }
    bool found = false;
    nVQAPALS100::tStatus dropped;
    // A failing validity query, like any failure here, gives no PXI location
    // (and keeps the session as it is).
    reportExceptionsButMemory(&dropped, detail::kPxiLocationSite, [&] {
      if (!sessionValid()) {
        // The new session first, then the old one goes.
        std::unique_ptr<IPxiQuerySession> fresh = library_->openSession();
        session_ = std::move(fresh);
      }
      if (session_ == nullptr) {
        return;
      }
      uint32_t chassis = 0;
      uint32_t slot = 0;
      bool located = false;
      nVQAPALS100::tStatus lookUp;
      reportExceptionsButMemory(&lookUp, detail::kPxiLookUpSite, [&] {
        located = lookUpPxiLocation(*session_, bus, device, function, chassis, slot);
      });
      if (!located) {
        return;
      }
      token = makePxiToken(model, chassis, slot);
      name = makePxiDeviceName(chassis, slot);
      found = true;
    });
    return found;
  }

  const IPciModelNameIdentifier& identifier_;
  IPxiQueryLibrary* library_;
  std::unique_ptr<IPxiQuerySession> session_;
};

}  // namespace vqfpx
