// The calindsp_ family over device_open and device_getContext(12) on the
// simulated device, whose capture generator fills the measurement FIFO.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "dsp/DSPHALImpl/CalInRecords.h"
#include "tests/device/devicesession/DeviceSessionSupport.h"
#include "tests/dsp/DspTestSupport.h"
#include "tests/dsp/CalInTestSupport.h"
#include "vq8217hal_calindsp.h"
#include "vq8217hal_device.h"
#include "vqfpgasim.h"
#include "vqsim_calin.h"

namespace vqtest {
namespace {

constexpr uint32_t kCalInFifo = 7;
constexpr int64_t kUnit = int64_t{1} << 32;  // 1.0 in the default data format {1,48,16}

class CalInHost : public FpgaSimFixture {
 protected:
  void SetUp() override {
    FpgaSimFixture::SetUp();
    ASSERT_EQ(vqfpgasim_declareFifo(VQSIM_CALIN_FIFO, kCalInFifo, VQFPGASIM_TARGET_TO_HOST, 8), 0);
  }
  void TearDown() override {
    calindsp_close(handle);
    device_close(device);
    FpgaSimFixture::TearDown();
  }

  // Opens the acquisition session and the family; the context's code.
  int32_t open() {
    const std::string options = "{\"resourceName\": " + jsonText(resourceName) + ", \"deviceInterfacePath\": " +
                                jsonText(devicePath) + ", \"sessionUID\": \"uid-1\", \"bitfilePath\": " +
                                jsonText(kBitfile) + "}";
    EXPECT_EQ(device_open(options.c_str(), "ai/0", &device), 0);
    const int32_t code = device_getContext(device, DEVICE_CONTEXT_CAL_IN_DSP, 0, &context);
    if (code == 0) {
      EXPECT_EQ(calindsp_open(nullptr, context, &handle), 0);
    }
    vqsim_clearRequestLog();
    return code;
  }

  void setTraits(uint32_t format, uint8_t lanes, vq8217hal_FxpType data, uint8_t raw = 1, uint8_t limit = 0,
                 uint8_t tones = 8) {
    caldsphal::CalInTraits traits{};
    traits.fifoFormat = format;
    traits.samplesPerCycle = lanes;
    traits.toneFrequencyFormat = FixedPoint::FxpType{1, 32, 1};
    traits.dataFormat = FixedPoint::FxpType{data.isSigned, data.wordLength, data.integerWordLength};
    traits.maxAcquisitionLength = 1 << 20;
    traits.maxNumberOfTones = tones;
    traits.rawIQSupported = raw;
    traits.limitByMaxAcquisitionLength = limit;
    ASSERT_EQ(vqsim_calinSetTraits(resourceName.c_str(), &traits, sizeof traits), 0);
  }

  int32_t settle(std::vector<double> tones, uint32_t length, uint32_t averages, uint8_t ignore = 0) {
    const calindsp_MeasurementSettings settings{tones.data(), static_cast<uint32_t>(tones.size()), length, averages,
                                                ignore};
    return calindsp_setMeasurementSettings(handle, &settings);
  }

  caldsphal::CalInSettingsRecord committed() {
    vqsim_CalInState state{};
    EXPECT_EQ(vqsim_calinState(resourceName.c_str(), &state), 0);
    caldsphal::CalInSettingsRecord record;
    std::memcpy(&record, state.settings, sizeof record);
    return record;
  }

  // One tone's measurement of one capture (one sample, one average): the
  // mean of word 0 and the tone's magnitude, NaN when a step fails.
  struct OneTone {
    double mean0 = std::nan("");
    double magnitude = std::nan("");
  };
  OneTone measureOne(const vqsim_CalInCapture& capture) {
    OneTone result;
    EXPECT_EQ(vqsim_calinSetCaptures(resourceName.c_str(), &capture, 1), 0);
    EXPECT_EQ(settle({0.1}, 1, 1), 0);
    EXPECT_EQ(calindsp_sendMessage(handle, 1), 0);
    double magnitude, phase, gain, skew;
    calindsp_EQMeasurements out{&magnitude, &phase, &gain, &skew, 0, 0, 1};
    calindsp_Errors errors{0};
    const int32_t code = calindsp_readMeasurements(handle, &out, &errors);
    EXPECT_EQ(code, 0);
    if (code == 0) {
      result.mean0 = out.mean0;
      result.magnitude = magnitude;
    }
    return result;
  }

  static size_t requestCount() { return vqsim_requestLogSize(); }
  caldsphal::CalInDSPHALInterface& session() { return *static_cast<caldsphal::CalInDSPHALInterface*>(context); }

