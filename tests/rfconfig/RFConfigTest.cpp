// The RFConfigV1_ family on the transceiver: the requests each export sends,
// the records the driver reads through their addresses, argument checks,
// the filter codes of each path, the settle waits (interrupt and driver),
// and the device context that builds the wrapper.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

#include "tests/rfconfig/ConfigHost.h"
#include "vq8217hal_rfconfig.h"
#include "vqfpgasim.h"
#include "vqsim_fpga.h"

namespace vqtest {
namespace {

// The configuration kind that the simulator's record, settle, status and attach helpers are keyed
// by in this file.
constexpr uint32_t kRF = VQSIM_CFG_RF;

class RFConfigTest : public ConfigHost {
 protected:
  // An acquisition session works on path 0, a generation session on path 1.
  void* rf(const char* subsystem = "ao/0", bool bitfile = false) {
    // The settle-wait tests pass bitfile true to get a context that waits on the settle interrupt,
    // and false to get one that leaves the wait to the driver.
    return handleOn(RFConfigV1_open, subsystem, DEVICE_CONTEXT_RF_CONFIG, bitfile);
  }
};

TEST_F(RFConfigTest, EachExportSendsItsRequestWithTheDocumentedBlock) {
  void* h = rf("ao/0");
  const RFConfigItem items[2] = {{7, 1, 3, 0xEE}, {9, 128, 201, 0xEE}};
  const RFConfigPair pairs[2] = {{1, 2}, {3, 4}};
  const uint8_t message[4] = {1, 2, 3, 4};
  const RFSettlingItem settling[1] = {{5, 6, 2, 4, 0}};
  const uint32_t lockItems[2] = {8, 9};
  const uint32_t ids[2] = {3, 4};
  uint32_t results[2] = {};
  double meter = 0;
  uint32_t samples[3] = {};
  bool settled = false;
  const RFPowerProtectionConfiguration protection = {1, 2, 3, 0xEE, 0x01020304};
  const RFComponentId component = {0x1234, 0x56};
  using Case = vqtest::RequestCase;
  // Each case gives the call, the code of the single request it must send, 32-bit values expected
  // at byte offsets of the request block, and address fields expected to hold the caller's
  // buffers. The items carry a reserved byte of 0xEE.
  const std::vector<Case> cases = {
      {"sendMessage, kind 5 sent as 2", [&] { return RFConfigV1_sendMessage(h, message, 4, 5); }, 0xC0205701,
       {{0, 1}, {16, 4}, {20, 2}, {24, 0}}, {{8, addressOf(message)}}},
      {"sendMessage, other kinds unchanged", [&] { return RFConfigV1_sendMessage(h, message, 4, 7); }, 0xC0205701,
       {{20, 7}}, {}},
      {"setSwitches", [&] { return RFConfigV1_setSwitches(h, items, 2); }, 0xC0205702, {{8, 2}, {12, 0}}, {}},
      {"setReservableSwitches", [&] { return RFConfigV1_setReservableSwitches(h, items, 2, 77); }, 0xC0205715,
       {{8, 2}, {12, 77}, {16, 0}}, {}},
      {"setGains", [&] { return RFConfigV1_setGains(h, items, 1); }, 0xC0205704, {{8, 1}}, {}},
      {"setMixerConfiguration", [&] { return RFConfigV1_setMixerConfiguration(h, items, message, 4, pairs, 2); },
       0xC0205705, {{16, 4}, {32, 2}, {36, 0}}, {{8, addressOf(message)}}},
      {"setMixerConfiguration without pairs",
       [&] { return RFConfigV1_setMixerConfiguration(h, items, message, 4, nullptr, 0); }, 0xC0205705,
       {{32, 0}}, {{24, 0}}},
      {"setSettlingAfterIO", [&] { return RFConfigV1_setSettlingAfterIO(h, settling, 1); }, 0xC0205709,
       {{0, 1}, {16, 1}, {20, 0}}, {{8, addressOf(settling)}}},
      {"setSettlingAfterIO, empty", [&] { return RFConfigV1_setSettlingAfterIO(h, settling, 0); }, 0xC0205709,
       {{16, 0}}, {}},
      {"setSettlingAfterLock", [&] { return RFConfigV1_setSettlingAfterLock(h, lockItems, 2); }, 0xC020570A,
       {{0, 1}, {16, 2}}, {{8, addressOf(lockItems)}}},
      {"isSettled", [&] { return RFConfigV1_isSettled(h, 3, &settled); }, 0xC020570B, {{0, 1}, {16, 0}},
       {{8, addressOf(&settled)}}},
      {"checkStatus", [&] { return RFConfigV1_checkStatus(h, ids, 2, 8, results); }, 0xC020570D,
       {{0, 1}, {16, 2}, {20, 8}, {32, 0}}, {{8, addressOf(ids)}, {24, addressOf(results)}}},
      {"setPowerProtectionConfiguration", [&] { return RFConfigV1_setPowerProtectionConfiguration(h, &protection); },
       0xC020570E, {{0, 1}, {4, 0x00030201}, {8, 0x01020304}, {12, 0}}, {}},
      {"readPowerMeterValue", [&] { return RFConfigV1_readPowerMeterValue(h, 6, &meter); }, 0xC0205713,
       {{0, 1}, {4, 6}, {16, 0}}, {{8, addressOf(&meter)}}},
      {"getSamples", [&] { return RFConfigV1_getSamples(h, 2, &component, samples, 3); }, 0xC0205714,
       {{0, 1}, {4, 2}, {8, 0x00561234}, {24, 3}, {28, 0}}, {{16, addressOf(samples)}}},
  };
  vqtest::expectOneRequestEach(cases);
  // What the driver wrote back through the addresses.
  EXPECT_TRUE(settled);
  EXPECT_EQ(samples[2], (2u << 24) | 2u);
}

TEST_F(RFConfigTest, TheDriverReadsTheRecordsTheWrapperBuilt) {
  void* h = rf("ai/0");
  const RFConfigItem items[2] = {{7, 1, 3, 0xEE}, {9, 128, 201, 0xEE}};
  ASSERT_EQ(RFConfigV1_setSwitches(h, items, 2), 0);
  // The reserved byte reaches the driver as 0.
  EXPECT_EQ(record(kRF, "setSwitches", VQSIM_CFG_COMPONENT(1, 3)), bytesOf(7, 0, 0, 0, 1, 0, 3, 0));
  EXPECT_EQ(record(kRF, "setSwitches", VQSIM_CFG_COMPONENT(128, 201)), bytesOf(9, 0, 0, 0, 128, 0, 201, 0));

  // Path 0's filter codes: 56 is 225.
  const RFConfigItem filter = {56, 4, 1, 0xEE};
  ASSERT_EQ(RFConfigV1_setFilters(h, &filter, 1), 0);
  EXPECT_EQ(record(kRF, "setFilters", VQSIM_CFG_COMPONENT(4, 1)), bytesOf(56, 0, 0, 0, 225, 0, 0, 0, 4, 0, 1, 0));

  const RFConfigPair pairs[2] = {{1, 2}, {3, 4}};
  const uint8_t data[1] = {0};
  ASSERT_EQ(RFConfigV1_setMixerConfiguration(h, &items[0], data, 1, pairs, 2), 0);
  // The mixer record is the item's 8 bytes followed by each pair as two 32-bit numbers.
  EXPECT_EQ(record(kRF, "setMixerConfiguration", VQSIM_CFG_COMPONENT(1, 3)),
            bytesOf(7, 0, 0, 0, 1, 0, 3, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0));

  // One request per common-mode DAC item.
  vqsim_clearRequestLog();
  ASSERT_EQ(RFConfigV1_setCommonModeDACs(h, items, 2), 0);
  EXPECT_EQ(codes(), (std::vector<uint32_t>{0xC0205706, 0xC0205706}));
  EXPECT_EQ(record(kRF, "setCommonModeDACs", VQSIM_CFG_COMPONENT(128, 201)), bytesOf(9, 0, 0, 0, 128, 0, 201, 0));

  // One request per auxiliary setting, its pairs taken from the two arrays.
  const uint32_t firsts[2] = {10, 11};
  const uint32_t seconds[2] = {20, 21};
  // The first setting has two pairs and is sent with 2*65536+5 packed at offset 12; its record
  // interleaves the arrays as 10,20,11,21. The second setting has no pairs and is sent with a null
  // address.
  const RFCommonModeAuxSetting aux[2] = {{firsts, seconds, 2, 5, 2}, {nullptr, nullptr, 0, 6, 0}};
  vqsim_clearRequestLog();
  ASSERT_EQ(RFConfigV1_setCommonModeAuxSetting(h, aux, 2), 0);
  const auto sent = requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].at<uint32_t>(12), 2u * 65536u + 5u);
  EXPECT_EQ(sent[1].address(0), 0u) << "no pairs: a null address";
  EXPECT_EQ(record(kRF, "setCommonModeAuxSetting", VQSIM_CFG_KEYED(2 * 65536 + 5, 0)),
            bytesOf(10, 0, 0, 0, 20, 0, 0, 0, 11, 0, 0, 0, 21, 0, 0, 0));

