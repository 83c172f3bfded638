// The timing families' state-changing calls under failure: trigger, marker,
// blanking and delay programming with the fixed-point types fetched on
// first use, holdoff settings made, applied and destroyed; the timer's
// settings and messages; trigger-clock synchronization configured,
// calibrated and measured (pulse stretcher and pulse injection through the
// analysis library); the data path's delays, status, messages and trigger
// timestamps; the companion LO module's settings. The sequence runs with
// each of the library's allocations failing in turn, and again with each
// driver step of each of these calls failing in turn; a failed call made
// again must give what the steps done before the failure leave for it, and
// what the calls give and what the driver was last sent must be what that
// state gives (here, what a run without a failure gives).
#include <gtest/gtest.h>

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "tests/alloc/DriverStepSweep.h"
#include "tests/alloc/Sweep.h"
#include "vq8217hal_datapath.h"
#include "vq8217hal_krelsync.h"
#include "vq8217hal_settingshal.h"
#include "vq8217hal_timer.h"
#include "vq8217hal_trig.h"
#include "vqsim_krelsync.h"
#include "vqsim_lib.h"
#include "vqsim_timing.h"

// The build may put every sweep file into one unit: the names here live in
// a namespace of their own.
namespace {
namespace timing_sweep {

using namespace vqtest::sweep;
using vqtest::driversteps::Attempt;
using vqtest::driversteps::Step;

constexpr uint32_t kTriggerDelay = 0x205905;
constexpr uint32_t kExportPulseWidth = 0x205902;
constexpr uint32_t kBlankingOffset = 0x205909;
constexpr uint32_t kUnblankingOffset = 0x20590A;
constexpr uint32_t kApplyHoldoff = 0x205911;
constexpr uint32_t kTimerDeploy = 0x205401;
constexpr uint32_t kTimerMessage = 0x205402;
constexpr uint32_t kDataDelay = 0x204608;
constexpr uint32_t kAnalogFrontEndDelay = 0x20460B;
constexpr uint32_t kPreRouteTriggerDelay = 0x204614;
constexpr uint32_t kApplyTimestamps = 0x20460E;
constexpr uint32_t kSettingsDeploy = 0xC0205B00;
constexpr uint32_t kSettingsMessage = 0xC0205B01;

// The bytes of a field the driver was last sent, in hexadecimal.
std::string sent(const std::string& device, uint32_t code, const char* field) {
  unsigned char bytes[128] = {};
  size_t size = 0;
  if (vqsim_timingField(device.c_str(), code, field, bytes, sizeof bytes, &size) != 0) return "none";
  std::string text;
  char digits[3];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
    text += digits;
  }
  return text;
}

// A status-reporting call's code.
template <class Call>
int32_t statusOf(Call&& call) {
  vqtest::HostStatus status;
  call(&status);
  return status.code();
}

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

// Injected pulses as the converter samples them (18-bit fractions every
// 0.2 ns): a tone of 50.3 MHz whose edges stop after its 22nd rising
// crossing; the level holds, then drops.
std::vector<int32_t> injectedPulses() {
  const auto sample = [](double v) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 131072.0))) & 0x3FFFFu);
  };
  const double omega = 2.0 * std::numbers::pi * 5.03e7;
  const double lastEdge = (2.0 * std::numbers::pi * 22 - 0.7) / omega;
  const auto afterEdge = static_cast<size_t>(std::floor(lastEdge / 2.0e-10)) + 1;
  std::vector<int32_t> samples;
  for (size_t k = 0; k <= afterEdge; ++k) samples.push_back(sample(0.9 * std::sin(omega * k * 2.0e-10 + 0.7)));
  samples.insert(samples.end(), 150, sample(0.5));
  samples.insert(samples.end(), 50, sample(-0.5));
  return samples;
}

struct Devices {
  std::string plainOptions;  // the transceiver's session options
  std::string options;       // and with the 8277 LO module
  std::string transceiver;   // resource names
  std::string lo;
};

