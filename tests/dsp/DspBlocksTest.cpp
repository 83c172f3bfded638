// The equalizer, resampler, calibration-output and IQ manipulation families:
// the fixed-point words and arrays that reach the kernel, the resampler
// without hardware, and the calibration output's staging and teardown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "dsp/DSPHALImpl/CommandControlProxies.h"
#include "tests/dsp/DspTestSupport.h"
#include "vq8217hal_caloutdsp.h"
#include "vq8217hal_equalizer.h"
#include "vq8217hal_iqmanip.h"
#include "vq8217hal_resampler.h"

namespace {

using vqtest::fxpValue;
using vqtest::sameBytes;
using vqtest::sameType;

using vqtest::kInvalid;
// Drives the equalizer, resampler, calibration-output and IQ manipulation blocks against the
// simulated driver of vqtest::DspFixture. Each test opens a device of a given kind, builds a block
// handle with handleOf, calls the exported functions, then reads back what the simulated kernel
// recorded through field, requests and requestCount. Values the library quantizes are checked as
// two's-complement bits sign-extended to 64 bits. Values it passes through are compared byte for
// byte with sameBytes. Refusals must return kInvalid and leave no request in the log. The last
// group calls the reserved command of five command-control proxies directly, with no device.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The fixture for these tests; it adds only a reader for the coefficient records the simulated
// driver kept.
class DspBlocks : public vqtest::DspFixture {
 protected:
  // The coefficient records the simulated driver kept from the equalizer's
  // last deploy (at most capacity of them).
  std::vector<vq8217hal_FxpValue> deployedCoefficients(size_t capacity) const {
    // The buffer is sized to capacity so that vqsim_dspCoefficients has room to copy at most that
    // many records.
    std::vector<vq8217hal_FxpValue> records(capacity);
    size_t count = 0;
    EXPECT_EQ(vqsim_dspCoefficients(resourceName.c_str(), 0, records.data(), capacity, &count), 0);
    // Taking the smaller of count and capacity keeps the vector within the records that were
    // copied, even when the reported count is larger than capacity.
    records.resize(std::min(count, capacity));
    return records;
  }
};

// ---- equalizer

TEST_F(DspBlocks, EqualizerQuantizesIntoTheKernelsTypesRoundingHalfUpAndSaturating) {
  auto device = openDevice(1);
  void* equalizer = handleOf(*device, 6, equalizer_open);
  // Coefficients {signed, 18, 2}: one step is 2^-16; scalar {signed, 18, 3}.
  const double step = std::ldexp(1.0, -16);
  // Traced in steps of 2^-16. 0.5 is 32768 steps, which is 0x8000. step/2 is 0.5 steps and rounds
  // half up to 1. -step/2 is -0.5 steps and rounds up to 0. -1.5 steps rounds up to -1, which is
  // all ones once sign-extended. ±10.0 lie beyond 18 signed bits and saturate to 2^17-1 = 0x1FFFF
  // and -2^17.
  const double coefficients[] = {0.5, step / 2, -step / 2, -step * 1.5, 10.0, -10.0};
  const uint64_t expected[] = {0x8000, 1, 0, 0xFFFFFFFFFFFFFFFFull, 0x1FFFF, 0xFFFFFFFFFFFE0000ull};
  // The scalar 1.5 in {signed, 18, 3} has 15 fraction bits, so it becomes 1.5 × 2^15 = 49152 =
  // 0xC000, the value checked below.
  ASSERT_EQ(equalizer_deploySettings(equalizer, 6, coefficients, 1.5), 0);

  const auto records = deployedCoefficients(6);
  ASSERT_EQ(records.size(), 6u);
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].bits, expected[i]) << coefficients[i];
    // Every coefficient record carries the coefficients' type {1, 18, 2}, not the scalar's type.
    EXPECT_TRUE(sameType(records[i].type, vq8217hal_FxpType{1, 18, 2}));
  }
  EXPECT_TRUE(sameBytes(field<vq8217hal_FxpValue>(0x00205802, "scalar"), fxpValue(0xC000, 1, 18, 3)));
  // The count field equals the number of coefficients passed to the deploy.
  EXPECT_EQ(field<uint32_t>(0x00205802, "count"), 6u);
}