  // The calibration synthesizer packed into 24 bytes.
  const RFCalSynthConfiguration synth = sampleCalSynth();
  ASSERT_EQ(RFConfigV1_setCalSynthConfiguration(h, &synth, nullptr, 1), 0);
  // The synthesizer is packed into 24 bytes. With a null pair array and a count of 1, one pair of
  // zeros follows.
  EXPECT_EQ(record(kRF, "setCalSynthConfiguration", VQSIM_CFG_COMPONENT(3, 4)),
            bytesOf(3, 0, 4, 0, 0xA1, 0, 0xFF, 0xFF, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0xB8, 0, 9, 9, 0xFF, 0xBB,
                    /* one zero pair for a null pair array */ 0, 0, 0, 0, 0, 0, 0, 0));
}

TEST_F(RFConfigTest, FilterValuesBecomeThePathsCodes) {
  void* h = rf("ao/0");
  // On path 1, 48 becomes code 241 and 107 becomes code 20, read from byte 4 of each record.
  const RFConfigItem filters[2] = {{48, 1, 0, 0}, {107, 2, 0, 0}};
  ASSERT_EQ(RFConfigV1_setFilters(h, filters, 2), 0);
  EXPECT_EQ(record(kRF, "setFilters", VQSIM_CFG_COMPONENT(1, 0))[4], 241);
  EXPECT_EQ(record(kRF, "setFilters", VQSIM_CFG_COMPONENT(2, 0))[4], 20);
  // A value path 1 does not have: nothing is sent, not even the valid items.
  const RFConfigItem mixed[2] = {{48, 1, 0, 0}, {56, 1, 0, 0}};
  vqsim_clearRequestLog();
  // Every value is checked against the path's table before anything is sent. A single unknown
  // value (56 on path 1) stops the valid 48 as well.
  EXPECT_EQ(RFConfigV1_setFilters(h, mixed, 2), kInvalidParameter);
  EXPECT_TRUE(codes().empty());
}