// One device session of kind ai/0 with the given synchronization kind;
// `calls` runs on it, then it is closed.
template <class Calls>
void onDevice(const Devices& devices, uint32_t syncKind, const Step& step, Calls&& calls) {
  ASSERT_EQ(vqsim_krelsyncSetKind(devices.transceiver.c_str(), syncKind), 0);
  void* device = nullptr;
  if (!step("device_open", [&] {
        const int32_t code = HAL(device_open)(devices.options.c_str(), "ai/0", &device);
        if (code != 0) {
          EXPECT_EQ(device, nullptr) << "a failed device_open handed out a session";
        }
        return code;
      })) {
    return;
  }
  calls(device);
  HAL(device_close)(device);
}

// A family handle of the device's context, or null. The calls are named
// after the family, so that each context's build fails its steps in turn.
template <class Open>
void* handleOf(void* device, uint32_t context, const char* family, const Step& step, Open open) {
  void* object = nullptr;
  void* handle = nullptr;
  const std::string build = std::string("device_getContext ") + family;
  const std::string opening = std::string(family) + "_open";
  if (!step(build.c_str(), [&] { return HAL(device_getContext)(device, context, 0, &object); }) ||
      !step(opening.c_str(), [&] {
        handle = nullptr;
        return open(object, &handle);
      })) {
    return nullptr;
  }
  return handle;
}

void triggers(const Devices& devices, void* device, const Step& step, std::ostream& out) {
  void* trig = handleOf(device, DEVICE_CONTEXT_TRIGGER, "trig", step,
                        [](void* object, void** handle) { return HAL(trig_open)(nullptr, object, handle); });
  if (trig == nullptr) return;
  [&] {
    int32_t id = 0;
    if (!step("trig_getTriggerID", [&] { return HAL(trig_getTriggerID)(trig, "ai/0/ReferenceTrigger", &id); })) return;
    const trig_TriggerConfiguration configuration{{1, 2, 3, 4, 5}};
    const trig_MarkerBehavior behavior{{6, 7}};
    if (!step("trig_programTrigger", [&] { return HAL(trig_programTrigger)(trig, id, &configuration); }) ||
        !step("trig_programExportPulseWidth", [&] { return HAL(trig_programExportPulseWidth)(trig, 101, 250); }) ||
        !step("trig_programMarkerBehavior", [&] { return HAL(trig_programMarkerBehavior)(trig, 103, &behavior); }) ||
        !step("trig_programRFBlankingMarkerMask", [&] { return HAL(trig_programRFBlankingMarkerMask)(trig, 5); }) ||
        !step("trig_programRFUnblankingMarkerOffsetInDACSamples",
              [&] { return HAL(trig_programRFUnblankingMarkerOffsetInDACSamples)(trig, -12.5); }) ||
        !step("trig_programRFBlankingMarkerOffsetInDACSamples",
              [&] { return HAL(trig_programRFBlankingMarkerOffsetInDACSamples)(trig, 3.25); }) ||
        !step("trig_programRFBlankingDelayInDataClockTicks",
              [&] { return HAL(trig_programRFBlankingDelayInDataClockTicks)(trig, 9); }) ||
        !step("trig_programTriggerDelay", [&] { return HAL(trig_programTriggerDelay)(trig, id, 4000); }) ||
        !step("trig_sendSoftwareTrigger", [&] { return HAL(trig_sendSoftwareTrigger)(trig, id); }) ||
        !step("trig_programAdditionalGroupDelay", [&] { return HAL(trig_programAdditionalGroupDelay)(trig, id, 2); }) ||
        !step("trig_programBypassTriggerTimestampRecovery",
              [&] { return HAL(trig_programBypassTriggerTimestampRecovery)(trig, id, true); }) ||
        !step("trig_programSettledGatesReadyForAdvance",
              [&] { return HAL(trig_programSettledGatesReadyForAdvance)(trig, 7); })) {
      return;
    }
    const std::string& name = devices.transceiver;
    out << "trigger " << id << " delay " << sent(name, kTriggerDelay, "delay") << " pulse width "
        << sent(name, kExportPulseWidth, "pulseWidth") << " blanking " << sent(name, kBlankingOffset, "offset")
        << " unblanking " << sent(name, kUnblankingOffset, "offset") << "\n";
    trig_HoldoffRequest request{};
    request.firstHoldoffSeconds = 8.0e-6;
    request.secondHoldoffSeconds = 2.5e-6;
    request.firstMinimumSeconds = 2.0e-6;
    request.secondMinimumSeconds = 2.0e-6;
    request.tickRate = 1.0e6;
    trig_HoldoffRequest coerced{};
    trig_HoldoffSettings* settings = nullptr;
    if (!step("trig_computeHoldoffSettings", [&] {
          settings = nullptr;
          return HAL(trig_computeHoldoffSettings)(trig, &request, &coerced, &settings);
        })) {
      return;
    }
    out << "holdoff " << settings->firstCount << " " << settings->secondCount << " coerced "
        << number(coerced.firstHoldoffSeconds) << " " << number(coerced.secondHoldoffSeconds) << "\n";
    if (step("trig_applyHoldoffSettings", [&] { return HAL(trig_applyHoldoffSettings)(trig, settings); })) {
      out << "holdoff sent " << sent(name, kApplyHoldoff, "settings") << "\n";
    }
    step("trig_destroyHoldoffSettings", [&] { return HAL(trig_destroyHoldoffSettings)(trig, settings); });
  }();
  HAL(trig_close)(trig);
}

