// What the RF and LO configuration requests point at, as the simulated
// driver's request log keeps it for every request: the records the wrappers
// build (reserved bytes 0, filter codes, the packed synthesizer records, the
// enable record) and the scratch they hand the driver to fill (zeroed, of
// the size the request says), each checked on the request that carried it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "tests/rfconfig/ConfigHost.h"
#include "vq8217hal_loconfig.h"
#include "vq8217hal_rfconfig.h"

namespace vqtest {
namespace {

// One export call and, per request it sends (in order), the bytes an
// address field of that request pointed at when the driver got it.
struct PointeeCase {
  // Label streamed into every failure message of the case, so a failing entry can be told apart
  // from the others in the list.
  const char* what;
  // The export call under test; it has to return 0 before any of its requests are checked.
  std::function<int32_t()> call;
  // Every request the call sends must carry this code, even when the call sends more than one.
  uint32_t code;
  // The vector's length must equal the number of requests sent, and each entry is compared whole,
  // so a longer or shorter pointee fails too.
  std::vector<std::pair<const char*, std::vector<uint8_t>>> pointees;  // one per request, in order
};

// Each case starts on a freshly cleared request log, so requests() holds only that call's
// requests. Any ASSERT failure returns from this helper, which means the cases after a failing one
// in the list are not run.
void expectPointees(const std::vector<PointeeCase>& cases) {
  for (const PointeeCase& c : cases) {
    vqsim_clearRequestLog();
    ASSERT_EQ(c.call(), 0) << c.what;
    const auto sent = requests();
    // This guards the indexing of c.pointees below: with fewer expected entries than requests,
    // pointees[i] would be read past its end.
    ASSERT_EQ(sent.size(), c.pointees.size()) << c.what;
    for (size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].code, c.code) << c.what;
      // Comparing whole vectors checks the pointed-at length as well as every byte.
      EXPECT_EQ(pointee(i, c.pointees[i].first), c.pointees[i].second) << c.what << ": " << c.pointees[i].first;
    }
  }
}

std::vector<uint8_t> zeros(size_t count) { return std::vector<uint8_t>(count, 0); }

class RequestPointeeTest : public ConfigHost {};