TEST_F(RFConfigTest, BadArgumentsAreRefusedBeforeAnyRequest) {
  void* h = rf("ao/0");
  const RFConfigItem item = {1, 1, 1, 0};
  const uint8_t data[1] = {0};
  const uint32_t ids[1] = {1};
  uint32_t result = 0;
  RFStatusContext context[2] = {};
  uint32_t samples[1] = {};
  const RFComponentId component = {1, 1};
  RFCalSynthConfiguration synth{};
  synth.setting1 = 256;
  RFCalSynthConfiguration synth11{};
  synth11.setting11 = 256;
  // The second setting has a null first array, so a call that starts from aux+1 fails on its first
  // setting. The call at the end of the test, which starts from aux, reaches this setting second.
  const RFCommonModeAuxSetting aux[2] = {{ids, ids, 1, 1, 1}, {nullptr, ids, 1, 1, 1}};
  struct Case {
    const char* what;
    std::function<int32_t()> call;
    int32_t code;
  };
  // Null item arrays of most exports give kNullForCApi. Zero counts, null output pointers, the
  // settling and lock arrays and the null handle give kInvalidParameter. Synthesizer settings
  // above 255 are refused, and a context size of 23 is below one entry.
  const std::vector<Case> cases = {
      {"null switches", [&] { return RFConfigV1_setSwitches(h, nullptr, 1); }, kNullForCApi},
      {"no switches", [&] { return RFConfigV1_setSwitches(h, &item, 0); }, kInvalidParameter},
      {"no reservable switches", [&] { return RFConfigV1_setReservableSwitches(h, &item, 0, 1); }, kInvalidParameter},
      {"no filters", [&] { return RFConfigV1_setFilters(h, &item, 0); }, kInvalidParameter},
      {"null gains", [&] { return RFConfigV1_setGains(h, nullptr, 1); }, kNullForCApi},
      {"no gains", [&] { return RFConfigV1_setGains(h, &item, 0); }, kInvalidParameter},
      {"null mixer", [&] { return RFConfigV1_setMixerConfiguration(h, nullptr, data, 1, nullptr, 0); }, kNullForCApi},
      {"no mixer data", [&] { return RFConfigV1_setMixerConfiguration(h, &item, data, 0, nullptr, 0); },
       kInvalidParameter},
      {"mixer pairs missing", [&] { return RFConfigV1_setMixerConfiguration(h, &item, data, 1, nullptr, 2); },
       kInvalidParameter},
      {"null DACs", [&] { return RFConfigV1_setCommonModeDACs(h, nullptr, 0); }, kNullForCApi},
      {"null aux settings", [&] { return RFConfigV1_setCommonModeAuxSetting(h, nullptr, 0); }, kNullForCApi},
      {"aux values missing in the first setting", [&] { return RFConfigV1_setCommonModeAuxSetting(h, aux + 1, 1); },
       kInvalidParameter},
      {"null synthesizer", [&] { return RFConfigV1_setCalSynthConfiguration(h, nullptr, nullptr, 0); }, kNullForCApi},
      {"setting1 above 255", [&] { return RFConfigV1_setCalSynthConfiguration(h, &synth, nullptr, 0); },
       kInvalidParameter},
      {"setting11 above 255", [&] { return RFConfigV1_setCalSynthConfiguration(h, &synth11, nullptr, 0); },
       kInvalidParameter},
      {"null settling items", [&] { return RFConfigV1_setSettlingAfterIO(h, nullptr, 1); }, kInvalidParameter},
      {"null lock items", [&] { return RFConfigV1_setSettlingAfterLock(h, nullptr, 1); }, kInvalidParameter},
      {"null settled flag", [&] { return RFConfigV1_isSettled(h, 0, nullptr); }, kInvalidParameter},
      {"null ids", [&] { return RFConfigV1_checkStatus(h, nullptr, 1, 4, &result); }, kNullForCApi},
      {"null results", [&] { return RFConfigV1_checkStatus(h, ids, 1, 4, nullptr); }, kNullForCApi},
      {"no ids", [&] { return RFConfigV1_checkStatus(h, ids, 0, 4, &result); }, kInvalidParameter},
      {"context below one entry",
       [&] { return RFConfigV1_checkStatusWithContext(h, ids, 1, 4, &result, 23, context); }, kInvalidParameter},
      {"null protection", [&] { return RFConfigV1_setPowerProtectionConfiguration(h, nullptr); }, kNullForCApi},
      {"null meter value", [&] { return RFConfigV1_readPowerMeterValue(h, 0, nullptr); }, kInvalidParameter},
      {"null sample buffer", [&] { return RFConfigV1_getSamples(h, 0, &component, nullptr, 1); }, kInvalidParameter},
      {"no samples", [&] { return RFConfigV1_getSamples(h, 0, &component, samples, 0); }, kInvalidParameter},
      {"null component", [&] { return RFConfigV1_getSamples(h, 0, nullptr, samples, 1); }, kInvalidParameter},
      {"null handle", [&] { return RFConfigV1_setGains(nullptr, &item, 1); }, kInvalidParameter},
  };
  for (const Case& c : cases) {
    // The log is cleared before each case so that an empty log proves this call sent nothing.
    vqsim_clearRequestLog();
    EXPECT_EQ(c.call(), c.code) << c.what;
    EXPECT_TRUE(codes().empty()) << c.what;
  }
  // Requests that are no error: nothing to send.
  vqsim_clearRequestLog();
  // A null message, zero DACs and zero aux settings return 0 without a request. In contrast, zero
  // switches or gains are errors.
  EXPECT_EQ(RFConfigV1_sendMessage(h, nullptr, 4, 5), 0);
  EXPECT_EQ(RFConfigV1_setCommonModeDACs(h, &item, 0), 0);
  EXPECT_EQ(RFConfigV1_setCommonModeAuxSetting(h, aux, 0), 0);
  EXPECT_TRUE(codes().empty());
  // Values missing in a later setting end the loop there, like a failed
  // request: the settings before it have been sent.
  EXPECT_EQ(RFConfigV1_setCommonModeAuxSetting(h, aux, 2), kInvalidParameter);
  EXPECT_EQ(codes(), std::vector<uint32_t>{0xC0205707u});
  // The bounds themselves pass; setting10 is never checked.
  RFCalSynthConfiguration edge{};
  edge.setting1 = 255;
  edge.setting2 = 65535;
  edge.setting10 = 255;
  EXPECT_EQ(RFConfigV1_setCalSynthConfiguration(h, &edge, nullptr, 0), 0);
}