void timer(const Devices& devices, void* device, const Step& step, std::ostream& out) {
  void* timer = handleOf(device, DEVICE_CONTEXT_TIMER, "timer", step,
                         [](void* object, void** handle) { return HAL(timer_open)(nullptr, object, handle); });
  if (timer == nullptr) return;
  bool present = false;
  timer_Settings settings{};
  settings.values[0].bits = 0x1234;
  settings.settings[1] = 1;
  if (step("timer_getTraits", [&] { return HAL(timer_getTraits)(timer, &present); }) &&
      step("timer_deployTimerSettings", [&] { return HAL(timer_deployTimerSettings)(timer, &settings); }) &&
      step("timer_sendMessage", [&] { return HAL(timer_sendMessage)(timer, 3); })) {
    out << "timer " << present << " settings " << sent(devices.transceiver, kTimerDeploy, "settings") << " message "
        << sent(devices.transceiver, kTimerMessage, "message") << "\n";
  }
  HAL(timer_close)(timer);
}

void dataPath(const Devices& devices, void* device, const Step& step, std::ostream& out) {
  void* path = handleOf(device, DEVICE_CONTEXT_DATA_PATH, "datapath", step,
                        [](void* object, void** handle) { return HAL(datapath_open)(nullptr, object, handle); });
  if (path == nullptr) return;
  [&] {
    const uint64_t messages[2] = {1, 2};
    datapath_StatusWithContext status{};
    const datapath_Status clear{1, 0, 1, 0, 0};
    double group = 0;
    uint32_t pipeline = 7;
    uint32_t low = 1;
    uint32_t high = 2;
    double pfi0 = 0;
    double routing = 0;
    uint32_t aurora = 0;
    bool done = false;
    if (!step("datapath_sendMessages", [&] { return HAL(datapath_sendMessages)(path, messages, 2); }) ||
        !step("datapath_checkStatusWithContext",
              [&] { return HAL(datapath_checkStatusWithContext)(path, &status); }) ||
        !step("datapath_clearStatus", [&] { return HAL(datapath_clearStatus)(path, &clear); }) ||
        !step("datapath_readDSPGroupDelay", [&] { return HAL(datapath_readDSPGroupDelay)(path, &group); }) ||
        !step("datapath_readDSPPipelineDelay", [&] { return HAL(datapath_readDSPPipelineDelay)(path, &pipeline); }) ||
        !step("datapath_readDataDelayRange", [&] {
          low = 1;
          high = 2;
          return HAL(datapath_readDataDelayRange)(path, &low, &high);
        }) ||
        !step("datapath_programDataDelay", [&] { return HAL(datapath_programDataDelay)(path, 17); }) ||
        !step("datapath_programDSPIgnoreOverflow", [&] { return HAL(datapath_programDSPIgnoreOverflow)(path, true); }) ||
        !step("datapath_programEqBypass", [&] { return HAL(datapath_programEqBypass)(path, true); }) ||
        !step("datapath_getPFI0FpgaDelay", [&] { return HAL(datapath_getPFI0FpgaDelay)(path, &pfi0); }) ||
        !step("datapath_getRoutingDelay", [&] { return HAL(datapath_getRoutingDelay)(path, &routing); }) ||
        !step("datapath_getAuroraDelay", [&] { return HAL(datapath_getAuroraDelay)(path, &aurora); }) ||
        !step("datapath_programAnalogFrontEndDelay",
              [&] { return HAL(datapath_programAnalogFrontEndDelay)(path, 1.5); }) ||
        !step("datapath_programMarkerDelay", [&] { return HAL(datapath_programMarkerDelay)(path, 0.5); }) ||
        !step("datapath_programPostRouteEventDelay",
              [&] { return HAL(datapath_programPostRouteEventDelay)(path, 0.25); }) ||
        !step("datapath_programPreRouteTriggerDelay",
              [&] { return HAL(datapath_programPreRouteTriggerDelay)(path, 2.75); }) ||
        !step("datapath_isDone", [&] { return HAL(datapath_isDone)(path, &done); }) ||
        !step("datapath_waitForDone", [&] { return HAL(datapath_waitForDone)(path); })) {
      return;
    }
    const std::string& name = devices.transceiver;
    out << "data path status " << int{status.flag0} << " delays " << number(group) << " " << pipeline << " " << low
        << ".." << high << " " << number(pfi0) << " " << number(routing) << " " << aurora << " done " << done
        << " sent " << sent(name, kDataDelay, "delay") << " " << sent(name, kAnalogFrontEndDelay, "delay") << " "
        << sent(name, kPreRouteTriggerDelay, "delay") << "\n";
    datapath_TriggerTimestampsRequest request{};
    request.delay = 1.25;
    request.enableA = request.enableB = request.enableC = 1;
    request.fractionalTimestamps = 1;
    request.extraDelay = 0.5;
    request.extraB = 1;
    datapath_TriggerTimestampsRequest coerced{};
    datapath_TriggerTimestampsSettings* settings = nullptr;
    const uint64_t first[6] = {10, 0, 12, 0, 15, 0};
    const uint64_t words[6] = {20, 0, 23, 0, 27, 0};
    double relative = 0;
    double sample = 0;
    double correction = 0;
    if (!step("datapath_computeTriggerTimestampsSettings", [&] {
          return HAL(datapath_computeTriggerTimestampsSettings)(path, &request, &coerced, &settings);
        }) ||
        !step("datapath_applyTriggerTimestampsSettings",
              [&] { return HAL(datapath_applyTriggerTimestampsSettings)(path, settings); }) ||
        !step("datapath_destroyTriggerTimestampsSettings",
              [&] { return HAL(datapath_destroyTriggerTimestampsSettings)(path, settings); }) ||
        !step("datapath_computeRelativeToFirstRecordT0", [&] {
          return HAL(datapath_computeRelativeToFirstRecordT0)(path, true, first, words, 6, &relative, 0.5, 1.0e-8);
        }) ||
        !step("datapath_computeReferenceSampleTimestamp",
              [&] { return HAL(datapath_computeReferenceSampleTimestamp)(path, words, 6, &sample, 1.0e-8); }) ||
        !step("datapath_computeReferenceTriggerCorrection", [&] {
          return HAL(datapath_computeReferenceTriggerCorrection)(path, words, 6, false, &correction, 1.0e-8, 0.0);
        })) {
      return;
    }
    out << "timestamps per record " << coerced.timestampsPerRecord << " sent "
        << sent(name, kApplyTimestamps, "settings") << " relative " << number(relative) << " sample "
        << number(sample) << " correction " << number(correction) << "\n";
  }();
  HAL(datapath_close)(path);
}

