// The DSP families under allocation failure: every block of an acquisition
// and of a generation device session built on first request, each call that
// deploys settings, sends a message or stages a value, and the calibration
// input's measurements and raw captures over its FIFO. A block refused for
// memory is built on the next request; a call refused for memory made again
// succeeds; a measurement refused for memory leaves its capture to the next
// one's drain. A replay on a fresh session sends what it sends on the state
// the run's steps left and reads back the measurements that state gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/alloc/Sweep.h"
#include "vq8217hal_calindsp.h"
#include "vq8217hal_caloutdsp.h"
#include "vq8217hal_device.h"
#include "vq8217hal_digitalgain.h"
#include "vq8217hal_digitaloffset.h"
#include "vq8217hal_equalizer.h"
#include "vq8217hal_freqshift.h"
#include "vq8217hal_impairments.h"
#include "vq8217hal_iqdatatrigger.h"
#include "vq8217hal_iqmanip.h"
#include "vq8217hal_resampler.h"
#include "vqsim.h"
#include "vqsim_calin.h"

namespace {

using namespace vqtest::sweep;

// One call of a sequence, by name.
struct DspCall {
  const char* name;
  std::function<int32_t()> call;
};

// What the calls send and read.
struct DspRecords {
  vq8217hal_FxpValue value{0x1234, {1, 18, 3, 0}, {}};
  digitalgain_FxpConfigs gainTypes{};
  digitalgain_GainSettings gain{};
  digitaloffset_Traits offsetTraits{};
  digitaloffset_OffsetSettings offset{};
  equalizer_Traits equalizerTraits{};
  double coefficients[3] = {0.25, -0.5, 0.125};
  impairments_ImpairmentsSettings impairments{};
  iqDataTrigger_PowerEdgeSettings powerEdge{};
  uint64_t ratios[4] = {};
  uint32_t ratioCount = 0;
  resampler_RationalFactor rational{{3, 2}};
  calindsp_Traits calInTraits{};
  double tones[1] = {1.0e6};
  calindsp_MeasurementSettings measurement{tones, 1, 64, 2, 0};
  double magnitude[1] = {};
  double phase[1] = {};
  double gainRatio[1] = {};
  double phaseSkew[1] = {};
  calindsp_EQMeasurements measured{magnitude, phase, gainRatio, phaseSkew, 0, 0, 1};
  calindsp_Errors errors{0x40};
  std::vector<double> rawI = std::vector<double>(64);
  std::vector<double> rawQ = std::vector<double>(64);
  caloutdsp_Traits calOutTraits{};
};

class DspAllocationSweep : public AllocationSweep {
 protected:
  // The block's handle through its family's open; null when the context
  // could not be had.
  template <class Open>
  static void* blockHandle(Open open, void* device, uint32_t context, uint8_t flag = 0) {
    void* object = nullptr;
    succeeds("device_getContext", [&] { return HAL(device_getContext)(device, context, flag, &object); });
    void* handle = nullptr;
    if (object != nullptr) {
      EXPECT_EQ(open(nullptr, object, &handle), 0);
    }
    return handle;
  }

  static void runAll(const std::vector<DspCall>& calls) {
    for (const DspCall& call : calls) succeeds(call.name, call.call);
  }

