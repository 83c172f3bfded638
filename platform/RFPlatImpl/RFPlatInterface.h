// The RF platform interface: what a host learns about the transceiver and
// the modules that work with it (identity, revisions, temperatures, power,
// ports, connected devices, self test, reset, driver attributes) and the
// flash devices with their partitions.
//
// Every operation reports failure by throwing a vqerr::Exception.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rfplat {

// One entry of the connected-device list; handed to callers byte for byte.
struct ConnectedDeviceInfo {
  uint64_t id;
  uint64_t parentId;
  uint8_t kind;
  uint8_t parentKind;
  uint8_t hasFlash;
  uint8_t reserved[5];
  char name[128];
};
static_assert(sizeof(ConnectedDeviceInfo) == 152);
static_assert(offsetof(ConnectedDeviceInfo, parentId) == 8);
static_assert(offsetof(ConnectedDeviceInfo, kind) == 16);
static_assert(offsetof(ConnectedDeviceInfo, parentKind) == 17);
static_assert(offsetof(ConnectedDeviceInfo, hasFlash) == 18);
static_assert(offsetof(ConnectedDeviceInfo, name) == 24);

using NameList = std::vector<std::string>;

// Identity, firmware and flash: the part that the flash data accessor uses.
// Names: a component name (empty: the module itself), a firmware name, a
// flash-device name (a component with flash).
class FlashInterface {
 public:
  virtual ~FlashInterface();

  virtual std::string getSerialNumber2(uintptr_t reserved, const char* component) = 0;
  virtual std::string getFirmwareRev2(const char* firmware, const char* component) = 0;
  virtual void programFirmwareRevisions(const char* firmware, const char* component, uint32_t revision,
                                        uint32_t oldestCompatibleRevision) = 0;
  virtual std::string getOldestCompatibleFirmwareRev(const char* firmware, const char* component) = 0;
  virtual NameList getFlashDevices() = 0;
  virtual void getFlashDeviceInfo2(uint32_t* word1, uint32_t* word2, uint32_t* word3, const char* flashDevice) = 0;
  // count: the array's capacity in, the number of partitions out.
  virtual void getPartitionList(uint32_t* ids, uint32_t* count, const char* flashDevice) = 0;
  virtual void readPartitionTable2(void* buffer, uint32_t bufferSize, bool flag, const char* flashDevice) = 0;
  // A null buffer with size 0 asks for the size and the sequence number.
  virtual void readPartition2(uint32_t partition, void* buffer, int32_t* size, const char* flashDevice,
                              int32_t* sequence) = 0;
  virtual void writePartition2(uint32_t partition, const void* data, uint32_t size, bool hardCopy,
                               const char* flashDevice, int32_t* sequence) = 0;
  virtual void deletePartition2(uint32_t partition, const char* flashDevice, int32_t* sequence) = 0;

 protected:
  FlashInterface() = default;
  FlashInterface(const FlashInterface&) = default;
  FlashInterface& operator=(const FlashInterface&) = default;
};

// Module part names: "module", "basecard", "daughtercard" and the like.
// Sensor names: the temperature sensors of the module.
class RFPlatInterface : public FlashInterface {
 public:
  ~RFPlatInterface() override;

  virtual std::string getModuleRev(const char* part) = 0;
  virtual void checkInitializationStatus(const char* part) = 0;
  virtual double getTemperature(const char* sensor, int32_t argument) = 0;
  virtual double getModulePowerConsumption() = 0;
  virtual uint32_t getModulePartNumber(const char* part, int32_t selector) = 0;
  virtual std::string getModuleAssemblyNumber(const char* part) = 0;
  virtual void resetDevice() = 0;
  virtual NameList getAvailablePorts() = 0;
  virtual std::vector<ConnectedDeviceInfo> getConnectedDevices() = 0;
  // The module as a whole.
  virtual void selfTest() = 0;
  virtual void selfTest(const char* component) = 0;
  virtual uint32_t getDriverInterfaceVersion() = 0;
  virtual uint32_t getSiloVariant(const char* component) = 0;
  virtual void reserveDeviceForFirmwareUpdate() = 0;
  virtual void unreserveDeviceAfterFirmwareUpdate() = 0;
  virtual std::string getDriverAttribute(const char* part, int32_t attribute) = 0;
};

}  // namespace rfplat
