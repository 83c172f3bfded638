// The interfaces of the data-path DSP blocks, in their slot order.
//
// For every block with a command proxy:
//   vqdspcontrol_interfaces::v1::<block>::HWControlInterface  what the host's
//       family calls (the object behind its handle);
//   vqdspcontrol::v1::<block>::CommandControlInterface  one kernel request per
//       operation, reporting through the caller's platform status.
// Plus the digital-offset, equalizer, calibration-output and IQ-manipulation
// session interfaces.
#pragma once
#include <cstdint>

#include "dsp/DSPHALImpl/DspRecords.h"
#include "status/vqapal/tStatus.h"

namespace vqdspcontrol_interfaces::v1 {

namespace iqGain {
// Implemented by vqdspcontrol::v1::iqGain::HWControl. There, getFxpConfigs answers from the two
// types read once when the adapter is built, and each deploy or message call becomes exactly one
// command-control call.
class HWControlInterface {
 public:
  virtual void getFxpConfigs(FxpConfigs* configs) = 0;
  virtual void deployGainSettings(const GainSettings* settings) = 0;
  // Two separate message operations: sendMessage1 carries a byte and sendMessage2 carries nothing.
  // Each maps to its own command-control operation with the same name.
  virtual void sendMessage1(uint8_t argument) = 0;
  virtual void sendMessage2() = 0;
  virtual ~HWControlInterface() = default;
};
}  // namespace iqGain

namespace iqOffset {
// Implemented by the iqOffset adapter. Through the derived digitaloffsethal interface it is also
// implemented by DigitalOffsetSession, which has a mode with no block: there it answers fixed
// types and makes no request for deploys or messages.
class HWControlInterface {
 public:
  virtual void getFxpConfigs(FxpConfigs* configs) = 0;
  virtual void deployOffsetSettings(const OffsetSettings* settings) = 0;
  virtual void sendMessage(uint8_t argument) = 0;
  virtual ~HWControlInterface() = default;
};
}  // namespace iqOffset

namespace freqShift {
class HWControlInterface {
 public:
  // The frequency shift and the phase each have their own type query and their own deploy, so each
  // value is sent alone. The adapter behind this interface queries the kernel on every type
  // request rather than keeping a copy.
  virtual void getFrequencyShiftFxpConfig(FixedPoint::FxpType* type) = 0;
  virtual void getPhaseFxpConfig(FixedPoint::FxpType* type) = 0;
  virtual void deployFrequencyShift(const FixedPoint::FxpValue* value) = 0;
  virtual void deployPhase(const FixedPoint::FxpValue* value) = 0;
  virtual void sendMessage(uint8_t argument) = 0;
  virtual ~HWControlInterface() = default;
};
}  // namespace freqShift

namespace iqImpairments {
class HWControlInterface {
 public:
  virtual void getFxpConfigs(FxpConfigs* configs) = 0;
  virtual void deployImpairmentsSettings(const ImpairmentsSettings* settings) = 0;
  virtual void sendMessage(uint8_t argument) = 0;
  virtual ~HWControlInterface() = default;
};
}  // namespace iqImpairments

namespace iqDataTrigger {
// The adapter serves getPowerEdgeFxpConfigs from a single FxpType read at construction.
// PowerEdgeSettings goes to the kernel as one 24-byte record.
class HWControlInterface {
 public:
  virtual void getPowerEdgeFxpConfigs(FixedPoint::FxpType* type) = 0;
  virtual void deployPowerEdgeSettings(const PowerEdgeSettings* settings) = 0;
  virtual void sendMessage(uint8_t argument) = 0;
  virtual ~HWControlInterface() = default;
};
}  // namespace iqDataTrigger

namespace resampler {
class HWControlInterface {
 public:
  virtual void getType(int32_t* type) = 0;
  virtual void getFractionalResampleRateFxpConfig(FixedPoint::FxpType* type) = 0;
  virtual void getIntegerFactorSupportedRange(IntegerFactorRange* range) = 0;
  virtual void getIntegerPowerSupportedRange(IntegerPowerRange* range) = 0;
  // The ratios buffer is untyped. The buffer, its capacity and the count pointer are passed
  // through the adapter to the command-control call unchanged.
  virtual void getSupportedRatios(void* ratios, uint32_t capacity, uint32_t* count) = 0;
  virtual void getFractionalInputSampleDelayFxpConfig(FixedPoint::FxpType* type) = 0;
  virtual void getResamplerDirection(int32_t* direction) = 0;
  virtual void deployFractionalResampleRate(const FixedPoint::FxpValue* rate) = 0;
  virtual void deployIntegerResampleFactor(uint64_t factor) = 0;
  virtual void deployIntegerPowerExponent(uint16_t exponent) = 0;
  virtual void deployRationalResampleFactor(const RationalFactor* factor) = 0;
  virtual void deployFractionalInputSampleDelay(const FixedPoint::FxpValue* delay) = 0;
  virtual void sendMessage(uint8_t argument) = 0;
  virtual ~HWControlInterface() = default;
};
}  // namespace resampler

}  // namespace vqdspcontrol_interfaces::v1