  // The blocks both sides have: digital gain (block `gainFlag` on a
  // generation session), frequency shift, impairments, IQ data trigger,
  // resampler, IQ manipulation and equalizer.
  static std::vector<DspCall> commonCalls(void* device, DspRecords& r, uint8_t gainFlag) {
    std::vector<DspCall> calls;
    const auto add = [&](std::vector<DspCall> more) { calls.insert(calls.end(), more.begin(), more.end()); };
    if (void* h = blockHandle(HAL(digitalgain_open), device, DEVICE_CONTEXT_DIGITAL_GAIN, gainFlag)) {
      add({{"digitalgain_getFxpConfigs", [=, &r] { return HAL(digitalgain_getFxpConfigs)(h, &r.gainTypes); }},
           {"digitalgain_deployGainSettings", [=, &r] { return HAL(digitalgain_deployGainSettings)(h, &r.gain); }},
           {"digitalgain_sendMessage", [=] { return HAL(digitalgain_sendMessage)(h, 1); }},
           {"digitalgain_sendMessage", [=] { return HAL(digitalgain_sendMessage)(h, 2); }}});
    }
    if (void* h = blockHandle(HAL(freqshift_open), device, DEVICE_CONTEXT_FREQ_SHIFT)) {
      add({{"freqshift_deployFrequencyShift", [=, &r] { return HAL(freqshift_deployFrequencyShift)(h, &r.value); }},
           {"freqshift_deployPhase", [=, &r] { return HAL(freqshift_deployPhase)(h, &r.value); }},
           {"freqshift_sendMessage", [=] { return HAL(freqshift_sendMessage)(h, 1); }}});
    }
    if (void* h = blockHandle(HAL(impairments_open), device, DEVICE_CONTEXT_IMPAIRMENTS)) {
      add({{"impairments_deployImpairmentsSettings",
            [=, &r] { return HAL(impairments_deployImpairmentsSettings)(h, &r.impairments); }},
           {"impairments_sendMessage", [=] { return HAL(impairments_sendMessage)(h, 1); }}});
    }
    if (void* h = blockHandle(HAL(iqDataTrigger_open), device, DEVICE_CONTEXT_IQ_DATA_TRIGGER)) {
      add({{"iqDataTrigger_deployPowerEdgeSettings",
            [=, &r] { return HAL(iqDataTrigger_deployPowerEdgeSettings)(h, &r.powerEdge); }},
           {"iqDataTrigger_sendMessage", [=] { return HAL(iqDataTrigger_sendMessage)(h, 0); }}});
    }
    if (void* h = blockHandle(HAL(resampler_open), device, DEVICE_CONTEXT_RESAMPLER)) {
      add({{"resampler_getSupportedRatios",
            [=, &r] { return HAL(resampler_getSupportedRatios)(h, r.ratios, 2, &r.ratioCount); }},
           {"resampler_deployFractionalResampleRate",
            [=, &r] { return HAL(resampler_deployFractionalResampleRate)(h, &r.value); }},
           {"resampler_deployIntegerResampleFactor", [=] { return HAL(resampler_deployIntegerResampleFactor)(h, 4); }},
           {"resampler_deployIntegerPowerExponent", [=] { return HAL(resampler_deployIntegerPowerExponent)(h, 2); }},
           {"resampler_deployRationalResampleFactor",
            [=, &r] { return HAL(resampler_deployRationalResampleFactor)(h, &r.rational); }},
           {"resampler_deployFractionalInputSampleDelay",
            [=, &r] { return HAL(resampler_deployFractionalInputSampleDelay)(h, &r.value); }},
           {"resampler_sendMessage", [=] { return HAL(resampler_sendMessage)(h, 1); }}});
    }
    if (void* h = blockHandle(HAL(iqmanip_open), device, DEVICE_CONTEXT_IQ_MANIPULATION)) {
      add({{"iqmanip_programIQRouting", [=] { return HAL(iqmanip_programIQRouting)(h, 1, 2); }},
           {"iqmanip_programIQChannelConfiguration",
            [=] { return HAL(iqmanip_programIQChannelConfiguration)(h, 3, 4); }},
           {"iqmanip_programScaleDataByTwo", [=] { return HAL(iqmanip_programScaleDataByTwo)(h, 1); }}});
    }
    if (void* h = blockHandle(HAL(equalizer_open), device, DEVICE_CONTEXT_EQUALIZER)) {
      add({{"equalizer_getTraits", [=, &r] { return HAL(equalizer_getTraits)(h, &r.equalizerTraits); }},
           {"equalizer_deploySettings",
            [=, &r] { return HAL(equalizer_deploySettings)(h, 3, r.coefficients, 0.75); }},
           {"equalizer_sendMessage", [=] { return HAL(equalizer_sendMessage)(h, 5); }}});
    }
    return calls;
  }