TEST_F(RFConfigTest, StatusWithContextRequestsWholeEntriesAndCopiesThemBack) {
  void* h = rf("ao/0");
  // Makes the simulated driver answer id 4 on path 1 with -9.
  ASSERT_EQ(vqsim_cfgSetStatusResult(resourceName.c_str(), kRF, 1, 4, -9), 0);
  const int32_t ids[3] = {3, 4, 5};
  int32_t results[3] = {7, 7, 7};
  RFStatusContext context[3] = {};
  context[2].first = 99;
  // A context size of 50 bytes holds two whole 24-byte entries, so the request asks for 48. The
  // driver fills a scratch array, and only those two entries are copied into the caller's context.
  ASSERT_EQ(RFConfigV1_checkStatusWithContext(h, ids, 3, 12, results, 50, context), 0);
  const auto sent = requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].code, 0xC0205712u);
  EXPECT_EQ(sent[0].at<uint32_t>(32), 48u) << "two whole entries";
  EXPECT_NE(sent[0].address(40), addressOf(context)) << "the driver fills a scratch array";
  EXPECT_EQ(results[1], -9);
  EXPECT_EQ(context[1].flag, 1);
  EXPECT_EQ(context[1].first, 4u);
  EXPECT_EQ(context[1].second, static_cast<uint32_t>(-9));
  EXPECT_EQ(context[2].first, 99u) << "only two entries are copied back";

  // Without a context buffer the request goes out as it does with one, and
  // the results reach the caller; the copy-back is what is refused.
  vqsim_clearRequestLog();
  results[1] = 7;
  // A null context is refused only after the request has gone out, so results[1] is written again
  // with -9 even though the call fails.
  EXPECT_EQ(RFConfigV1_checkStatusWithContext(h, ids, 3, 12, results, 50, nullptr), kInvalidParameter);
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_EQ(requests()[0].code, 0xC0205712u);
  EXPECT_EQ(requests()[0].at<uint32_t>(32), 48u);
  EXPECT_EQ(results[1], -9);
}