void companionSettings(const Devices& devices, void* device, const Step& step, std::ostream& out) {
  void* settings = handleOf(device, DEVICE_CONTEXT_LO_SETTINGS, "settingsHal", step, [](void* object, void** handle) {
    return statusOf([&](vq8217hal_Status* s) { HAL(settingsHal_open)(nullptr, object, handle, s); });
  });
  if (settings == nullptr) {
    out << "no companion settings\n";
    return;
  }
  const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
  const uint8_t payload[3] = {9, 8, 7};
  if (step("settingsHal_deploy", [&] {
        return statusOf([&](vq8217hal_Status* s) { HAL(settingsHal_deploy)(settings, data, sizeof data, s); });
      }) &&
      step("settingsHal_sendMessage", [&] {
        return statusOf([&](vq8217hal_Status* s) {
          HAL(settingsHal_sendMessage)(settings, payload, sizeof payload, 1, 2, 3, 4, 5, s);
        });
      })) {
    out << "companion settings " << sent(devices.lo, kSettingsDeploy, "length") << " message "
        << sent(devices.lo, kSettingsMessage, "payloadSize") << " " << sent(devices.lo, kSettingsMessage, "e")
        << "\n";
  }
  HAL(settingsHal_close)(settings);
}

template <class Calls>
void onSync(void* device, const Step& step, Calls&& calls) {
  void* sync = handleOf(device, DEVICE_CONTEXT_KREL_SYNC, "krelsync", step,
                        [](void* object, void** handle) { return HAL(krelsync_open)(nullptr, object, handle); });
  if (sync == nullptr) return;
  calls(sync);
  HAL(krelsync_close)(sync);
}

