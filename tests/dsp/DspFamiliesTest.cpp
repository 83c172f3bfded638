// The digital gain, digital offset, frequency shift, IQ impairments and IQ
// data trigger families: building their contexts, what reaches the kernel,
// the cached types, the message numbers and the refusals before any request.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "tests/dsp/DspTestSupport.h"
#include "vq8217hal_digitalgain.h"
#include "vq8217hal_digitaloffset.h"
#include "vq8217hal_freqshift.h"
#include "vq8217hal_impairments.h"
#include "vq8217hal_iqdatatrigger.h"

namespace {

using vqtest::fxpValue;
using vqtest::sameBytes;
using vqtest::sameType;

using vqtest::kInvalid;

// Tests the digital gain, digital offset, frequency shift, IQ impairments and IQ data trigger
// blocks against the simulated driver of vqtest::DspFixture, which this empty subclass only names.
// Each test opens a device of a kind, builds a context with contextOf or a handle with handleOf,
// and checks what reached the simulated kernel through requests, requestCount and field. The tests
// cover several behaviours. Each context is built once and sends its instance request then. Some
// types are cached at build time and others are asked for on every call. Each family accepts only
// certain message numbers. Refusals return kInvalid before any request. Kernel errors, warnings
// and transport failures come back in set ways.
class DspFamilies : public vqtest::DspFixture {};


TEST_F(DspFamilies, EachBlockContextSendsItsPathOnceAndHandsOutOneObject) {
  // Each case gives the device kind, the context number, the flag passed to contextOf and the
  // first request code expected during the build. A code of 0 means the build must make no request
  // at all.
  struct Case {
    uint32_t kind;
    uint32_t context;
    uint8_t flag;
    uint32_t code;  // the instance request; 0: none
  };
  const Case cases[] = {
      {1, 2, 0, 0x0020440C}, {1, 3, 0, 0x00204505}, {1, 4, 0, 0x00204B03}, {1, 5, 0, 0x00204803},
      {1, 6, 0, 0x00205804}, {1, 9, 0, 0x00204703}, {1, 16, 0, 0x00204D03}, {1, 18, 0, 0},
      {1, 33, 0, 0},         {2, 9, 1, 0x00204703}, {2, 14, 0, 0x00204A02}, {3, 6, 0, 0x00205804},
  };
  for (const Case& c : cases) {
    auto device = openDevice(c.kind);
    void* first = nullptr;
    ASSERT_EQ(contextOf(*device, c.context, &first, c.flag), 0) << c.context;
    EXPECT_NE(first, nullptr);
    const auto sent = requests();
    // This stops the case when a request was expected and none came, before front() would read an
    // empty log.
    ASSERT_FALSE(sent.empty() && c.code != 0) << c.context;
    if (c.code != 0) {
      EXPECT_EQ(sent.front().code, c.code) << c.context;
    } else {
      EXPECT_TRUE(sent.empty()) << c.context;
    }
    vqsim_clearRequestLog();
    void* second = nullptr;
    // A second lookup of the same context must return the same object without sending anything.
    ASSERT_EQ(contextOf(*device, c.context, &second, c.flag), 0);
    EXPECT_EQ(second, first) << c.context;
    EXPECT_EQ(requestCount(), 0u) << "a built context makes no request: " << c.context;
  }
}

TEST_F(DspFamilies, PathsNameTheSessionsInterfaceTheDspAndTheBlock) {
  // The model answers the last element's index (+2 on generation) as the
  // instance; the deploys carry what the path request returned.
  struct Case {
    uint32_t kind;
    uint8_t flag;
    int32_t instance;
  };
  // Kind 1 gives instance 0. Kind 2 adds 2, so flags 0 and 1 give instances 2 and 3.
  for (const Case c : {Case{1, 0, 0}, Case{2, 0, 2}, Case{2, 1, 3}}) {
    auto device = openDevice(c.kind);
    void* object = nullptr;
    ASSERT_EQ(contextOf(*device, 9, &object, c.flag), 0);
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 2u) << "path request, then the adapter's type request";
    EXPECT_EQ(sent[1].code, 0x00204700u);
    int32_t instance = -1;
    // The instance opens the type request's input and is read as a 32-bit integer from its first
    // four bytes.
    std::memcpy(&instance, sent[1].input.data(), sizeof instance);
    EXPECT_EQ(instance, c.instance);
  }
  auto generation = openDevice(2);
  void* object = nullptr;
  // Flag 2 is out of range for the gain blocks and is refused before any request.
  EXPECT_EQ(contextOf(*generation, 9, &object, 2), kInvalid) << "two gain blocks only";
  EXPECT_EQ(requestCount(), 0u);
}