TEST_F(RequestPointeeTest, RFRequestsCarryTheRecordsTheWrapperBuilt) {
  void* h = handleOn(RFConfigV1_open, "ai/0", DEVICE_CONTEXT_RF_CONFIG);
  // The reserved slot holds 0xEE on purpose: 0xEE appears nowhere in the expected bytes, so a
  // wrapper that copied the caller's reserved value fails.
  const RFConfigItem items[2] = {{7, 1, 3, 0xEE}, {0x01020304, 128, 201, 0xEE}};
  const RFConfigItem filter = {56, 4, 1, 0xEE};
  const RFConfigPair pairs[2] = {{1, 2}, {3, 4}};
  const uint8_t data[1] = {9};
  const uint32_t firsts[2] = {10, 11};
  const uint32_t seconds[2] = {20, 21};
  const RFCommonModeAuxSetting aux = {firsts, seconds, 2, 5, 2};
  const RFCalSynthConfiguration synth = sampleCalSynth();
  // Eight bytes per item: 7 as four little-endian bytes, then 1 and 3, each followed by a zero
  // byte.
  const std::vector<uint8_t> item0 = bytesOf(7, 0, 0, 0, 1, 0, 3, 0);  // reserved byte sent as 0
  // The value 0x01020304 goes out little-endian as 4,3,2,1.
  const std::vector<uint8_t> item1 = bytesOf(4, 3, 2, 1, 128, 0, 201, 0);
  std::vector<uint8_t> bothItems = item0;
  bothItems.insert(bothItems.end(), item1.begin(), item1.end());
  // Two pairs of 1,2 and 3,4, each field four little-endian bytes, 16 bytes in all.
  const std::vector<uint8_t> twoPairs = bytesOf(1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0);

  // setMixerConfiguration is listed twice because each entry names one field per request: one run
  // checks the mixer item and the other checks the pairs of the same request. setCommonModeDACs
  // sends one request per item, so its two entries are checked against items 0 and 1 in order.
  // With a null pair array the count of 2 still gives 16 bytes (two 8-byte pairs), all of them
  // zero.
  expectPointees({
      {"setSwitches", [&] { return RFConfigV1_setSwitches(h, items, 2); }, 0xC0205702, {{"switches", bothItems}}},
      {"setReservableSwitches", [&] { return RFConfigV1_setReservableSwitches(h, items, 2, 1); }, 0xC0205715,
       {{"switches", bothItems}}},
      {"setGains", [&] { return RFConfigV1_setGains(h, items, 1); }, 0xC0205704, {{"gains", item0}}},
      {"setFilters: value, path 0's code, component",
       [&] { return RFConfigV1_setFilters(h, &filter, 1); }, 0xC0205703,
       {{"filters", bytesOf(56, 0, 0, 0, 225, 0, 0, 0, 4, 0, 1, 0)}}},
      {"setMixerConfiguration: the mixer item",
       [&] { return RFConfigV1_setMixerConfiguration(h, &items[1], data, 1, pairs, 2); }, 0xC0205705,
       {{"mixer", item1}}},
      {"setMixerConfiguration: the pairs",
       [&] { return RFConfigV1_setMixerConfiguration(h, &items[1], data, 1, pairs, 2); }, 0xC0205705,
       {{"pairs", twoPairs}}},
      {"setCommonModeDACs: one item per request", [&] { return RFConfigV1_setCommonModeDACs(h, items, 2); },
       0xC0205706, {{"item", item0}, {"item", item1}}},
      {"setCommonModeAuxSetting: pairs from the two arrays",
       [&] { return RFConfigV1_setCommonModeAuxSetting(h, &aux, 1); }, 0xC0205707,
       {{"pairs", bytesOf(10, 0, 0, 0, 20, 0, 0, 0, 11, 0, 0, 0, 21, 0, 0, 0)}}},
      {"setCalSynthConfiguration: the packed record",
       [&] { return RFConfigV1_setCalSynthConfiguration(h, &synth, pairs, 2); }, 0xC0205708,
       {{"configuration",
         bytesOf(3, 0, 4, 0, 0xA1, 0, 0xFF, 0xFF, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0xB8, 0, 9, 9, 0xFF, 0xBB)}}},
      {"setCalSynthConfiguration: a null pair array sends zero pairs",
       [&] { return RFConfigV1_setCalSynthConfiguration(h, &synth, nullptr, 2); }, 0xC0205708,
       {{"pairs", zeros(16)}}},
  });
}

// The caller asks for 50 bytes of context in a 72-byte array of three 24-byte entries.
TEST_F(RequestPointeeTest, RFStatusContextScratchIsWholeEntriesWithTheirFlagsCleared) {
  void* h = handleOn(RFConfigV1_open, "ai/0", DEVICE_CONTEXT_RF_CONFIG);
  const uint32_t ids[2] = {3, 4};
  uint32_t results[2] = {};
  RFStatusContext context[3];  // 72 bytes, of which the call gives 50
  // The 0xCC fill means that any of the caller's bytes passed through to the driver would show up
  // as non-zero.
  std::memset(static_cast<void*>(context), 0xCC, sizeof context);
  vqsim_clearRequestLog();
  ASSERT_EQ(RFConfigV1_checkStatusWithContext(h, ids, 2, sizeof results, results, 50, context), 0);
  ASSERT_EQ(requests().size(), 1u);
  // 50 bytes hold two whole entries: the driver is given 48 bytes of the
  // wrapper's own scratch, never the caller's buffer.
  const std::vector<uint8_t> scratch = pointee(0, "contextBuffer");
  // 50 / 24 rounds down to two entries, so 48 bytes are sent; the spare 2 bytes are dropped.
  ASSERT_EQ(scratch.size(), 48u);
  EXPECT_EQ(scratch[0], 0);
  // Offsets 0 and 24 are the first byte of each entry, and both must be cleared.
  EXPECT_EQ(scratch[24], 0);
  // The address field at offset 40 of the request must not be the caller's context array.
  EXPECT_NE(requests()[0].address(40), addressOf(context));
  // The result buffer goes out at the size the caller passed, 8 bytes for two uint32_t values.
  EXPECT_EQ(pointee(0, "resultBuffer").size(), sizeof results);
}

