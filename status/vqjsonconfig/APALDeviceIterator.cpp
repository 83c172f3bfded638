/*
 * Reads properties of the enumeration's current device interface and builds the PCI bus token from
 * them. A text property takes two calls: a size query with no buffer, then a read into exactly
 * that many bytes, after which the last byte is dropped. A 32-bit property is read in one call
 * into a 4-byte value. Every failed read is thrown through throwIfFailed, and the iterator methods
 * only pick the bus or device kind and forward to these helpers.
 */
#include "status/vqjsonconfig/APALDeviceIterator.h"

#include <cstdio>

#include "status/errors/Exception.h"
#include "status/vqapal/tStatus.h"

namespace vqjsonconfig::internal {
namespace {

using sdihal::nVQAPAL000::tDeviceInterfaceIterator;

// Only the choice of reader depends on kind; every other argument passes through unchanged.
void readProperty(tDeviceInterfaceIterator& enumeration, PropertyKind kind, const char* name, void* buffer,
                  uint64_t size, uint64_t* count, nVQAPALS100::tStatus& status) {
  if (kind == PropertyKind::kBus) {
    enumeration.readBusProperties(name, buffer, size, count, status);
  } else {
    enumeration.readDeviceProperties(name, buffer, size, count, status);
  }
}

// The property's size asked with no buffer ("buffer too small" is the
// expected answer there).
uint64_t propertySize(tDeviceInterfaceIterator& enumeration, PropertyKind kind, const char* name) {
  uint64_t size = 0;
  nVQAPALS100::tStatus status;
  readProperty(enumeration, kind, name, nullptr, 0, &size, status);
  // A null buffer is expected to get "buffer too small", so only that error is ignored; any other
  // one is thrown.
  if (status.isError() && status.code != vqerr::vqapalerr_bufferTooSmall) {
    vqerr::throwIfFailed(status);
  }
  return size;
}

// Reads the property into the last size bytes of text, then drops the last
// byte (the driver ends its texts with a NUL).
void readTextInto(tDeviceInterfaceIterator& enumeration, PropertyKind kind, const char* name, uint64_t size,
                  std::string& text) {
  const size_t start = text.size();
  // The property lands after what text already holds, so the append path keeps earlier content.
  text.resize(start + size);
  nVQAPALS100::tStatus status;
  // The count is not asked for here: the size is known from the query.
  readProperty(enumeration, kind, name, text.data() + start, size, nullptr, status);
  vqerr::throwIfFailed(status);
  // pop_back is undefined on an empty string, so the check is needed when nothing was read into an
  // empty text.
  if (!text.empty()) {
    text.pop_back();
  }
}

}  // namespace

std::string readPropertyText(tDeviceInterfaceIterator& enumeration, PropertyKind kind, const char* name) {
  std::string text;
  readTextInto(enumeration, kind, name, propertySize(enumeration, kind, name), text);
  return text;
}

uint32_t readPropertyU32(tDeviceInterfaceIterator& enumeration, PropertyKind kind, const char* name) {
  // Read with a 4-byte buffer: a longer file is too long for it; a shorter
  // one fills the low bytes and the rest stays 0.
  uint32_t value = 0;
  nVQAPALS100::tStatus status;
  readProperty(enumeration, kind, name, &value, sizeof value, nullptr, status);
  vqerr::throwIfFailed(status);
  return value;
}

// ------------------------------------------------------------ the iterator

APALDeviceIterator::APALDeviceIterator(const char* interfaceName) {
  nVQAPALS100::tStatus status;
  // A null interface name is searched as the empty name.
  const char* name = interfaceName != nullptr ? interfaceName : "";
  enumeration_.find(name, status);
  vqerr::throwIfFailed(status);
}

APALDeviceIterator::~APALDeviceIterator() = default;

void APALDeviceIterator::getBusPropertyString(const char* name, std::string& value) {
  value = readPropertyText(enumeration_, PropertyKind::kBus, name);
}

void APALDeviceIterator::getBusPropertyU32(const char* name, uint32_t& value) {
  value = readPropertyU32(enumeration_, PropertyKind::kBus, name);
}

void APALDeviceIterator::getDevicePropertyString(const char* name, std::string& value) {
  value = readPropertyText(enumeration_, PropertyKind::kDevice, name);
}

void APALDeviceIterator::getDevicePropertyU32(const char* name, uint32_t& value) {
  value = readPropertyU32(enumeration_, PropertyKind::kDevice, name);
}

void APALDeviceIterator::appendBusPropertyText(const char* name, std::string& text) {
  // Unlike getBusPropertyString, this keeps the contents of text and appends behind them; the
  // token builder relies on that.
  readTextInto(enumeration_, PropertyKind::kBus, name, propertySize(enumeration_, PropertyKind::kBus, name), text);
}

std::string APALDeviceIterator::getInterfacePath() {
  // Value-initialized so the path is zeroed before the read fills it.
  sdihal::nVQAPAL000::tInterfacePath path{};
  nVQAPALS100::tStatus status;
  enumeration_.readInterfacePath(path, status);
  vqerr::throwIfFailed(status);
  // path.path is read as NUL-terminated text.
  return std::string(path.path);
}

// ------------------------------------------------------------ the bus token

std::string APALPersistentTokenPCI::make(APALDeviceIterator& iterator) {
  struct Part {
    const char* property;
    const char* format;
  };
  // The parts are formatted in this order; the subsystem vendor and subsystem IDs join without a
  // separator, and the revision ends in a slash ahead of the slot path.
  static constexpr Part kParts[] = {
      {"pciVendorID", "PCI:VEN_%04X"},       {"pciDeviceID", "&DEV_%04X"}, {"pciSubsystemVendorID", "&SUBSYS_%04X"},
      {"pciSubsystemID", "%04X"},            {"pciRevision", "&REV_%02X/"},
  };
  std::string token;
  for (const Part& part : kParts) {
    uint32_t value = 0;
    iterator.getBusPropertyU32(part.property, value);
    // For example vendor 0x1A2B formats as "PCI:VEN_1A2B"; snprintf never writes past the 33
    // bytes.
    char text[33];
    std::snprintf(text, sizeof text, part.format, value);
    token += text;
  }
  // The slot path goes last, straight after the revision's slash.
  iterator.appendBusPropertyText("pciSlotPath", token);
  return token;
}

}  // namespace vqjsonconfig::internal
