/*
 * Builds the text tokens that key a device by where it sits, with helpers that format the PXI and
 * PCI forms and a PXI location lookup through a query session. The PCI generator reads the slot
 * path and the three PCI ids from the device iterator, turns the ids into a model name and formats
 * the PCI form. The PXI generator first tries to read the PCI address, ask the query library for
 * chassis and slot in a session of its own, and format the PXI form. When the library is absent or
 * unloaded, the location is unknown, or the attempt throws anything but running out of memory, it
 * falls back to a PCI generator with the same identifier.
 */
#include "fpga/atomicfpxddk/user/devicemanager/PersistentToken.h"

#include "fpga/atomicfpxddk/boundary/ExceptionStatus.h"

namespace vqfpx {
namespace {

constexpr BoundarySite kPxiTokenSite{"vq8217hal", "atomicfpxddk/user/PersistentTokenGeneratorPxi", 0};

// Each id starts at 0, so an id the iterator does not write stays 0. Example: vendor 0xF3A1,
// device 0x6BB8 and subsystem 0x6BA7 give "VQ PXIe-8237"; any other triple gives "Unknown device".
std::string modelOf(const IPciModelNameIdentifier& identifier, vqjsonconfig::DeviceIteratorInterface& iterator) {
  uint32_t vendor = 0;
  uint32_t device = 0;
  uint32_t subsystem = 0;
  iterator.getBusPropertyU32("pciVendorID", vendor);
  iterator.getBusPropertyU32("pciDeviceID", device);
  iterator.getBusPropertyU32("pciSubsystemID", subsystem);
  return identifier.getModelName(vendor, device, subsystem);
}

}  // namespace

// Example: model "VQ PXIe-8217", chassis 1 and slot 3 give "Model=VQ PXIe-8217;Chassis=1;Slot=3".
std::string makePxiToken(const std::string& model, uint32_t chassis, uint32_t slot) {
  return "Model=" + model + ";Chassis=" + std::to_string(chassis) + ";Slot=" + std::to_string(slot);
}

std::string makePciToken(const std::string& model, const std::string& slotPath) {
  return "Model=" + model + ";PCISlotPath=" + slotPath;
}

// Example: chassis 2 and slot 5 give "PXI2Slot5".
std::string makePxiDeviceName(uint32_t chassis, uint32_t slot) {
  return "PXI" + std::to_string(chassis) + "Slot" + std::to_string(slot);
}

bool lookUpPxiLocation(IPxiQuerySession& session, uint32_t bus, uint32_t device, uint32_t function,
                       uint32_t& chassis, uint32_t& slot) {
  uint32_t foundChassis = kPxiUnknown;
  uint32_t foundSlot = kPxiUnknown;
  session.readLocation(bus, device, function, foundChassis, foundSlot);
  // A value the session leaves unwritten stays all ones and also counts as unknown. The caller's
  // chassis and slot are written only when both are known, so they are untouched on false.
  if (foundChassis == kPxiUnknown || foundSlot == kPxiUnknown) {
    return false;
  }
  chassis = foundChassis;
  slot = foundSlot;
  return true;
}

std::string PersistentTokenGeneratorPci::generate(vqjsonconfig::DeviceIteratorInterface& iterator) {
  std::string slotPath;
  // The path starts empty, so a path the iterator does not write gives a token ending in
  // "PCISlotPath=".
  iterator.getBusPropertyString("pciSlotPath", slotPath);
  return makePciToken(modelOf(identifier_, iterator), slotPath);
}

bool PersistentTokenGeneratorPxi::tryPxiToken(vqjsonconfig::DeviceIteratorInterface& iterator,
                                              std::string& token) {
  // Without a loaded library no session is attempted, and generate takes the PCI form.
  if (library_ == nullptr || !library_->isLoaded()) {
    return false;
  }
  bool found = false;
  // Any failure only means that there is no PXI token; its status goes
  // nowhere. Running out of memory passes on: the device would otherwise be
  // keyed by its other token.
  nVQAPALS100::tStatus dropped;
  // token and found are set only at the lambda's end, so an early return or a swallowed throw
  // leaves found false and the token unused.
  reportExceptionsButMemory(&dropped, kPxiTokenSite, [&] {
    uint32_t bus = 0;
    uint32_t device = 0;
    uint32_t function = 0;
    iterator.getBusPropertyU32("pciBusNumber", bus);
    iterator.getBusPropertyU32("pciDeviceNumber", device);
    iterator.getBusPropertyU32("pciFunctionNumber", function);
    // The session is opened, read and closed before anything is allocated.
    uint32_t chassis = kPxiUnknown;
    uint32_t slot = kPxiUnknown;
    library_->readLocationInOwnSession(bus, device, function, chassis, slot);
    // Same rule as lookUpPxiLocation: either value all ones means no PXI token.
    if (chassis == kPxiUnknown || slot == kPxiUnknown) {
      return;
    }
    token = makePxiToken(modelOf(identifier_, iterator), chassis, slot);
    found = true;
  });
  return found;
}

std::string PersistentTokenGeneratorPxi::generate(vqjsonconfig::DeviceIteratorInterface& iterator) {
  std::string token;
  if (tryPxiToken(iterator, token)) {
    return token;
  }
  // A temporary PCI generator shares the identifier, so both forms name the same model for the
  // same ids.
  return PersistentTokenGeneratorPci(identifier_).generate(iterator);
}

}  // namespace vqfpx