namespace vqdspcontrol::v1 {

using Status = nVQAPALS100::tStatus;
namespace records = vqdspcontrol_interfaces::v1;

// Every command-control interface ends with reservedCommand, which no adapter
// calls: it answers -52002 and makes no request.
#define VQDSP_COMMAND_CONTROL_END                     \
  virtual void reservedCommand(Status& status) = 0; \
  virtual ~CommandControlInterface() = default

namespace iqGain {
// Each operation mirrors the iqGain host interface and adds a Status& that the implementation
// reports into. The adapter's forward helper appends the status after the other arguments, and its
// message helper puts it first. The parameter order here must match those two helpers for the
// adapters to compile.
class CommandControlInterface {
 public:
  virtual void getFxpConfigs(records::iqGain::FxpConfigs* configs, Status& status) = 0;
  virtual void deployGainSettings(const records::iqGain::GainSettings* settings, Status& status) = 0;
  // The status comes before the byte here, unlike the non-message operations. This is the shape
  // Adapter::message expects.
  virtual void sendMessage1(Status& status, uint8_t argument) = 0;
  // The status is the only parameter, so the adapter reaches this operation through forward with
  // no further arguments.
  virtual void sendMessage2(Status& status) = 0;
  VQDSP_COMMAND_CONTROL_END;
};
}  // namespace iqGain

namespace iqOffset {
class CommandControlInterface {
 public:
  virtual void getFxpConfigs(records::iqOffset::FxpConfigs* configs, Status& status) = 0;
  virtual void deployOffsetSettings(const records::iqOffset::OffsetSettings* settings, Status& status) = 0;
  virtual void sendMessage(Status& status, uint8_t argument) = 0;
  VQDSP_COMMAND_CONTROL_END;
};
}  // namespace iqOffset

namespace freqShift {
class CommandControlInterface {
 public:
  // The adapter calls these two type queries on every host request. They are the only type queries
  // among these blocks that are not answered from a copy.
  virtual void getFrequencyShiftFxpConfig(FixedPoint::FxpType* type, Status& status) = 0;
  virtual void getPhaseFxpConfig(FixedPoint::FxpType* type, Status& status) = 0;
  virtual void deployFrequencyShift(const FixedPoint::FxpValue* value, Status& status) = 0;
  virtual void deployPhase(const FixedPoint::FxpValue* value, Status& status) = 0;
  virtual void sendMessage(Status& status, uint8_t argument) = 0;
  VQDSP_COMMAND_CONTROL_END;
};
}  // namespace freqShift

namespace iqImpairments {
class CommandControlInterface {
 public:
  virtual void getFxpConfigs(records::iqImpairments::FxpConfigs* configs, Status& status) = 0;
  virtual void deployImpairmentsSettings(const records::iqImpairments::ImpairmentsSettings* settings,
                                         Status& status) = 0;
  virtual void sendMessage(Status& status, uint8_t argument) = 0;
  VQDSP_COMMAND_CONTROL_END;
};
}  // namespace iqImpairments

namespace iqDataTrigger {
class CommandControlInterface {
 public:
  virtual void getPowerEdgeFxpConfigs(FixedPoint::FxpType* type, Status& status) = 0;
  virtual void deployPowerEdgeSettings(const records::iqDataTrigger::PowerEdgeSettings* settings,
                                       Status& status) = 0;
  virtual void sendMessage(Status& status, uint8_t argument) = 0;
  VQDSP_COMMAND_CONTROL_END;
};
}  // namespace iqDataTrigger

namespace resampler {
class CommandControlInterface {
 public:
  virtual void getType(int32_t* type, Status& status) = 0;
  virtual void getFractionalResampleRateFxpConfig(FixedPoint::FxpType* type, Status& status) = 0;
  virtual void getIntegerFactorSupportedRange(records::resampler::IntegerFactorRange* range, Status& status) = 0;
  virtual void getIntegerPowerSupportedRange(records::resampler::IntegerPowerRange* range, Status& status) = 0;
  // The void buffer, capacity and count correspond one to one with the host interface's
  // getSupportedRatios.
  virtual void getSupportedRatios(void* ratios, uint32_t capacity, uint32_t* count, Status& status) = 0;
  virtual void getFractionalInputSampleDelayFxpConfig(FixedPoint::FxpType* type, Status& status) = 0;
  virtual void getResamplerDirection(int32_t* direction, Status& status) = 0;
  virtual void deployFractionalResampleRate(const FixedPoint::FxpValue* rate, Status& status) = 0;
  virtual void deployIntegerResampleFactor(uint64_t factor, Status& status) = 0;
  virtual void deployIntegerPowerExponent(uint16_t exponent, Status& status) = 0;
  virtual void deployRationalResampleFactor(const records::resampler::RationalFactor* factor, Status& status) = 0;
  virtual void deployFractionalInputSampleDelay(const FixedPoint::FxpValue* delay, Status& status) = 0;
  // Unlike the other blocks' message operations, this one takes no byte. The resampler adapter
  // therefore calls it through forward and drops the byte the host passes.
  virtual void sendMessage(Status& status) = 0;
  VQDSP_COMMAND_CONTROL_END;
};
}  // namespace resampler

#undef VQDSP_COMMAND_CONTROL_END

}  // namespace vqdspcontrol::v1

