// The LOConfigV1_ family on the transceiver's own LOs: the LO index of each
// context, the requests and records, the synthesizer's computed bytes, the
// filter codes of each LO, argument checks and the exports' own checks.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "tests/rfconfig/ConfigHost.h"
#include "vq8217hal_loconfig.h"
#include "vqfpgasim.h"

namespace vqtest {
namespace {

// The simulator's record kind for LO configuration, passed to the attach count and to every record
// lookup in this file.
constexpr uint32_t kLO = VQSIM_CFG_LO;

class LOConfigTest : public ConfigHost {
 protected:
  // Opens an LOConfigV1_ handle through the fixture's handleOn for the named subsystem and context
  // id; bitfile is passed through unchanged, and only the interrupt-context test sets it to true.
  void* lo(const char* subsystem, uint32_t id = DEVICE_CONTEXT_LO_CONFIG, bool bitfile = false) {
    return handleOn(LOConfigV1_open, subsystem, id, bitfile);
  }
};

// The pairs below show that the LO index follows both subsystem and context: ai/0 own is LO 0,
// ai/0 other is LO 1, ao/0 own is LO 1, and "none" with the other context is LO 0.
TEST_F(LOConfigTest, EachContextAttachesItsLO) {
  struct Case {
    const char* subsystem;
    uint32_t id;
    uint32_t loIndex;
  };
  for (const Case& c : {Case{"ai/0", DEVICE_CONTEXT_LO_CONFIG, 0}, Case{"ai/0", DEVICE_CONTEXT_OTHER_LO_CONFIG, 1},
                        Case{"ao/0", DEVICE_CONTEXT_LO_CONFIG, 1}, Case{"none", DEVICE_CONTEXT_OTHER_LO_CONFIG, 0}}) {
    // The reset starts each case with zero attaches and an empty request log, so an attach count
    // of 1 proves that this open attached exactly one LO.
    vqsim_reset();
    void* h = lo(c.subsystem, c.id);
    uint32_t attaches = 0;
    ASSERT_EQ(vqsim_cfgAttachCount(resourceName.c_str(), kLO, c.loIndex, &attaches), 0);
    EXPECT_EQ(attaches, 1u) << c.subsystem << " " << c.id;
    // The request from setSynthOutputEnable must name the same LO as the attach: the index at
    // offset 0, output 4 at offset 4, and the flag true as byte 1 at offset 8.
    ASSERT_EQ(LOConfigV1_setSynthOutputEnable(h, 4, true), 0);
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, 0xC0205603u);
    EXPECT_EQ(sent[0].at<uint32_t>(0), c.loIndex);
    EXPECT_EQ(sent[0].at<uint32_t>(4), 4u);
    EXPECT_EQ(sent[0].at<uint8_t>(8), 1u);
    // Each case closes its own device before the next reset opens another one.
    device_close(device);
    device = nullptr;
  }
}

// Each case gives a call, its request code, the 32-bit values expected at given offsets, and the
// offsets that must hold the address of the caller's own buffer.
TEST_F(LOConfigTest, EachExportSendsItsRequestWithTheDocumentedBlock) {
  // Because this is LO 1, the cases that send an LO index expect 1 at offset 0.
  void* h = lo("ao/0");  // LO 1
  // The fourth field, 0xEE, never appears in the records checked below, so it is not copied into
  // them.
  const LOConfigItem items[2] = {{7, 1, 3, 0xEE}, {9, 128, 201, 0xEE}};
  const int32_t words[3] = {3, 9, 12};
  const uint32_t settling[2] = {1, 2};
  const int32_t ids[2] = {3, 4};
  int32_t results[2] = {};
  double meter = 0;
  bool settled = false;
  const LOEnableSelector selector = {0x0102, 3, 0xEE};
  using Case = vqtest::RequestCase;
  const std::vector<Case> cases = {
      {"sendMessage, type 5 sent as 2", [&] { return LOConfigV1_sendMessage(h, words, 3, 5); }, 0xC0205601,
       {{0, 1}, {16, 3}, {20, 2}, {24, 0}}, {{8, addressOf(words)}}},
      {"setSwitches", [&] { return LOConfigV1_setSwitches(h, items, 2); }, 0xC0205604, {{8, 2}, {12, 0}}, {}},
      {"setReservableSwitches", [&] { return LOConfigV1_setReservableSwitches(h, items, 2, 33); }, 0xC0205618,
       {{8, 2}, {12, 33}, {16, 0}}, {}},
      {"setGains", [&] { return LOConfigV1_setGains(h, items, 1); }, 0xC0205606, {{8, 1}}, {}},
      {"setSettlingAfterIO", [&] { return LOConfigV1_setSettlingAfterIO(h, settling, 2); }, 0xC0205609,
       {{8, 2}, {12, 0}}, {{0, addressOf(settling)}}},
      {"setSettlingAfterLock", [&] { return LOConfigV1_setSettlingAfterLock(h, settling, 0); }, 0xC020560A,
       {{8, 0}}, {{0, addressOf(settling)}}},
      {"isSettled", [&] { return LOConfigV1_isSettled(h, 2, &settled); }, 0xC020560B, {{0, 1}, {16, 0}},
       {{8, addressOf(&settled)}}},
      {"setEnable", [&] { return LOConfigV1_setEnable(h, &selector, true); }, 0xC020560E, {{8, 1}, {12, 0}}, {}},
      {"readPowerMeterValue", [&] { return LOConfigV1_readPowerMeterValue(h, 5, &meter); }, 0xC020560F,
       {{0, 1}, {4, 5}}, {{8, addressOf(&meter)}}},
      {"checkStatus", [&] { return LOConfigV1_checkStatus(h, ids, 2, 8, results); }, 0xC0205610,
       {{0, 1}, {16, 2}, {20, 8}, {32, 0}}, {{8, addressOf(ids)}, {24, addressOf(results)}}},
  };
  // Every case must send exactly one request; sendMessage's type 5 arrives as 2 at offset 20, next
  // to the word count 3 at offset 16.
  vqtest::expectOneRequestEach(cases);
  // The simulator answers isSettled with true, so this also checks that the flag was written back
  // through the caller's pointer.
  EXPECT_TRUE(settled);
  // A switch record is the value as 32 bits (9) followed by the two components as 16 bits each
  // (128, 201), all little-endian.
  EXPECT_EQ(record(kLO, "setSwitches", VQSIM_CFG_COMPONENT(128, 201)), bytesOf(9, 0, 0, 0, 128, 0, 201, 0));
  // The selector's 0x0102 is stored low byte first (2, 1), followed by 3 as 16 bits.
  EXPECT_EQ(record(kLO, "setEnable", VQSIM_CFG_COMPONENT(0x0102, 3)), bytesOf(2, 1, 3, 0));
}

// The record key is (9, 0). The two 32-bit settings come first, then setting5 and the divider as
// 16 bits, then the narrow settings and the two bytes computed from floatSetting1, then each pair
// value as 32 bits.
TEST_F(LOConfigTest, TheSynthesizerRecordCarriesTheComputedBytes) {
  void* h = lo("ai/0");  // LO 0
  LOSynthConfiguration synth{};
  synth.setting1 = 0x1A1;  // sent as 8 bits
  synth.setting2 = 2;
  synth.setting3 = 3;
  synth.setting4 = 0x04040404;
  synth.setting5 = 0x10005;  // sent as 16 bits
  synth.setting6 = 6;
  synth.setting7 = 0x07070707;
  synth.divider = 7;
  const LOConfigPair pairs[1] = {{11, 12}};
  struct Case {
    double floatSetting1;
    uint8_t first;
    uint8_t second;
  };
  // NaN, infinity and values beyond int32 convert to 0x80000000: the first
  // byte is the low byte of 0x80000000 - 1, the second that of 0x80000000.
  const Case cases[] = {{0.00062, 1, 166},
                        {0.001, 2, 11},
                        {std::nan(""), 0xFF, 0},
                        {std::numeric_limits<double>::infinity(), 0xFF, 0},
                        {1e9, 0xFF, 0}};
  // Every iteration rewrites the same keyed record, so each check sees only the bytes of the
  // latest call.
  for (const Case& c : cases) {
    synth.floatSetting1 = c.floatSetting1;
    ASSERT_EQ(LOConfigV1_setSynthConfiguration(h, 9, &synth, pairs, 1), 0);
    EXPECT_EQ(record(kLO, "setSynthConfiguration", VQSIM_CFG_KEYED(9, 0)),
              bytesOf(4, 4, 4, 4, 7, 7, 7, 7, 5, 0, 7, 0, 0xA1, 2, 3, c.first, c.second, 6, 0, 0, 11, 0, 0, 0, 12, 0,
                      0, 0))
        << c.floatSetting1;
  }
  // Without pairs: a null address and count 0, and the request still goes.
  vqsim_clearRequestLog();
  // A null pair address with count 0 is accepted, unlike the "pairs missing" case, which passes
  // count 1.
  ASSERT_EQ(LOConfigV1_setSynthConfiguration(h, 9, &synth, nullptr, 0), 0);
  const auto sent = requests();
  ASSERT_EQ(sent.size(), 1u);
  // The request carries the pair address at offset 16 and the pair count at offset 24; both are
  // zero here.
  EXPECT_EQ(sent[0].address(16), 0u);
  EXPECT_EQ(sent[0].at<uint32_t>(24), 0u);
  // The self-calibration result is copied out of the driver's scratch record.
  LOSelfCalResult result = {0xFF, 0xFF, 0xFF};
  ASSERT_EQ(LOConfigV1_readSynthSelfCalResult(h, 9, &result), 0);
  EXPECT_EQ(result.value0, 9u);
  EXPECT_EQ(result.value1, 0u);
  EXPECT_EQ(result.value2, 1u);
  // After this, the self-calibration request fails with -50001. The error code is returned and the
  // caller's result keeps the 0xFF it held.
  ASSERT_EQ(vqsim_setKernelStatus(0xC020560D, -50001), 0);
  result = {0xFF, 0xFF, 0xFF};
  EXPECT_EQ(LOConfigV1_readSynthSelfCalResult(h, 9, &result), -50001);
  EXPECT_EQ(result.value0, 0xFFu) << "untouched after a failure";
}

// The filter codes depend on the LO. On LO 0, value 5 becomes code 17 and 16 becomes 7, and 11 has
// no code. On LO 1, 11 becomes 20.
TEST_F(LOConfigTest, FilterValuesBecomeTheLOsCodes) {
  void* lo0 = lo("ai/0");
  const LOConfigItem filters[2] = {{5, 1, 0, 0}, {16, 2, 0, 0}};
  ASSERT_EQ(LOConfigV1_setFilters(lo0, filters, 2), 0);
  EXPECT_EQ(record(kLO, "setFilters", VQSIM_CFG_COMPONENT(1, 0)), bytesOf(5, 0, 0, 0, 17, 0, 0, 0, 1, 0, 0, 0));
  EXPECT_EQ(record(kLO, "setFilters", VQSIM_CFG_COMPONENT(2, 0))[4], 7);
  const LOConfigItem eleven = {11, 3, 0, 0};
  vqsim_clearRequestLog();
  // Because 11 has no code on LO 0, both filter exports refuse it before sending, and the empty
  // request log checked below confirms that.
  EXPECT_EQ(LOConfigV1_setFilters(lo0, &eleven, 1), kInvalidParameter);
  EXPECT_EQ(LOConfigV1_setReservableFilters(lo0, &eleven, 1, 1), kInvalidParameter);
  EXPECT_TRUE(codes().empty());

  void* lo1 = nullptr;
  void* other = nullptr;
  ASSERT_EQ(device_getContext(device, DEVICE_CONTEXT_OTHER_LO_CONFIG, 0, &other), 0);
  // Opening directly from the other LO context of ai/0 gives a handle on LO 1.
  ASSERT_EQ(LOConfigV1_open(nullptr, other, &lo1), 0);
  vqsim_clearRequestLog();
  ASSERT_EQ(LOConfigV1_setReservableFilters(lo1, &eleven, 1, 44), 0);
  const auto sent = requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].code, 0xC0205617u);
  // The reservable argument 44 travels at offset 12 of the request.
  EXPECT_EQ(sent[0].at<uint32_t>(12), 44u);
  EXPECT_EQ(record(kLO, "setReservableFilters", VQSIM_CFG_COMPONENT(3, 0)),
            bytesOf(11, 0, 0, 0, 20, 0, 0, 0, 3, 0, 0, 0));
}