TEST_F(DspFamilies, DigitalGainReportsTheKernelsTypesOnceAndDeploysSettingsUnchanged) {
  auto device = openDevice(2);
  // Each 4-byte type is sign, word length, then a 16-bit integer length read little-endian. 0xFE,
  // 0xFF therefore gives -2.
  const uint8_t types[8] = {1, 20, 4, 0, 0, 12, 0xFE, 0xFF};  // {1,20,4} and {0,12,-2}
  ASSERT_EQ(vqsim_dspSetAnswer(resourceName.c_str(), 0x00204700, 3, types, sizeof types), 0);
  void* gain = handleOf(*device, 9, digitalgain_open, 1);

  digitalgain_FxpConfigs configs{};
  ASSERT_EQ(digitalgain_getFxpConfigs(gain, &configs), 0);
  EXPECT_TRUE(sameType(configs.types[0], vq8217hal_FxpType{1, 20, 4}));
  EXPECT_TRUE(sameType(configs.types[1], vq8217hal_FxpType{0, 12, -2}));
  // The answer is replaced after the build. A word length still reading 20 shows getFxpConfigs
  // returns the types copied at build time.
  const uint8_t later[8] = {};
  ASSERT_EQ(vqsim_dspSetAnswer(resourceName.c_str(), 0x00204700, 3, later, sizeof later), 0);
  ASSERT_EQ(digitalgain_getFxpConfigs(gain, &configs), 0);
  EXPECT_EQ(configs.types[0].wordLength, 20) << "answered from the copy made when built";
  EXPECT_EQ(requestCount(), 0u);

  digitalgain_GainSettings settings{};
  // 0x7FFFF is 2^19-1, the largest signed 20-bit word. The second value is -2048 sign-extended.
  // Both are deployed exactly as given.
  settings.values[0] = fxpValue(0x7FFFF, 1, 20, 4);
  settings.values[1] = fxpValue(0xFFFFFFFFFFFFF800ull, 0, 12, -2);
  ASSERT_EQ(digitalgain_deployGainSettings(gain, &settings), 0);
  EXPECT_TRUE(sameBytes(field<digitalgain_GainSettings>(0x00204701, "settings", 3), settings));

  // Gain accepts both message 2 and message 1, each recorded under instance 3.
  ASSERT_EQ(digitalgain_sendMessage(gain, 2), 0);
  EXPECT_EQ(field<uint32_t>(0x00204702, "message", 3), 2u);
  ASSERT_EQ(digitalgain_sendMessage(gain, 1), 0);
  EXPECT_EQ(field<uint32_t>(0x00204702, "message", 3), 1u);
}

TEST_F(DspFamilies, MessageNumbersAreCheckedBeforeAnyRequest) {
  auto device = openDevice(1);
  void* gain = handleOf(*device, 9, digitalgain_open);
  void* offset = handleOf(*device, 5, digitaloffset_open);
  void* shift = handleOf(*device, 3, freqshift_open);
  void* impairments = handleOf(*device, 4, impairments_open);
  void* trigger = handleOf(*device, 16, iqDataTrigger_open);
  struct Case {
    const char* family;
    std::function<int32_t(uint32_t)> send;
    uint32_t code;
    std::vector<uint32_t> accepted;  // each sent as the message number it is
    std::vector<uint32_t> refused;
  };
  // Digital gain accepts 1 and 2, the IQ data trigger accepts only 0, and the other three accept
  // only 1. Every refused number returns kInvalid with no request.
  const Case cases[] = {
      {"digitalgain", [&](uint32_t m) { return digitalgain_sendMessage(gain, m); }, 0x00204702, {1, 2}, {0, 3}},
      {"digitaloffset", [&](uint32_t m) { return digitaloffset_sendMessage(offset, m); }, 0x00204802, {1}, {0, 2}},
      {"freqshift", [&](uint32_t m) { return freqshift_sendMessage(shift, m); }, 0x00204504, {1}, {0, 2}},
      {"impairments", [&](uint32_t m) { return impairments_sendMessage(impairments, m); }, 0x00204B02, {1}, {0, 2}},
      {"iqDataTrigger", [&](uint32_t m) { return iqDataTrigger_sendMessage(trigger, m); }, 0x00204D02, {0}, {1, 2}},
  };
  for (const Case& c : cases) {
    for (uint32_t message : c.accepted) {
      vqsim_clearRequestLog();
      ASSERT_EQ(c.send(message), 0) << c.family << " " << message;
      // Each accepted message is exactly one request, with the family's message code.
      ASSERT_EQ(requestCount(), 1u);
      EXPECT_EQ(requests()[0].code, c.code);
      EXPECT_EQ(field<uint32_t>(c.code, "message"), message) << c.family;
    }
    for (uint32_t message : c.refused) {
      vqsim_clearRequestLog();
      EXPECT_EQ(c.send(message), kInvalid) << c.family << " " << message;
      EXPECT_EQ(requestCount(), 0u) << c.family << " " << message;
    }
  }
}