TEST_F(DspBlocks, EqualizerQuantizesValuesThatAreNotFiniteLikeAnyOther) {
  auto device = openDevice(1);
  void* equalizer = handleOf(*device, 6, equalizer_open);
  // Not a number: bits 0; infinities: the limits of {signed, 18, 2} and {signed, 18, 3}.
  const double coefficients[] = {kNaN, kInfinity, -kInfinity};
  // NaN quantizes to 0. +∞ saturates to 2^17-1 and -∞ to -2^17 of the coefficient type.
  const uint64_t expected[] = {0, 0x1FFFF, 0xFFFFFFFFFFFE0000ull};
  // For the scalar's type, NaN again gives 0 and -∞ saturates to -2^17.
  const std::pair<double, uint64_t> scalars[] = {{kNaN, 0}, {-kInfinity, 0xFFFFFFFFFFFE0000ull}};
  // Both passes deploy on the same handle, so the second pass also shows that a redeploy replaces
  // the kept records.
  for (const auto& [scalar, bits] : scalars) {
    ASSERT_EQ(equalizer_deploySettings(equalizer, 3, coefficients, scalar), 0);
    const auto records = deployedCoefficients(3);
    ASSERT_EQ(records.size(), 3u);
    for (size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i].bits, expected[i]) << coefficients[i];
    }
    EXPECT_TRUE(sameBytes(field<vq8217hal_FxpValue>(0x00205802, "scalar"), fxpValue(bits, 1, 18, 3))) << scalar;
  }
}

TEST_F(DspBlocks, EqualizerRefusesEmptyAndNullSettingsBeforeAnyRequest) {
  auto device = openDevice(1);
  void* equalizer = handleOf(*device, 6, equalizer_open);
  const double good[] = {0.25, 0.5};
  // A count of 0 is refused even with a valid array, as are a null array and a null handle.
  EXPECT_EQ(equalizer_deploySettings(equalizer, 0, good, 1.0), kInvalid);
  EXPECT_EQ(equalizer_deploySettings(equalizer, 2, nullptr, 1.0), kInvalid);
  EXPECT_EQ(equalizer_deploySettings(nullptr, 2, good, 1.0), kInvalid);
  // All three refusals happen before any request reaches the kernel.
  EXPECT_EQ(requestCount(), 0u);
}

TEST_F(DspBlocks, EqualizerPassesAnyMessageAndTheKernelsTraits) {
  auto device = openDevice(2);
  void* equalizer = handleOf(*device, 6, equalizer_open);
  // The message number is not range-checked. 0, 7 and the largest uint32 all reach the kernel
  // unchanged, under instance 2 on a kind-2 device.
  for (uint32_t message : {0u, 7u, 0xFFFFFFFFu}) {
    ASSERT_EQ(equalizer_sendMessage(equalizer, message), 0);
    EXPECT_EQ(field<uint32_t>(0x00205803, "message", 2), message) << "generation instance 2";
  }
  uint8_t traits[16];
  for (int i = 0; i < 16; ++i) traits[i] = static_cast<uint8_t>(0xA0 + i);
  // The traits request is answered with 16 recognisable bytes, so the memcmp shows getTraits
  // copies the kernel's answer verbatim.
  ASSERT_EQ(vqsim_dspSetAnswer(resourceName.c_str(), 0x00205800, 2, traits, sizeof traits), 0);
  equalizer_Traits answer{};
  ASSERT_EQ(equalizer_getTraits(equalizer, &answer), 0);
  EXPECT_EQ(std::memcmp(answer.bytes, traits, sizeof traits), 0);
  EXPECT_EQ(equalizer_getTraits(equalizer, nullptr), kInvalid);
}

// ---- resampler

