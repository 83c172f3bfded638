// The RF platform of the 8257 LO module, answered through its
// generator-driver session: the module's temperature; no flash devices;
// initialization status and self test have nothing to do; everything else
// is unsupported (-52002).
//
// The adaptor does not own the driver session: the companion-LO session
// entry of the device session that registered the module does, and closes it
// when that device session closes. The adaptor watches the entry, so that a
// handle opened by rfplat_open and still used after that device session has
// been closed is refused (-52005) where it would reach the closed session,
// and marks its calls on the session, which the closing waits for.
#pragma once
#include <memory>

#include "platform/RFPlatImpl/RFPlatInterface.h"

namespace vqGENRi {
class vqGENRInterface;
}
namespace vq8217hal {
struct LOSessionEntry;
}

namespace rfplat {

class RFPlat8257Adaptor final : public RFPlatInterface {
 public:
  // The driver attribute of the module's temperature (64-bit float).
  static constexpr uint32_t kTemperatureAttribute = 1150017;

  // registration is the companion-LO entry that owns the session; the
  // session is used only while the entry is open.
  RFPlat8257Adaptor(vqGENRi::vqGENRInterface* session, std::weak_ptr<vq8217hal::LOSessionEntry> registration) noexcept
      : registration_(std::move(registration)), session_(session) {}

  std::string getSerialNumber2(uintptr_t, const char*) override { unsupported(); }
  std::string getFirmwareRev2(const char*, const char*) override { unsupported(); }
  void programFirmwareRevisions(const char*, const char*, uint32_t, uint32_t) override { unsupported(); }
  std::string getOldestCompatibleFirmwareRev(const char*, const char*) override { unsupported(); }
  NameList getFlashDevices() override { return {}; }
  void getFlashDeviceInfo2(uint32_t*, uint32_t*, uint32_t*, const char*) override { unsupported(); }
  void getPartitionList(uint32_t*, uint32_t*, const char*) override { unsupported(); }
  void readPartitionTable2(void*, uint32_t, bool, const char*) override { unsupported(); }
  void readPartition2(uint32_t, void*, int32_t*, const char*, int32_t*) override { unsupported(); }
  void writePartition2(uint32_t, const void*, uint32_t, bool, const char*, int32_t*) override { unsupported(); }
  void deletePartition2(uint32_t, const char*, int32_t*) override { unsupported(); }
  std::string getModuleRev(const char*) override { unsupported(); }
  void checkInitializationStatus(const char*) override {}
  // Any sensor: the module's one reading.
  double getTemperature(const char* sensor, int32_t argument) override;
  double getModulePowerConsumption() override { unsupported(); }
  uint32_t getModulePartNumber(const char*, int32_t) override { unsupported(); }
  std::string getModuleAssemblyNumber(const char*) override { unsupported(); }
  void resetDevice() override { unsupported(); }
  NameList getAvailablePorts() override { unsupported(); }
  std::vector<ConnectedDeviceInfo> getConnectedDevices() override { unsupported(); }
  void selfTest() override {}
  void selfTest(const char*) override {}
  uint32_t getDriverInterfaceVersion() override { unsupported(); }
  uint32_t getSiloVariant(const char*) override { unsupported(); }
  void reserveDeviceForFirmwareUpdate() override { unsupported(); }
  void unreserveDeviceAfterFirmwareUpdate() override { unsupported(); }
  std::string getDriverAttribute(const char*, int32_t) override { unsupported(); }

 private:
  [[noreturn]] static void unsupported();

  std::weak_ptr<vq8217hal::LOSessionEntry> registration_;
  vqGENRi::vqGENRInterface* session_;
};

}  // namespace rfplat