namespace digitaloffsethal {
// Adds getTraits to the iqOffset interface. DigitalOffsetSession fills the traits with its types
// and its hardwarePresent value: 1 when built over a proxy, 0 when built without one.
class HWControlInterface : public vqdspcontrol_interfaces::v1::iqOffset::HWControlInterface {
 public:
  virtual void getTraits(Traits* traits) = 0;
};
}  // namespace digitaloffsethal

namespace equalizerhal {
class EqualizerHALInterface {
 public:
  virtual ~EqualizerHALInterface() = default;
  virtual void getTraits(Traits* traits) = 0;
  // EqualizerSession rejects a count of 0 with invalidParameter. Otherwise it quantizes each of
  // the count coefficients into the kernel's coefficient type and the scalar into the separate
  // scalar type, rounding to nearest with ties upward and saturating.
  virtual void deploySettings(const double* coefficients, uint32_t count, double scalar) = 0;
  // The message here is 32 bits wide, not the byte of the block interfaces. EqualizerSession sends
  // it to the kernel together with its instance.
  virtual void sendMessage(uint32_t message) = 0;
};
}  // namespace equalizerhal

namespace caldsphal {
class CalOutDSPHALInterface {
 public:
  virtual ~CalOutDSPHALInterface() = default;
  virtual void getTraits(CalOutTraits* traits, bool refresh) = 0;
  virtual void setStaticIValue(double value) = 0;
  virtual void setStaticQValue(double value) = 0;
  virtual void setStaticIQEnable(bool enable) = 0;
  virtual void sendMessage(int32_t message) = 0;
};
}  // namespace caldsphal

namespace iqmaniphal {
// The exported iqmanip_ functions call these three operations, passing the host's arguments
// through unchanged.
class IQManipulationHALInterface {
 public:
  virtual ~IQManipulationHALInterface() = default;
  virtual void programIQRouting(int32_t first, int32_t second) = 0;
  virtual void programIQChannelConfiguration(int32_t first, int32_t second) = 0;
  virtual void programScaleDataByTwo(uint8_t flag) = 0;
};
}  // namespace iqmaniphal