TEST_F(DspBlocks, ResamplerPassesTheKernelsAnswersAndDeploysUnchanged) {
  auto device = openDevice(1);
  void* resampler = handleOf(*device, 2, resampler_open);
  int32_t type = 0;
  ASSERT_EQ(resampler_getType(resampler, &type), 0);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(requestCount(), 0u) << "the type is read when the block is built";
  resampler_IntegerPowerRange power{};
  ASSERT_EQ(resampler_getIntegerPowerSupportedRange(resampler, &power), 0);
  // The power range and the factor range are the simulated kernel's answers, handed back as they
  // are.
  EXPECT_EQ(power.values[0], 0);
  EXPECT_EQ(power.values[1], 12);
  EXPECT_EQ(power.values[2], 1);
  resampler_IntegerFactorRange factors{};
  ASSERT_EQ(resampler_getIntegerFactorSupportedRange(resampler, &factors), 0);
  EXPECT_EQ(factors.values[1], 4096u);
  int32_t direction = 0;
  ASSERT_EQ(resampler_getResamplerDirection(resampler, &direction), 0);
  EXPECT_EQ(direction, 1);

  ASSERT_EQ(resampler_deployIntegerPowerExponent(resampler, 0xBEEF), 0);
  const auto exponent = requests().back().input;
  ASSERT_EQ(exponent.size(), 8u);
  // The exponent is read back little-endian from the first two bytes of the 8-byte input.
  EXPECT_EQ(exponent[0] | exponent[1] << 8, 0xBEEF) << "the exponent opens the block, then 2 bytes of padding";
  ASSERT_EQ(resampler_deployIntegerResampleFactor(resampler, 0x1122334455667788ull), 0);
  // The full 64-bit factor arrives, so nothing is truncated to 32 bits.
  EXPECT_EQ(field<uint64_t>(0x00204407, "factor"), 0x1122334455667788ull);
  const resampler_RationalFactor rational{{3, 7}};
  ASSERT_EQ(resampler_deployRationalResampleFactor(resampler, &rational), 0);
  EXPECT_TRUE(sameBytes(field<resampler_RationalFactor>(0x00204409, "factor"), rational));
  // Fixed-point rate and delay values are sent as given and compared byte for byte, not
  // requantized.
  const vq8217hal_FxpValue rate = fxpValue(0xC0000000, 0, 32, 2);
  ASSERT_EQ(resampler_deployFractionalResampleRate(resampler, &rate), 0);
  EXPECT_TRUE(sameBytes(field<vq8217hal_FxpValue>(0x00204406, "rate"), rate));
  const vq8217hal_FxpValue delay = fxpValue(0x8000, 0, 16, 0);
  ASSERT_EQ(resampler_deployFractionalInputSampleDelay(resampler, &delay), 0);
  EXPECT_TRUE(sameBytes(field<vq8217hal_FxpValue>(0x0020440A, "delay"), delay));

  ASSERT_EQ(resampler_sendMessage(resampler, 1), 0);
  EXPECT_EQ(field<int32_t>(0x0020440B, "message"), 1);
  // The log is cleared so the next checks can show that message 2 and a null handle are refused
  // without a request, while message 1 was accepted.
  vqsim_clearRequestLog();
  EXPECT_EQ(resampler_sendMessage(resampler, 2), kInvalid);
  EXPECT_EQ(resampler_sendMessage(nullptr, 2), kInvalid);
  EXPECT_EQ(requestCount(), 0u);
}

TEST_F(DspBlocks, ResamplerSupportedRatiosGoToTheKernelsArray) {
  auto device = openDevice(1);
  void* resampler = handleOf(*device, 2, resampler_open);
  uint32_t count = 0;
  // A null array with capacity 0 only asks how many ratios there are.
  ASSERT_EQ(resampler_getSupportedRatios(resampler, nullptr, 0, &count), 0);
  EXPECT_EQ(count, 2u);
  // The array is zero-filled, so any nonzero element checked below came from the kernel's answer.
  uint32_t ratios[4] = {};
  ASSERT_EQ(resampler_getSupportedRatios(resampler, ratios, 2, &count), 0);
  EXPECT_EQ(ratios[2], 2u);
  EXPECT_EQ(ratios[3], 3u);
  // The kernel fills the array and checks its address: a null one with a
  // capacity goes to it, and the simulated driver refuses it (-52005); only
  // the count pointer is the library's to refuse.
  vqsim_clearRequestLog();
  EXPECT_EQ(resampler_getSupportedRatios(resampler, nullptr, 4, &count), kInvalid);
  EXPECT_EQ(requestCount(), 1u);
  vqsim_clearRequestLog();
  // A null count pointer is refused by the library itself, so no request is logged.
  EXPECT_EQ(resampler_getSupportedRatios(resampler, ratios, 2, nullptr), kInvalid);
  EXPECT_EQ(requestCount(), 0u);
}