TEST_F(RFConfigTest, KernelErrorsComeBackUnchangedAndWarningsAreDropped) {
  void* h = rf("ao/0");
  const RFConfigItem item = {1, 1, 1, 0};
  ASSERT_EQ(vqsim_setKernelStatus(0xC0205704, -50123), 0);
  // A negative driver status is returned unchanged, while a positive one is dropped and the call
  // returns 0.
  EXPECT_EQ(RFConfigV1_setGains(h, &item, 1), -50123);
  ASSERT_EQ(vqsim_setKernelStatus(0xC0205704, 50123), 0);
  EXPECT_EQ(RFConfigV1_setGains(h, &item, 1), 0);
  // Several requests: the first failure ends the sequence.
  const RFConfigItem items[3] = {{1, 1, 1, 0}, {2, 1, 2, 0}, {3, 1, 3, 0}};
  ASSERT_EQ(vqsim_setKernelStatus(0xC0205706, -50124), 0);
  vqsim_clearRequestLog();
  // One request per DAC item. The first one fails, so the other two are never sent.
  EXPECT_EQ(RFConfigV1_setCommonModeDACs(h, items, 3), -50124);
  EXPECT_EQ(codes().size(), 1u);
}

TEST_F(RFConfigTest, HandlesShareTheSessionsObject) {
  void* first = rf("ai/0");
  void* again = first;
  // An existing handle passed as the interface pointer is refused and the output is left as it
  // was; a null output is refused too.
  EXPECT_EQ(RFConfigV1_open(nullptr, first, &again), kInvalidParameter);
  EXPECT_EQ(again, first);
  EXPECT_EQ(RFConfigV1_open(nullptr, first, nullptr), kInvalidParameter);
  void* other = nullptr;
  void* sameContext = nullptr;
  // A second getContext returns the existing context, and opening it gives the same handle.
  ASSERT_EQ(device_getContext(device, DEVICE_CONTEXT_RF_CONFIG, 0, &sameContext), 0);
  ASSERT_EQ(RFConfigV1_open(nullptr, sameContext, &other), 0);
  EXPECT_EQ(other, first) << "one object, one handle";
  // close, even with null, does not invalidate the handle; only a null handle is refused
  // afterwards.
  RFConfigV1_close(first);
  RFConfigV1_close(nullptr);
  const RFConfigItem item = {1, 1, 1, 0};
  EXPECT_EQ(RFConfigV1_setGains(first, &item, 1), 0) << "a close leaves the handle working";
  EXPECT_EQ(RFConfigV1_setGains(nullptr, &item, 1), kInvalidParameter);
  // One attach for the one object: the second getContext built nothing.
  uint32_t attaches = 0;
  ASSERT_EQ(vqsim_cfgAttachCount(resourceName.c_str(), kRF, 0, &attaches), 0);
  EXPECT_EQ(attaches, 1u);
}

