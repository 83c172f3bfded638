#include "device/vqvisa_pxi_plugin_apal_codegen/PluginSession.h"

#include <cstring>

#include "status/errors/Exception.h"

namespace vq8217hal {

const char* const kVisaDriverInterfaceName = "vq8217k_vq8217k";

}  // namespace vq8217hal

namespace visapxipluginapalcodegen {

using nVQAPALS100::tStatus;
using sdihal::nVQAPAL000::tDeviceInterfaceIterator;

namespace {

constexpr uint32_t kHighestSpace = 6;

// A 4-byte bus property, read into the value as the driver delivers it: a
// shorter property replaces only the value's first bytes, the others keep
// what they held. False when it cannot be read (missing, unreadable, or
// longer than 4 bytes); the value is then untouched.
bool readBusValue(tDeviceInterfaceIterator& listing, const char* name, uint32_t& value) noexcept {
  tStatus status;
  listing.readBusProperties(name, &value, sizeof value, nullptr, status);
  return !status.isError();
}

// A name property into a field that always stays NUL-terminated text: a
// property that fills the whole field without a NUL loses its last byte.
void readName(tDeviceInterfaceIterator& listing, const char* name, char (&field)[PluginSession::kNameSize]) noexcept {
  char read[PluginSession::kNameSize] = {};
  uint64_t count = 0;
  tStatus status;
  listing.readDeviceProperties(name, read, sizeof read, &count, status);
  if (status.isError()) {
    return;
  }
  const size_t length = strnlen(read, count < sizeof read ? count : sizeof read - 1);
  std::memcpy(field, read, length);
  field[length] = '\0';
}

void writeUInt16(void* value, uint32_t number) noexcept {
  const auto word = static_cast<uint16_t>(number);
  std::memcpy(value, &word, sizeof word);
}

void writeName(void* value, const char* name) noexcept {
  const size_t length = strnlen(name, PluginSession::kNameSize);
  if (length < PluginSession::kNameSize) {
    std::memcpy(value, name, length + 1);
  }
}

}  // namespace

void raise(int32_t code) { vqerr::throwCode(code, nullptr); }

bool readPciLocation(tDeviceInterfaceIterator& listing, PciLocation& location) noexcept {
  PciLocation read;  // each number starts at 0
  if (!readBusValue(listing, "pciBusNumber", read.bus) || !readBusValue(listing, "pciDeviceNumber", read.device) ||
      !readBusValue(listing, "pciFunctionNumber", read.function)) {
    return false;
  }
  location = read;
  return true;
}

std::vector<uint64_t> getDeviceIDs() {
  tDeviceInterfaceIterator listing;
  tStatus status;
  listing.find(vq8217hal::kVisaDriverInterfaceName, status);
  vqerr::throwIfFailed(status);
  std::vector<uint64_t> ids;
  for (; !listing.atEnd(); listing.next()) {
    PciLocation location;
    if (readPciLocation(listing, location)) {
      ids.push_back(makeDeviceID(location));
    }
  }
  return ids;
}

PluginSession::PluginSession(uint32_t bus, uint32_t device, uint32_t function) {
  // A failure below leaves through the proxy's destructor, which closes the
  // device file when it was opened.
  tDeviceInterfaceIterator listing;
  tStatus listed;
  listing.find(vq8217hal::kVisaDriverInterfaceName, listed);
  vqerr::throwIfFailed(listed);
  const PciLocation wanted{bus, device, function};
  for (; !listing.atEnd(); listing.next()) {
    PciLocation location;
    if (readPciLocation(listing, location) && location == wanted) {
      break;
    }
  }
  if (listing.atEnd()) {
    raise(visa::kResourceNotFound);
  }
  sdihal::nVQAPAL000::tInterfacePath path{};
  tStatus pathStatus;
  listing.readInterfacePath(path, pathStatus);
  vqerr::throwIfFailed(pathStatus);
  tStatus opened;
  proxy_.open(path.path, opened);
  vqerr::throwIfFailed(opened);
  tStatus started;
  requests().openSession(started);
  vqerr::throwIfFailed(started);
  readAttributes(listing);
}

PluginSession::~PluginSession() {
  tStatus status;
  requests().closeSession(status);
  proxy_.close();
}

void PluginSession::readAttributes(tDeviceInterfaceIterator& listing) noexcept {
  // Failures are not reported: the field keeps what it held.
  (void)readBusValue(listing, "pciSubsystemVendorID", vendorId_);
  if (vendorId_ != 0) {
    (void)readBusValue(listing, "pciSubsystemID", modelCode_);
  } else {
    (void)readBusValue(listing, "pciVendorID", vendorId_);
    (void)readBusValue(listing, "pciDeviceID", modelCode_);
  }
  readName(listing, "manufacturerName", manufacturerName_);
  readName(listing, "modelName", modelName_);
}

void PluginSession::getSpaceInfo(uint32_t space, uint16_t* spaceWord, uint64_t* firstValue, uint64_t* secondValue) {
  if (space > kHighestSpace) {
    raise(visa::kInvalidSpace);
  }
  tStatus status;
  requests().getSpaceInfo(static_cast<uint8_t>(space), spaceWord, firstValue, secondValue, status);
  vqerr::throwIfFailed(status);
}

void PluginSession::blockRead(const Transfer& transfer) {
  tStatus status;
  requests().blockRead(static_cast<uint8_t>(transfer.space), transfer.offset, transfer.width, transfer.flag ? 1 : 0,
                       transfer.buffer, transfer.length, transfer.mode, status);
  vqerr::throwIfFailed(status);
}

void PluginSession::blockWrite(const Transfer& transfer) {
  tStatus status;
  requests().blockWrite(static_cast<uint8_t>(transfer.space), transfer.offset, transfer.width, transfer.flag ? 1 : 0,
                        transfer.buffer, transfer.length, transfer.mode, status);
  vqerr::throwIfFailed(status);
}

void PluginSession::getAttribute(uint32_t attribute, void* value) const {
  switch (attribute) {
    case 0x3FFF001Eu:
    case 0x3FFF0246u:
      writeUInt16(value, 0);
      return;
    case 0x3FFF00D9u:
      writeUInt16(value, vendorId_);
      return;
    case 0x3FFF00DFu:
      writeUInt16(value, modelCode_);
      return;
    case 0xBFFF0072u:
      writeName(value, manufacturerName_);
      return;
    case 0xBFFF0077u:
      writeName(value, modelName_);
      return;
    default:
      raise(visa::kAttributeNotSupported);
  }
}

}  // namespace visapxipluginapalcodegen
