/*
 * Builds and runs one device's attribute chain. createAttributeHandlerChain positions a property
 * iterator on the device, and the Device, Pci and Pxi handlers read their property files from it
 * once, while they are built. Every operation goes through HandledFlag, which clears the caller's
 * flag on entry. A handler that returns without setting the flag therefore passes the request on,
 * and the composite moves to the next handler. TraditionalFpx keeps a pointer to the composite and
 * reads derived values through the whole chain again, with its own flag, so those reads leave the
 * caller's flag untouched.
 */
#include "fpga/atomicfpxddk/user/attributes/AttributeHandler.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include "fpga/atomicfpxddk/user/io/Personality.h"
#include "status/errors/Exception.h"
#include "status/errors/codes.h"

namespace vqfpx {

using sdihal::nVQAPAL000::tDeviceInterfaceIterator;

namespace {

// This is returned with the flag cleared when no handler knows a 32-bit attribute. Pxi also
// returns it, handled, when the library fails, and NoKxb returns it for the attribute it claims.
constexpr uint32_t kNotAnswered = 0xFFFFFFFFu;

// Where the platform's mutex set-up failure is reported.
constexpr vqerr::ErrorLocation kMutexFailure{"vqapal/quarks/synchronization", 588, "internal_sdi_hal24u",
                                             "vqapalerr_softwareFaultAPALInternalUseOnly"};

// The caller's handled flag, cleared when a handler is asked.
class HandledFlag {
 public:
  // Clearing on construction is what makes every early return an unhandled answer.
  explicit HandledFlag(bool* target) noexcept : flag_(target) { *flag_ = false; }
  void set(bool value = true) noexcept { *flag_ = value; }
  bool* get() noexcept { return flag_; }