TEST_F(DspBlocks, ResamplerOfTypeZeroSucceedsWithoutEffect) {
  const int32_t none = 0;
  // The type is read when the block is built. This answer of 0 on the type request must therefore
  // be in place before the device is opened.
  ASSERT_EQ(vqsim_dspSetAnswer(resourceName.c_str(), 0x00204400, 0, &none, sizeof none), 0);
  auto device = openDevice(1);
  void* resampler = handleOf(*device, 2, resampler_open);
  int32_t type = 5;
  ASSERT_EQ(resampler_getType(resampler, &type), 0);
  EXPECT_EQ(type, 0);
  // The outputs are preset with values, which shows a type-0 resampler leaves them untouched
  // instead of zeroing them.
  resampler_IntegerFactorRange range{{7, 8, 9}};
  ASSERT_EQ(resampler_getIntegerFactorSupportedRange(resampler, &range), 0);
  EXPECT_EQ(range.values[0], 7u);
  EXPECT_EQ(range.values[2], 9u);
  int32_t direction = -3;
  ASSERT_EQ(resampler_getResamplerDirection(resampler, &direction), 0);
  EXPECT_EQ(direction, -3);
  // Deploys and messages on a type-0 resampler return 0, and none of the calls makes a request.
  EXPECT_EQ(resampler_deployIntegerResampleFactor(resampler, 4), 0);
  EXPECT_EQ(resampler_sendMessage(resampler, 1), 0);
  EXPECT_EQ(requestCount(), 0u);
}

// ---- calibration output

TEST_F(DspBlocks, CalibrationOutputStagesQuantizedValuesUntilMessageOne) {
  auto device = openDevice(2);
  void* calOut = handleOf(*device, 14, caloutdsp_open);
  // This is a local view of the 33-byte staticIQ record: I, then Q, then the enable byte. memcpy
  // fills only the first 33 bytes, and any rest stays zero from record{}.
  struct StaticIQ {
    vq8217hal_FxpValue i;
    vq8217hal_FxpValue q;
    uint8_t enable;
  };
  ASSERT_EQ(caloutdsp_sendMessage(calOut, 1), 0);
  auto sent = field<std::array<uint8_t, 33>>(0x00204A00, "staticIQ");
  StaticIQ record{};
  std::memcpy(&record, sent.data(), sent.size());
  EXPECT_TRUE(sameBytes(record.i, fxpValue(0, 0, 1, 1))) << "the default type until a value is set";
  EXPECT_EQ(record.enable, 0);

  vqsim_clearRequestLog();
  // 0.5 in {signed, 16, 1} with 15 fraction bits is 0.5 × 2^15 = 16384 = 0x4000. 2.0 exceeds
  // (2^15-1)/2^15 and saturates to 0x7FFF.
  ASSERT_EQ(caloutdsp_setStaticIValue(calOut, 0.5), 0);
  ASSERT_EQ(caloutdsp_setStaticQValue(calOut, 2.0), 0);
  ASSERT_EQ(caloutdsp_setStaticIQEnable(calOut, true), 0);
  EXPECT_EQ(requestCount(), 0u) << "nothing is sent before message 1";
  ASSERT_EQ(caloutdsp_sendMessage(calOut, 1), 0);
  sent = field<std::array<uint8_t, 33>>(0x00204A00, "staticIQ");
  std::memcpy(&record, sent.data(), sent.size());
  EXPECT_TRUE(sameBytes(record.i, fxpValue(0x4000, 1, 16, 1)));
  EXPECT_TRUE(sameBytes(record.q, fxpValue(0x7FFF, 1, 16, 1))) << "saturated";
  EXPECT_EQ(record.enable, 1);
  // Not a number stages bits 0; an infinity saturates.
  ASSERT_EQ(caloutdsp_setStaticIValue(calOut, kNaN), 0);
  ASSERT_EQ(caloutdsp_setStaticQValue(calOut, -kInfinity), 0);
  ASSERT_EQ(caloutdsp_sendMessage(calOut, 1), 0);
  sent = field<std::array<uint8_t, 33>>(0x00204A00, "staticIQ");
  std::memcpy(&record, sent.data(), sent.size());
  EXPECT_TRUE(sameBytes(record.i, fxpValue(0, 1, 16, 1)));
  // -∞ saturates to -2^15, which sign-extends to 0xFFFFFFFFFFFF8000.
  EXPECT_TRUE(sameBytes(record.q, fxpValue(0xFFFFFFFFFFFF8000ull, 1, 16, 1)));

  vqsim_clearRequestLog();
  // Only messages 1 and 2 are accepted; 0 and 3 return kInvalid without a request.
  EXPECT_EQ(caloutdsp_sendMessage(calOut, 0), kInvalid);
  EXPECT_EQ(caloutdsp_sendMessage(calOut, 3), kInvalid);
  caloutdsp_Traits traits{};
  // With false, the traits come from what the block already holds and no request is made. With
  // true, they are requested again.
  ASSERT_EQ(caloutdsp_getTraits(calOut, &traits, false), 0);
  EXPECT_EQ(traits.calOutPresent, 1);
  EXPECT_EQ(requestCount(), 0u);
  ASSERT_EQ(caloutdsp_sendMessage(calOut, 2), 0);
  ASSERT_EQ(caloutdsp_getTraits(calOut, &traits, true), 0);
  ASSERT_EQ(requestCount(), 2u);
  // Message 2 is request 0x00204A01, and the refreshed traits are request 0x00204A03, in that
  // order.
  EXPECT_EQ(requests()[0].code, 0x00204A01u);
  EXPECT_EQ(requests()[1].code, 0x00204A03u);

  vqsim_clearRequestLog();
  device.reset();
  ASSERT_GE(requestCount(), 1u);
  EXPECT_EQ(requests()[0].code, 0x00204A00u) << "teardown sends message 1 first";
  sent = field<std::array<uint8_t, 33>>(0x00204A00, "staticIQ");
  std::memcpy(&record, sent.data(), sent.size());
  EXPECT_EQ(record.i.bits, 0u);
  EXPECT_EQ(record.q.bits, 0u);
  EXPECT_EQ(record.enable, 0);
}

