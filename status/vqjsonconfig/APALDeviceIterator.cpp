#include "status/vqjsonconfig/APALDeviceIterator.h"

#include <cstdio>
#include <vector>

#include "status/errors/Exception.h"
#include "status/vqapal/tStatus.h"

namespace vqjsonconfig::internal {
namespace {

using sdihal::nVQAPAL000::tDeviceInterfaceIterator;

void readProperty(tDeviceInterfaceIterator& enumeration, PropertyKind kind, const char* name, void* buffer,
                  uint64_t size, uint64_t* count, nVQAPALS100::tStatus& status) {
  if (kind == PropertyKind::kBus) {
    enumeration.readBusProperties(name, buffer, size, count, status);
  } else {
    enumeration.readDeviceProperties(name, buffer, size, count, status);
  }
}

}  // namespace

std::string readPropertyText(tDeviceInterfaceIterator& enumeration, PropertyKind kind, const char* name) {
  uint64_t size = 0;
  {
    // The size first: "buffer too small" is the expected answer here.
    nVQAPALS100::tStatus status;
    readProperty(enumeration, kind, name, nullptr, 0, &size, status);
    if (status.isError() && status.code != vqerr::vqapalerr_bufferTooSmall) {
      vqerr::throwIfFailed(status);
    }
  }
  std::vector<char> bytes(size + 1, '\0');
  uint64_t count = 0;
  nVQAPALS100::tStatus status;
  readProperty(enumeration, kind, name, bytes.data(), size, &count, status);
  vqerr::throwIfFailed(status);
  // The driver ends its texts with a NUL; one that does not loses nothing.
  if (count > 0 && bytes[count - 1] == '\0') {
    --count;
  }
  return std::string(bytes.data(), count);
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

APALDeviceIterator::APALDeviceIterator(const char* interfaceName)
    : interfaceName_(interfaceName != nullptr ? interfaceName : "") {
  nVQAPALS100::tStatus status;
  const char* name = interfaceName_.c_str();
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

std::string APALDeviceIterator::getInterfacePath() {
  sdihal::nVQAPAL000::tInterfacePath path{};
  nVQAPALS100::tStatus status;
  enumeration_.readInterfacePath(path, status);
  vqerr::throwIfFailed(status);
  return std::string(path.path);
}

// ------------------------------------------------------------ the bus token

std::string APALPersistentTokenPCI::make(DeviceIteratorInterface& iterator) {
  struct Part {
    const char* property;
    const char* format;
  };
  static constexpr Part kParts[] = {
      {"pciVendorID", "PCI:VEN_%04X"},       {"pciDeviceID", "&DEV_%04X"}, {"pciSubsystemVendorID", "&SUBSYS_%04X"},
      {"pciSubsystemID", "%04X"},            {"pciRevision", "&REV_%02X/"},
  };
  std::string token;
  for (const Part& part : kParts) {
    uint32_t value = 0;
    iterator.getBusPropertyU32(part.property, value);
    char text[33];
    std::snprintf(text, sizeof text, part.format, value);
    token += text;
  }
  std::string slotPath;
  iterator.getBusPropertyString("pciSlotPath", slotPath);
  return token + slotPath;
}

}  // namespace vqjsonconfig::internal