TEST_F(DspFamilies, NullPointersAndHandlesAreRefusedBeforeAnyRequest) {
  auto device = openDevice(1);
  void* gain = handleOf(*device, 9, digitalgain_open);
  void* offset = handleOf(*device, 5, digitaloffset_open);
  void* shift = handleOf(*device, 3, freqshift_open);
  void* impairments = handleOf(*device, 4, impairments_open);
  void* trigger = handleOf(*device, 16, iqDataTrigger_open);
  // Each call is paired by index with its handle in handles. Each is tried with a null handle,
  // with a null handle and a null pointer, and with a real handle and a null pointer.
  const std::function<int32_t(void*, bool)> calls[] = {
      [](void* h, bool null) { digitalgain_FxpConfigs c; return digitalgain_getFxpConfigs(h, null ? nullptr : &c); },
      [](void* h, bool null) { digitalgain_GainSettings s{}; return digitalgain_deployGainSettings(h, null ? nullptr : &s); },
      [](void* h, bool null) { digitaloffset_Traits t; return digitaloffset_getTraits(h, null ? nullptr : &t); },
      [](void* h, bool null) { digitaloffset_OffsetSettings s{}; return digitaloffset_deployOffsetSettings(h, null ? nullptr : &s); },
      [](void* h, bool null) { vq8217hal_FxpType t; return freqshift_getPhaseFxpConfig(h, null ? nullptr : &t); },
      [](void* h, bool null) { vq8217hal_FxpValue v{}; return freqshift_deployFrequencyShift(h, null ? nullptr : &v); },
      [](void* h, bool null) { impairments_ImpairmentsSettings s{}; return impairments_deployImpairmentsSettings(h, null ? nullptr : &s); },
      [](void* h, bool null) { iqDataTrigger_PowerEdgeSettings s{}; return iqDataTrigger_deployPowerEdgeSettings(h, null ? nullptr : &s); },
  };
  void* const handles[] = {gain, gain, offset, offset, shift, shift, impairments, trigger};
  for (size_t i = 0; i < std::size(calls); ++i) {
    EXPECT_EQ(calls[i](nullptr, false), kInvalid) << "null handle, call " << i;
    EXPECT_EQ(calls[i](nullptr, true), kInvalid) << "both null, call " << i;
    EXPECT_EQ(calls[i](handles[i], true), kInvalid) << "null pointer, call " << i;
  }
  EXPECT_EQ(digitalgain_sendMessage(nullptr, 1), kInvalid);
  EXPECT_EQ(requestCount(), 0u);

  void* again = gain;
  // open refuses a handle variable that already holds a value, and also a null one. close is then
  // called on the handle and on null.
  EXPECT_EQ(digitalgain_open(nullptr, gain, &again), kInvalid) << "the handle variable must be empty";
  EXPECT_EQ(digitalgain_open(nullptr, gain, nullptr), kInvalid);
  digitalgain_close(gain);
  digitalgain_close(nullptr);
}

