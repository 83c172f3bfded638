// Records of the data-path DSP blocks. Their layouts are the kernel's: the
// library copies them whole between the host and the kernel's blocks and
// does not interpret the values they hold.
#pragma once
#include <cstddef>
#include <cstdint>

#include "status/FixedPoint/FixedPoint.h"

namespace vqdspcontrol_interfaces::v1 {

namespace iqGain {
struct FxpConfigs {
  FixedPoint::FxpType types[2];
};
struct GainSettings {
  FixedPoint::FxpValue values[2];
};
}  // namespace iqGain

namespace iqOffset {
struct FxpConfigs {
  FixedPoint::FxpType types[2];
};
struct OffsetSettings {
  FixedPoint::FxpValue values[2];
};
}  // namespace iqOffset

namespace iqImpairments {
struct FxpConfigs {
  FixedPoint::FxpType types[8];
};
struct ImpairmentsSettings {
  FixedPoint::FxpValue values[8];
};
}  // namespace iqImpairments

namespace iqDataTrigger {
struct PowerEdgeSettings {
  uint8_t flag = 1;
  uint8_t padding[3] = {};
  uint32_t value = 0;
  FixedPoint::FxpValue level{};
};
}  // namespace iqDataTrigger

namespace resampler {
// Set to {1, 1, 0} before the kernel is asked, so that values it leaves keep those.
struct IntegerFactorRange {
  uint64_t values[3] = {1, 1, 0};
};
// Set to {1, 1, 1, 0} before the kernel is asked.
struct IntegerPowerRange {
  uint16_t values[4] = {1, 1, 1, 0};
};
struct RationalFactor {
  uint32_t terms[2];
};
}  // namespace resampler

}  // namespace vqdspcontrol_interfaces::v1

namespace digitaloffsethal {
struct Traits {
  vqdspcontrol_interfaces::v1::iqOffset::FxpConfigs fxpConfigs;
  uint32_t hardwarePresent;  // 1 when the block exists
};
}  // namespace digitaloffsethal

namespace equalizerhal {
// Filled by the kernel, handed to the host unchanged.
struct alignas(8) Traits {
  uint8_t bytes[16];
};
}  // namespace equalizerhal

namespace caldsphal {
struct CalOutTraits {
  uint8_t reserved;       // passed through
  uint8_t calOutPresent;  // non-zero when the FPGA image has the block
};
// The staged static value, sent whole on message 1.
struct CalOutStaticIQ {
  FixedPoint::FxpValue staticI{};
  FixedPoint::FxpValue staticQ{};
  uint8_t staticIQEnable = 0;
  uint8_t padding[7] = {};
};
}  // namespace caldsphal

namespace vqdspcontrol_interfaces::v1 {
static_assert(sizeof(iqGain::FxpConfigs) == 8 && sizeof(iqGain::GainSettings) == 32);
static_assert(sizeof(iqOffset::FxpConfigs) == 8 && sizeof(iqOffset::OffsetSettings) == 32);
static_assert(sizeof(iqImpairments::FxpConfigs) == 32 && sizeof(iqImpairments::ImpairmentsSettings) == 128);
static_assert(sizeof(iqDataTrigger::PowerEdgeSettings) == 24 && offsetof(iqDataTrigger::PowerEdgeSettings, level) == 8);
static_assert(sizeof(resampler::IntegerFactorRange) == 24 && sizeof(resampler::IntegerPowerRange) == 8);
static_assert(sizeof(resampler::RationalFactor) == 8);
}  // namespace vqdspcontrol_interfaces::v1
static_assert(sizeof(digitaloffsethal::Traits) == 12 && sizeof(equalizerhal::Traits) == 16);
static_assert(sizeof(caldsphal::CalOutTraits) == 2 && sizeof(caldsphal::CalOutStaticIQ) == 40);
