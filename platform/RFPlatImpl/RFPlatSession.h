// The RF platform of one module's kernel driver: every operation becomes one
// or more requests of the driver's RF platform group on its kernel proxy.
// The session names the hardware components that requests address, turns
// module and sensor names into the driver's numbers and the driver's numbers
// into texts, and keeps the firmware-update reservation flag.
#pragma once
#include <atomic>
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "platform/RFPlatImpl/RFPlatInterface.h"
#include "proxies/iInterfaceProxy_rfplat.h"
#include "status/errors/Exception.h"
#include "status/vqapal/tStatus.h"

namespace rfplat {

static_assert(std::endian::native == std::endian::little, "descriptors travel little-endian");

// The driver's identification of one hardware component; 32 bytes in requests.
struct ComponentDescriptor {
  uint64_t id = 0;
  uint8_t kind = 0;
  uint8_t hasFlash = 1;
  uint8_t reserved1[6] = {};
  uint64_t parentId = 0;
  uint8_t parentKind = 0;
  uint8_t reserved2[7] = {};

  // Every field but the reserved bytes as in the default descriptor.
  bool isDefault() const noexcept;
  // Its parent is itself (the default descriptor is one).
  bool isRoot() const noexcept { return parentId == id && parentKind == kind; }
  sdihal::ComponentDescriptor toRecord() const noexcept;
};
static_assert(sizeof(ComponentDescriptor) == 32);
static_assert(offsetof(ComponentDescriptor, kind) == 8);
static_assert(offsetof(ComponentDescriptor, hasFlash) == 9);
static_assert(offsetof(ComponentDescriptor, parentId) == 16);
static_assert(offsetof(ComponentDescriptor, parentKind) == 24);

class RFPlatSession : public RFPlatInterface {
 public:
  RFPlatSession(std::shared_ptr<sdihal::iInterfaceProxy_rfplat> kernel, std::string componentName);
  ~RFPlatSession() override;

  // Identity, revisions and firmware.
  std::string getSerialNumber2(uintptr_t reserved, const char* component) override;
  std::string getFirmwareRev2(const char* firmware, const char* component) override;
  void programFirmwareRevisions(const char* firmware, const char* component, uint32_t revision,
                                uint32_t oldestCompatibleRevision) override;
  std::string getOldestCompatibleFirmwareRev(const char* firmware, const char* component) override;
  std::string getModuleRev(const char* part) override;
  uint32_t getModulePartNumber(const char* part, int32_t selector) override;
  std::string getModuleAssemblyNumber(const char* part) override;
  void reserveDeviceForFirmwareUpdate() override;
  void unreserveDeviceAfterFirmwareUpdate() override;
  std::string getDriverAttribute(const char* part, int32_t attribute) override;
  uint32_t getDriverInterfaceVersion() override;
  uint32_t getSiloVariant(const char* component) override;

  // Components, flash devices and partitions.
  NameList getFlashDevices() override;
  void getFlashDeviceInfo2(uint32_t* word1, uint32_t* word2, uint32_t* word3, const char* flashDevice) override;
  void getPartitionList(uint32_t* ids, uint32_t* count, const char* flashDevice) override;
  void readPartitionTable2(void* buffer, uint32_t bufferSize, bool flag, const char* flashDevice) override;
  void readPartition2(uint32_t partition, void* buffer, int32_t* size, const char* flashDevice,
                      int32_t* sequence) override;
  void writePartition2(uint32_t partition, const void* data, uint32_t size, bool hardCopy, const char* flashDevice,
                       int32_t* sequence) override;
  void deletePartition2(uint32_t partition, const char* flashDevice, int32_t* sequence) override;
  NameList getAvailablePorts() override;
  std::vector<ConnectedDeviceInfo> getConnectedDevices() override;

  // Health.
  void checkInitializationStatus(const char* part) override;
  double getTemperature(const char* sensor, int32_t argument) override;
  double getModulePowerConsumption() override;
  void resetDevice() override;
  void selfTest() override;
  void selfTest(const char* component) override;

  // The table name of a descriptor: only the default descriptor has one,
  // the session's own component name; any other throws -52005.
  virtual std::string getComponentName(const ComponentDescriptor& descriptor);
  // The firmware identifier: 0 for a null or empty name or the session's
  // component name; any other throws -52005.
  virtual uint32_t getFirmwareId(const char* firmware);

 private:
  void loadComponents();
  const ComponentDescriptor& findComponent(const char* name);
  const ComponentDescriptor& findFlashComponent(const char* name);

  // One request with a fresh platform status; a negative status is thrown.
  template <class Request>
  auto request(Request&& issue);

  std::shared_ptr<sdihal::iInterfaceProxy_rfplat> kernel_;
  std::string componentName_;
  // Names are looked up as given, without a copy of their own.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
  };
  std::unordered_map<std::string, ComponentDescriptor, NameHash, std::equal_to<>> components_;
  std::atomic<bool> reservedForFirmwareUpdate_{false};
};

template <class Request>
auto RFPlatSession::request(Request&& issue) {
  nVQAPALS100::tStatus status;
  if constexpr (std::is_void_v<decltype(issue(*kernel_, status))>) {
    issue(*kernel_, status);
    vqerr::throwIfFailed(status);
  } else {
    auto result = issue(*kernel_, status);
    vqerr::throwIfFailed(status);
    return result;
  }
}

}  // namespace rfplat
