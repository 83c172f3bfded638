// The exported functions of the data-path DSP families: digitalgain_,
// digitaloffset_, equalizer_, freqshift_, impairments_, iqDataTrigger_,
// resampler_ and caloutdsp_.
#include "dsp/DSPHALImpl/DspBoundary.h"
#include "dsp/DSPHALImpl/DspInterfaces.h"
#include "vq8217hal_caloutdsp.h"
#include "vq8217hal_digitalgain.h"
#include "vq8217hal_digitaloffset.h"
#include "vq8217hal_equalizer.h"
#include "vq8217hal_freqshift.h"
#include "vq8217hal_impairments.h"
#include "vq8217hal_iqdatatrigger.h"
#include "vq8217hal_resampler.h"

namespace {

namespace b = dsphal::boundary;
namespace rec = vqdspcontrol_interfaces::v1;
using FixedPoint::FxpType;
using FixedPoint::FxpValue;
using b::copyIn;
using b::through;

using GainControl = rec::iqGain::HWControlInterface;
using OffsetSession = digitaloffsethal::HWControlInterface;
using EqualizerSession = equalizerhal::EqualizerHALInterface;
using FreqShiftControl = rec::freqShift::HWControlInterface;
using ImpairmentsControl = rec::iqImpairments::HWControlInterface;
using TriggerControl = rec::iqDataTrigger::HWControlInterface;
using ResamplerControl = rec::resampler::HWControlInterface;
using CalOutSession = caldsphal::CalOutDSPHALInterface;

// Each alias turns an opaque handle into its family's session; b::run takes one as a template
// argument, so a handle is always looked up with the family it was opened for.
constexpr auto gain = vq8217hal::digitalgainSessionFromHandle;
constexpr auto offset = vq8217hal::digitaloffsetSessionFromHandle;
constexpr auto equalizer = vq8217hal::equalizerSessionFromHandle;
constexpr auto freqShift = vq8217hal::freqshiftSessionFromHandle;
constexpr auto impairments = vq8217hal::impairmentsSessionFromHandle;
constexpr auto trigger = vq8217hal::iqDataTriggerSessionFromHandle;
constexpr auto resampler = vq8217hal::resamplerSessionFromHandle;
constexpr auto calOut = vq8217hal::caloutdspSessionFromHandle;

// Messages accepted by the families that take exactly one.
void requireMessage(uint32_t message, uint32_t accepted, const char* operation) {
  // The callers send their message right after this check, so a wrong number has to be stopped
  // here by refuseMessage, the same refusal CalOutDSPSession::sendMessage gives for unknown
  // messages.
  if (message != accepted) {
    dsphal::refuseMessage(operation);
  }
}

}  // namespace