TEST_F(RequestPointeeTest, LORequestsCarryTheRecordsTheWrapperBuilt) {
  void* h = handleOn(LOConfigV1_open, "ai/0", DEVICE_CONTEXT_LO_CONFIG);  // LO index 0
  // As in the RF test, 0xEE in the last field must not reach the driver.
  const LOConfigItem items[2] = {{5, 2, 1, 0xEE}, {16, 130, 202, 0xEE}};
  const LOConfigPair pairs[2] = {{1, 2}, {3, 4}};
  const LOEnableSelector enable = {0x0102, 3, 0xEE};
  LOSynthConfiguration synth{};
  synth.setting1 = 0x1A1;  // each sent truncated to its width
  synth.setting2 = 0xA2;
  synth.setting3 = 0xA3;
  synth.floatSetting1 = 0.00062;
  synth.setting4 = 0x11223344;
  // In the record, 0x51234 is sent as the two bytes 0x34,0x12 and 0x1A1 as the single byte 0xA1.
  synth.setting5 = 0x51234;
  synth.setting6 = 0xA6;
  synth.setting7 = 0x55667788;
  synth.divider = 7;
  // LO items pack like RF items: eight bytes each, with no trace of the reserved 0xEE.
  const std::vector<uint8_t> bothItems = bytesOf(5, 0, 0, 0, 2, 0, 1, 0, 16, 0, 0, 0, 130, 0, 202, 0);
  // LO index 0's codes: 5 is 17, 16 is 7.
  const std::vector<uint8_t> bothFilters =
      bytesOf(5, 0, 0, 0, 17, 0, 0, 0, 2, 0, 1, 0, 16, 0, 0, 0, 7, 0, 0, 0, 130, 0, 202, 0);

  // Filter records are 12 bytes, with the LO index's code inserted after the value. The enable
  // selector 0x0102 is sent little-endian as 2,1, followed by the sub-selector 3 and a 0 in place
  // of 0xEE.
  expectPointees({
      {"setSwitches", [&] { return LOConfigV1_setSwitches(h, items, 2); }, 0xC0205604, {{"switches", bothItems}}},
      {"setReservableSwitches", [&] { return LOConfigV1_setReservableSwitches(h, items, 2, 1); }, 0xC0205618,
       {{"switches", bothItems}}},
      {"setGains", [&] { return LOConfigV1_setGains(h, items, 2); }, 0xC0205606, {{"gains", bothItems}}},
      {"setFilters", [&] { return LOConfigV1_setFilters(h, items, 2); }, 0xC0205605, {{"filters", bothFilters}}},
      {"setReservableFilters", [&] { return LOConfigV1_setReservableFilters(h, items, 2, 1); }, 0xC0205617,
       {{"filters", bothFilters}}},
      {"setEnable: selector, sub-selector, 0", [&] { return LOConfigV1_setEnable(h, &enable, true); }, 0xC020560E,
       {{"enableRecord", bytesOf(2, 1, 3, 0)}}},
      {"setSynthConfiguration: the packed record",
       [&] { return LOConfigV1_setSynthConfiguration(h, 4, &synth, pairs, 2); }, 0xC0205602,
       {{"configuration", bytesOf(0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, 0x34, 0x12, 7, 0, 0xA1, 0xA2,
                                  0xA3, 1, 166, 0xA6, 0, 0)}}},
      {"setSynthConfiguration: the pairs",
       [&] { return LOConfigV1_setSynthConfiguration(h, 4, &synth, pairs, 2); }, 0xC0205602,
       {{"pairs", bytesOf(1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0)}}},
  });
}

TEST_F(RequestPointeeTest, LOSelfCalibrationScratchIsZeroedAndTheCallersResultIsNotSent) {
  void* h = handleOn(LOConfigV1_open, "ai/0", DEVICE_CONTEXT_LO_CONFIG);
  LOSelfCalResult result;
  // The 0xCC fill makes it visible if the caller's own result struct were handed to the driver.
  std::memset(&result, 0xCC, sizeof result);
  ASSERT_EQ(LOConfigV1_readSynthSelfCalResult(h, 2, &result), 0);
  ASSERT_EQ(requests().size(), 1u);
  // The driver gets 12 bytes of the wrapper's own scratch, all zero.
  EXPECT_EQ(pointee(0, "selfCalResult"), zeros(12));
  // The address field at offset 8 must differ from the caller's result.
  EXPECT_NE(requests()[0].address(8), addressOf(&result));
  // The value is only seen here after the wrapper copies the driver's scratch back into result.
  EXPECT_EQ(result.value0, 2u) << "the driver's answer is copied back";
}

}  // namespace
}  // namespace vqtest