  void* device = nullptr;
  void* context = nullptr;
  void* handle = nullptr;
};

// Two captures: tone 0 (W 3, Z -1) then (X 2, Y 2); tone 1 the other way round.
std::vector<vqsim_CalInCapture> twoCaptures() {
  std::vector<vqsim_CalInCapture> captures(2);
  captures[0].s0 = 8 * kUnit;
  captures[0].s1 = -4 * kUnit;
  captures[1].s0 = 16 * kUnit;
  for (int c = 0; c < 2; ++c) {
    int64_t(&a)[4] = captures[c].tones[c];
    int64_t(&b)[4] = captures[c].tones[1 - c];
    a[0] = 3 * kUnit;
    a[3] = -kUnit;
    b[1] = 2 * kUnit;
    b[2] = 2 * kUnit;
  }
  captures[1].status = uint64_t{1} << 32;
  return captures;
}

TEST_F(CalInHost, SetTonesCommitAndReadAveragedMeasurements) {
  ASSERT_EQ(open(), 0);
  const auto captures = twoCaptures();
  ASSERT_EQ(vqsim_calinSetCaptures(resourceName.c_str(), captures.data(), captures.size()), 0);
  ASSERT_EQ(settle({0.25, -0.125}, 8, 2), 0);
  EXPECT_EQ(requestCount(), 0u);  // staged only
  ASSERT_EQ(calindsp_sendMessage(handle, 1), 0);
  const auto record = committed();
  EXPECT_EQ(record.toneWords[0], 0xFFFFFFFFE0000000ull);  // -0.25 in {1,32,1}
  EXPECT_EQ(record.toneWords[1], 0x10000000ull);          // +0.125
  EXPECT_EQ(record.numberOfTones, 2);
  EXPECT_EQ(record.cycles, 2);
  EXPECT_EQ(record.acquisitionLength, 8u);
  EXPECT_EQ(record.numberOfAverages, 2);

  double magnitude[2], phase[2], gain[2], skew[2];
  calindsp_EQMeasurements out{magnitude, phase, gain, skew, 0, 0, 2};
  calindsp_Errors errors{0xC0};
  ASSERT_EQ(calindsp_readMeasurements(handle, &out, &errors), 0);
  for (int t = 0; t < 2; ++t) {
    // N = 8: (W 3, Z -1) gives 0.5, 0 deg, 1/3, 0 deg; (X 2, Y 2) gives 0.5, 90 deg, 1, 0 deg.
    EXPECT_DOUBLE_EQ(magnitude[t], 0.5);
    EXPECT_DOUBLE_EQ(phase[t], 45);
    EXPECT_DOUBLE_EQ(gain[t], 2.0 / 3);
    EXPECT_NEAR(skew[t], 0, 1e-12);
  }
  EXPECT_DOUBLE_EQ(out.mean0, 1.5);    // (8/8 + 16/8) / 2
  EXPECT_DOUBLE_EQ(out.mean1, -0.25);  // (-4/8 + 0) / 2
  // Status bit 32 of the second block: summary and condition 1; bits 6 and 7 kept.
  EXPECT_EQ(errors.bits, 0xC0 | CALINDSP_ERROR_SUMMARY | CALINDSP_ERROR_CONDITION1);
  vqsim_CalInState state{};
  ASSERT_EQ(vqsim_calinState(resourceName.c_str(), &state), 0);
  EXPECT_EQ(state.captures, 1u);
  EXPECT_EQ(state.rawEnabled, 0);
}

TEST_F(CalInHost, ErrorFlagAndIgnoredConditionTakeEffectOnCommit) {
  ASSERT_EQ(open(), 0);
  const auto captures = twoCaptures();
  ASSERT_EQ(vqsim_calinSetCaptures(resourceName.c_str(), captures.data(), captures.size()), 0);
  ASSERT_EQ(settle({0.25, -0.125}, 8, 2), 0);
  ASSERT_EQ(calindsp_sendMessage(handle, 1), 0);
  ASSERT_EQ(settle({0.25, -0.125}, 8, 2, 1), 0);
  double values[8];
  calindsp_EQMeasurements out{values, values + 2, values + 4, values + 6, 0, 0, 2};
  calindsp_Errors errors{0};
  ASSERT_EQ(calindsp_readMeasurements(handle, &out, &errors), 0);  // not committed: the flag is not in force
  EXPECT_EQ(errors.bits, CALINDSP_ERROR_SUMMARY | CALINDSP_ERROR_CONDITION1);
  ASSERT_EQ(calindsp_sendMessage(handle, 1), 0);
  ASSERT_EQ(calindsp_readMeasurements(handle, &out, &errors), 0);
  EXPECT_EQ(errors.bits, CALINDSP_ERROR_CONDITION1);
  ASSERT_EQ(vqsim_calinSetErrorFlag(resourceName.c_str(), 1), 0);
  ASSERT_EQ(calindsp_readMeasurements(handle, &out, &errors), 0);
  EXPECT_EQ(errors.bits, CALINDSP_ERROR_CONDITION1 | CALINDSP_ERROR_CONDITION2);
  ASSERT_EQ(calindsp_clearErrors(handle), 0);
  vqsim_CalInState state{};
  ASSERT_EQ(vqsim_calinState(resourceName.c_str(), &state), 0);
  EXPECT_EQ(state.errorFlag, 0);
}

TEST_F(CalInHost, RawCaptureDecodesPackedSamplesAndRestoresTheAverages) {
  ASSERT_EQ(open(), 0);
  const int16_t samples[] = {INT16_MIN, INT16_MAX, 16384, -16384};
  ASSERT_EQ(vqsim_calinSetRawSamples(resourceName.c_str(), samples, 2), 0);
  ASSERT_EQ(settle({0.25}, 8, 3), 0);
  ASSERT_EQ(calindsp_sendMessage(handle, 1), 0);
  std::vector<double> i(8), q(8);
  calindsp_Errors errors{0};
  vqsim_clearRequestLog();
  EXPECT_EQ(calindsp_readRawIQData(handle, i.data(), q.data(), 7, &errors), kInvalid);  // one short
  EXPECT_EQ(requestCount(), 0u);
  ASSERT_EQ(calindsp_readRawIQData(handle, i.data(), q.data(), 8, &errors), 0);
  for (size_t k = 0; k < 8; k += 2) {
    EXPECT_EQ(i[k], -1.0);
    EXPECT_EQ(q[k], 0.999969482421875);
    EXPECT_EQ(i[k + 1], 0.5);
    EXPECT_EQ(q[k + 1], -0.5);
  }
  EXPECT_EQ(errors.bits, 0);
  vqsim_CalInState state{};
  ASSERT_EQ(vqsim_calinState(resourceName.c_str(), &state), 0);
  EXPECT_EQ(state.rawEnabled, 0);
  EXPECT_EQ(state.commits, 3u);  // the commit, one capture of one average, the restore
  EXPECT_EQ(committed().numberOfAverages, 3);
}

// A raw capture that fails after its own commit of one average leaves the
// record at that one average, as the hardware holds it: the next measurement
// decodes what the hardware delivers instead of waiting for more.
TEST_F(CalInHost, FailedRawCaptureLeavesOneAverage) {
  constexpr uint32_t kStartCapture = 0x00204903;
  constexpr uint32_t kReadErrorFlag = 0x0020490A;
  constexpr int32_t kFailure = -52008;
  ASSERT_EQ(open(), 0);
  std::vector<double> i(8), q(8);
  calindsp_Errors errors{0};
  double values[4];
  calindsp_EQMeasurements out{values, values + 1, values + 2, values + 3, 0, 0, 1};
  for (const uint32_t failing : {kStartCapture, kReadErrorFlag}) {
    ASSERT_EQ(settle({0.25}, 8, 3), 0);
    ASSERT_EQ(calindsp_sendMessage(handle, 1), 0);
    vqsim_setKernelStatus(failing, kFailure);
    EXPECT_EQ(calindsp_readRawIQData(handle, i.data(), q.data(), 8, &errors), kFailure) << std::hex << failing;
    vqsim_setKernelStatus(failing, 0);
    EXPECT_EQ(committed().numberOfAverages, 1) << std::hex << failing;
    EXPECT_EQ(calindsp_readMeasurements(handle, &out, &errors), 0) << std::hex << failing;
    ASSERT_EQ(calindsp_sendMessage(handle, 1), 0);
    EXPECT_EQ(committed().numberOfAverages, 1) << std::hex << failing;
  }
}

TEST_F(CalInHost, RawCaptureBeforeAnyCommitRestoresOneAverage) {
  ASSERT_EQ(open(), 0);
  ASSERT_EQ(settle({0.25}, 4, 5), 0);
  std::vector<double> i(4), q(4);
  calindsp_Errors errors{0};
  ASSERT_EQ(calindsp_readRawIQData(handle, i.data(), q.data(), 4, &errors), 0);
  EXPECT_EQ(i, (std::vector<double>{0, 1 / 32768.0, 2 / 32768.0, 3 / 32768.0}));
  EXPECT_EQ(committed().numberOfAverages, 1);
  double values[4];
  calindsp_EQMeasurements out{values, values + 1, values + 2, values + 3, 0, 0, 1};
  EXPECT_EQ(calindsp_readMeasurements(handle, &out, &errors), 0);
}

TEST_F(CalInHost, FormatZeroImageEndToEnd) {
  setTraits(0, 2, vq8217hal_FxpType{1, 32, 16});
  ASSERT_EQ(open(), 0);
  vqsim_CalInCapture capture{};
  capture.tones[0][0] = 3 << 16;
  capture.tones[0][3] = -(1 << 16);
  capture.s0 = 1 << 16;
  capture.status = 0b0010;
  ASSERT_EQ(vqsim_calinSetCaptures(resourceName.c_str(), &capture, 1), 0);
  ASSERT_EQ(settle({0.1, 0.2}, 6, 2, 1), 0);
  ASSERT_EQ(calindsp_sendMessage(handle, 1), 0);
  double magnitude, phase, gain, skew;
  calindsp_EQMeasurements out{&magnitude, &phase, &gain, &skew, 0, 0, 2};
  calindsp_Errors errors{0};
  EXPECT_EQ(calindsp_readMeasurements(handle, &out, &errors), -52003);  // one tone whatever the settings say
  out.numberOfTones = 1;
  ASSERT_EQ(calindsp_readMeasurements(handle, &out, &errors), 0);
  // Two lanes of (W 3, Z -1) over N = 6 samples.
  EXPECT_DOUBLE_EQ(magnitude, 8.0 / 6);
  EXPECT_DOUBLE_EQ(phase, 0);
  EXPECT_DOUBLE_EQ(gain, 1.0 / 3);
  EXPECT_DOUBLE_EQ(out.mean0, 2.0 / 6);
  EXPECT_EQ(errors.bits, CALINDSP_ERROR_CONDITION1);
  std::vector<double> i(6), q(6);
  ASSERT_EQ(calindsp_readRawIQData(handle, i.data(), q.data(), 6, &errors), 0);
  EXPECT_EQ(i, (std::vector<double>{0, 1 / 65536.0, 2 / 65536.0, 3 / 65536.0, 4 / 65536.0, 5 / 65536.0}));
  EXPECT_EQ(q[5], -5 / 65536.0);
}

// Format-1 measurement words are fixed-point numbers of the data format: the
// whole 64-bit word scaled by 2^(IWL-WL), read as signed only when the format
// is signed.
TEST_F(CalInHost, FormatOneWordsAreNumbersOfTheDataFormat) {
  ASSERT_EQ(open(), 0);
  struct Case {
    vq8217hal_FxpType format;
    uint64_t word;
    double value;
  };
  const Case cases[] = {
      {{1, 24, 1}, ~uint64_t{0}, -std::ldexp(1.0, -23)},
      {{1, 24, 1}, 0xFFFFFF, 16777215 * std::ldexp(1.0, -23)},  // not sign-extended: positive
      {{0, 64, 64}, uint64_t{1} << 63, std::ldexp(1.0, 63)},
      {{0, 16, 0}, 0x8000, 0.5},
      {{0, 16, 0}, 0xFFFFFFFFFFFF8000ull, std::ldexp(1.0, 48) - 0.5},  // the bits above the word count
      {{1, 48, 16}, static_cast<uint64_t>(-kUnit), -1.0},
  };
  for (const Case& c : cases) {
    setTraits(1, 1, c.format);
    calindsp_Traits traits{};
    ASSERT_EQ(calindsp_getTraits(handle, &traits, true), 0);
    vqsim_CalInCapture capture{};
    capture.s0 = static_cast<int64_t>(c.word);
    capture.tones[0][0] = static_cast<int64_t>(c.word);
    const OneTone measured = measureOne(capture);
    EXPECT_EQ(measured.mean0, c.value) << std::hex << c.word;  // N = 1
    EXPECT_EQ(measured.magnitude, std::fabs(c.value)) << std::hex << c.word;
  }
}

// Format 0: the raw I and Q words are numbers of the data format; only the
// measurement words are read as signed 64-bit integers scaled by 2^(IWL-WL).
TEST_F(CalInHost, FormatZeroRawWordsAreNumbersOfTheDataFormat) {
  setTraits(0, 1, vq8217hal_FxpType{1, 24, 1});
  ASSERT_EQ(open(), 0);
  vqsim_CalInCapture capture{};
  capture.s0 = 0xFFFFFF;
  EXPECT_EQ(measureOne(capture).mean0, 16777215 * std::ldexp(1.0, -23));

  // Raw samples arrive sign-extended; {unsigned, 16, 1} reads the whole word.
  setTraits(0, 1, vq8217hal_FxpType{0, 16, 1});
  calindsp_Traits traits{};
  ASSERT_EQ(calindsp_getTraits(handle, &traits, true), 0);
  const int16_t samples[] = {-16384, 16384};
  ASSERT_EQ(vqsim_calinSetRawSamples(resourceName.c_str(), samples, 1), 0);
  double i = 0, q = 0;
  calindsp_Errors errors{0};
  ASSERT_EQ(calindsp_readRawIQData(handle, &i, &q, 1, &errors), 0);
  EXPECT_EQ(i, std::ldexp(1.0, 49) - 0.5);
  EXPECT_EQ(q, 0.5);
}

TEST_F(CalInHost, TonesThatAreNotFiniteQuantizeLikeAnyOther) {
  ASSERT_EQ(open(), 0);
  const double inf = std::numeric_limits<double>::infinity();
  ASSERT_EQ(settle({std::nan(""), inf, -inf}, 8, 1), 0);
  ASSERT_EQ(calindsp_sendMessage(handle, 1), 0);
  // Negated and quantized to {1, 32, 1}: NaN is bits 0, the infinities saturate.
  const auto record = committed();
  EXPECT_EQ(record.toneWords[0], 0u);
  EXPECT_EQ(record.toneWords[1], 0xFFFFFFFF80000000ull);
  EXPECT_EQ(record.toneWords[2], 0x7FFFFFFFull);
}

TEST_F(CalInHost, SettingsRefusedBeforeAnyRequest) {
  ASSERT_EQ(open(), 0);
  struct Case {
    std::vector<double> tones;
    uint32_t length, averages;
    const char* message;
  };
  const Case cases[] = {
      {{0.1}, 262144, 1, "acquisitionLength is too large"},
      {{0.1}, 0, 1, "acquisitionLength must be greater than 0"},
      {{0.1}, 6, 1, "acquisitionLength is not divisible by the samplesPerCycle"},
      {{0.1}, 8, 256, "numberOfAverages is too large"},
      {{0.1}, 8, 0, "numberOfAverages must be greater than 0"},
      {{}, 8, 1, nullptr},
      {std::vector<double>(9, 0.1), 8, 1, nullptr},
  };
  for (const Case& c : cases) {
    const caldsphal::CalInMeasurementSettings settings{c.tones.data(), static_cast<uint32_t>(c.tones.size()),
                                                       c.length, c.averages, 0};
    std::string text;
    EXPECT_EQ(calInCodeOf([&] { session().setMeasurementSettings(&settings); }, &text), kInvalid) << c.length;
    if (c.message != nullptr) {
      EXPECT_NE(text.find("CalInDSPSession::setMeasurementSettings"), std::string::npos) << text;
      EXPECT_NE(text.find(c.message), std::string::npos) << text;
    }
  }
  EXPECT_EQ(settle({0.1}, 262140, 1), 0);
  ASSERT_EQ(calindsp_sendMessage(handle, 1), 0);
  EXPECT_EQ(committed().numberOfTones, 1);  // the refused settings left the record alone
  EXPECT_EQ(committed().acquisitionLength, 262140u);
  vqsim_clearRequestLog();
  const calindsp_MeasurementSettings noTones{nullptr, 1, 8, 1, 0};
  EXPECT_EQ(calindsp_setMeasurementSettings(handle, &noTones), kInvalid);
  EXPECT_EQ(calindsp_setMeasurementSettings(handle, nullptr), kInvalid);
  EXPECT_EQ(calindsp_sendMessage(handle, 3), kInvalid);
  double value = 0;
  calindsp_EQMeasurements out{&value, &value, &value, &value, 0, 0, 1};
  calindsp_Errors errors{0};
  EXPECT_EQ(calindsp_readMeasurements(nullptr, &out, &errors), kInvalid);
  EXPECT_EQ(calindsp_readMeasurements(nullptr, nullptr, nullptr), kInvalid);
  EXPECT_EQ(requestCount(), 0u);
}

// The kernel requests logged since the last clear, by code.
std::vector<uint32_t> requestCodes() {
  std::vector<uint32_t> codes(vqsim_requestLogSize());
  for (size_t i = 0; i < codes.size(); ++i) {
    EXPECT_EQ(vqsim_requestLogEntry(i, &codes[i], nullptr, 0, nullptr, nullptr), 0);
  }
  return codes;
}

constexpr uint32_t kCommit = 0x204901, kStart = 0x204903, kRawIQ = 0x204905, kErrorFlag = 0x20490a;

// The buffers are measured as the traits' FIFO format counts a capture
// (format 0: cycles x lanes; else acquisitionLength). A refresh that reports
// another format than the one the session decodes can make the decoding
// format write more samples than the buffers hold: that capture runs and is
// read, and its samples are refused where they would be written. The
// buffers are exactly size samples long, and the simulated FIFO holds as
// many words as the decoding format reads.
TEST_F(CalInHost, RawCaptureIsSizedByTheTraitsFormatAndTheFormatItDecodes) {
  struct Case {
    const char* what;
    uint32_t builtFormat;
    uint8_t builtLanes;
    uint32_t length;
    uint32_t format;
    uint8_t lanes, tones, raw;
    int32_t size;
    int32_t code;
    std::vector<uint32_t> sent;
    int32_t written;
  };
  const std::vector<uint32_t> format0Run{kCommit, kRawIQ, kStart, kRawIQ, kCommit};
  const std::vector<uint32_t> format1Run{kCommit, kRawIQ, kStart, kErrorFlag, kRawIQ, kCommit};
  const Case cases[] = {
      // The traits' count fits, the decoded format writes more: the capture
      // runs and is read, and the samples are refused where they would be
      // written, none of them written.
      {"1 decoded, refreshed to 0: 5 x 3 counted, 20 written", 1, 4, 20, 0, 3, 3, 1, 15, kInvalid,
       {kCommit, kRawIQ, kStart}, 0},
      {"0 decoded, refreshed to 1: 6 counted, 3 x 3 written", 0, 2, 6, 1, 3, 3, 1, 6, kInvalid,
       {kCommit, kRawIQ, kStart}, 0},
      // Both fit: the capture runs, the decoding format writing its samples.
      {"1 decoded, refreshed to 0: 5 x 3 counted, 20 written", 1, 4, 20, 0, 3, 3, 1, 20, 0, format1Run, 20},
      {"0 decoded, refreshed to 1: 14 counted, 7 x 1 written", 0, 2, 14, 1, 1, 1, 1, 14, 0, format0Run, 7},
      // The traits' count is above size: refused as always.
      {"1 decoded, refreshed to 0: 2 x 8 counted, 8 written", 1, 4, 8, 0, 8, 8, 1, 8, kInvalid, {}, 0},
      // Nothing would be written: the image's refusal comes as always.
      {"no raw I/Q, refreshed to 0: 5 x 3 counted, 20 written", 1, 4, 20, 0, 3, 3, 0, 15, -52002, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ", size " + std::to_string(c.size));
    setTraits(c.builtFormat, c.builtLanes, vq8217hal_FxpType{1, 16, 1});
    ASSERT_EQ(open(), 0);
    ASSERT_EQ(settle({0.25}, c.length, 1), 0);
    ASSERT_EQ(calindsp_sendMessage(handle, 1), 0);
    setTraits(c.format, c.lanes, vq8217hal_FxpType{1, 16, 1}, c.raw, 0, c.tones);
    calindsp_Traits traits{};
    ASSERT_EQ(calindsp_getTraits(handle, &traits, true), 0);
    std::vector<double> i(c.size, -7.0), q(c.size, -7.0);
    calindsp_Errors errors{0};
    vqsim_clearRequestLog();
    EXPECT_EQ(calindsp_readRawIQData(handle, i.data(), q.data(), c.size, &errors), c.code);
    EXPECT_EQ(requestCodes(), c.sent);
    for (int32_t k = 0; k < c.size; ++k) {
      EXPECT_EQ(i[k] != -7.0, k < c.written) << k;
      EXPECT_EQ(q[k] != -7.0, k < c.written) << k;
    }
    calindsp_close(handle);
    handle = nullptr;
    device_close(device);
    device = nullptr;
  }
}

// The per-tone arrays of the caller's record are refused where the averager
// writes them: the capture runs as for any read, and a tone count that does
// not match the measurement is answered first, the arrays untouched.
TEST_F(CalInHost, MeasurementArraysAreRefusedWhereTheyWouldBeWritten) {
  ASSERT_EQ(open(), 0);
  const auto captures = twoCaptures();
  ASSERT_EQ(vqsim_calinSetCaptures(resourceName.c_str(), captures.data(), captures.size()), 0);
  ASSERT_EQ(settle({0.25, -0.125}, 8, 2), 0);
  ASSERT_EQ(calindsp_sendMessage(handle, 1), 0);
  std::vector<double> values(8, -7.0);
  struct Case {
    bool arrays;
    uint32_t tones;
    int32_t code;
  };
  uint32_t served = 0;
  for (const Case c : {Case{false, 2, kInvalid}, Case{false, 1, -52003}, Case{false, 0, -52003},
                       Case{true, 1, -52003}, Case{true, 2, 0}}) {
    SCOPED_TRACE(std::to_string(c.tones) + (c.arrays ? " tones, arrays" : " tones, null arrays"));
    double* v = c.arrays ? values.data() : nullptr;
    calindsp_EQMeasurements out{v, v ? v + 2 : nullptr, v ? v + 4 : nullptr, v ? v + 6 : nullptr, 0, 0, c.tones};
    calindsp_Errors errors{0};
    vqsim_clearRequestLog();
    EXPECT_EQ(calindsp_readMeasurements(handle, &out, &errors), c.code);
    const std::vector<uint32_t> sent =
        c.code == 0 ? std::vector<uint32_t>{kRawIQ, kStart, kErrorFlag} : std::vector<uint32_t>{kRawIQ, kStart};
    EXPECT_EQ(requestCodes(), sent);
    vqsim_CalInState state{};
    ASSERT_EQ(vqsim_calinState(resourceName.c_str(), &state), 0);
    EXPECT_EQ(state.captures, ++served);
    if (c.arrays && c.code != 0) {
      EXPECT_EQ(values, std::vector<double>(8, -7.0)) << "a refused read writes no array";
    }
  }
  EXPECT_DOUBLE_EQ(values[0], 0.5);
}

// The raw buffers are refused where the samples would be written: an image
// without raw I/Q answers first and sends nothing; with raw I/Q the capture
// runs and fails there, leaving the one average of the capture committed.
TEST_F(CalInHost, RawBuffersAreRefusedWhereTheyWouldBeWritten) {
  for (const uint32_t format : {1u, 0u}) {
    SCOPED_TRACE(format);
    setTraits(format, 4, vq8217hal_FxpType{1, 16, 1}, 0);
    ASSERT_EQ(open(), 0);
    ASSERT_EQ(settle({0.25}, 8, 3), 0);
    ASSERT_EQ(calindsp_sendMessage(handle, 1), 0);
    vqsim_clearRequestLog();
    calindsp_Errors errors{0};
    EXPECT_EQ(calindsp_readRawIQData(handle, nullptr, nullptr, 8, &errors), -52002);
    EXPECT_EQ(calindsp_readRawIQData(handle, nullptr, nullptr, 7, &errors), kInvalid) << "too small comes first";
    EXPECT_EQ(requestCount(), 0u);

    setTraits(format, 4, vq8217hal_FxpType{1, 16, 1}, 1);
    calindsp_Traits traits{};
    ASSERT_EQ(calindsp_getTraits(handle, &traits, true), 0);
    const int16_t samples[] = {16384, -16384};
    ASSERT_EQ(vqsim_calinSetRawSamples(resourceName.c_str(), samples, 1), 0);
    vqsim_clearRequestLog();
    EXPECT_EQ(calindsp_readRawIQData(handle, nullptr, nullptr, 8, &errors), kInvalid);
    EXPECT_EQ(requestCodes(), (std::vector<uint32_t>{kCommit, kRawIQ, kStart}));
    EXPECT_EQ(committed().numberOfAverages, 1);
    // An I buffer without its Q buffer: the first I sample is written, then
    // the Q buffer is refused.
    ASSERT_EQ(vqsim_calinSetRawSamples(resourceName.c_str(), samples, 1), 0);
    std::vector<double> onlyI(8, -7.0);
    EXPECT_EQ(calindsp_readRawIQData(handle, onlyI.data(), nullptr, 8, &errors), kInvalid);
    EXPECT_EQ(onlyI[0], 0.5);
    EXPECT_EQ(onlyI[1], -7.0);
    // The same capture with buffers completes and restores the averages.
    ASSERT_EQ(settle({0.25}, 8, 3), 0);
    ASSERT_EQ(calindsp_sendMessage(handle, 1), 0);
    std::vector<double> i(8), q(8);
    vqsim_clearRequestLog();
    ASSERT_EQ(calindsp_readRawIQData(handle, i.data(), q.data(), 8, &errors), 0);
    const std::vector<uint32_t> complete =
        format == 1 ? std::vector<uint32_t>{kCommit, kRawIQ, kStart, kErrorFlag, kRawIQ, kCommit}
                    : std::vector<uint32_t>{kCommit, kRawIQ, kStart, kRawIQ, kCommit};
    EXPECT_EQ(requestCodes(), complete);
    EXPECT_EQ(committed().numberOfAverages, 3);
    calindsp_close(handle);
    handle = nullptr;
    device_close(device);
    device = nullptr;
  }
}

// The measurements and error records of the two reads are refused where
// they are first used: the measurements where the averager reads them, after
// the capture was started and read; the error record where the error report
// writes it, after the measurements or samples were written. A step that
// fails before that answers first.
TEST_F(CalInHost, NullRecordsOfTheReadsAreRefusedWhereTheyAreFirstUsed) {
  constexpr int32_t kFailure = -52008;
  struct Case {
    const char* what;
    bool raw;           // readRawIQData, else readMeasurements
    bool measurements;  // a measurements record is given
    bool errors;        // an error record is given
    uint8_t rawIQ;      // the image delivers raw I/Q
    uint32_t failing;   // a request that fails, or 0
    int32_t code;
    std::vector<uint32_t> sent;  // format 1; format 0 sends no error-flag request
    bool written;                // the measurement arrays or the samples
    bool errorsWritten;
  };
  const Case cases[] = {
      {"no measurements, capture fails", false, false, true, 1, kStart, kFailure, {kRawIQ, kStart}, false, false},
      {"no measurements", false, false, true, 1, 0, kInvalid, {kRawIQ, kStart}, false, false},
      {"no errors, capture fails", false, true, false, 1, kStart, kFailure, {kRawIQ, kStart}, false, false},
      {"no errors", false, true, false, 1, 0, kInvalid, {kRawIQ, kStart}, true, false},
      {"both records", false, true, true, 1, 0, 0, {kRawIQ, kStart, kErrorFlag}, true, true},
      {"raw, no errors, no raw I/Q", true, true, false, 0, 0, -52002, {}, false, false},
      {"raw, no errors, capture fails", true, true, false, 1, kStart, kFailure, {kCommit, kRawIQ, kStart}, false,
       false},
      {"raw, no errors", true, true, false, 1, 0, kInvalid, {kCommit, kRawIQ, kStart}, true, false},
      {"raw, error record", true, true, true, 1, 0, 0, {kCommit, kRawIQ, kStart, kErrorFlag, kRawIQ, kCommit}, true,
       true},
  };
  for (const uint32_t format : {1u, 0u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", format " + std::to_string(format));
      setTraits(format, 4, vq8217hal_FxpType{1, 48, 16}, c.rawIQ);
      ASSERT_EQ(open(), 0);
      ASSERT_EQ(settle({0.25}, 8, 1), 0);
      ASSERT_EQ(calindsp_sendMessage(handle, 1), 0);
      std::vector<double> values(8, -7.0);
      calindsp_EQMeasurements out{values.data(), values.data() + 1, values.data() + 2, values.data() + 3, -7, -7, 1};
      calindsp_Errors errors{0xFF};
      if (c.failing != 0) vqsim_setKernelStatus(c.failing, kFailure);
      vqsim_clearRequestLog();
      const int32_t code =
          c.raw ? calindsp_readRawIQData(handle, values.data(), values.data(), 8, c.errors ? &errors : nullptr)
                : calindsp_readMeasurements(handle, c.measurements ? &out : nullptr, c.errors ? &errors : nullptr);
      if (c.failing != 0) vqsim_setKernelStatus(c.failing, 0);
      EXPECT_EQ(code, c.code);
      std::vector<uint32_t> sent = c.sent;
      if (format == 0) std::erase(sent, kErrorFlag);
      EXPECT_EQ(requestCodes(), sent);
      EXPECT_EQ(values[0] != -7.0, c.written);
      if (!c.raw) {
        EXPECT_EQ(out.mean0 != -7.0, c.written);
      }
      EXPECT_EQ(errors.bits != 0xFF, c.errorsWritten);
      calindsp_close(handle);
      handle = nullptr;
      device_close(device);
      device = nullptr;
    }
  }
}

// Format 1 with fewer tone slots than committed tones (traits refreshed to
// fewer): the tones run on into the words that follow, decoded as they are
// while they lie within the words read; a tone whose words lie past them is
// refused, after the FIFO read, whose own failures answer first. Lanes 1;
// the simulated device writes blocks of its own slot count.
TEST_F(CalInHost, TonesBeyondTheSlotsAreDecodedWithinTheWordsRead) {
  const std::vector<uint32_t> measured{kRawIQ, kStart, kErrorFlag};
  const std::vector<uint32_t> captured{kCommit, kRawIQ, kStart, kErrorFlag, kRawIQ, kCommit};
  struct Case {
    const char* what;
    bool raw;
    uint8_t tones, slots, deviceSlots;
    uint32_t length;
    bool never;  // FIFO waits time out at once
    int32_t code;
    std::vector<uint32_t> sent;
  };
  const Case cases[] = {
      // readMeasurements: the last block's tone 2 lies past the 11 words.
      {"3 tones, 2 slots", false, 3, 2, 2, 8, false, -52003, {kRawIQ, kStart}},
      {"3 tones, 2 slots, data left in the FIFO", false, 3, 2, 8, 8, false, -52007, {kRawIQ, kStart}},
      {"3 tones, 2 slots, the FIFO short of data", false, 3, 2, 1, 8, true, -52007, {kRawIQ, kStart}},
      {"2 tones, 2 slots", false, 2, 2, 2, 8, false, 0, measured},
      {"3 tones, 3 slots", false, 3, 3, 3, 8, false, 0, measured},
      // readRawIQData: the blocks are followed by the samples. One slot, 3
      // tones: tone 2 reads words 10..13 of 7 + length.
      {"raw, 3 tones, 1 slot, 6 samples", true, 3, 1, 1, 6, false, -52003, {kCommit, kRawIQ, kStart}},
      {"raw, 3 tones, 1 slot, 7 samples", true, 3, 1, 1, 7, false, 0, captured},
      {"raw, 3 tones, 2 slots, 8 samples", true, 3, 2, 2, 8, false, 0, captured},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setTraits(1, 1, vq8217hal_FxpType{1, 48, 16});
    ASSERT_EQ(open(), 0);
    ASSERT_EQ(settle(std::vector<double>(c.tones, 0.25), c.length, 1), 0);
    ASSERT_EQ(calindsp_sendMessage(handle, 1), 0);
    setTraits(1, 1, vq8217hal_FxpType{1, 48, 16}, 1, 0, c.slots);
    calindsp_Traits traits{};
    ASSERT_EQ(calindsp_getTraits(handle, &traits, true), 0);
    setTraits(1, 1, vq8217hal_FxpType{1, 48, 16}, 1, 0, c.deviceSlots);
    if (c.never) {
      ASSERT_EQ(vqsim_setClock(VQSIM_TIME_NEVER, 1), 0);
    }
    std::vector<double> magnitude(c.tones, -7.0), phase(c.tones, -7.0), gain(c.tones, -7.0), skew(c.tones, -7.0);
    calindsp_EQMeasurements out{magnitude.data(), phase.data(), gain.data(), skew.data(), 0, 0, c.tones};
    std::vector<double> i(c.length, -7.0), q(c.length, -7.0);
    calindsp_Errors errors{0};
    vqsim_clearRequestLog();
    const int32_t code = c.raw ? calindsp_readRawIQData(handle, i.data(), q.data(), c.length, &errors)
                               : calindsp_readMeasurements(handle, &out, &errors);
    ASSERT_EQ(vqsim_setClock(VQSIM_TIME_SCRIPTED, 1), 0);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(requestCodes(), c.sent);
    if (c.raw) {
      for (uint32_t k = 0; k < c.length; ++k) {
        // The device's raw sample k: I = k, Q = -k.
        EXPECT_EQ(i[k], c.code == 0 ? k / 32768.0 : -7.0) << k;
        EXPECT_EQ(q[k], c.code == 0 ? -(k / 32768.0) : -7.0) << k;
      }
    } else {
      for (uint32_t t = 0; t < c.tones; ++t) {
        // Tone t of the device: W = t + 1, Z = -0.5, X = Y = 0, over N = 8.
        EXPECT_EQ(magnitude[t], c.code == 0 ? (t + 1.5) / 8 : -7.0) << t;
        EXPECT_EQ(phase[t], c.code == 0 ? 0.0 : -7.0) << t;
        EXPECT_EQ(gain[t], c.code == 0 ? 0.5 / (t + 1) : -7.0) << t;
      }
    }
    calindsp_close(handle);
    handle = nullptr;
    device_close(device);
    device = nullptr;
  }
}

// Traits without sample lanes are taken at construction too: the session is
// built over them and only settings, which divide by the lanes, are refused.
TEST_F(CalInHost, ASessionIsBuiltOverTraitsWithoutLanes) {
  setTraits(1, 0, vq8217hal_FxpType{1, 48, 16});
  ASSERT_EQ(open(), 0);
  calindsp_Traits traits{};
  ASSERT_EQ(calindsp_getTraits(handle, &traits, false), 0);
  EXPECT_EQ(traits.samplesPerCycle, 0);
  EXPECT_EQ(settle({0.1}, 8, 1), -52003);
  setTraits(1, 4, vq8217hal_FxpType{1, 48, 16});
  ASSERT_EQ(calindsp_getTraits(handle, &traits, true), 0);
  EXPECT_EQ(settle({0.1}, 8, 1), 0);
}

TEST_F(CalInHost, TraitsAndHandles) {
  ASSERT_EQ(open(), 0);
  calindsp_Traits traits{};
  ASSERT_EQ(calindsp_getTraits(handle, &traits, false), 0);
  EXPECT_EQ(requestCount(), 0u);
  EXPECT_EQ(traits.fifoFormat, 1u);
  EXPECT_EQ(traits.samplesPerCycle, 4);
  EXPECT_EQ(traits.maxNumberOfTones, 8);
  setTraits(1, 8, vq8217hal_FxpType{1, 48, 16});
  ASSERT_EQ(calindsp_getTraits(handle, &traits, true), 0);
  EXPECT_EQ(traits.samplesPerCycle, 8);
  // No lanes: the answer is stored as it came; only settings, which divide
  // by the lanes, are refused over it.
  setTraits(1, 0, vq8217hal_FxpType{1, 48, 16});
  ASSERT_EQ(calindsp_getTraits(handle, &traits, true), 0);
  EXPECT_EQ(traits.samplesPerCycle, 0);
  EXPECT_EQ(settle({0.1}, 8, 1), -52003);
  EXPECT_EQ(settle({0.1}, 0, 1), -52003);  // without the length limit, its check divides by the lanes
  setTraits(1, 0, vq8217hal_FxpType{1, 48, 16}, 1, 1);  // with it, the checks before the division answer first
  ASSERT_EQ(calindsp_getTraits(handle, &traits, true), 0);
  EXPECT_EQ(settle({0.1}, 0, 1), kInvalid);
  EXPECT_EQ(settle({0.1}, 8, 1), -52003);
  // A refresh the kernel answers with an error still keeps what its answer holds.
  setTraits(1, 2, vq8217hal_FxpType{1, 48, 16});
  vqsim_setKernelStatus(0x00204907, -1);
  EXPECT_EQ(calindsp_getTraits(handle, &traits, true), -1);
  vqsim_setKernelStatus(0x00204907, 0);
  ASSERT_EQ(calindsp_getTraits(handle, &traits, false), 0);
  EXPECT_EQ(traits.samplesPerCycle, 2);
  // Tones committed under more slots than the refreshed traits give are not decoded.
  ASSERT_EQ(settle({0.1, 0.2, 0.3}, 8, 1), 0);
  ASSERT_EQ(calindsp_sendMessage(handle, 1), 0);
  calindsp_Traits fewer = traits;
  fewer.maxNumberOfTones = 2;
  ASSERT_EQ(vqsim_calinSetTraits(resourceName.c_str(), &fewer, sizeof fewer), 0);
  ASSERT_EQ(calindsp_getTraits(handle, &traits, true), 0);
  double values[12];
  calindsp_EQMeasurements out{values, values + 3, values + 6, values + 9, 0, 0, 3};
  calindsp_Errors errors{0};
  EXPECT_EQ(calindsp_readMeasurements(handle, &out, &errors), -52003);
  EXPECT_EQ(calindsp_getTraits(handle, nullptr, false), kInvalid);
  EXPECT_EQ(calindsp_getTraits(nullptr, &traits, false), kInvalid);
  void* second = handle;
  EXPECT_EQ(calindsp_open(nullptr, context, &second), kInvalid);
  EXPECT_EQ(second, handle);
  EXPECT_EQ(calindsp_reUseCapturedData(handle, true), 0);
  vqsim_CalInState state{};
  ASSERT_EQ(vqsim_calinState(resourceName.c_str(), &state), 0);
  EXPECT_EQ(state.reUse, 1);
}

TEST_F(CalInHost, ContextRefusals) {
  struct Case {
    uint32_t format;
    uint8_t lanes, raw;
    int32_t code;
  };
  // Traits without lanes build the session (only settings divide by them).
  for (const Case& c : {Case{2, 4, 1, -52002}, Case{2, 0, 1, -52002}, Case{1, 0, 1, 0}}) {
    setTraits(c.format, c.lanes, vq8217hal_FxpType{1, 48, 16}, c.raw);
    EXPECT_EQ(open(), c.code) << c.format;
    device_close(device);
    device = nullptr;
    handle = nullptr;
  }
  setTraits(1, 4, vq8217hal_FxpType{1, 48, 16}, 0);
  ASSERT_EQ(open(), 0);
  ASSERT_EQ(settle({0.1}, 8, 1), 0);
  std::vector<double> i(8), q(8);
  calindsp_Errors errors{0};
  EXPECT_EQ(calindsp_readRawIQData(handle, i.data(), q.data(), 8, &errors), -52002);
  EXPECT_EQ(requestCount(), 0u);
}

TEST_F(CalInHost, MissingFifoFailsTheContext) {
  ASSERT_EQ(vqfpgasim_declareFifo("other", kCalInFifo, VQFPGASIM_TARGET_TO_HOST, 8), 0);
  EXPECT_EQ(open(), -52006);
}

}  // namespace
}  // namespace vqtest