TEST_F(DspBlocks, CalibrationOutputNeedsTheBlockInTheImage) {
  const uint8_t absent[4] = {0, 0, 0, 0};
  // A traits answer with calOutPresent 0 marks the calibration output as absent, so building
  // context 14 fails with -52003 and no session is kept.
  ASSERT_EQ(vqsim_dspSetAnswer(resourceName.c_str(), 0x00204A03, 0, absent, sizeof absent), 0);
  auto device = openDevice(2);
  void* object = nullptr;
  EXPECT_EQ(contextOf(*device, 14, &object), -52003);
  vqsim_clearRequestLog();
  device.reset();
  EXPECT_EQ(requestCount(), 0u) << "no session remained to tear down";
}

// ---- IQ manipulation

TEST_F(DspBlocks, IqManipulationCarriesTheSessionsInstanceAndTheValuesUnchanged) {
  struct Case {
    uint32_t kind;
    int32_t instance;
  };
  // Device kinds 1, 2 and 3 put the session on instances 0, 1 and 1. vqsim_reset empties the
  // simulator between cases so that fields from an earlier kind cannot be read back.
  for (const Case c : {Case{1, 0}, Case{2, 1}, Case{3, 1}}) {
    vqsim_reset();
    auto device = openDevice(c.kind);
    void* manip = handleOf(*device, 18, iqmanip_open);
    // A negative routing value is sent as given, not refused.
    ASSERT_EQ(iqmanip_programIQRouting(manip, -1, 0), 0);
    EXPECT_EQ(field<int32_t>(0x00204F00, "firstValue", c.instance), -1) << c.kind;
    EXPECT_EQ(field<int32_t>(0x00204F00, "secondValue", c.instance), 0);
    ASSERT_EQ(iqmanip_programIQChannelConfiguration(manip, 5, 6), 0);
    EXPECT_EQ(field<int32_t>(0x00204F01, "firstValue", c.instance), 5);
    EXPECT_EQ(field<int32_t>(0x00204F01, "secondValue", c.instance), 6);
    ASSERT_EQ(iqmanip_programScaleDataByTwo(manip, 2), 0);
    EXPECT_EQ(field<uint8_t>(0x00204F02, "flag", c.instance), 2) << "the flag is not normalized";
  }
  EXPECT_EQ(iqmanip_programScaleDataByTwo(nullptr, 1), kInvalid);
}