// Each of these calls must return its code with an empty request log, so the checks come before
// anything is sent.
TEST_F(LOConfigTest, BadArgumentsAreRefusedBeforeAnyRequest) {
  void* h = lo("ao/0");
  const LOConfigItem item = {7, 1, 1, 0};
  const int32_t ids[1] = {1};
  int32_t result = 0;
  LOStatusContext context[1] = {};
  LOSynthConfiguration synth{};
  synth.divider = 1;
  // Zero-initialised, so its divider is 0, which setSynthConfiguration refuses.
  LOSynthConfiguration noDivider{};
  bool flag = true;
  struct Case {
    const char* what;
    std::function<int32_t()> call;
    int32_t code;
  };
  const std::vector<Case> cases = {
      {"null synthesizer", [&] { return LOConfigV1_setSynthConfiguration(h, 1, nullptr, nullptr, 0); },
       kInvalidParameter},
      {"pairs missing", [&] { return LOConfigV1_setSynthConfiguration(h, 1, &synth, nullptr, 1); }, kInvalidParameter},
      {"divider 0", [&] { return LOConfigV1_setSynthConfiguration(h, 1, &noDivider, nullptr, 0); }, kInvalidParameter},
      {"null switches", [&] { return LOConfigV1_setSwitches(h, nullptr, 1); }, kInvalidParameter},
      {"no switches", [&] { return LOConfigV1_setSwitches(h, &item, 0); }, kInvalidParameter},
      {"no reservable switches", [&] { return LOConfigV1_setReservableSwitches(h, &item, 0, 1); }, kInvalidParameter},
      {"no filters", [&] { return LOConfigV1_setFilters(h, &item, 0); }, kInvalidParameter},
      {"no gains", [&] { return LOConfigV1_setGains(h, &item, 0); }, kInvalidParameter},
      {"null settling items", [&] { return LOConfigV1_setSettlingAfterIO(h, nullptr, 0); }, kInvalidParameter},
      {"null lock items", [&] { return LOConfigV1_setSettlingAfterLock(h, nullptr, 0); }, kInvalidParameter},
      {"setSettling", [&] { return LOConfigV1_setSettling(h, 1, 2.0); }, kUnsupported},
      {"null settled flag", [&] { return LOConfigV1_isSettled(h, 0, nullptr); }, kInvalidParameter},
      {"null self-calibration result", [&] { return LOConfigV1_readSynthSelfCalResult(h, 0, nullptr); },
       kInvalidParameter},
      {"null meter value", [&] { return LOConfigV1_readPowerMeterValue(h, 0, nullptr); }, kInvalidParameter},
      {"null ids", [&] { return LOConfigV1_checkStatus(h, nullptr, 1, 4, &result); }, kInvalidParameter},
      {"no ids", [&] { return LOConfigV1_checkStatus(h, ids, 0, 4, &result); }, kInvalidParameter},
      {"context below one entry",
       [&] { return LOConfigV1_checkStatusWithContext(h, ids, 1, 4, &result, 23, context); }, kInvalidParameter},
      {"null selector before the null handle", [&] { return LOConfigV1_setEnable(nullptr, nullptr, true); },
       kInvalidParameter},
      {"null reservation result", [&] { return LOConfigV1_reserveSwitch(h, 1, true, nullptr); }, kInvalidParameter},
      {"null release result", [&] { return LOConfigV1_releaseSwitch(h, 1, true, nullptr); }, kInvalidParameter},
      {"null session result", [&] { return LOConfigV1_getLOControlViSession(h, nullptr); }, kInvalidParameter},
      {"null handle", [&] { return LOConfigV1_reserveSwitch(nullptr, 1, true, &flag); }, kInvalidParameter},
  };
  // The log is cleared before every case, so codes() holds only what that one call sent.
  for (const Case& c : cases) {
    vqsim_clearRequestLog();
    EXPECT_EQ(c.call(), c.code) << c.what;
    EXPECT_TRUE(codes().empty()) << c.what;
  }
  // flag started as true; the null-handle reserveSwitch case still writes false through its result
  // pointer.
  EXPECT_FALSE(flag) << "a failed reservation reads false";
  // A status check with context sends the same request with or without a
  // context buffer; only the copy into a missing buffer is refused.
  for (LOStatusContext* buffer : {context, static_cast<LOStatusContext*>(nullptr)}) {
    SCOPED_TRACE(buffer == nullptr ? "no context buffer" : "context buffer");
    vqsim_clearRequestLog();
    // The same request is sent in both runs. Only the run without a buffer fails, because the copy
    // of the context into the buffer is refused.
    EXPECT_EQ(LOConfigV1_checkStatusWithContext(h, ids, 1, 4, &result, 24, buffer),
              buffer == nullptr ? kInvalidParameter : 0);
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, 0xC0205614u);
    EXPECT_EQ(sent[0].at<uint32_t>(32), 24u);
  }
  // Nothing to send: null message words, and the own LOs' settle wait.
  vqsim_clearRequestLog();
  // A null word pointer with count 3 is not an error; the call simply sends nothing.
  EXPECT_EQ(LOConfigV1_sendMessage(h, nullptr, 3, 5), 0);
  EXPECT_EQ(LOConfigV1_waitUntilSettled(h, 0, 10), 0);
  uint32_t session = 7;
  // On the transceiver's own LOs, the session is written as 0 without any request.
  EXPECT_EQ(LOConfigV1_getLOControlViSession(h, &session), 0);
  EXPECT_EQ(session, 0u);
  EXPECT_TRUE(codes().empty());
}

