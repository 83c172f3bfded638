// Model names of PCI functions: (vendor id, device id, subsystem id) -> the
// name that persistent tokens carry.
#pragma once
#include <cstdint>
#include <string>

namespace vqfpx {

class IPciModelNameIdentifier {
 public:
  virtual ~IPciModelNameIdentifier() = default;
  virtual std::string getModelName(uint32_t vendorId, uint32_t deviceId, uint32_t subsystemId) const = 0;
};

}  // namespace vqfpx

namespace atomicfpxhal {

// The maker's PCI vendor id, as the devices served (the simulated platform's
// devices included) report it, and this family's device id.
inline constexpr uint32_t kMakerPciVendorId = 0xF3A1;
inline constexpr uint32_t kFamilyPciDeviceId = 0x6BB8;

inline constexpr const char* kUnknownDeviceModel = "Unknown device";

// Device id 0x6BB8 of the maker: subsystem 0x6B96 is "VQ PXIe-8217", 0x6BA7
// "VQ PXIe-8237"; every other combination is "Unknown device". No state.
class PciModelNameIdentifierCodegen final : public vqfpx::IPciModelNameIdentifier {
 public:
  std::string getModelName(uint32_t vendorId, uint32_t deviceId, uint32_t subsystemId) const override;
};

// The program's one identifier, alive as long as the library.
PciModelNameIdentifierCodegen& pciModelNameIdentifier() noexcept;

}  // namespace atomicfpxhal
