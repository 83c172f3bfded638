// Device attributes answered by a chain of handlers: each handler covers one
// source of facts (the driver's property files, the PXI query library, fixed
// answers, the driver's attribute requests), and the first handler in the
// chain that claims an attribute answers it.
//
// The 32-bit attributes and the string attributes are two numberings. Every
// operation has a `handled` out-flag: a handler that does not know the
// attribute clears it, one that answers sets it. Failures are thrown.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fpga/atomicfpxddk/bitfile/KitError.h"
#include "fpga/atomicfpxddk/pxiquery/PxiItems.h"
#include "fpga/atomicfpxddk/pxiquery/QPXILibrary.h"
#include "fpga/atomicfpxddk/user/sync/ReaderWriterLock.h"
#include "proxies/iInterfaceProxy_atomicfpxddk_attribute.h"
#include "status/vqapal/enumeration.h"
#include "status/vqhtl/noncopyable.h"

namespace vqfpx {

// Codes raised by the attribute handlers.
inline constexpr int32_t kErrorAttributeNotSupported = -63196;  // a mandatory property is missing or empty
inline constexpr int32_t kErrorAttributeValue = -63197;         // a value the attribute does not take
inline constexpr int32_t kErrorDeviceNotFound = -63036;         // no interface of the device at that path

class IAttributeHandler {
 public:
  virtual ~IAttributeHandler() = default;
  virtual uint32_t getU32Attribute(uint32_t attribute, bool* handled) = 0;
  // Delivers the text with copyStringToBuffer: its length into *lengthOut
  // (when given), the text into buffer (when given; -63080 when it does not
  // fit with its terminator).
  virtual void getStringAttribute(uint32_t attribute, char* buffer, uint32_t bufferSize, int32_t* lengthOut,
                                  bool* handled) = 0;
  virtual void setU32Attribute(uint32_t attribute, uint32_t value, bool* handled) = 0;
  virtual void setStringAttribute(uint32_t attribute, const char* text, bool* handled) = 0;
};

// The chain: asks its handlers in order until one handles the attribute.
// Exceptions of a handler leave the chain unchanged.
class AttributeHandlerComposite final : public IAttributeHandler {
 public:
  // Appends at the end of the chain.
  void add(std::unique_ptr<IAttributeHandler> handler);

  // 0xFFFFFFFF with handled false when no handler knows the attribute.
  uint32_t getU32Attribute(uint32_t attribute, bool* handled) override;
  void getStringAttribute(uint32_t attribute, char* buffer, uint32_t bufferSize, int32_t* lengthOut,
                          bool* handled) override;
  void setU32Attribute(uint32_t attribute, uint32_t value, bool* handled) override;
  void setStringAttribute(uint32_t attribute, const char* text, bool* handled) override;

 private:
  std::vector<std::unique_ptr<IAttributeHandler>> handlers_;
};

// Facts from the device's property files, read once when built.
class AttributeHandlerDevice final : public IAttributeHandler {
 public:
  static constexpr uint32_t kBusOther = 0;
  static constexpr uint32_t kBusPci = 1;
  static constexpr uint32_t kBusUsb = 3;

  // The iterator is positioned on the device.
  explicit AttributeHandlerDevice(sdihal::nVQAPAL000::tDeviceInterfaceIterator& iterator);

  uint32_t getU32Attribute(uint32_t attribute, bool* handled) override;
  void getStringAttribute(uint32_t attribute, char* buffer, uint32_t bufferSize, int32_t* lengthOut,
                          bool* handled) override;
  void setU32Attribute(uint32_t attribute, uint32_t value, bool* handled) override;
  void setStringAttribute(uint32_t attribute, const char* text, bool* handled) override;

 private:
  std::string serialNumber_;
  uint32_t slotCount_ = 0;
  uint32_t busType_ = kBusOther;
  std::string productName_;
  std::string targetClass_;
  int32_t numaNode_ = -1;
  std::string hardwareRevision_;
};

// PCI identity and location from the bus property files, read when built.
class AttributeHandlerPci final : public IAttributeHandler {
 public:
  explicit AttributeHandlerPci(sdihal::nVQAPAL000::tDeviceInterfaceIterator& iterator);

  uint32_t getU32Attribute(uint32_t attribute, bool* handled) override;
  void getStringAttribute(uint32_t attribute, char* buffer, uint32_t bufferSize, int32_t* lengthOut,
                          bool* handled) override;
  void setU32Attribute(uint32_t attribute, uint32_t value, bool* handled) override;
  void setStringAttribute(uint32_t attribute, const char* text, bool* handled) override;