extern "C" {

// ---- digital gain

int32_t digitalgain_open(void* /*reserved*/, void* context, void** handle) {
  // open builds a session of interface GainControl from context and stores in *handle the handle
  // made by digitalgainHandleFromSession; the first argument is never read.
  return b::open<vq8217hal::digitalgainHandleFromSession, GainControl>(context, handle);
}
// close takes no code back: the family's close function gets the handle, and nothing is returned
// to the host.
void digitalgain_close(void* handle) { b::close<vq8217hal::digitalgainCloseHandle>(handle); }
int32_t digitalgain_getFxpConfigs(void* handle, digitalgain_FxpConfigs* configs) {
  // through gives getFxpConfigs a copy of the host's record and copies it back however the call
  // ends. Pointers listed after the lambda are handed to run with the handle; calls taking only
  // values list none.
  return b::run<gain>(handle, [&](GainControl& s) { through<rec::iqGain::FxpConfigs>(configs, [&](auto* r) { s.getFxpConfigs(r); }); }, configs);
}
int32_t digitalgain_deployGainSettings(void* handle, const digitalgain_GainSettings* settings) {
  return b::run<gain>(handle, [&](GainControl& s) {
    // copyIn brings the host record into the library's layout before the session runs, so the
    // session works on its own copy.
    const auto record = copyIn<rec::iqGain::GainSettings>(settings);
    s.deployGainSettings(&record);
  }, settings);
}
int32_t digitalgain_sendMessage(void* handle, uint32_t message) {
  return b::run<gain>(handle, [&](GainControl& s) {
    // Host numbers 1 and 2 select the interface's two message calls, and any other number is
    // refused. The 0 is the argument byte, which DigitalGainCommandControlProxy ignores.
    if (message == 1) {
      s.sendMessage1(0);
    } else if (message == 2) {
      s.sendMessage2();
    } else {
      dsphal::refuseMessage("digitalgain_sendMessage");
    }
  });
}

// ---- digital offset

int32_t digitaloffset_open(void* /*reserved*/, void* context, void** handle) {
  return b::open<vq8217hal::digitaloffsetHandleFromSession, OffsetSession>(context, handle);
}
void digitaloffset_close(void* handle) { b::close<vq8217hal::digitaloffsetCloseHandle>(handle); }
int32_t digitaloffset_getFxpConfigs(void* handle, digitaloffset_FxpConfigs* configs) {
  // Same copy-in and copy-back as the gain family, with the offset records.
  return b::run<offset>(handle, [&](OffsetSession& s) { through<rec::iqOffset::FxpConfigs>(configs, [&](auto* r) { s.getFxpConfigs(r); }); }, configs);
}
int32_t digitaloffset_getTraits(void* handle, digitaloffset_Traits* traits) {
  // Traits come back by the same rule as the configs, so the host's record is written even when
  // the call reports an error.
  return b::run<offset>(handle, [&](OffsetSession& s) { through<digitaloffsethal::Traits>(traits, [&](auto* r) { s.getTraits(r); }); }, traits);
}
int32_t digitaloffset_deployOffsetSettings(void* handle, const digitaloffset_OffsetSettings* settings) {
  return b::run<offset>(handle, [&](OffsetSession& s) {
    const auto record = copyIn<rec::iqOffset::OffsetSettings>(settings);
    s.deployOffsetSettings(&record);
  }, settings);
}
int32_t digitaloffset_sendMessage(void* handle, uint32_t message) {
  return b::run<offset>(handle, [&](OffsetSession& s) {
    // Only message 1 is accepted; it is checked before the session is reached, and the session
    // call names no number of its own.
    requireMessage(message, 1, "digitaloffset_sendMessage");
    s.sendMessage(0);
  });
}

// ---- equalizer

int32_t equalizer_open(void* /*reserved*/, void* context, void** handle) {
  return b::open<vq8217hal::equalizerHandleFromSession, EqualizerSession>(context, handle);
}
void equalizer_close(void* handle) { b::close<vq8217hal::equalizerCloseHandle>(handle); }
int32_t equalizer_getTraits(void* handle, equalizer_Traits* traits) {
  // Equalizer traits use the equalizerhal record layout for the copy and copy-back.
  return b::run<equalizer>(handle, [&](EqualizerSession& s) { through<equalizerhal::Traits>(traits, [&](auto* r) { s.getTraits(r); }); }, traits);
}
int32_t equalizer_deploySettings(void* handle, uint32_t count, const double* coefficients, double scalar) {
  // The session takes coefficients before count, the reverse of the exported order; the scalar is
  // passed by value, so only coefficients is listed for run.
  return b::run<equalizer>(handle, [&](EqualizerSession& s) { s.deploySettings(coefficients, count, scalar); }, coefficients);
}
int32_t equalizer_sendMessage(void* handle, uint32_t message) {
  // No number is refused here; the equalizer session alone decides which messages it accepts.
  return b::run<equalizer>(handle, [&](EqualizerSession& s) { s.sendMessage(message); });
}

// ---- frequency shift

int32_t freqshift_open(void* /*reserved*/, void* context, void** handle) {
  return b::open<vq8217hal::freqshiftHandleFromSession, FreqShiftControl>(context, handle);
}
void freqshift_close(void* handle) { b::close<vq8217hal::freqshiftCloseHandle>(handle); }
int32_t freqshift_getFrequencyShiftFxpConfig(void* handle, vq8217hal_FxpType* type) {
  // Output types use through, so the host receives whatever the session wrote, even on error.
  return b::run<freqShift>(handle, [&](FreqShiftControl& s) { through<FxpType>(type, [&](auto* r) { s.getFrequencyShiftFxpConfig(r); }); }, type);
}
int32_t freqshift_getPhaseFxpConfig(void* handle, vq8217hal_FxpType* type) {
  return b::run<freqShift>(handle, [&](FreqShiftControl& s) { through<FxpType>(type, [&](auto* r) { s.getPhaseFxpConfig(r); }); }, type);
}
int32_t freqshift_deployFrequencyShift(void* handle, const vq8217hal_FxpValue* value) {
  return b::run<freqShift>(handle, [&](FreqShiftControl& s) {
    // The value is copied in before the session sees it; the phase call below does the same.
    const auto record = copyIn<FxpValue>(value);
    s.deployFrequencyShift(&record);
  }, value);
}
int32_t freqshift_deployPhase(void* handle, const vq8217hal_FxpValue* value) {
  return b::run<freqShift>(handle, [&](FreqShiftControl& s) {
    const auto record = copyIn<FxpValue>(value);
    s.deployPhase(&record);
  }, value);
}
int32_t freqshift_sendMessage(void* handle, uint32_t message) {
  return b::run<freqShift>(handle, [&](FreqShiftControl& s) {
    // The operation name reported is spelled freqShift, unlike the freqshift_ export names.
    requireMessage(message, 1, "freqShift_sendMessage");
    s.sendMessage(0);
  });
}

// ---- IQ impairments

int32_t impairments_open(void* /*reserved*/, void* context, void** handle) {
  return b::open<vq8217hal::impairmentsHandleFromSession, ImpairmentsControl>(context, handle);
}
void impairments_close(void* handle) { b::close<vq8217hal::impairmentsCloseHandle>(handle); }
int32_t impairments_getFxpConfigs(void* handle, impairments_FxpConfigs* configs) {
  // Impairments configs come back by the same copy-back rule.
  return b::run<impairments>(handle, [&](ImpairmentsControl& s) { through<rec::iqImpairments::FxpConfigs>(configs, [&](auto* r) { s.getFxpConfigs(r); }); }, configs);
}
int32_t impairments_deployImpairmentsSettings(void* handle, const impairments_ImpairmentsSettings* settings) {
  return b::run<impairments>(handle, [&](ImpairmentsControl& s) {
    const auto record = copyIn<rec::iqImpairments::ImpairmentsSettings>(settings);
    s.deployImpairmentsSettings(&record);
  }, settings);
}
int32_t impairments_sendMessage(void* handle, uint32_t message) {
  return b::run<impairments>(handle, [&](ImpairmentsControl& s) {
    requireMessage(message, 1, "impairments_sendMessage");
    s.sendMessage(0);
  });
}

// ---- IQ data trigger

int32_t iqDataTrigger_open(void* /*reserved*/, void* context, void** handle) {
  return b::open<vq8217hal::iqDataTriggerHandleFromSession, TriggerControl>(context, handle);
}
void iqDataTrigger_close(void* handle) { b::close<vq8217hal::iqDataTriggerCloseHandle>(handle); }
int32_t iqDataTrigger_getPowerEdgeFxpConfigs(void* handle, vq8217hal_FxpType* type) {
  // The trigger's one output type is returned through the same copy-back.
  return b::run<trigger>(handle, [&](TriggerControl& s) { through<FxpType>(type, [&](auto* r) { s.getPowerEdgeFxpConfigs(r); }); }, type);
}
int32_t iqDataTrigger_deployPowerEdgeSettings(void* handle, const iqDataTrigger_PowerEdgeSettings* settings) {
  return b::run<trigger>(handle, [&](TriggerControl& s) {
    const auto record = copyIn<rec::iqDataTrigger::PowerEdgeSettings>(settings);
    s.deployPowerEdgeSettings(&record);
  }, settings);
}
int32_t iqDataTrigger_sendMessage(void* handle, uint32_t message) {
  return b::run<trigger>(handle, [&](TriggerControl& s) {
    // The trigger accepts only message 0, unlike every other family here that takes exactly one
    // message.
    requireMessage(message, 0, "iqDataTrigger_sendMessage");
    s.sendMessage(0);
  });
}

// ---- resampler

int32_t resampler_open(void* /*reserved*/, void* context, void** handle) {
  return b::open<vq8217hal::resamplerHandleFromSession, ResamplerControl>(context, handle);
}
void resampler_close(void* handle) { b::close<vq8217hal::resamplerCloseHandle>(handle); }
int32_t resampler_getType(void* handle, int32_t* type) {
  // afterSuccess writes the host's variable only when getType succeeds, so a failing call leaves
  // *type as the host had it.
  return b::run<resampler>(handle, [&](ResamplerControl& s) { b::afterSuccess<int32_t>(type, [&](auto* r) { s.getType(r); }); }, type);
}
int32_t resampler_getFractionalResampleRateFxpConfig(void* handle, vq8217hal_FxpType* type) {
  // The Fxp type outputs of the resampler use through; only the int32_t outputs below use
  // afterSuccess.
  return b::run<resampler>(handle, [&](ResamplerControl& s) { through<FxpType>(type, [&](auto* r) { s.getFractionalResampleRateFxpConfig(r); }); }, type);
}
int32_t resampler_getIntegerFactorSupportedRange(void* handle, resampler_IntegerFactorRange* range) {
  return b::run<resampler>(handle, [&](ResamplerControl& s) {
    // With CommandControl resampler type 0, the session may fill nothing, and the host's record is
    // still copied back as the session left it.
    through<rec::resampler::IntegerFactorRange>(range, [&](auto* r) { s.getIntegerFactorSupportedRange(r); });
  }, range);
}
int32_t resampler_getIntegerPowerSupportedRange(void* handle, resampler_IntegerPowerRange* range) {
  return b::run<resampler>(handle, [&](ResamplerControl& s) {
    through<rec::resampler::IntegerPowerRange>(range, [&](auto* r) { s.getIntegerPowerSupportedRange(r); });
  }, range);
}
int32_t resampler_getSupportedRatios(void* handle, void* ratios, uint32_t capacity, uint32_t* count) {
  // The kernel fills the array and checks its address itself: a null array
  // goes to it with the capacity.
  return b::run<resampler>(handle, [&](ResamplerControl& s) { s.getSupportedRatios(ratios, capacity, count); },
                           count);
}
// Same copy-back rule as the other resampler type getters.
int32_t resampler_getFractionalInputSampleDelayFxpConfig(void* handle, vq8217hal_FxpType* type) {
  return b::run<resampler>(handle, [&](ResamplerControl& s) { through<FxpType>(type, [&](auto* r) { s.getFractionalInputSampleDelayFxpConfig(r); }); }, type);
}
int32_t resampler_getResamplerDirection(void* handle, int32_t* direction) {
  // As with getType, a failing call does not touch *direction.
  return b::run<resampler>(handle, [&](ResamplerControl& s) { b::afterSuccess<int32_t>(direction, [&](auto* r) { s.getResamplerDirection(r); }); }, direction);
}
int32_t resampler_deployFractionalResampleRate(void* handle, const vq8217hal_FxpValue* rate) {
  return b::run<resampler>(handle, [&](ResamplerControl& s) {
    const auto record = copyIn<FxpValue>(rate);
    // The rate is copied in and reaches the session as the library's FxpValue.
    s.deployFractionalResampleRate(&record);
  }, rate);
}
int32_t resampler_deployIntegerResampleFactor(void* handle, uint64_t factor) {
  // The factor and the exponent below are passed by value, so run gets no pointer to check.
  return b::run<resampler>(handle, [&](ResamplerControl& s) { s.deployIntegerResampleFactor(factor); });
}
int32_t resampler_deployIntegerPowerExponent(void* handle, uint16_t exponent) {
  return b::run<resampler>(handle, [&](ResamplerControl& s) { s.deployIntegerPowerExponent(exponent); });
}
int32_t resampler_deployRationalResampleFactor(void* handle, const resampler_RationalFactor* factor) {
  return b::run<resampler>(handle, [&](ResamplerControl& s) {
    const auto record = copyIn<rec::resampler::RationalFactor>(factor);
    // The rational factor is taken in through copyIn like the other input records.
    s.deployRationalResampleFactor(&record);
  }, factor);
}
int32_t resampler_deployFractionalInputSampleDelay(void* handle, const vq8217hal_FxpValue* delay) {
  return b::run<resampler>(handle, [&](ResamplerControl& s) {
    const auto record = copyIn<FxpValue>(delay);
    s.deployFractionalInputSampleDelay(&record);
  }, delay);
}
int32_t resampler_sendMessage(void* handle, int32_t message) {
  return b::run<resampler>(handle, [&](ResamplerControl& s) {
    // The signed host number is reinterpreted as unsigned, so any negative number differs from 1
    // and is refused; for example, -1 becomes 0xFFFFFFFF.
    requireMessage(static_cast<uint32_t>(message), 1, "resampler_sendMessage");
    s.sendMessage(0);
  });
}

// ---- calibration output

int32_t caloutdsp_open(void* /*reserved*/, void* context, void** handle) {
  // Opening runs the session's constructor, which for CalOutDSPSession throws when the block is
  // absent, so no handle is made.
  return b::open<vq8217hal::caloutdspHandleFromSession, CalOutSession>(context, handle);
}
// With CalOutDSPSession, closing runs its destructor, which commits a zero value with the flag
// cleared.
void caloutdsp_close(void* handle) { b::close<vq8217hal::caloutdspCloseHandle>(handle); }
int32_t caloutdsp_getTraits(void* handle, caloutdsp_Traits* traits, bool refresh) {
  // refresh passes straight through: with true, CalOutDSPSession reads the traits from the kernel
  // again before the copy back.
  return b::run<calOut>(handle, [&](CalOutSession& s) { through<caldsphal::CalOutTraits>(traits, [&](auto* r) { s.getTraits(r, refresh); }); }, traits);
}
int32_t caloutdsp_setStaticIValue(void* handle, double value) {
  // With CalOutDSPSession, this and the two setters below only stage values; the hardware sees
  // them after caloutdsp_sendMessage with message 1.
  return b::run<calOut>(handle, [&](CalOutSession& s) { s.setStaticIValue(value); });
}
int32_t caloutdsp_setStaticQValue(void* handle, double value) {
  return b::run<calOut>(handle, [&](CalOutSession& s) { s.setStaticQValue(value); });
}
int32_t caloutdsp_setStaticIQEnable(void* handle, bool enable) {
  return b::run<calOut>(handle, [&](CalOutSession& s) { s.setStaticIQEnable(enable); });
}
int32_t caloutdsp_sendMessage(void* handle, int32_t message) {
  // Numbers are not checked here; CalOutDSPSession accepts 1 and 2 and refuses the rest.
  return b::run<calOut>(handle, [&](CalOutSession& s) { s.sendMessage(message); });
}

}  // extern "C"