// A negative status of a request, from the kernel or from the transport, is
// the export's code; a positive one is a warning and the call succeeds. Each
// call starts from a fresh status: a failure does not stay with the session.
TEST_F(DspBlocks, IqManipulationReturnsRequestErrorsAndDropsWarnings) {
  struct Operation {
    uint32_t code;
    std::function<int32_t(void*)> call;
    const char* field;  // the argument the model keeps
    int32_t sent;
  };
  const Operation operations[] = {
      {0x00204F00, [](void* h) { return iqmanip_programIQRouting(h, 11, 12); }, "secondValue", 12},
      {0x00204F01, [](void* h) { return iqmanip_programIQChannelConfiguration(h, 21, 22); }, "firstValue", 21},
      {0x00204F02, [](void* h) { return iqmanip_programScaleDataByTwo(h, 3); }, "flag", 3},
  };
  struct Failure {
    int32_t kernelStatus;
    int error;
    int32_t expected;
  };
  // Each row gives the kernel status or errno to inject and the code the export must then return.
  const Failure failures[] = {
      {-1, 0, -1},          // kernel error
      {-52003, 0, -52003},  // a code of the library's range is passed through as well
      {7, 0, 0},            // kernel warning: dropped
      {0, EIO, -52024},     // transport failure
  };
  auto device = openDevice(2);
  void* manip = handleOf(*device, 18, iqmanip_open);
  for (const Operation& op : operations) {
    for (const Failure& f : failures) {
      vqsim_clearRequestLog();
      // The status and errno are injected for this request code only and cleared straight after
      // the call, so the follow-up call below runs with none.
      ASSERT_EQ(vqsim_setKernelStatus(op.code, f.kernelStatus), 0);
      ASSERT_EQ(vqsim_injectErrno(op.code, f.error), 0);
      EXPECT_EQ(op.call(manip), f.expected) << std::hex << op.code << std::dec << " status " << f.kernelStatus
                                             << " errno " << f.error;
      EXPECT_EQ(requestCount(), 1u) << "one request, no retry";
      ASSERT_EQ(vqsim_setKernelStatus(op.code, 0), 0);
      ASSERT_EQ(vqsim_injectErrno(op.code, 0), 0);
      // Kept arguments are checked only when no errno was injected. With a kernel status alone,
      // the model still records what the request carried.
      if (f.error == 0) {
        const int32_t kept =
            op.code == 0x00204F02 ? field<uint8_t>(op.code, op.field, 1) : field<int32_t>(op.code, op.field, 1);
        EXPECT_EQ(kept, op.sent) << "the request carried the values";
      }
      // The next call on the same session answers from its own request.
      EXPECT_EQ(op.call(manip), 0) << std::hex << op.code;
    }
  }
}

}  // namespace

namespace {

// Every block's proxy answers its reserved command with "feature unsupported"
// under the status precedence rule, and sends nothing (it has no kernel
// proxy to send through here).
template <class Proxy>
void expectReservedCommandUnsupported(const char* name) {
  SCOPED_TRACE(name);
  // The proxy is built with a null kernel proxy; reservedCommand only writes the status it is
  // given.
  Proxy proxy{nullptr};
  struct Row {
    int64_t before;
    int64_t after;
  };
  // A clean status (0) and a warning (7) both become -52002. An error already present (-9) is kept
  // as it was.
  for (const Row row : {Row{0, -52002}, Row{7, -52002}, Row{-9, -9}}) {
    nVQAPALS100::tStatus status;
    status.code = row.before;
    proxy.reservedCommand(status);
    EXPECT_EQ(status.code, row.after) << "from " << row.before;
    // The component is checked only where -52002 was written, since a kept error keeps its own
    // component.
    if (row.after == -52002) {
      EXPECT_STREQ(status.component, "vq8217hal");
    }
  }
}

// The same three-row check is applied to each of the five proxy types.
TEST(DspCommandProxies, TheReservedCommandIsUnsupportedUnlessAnErrorIsAlreadyThere) {
  expectReservedCommandUnsupported<dsphal::DigitalGainCommandControlProxy>("digital gain");
  expectReservedCommandUnsupported<dsphal::DigitalOffsetCommandControlProxy>("digital offset");
  expectReservedCommandUnsupported<dsphal::FreqShiftCommandControlProxy>("frequency shift");
  expectReservedCommandUnsupported<dsphal::ImpairmentsCommandControlProxy>("impairments");
  expectReservedCommandUnsupported<dsphal::IQDataTriggerCommandControlProxy>("IQ data trigger");
}

}  // namespace