TEST_F(DspFamilies, KernelErrorsAreReturnedAndWarningsDropped) {
  auto device = openDevice(1);
  void* shift = handleOf(*device, 3, freqshift_open);
  const vq8217hal_FxpValue value = fxpValue(5, 1, 32, 0);
  // A negative kernel status is returned as it is.
  vqsim_setKernelStatus(0x00204502, -1);
  EXPECT_EQ(freqshift_deployFrequencyShift(shift, &value), -1);
  // A positive status (7) is a warning: the call returns 0 and the request still carried the
  // value.
  vqsim_setKernelStatus(0x00204502, 7);
  EXPECT_EQ(freqshift_deployFrequencyShift(shift, &value), 0);
  EXPECT_TRUE(sameBytes(field<vq8217hal_FxpValue>(0x00204502, "frequencyShift"), value));
  // With an errno on the transport, only the sign of the returned code is checked.
  vqsim_injectErrno(0x00204503, EIO);
  EXPECT_LT(freqshift_deployPhase(shift, &value), 0);
  // A kernel error still hands the caller what the out-block holds.
  const uint8_t phase[4] = {1, 20, 4, 0};
  ASSERT_EQ(vqsim_dspSetAnswer(resourceName.c_str(), 0x00204501, 0, phase, sizeof phase), 0);
  vqsim_setKernelStatus(0x00204501, -1);
  vq8217hal_FxpType type{};
  EXPECT_EQ(freqshift_getPhaseFxpConfig(shift, &type), -1);
  EXPECT_TRUE(sameType(type, vq8217hal_FxpType{1, 20, 4}));

  // The failed type request of a block fails its build; nothing is kept.
  vqsim_setKernelStatus(0x00204B00, -1);
  void* object = nullptr;
  EXPECT_EQ(contextOf(*device, 4, &object), -1);
  vqsim_setKernelStatus(0x00204B00, 0);
  // Once the status is cleared, the same context builds, because the failed build left nothing
  // behind.
  ASSERT_EQ(contextOf(*device, 4, &object), 0);
  EXPECT_NE(object, nullptr);
}

TEST_F(DspFamilies, FrequencyShiftAsksForItsTypesEveryTime) {
  auto device = openDevice(1);
  void* shift = handleOf(*device, 3, freqshift_open);
  vq8217hal_FxpType type{};
  // Nothing was set up for this request, so {1, 32, 0} is the simulated kernel's own answer for
  // the frequency shift type.
  ASSERT_EQ(freqshift_getFrequencyShiftFxpConfig(shift, &type), 0);
  EXPECT_TRUE(sameType(type, vq8217hal_FxpType{1, 32, 0}));
  const uint8_t phase[4] = {0, 16, 3, 0};
  ASSERT_EQ(vqsim_dspSetAnswer(resourceName.c_str(), 0x00204501, 0, phase, sizeof phase), 0);
  ASSERT_EQ(freqshift_getPhaseFxpConfig(shift, &type), 0);
  EXPECT_TRUE(sameType(type, vq8217hal_FxpType{0, 16, 3}));
  // Two getters make two requests, because neither type is cached.
  EXPECT_EQ(requestCount(), 2u);
  const vq8217hal_FxpValue phaseValue = fxpValue(0x123456, 1, 24, 1);
  // The phase value is deployed with its own type {1, 24, 1}, unchanged, even though the phase
  // type answered was different.
  ASSERT_EQ(freqshift_deployPhase(shift, &phaseValue), 0);
  EXPECT_TRUE(sameBytes(field<vq8217hal_FxpValue>(0x00204503, "phase"), phaseValue));
}

