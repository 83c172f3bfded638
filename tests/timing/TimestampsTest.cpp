// Trigger-timestamp settings and the reference corrections computed from raw
// timestamp words, through the data-path family and on the timestamp values.
#include <cmath>
#include <limits>

#include "tests/timing/TimingTestSupport.h"
#include "timing/DataPathHALImpl/DataPathSession.h"
#include "vq8217hal_datapath.h"

namespace vqtest {
namespace {

using datapathhal::TimestampValue;

// Request codes: the apply of the trigger-timestamp record and the query of the timestamping
// version.
constexpr uint32_t kApplyTimestamps = 0x0020460E;
constexpr uint32_t kTimestampingVersion = 0x00204620;
// Under {0, 32, 0}, 0x80000000 / 2^32 is 0.5 and 0x40000000 / 2^32 is 0.25.
constexpr uint64_t kHalf = 0x80000000;  // fractions of {0, 32, 0}
constexpr uint64_t kQuarter = 0x40000000;
// The trigger-timestamp type {1, 48, 24}: one unit is 2^24.
constexpr double kUnit = 16777216.0;

// The reply to the version query: answer() copies this struct byte for byte.
struct VersionAnswer {
  uint32_t version;
  vq8217hal_FxpType fraction;
};

class TimestampsTest : public TimingFixture {
 protected:
  void TearDown() override {
    datapath_close(handle);
    device.reset();
    TimingFixture::TearDown();
  }
  // The version answer is set before the device opens so the session's query sees it; the handle
  // is for context 0.
  void open(uint32_t version) {
    answer(kTimestampingVersion, VersionAnswer{version, {0, 32, 0}});
    device = openDevice(1);
    handle = handleOf(*device, 0, datapath_open);
  }
  // The settings record as the last apply sent it.
  struct Sent {
    // The block holds c at offset 0, b1 at 16, b2 at 32 and a at 48, with the fractional flag at
    // 64.
    uint64_t c, b1, b2, a;
    uint32_t fractional;
  };
  static Sent sentRecord() {
    const auto input = onlyInput(kApplyTimestamps);
    return {at<uint64_t>(input, 0), at<uint64_t>(input, 16), at<uint64_t>(input, 32), at<uint64_t>(input, 48),
            at<uint32_t>(input, 64)};
  }