// reserveSwitch and releaseSwitch return the driver's answer through the bool; the second
// reservation of switch 6 reads false.
TEST_F(LOConfigTest, SwitchReservationsAnswerTheDriversResult) {
  void* h = lo("ao/0");
  bool result = false;
  ASSERT_EQ(LOConfigV1_reserveSwitch(h, 6, true, &result), 0);
  EXPECT_TRUE(result);
  ASSERT_EQ(LOConfigV1_reserveSwitch(h, 6, false, &result), 0);
  EXPECT_FALSE(result) << "reserved already";
  ASSERT_EQ(LOConfigV1_releaseSwitch(h, 6, true, &result), 0);
  EXPECT_TRUE(result);
  const auto sent = requests();
  ASSERT_EQ(sent.size(), 3u);
  // For the reservation request, the switch number sits at offset 4 and the flag as a byte at
  // offset 8; release uses its own code, 0xC0205616.
  EXPECT_EQ(sent[0].code, 0xC0205615u);
  EXPECT_EQ(sent[0].at<uint32_t>(4), 6u);
  EXPECT_EQ(sent[0].at<uint8_t>(8), 1u);
  EXPECT_EQ(sent[2].code, 0xC0205616u);
  // A kernel error: its code, and the result reads false.
  ASSERT_EQ(vqsim_setKernelStatus(0xC0205615, -50555), 0);
  result = true;
  EXPECT_EQ(LOConfigV1_reserveSwitch(h, 7, true, &result), -50555);
  EXPECT_FALSE(result);
  // A warning is not passed on.
  ASSERT_EQ(vqsim_setKernelStatus(0xC0205615, 50555), 0);
  EXPECT_EQ(LOConfigV1_reserveSwitch(h, 7, true, &result), 0);
}

