// The transceiver together with the modules that work with it behind one
// platform interface. Names carry the routing: a name that contains a
// module's marker goes to that module with the marker and all after it cut
// off; the flash devices of the modules are listed with their marker
// appended, so that each name finds its way back.
#pragma once
#include <memory>
#include <string>

#include "platform/RFPlatImpl/RFPlatInterface.h"

namespace rfplat {

class RFPlatDispatchSession : public RFPlatInterface {
 public:
  using Module = std::unique_ptr<RFPlatInterface>;

  // The device and the LO are required (-52005, the device tested first);
  // the second LO and the switch may be absent. Every pointer is taken over.
  RFPlatDispatchSession(Module&& device, Module&& lo, Module&& lo1, Module&& auxSwitch);
  ~RFPlatDispatchSession() override;

  std::string getSerialNumber2(uintptr_t reserved, const char* component) override;
  std::string getFirmwareRev2(const char* firmware, const char* component) override;
  void programFirmwareRevisions(const char* firmware, const char* component, uint32_t revision,
                                uint32_t oldestCompatibleRevision) override;
  std::string getOldestCompatibleFirmwareRev(const char* firmware, const char* component) override;
  NameList getFlashDevices() override;
  void getFlashDeviceInfo2(uint32_t* word1, uint32_t* word2, uint32_t* word3, const char* flashDevice) override;
  void getPartitionList(uint32_t* ids, uint32_t* count, const char* flashDevice) override;
  void readPartitionTable2(void* buffer, uint32_t bufferSize, bool flag, const char* flashDevice) override;
  void readPartition2(uint32_t partition, void* buffer, int32_t* size, const char* flashDevice,
                      int32_t* sequence) override;
  void writePartition2(uint32_t partition, const void* data, uint32_t size, bool hardCopy, const char* flashDevice,
                       int32_t* sequence) override;
  void deletePartition2(uint32_t partition, const char* flashDevice, int32_t* sequence) override;
  std::string getModuleRev(const char* part) override;
  void checkInitializationStatus(const char* part) override;
  double getTemperature(const char* sensor, int32_t argument) override;
  double getModulePowerConsumption() override;
  uint32_t getModulePartNumber(const char* part, int32_t selector) override;
  std::string getModuleAssemblyNumber(const char* part) override;
  void resetDevice() override;
  NameList getAvailablePorts() override;
  std::vector<ConnectedDeviceInfo> getConnectedDevices() override;
  void selfTest() override;
  void selfTest(const char* component) override;
  uint32_t getDriverInterfaceVersion() override;
  uint32_t getSiloVariant(const char* component) override;
  void reserveDeviceForFirmwareUpdate() override;
  void unreserveDeviceAfterFirmwareUpdate() override;
  std::string getDriverAttribute(const char* part, int32_t attribute) override;

 private:
  // The module a name selects, with the name cut behind it.
  struct Target {
    RFPlatInterface* module;
    std::string name;
    const char* text() const noexcept { return name.c_str(); }
  };
  Target selectTarget(const char* name) const;
  RFPlatInterface& required(const Module& module) const;
  const NameList& mergedFlashDevices();
  // Every module in turn: device, LO, then the second LO and the switch.
  template <class Call>
  void forEachModule(Call&& call);

  Module device_;
  Module lo_;
  Module lo1_;
  Module auxSwitch_;
  std::string loMarker_ = "<associated_LO>";
  std::string lo1Marker_ = "<associated_LO1>";
  std::string switchMarker_ = "<associated_Switch>";
  bool flashDevicesMerged_ = false;
  NameList deviceFlashDevices_;
  NameList loFlashDevices_;
  NameList lo1FlashDevices_;
  NameList switchFlashDevices_;
  NameList allFlashDevices_;
};

}  // namespace rfplat
