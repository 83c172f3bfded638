#include "fpga/atomicfpxddk/user/devicemanager/PciModelNameIdentifier.h"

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

PciModelNameIdentifierCodegen gIdentifier;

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