  std::unique_ptr<vq8217hal::DeviceSession> device;
  void* handle = nullptr;
};

// Every extra flag is set and the per-record count is 99, a value that compute is expected to
// overwrite.
datapath_TriggerTimestampsRequest timestampRequest(uint8_t a, uint8_t b, uint8_t c, uint8_t fractional,
                                                   uint8_t third = 0) {
  datapath_TriggerTimestampsRequest request{};
  request.delay = 1.0;
  request.extraDelay = 0.5;
  request.enableA = a;
  request.enableB = b;
  request.enableC = c;
  request.fractionalTimestamps = fractional;
  request.forceThirdTimestamp = third;
  request.extraA = request.extraB = request.extraC = 1;
  request.timestampsPerRecord = 99;
  return request;
}

TEST_F(TimestampsTest, SettingsFollowTheTimestampingVersion) {
  struct Case {
    uint32_t version;
    datapath_TriggerTimestampsRequest request;
    uint64_t perRecord;
    double a, b1, b2, c;
  };
  // Version 2 gives every enabled value delay + extraDelay = 1.5. Version 1 gives a and c 1.5 but
  // puts a bare 1.0 in b2, or in b1 when fractional. Per record: version 1 gives 2, 3 if the third
  // is forced, and doubles when fractional; version 2 gives 3, or 6 when fractional.
  const Case cases[] = {
      {1, timestampRequest(1, 1, 1, 0), 2, 1.5, 0.0, 1.0, 1.5},
      {1, timestampRequest(1, 1, 0, 1), 4, 1.5, 1.0, 0.0, 0.0},
      {1, timestampRequest(0, 0, 0, 0, 1), 3, 0.0, 0.0, 0.0, 0.0},
      {1, timestampRequest(0, 1, 0, 1, 1), 6, 0.0, 1.0, 0.0, 0.0},
      {2, timestampRequest(1, 1, 1, 0), 3, 1.5, 1.5, 1.5, 1.5},
      {2, timestampRequest(0, 1, 1, 1), 6, 0.0, 1.5, 0.0, 1.5},
      {2, timestampRequest(0, 0, 0, 0), 3, 0.0, 0.0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    open(c.version);
    datapath_TriggerTimestampsRequest coerced{};
    datapath_TriggerTimestampsSettings* settings = nullptr;
    ASSERT_EQ(datapath_computeTriggerTimestampsSettings(handle, &c.request, &coerced, &settings), 0);
    EXPECT_EQ(coerced.timestampsPerRecord, c.perRecord);
    // Restoring the one field compute changes shows that the rest of the coerced request is
    // byte-identical to the input.
    coerced.timestampsPerRecord = c.request.timestampsPerRecord;
    EXPECT_TRUE(sameBytes(coerced, c.request));
    vqsim_clearRequestLog();
    ASSERT_EQ(datapath_applyTriggerTimestampsSettings(handle, settings), 0);
    const Sent sent = sentRecord();
    // Values are scaled by 2^24: 1.5 becomes 25165824.
    EXPECT_EQ(sent.a, static_cast<uint64_t>(c.a * kUnit)) << c.version;
    EXPECT_EQ(sent.b1, static_cast<uint64_t>(c.b1 * kUnit)) << c.version;
    EXPECT_EQ(sent.b2, static_cast<uint64_t>(c.b2 * kUnit)) << c.version;
    EXPECT_EQ(sent.c, static_cast<uint64_t>(c.c * kUnit)) << c.version;
    EXPECT_EQ(sent.fractional, c.request.fractionalTimestamps);
    datapath_close(handle);
    handle = nullptr;
  }
}

TEST_F(TimestampsTest, TheSessionKeepsOneRecordThatApplySends) {
  open(2);
  datapath_TriggerTimestampsRequest request = timestampRequest(1, 0, 0, 0);
  datapath_TriggerTimestampsSettings* first = nullptr;
  datapath_TriggerTimestampsSettings* second = nullptr;
  // Before any computation the record holds zero values.
  int dummy = 0;
  // Any non-null pointer works for apply, since it sends the record the session keeps, not the one
  // the pointer names.
  auto* anyPointer = reinterpret_cast<const datapath_TriggerTimestampsSettings*>(&dummy);
  // Before the first compute, the kept record sends a zero value.
  ASSERT_EQ(datapath_applyTriggerTimestampsSettings(handle, anyPointer), 0);
  EXPECT_EQ(sentRecord().a, 0u);
  // The same request serves as input and as coerced output.
  ASSERT_EQ(datapath_computeTriggerTimestampsSettings(handle, &request, &request, &first), 0);
  EXPECT_EQ(request.timestampsPerRecord, 3u);
  request.delay = 2.0;
  ASSERT_EQ(datapath_computeTriggerTimestampsSettings(handle, &request, &request, &second), 0);
  // Both computes return the same settings record, and destroying it does not clear what apply
  // sends next.
  EXPECT_EQ(first, second);
  ASSERT_EQ(datapath_destroyTriggerTimestampsSettings(handle, first), 0);
  vqsim_clearRequestLog();
  ASSERT_EQ(datapath_applyTriggerTimestampsSettings(handle, anyPointer), 0);
  // The record reflects the second compute: delay 2.0 plus extra 0.5 is 2.5 units.
  EXPECT_EQ(sentRecord().a, static_cast<uint64_t>(2.5 * kUnit));
  EXPECT_EQ(datapath_applyTriggerTimestampsSettings(handle, nullptr), kInvalid);
  EXPECT_EQ(datapath_destroyTriggerTimestampsSettings(handle, nullptr), kInvalid);
  EXPECT_EQ(datapath_computeTriggerTimestampsSettings(handle, &request, nullptr, &first), kInvalid);
  vqsim_setKernelStatus(kApplyTimestamps, kKernelFailure);
  EXPECT_EQ(datapath_applyTriggerTimestampsSettings(handle, first), kKernelFailure);
}

TEST_F(TimestampsTest, DelaysThatAreNotFiniteQuantizeLikeAnyOther) {
  open(2);
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Under the 48-bit type, +infinity saturates to 0x7FFFFFFFFFFF and -infinity to the sign bit
  // alone, 0x800000000000.
  constexpr uint64_t kLargest = 0x7FFFFFFFFFFF;  // the limits of {1, 48, 24}
  constexpr uint64_t kSmallest = 0x800000000000;
  struct Case {
    double delay, extraDelay;
    uint8_t extraA, enableBC;
    uint64_t a, b1, c;  // low 48 bits; B1 and C take the extra delay when enabled
  };
  const Case cases[] = {
      {kNaN, 0.5, 1, 1, 0, 0, 0},
      {1.0, kInf, 1, 1, kLargest, kLargest, kLargest},
      {-kInf, 0.5, 1, 1, kSmallest, kSmallest, kSmallest},
      {kInf, -kInf, 1, 1, 0, 0, 0},                // their sum is not a number
      {1.0, kNaN, 0, 1, uint64_t{1} << 24, 0, 0},  // used by B1 and C only
      {1.0, kNaN, 0, 0, uint64_t{1} << 24, 0, 0},  // used by no enabled value
  };
  for (const Case& c : cases) {
    datapath_TriggerTimestampsRequest request = timestampRequest(1, c.enableBC, c.enableBC, 0);
    request.delay = c.delay;
    request.extraDelay = c.extraDelay;
    request.extraA = c.extraA;
    datapath_TriggerTimestampsSettings* settings = nullptr;
    ASSERT_EQ(datapath_computeTriggerTimestampsSettings(handle, &request, &request, &settings), 0) << c.delay;
    EXPECT_EQ(request.timestampsPerRecord, 3u);
    vqsim_clearRequestLog();
    ASSERT_EQ(datapath_applyTriggerTimestampsSettings(handle, settings), 0);
    const Sent sent = sentRecord();
    // The mask drops bits above the 48-bit type, so a sign-extended negative value still compares
    // equal to kSmallest.
    constexpr uint64_t kLow48 = (uint64_t{1} << 48) - 1;
    EXPECT_EQ(sent.a & kLow48, c.a) << c.delay << " " << c.extraDelay;
    EXPECT_EQ(sent.b1 & kLow48, c.b1) << c.delay << " " << c.extraDelay;
    EXPECT_EQ(sent.c & kLow48, c.c) << c.delay << " " << c.extraDelay;
  }
}

TEST_F(TimestampsTest, ReferenceCorrectionsOfTheWorkedExample) {
  // The word pairs are whole and fraction values: 10.5, 12.25 and 15.0 ticks.
  const uint64_t words[6] = {10, kHalf, 12, kQuarter, 15, 0};
  const double period = 1.0e-8;
  double result = -1;
  open(2);
  ASSERT_EQ(datapath_computeReferenceTriggerCorrection(handle, words, 6, false, &result, period, 0.25e-8), 0);
  // Version 2 gives (12.25 - 10.5) x 1e-8 = 1.75e-8, less the 0.25e-8 argument, for 1.5e-8; the
  // sample timestamp below is (15 - 12.25) x 1e-8.
  EXPECT_DOUBLE_EQ(result, 1.5e-8);
  ASSERT_EQ(datapath_computeReferenceSampleTimestamp(handle, words, 6, &result, period), 0);
  EXPECT_DOUBLE_EQ(result, 2.75e-8);
  datapath_close(handle);
  handle = nullptr;

  open(1);
  ASSERT_EQ(datapath_computeReferenceTriggerCorrection(handle, words, 6, false, &result, period, 0.25e-8), 0);
  // Version 1 gives 1.75e-8 here without the 0.25e-8 taken off; with the flag set it gives (15 -
  // 10.5) x 1e-8 = 4.5e-8.
  EXPECT_DOUBLE_EQ(result, 1.75e-8);
  ASSERT_EQ(datapath_computeReferenceTriggerCorrection(handle, words, 6, true, &result, period, 0.25e-8), 0);
  EXPECT_DOUBLE_EQ(result, 4.5e-8);
  ASSERT_EQ(datapath_computeReferenceSampleTimestamp(handle, words, 6, &result, period), 0);
  EXPECT_EQ(result, 0.0);
  uint64_t first[2] = {0, 0};
  ASSERT_EQ(datapath_computeRelativeToFirstRecordT0(handle, true, first, words, 2, &result, 3.0, period), 0);
  EXPECT_EQ(result, 0.0);
  // These computations are local: none of them sends a request.
  EXPECT_EQ(requestCount(), 0u);
}

// A fraction word is converted whole under the fraction type: bits above its
// word length are part of the value.
TEST_F(TimestampsTest, FractionWordsAreConvertedWhole) {
  open(2);
  const struct {
    uint64_t middleFraction;
    double expected;
  } cases[] = {
      {kQuarter, 2.75},                           // 15 - 12.25
      {(uint64_t{1} << 32) | kQuarter, 1.75},     // 15 - 13.25
  };
  for (const auto& c : cases) {
    // With the extra 2^32 in the fraction word, the middle value becomes 12 + 1.25 = 13.25, so the
    // result is 15 - 13.25 = 1.75.
    const uint64_t words[6] = {10, kHalf, 12, c.middleFraction, 15, 0};
    double result = -1;
    ASSERT_EQ(datapath_computeReferenceSampleTimestamp(handle, words, 6, &result, 1.0), 0);
    EXPECT_EQ(result, c.expected) << std::hex << c.middleFraction;
  }
}

TEST_F(TimestampsTest, KindsWithoutALeadAndTheRelativeTime) {
  open(2);
  // For kind 2 the sample timestamp is (130 - 100) x 0.5 = 15.
  const uint64_t record[4] = {100, 130, 7, 9};
  const uint64_t firstRecord[4] = {40, 60, 1, 2};
  double result = -1;
  for (uint64_t kind : {2u, 4u, 5u}) {
    // Kinds 2, 4 and 5 have no lead word, so the correction is 0 and the relative time is just the
    // offset passed, 0.125.
    ASSERT_EQ(datapath_computeReferenceTriggerCorrection(handle, record, kind, true, &result, 1.0, 0.5), 0);
    EXPECT_EQ(result, 0.0) << kind;
    ASSERT_EQ(datapath_computeRelativeToFirstRecordT0(handle, true, firstRecord, record, kind, &result, 0.125, 2.0),
              0);
    EXPECT_EQ(result, 0.125) << kind;  // both lead slots are empty
  }
  ASSERT_EQ(datapath_computeReferenceSampleTimestamp(handle, record, 2, &result, 0.5), 0);
  EXPECT_EQ(result, 15.0);
  ASSERT_EQ(datapath_computeRelativeToFirstRecordT0(handle, false, firstRecord, record, 2, &result, 9.0, 0.5), 0);
  EXPECT_EQ(result, 35.0);  // (130 - 60) x 0.5
  // A later record's lead before the first's: the time is negative.
  const uint64_t lead[3] = {5, 6, 7};
  const uint64_t firstLead[3] = {8, 9, 10};
  // (5 - 8) x 2.0 = -6, plus the 1.0 offset, gives -5.
  ASSERT_EQ(datapath_computeRelativeToFirstRecordT0(handle, true, firstLead, lead, 3, &result, 1.0, 2.0), 0);
  EXPECT_EQ(result, -5.0);
  // Null words are refused.
  EXPECT_EQ(datapath_computeReferenceSampleTimestamp(handle, nullptr, 2, &result, 1.0), kInvalid);
  EXPECT_EQ(datapath_computeReferenceTriggerCorrection(handle, nullptr, 3, false, &result, 1.0, 0.0), kInvalid);
  EXPECT_EQ(datapath_computeRelativeToFirstRecordT0(handle, true, nullptr, record, 2, &result, 0.0, 1.0), kInvalid);
  // A null result pointer is refused like null words.
  EXPECT_EQ(datapath_computeRelativeToFirstRecordT0(handle, true, record, record, 2, nullptr, 0.0, 1.0), kInvalid);
}

TEST_F(TimestampsTest, PeriodsThatAreZeroOrNotFiniteConvertNothingUndefined) {
  open(2);
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  const uint64_t words[6] = {10, kHalf, 12, kQuarter, 15, 0};
  double result = -1;
  // A zero period gives 0, NaN passes through as NaN, and infinity as infinity.
  ASSERT_EQ(datapath_computeReferenceSampleTimestamp(handle, words, 6, &result, 0.0), 0);
  EXPECT_EQ(result, 0.0);
  ASSERT_EQ(datapath_computeReferenceTriggerCorrection(handle, words, 6, false, &result, nan, 0.0), 0);
  EXPECT_TRUE(std::isnan(result));
  ASSERT_EQ(datapath_computeReferenceTriggerCorrection(handle, words, 6, false, &result, inf, 0.0), 0);
  EXPECT_EQ(result, inf);

  // Values whose quotient by the period has no whole ticks keep it in the fraction.
  for (const auto& [x, period] : {std::pair{1.0, 0.0}, {-1.0, 0.0}, {1.0e30, 1.0}, {nan, 1.0}, {1.0, nan}}) {
    TimestampValue value{0, 0.0, period};
    // Values with no finite quotient, such as a zero or NaN period, NaN, or 1e30 against a period
    // of 1, leave wholeTicks at 0.
    value.assign(x);
    EXPECT_EQ(value.wholeTicks, 0u);
    // The round trip through value() is only expected to hold for a finite x with a finite,
    // nonzero period.
    if (std::isfinite(x) && std::isfinite(period) && period != 0.0) {
      EXPECT_EQ(value.value(), x);
    }
  }
}

TEST_F(TimestampsTest, SubtractionIsExactInWholeTicks) {
  TimestampValue a{5, 0.25, 2.0};
  // 5.25 - 3.75 ticks = 1.5 ticks: whole 1, fraction 0.5, and 1.5 x 2.0 = 3.0.
  a.subtract(TimestampValue{3, 0.75, 2.0});
  EXPECT_EQ(a.wholeTicks, 1u);
  EXPECT_EQ(a.fractionalTicks, 0.5);
  EXPECT_EQ(a.tickPeriod, 2.0);
  EXPECT_EQ(a.value(), 3.0);

  TimestampValue b{3, 0.5, 2.0};
  // 3.5 - 5.25 = -1.75 ticks: the magnitude is kept as 1 + 0.75 and the sign moves into the
  // period, so 1.75 x -2.0 = -3.5.
  b.subtract(TimestampValue{5, 0.25, 2.0});
  EXPECT_EQ(b.wholeTicks, 1u);
  EXPECT_EQ(b.fractionalTicks, 0.75);
  EXPECT_EQ(b.tickPeriod, -2.0);
  EXPECT_EQ(b.value(), -3.5);

  // Whole ticks beyond the exact range of a double stay exact.
  TimestampValue big{(uint64_t{1} << 60) + 3, 0.0, 1.0};
  // (2^60 + 3) - (2^60 + 0.5) = 2.5 ticks, exact because the whole parts are subtracted as
  // integers.
  big.subtract(TimestampValue{uint64_t{1} << 60, 0.5, 1.0});
  EXPECT_EQ(big.wholeTicks, 2u);
  EXPECT_EQ(big.fractionalTicks, 0.5);

  // Different periods go through the values.
  TimestampValue c{10, 0.0, 1.0};
  // 10 x 1.0 - 2 x 2.0 = 6, expressed in the left side's period of 1.0, so there are 6 whole
  // ticks.
  c.subtract(TimestampValue{2, 0.0, 2.0});
  EXPECT_EQ(c.value(), 6.0);
  EXPECT_EQ(c.wholeTicks, 6u);
}

}  // namespace
}  // namespace vqtest