  // The acquisition side's own blocks: the digital offset with hardware and
  // without.
  static std::vector<DspCall> acquisitionCalls(void* device, DspRecords& r) {
    std::vector<DspCall> calls;
    for (const uint32_t context : {DEVICE_CONTEXT_DIGITAL_OFFSET, DEVICE_CONTEXT_DEFAULT_DIGITAL_OFFSET}) {
      if (void* h = blockHandle(HAL(digitaloffset_open), device, context)) {
        calls.push_back({"digitaloffset_getTraits", [=, &r] { return HAL(digitaloffset_getTraits)(h, &r.offsetTraits); }});
        calls.push_back(
            {"digitaloffset_deployOffsetSettings", [=, &r] { return HAL(digitaloffset_deployOffsetSettings)(h, &r.offset); }});
        calls.push_back({"digitaloffset_sendMessage", [=] { return HAL(digitaloffset_sendMessage)(h, 1); }});
      }
    }
    return calls;
  }

  // The calibration input with its settings, measurements and raw captures.
  static std::vector<DspCall> calibrationInputCalls(void* device, DspRecords& r) {
    void* h = blockHandle(HAL(calindsp_open), device, DEVICE_CONTEXT_CAL_IN_DSP);
    if (h == nullptr) return {};
    return {
        {"calindsp_getTraits", [=, &r] { return HAL(calindsp_getTraits)(h, &r.calInTraits, true); }},
        {"calindsp_setMeasurementSettings", [=, &r] { return HAL(calindsp_setMeasurementSettings)(h, &r.measurement); }},
        {"calindsp_sendMessage", [=] { return HAL(calindsp_sendMessage)(h, 1); }},
        {"calindsp_readMeasurements", [=, &r] { return HAL(calindsp_readMeasurements)(h, &r.measured, &r.errors); }},
        {"calindsp_readRawIQData",
         [=, &r] { return HAL(calindsp_readRawIQData)(h, r.rawI.data(), r.rawQ.data(), 64, &r.errors); }},
        {"calindsp_readMeasurements", [=, &r] { return HAL(calindsp_readMeasurements)(h, &r.measured, &r.errors); }},
        {"calindsp_reUseCapturedData", [=] { return HAL(calindsp_reUseCapturedData)(h, true); }},
        {"calindsp_clearErrors", [=] { return HAL(calindsp_clearErrors)(h); }},
        {"calindsp_sendMessage", [=] { return HAL(calindsp_sendMessage)(h, 2); }},
    };
  }

  // The generation side's own blocks: the second digital gain and the
  // calibration output, whose staged values reach the hardware at message 1.
  static std::vector<DspCall> generationCalls(void* device, DspRecords& r) {
    std::vector<DspCall> calls;
    if (void* h = blockHandle(HAL(caloutdsp_open), device, DEVICE_CONTEXT_CAL_OUT_DSP)) {
      calls = {{"caloutdsp_getTraits", [=, &r] { return HAL(caloutdsp_getTraits)(h, &r.calOutTraits, true); }},
               {"caloutdsp_setStaticIValue", [=] { return HAL(caloutdsp_setStaticIValue)(h, 0.5); }},
               {"caloutdsp_setStaticQValue", [=] { return HAL(caloutdsp_setStaticQValue)(h, -0.25); }},
               {"caloutdsp_setStaticIQEnable", [=] { return HAL(caloutdsp_setStaticIQEnable)(h, true); }},
               {"caloutdsp_sendMessage", [=] { return HAL(caloutdsp_sendMessage)(h, 1); }},
               {"caloutdsp_sendMessage", [=] { return HAL(caloutdsp_sendMessage)(h, 2); }}};
    }
    return calls;
  }

  // The requests logged since the log was cleared: code and input bytes.
  static std::string requestText() {
    std::string text;
    for (size_t i = 0; i < vqsim_requestLogSize(); ++i) {
      uint32_t code = 0;
      uint8_t in[128] = {};
      size_t inSize = 0;
      EXPECT_EQ(vqsim_requestLogEntry(i, &code, in, sizeof in, &inSize, nullptr), 0);
      char line[32];
      std::snprintf(line, sizeof line, "%08X", code);
      text += line;
      // The bytes the library chose, up to the caller's code at the end;
      // an address (a word at an 8-byte offset in the process's address
      // range) differs from run to run and reads as "addr".
      for (size_t k = 0; k + 4 < inSize && k < sizeof in; ++k) {
        uint64_t word = 0;
        if (k % 8 == 0 && k + 8 <= inSize) std::memcpy(&word, in + k, sizeof word);
        if (word >= (uint64_t{1} << 40) && word < (uint64_t{1} << 47)) {
          text += " addr";
          k += 7;
          continue;
        }
        std::snprintf(line, sizeof line, " %02x", in[k]);
        text += line;
      }
      // The equalizer's quantized coefficients, as the driver read them.
      uint8_t records[64] = {};
      size_t size = 0;
      if (code == 0x205802 && vqsim_requestLogPointee(i, "coefficients", records, sizeof records, &size) == 0) {
        text += " coefficients";
        for (size_t k = 0; k < size && k < sizeof records; ++k) {
          std::snprintf(line, sizeof line, " %02x", records[k]);
          text += line;
        }
      }
      text += "\n";
    }
    return text;
  }

