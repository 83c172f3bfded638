// Device iterators over the platform's device interface enumeration: walk
// the kernel device interfaces of one name that are present now and read the
// current device's properties. The generic iterator's persistent token is
// the bus token:
//   "PCI:VEN_%04X&DEV_%04X&SUBSYS_%04X%04X&REV_%02X/" + PCI slot path
// (vendor, device, subsystem vendor, subsystem, revision; upper-case hex).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "status/vqapal/enumeration.h"
#include "status/vqjsonconfig/ConfigurationInterfaces.h"

namespace vqjsonconfig::internal {

// Property reads of the current entry of an enumeration. Failures are thrown
// with the enumeration's code (-52006 missing, -52024 read error, -52019 too
// long). A text property is read whole and loses its last byte (the
// driver's terminating NUL; an empty property gives empty text); a 4-byte
// property is read with a 4-byte buffer (longer: -52019; shorter: its bytes,
// the rest 0).
enum class PropertyKind { kBus, kDevice };
std::string readPropertyText(sdihal::nVQAPAL000::tDeviceInterfaceIterator& enumeration, PropertyKind kind,
                             const char* name);
uint32_t readPropertyU32(sdihal::nVQAPAL000::tDeviceInterfaceIterator& enumeration, PropertyKind kind,
                         const char* name);

// Everything of an iterator except its token.
class APALDeviceIterator : public DeviceIteratorInterface {
 public:
  // Enumerates the interfaces now present (none: at its end at once); a
  // failing enumeration is thrown (-52003). The name is only read here.
  explicit APALDeviceIterator(const char* interfaceName);
  ~APALDeviceIterator() override;

  void getBusPropertyString(const char* name, std::string& value) override;
  void getBusPropertyU32(const char* name, uint32_t& value) override;
  void getDevicePropertyString(const char* name, std::string& value) override;
  void getDevicePropertyU32(const char* name, uint32_t& value) override;
  // The current interface's device file path (-52006, -52024, -52019).
  std::string getInterfacePath() override;
  // The current interface's folder name ("<interface name>\<instance>").
  std::string getInterfaceName() override { return enumeration_.getInterfaceName(); }
  void next() override { enumeration_.next(); }
  bool atEnd() override { return enumeration_.atEnd(); }
  // Appends the current device's text bus property to text, less its last
  // byte (the driver's NUL).
  void appendBusPropertyText(const char* name, std::string& text);

 protected:
  sdihal::nVQAPAL000::tDeviceInterfaceIterator enumeration_;
};

// The bus token of the current device.
struct APALPersistentTokenPCI {
  static std::string make(APALDeviceIterator& iterator);
};

template <class TokenPolicy>
class APALDeviceIteratorWithBusToken : public APALDeviceIterator {
 public:
  using APALDeviceIterator::APALDeviceIterator;
  std::string getPersistentToken() override { return TokenPolicy::make(*this); }
};

using APALDeviceIteratorPCI = APALDeviceIteratorWithBusToken<APALPersistentTokenPCI>;

// Makes iterators of one type over one interface name (borrowed text).
template <class Iterator>
class APALDeviceIteratorFactoryForBus : public DeviceIteratorFactoryInterface {
 public:
  explicit APALDeviceIteratorFactoryForBus(const char* interfaceName) : interfaceName_(interfaceName) {}
  APALDeviceIteratorFactoryForBus(const APALDeviceIteratorFactoryForBus&) = delete;
  APALDeviceIteratorFactoryForBus& operator=(const APALDeviceIteratorFactoryForBus&) = delete;

  std::unique_ptr<DeviceIteratorInterface> createIterator() override {
    return std::make_unique<Iterator>(interfaceName_);
  }

 protected:
  const char* interfaceName_;
};

}  // namespace vqjsonconfig::internal