TEST_F(DspFamilies, ImpairmentsAndPowerEdgeRequestsCarryNoInstance) {
  auto device = openDevice(2);
  void* impairments = handleOf(*device, 4, impairments_open);
  void* trigger = handleOf(*device, 16, iqDataTrigger_open);
  impairments_FxpConfigs types{};
  ASSERT_EQ(impairments_getFxpConfigs(impairments, &types), 0);
  for (const auto& type : types.types) {
    EXPECT_TRUE(sameType(type, vq8217hal_FxpType{1, 18, 2}));
  }
  impairments_ImpairmentsSettings settings{};
  for (int i = 0; i < 8; ++i) {
    // Value i+1 shifted left by 10 gives 1024 up to 8192. Each slot is distinct, so a misplaced
    // value would show in the byte comparison.
    settings.values[i] = fxpValue(static_cast<uint64_t>(i + 1) << 10, 1, 18, 2);
  }
  ASSERT_EQ(impairments_deployImpairmentsSettings(impairments, &settings), 0);
  EXPECT_EQ(std::memcmp(requests().back().input.data(), &settings, sizeof settings), 0) << "arguments first";
  EXPECT_TRUE(sameBytes(field<impairments_ImpairmentsSettings>(0x00204B01, "settings"), settings));

  vq8217hal_FxpType edge{};
  ASSERT_EQ(iqDataTrigger_getPowerEdgeFxpConfigs(trigger, &edge), 0);
  EXPECT_TRUE(sameType(edge, vq8217hal_FxpType{0, 32, 1}));
  iqDataTrigger_PowerEdgeSettings power{};
  // The power edge settings are sent as given and checked byte for byte in the kept record.
  power.flag = 1;
  power.value = 0xABCD;
  power.level = fxpValue(99, 0, 32, 1);
  ASSERT_EQ(iqDataTrigger_deployPowerEdgeSettings(trigger, &power), 0);
  EXPECT_TRUE(sameBytes(field<iqDataTrigger_PowerEdgeSettings>(0x00204D01, "settings"), power));
}

TEST_F(DspFamilies, DigitalOffsetWithoutHardwareIsKeptAndSendsNothing) {
  // This status on the offset's instance request is the absent-block answer. With it, contexts 5
  // and 33 both build without hardware.
  vqsim_setKernelStatus(0x00204803, -1074101883);
  auto device = openDevice(1);
  void* offset = handleOf(*device, 5, digitaloffset_open);
  void* fallback = handleOf(*device, 33, digitaloffset_open);
  EXPECT_NE(offset, fallback) << "context 33 keeps its own object";
  for (void* handle : {offset, fallback}) {
    digitaloffset_Traits traits{};
    ASSERT_EQ(digitaloffset_getTraits(handle, &traits), 0);
    EXPECT_EQ(traits.hardwarePresent, 0u);
    // Without hardware, the traits are fixed rather than asked for. The deploy and message 1
    // succeed without sending, while message 2 and a null pointer are still refused.
    EXPECT_TRUE(sameType(traits.fxpConfigs.types[0], vq8217hal_FxpType{1, 18, 1}));
    EXPECT_TRUE(sameType(traits.fxpConfigs.types[1], vq8217hal_FxpType{0, 0, 0}));
    digitaloffset_OffsetSettings settings{};
    EXPECT_EQ(digitaloffset_deployOffsetSettings(handle, &settings), 0);
    EXPECT_EQ(digitaloffset_sendMessage(handle, 1), 0);
    EXPECT_EQ(digitaloffset_sendMessage(handle, 2), kInvalid);
    EXPECT_EQ(digitaloffset_deployOffsetSettings(handle, nullptr), kInvalid);
  }
  EXPECT_EQ(requestCount(), 0u);

  // Any other failing status, here -1, makes the build fail instead of falling back.
  vqsim_setKernelStatus(0x00204803, -1);
  auto other = openDevice(1);
  void* object = nullptr;
  EXPECT_EQ(contextOf(*other, 5, &object), -1) << "only the absent-block answer gives the offset without hardware";
}

TEST_F(DspFamilies, DigitalOffsetWithHardwareReportsTheKernelsTypes) {
  auto device = openDevice(1);
  void* offset = handleOf(*device, 5, digitaloffset_open);
  digitaloffset_Traits traits{};
  ASSERT_EQ(digitaloffset_getTraits(offset, &traits), 0);
  EXPECT_EQ(traits.hardwarePresent, 1u);
  EXPECT_TRUE(sameType(traits.fxpConfigs.types[1], vq8217hal_FxpType{1, 18, 1}));
  digitaloffset_OffsetSettings settings{};
  // 0x1FFFF and 0xFFFFFFFFFFFE0000 are 2^17-1 and -2^17, the limits of signed 18-bit, and they are
  // sent unchanged.
  settings.values[0] = fxpValue(0x1FFFF, 1, 18, 1);
  settings.values[1] = fxpValue(0xFFFFFFFFFFFE0000ull, 1, 18, 1);
  ASSERT_EQ(digitaloffset_deployOffsetSettings(offset, &settings), 0);
  EXPECT_TRUE(sameBytes(field<digitaloffset_OffsetSettings>(0x00204801, "settings"), settings));
  EXPECT_EQ(requestCount(), 1u);
}

}  // namespace