  // Sends the calls on a fresh session and logs what they answer, what the
  // driver got and what the calibration input measured.
  std::string replayOn(const char* subsystem, std::vector<DspCall> (*callsOf)(void*, DspRecords&)) {
    void* device = nullptr;
    EXPECT_EQ(HAL(device_open)(options.c_str(), subsystem, &device), 0);
    if (device == nullptr) return "no device";
    DspRecords r;
    const std::vector<DspCall> calls = callsOf(device, r);
    EXPECT_EQ(vqsim_clearRequestLog(), 0);
    std::string text;
    for (const DspCall& call : calls) text += std::string(call.name) + " " + std::to_string(call.call()) + "\n";
    text += requestText();
    char measured[160];
    std::snprintf(measured, sizeof measured, "measured %g %g %g %g means %g %g errors %02x raw %g %g\n",
                  r.magnitude[0], r.phase[0], r.gainRatio[0], r.phaseSkew[0], r.measured.mean0, r.measured.mean1,
                  r.errors.bits, r.rawI[5], r.rawQ[5]);
    HAL(device_close)(device);
    return text + measured;
  }
};

// The blocks of both sides, built and used in one sequence per side; the
// replay sends the acquisition side's calls once more on a fresh session
// (the equalizer's, which take memory, among them) and logs what the driver
// got. Every third allocation past the first ones: each run opens three
// device sessions, whose own allocations are swept densely elsewhere.
TEST_F(DspAllocationSweep, EveryBlockOfBothSides) {
  Plan plan;
  plan.stride = 3;
  plan.dense = 30;
  plan.replay = [&] {
    return replayOn("ai/0", [](void* device, DspRecords& r) {
      std::vector<DspCall> calls = commonCalls(device, r, 0);
      const std::vector<DspCall> own = acquisitionCalls(device, r);
      calls.insert(calls.end(), own.begin(), own.end());
      return calls;
    });
  };
  sweep(
      "every DSP block",
      [&] {
        for (const char* subsystem : {"ai/0", "ao/0"}) {
          void* device = openDevice(subsystem);
          if (device == nullptr) return;
          DspRecords r;
          runAll(commonCalls(device, r, 0));
          if (subsystem[1] == 'i') {
            runAll(acquisitionCalls(device, r));
          } else {
            runAll(generationCalls(device, r));
            // The generation side's second digital gain block.
            if (void* h = blockHandle(HAL(digitalgain_open), device, DEVICE_CONTEXT_DIGITAL_GAIN, 1)) {
              succeeds("digitalgain_deployGainSettings", [&] { return HAL(digitalgain_deployGainSettings)(h, &r.gain); });
            }
          }
          HAL(device_close)(device);
        }
      },
      plan);
}

// The calibration input: its settings, committed, two measurements around a
// raw capture, the errors cleared. A measurement refused for memory part-way
// leaves its capture in the FIFO, which the next one drains first; the
// replay measures and captures what a run on untouched state does. Every
// fourth allocation: each run configures the measurement FIFO twice.
TEST_F(DspAllocationSweep, CalibrationInputMeasurements) {
  Plan plan;
  plan.stride = 4;
  plan.replay = [&] { return replayOn("ai/0", &calibrationInputCalls); };
  sweep(
      "calibration input",
      [&] {
        void* device = openDevice("ai/0");
        if (device == nullptr) return;
        DspRecords r;
        runAll(calibrationInputCalls(device, r));
        HAL(device_close)(device);
      },
      plan);
}

}  // namespace