// Opening with bitfile true takes one interrupt context and keeps it for the wrapper's life.
TEST_F(LOConfigTest, HandlesShareTheSessionsObjectAndAFailedAttachReleasesTheInterruptContext) {
  void* first = lo("ai/0", DEVICE_CONTEXT_LO_CONFIG, true);
  EXPECT_EQ(vqfpgasim_irqContextCount(), 1u) << "held for the wrapper's life";
  void* again = first;
  // An LO handle passed in place of a context is refused.
  EXPECT_EQ(LOConfigV1_open(nullptr, first, &again), kInvalidParameter);
  // The handle stays usable after close, so the object it uses is shared with the session rather
  // than freed by close.
  LOConfigV1_close(first);
  EXPECT_EQ(LOConfigV1_setSynthOutputEnable(first, 1, false), 0) << "a close leaves the handle working";

  // Making request 0xC0205611 fail breaks the build of the other LO context; the context count
  // staying at 1 shows that the failed build released its interrupt context.
  ASSERT_EQ(vqsim_setKernelStatus(0xC0205611, -50300), 0);
  void* other = nullptr;
  EXPECT_EQ(device_getContext(device, DEVICE_CONTEXT_OTHER_LO_CONFIG, 0, &other), -50300);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(vqfpgasim_irqContextCount(), 1u) << "the failed build's context is released";
}

}  // namespace
}  // namespace vqtest