void pulseStretcher(void* device, const Step& step, std::ostream& out) {
  onSync(device, step, [&](void* sync) {
    const uint32_t values[3] = {4, 5, 6};
    double skew = 0;
    if (!step("krelsync_configureKrel", [&] { return HAL(krelsync_configureKrel)(sync, 3, 5); }) ||
        !step("krelsync_configureTriggerSynchronization",
              [&] { return HAL(krelsync_configureTriggerSynchronization)(sync, 3, values); }) ||
        !step("krelsync_enableKrelMeasurement", [&] { return HAL(krelsync_enableKrelMeasurement)(sync); }) ||
        !step("krelsync_sendSyncPulse", [&] { return HAL(krelsync_sendSyncPulse)(sync); }) ||
        !step("krelsync_applyMediumAdjustment", [&] { return HAL(krelsync_applyMediumAdjustment)(sync, 2); }) ||
        !step("krelsync_applyCoarseAdjustment", [&] { return HAL(krelsync_applyCoarseAdjustment)(sync, 1, 4); }) ||
        !step("krelsync_calibrateTDC", [&] { return HAL(krelsync_calibrateTDC)(sync); }) ||
        !step("krelsync_readKrelMeasurement",
              [&] { return HAL(krelsync_readKrelMeasurement)(sync, 0, 1.0e-7, &skew); }) ||
        !step("krelsync_disableKrelMeasurement", [&] { return HAL(krelsync_disableKrelMeasurement)(sync); })) {
      return;
    }
    out << "pulse stretcher " << number(skew) << "\n";
  });
}

