// Persistent tokens: the text that keys a device in the alias file and in
// the device list, made from where the device sits rather than from the
// order in which the driver found it.
//
//   in a PXI chassis:  "Model=" model ";Chassis=" chassis ";Slot=" slot
//   otherwise:         "Model=" model ";PCISlotPath=" PCI slot path
//
// Numbers are unsigned decimals without leading zeros. The device manager
// and the token generators build the same text for the same device.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "fpga/atomicfpxddk/user/devicemanager/PciModelNameIdentifier.h"
#include "fpga/atomicfpxddk/user/devicemanager/PxiQuery.h"
#include "status/vqjsonconfig/APALDeviceIterator.h"

namespace vqfpx {

std::string makePxiToken(const std::string& model, uint32_t chassis, uint32_t slot);
std::string makePciToken(const std::string& model, const std::string& slotPath);
// "PXI" chassis "Slot" slot: the default name of a device in a PXI chassis.
std::string makePxiDeviceName(uint32_t chassis, uint32_t slot);

// The chassis and slot of the device at that PCI function; false when the
// library knows neither (either value all ones). Failures are thrown.
bool lookUpPxiLocation(IPxiQuerySession& session, uint32_t bus, uint32_t device, uint32_t function,
                       uint32_t& chassis, uint32_t& slot);

class IPersistentTokenGenerator {
 public:
  virtual ~IPersistentTokenGenerator() = default;
  virtual std::string generate(vqjsonconfig::DeviceIteratorInterface& iterator) = 0;
};

// Always the PCI form; property read failures are thrown.
class PersistentTokenGeneratorPci final : public IPersistentTokenGenerator {
 public:
  explicit PersistentTokenGeneratorPci(const IPciModelNameIdentifier& identifier) : identifier_(identifier) {}
  std::string generate(vqjsonconfig::DeviceIteratorInterface& iterator) override;

 private:
  const IPciModelNameIdentifier& identifier_;
};

// The PXI form when the query library is loaded and knows the device (a
// session is opened per call), else the PCI form. Failures of the PXI form
// only mean that there is none.
class PersistentTokenGeneratorPxi final : public IPersistentTokenGenerator {
 public:
  // The library may be null (as good as not loaded); both are borrowed.
  PersistentTokenGeneratorPxi(const IPciModelNameIdentifier& identifier, IPxiQueryLibrary* library)
      : identifier_(identifier), library_(library) {}
  std::string generate(vqjsonconfig::DeviceIteratorInterface& iterator) override;

 private:
  bool tryPxiToken(vqjsonconfig::DeviceIteratorInterface& iterator, std::string& token);

  const IPciModelNameIdentifier& identifier_;
  IPxiQueryLibrary* library_;
};

// A device iterator whose token comes from a generator (borrowed).
class DeviceIteratorCustomPersistentToken final : public vqjsonconfig::internal::APALDeviceIteratorPCI {
 public:
  DeviceIteratorCustomPersistentToken(const char* interfaceName, IPersistentTokenGenerator& generator)
      : vqjsonconfig::internal::APALDeviceIteratorPCI(interfaceName), generator_(generator) {}
  std::string getPersistentToken() override { return generator_.generate(*this); }

 private:
  IPersistentTokenGenerator& generator_;
};

class DeviceIteratorFactoryCustomPersistentToken final
    : public vqjsonconfig::internal::APALDeviceIteratorFactoryForBus<vqjsonconfig::internal::APALDeviceIteratorPCI> {
 public:
  // The name text and the generator are borrowed.
  DeviceIteratorFactoryCustomPersistentToken(const char* interfaceName, IPersistentTokenGenerator& generator)
      : APALDeviceIteratorFactoryForBus(interfaceName), generator_(generator) {}
  std::unique_ptr<vqjsonconfig::DeviceIteratorInterface> createIterator() override {
    return std::make_unique<DeviceIteratorCustomPersistentToken>(interfaceName_, generator_);
  }

 private:
  IPersistentTokenGenerator& generator_;
};

}  // namespace vqfpx
