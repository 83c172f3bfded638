// What the FPGA-device host holds for one discovered device, and the factory
// that builds sessions for it. The host calls these through their virtual
// tables, so the order of the operations is part of the interface.
#pragma once
#include <cstdint>
#include <memory>

#include "fpga/atomicfpxddk/user/devicemanager/DeviceInfo.h"
#include "status/vqapal/tStatus.h"

namespace vqfpx {

class IFpgaSession240;
class FpgaSessionTraditional;
namespace user {
class Session;
}

// Builds the sessions of one device model. Stateless; may be called from
// several threads.
class ISessionFactory {
 public:
  // A new user-mode session, owned by the caller, with the device's FPGA
  // opened for the bitfile text. Every failure is thrown.
  virtual user::Session* createSession(const std::shared_ptr<DeviceInfo>& device, const char* bitfileText,
                                       const char* expectedSignature, int32_t openAttribute) = 0;
  // A new session for traditional targets, owned by the caller. Every
  // failure is thrown.
  virtual FpgaSessionTraditional* createTraditionalSession(const std::shared_ptr<DeviceInfo>& device) = 0;
  virtual ~ISessionFactory() = default;
};

class IDevice;

// Finds the device of a list by its persistent token.
class IDeviceResolver {
 public:
  virtual ~IDeviceResolver() = default;
  virtual IDevice* resolve(const char* persistentToken) = 0;
};

class IDevice {
 public:
  virtual int32_t getInterfaceVersion() = 0;
  virtual const char* getPersistentToken(uint32_t reserved) = 0;
  virtual uint32_t getLocationCode() = 0;
  virtual void setDeviceNumber(uint32_t value, nVQAPALS100::tStatus* status) = 0;
  virtual uint32_t getDeviceNumber() = 0;
  virtual int32_t isPresent() = 0;
  virtual const char* getDeviceName() = 0;
  virtual const char* getAlias() = 0;
  virtual void setAlias(const char* alias, uint32_t mode, IDevice** conflicting, nVQAPALS100::tStatus* status) = 0;
  virtual IFpgaSession240* createFpgaSession(uint32_t interfaceVersion, nVQAPALS100::tStatus* status) = 0;
  virtual ~IDevice() = default;
};

}  // namespace vqfpx