// The analysis library answers its failure as scripted (its own analysis
// keeps memory in the transform library that goes with it when the library
// is unloaded at the process's end): a measurement that reaches it gives
// -1074134954, which counts as the measurement's answer here.
void pulseInjection(void* device, const Step& step, std::ostream& out) {
  constexpr int32_t kAnalysisFailed = -1074134954;
  onSync(device, step, [&](void* sync) {
    double skew = 0;
    size_t asked = 0;
    if (step("krelsync_configureKrel", [&] { return HAL(krelsync_configureKrel)(sync, 4, 4); }) &&
        step("krelsync_setConverterDelayInSeconds",
             [&] { return HAL(krelsync_setConverterDelayInSeconds)(sync, 1.5e-9); }) &&
        step("krelsync_readKrelMeasurement", [&] {
          EXPECT_EQ(vqsim_libScriptResult("VQ_AAL", "SingleToneInfo", 0, -20001), 0);
          const size_t calls = vqsim_libCallLogSize();
          const int32_t code = HAL(krelsync_readKrelMeasurement)(sync, 0, 1.0e-7, &skew);
          asked = vqsim_libCallLogSize() - calls;
          return code == kAnalysisFailed ? 0 : code == 0 ? -1 : code;
        })) {
      out << "pulse injection asked the analysis " << asked << " time(s)\n";
    }
  });
}

// The whole sequence: two device sessions, the first with every family,
// the second measuring by pulse injection.
void timing(Devices& devices, const Step& step, std::ostream& out) {
  // The module stays from the sequence's first run to its last (a reset of
  // the simulated platform takes it away).
  char lo[2048] = {};
  const int32_t added = vqsim_addCompanion(VQSIM_COMPANION_LO_8277, devices.lo.c_str(), 9, lo, sizeof lo);
  ASSERT_TRUE(added == 0 || added == -EEXIST) << added;
  if (added == 0) devices.options = devices.plainOptions.substr(0, devices.plainOptions.size() - 1) + ", " + lo + "}";
  ASSERT_EQ(vqsim_krelsyncSetStretcher(devices.transceiver.c_str(), 100, 3, 23), 0);
  const std::vector<int32_t> samples = injectedPulses();
  ASSERT_EQ(vqsim_krelsyncSetInjection(devices.transceiver.c_str(), samples.data(), samples.size(), 7, 3), 0);
  onDevice(devices, 2, step, [&](void* device) {
    triggers(devices, device, step, out);
    timer(devices, device, step, out);
    dataPath(devices, device, step, out);
    companionSettings(devices, device, step, out);
    pulseStretcher(device, step, out);
  });
  onDevice(devices, 1, step, [&](void* device) { pulseInjection(device, step, out); });
}

class TimingSweep : public AllocationSweep {
 protected:
  void SetUp() override {
    AllocationSweep::SetUp();
    devices.plainOptions = options;
    devices.transceiver = resourceName;
    devices.lo = "sweepLO";
  }

  std::string untouched() {
    std::ostringstream out;
    timing(devices, [](const char* name, const Attempt& attempt) {
      const int32_t code = attempt();
      EXPECT_EQ(code, 0) << name;
      return code == 0;
    }, out);
    return out.str();
  }

  Devices devices;
};

TEST_F(TimingSweep, EveryFamilysCallsUnderAllocationFailure) {
  const std::string expected = untouched();
  ASSERT_FALSE(HasFailure());
  EXPECT_NE(expected.find("companion settings 06000000 message 03000000 05000000"), std::string::npos) << expected;
  EXPECT_NE(expected.find("holdoff 8 3"), std::string::npos) << expected;
  EXPECT_NE(expected.find("pulse injection asked the analysis 1 time(s)"), std::string::npos) << expected;
  Plan plan;
  plan.dense = 300;
  plan.stride = 5;
  plan.replay = [&] { return untouched(); };
  sweep("timing", [&] {
    std::ostringstream out;
    timing(devices, [](const char* name, const Attempt& attempt) { return succeeds(name, attempt); }, out);
    EXPECT_EQ(out.str(), expected);
  }, plan);
}