 private:
  uint32_t subsystemId_ = 0;
  uint32_t vendorId_ = 0;
  uint32_t bus_ = 0;
  uint32_t device_ = 0;
  uint32_t function_ = 0;
};

// Chassis and slot from the PXI query library, asked at every call. Failures
// of the library are answered with 0xFFFFFFFF or the empty text, handled.
class AttributeHandlerPxi final : public IAttributeHandler {
 public:
  // A library that is not loaded leaves the handler without a session.
  // With the library loaded, a session that cannot be opened is thrown.
  AttributeHandlerPxi(QPxiLibrary* library, sdihal::nVQAPAL000::tDeviceInterfaceIterator& iterator);
  ~AttributeHandlerPxi() override;

  uint32_t getU32Attribute(uint32_t attribute, bool* handled) override;
  void getStringAttribute(uint32_t attribute, char* buffer, uint32_t bufferSize, int32_t* lengthOut,
                          bool* handled) override;
  void setU32Attribute(uint32_t attribute, uint32_t value, bool* handled) override;
  void setStringAttribute(uint32_t attribute, const char* text, bool* handled) override;

 private:
  // The device's item through the held session, which is replaced first when
  // it no longer describes the current topology. Under mutex_.
  vqqpxi::Device openDevice();
  bool libraryLoaded() const noexcept { return library_->loaded; }

  QPxiLibrary* library_;
  std::unique_ptr<vqqpxi::Session> session_;
  uint32_t bus_ = 0;
  uint32_t device_ = 0;
  uint32_t function_ = 0;
  sync::RecursiveMutex mutex_;
};

// Devices without the bus-extension technology.
class AttributeHandlerNoKxb final : public IAttributeHandler {
 public:
  uint32_t getU32Attribute(uint32_t attribute, bool* handled) override;
  void getStringAttribute(uint32_t attribute, char* buffer, uint32_t bufferSize, int32_t* lengthOut,
                          bool* handled) override;
  void setU32Attribute(uint32_t attribute, uint32_t value, bool* handled) override;
  void setStringAttribute(uint32_t attribute, const char* text, bool* handled) override;
};

// Fixed and derived answers that traditional FPGA sessions expect; derived
// ones are read through the whole chain again.
class AttributeHandlerTraditionalFpx final : public IAttributeHandler, private vqhtl::NonCopyableT<void> {
 public:
  // chain is the composite that holds this handler (not owned).
  explicit AttributeHandlerTraditionalFpx(IAttributeHandler* chain) noexcept : chain_(chain) {}

  uint32_t getU32Attribute(uint32_t attribute, bool* handled) override;
  void getStringAttribute(uint32_t attribute, char* buffer, uint32_t bufferSize, int32_t* lengthOut,
                          bool* handled) override;
  void setU32Attribute(uint32_t attribute, uint32_t value, bool* handled) override;
  void setStringAttribute(uint32_t attribute, const char* text, bool* handled) override;

 private:
  IAttributeHandler* chain_;
  std::atomic<uint8_t> flag_{0};  // attribute 16
};

// The driver's own attribute requests. "Not supported" from the kernel is an
// unhandled attribute; any other kernel error is thrown.
class AttributeHandlerInterfaceProxy final : public IAttributeHandler {
 public:
  explicit AttributeHandlerInterfaceProxy(std::shared_ptr<sdihal::iInterfaceProxy_atomicfpxddk_attribute> proxy)
      : proxy_(std::move(proxy)) {}

  uint32_t getU32Attribute(uint32_t attribute, bool* handled) override;
  void getStringAttribute(uint32_t attribute, char* buffer, uint32_t bufferSize, int32_t* lengthOut,
                          bool* handled) override;
  void setU32Attribute(uint32_t attribute, uint32_t value, bool* handled) override;
  void setStringAttribute(uint32_t attribute, const char* text, bool* handled) override;

 private:
  std::shared_ptr<sdihal::iInterfaceProxy_atomicfpxddk_attribute> proxy_;
};

// The PCI identifiers and location of the iterator's device (4-byte bus
// properties; any failure thrown). The device ID must be readable but is
// only passed out.
void readPciIdentifiers(sdihal::nVQAPAL000::tDeviceInterfaceIterator& iterator, uint32_t* vendorId,
                        uint32_t* deviceId, uint32_t* subsystemId);
void readPciLocation(sdihal::nVQAPAL000::tDeviceInterfaceIterator& iterator, uint32_t* bus, uint32_t* device,
                     uint32_t* function);

// The attribute chain of the device whose interface interfaceName is at
// interfacePath: Device, Pci, Pxi, NoKxb, TraditionalFpx, InterfaceProxy.
// -63036 when no interface of that name has that path; property and
// iterator failures are thrown with their codes.
std::shared_ptr<AttributeHandlerComposite> createAttributeHandlerChain(
    const char* interfaceName, const char* interfacePath, QPxiLibrary* library,
    std::shared_ptr<sdihal::iInterfaceProxy_atomicfpxddk_attribute> proxy);

}  // namespace vqfpx
