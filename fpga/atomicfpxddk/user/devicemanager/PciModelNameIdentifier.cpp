#include "fpga/atomicfpxddk/user/devicemanager/PciModelNameIdentifier.h"

#include <new>

namespace atomicfpxhal {
namespace {

struct KnownModel {
  uint32_t subsystemId;
  const char* name;
};

constexpr KnownModel kKnownModels[] = {
    {0x6B96, "VQ PXIe-8217"},
    {0x6BA7, "VQ PXIe-8237"},
};

// Built at load and never destroyed (its destruction would do nothing): a
// host's exit handler that runs after the library's end may still make a
// token with it, and a destroyed object would have lost its virtual table.
alignas(PciModelNameIdentifierCodegen) unsigned char gIdentifierStorage[sizeof(PciModelNameIdentifierCodegen)];
PciModelNameIdentifierCodegen& gIdentifier = *new (gIdentifierStorage) PciModelNameIdentifierCodegen;

}  // namespace

std::string PciModelNameIdentifierCodegen::getModelName(uint32_t vendorId, uint32_t deviceId,
                                                        uint32_t subsystemId) const {
  if (vendorId == kMakerPciVendorId && deviceId == kFamilyPciDeviceId) {
    for (const KnownModel& model : kKnownModels) {
      if (model.subsystemId == subsystemId) {
        return model.name;
      }
    }
  }
  return kUnknownDeviceModel;
}

PciModelNameIdentifierCodegen& pciModelNameIdentifier() noexcept { return gIdentifier; }

}  // namespace atomicfpxhal