// A calibration takes its memory before it asks the driver for readings:
// a call refused for memory after its request is one whose own coefficients
// (seven places, made the first time) could not be had. The first
// calibration has that one; a later one none, and each refused call sent
// nothing. The coefficients of a refused call are the earlier ones: the
// measurement that follows gives what it gave before.
TEST_F(TimingSweep, ACalibrationRunsOutOfMemoryOnlyBeforeItsRequest) {
  constexpr uint32_t kCalibrationRequest = 0x204C0E;
  ASSERT_EQ(vqsim_krelsyncSetStretcher(devices.transceiver.c_str(), 100, 3, 23), 0);
  devices.options = devices.plainOptions;
  bool measured = false;
  const auto expectSuccess = [](const char* name, const Attempt& attempt) {
    const int32_t code = attempt();
    EXPECT_EQ(code, 0) << name;
    return code == 0;
  };
  onDevice(devices, 2, expectSuccess, [&](void* device) {
    void* sync = nullptr;
    void* object = nullptr;
    ASSERT_EQ(HAL(device_getContext)(device, DEVICE_CONTEXT_KREL_SYNC, 0, &object), 0);
    ASSERT_EQ(HAL(krelsync_open)(nullptr, object, &sync), 0);
    ASSERT_EQ(HAL(krelsync_configureKrel)(sync, 3, 5), 0);
    const auto sentCalibration = [&] {
      for (size_t i = 0; i < vqsim_requestLogSize(); ++i) {
        uint32_t code = 0;
        EXPECT_EQ(vqsim_requestLogEntry(i, &code, nullptr, 0, nullptr, nullptr), 0);
        if (code == kCalibrationRequest) return true;
      }
      return false;
    };
    // Each allocation of one calibration failing in turn: how many of the
    // refused calls had sent their request.
    const auto refusedAfterRequest = [&](double* skew) {
      size_t afterRequest = 0;
      for (uint64_t n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        forgetSimulatorLogs();
        alloc::failAt(n, alloc::Scope::kLibrary);
        const int32_t code = HAL(krelsync_calibrateTDC)(sync);
        alloc::disarm();
        if (!alloc::fired()) {
          EXPECT_EQ(code, 0);
          break;
        }
        EXPECT_EQ(code, kMemoryFull);
        if (sentCalibration()) ++afterRequest;
        EXPECT_EQ(HAL(krelsync_readKrelMeasurement)(sync, 0, 1.0e-7, skew), *skew == 0 ? -52003 : 0);
      }
      return afterRequest;
    };
    double skew = 0;
    EXPECT_EQ(refusedAfterRequest(&skew), 1u) << "the first calibration's coefficients";
    ASSERT_EQ(HAL(krelsync_readKrelMeasurement)(sync, 0, 1.0e-7, &skew), 0);
    const double calibrated = skew;
    EXPECT_EQ(refusedAfterRequest(&skew), 0u) << "a later calibration has its memory before its request";
    ASSERT_EQ(HAL(krelsync_readKrelMeasurement)(sync, 0, 1.0e-7, &skew), 0);
    EXPECT_EQ(skew, calibrated);
    measured = true;
    HAL(krelsync_close)(sync);
  });
  EXPECT_TRUE(measured);
}

// Each driver step of each call of the timing families fails in turn, the
// builds of their contexts included (a build that failed is made again by
// the next request for the context).
TEST_F(TimingSweep, DriverStepsFailingInTurn) {
  resetSimulator();
  const auto sequence = [&](const Step& step, std::ostream& out) { timing(devices, step, out); };
  const auto fresh = [] { forgetSimulatorLogs(); };
  const auto families = [](const vqtest::driversteps::CallSteps& call, const vqtest::driversteps::Failure&) {
    for (const char* family : {"trig_", "timer_", "krelsync_", "settingsHal_", "datapath_", "device_getContext "}) {
      if (call.name.rfind(family, 0) == 0) return true;
    }
    return false;
  };
  const size_t runs = vqtest::driversteps::sweepDriverSteps(sequence, fresh, families);
  EXPECT_GT(runs, 100u);
}

}  // namespace timing_sweep
}  // namespace
