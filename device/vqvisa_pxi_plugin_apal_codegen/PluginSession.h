// The VISA PXI plug-in's session: one open PCI function of the transceiver,
// reached through its own kernel proxy, plus the device listing the plug-in
// walks to find a function by its PCI location.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "proxies/tInterfaceProxy_visapxipluginapalcodegen.h"
#include "status/vqapal/enumeration.h"

namespace vq8217hal {

// The name under which the kernel driver lists the transceiver's device
// interfaces.
extern const char* const kVisaDriverInterfaceName;

}  // namespace vq8217hal

namespace visapxipluginapalcodegen {

// VISA status codes of the plug-in.
namespace visa {
constexpr int32_t code(uint32_t bits) noexcept { return static_cast<int32_t>(bits); }
inline constexpr int32_t kSystemError = code(0xBFFF0000u);
inline constexpr int32_t kInvalidObject = code(0xBFFF000Eu);
inline constexpr int32_t kResourceNotFound = code(0xBFFF0011u);
inline constexpr int32_t kAttributeNotSupported = code(0xBFFF001Du);
inline constexpr int32_t kInvalidSetup = code(0xBFFF003Au);
inline constexpr int32_t kAllocationFailure = code(0xBFFF003Cu);
inline constexpr int32_t kInvalidSpace = code(0xBFFF004Eu);
inline constexpr int32_t kInvalidUserBuffer = code(0xBFFF0071u);
inline constexpr int32_t kInvalidParameter = code(0xBFFF0078u);
inline constexpr int32_t kNotImplemented = code(0xBFFF0081u);
inline constexpr int32_t kInvalidLength = code(0xBFFF0083u);
inline constexpr int32_t kNullObjectWarning = code(0x3FFF0082u);
}  // namespace visa

// Raises a VISA code as a status exception.
[[noreturn]] void raise(int32_t code);

struct PciLocation {
  uint32_t bus = 0;
  uint32_t device = 0;
  uint32_t function = 0;

  bool operator==(const PciLocation&) const = default;
};

// The bus, device and function numbers of the listing's current entry, each
// from 0 with the bytes its property holds (a shorter property gives what was
// read); false when any of them cannot be read.
bool readPciLocation(sdihal::nVQAPAL000::tDeviceInterfaceIterator& listing, PciLocation& location) noexcept;

// bits 32-47 bus, 16-31 device, 0-15 function.
constexpr uint64_t makeDeviceID(const PciLocation& location) noexcept {
  return (static_cast<uint64_t>(location.bus & 0xFFFFu) << 32) |
         (static_cast<uint64_t>(location.device & 0xFFFFu) << 16) | (location.function & 0xFFFFu);
}

// Identifiers of every listed device whose location can be read, in the
// listing's order. A listing that cannot be made is raised.
std::vector<uint64_t> getDeviceIDs();

// The arguments of a block move as the driver takes them.
struct Transfer {
  uint32_t space;
  uint64_t offset;
  uint32_t width;
  bool flag;
  void* buffer;
  uint64_t length;
  uint32_t mode;
};

class PluginSession {
 public:
  static constexpr size_t kNameSize = 256;

  // Finds the function at the location, opens its device file and sends
  // openSession; any failure is raised with nothing left open.
  PluginSession(uint32_t bus, uint32_t device, uint32_t function);
  // Sends closeSession (its outcome dropped) and closes the device file.
  ~PluginSession();
  PluginSession(const PluginSession&) = delete;
  PluginSession& operator=(const PluginSession&) = delete;

  void getSpaceInfo(uint32_t space, uint16_t* spaceWord, uint64_t* firstValue, uint64_t* secondValue);
  void blockRead(const Transfer& transfer);
  void blockWrite(const Transfer& transfer);
  // Answered from the session alone.
  void getAttribute(uint32_t attribute, void* value) const;

 private:
  void readAttributes(sdihal::nVQAPAL000::tDeviceInterfaceIterator& listing) noexcept;
  sdihal::iInterfaceProxy_visapxipluginapalcodegen& requests() noexcept { return proxy_; }

  sdihal::tInterfaceProxy_visapxipluginapalcodegen proxy_;
  uint32_t vendorId_ = 0;
  uint32_t modelCode_ = 0;
  char manufacturerName_[kNameSize] = {};
  char modelName_[kNameSize] = {};
};

// A new reference to the open session behind a plug-in handle: the plug-in
// must be initialised (else its invalid-setup code is raised) and the handle
// in its session table (else its invalid-object code).
std::shared_ptr<PluginSession> getSession(void* handle);

}  // namespace visapxipluginapalcodegen