 private:
  bool* flag_;
};

void throwIfHandlerError(const nVQAPALS100::tStatus& status) {
  if (status.isError()) throwErrorCode(status.code);
}

enum class PropertyKind { kBus, kDevice };

void readProperty(tDeviceInterfaceIterator& iterator, PropertyKind kind, const char* name, void* buffer,
                  uint64_t size, uint64_t* count, nVQAPALS100::tStatus& status) {
  if (kind == PropertyKind::kBus) {
    iterator.readBusProperties(name, buffer, size, count, status);
  } else {
    iterator.readDeviceProperties(name, buffer, size, count, status);
  }
}

// A 4-byte property in native byte order; false (value untouched) when it
// cannot be read or has another size.
bool tryReadWord(tDeviceInterfaceIterator& iterator, PropertyKind kind, const char* name, uint32_t& value) {
  nVQAPALS100::tStatus status;
  uint32_t word = 0;
  uint64_t count = 0;
  readProperty(iterator, kind, name, &word, sizeof word, &count, status);
  // A wrong size counts as unreadable, so the caller's default survives; for example, a 2-byte
  // file leaves value as it was.
  if (status.isError() || count != sizeof word) return false;
  value = word;
  return true;
}

// A 4-byte property read with a 4-byte buffer, the platform's failure
// thrown. A shorter file fills the low bytes; the rest stays 0.
uint32_t readWord(tDeviceInterfaceIterator& iterator, PropertyKind kind, const char* name) {
  nVQAPALS100::tStatus status;
  uint32_t word = 0;
  readProperty(iterator, kind, name, &word, sizeof word, nullptr, status);
  throwIfHandlerError(status);
  return word;
}

// A text property exactly as stored; empty when its size reads as 0 (a
// missing or empty file).
std::string readText(tDeviceInterfaceIterator& iterator, const char* name) {
  uint64_t size = 0;
  {
    // Asked without a buffer, the platform reports the size with a
    // buffer-too-small status; only the size matters here.
    nVQAPALS100::tStatus ignored;
    // The size is reported even though the status is an error, so the status is dropped on
    // purpose.
    iterator.readDeviceProperties(name, nullptr, 0, &size, ignored);
  }
  if (size == 0) return {};
  std::string text(size, '\0');
  nVQAPALS100::tStatus status;
  uint64_t count = 0;
  iterator.readDeviceProperties(name, text.data(), text.size(), &count, status);
  throwIfHandlerError(status);
  // The string is trimmed to what was actually read. For example, a reported size of 12 with 10
  // bytes read leaves 10 characters.
  text.resize(count);
  return text;
}

std::string readMandatoryText(tDeviceInterfaceIterator& iterator, const char* name) {
  std::string text = readText(iterator, name);
  // An empty text counts as missing, so a product name, target class or serial number must not be
  // empty.
  if (text.empty()) throwError(kErrorAttributeNotSupported);
  return text;
}

// The handler's answer for one 32-bit attribute.
struct FixedAnswer {
  uint32_t attribute;
  uint32_t value;
};

// A string answer, delivered only when found.
void deliver(const std::string& text, char* buffer, uint32_t bufferSize, int32_t* lengthOut, HandledFlag& handled) {
  // The flag is set before the copy, so a buffer that is too small throws with the attribute
  // already claimed.
  handled.set();
  copyStringToBuffer(text, buffer, bufferSize, lengthOut);
}

template <size_t N>
bool contains(const uint32_t (&list)[N], uint32_t attribute) {
  for (uint32_t entry : list) {
    if (entry == attribute) return true;
  }
  return false;
}

}  // namespace

// Composite

void AttributeHandlerComposite::add(std::unique_ptr<IAttributeHandler> handler) {
  handlers_.push_back(std::move(handler));
}

uint32_t AttributeHandlerComposite::getU32Attribute(uint32_t attribute, bool* handled) {
  // The composite's own flag clears the caller's flag first. Each handler then clears and maybe
  // sets it, so the loop stops at the first handler that claims the attribute, and later handlers
  // are never asked.
  HandledFlag flag(handled);
  for (const auto& handler : handlers_) {
    const uint32_t value = handler->getU32Attribute(attribute, flag.get());
    // A claim ends the search even when the value is 0xFFFFFFFF, as for NoKxb's attribute 80.
    if (*flag.get()) return value;
  }
  return kNotAnswered;
}

void AttributeHandlerComposite::getStringAttribute(uint32_t attribute, char* buffer, uint32_t bufferSize,
                                                   int32_t* lengthOut, bool* handled) {
  HandledFlag flag(handled);
  for (const auto& handler : handlers_) {
    handler->getStringAttribute(attribute, buffer, bufferSize, lengthOut, flag.get());
    if (*flag.get()) return;
  }
}

void AttributeHandlerComposite::setU32Attribute(uint32_t attribute, uint32_t value, bool* handled) {
  HandledFlag flag(handled);
  for (const auto& handler : handlers_) {
    handler->setU32Attribute(attribute, value, flag.get());
    if (*flag.get()) return;
  }
}

void AttributeHandlerComposite::setStringAttribute(uint32_t attribute, const char* text, bool* handled) {
  HandledFlag flag(handled);
  for (const auto& handler : handlers_) {
    handler->setStringAttribute(attribute, text, flag.get());
    if (*flag.get()) return;
  }
}

// Device

AttributeHandlerDevice::AttributeHandlerDevice(tDeviceInterfaceIterator& iterator) {
  // -1 stays in place when the numaNode property cannot be read, and attribute 92 then reports
  // 0xFFFFFFFF, handled.
  numaNode_ = -1;
  // The mandatory texts throw -63196 when they are empty, so construction and the whole chain fail
  // for such a device.
  serialNumber_ = readMandatoryText(iterator, "serialNumber");
  // The slot count is optional: a missing or wrongly sized property gives 0.
  if (!tryReadWord(iterator, PropertyKind::kDevice, "fpxNumberOfSlots", slotCount_)) slotCount_ = 0;
  // The bus type must be readable, because readWord throws. Any value other than the two matched
  // ones is kBusOther.
  switch (readWord(iterator, PropertyKind::kBus, "busType")) {
    case 0x20706369u:
      busType_ = kBusPci;
      break;
    case 0x20757362u:
      busType_ = kBusUsb;
      break;
    default:
      busType_ = kBusOther;
  }
  productName_ = readMandatoryText(iterator, "fpxProductName");
  targetClass_ = readMandatoryText(iterator, "fpxFpgaTargetClass");
  uint32_t numa = 0;
  if (tryReadWord(iterator, PropertyKind::kBus, "numaNode", numa)) numaNode_ = static_cast<int32_t>(numa);
  // The hardware revision is optional and may be empty.
  hardwareRevision_ = readText(iterator, "fpxHardwareRevision");
}

uint32_t AttributeHandlerDevice::getU32Attribute(uint32_t attribute, bool* handled) {
  HandledFlag flag(handled);
  switch (attribute) {
    case 4:
      flag.set();
      // Hexadecimal digits; std::stoul throws std::invalid_argument or
      // std::out_of_range ("stoul") for a text without a number.
      return static_cast<uint32_t>(std::stoul(serialNumber_, nullptr, 16));
    case 73:
      flag.set();
      return slotCount_;
    case 74:
      flag.set();
      return busType_;
    case 91:
      flag.set();
      return 0;
    case 92:
      flag.set();
      return static_cast<uint32_t>(numaNode_);
    default:
      return kNotAnswered;
  }
}

void AttributeHandlerDevice::getStringAttribute(uint32_t attribute, char* buffer, uint32_t bufferSize,
                                                int32_t* lengthOut, bool* handled) {
  HandledFlag flag(handled);
  const std::string* text = nullptr;
  switch (attribute) {
    case 0:
      text = &productName_;
      break;
    case 6:
      text = &targetClass_;
      break;
    case 18:
      text = &serialNumber_;
      break;
    case 19:
      text = &hardwareRevision_;
      break;
    default:
      // Unknown string attributes leave the flag cleared.
      return;
  }
  deliver(*text, buffer, bufferSize, lengthOut, flag);
}

// Device settings are never claimed, so the composite passes them on to later handlers.
void AttributeHandlerDevice::setU32Attribute(uint32_t, uint32_t, bool* handled) { HandledFlag flag(handled); }
void AttributeHandlerDevice::setStringAttribute(uint32_t, const char*, bool* handled) { HandledFlag flag(handled); }

// Pci

void readPciIdentifiers(tDeviceInterfaceIterator& iterator, uint32_t* vendorId, uint32_t* deviceId,
                        uint32_t* subsystemId) {
  // All three properties are read before any output is written, so a failure leaves every output
  // untouched.
  const uint32_t vendor = readWord(iterator, PropertyKind::kBus, "pciVendorID");
  const uint32_t device = readWord(iterator, PropertyKind::kBus, "pciDeviceID");
  const uint32_t subsystem = readWord(iterator, PropertyKind::kBus, "pciSubsystemID");
  if (vendorId != nullptr) *vendorId = vendor;
  if (deviceId != nullptr) *deviceId = device;
  if (subsystemId != nullptr) *subsystemId = subsystem;
}

void readPciLocation(tDeviceInterfaceIterator& iterator, uint32_t* bus, uint32_t* device, uint32_t* function) {
  const uint32_t busNumber = readWord(iterator, PropertyKind::kBus, "pciBusNumber");
  const uint32_t deviceNumber = readWord(iterator, PropertyKind::kBus, "pciDeviceNumber");
  const uint32_t functionNumber = readWord(iterator, PropertyKind::kBus, "pciFunctionNumber");
  if (bus != nullptr) *bus = busNumber;
  if (device != nullptr) *device = deviceNumber;
  if (function != nullptr) *function = functionNumber;
}

AttributeHandlerPci::AttributeHandlerPci(tDeviceInterfaceIterator& iterator) {
  readPciIdentifiers(iterator, &vendorId_, nullptr, &subsystemId_);
  readPciLocation(iterator, &bus_, &device_, &function_);
}

uint32_t AttributeHandlerPci::getU32Attribute(uint32_t attribute, bool* handled) {
  HandledFlag flag(handled);
  // The table is built from the fields at each call. Any attribute not in it falls through
  // unhandled.
  const FixedAnswer answers[] = {
      {2, subsystemId_}, {3, vendorId_}, {10, bus_}, {11, device_}, {12, function_},
  };
  for (const FixedAnswer& answer : answers) {
    if (answer.attribute == attribute) {
      flag.set();
      return answer.value;
    }
  }
  return kNotAnswered;
}

void AttributeHandlerPci::getStringAttribute(uint32_t attribute, char* buffer, uint32_t bufferSize,
                                             int32_t* lengthOut, bool* handled) {
  HandledFlag flag(handled);
  // Attribute 9 is always answered with the empty text.
  if (attribute == 9) deliver(std::string(), buffer, bufferSize, lengthOut, flag);
}

void AttributeHandlerPci::setU32Attribute(uint32_t, uint32_t, bool* handled) { HandledFlag flag(handled); }
void AttributeHandlerPci::setStringAttribute(uint32_t, const char*, bool* handled) { HandledFlag flag(handled); }

// Pxi

AttributeHandlerPxi::AttributeHandlerPxi(QPxiLibrary* library, tDeviceInterfaceIterator& iterator)
    : library_(library) {
  if (libraryLoaded()) {
    session_ = std::make_unique<vqqpxi::Session>(0, library_);
  }
  nVQAPALS100::tStatus status;
  mutex_.initialise(status);
  // The failure is thrown only when no exception is already in flight.
  if (status.isError() && std::uncaught_exceptions() == 0) {
    vqerr::throwCode(vqerr::vqapalerr_softwareFaultAPALInternalUseOnly, &kMutexFailure);
  }
  // Only the PCI location is kept, because openDevice addresses the device by bus, device and
  // function.
  readPciLocation(iterator, &bus_, &device_, &function_);
}

AttributeHandlerPxi::~AttributeHandlerPxi() = default;

vqqpxi::Device AttributeHandlerPxi::openDevice() {
  if (!libraryLoaded()) throwError(vqerr::vqapalerr_resourceNotInitialized);
  // A session is opened when there is none, for example when the library was not loaded at
  // construction, or when the held session reports that it is no longer current.
  if (session_ == nullptr || session_->getU32Attribute(vqqpxi::kSessionIsCurrent) == 0) {
    auto fresh = std::make_unique<vqqpxi::Session>(0, library_);
    session_.swap(fresh);  // the previous session is closed as `fresh` goes
  }
  return session_->openDeviceByAddr(vqqpxi::DeviceAddress{0, bus_, device_, function_});
}

uint32_t AttributeHandlerPxi::getU32Attribute(uint32_t attribute, bool* handled) {
  HandledFlag flag(handled);
  // Only attributes 27, 28 and 30 query the library. Attribute 30 comes from the slot that
  // contains the device.
  if (attribute != 27 && attribute != 28 && attribute != 30) return kNotAnswered;
  // One lock covers the session check, the possible session replacement and the query.
  sync::ScopedLock lock(mutex_);
  try {
    vqqpxi::Device device = openDevice();
    flag.set();
    if (attribute == 27) return device.getU32Attribute(vqqpxi::kChassisNumber);
    if (attribute == 28) return device.getU32Attribute(vqqpxi::kSlotNumber);
    vqqpxi::Slot slot = device.openContainingSlot();
    return slot.getU32Attribute(vqqpxi::kSlotAttribute8197);
  } catch (const vqerr::ExceptionBase&) {
    // Library failures still claim the attribute, so no later handler answers it.
    flag.set();
    return kNotAnswered;
  }
}

void AttributeHandlerPxi::getStringAttribute(uint32_t attribute, char* buffer, uint32_t bufferSize,
                                             int32_t* lengthOut, bool* handled) {
  HandledFlag flag(handled);
  if (attribute != 5) return;
  std::string text;
  {
    sync::ScopedLock lock(mutex_);
    try {
      vqqpxi::Device device = openDevice();
      char formatted[32];
      // For example, chassis 2 gives "PXI2".
      std::snprintf(formatted, sizeof formatted, "PXI%d",
                    static_cast<int>(device.getU32Attribute(vqqpxi::kChassisNumber)));
      text = formatted;
    } catch (const vqerr::ExceptionBase&) {
      // A failed query is delivered as the empty text, handled.
      text.clear();
    }
  }
  // Outside the query's failure handling: a buffer too small is the caller's
  // error and is thrown, not turned into an empty text.
  deliver(text, buffer, bufferSize, lengthOut, flag);
}

void AttributeHandlerPxi::setU32Attribute(uint32_t, uint32_t, bool* handled) { HandledFlag flag(handled); }
void AttributeHandlerPxi::setStringAttribute(uint32_t, const char*, bool* handled) { HandledFlag flag(handled); }

// NoKxb

uint32_t AttributeHandlerNoKxb::getU32Attribute(uint32_t attribute, bool* handled) {
  HandledFlag flag(handled);
  // Claiming 80 without a value stops the chain there.
  if (attribute == 80) flag.set();
  return kNotAnswered;
}

void AttributeHandlerNoKxb::getStringAttribute(uint32_t, char*, uint32_t, int32_t*, bool* handled) {
  HandledFlag flag(handled);
}
void AttributeHandlerNoKxb::setU32Attribute(uint32_t, uint32_t, bool* handled) { HandledFlag flag(handled); }
void AttributeHandlerNoKxb::setStringAttribute(uint32_t, const char*, bool* handled) { HandledFlag flag(handled); }

// TraditionalFpx

namespace {

constexpr FixedAnswer kTraditionalAnswers[] = {
    {6, 0},  {75, 0}, {81, 0}, {14, 0x1800E70Fu}, {15, 0x0200C000u}, {36, 1}, {58, 1}, {79, 1}, {82, 1},
};
constexpr uint32_t kTraditionalFlag = 16;
constexpr uint32_t kAcceptedU32Settings[] = {17, 23, 35, 37, 38, 39, 45};
constexpr uint32_t kPersonalityAttribute = 84;

}  // namespace

uint32_t AttributeHandlerTraditionalFpx::getU32Attribute(uint32_t attribute, bool* handled) {
  HandledFlag flag(handled);
  if (attribute == kTraditionalFlag) {
    flag.set();
    // This reads back the last value stored by setU32Attribute, 0 or 1, and starts at 0.
    return flag_.load();
  }
  for (const FixedAnswer& answer : kTraditionalAnswers) {
    if (answer.attribute == attribute) {
      flag.set();
      return answer.value;
    }
  }
  return kNotAnswered;
}

void AttributeHandlerTraditionalFpx::getStringAttribute(uint32_t attribute, char* buffer, uint32_t bufferSize,
                                                        int32_t* lengthOut, bool* handled) {
  HandledFlag flag(handled);
  if (attribute != 1 && attribute != 2 && attribute != 4) return;
  // Derived from a 32-bit attribute read through the whole chain; nothing is
  // delivered when the chain does not know it.
  const uint32_t source = attribute == 1 ? kPersonalityAttribute : attribute == 2 ? 1 : 2;
  bool known = false;
  // The read uses a separate flag, so the caller's flag stays cleared until deliver sets it.
  const uint32_t value = chain_->getU32Attribute(source, &known);
  if (!known) return;
  std::string text;
  if (attribute == 1) {
    text = statusToPersonality(static_cast<int32_t>(value));
  } else {
    char formatted[32];
    if (attribute == 2) {
      // For example, a value of 3 gives "FPX3".
      std::snprintf(formatted, sizeof formatted, "FPX%llu", static_cast<unsigned long long>(value));
    } else {
      // For example, 0x7391 gives "0x7391", and 0x12 gives "0x0012".
      std::snprintf(formatted, 11, "0x%04X", value);
    }
    text = formatted;
  }
  deliver(text, buffer, bufferSize, lengthOut, flag);
}

void AttributeHandlerTraditionalFpx::setU32Attribute(uint32_t attribute, uint32_t value, bool* handled) {
  HandledFlag flag(handled);
  if (attribute == kTraditionalFlag) {
    // Only 0 and 1 are accepted. For example, 2 throws -63197 and the stored value is unchanged.
    if (value > 1) throwError(kErrorAttributeValue);
    flag_.store(static_cast<uint8_t>(value));
    flag.set();
  } else if (contains(kAcceptedU32Settings, attribute)) {
    // These settings are claimed, but their values are not stored anywhere.
    flag.set();
  }
}

void AttributeHandlerTraditionalFpx::setStringAttribute(uint32_t attribute, const char* text, bool* handled) {
  HandledFlag flag(handled);
  if (attribute == 1) {
    // The text is read here, before the kernel is told anything: none is
    // an invalid parameter.
    if (text == nullptr) throwError(vqerr::vqapalerr_invalidParameter);
    // The caller's flag is passed into the chain, so the setting is handled only if some handler
    // claims attribute 84.
    chain_->setU32Attribute(kPersonalityAttribute, static_cast<uint32_t>(personalityToStatus(text)), flag.get());
  } else if (attribute == 3) {
    // Attribute 3 is claimed and its text is ignored.
    flag.set();
  }
}

// InterfaceProxy

namespace {

constexpr uint32_t kKernelReadable[] = {1, 48, 84};
constexpr uint32_t kKernelWritable[] = {1, 84};

// Handled unless the kernel does not support the attribute; other errors thrown.
bool kernelAnswered(const nVQAPALS100::tStatus& status) {
  // A "not supported" answer from the kernel lets the chain continue instead of failing.
  if (status.code == kErrorAttributeNotSupported) return false;
  throwIfHandlerError(status);
  return true;
}

}  // namespace

uint32_t AttributeHandlerInterfaceProxy::getU32Attribute(uint32_t attribute, bool* handled) {
  HandledFlag flag(handled);
  // Only the listed attributes reach the kernel. Anything else is unhandled without a request.
  if (!contains(kKernelReadable, attribute)) return kNotAnswered;
  nVQAPALS100::tStatus status;
  const uint32_t value = proxy_->getAttribute(attribute, status);
  if (!kernelAnswered(status)) return kNotAnswered;
  flag.set();
  return value;
}

void AttributeHandlerInterfaceProxy::getStringAttribute(uint32_t, char*, uint32_t, int32_t*, bool* handled) {
  HandledFlag flag(handled);
}

void AttributeHandlerInterfaceProxy::setU32Attribute(uint32_t attribute, uint32_t value, bool* handled) {
  HandledFlag flag(handled);
  if (!contains(kKernelWritable, attribute)) return;
  nVQAPALS100::tStatus status;
  proxy_->setAttribute(attribute, value, status);
  // A write the kernel does not support leaves the flag cleared.
  if (kernelAnswered(status)) flag.set();
}

void AttributeHandlerInterfaceProxy::setStringAttribute(uint32_t, const char*, bool* handled) {
  HandledFlag flag(handled);
}

// The chain of one device

std::shared_ptr<AttributeHandlerComposite> createAttributeHandlerChain(
    const char* interfaceName, const char* interfacePath, QPxiLibrary* library,
    std::shared_ptr<sdihal::iInterfaceProxy_atomicfpxddk_attribute> proxy) {
  tDeviceInterfaceIterator iterator;
  {
    nVQAPALS100::tStatus status;
    iterator.find(interfaceName, status);
    throwIfHandlerError(status);
  }
  for (;; iterator.next()) {
    // Reaching the end without a matching path means the device is not present.
    if (iterator.atEnd()) throwError(kErrorDeviceNotFound);
    sdihal::nVQAPAL000::tInterfacePath path{};
    nVQAPALS100::tStatus status;
    iterator.readInterfacePath(path, status);
    throwIfHandlerError(status);
    // The loop breaks with the iterator still on the matching interface, which the handlers'
    // constructors need.
    if (std::strcmp(path.path, interfacePath) == 0) break;
  }
  auto chain = std::make_shared<AttributeHandlerComposite>();
  // Order decides which handler answers an attribute that several handlers know. The constructors
  // run in this order, so the first one whose property fails aborts the build.
  chain->add(std::make_unique<AttributeHandlerDevice>(iterator));
  chain->add(std::make_unique<AttributeHandlerPci>(iterator));
  chain->add(std::make_unique<AttributeHandlerPxi>(library, iterator));
  chain->add(std::make_unique<AttributeHandlerNoKxb>());
  // The raw pointer stays valid because the chain owns this handler. Derived reads start again
  // from the first handler.
  chain->add(std::make_unique<AttributeHandlerTraditionalFpx>(chain.get()));
  chain->add(std::make_unique<AttributeHandlerInterfaceProxy>(std::move(proxy)));
  return chain;
}

}  // namespace vqfpx