// ---- settle waits

using Clock = std::chrono::steady_clock;

TEST_F(RFConfigTest, WithoutAnInterruptContextTheDriverWaits) {
  void* h = rf("ao/0", false);
  // Timed from before the settle time is set, so that it is a lower bound
  // however long this thread is held up in between.
  const auto start = Clock::now();
  ASSERT_EQ(vqsim_cfgSetSettle(resourceName.c_str(), kRF, 1, 30000), 0);
  ASSERT_EQ(RFConfigV1_waitUntilSettled(h, 2, 5000), 0);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(25));
  const auto sent = requests();
  ASSERT_EQ(sent.size(), 1u);
  // One driver wait request: the number passed to the export sits at offset 4 and the time limit
  // at offset 8. Offset 12 goes out holding the time-out code, which is the status the driver's
  // answer is compared against.
  EXPECT_EQ(sent[0].code, 0xC0205711u);
  EXPECT_EQ(sent[0].at<uint32_t>(0), 1u);
  EXPECT_EQ(sent[0].at<uint8_t>(4), 2u);
  EXPECT_EQ(sent[0].at<uint32_t>(8), 5000u);
  EXPECT_EQ(sent[0].at<int32_t>(12), kTimedOut);

  ASSERT_EQ(vqsim_cfgSetSettle(resourceName.c_str(), kRF, 1, VQSIM_CFG_NEVER), 0);
  // A settle that never comes makes the driver-side wait end with the time-out code after the 20
  // given.
  EXPECT_EQ(RFConfigV1_waitUntilSettled(h, 2, 20), kTimedOut);
}

TEST_F(RFConfigTest, AnInterruptContextWaitsForTheSettleInterrupt) {
  void* h = rf("ai/0", true);
  // Settled already: the wait-mode query and the settled check, nothing else.
  ASSERT_EQ(RFConfigV1_waitUntilSettled(h, 1, 1000), 0);
  // When the path is already settled, the interrupt path asks for the wait mode, checks the
  // settled state and stops there.
  EXPECT_EQ(codes(), (std::vector<uint32_t>{0xC0205710, 0xC020570B}));

  // Settles later: the line of path 0 (mask 1) is acknowledged, the
  // notification switched on, the interrupt awaited, the notification off.
  const auto start = Clock::now();
  ASSERT_EQ(vqsim_cfgSetSettle(resourceName.c_str(), kRF, 0, 30000), 0);
  vqsim_clearRequestLog();
  vqfpgasim_clearCallLog();
  ASSERT_EQ(RFConfigV1_waitUntilSettled(h, 1, 5000), 0);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(25));
  const auto sent = requests();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[2].code, 0xC020570Cu);
  EXPECT_EQ(sent[2].at<uint8_t>(5), 1u);
  EXPECT_EQ(sent[2].at<uint32_t>(8), 1u);
  EXPECT_EQ(sent[3].code, 0xC020570Cu);
  EXPECT_EQ(sent[3].at<uint8_t>(5), 0u);
  EXPECT_EQ(sent[3].at<uint32_t>(8), 0u);
  std::vector<std::string> calls;
  for (size_t i = 0; i < vqfpgasim_callLogSize(); ++i) {
    char name[64];
    uint64_t mask = 0;
    ASSERT_EQ(vqfpgasim_callLogEntry(i, name, sizeof name, nullptr, &mask), 0);
    calls.push_back(std::string(name) + "/" + std::to_string(mask));
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"VqFpgaDll_AcknowledgeIrqs/1", "VqFpgaDll_WaitOnIrqs/1"}));

  // Never settles: the time-out code, and the notification is off again.
  ASSERT_EQ(vqsim_fpgaAcknowledgeIrqs(resourceName.c_str(), 0xFFFFFFFF), 0);
  ASSERT_EQ(vqsim_cfgSetSettle(resourceName.c_str(), kRF, 0, VQSIM_CFG_NEVER), 0);
  EXPECT_EQ(RFConfigV1_waitUntilSettled(h, 1, 20), kTimedOut);
  uint32_t armed = 1;
  ASSERT_EQ(vqsim_cfgSettleNotification(resourceName.c_str(), kRF, 0, &armed), 0);
  // The notification is turned off again even when the wait times out.
  EXPECT_EQ(armed, 0u);

  // A path whose driver waits itself.
  ASSERT_EQ(vqsim_cfgSetWaitInDriver(resourceName.c_str(), kRF, 0, 1), 0);
  ASSERT_EQ(vqsim_cfgSetSettle(resourceName.c_str(), kRF, 0, 0), 0);
  vqsim_clearRequestLog();
  ASSERT_EQ(RFConfigV1_waitUntilSettled(h, 1, 100), 0);
  // A path whose driver waits itself gets the wait-mode query and then the driver's wait request,
  // with no interrupt calls.
  EXPECT_EQ(codes(), (std::vector<uint32_t>{0xC0205710, 0xC0205711}));
}

// ---- the device context

TEST_F(RFConfigTest, AFailedAttachLeavesNoInterruptContextReserved) {
  // The attach request fails, so building the context returns null with the driver's code, and no
  // interrupt context is left reserved.
  ASSERT_EQ(vqsim_setKernelStatus(0xC020570F, -50300), 0);
  EXPECT_EQ(context("ai/0", DEVICE_CONTEXT_RF_CONFIG, true), nullptr);
  EXPECT_EQ(lastCode, -50300);
  EXPECT_EQ(vqfpgasim_irqContextCount(), 0u);
  // Nothing is kept: the next request builds again and succeeds.
  ASSERT_EQ(vqsim_setKernelStatus(0xC020570F, 0), 0);
  void* rf = nullptr;
  // Nothing from the failed attempt is cached, so this request builds the context again and
  // reserves one interrupt context.
  EXPECT_EQ(device_getContext(device, DEVICE_CONTEXT_RF_CONFIG, 0, &rf), 0);
  EXPECT_NE(rf, nullptr);
  EXPECT_EQ(vqfpgasim_irqContextCount(), 1u);
  // Closing the device releases that interrupt context.
  device_close(device);
  device = nullptr;
  EXPECT_EQ(vqfpgasim_irqContextCount(), 0u);
}

}  // namespace
}  // namespace vqtest
