// Fixed-point values: record layout, quantization in every rounding mode,
// saturation, special doubles, exact comparison and the optional checks.
#include "status/FixedPoint/FixedPoint.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "status/errors/Exception.h"

namespace {

using namespace FixedPoint;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr uint64_t kAll = ~uint64_t{0};

FxpType S(int w, int i) { return makeFxpType(true, static_cast<uint8_t>(w), static_cast<int8_t>(i)); }
FxpType U(int w, int i) { return makeFxpType(false, static_cast<uint8_t>(w), static_cast<int8_t>(i)); }

std::string describe(FxpType t) {
  return std::string(t.isSigned ? "s" : "u") + std::to_string(t.wordLength) + "," + std::to_string(t.integerWordLength);
}

TEST(FixedPointRecords, LayoutAndDefaults) {
  const FxpType defaultType;
  EXPECT_EQ(defaultType.isSigned, 0);
  EXPECT_EQ(defaultType.wordLength, 1);
  EXPECT_EQ(defaultType.integerWordLength, 1);

  const FxpValue defaultValue;
  EXPECT_EQ(defaultValue.bits, 0u);
  EXPECT_EQ(defaultValue.type().wordLength, 1);
  EXPECT_EQ(toDouble(defaultValue), 0.0);

  // Bytes as the kernel blocks carry them.
  const FxpValue value(0x0102030405060708u, makeFxpType(true, 16, -2));
  unsigned char bytes[16];
  std::memcpy(bytes, &value, sizeof bytes);
  const unsigned char expected[16] = {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,
                                      0x01, 0x10, 0xFE, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(bytes, expected, sizeof bytes), 0);

  FxpType copy;
  copyFxpType(copy, value.type());
  EXPECT_EQ(std::memcmp(&copy, &value.descriptor, sizeof copy), 0);

  uint64_t words[2] = {1, 2};
  const FxpArrayRef array(words, U(8, 0));
  EXPECT_EQ(array.values, words);
  EXPECT_EQ(array.type.wordLength, 8);
}

struct QuantizeCase {
  FxpType type;
  double x;
  int32_t index;
  int64_t bits;
};

TEST(FixedPointQuantize, RoundingModesSaturationAndSpecialValues) {
  const QuantizeCase cases[] = {
      // Exact values need no rounding.
      {S(16, 1), 0.5, 2, 16384},
      {S(16, 1), -1.0, 2, -32768},
      {U(8, 0), 0.0, 2, 0},
      {S(8, 8), -0.0, 2, 0},
      // 0.3 x 2^15 = 9830.4
      {S(16, 1), 0.3, 2, 9830},
      {S(16, 1), 0.3, 6, 9831},
      {U(8, 0), 0.3, 1, 76},  // 76.8
      {U(8, 0), 0.3, 2, 77},
      {U(8, 0), 0.3, 4, 76},
      // Ties between integers: 2.5 (even below), 3.5 (odd below), -2.5.
      {S(8, 8), 2.5, 0, 2},
      {S(8, 8), 2.5, 1, 2},
      {S(8, 8), 2.5, 2, 3},
      {S(8, 8), 2.5, 3, 2},
      {S(8, 8), 2.5, 4, 2},
      {S(8, 8), 2.5, 5, 2},
      {S(8, 8), 2.5, 6, 3},
      {S(8, 8), 3.5, 0, 4},
      {S(8, 8), 3.5, 3, 4},
      {S(8, 8), 3.5, 2, 4},
      {S(8, 8), -2.5, 0, -2},
      {S(8, 8), -2.5, 1, -3},
      {S(8, 8), -2.5, 2, -2},
      {S(8, 8), -2.5, 3, -2},
      {S(8, 8), -2.5, 4, -2},
      {S(8, 8), -2.5, 5, -3},
      {S(8, 8), -2.5, 6, -2},
      {S(8, 8), -3.5, 3, -4},
      {S(8, 8), -3.5, 2, -3},
      // Off the tie, the nearest modes agree.
      {S(8, 8), -2.75, 1, -3},
      {S(8, 8), -2.75, 2, -3},
      {S(8, 8), -2.75, 3, -3},
      {S(8, 8), -2.75, 4, -2},
      {S(8, 8), -2.75, 6, -2},
      {S(8, 8), -2.25, 2, -2},
      {S(8, 8), -2.25, 3, -2},
      {S(8, 8), -2.25, 1, -3},
      {S(8, 8), 2.25, 6, 3},
      {S(8, 8), 2.75, 4, 2},
      // Indices beyond 0..6 round as 2.
      {S(8, 8), 2.5, 7, 3},
      {S(8, 8), 2.5, 9, 3},
      {S(8, 8), -2.5, 9, -2},
      {S(8, 8), 2.5, -1, 3},
      // Binary point outside the word: scale 2^-10 and 2^4.
      {S(8, -2), 0.001, 2, 1},
      {S(8, -2), -0.1, 2, -102},  // -102.4
      {U(4, 8), 40.0, 2, 3},       // 2.5 units of 16
      {U(4, 8), 40.0, 3, 2},
      {U(4, 8), 40.0, 1, 2},
      // Saturation, including a carry out of the top.
      {S(8, 8), 1000.0, 2, 127},
      {S(8, 8), -1000.0, 2, -128},
      {U(8, 8), -1.0, 2, 0},
      {U(8, 8), -0.4, 2, 0},
      {U(8, 8), 256.0, 2, 255},
      {U(8, 8), 255.4, 2, 255},
      {U(8, 8), 255.6, 2, 255},
      {S(8, 8), 127.5, 2, 127},
      {S(8, 8), -128.5, 2, -128},
      {S(8, 8), -128.5, 1, -128},
      {S(1, 1), 0.7, 2, 0},
      {S(1, 1), -0.7, 2, -1},
      {U(1, 0), 0.7, 1, 1},
      {U(1, 0), 0.2, 2, 0},
      // Full 64-bit words.
      {S(64, 64), -9223372036854775808.0, 2, std::numeric_limits<int64_t>::min()},
      {S(64, 64), 9223372036854775808.0, 2, std::numeric_limits<int64_t>::max()},
      {U(64, 64), 18446744073709551616.0, 2, static_cast<int64_t>(kAll)},
      {U(64, 64), 9223372036854775808.0, 2, std::numeric_limits<int64_t>::min()},
      // Values far below the least significant bit.
      {S(16, 1), 1e-300, 2, 0},
      {S(16, 1), 1e-300, 6, 1},
      {S(16, 1), -1e-300, 1, -1},
      {S(16, 1), -1e-300, 4, 0},
      {S(16, 1), 5e-324, 6, 1},
      {S(16, 1), -5e-324, 3, 0},
      // NaN is 0; infinities saturate.
      {S(16, 1), kNaN, 2, 0},
      {U(8, 8), kNaN, 6, 0},
      {S(16, 1), kInf, 2, 32767},
      {S(16, 1), -kInf, 2, -32768},
      {U(64, 0), kInf, 2, static_cast<int64_t>(kAll)},
      {U(8, 8), -kInf, 2, 0},
      {S(8, 127), kInf, 1, 127},
  };
  for (const QuantizeCase& c : cases) {
    SCOPED_TRACE(describe(c.type) + " x=" + std::to_string(c.x) + " index " + std::to_string(c.index));
    FxpValue value;
    double quantized = -123.0;
    const double returned = quantize(c.type, &value, &quantized, c.index, c.x);
    const double integer = c.type.isSigned ? static_cast<double>(c.bits)
                                           : static_cast<double>(static_cast<uint64_t>(c.bits));
    const double expected = std::ldexp(integer, c.type.integerWordLength - c.type.wordLength);
    EXPECT_EQ(value.bits, static_cast<uint64_t>(c.bits));
    EXPECT_EQ(std::memcmp(&value.descriptor, &c.type, sizeof c.type), 0);
    EXPECT_EQ(returned, expected);
    EXPECT_EQ(quantized, expected);
    EXPECT_EQ(toDouble(value), expected);
  }
}

TEST(FixedPointQuantize, DefaultRoundsHalfUp) {
  FxpValue value;
  EXPECT_EQ(quantizeDefault(S(8, 8), &value, -2.5), -2.0);
  EXPECT_EQ(static_cast<int64_t>(value.bits), -2);
  EXPECT_EQ(quantizeDefault(S(16, 1), &value, 0.3), 9830.0 / 32768.0);
  EXPECT_EQ(quantizeDefault(S(16, 1), nullptr, 0.3), 9830.0 / 32768.0);
}

// Against a long-double model: every value here is a multiple of
// 2^(i - w - k) with at most 53 significant bits, so the model is exact.
long double modelRound(long double units, int index) {
  const long double below = std::floor(units);
  const long double fraction = units - below;
  switch (index) {
    case 1:
    case 5:
      return below;
    case 6:
      return std::ceil(units);
    case 4:
      return std::trunc(units);
    case 2:
      return fraction >= 0.5L ? below + 1 : below;
    default:  // 0 and 3
      if (fraction != 0.5L) return fraction > 0.5L ? below + 1 : below;
      return std::fmod(below, 2.0L) == 0 ? below : below + 1;
  }
}

TEST(FixedPointQuantize, MatchesAnExactModelAcrossFormats) {
  std::mt19937_64 random(20240611);
  int checked = 0;
  for (int w : {1, 2, 8, 16, 24, 53}) {
    for (int i : {-3, 0, 1, w, w + 5}) {
      for (bool isSigned : {false, true}) {
        const FxpType type = makeFxpType(isSigned, static_cast<uint8_t>(w), static_cast<int8_t>(i));
        const long double low = isSigned ? -std::ldexp(1.0L, w - 1) : 0.0L;
        const long double high = isSigned ? std::ldexp(1.0L, w - 1) - 1 : std::ldexp(1.0L, w) - 1;
        for (int n = 0; n < 200; ++n) {
          const int k = static_cast<int>(random() % 7);
          const int span = std::min(52, w + k + 1);
          const int64_t numerator =
              static_cast<int64_t>(random() % (uint64_t{1} << span)) - (int64_t{1} << (span - 1));
          const double x = std::ldexp(static_cast<double>(numerator), i - w - k);
          const long double units = std::ldexp(static_cast<long double>(numerator), -k);
          for (int index = 0; index <= 6; ++index) {
            const long double rounded = std::clamp(modelRound(units, index), low, high);
            FxpValue value;
            const double result = quantize(type, &value, nullptr, index, x);
            ASSERT_EQ(static_cast<long double>(static_cast<int64_t>(value.bits)), rounded)
                << describe(type) << " x=" << x << " index " << index;
            ASSERT_EQ(result, static_cast<double>(std::ldexp(rounded, i - w)));
            ++checked;
          }
        }
      }
    }
  }
  EXPECT_GT(checked, 0);
}

TEST(FixedPointValues, ToDoubleReadsAllSixtyFourBits) {
  // The raw word is the value: signed words carry their sign extension up to
  // bit 63, so bits above the word length are not dropped.
  struct Case {
    uint64_t bits;
    FxpType type;
    double expected;
  };
  const Case cases[] = {
      {kAll, S(16, 1), -std::ldexp(1.0, -15)},            // sign-extended -1
      {0xFFFF, S(16, 1), 65535.0 / 32768.0},              // not sign-extended: a positive word
      {0x7FFF, S(16, 1), 32767.0 / 32768.0},
      {0xFFFFFFFFFFFF8000, S(16, 1), -1.0},
      {0x8000, S(16, 1), 1.0},
      {0xFFFF, U(16, 1), 65535.0 / 32768.0},
      {0xABCD0001, U(16, 16), 2882338817.0},             // bits above the word count
      {kAll, U(8, 8), 18446744073709551615.0},
      {uint64_t{1} << 63, S(64, 64), -9223372036854775808.0},
      {uint64_t{1} << 63, U(64, 64), 9223372036854775808.0},
      {5, U(4, 8), 80.0},
      {uint64_t{0} - 2, S(8, -2), -std::ldexp(1.0, -9)},  // a negative integer word length
      {1, U(64, -128), std::ldexp(1.0, -192)},
      {0xFF, U(8, 127), std::ldexp(255.0, 119)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.type) + " bits " + std::to_string(c.bits));
    EXPECT_EQ(toDouble(FxpValue(c.bits, c.type)), c.expected);
  }
  // What quantize writes reads back as the quantized double.
  for (const double x : {-0.75, -std::ldexp(1.0, -15), 0.3, -1.0}) {
    FxpValue value;
    const double quantized = quantizeDefault(S(16, 1), &value, x);
    EXPECT_EQ(toDouble(value), quantized) << x;
  }
}

TEST(FixedPointFxp, ToDoubleUsesAnExactPowerOfTwo) {
  struct Case {
    FXP value;
    double expected;
  };
  const Case cases[] = {
      {FXP(1, 1, -1073, false), 5e-324},
      {FXP(uint64_t{1} << 63, 64, -1010, false), std::ldexp(1.0, -1011)},
      // 2^-1075 is below the smallest power: 0, however large the bits.
      {FXP(uint64_t{1} << 63, 64, -1011, false), 0.0},
      {FXP(1, 1, 1025, false), kInf},
      {FXP(kAll, 8, 1100, true), -kInf},
      {FXP(0, 8, -300, true), 0.0},
  };
  for (size_t n = 0; n < std::size(cases); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(cases[n].value.toDouble(), cases[n].expected);
  }
  // Zero bits times an infinite power is NaN.
  EXPECT_TRUE(std::isnan(FXP(0, 1, 1100, false).toDouble()));
}

TEST(FixedPointValues, WordLengthsOutsideTheRangeAreUsedAsGiven) {
  // No check runs. The range follows from the word length as given, a shift
  // of 64 or more giving 0: unsigned words of 64 bits or more saturate at all
  // bits set, signed ones of 65 bits or more have the range 0 (minimum) to
  // all bits set (maximum), a word of no bits holds only 0. The bits are
  // stored under the caller's type and read back as the returned double.
  struct Case {
    FxpType type;
    double x;
    int32_t mode;
    uint64_t bits;
    double expected;
  };
  const Case cases[] = {
      // Unsigned, no bits: the range is 0..0.
      {U(0, 0), 1.0, 2, 0, 0.0},
      {U(0, 127), 1.0, 6, 0, 0.0},  // 127 bits dropped, rounded up to 1, saturated
      {U(0, -128), -3.0, 1, 0, 0.0},
      // Unsigned, 65 bits: the LSB is 2^(i-65), the maximum all 64 bits.
      {U(65, 1), 1.0, 2, kAll, 1.0},  // (2^64-1) x 2^-64 reads as 1.0
      {U(65, 1), 0.5, 2, uint64_t{1} << 63, 0.5},
      {U(65, 1), 0.3, 2, 0x13333333333333u << 10, 0.3},
      {U(65, 1), -1.0, 2, 0, 0.0},
      // Unsigned, 100 bits.
      {U(100, 0), 0.75, 2, kAll, std::ldexp(1.0, -36)},
      {U(100, 0), std::ldexp(1.0, -40), 2, uint64_t{1} << 60, std::ldexp(1.0, -40)},
      {U(100, 0), 0.0, 2, 0, 0.0},  // shifted left by 100: 0
      // Unsigned, 255 bits (the largest the field holds).
      {U(255, 127), 1.0, 2, kAll, std::ldexp(1.0, -64)},
      {U(255, 127), std::ldexp(1.0, -130), 2, 0, 0.0},  // a quarter LSB
      {U(255, 127), std::ldexp(1.0, -130), 6, 1, std::ldexp(1.0, -128)},
      {U(255, -128), kInf, 2, kAll, std::ldexp(1.0, -319)},
      // Signed, 65 bits or more: below 0 gives 0, anything else all bits set.
      {S(65, 1), -1.0, 2, 0, 0.0},
      {S(65, 1), 1.0, 2, kAll, -std::ldexp(1.0, -64)},
      {S(100, 0), 0.0, 2, kAll, -std::ldexp(1.0, -100)},
      {S(255, 127), -kInf, 2, 0, 0.0},
      // Signed, no bits: holds only 0, like the unsigned word of no bits.
      {S(0, 0), 1.0, 2, 0, 0.0},
      {S(0, 0), -1.0, 2, 0, 0.0},
      {S(0, 5), -100.0, 1, 0, 0.0},
      {S(0, 127), kInf, 2, 0, 0.0},
      // The nearest ordinary word: one signed bit, the range -1..0.
      {S(1, 1), 1.0, 2, 0, 0.0},
      {S(1, 1), -1.0, 2, kAll, -1.0},
      {S(1, 1), -5.0, 2, kAll, -1.0},
      {S(1, 1), -0.6, 2, kAll, -1.0},
      {S(1, 1), -0.4, 2, 0, 0.0},
      // Ordinary words.
      {S(16, 1), 0.3, 2, 9830, 9830.0 / 32768.0},
      {U(64, 0), 1.0, 2, kAll, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.type) + " x=" + std::to_string(c.x) + " mode " + std::to_string(c.mode));
    FxpValue value(7, U(8, 8));
    double quantized = 1.5;
    EXPECT_EQ(quantize(c.type, &value, &quantized, c.mode, c.x), c.expected);
    EXPECT_EQ(quantized, c.expected);
    EXPECT_EQ(value.bits, c.bits);
    EXPECT_EQ(std::memcmp(&value.descriptor, &c.type, sizeof c.type), 0);
    EXPECT_EQ(toDouble(value), c.expected);
  }

  // The format's extremes and LSB keep the word length too.
  EXPECT_EQ(FXP::maximum(65, 1, false).bits, kAll);
  EXPECT_EQ(FXP::maximum(65, 1, false).wordLength, 65);
  EXPECT_EQ(FXP::minimum(65, 1, true).bits, 0u);
  EXPECT_EQ(FXP::maximum(65, 1, true).bits, kAll);
  EXPECT_EQ(FXP::minimum(0, 0, true).bits, 0u);
  EXPECT_EQ(FXP::maximum(0, 0, true).bits, 0u);
  EXPECT_EQ(FXP::maximum(0, 0, false).bits, 0u);
  EXPECT_EQ(FXP::leastSignificantBit(65, 1).toDouble(), std::ldexp(1.0, -64));
  EXPECT_EQ(FXP::leastSignificantBit(0, -3).toDouble(), 0.125);

  // toDouble reads all 64 bits under the type's scale.
  EXPECT_EQ(toDouble(FxpValue(7, U(0, 0))), 7.0);
  EXPECT_EQ(toDouble(FxpValue(7, S(0, 1))), 14.0);
  EXPECT_EQ(toDouble(FxpValue(7, U(65, 1))), 7.0 * std::ldexp(1.0, -64));
  EXPECT_EQ(toDouble(FxpValue(7, S(255, 0))), 7.0 * std::ldexp(1.0, -255));
}

TEST(FixedPointFxp, FromDoubleIsExactAndMinimal) {
  struct Case {
    double x;
    int32_t wordLength, integerWordLength;
    bool isSigned;
    uint64_t bits;
  };
  const Case cases[] = {
      {1.0, 1, 1, false, 1},
      {0.75, 2, 0, false, 3},
      {3.0, 2, 2, false, 3},
      {0.3, 53, -1, false, 0x13333333333333},
      {-1.0, 1, 1, true, kAll},
      {-2.0, 1, 2, true, kAll},
      {-0.75, 3, 1, true, uint64_t{0} - 3},
      {-3.0, 3, 3, true, uint64_t{0} - 3},
      {0.0, 1, 1, true, 0},
      {-0.0, 1, 1, true, 0},
      {kNaN, 1, 1, false, 0},
      {kInf, 64, 32767, false, kAll},
      {-kInf, 64, 32767, true, uint64_t{1} << 63},
      {5e-324, 1, -1073, false, 1},
      {DBL_MAX, 53, 1024, false, (uint64_t{1} << 53) - 1},
      {-DBL_MAX, 54, 1025, true, uint64_t{0} - ((uint64_t{1} << 53) - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    const FXP value(c.x);
    EXPECT_EQ(value.wordLength, c.wordLength);
    EXPECT_EQ(value.integerWordLength, c.integerWordLength);
    EXPECT_EQ(value.isSigned, c.isSigned);
    EXPECT_EQ(value.bits, c.bits);
    if (std::isfinite(c.x)) {
      EXPECT_EQ(value.toDouble(), c.x);
    }
  }
}

TEST(FixedPointFxp, ExactComparisonAcrossFormats) {
  struct Case {
    FXP a, b;
    int order;
  };
  const FXP half(0x4000, 16, 1, true);
  const Case cases[] = {
      {FXP(1.0), half, 1},
      {FXP(0.5), half, 0},
      {FXP(0x8000, 16, 16, false), FXP(1, 1, 16, false), 0},  // 32768 both ways
      {FXP(kAll, 16, 1, true), FXP(0, 1, 1, false), -1},
      {FXP(kAll, 64, 0, true), FXP(1, 64, 0, false), -1},
      {FXP(uint64_t{1} << 63, 64, 64, true), FXP(uint64_t{1} << 63, 64, 64, false), -1},
      {FXP(kAll, 64, 64, false), FXP(uint64_t{1} << 63, 64, 65, false), -1},
      {FXP(kAll, 64, 0, false), FXP(1.0), -1},
      {FXP(kAll, 64, 64, false), FXP(kAll >> 1, 63, 64, false), 1},  // aligned: 2^64 - 1 against 2^64 - 2
      {FXP(-0.75), FXP(-0.5), -1},
      {FXP(-2.0), FXP(-2.0 + 1e-15), -1},
      {FXP(kInf), FXP(DBL_MAX), 1},
      {FXP(-kInf), FXP(-DBL_MAX), -1},
      {FXP(5e-324), FXP(0.0), 1},
      {FXP(0, 8, 100, true), FXP(0, 3, -7, false), 0},
  };
  for (size_t n = 0; n < std::size(cases); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(FXP::compare(cases[n].a, cases[n].b), cases[n].order);
    EXPECT_EQ(FXP::compare(cases[n].b, cases[n].a), -cases[n].order);
  }
}

TEST(FixedPointFxp, FormatExtremes) {
  struct Case {
    FXP value;
    double expected;
  };
  const Case cases[] = {
      {FXP::minimum(8, 8, true), -128.0},
      {FXP::maximum(8, 8, true), 127.0},
      {FXP::minimum(8, 8, false), 0.0},
      {FXP::maximum(8, 8, false), 255.0},
      {FXP::maximum(1, 1, true), 0.0},
      {FXP::minimum(1, 1, true), -1.0},
      {FXP::minimum(64, 64, true), -9223372036854775808.0},
      {FXP::maximum(64, 0, false), 1.0},  // 1 - 2^-64 rounds to 1
      {FXP::leastSignificantBit(16, 1), std::ldexp(1.0, -15)},
      {FXP::leastSignificantBit(4, 8), 16.0},
  };
  for (size_t n = 0; n < std::size(cases); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(cases[n].value.toDouble(), cases[n].expected);
  }
  EXPECT_EQ(FXP::maximum(64, 0, false).bits, kAll);
  EXPECT_EQ(FXP::minimum(64, 64, true).bits, uint64_t{1} << 63);
}

TEST(FixedPointFxp, ConversionsDroppingOrAddingManyBits) {
  struct Case {
    FXP source;
    int32_t w, i;
    bool isSigned;
    QuantizationMode mode;
    uint64_t bits;
  };
  using Q = QuantizationMode;
  const FXP justBelowOne(kAll, 64, 0, false);            // 1 - 2^-64
  const FXP tinyNegative(kAll, 64, 0, true);             // -2^-64
  const FXP exactHalf(uint64_t{1} << 63, 64, 0, false);  // 0.5 in 64 bits
  const FXP negativeHalf(uint64_t{1} << 63, 64, 0, true);   // -0.5 in 64 bits
  const Case cases[] = {
      // Drop of 126 bits: the whole source lies below the target's LSB.
      {justBelowOne, 8, 70, true, Q::kTruncate, 0},
      {justBelowOne, 8, 70, true, Q::kCeiling, 1},
      {justBelowOne, 8, 70, true, Q::kTowardZero, 0},
      {justBelowOne, 8, 70, true, Q::kRoundHalfUp, 0},
      {tinyNegative, 8, 70, true, Q::kFloor, kAll},
      {tinyNegative, 8, 70, true, Q::kCeiling, 0},
      {tinyNegative, 8, 70, true, Q::kTowardZero, 0},
      {tinyNegative, 8, 70, true, Q::kRoundHalfEven, 0},
      // Drop of exactly 64 bits to integers.
      {justBelowOne, 8, 8, true, Q::kRoundHalfUp, 1},
      {justBelowOne, 8, 8, true, Q::kTruncate, 0},
      {exactHalf, 8, 8, true, Q::kRoundHalfUp, 1},
      {exactHalf, 8, 8, true, Q::kRoundHalfEven, 0},
      {negativeHalf, 8, 8, true, Q::kRoundHalfUp, 0},
      {negativeHalf, 8, 8, true, Q::kRoundHalfEven, 0},
      {negativeHalf, 8, 8, true, Q::kTruncate, kAll},
      // All 64 bits with a carry out of the top saturates.
      {justBelowOne, 64, 0, true, Q::kNone, (uint64_t{1} << 63) - 1},
      {justBelowOne, 8, 1, true, Q::kRoundHalfUp, 127},
      {justBelowOne, 63, 0, false, Q::kRoundHalfUp, (uint64_t{1} << 63) - 1},
      {justBelowOne, 63, 0, false, Q::kTruncate, (uint64_t{1} << 63) - 1},
      // Widening shifts, in range and beyond 64 bits.
      {FXP(3, 2, 2, false), 64, 64, true, Q::kNone, 3},
      {FXP(3, 2, 2, false), 64, 2, false, Q::kNone, uint64_t{3} << 62},
      {FXP(0, 1, 1, true), 8, -100, true, Q::kNone, 0},
      {FXP(1, 1, 1, false), 8, -100, true, Q::kNone, 127},
      {FXP(kAll, 8, 8, true), 8, -100, true, Q::kNone, uint64_t{0} - 128},
      {FXP(kAll, 8, 8, true), 8, 8, false, Q::kNone, 0},
      {FXP(200, 8, 8, false), 8, 8, true, Q::kNone, 127},
  };
  for (size_t n = 0; n < std::size(cases); ++n) {
    SCOPED_TRACE(n);
    const Case& c = cases[n];
    const FXP result = c.source.convert(c.w, c.i, c.isSigned, c.mode);
    EXPECT_EQ(result.bits, c.bits);
    EXPECT_EQ(result.wordLength, c.w);
    EXPECT_EQ(result.integerWordLength, c.i);
    EXPECT_EQ(result.isSigned, c.isSigned);
  }
}

struct Report {
  std::string expression;
  std::string message;
};
std::vector<Report>* reports = nullptr;

void recordReport(const char* file, int line, const char* expression, const char* message) {
  EXPECT_NE(file, nullptr);
  EXPECT_GT(line, 0);
  reports->push_back({expression, message});
}

class FixedPointChecks : public ::testing::Test {
 protected:
  void SetUp() override { reports = &recorded; }
  void TearDown() override {
    assertionHandler = nullptr;
    reports = nullptr;
  }
  std::vector<Report> recorded;
};

TEST_F(FixedPointChecks, ReportOnlyThroughAnInstalledHandler) {
  using Q = QuantizationMode;
  struct Case {
    const char* name;
    void (*operation)();
    std::vector<std::string> messages;  // in the order reported; empty: nothing to report
  };
  const Case cases[] = {
      {"word length 0", [] { FXP(0, 0, 0, false); }, {"Wordlenth out of range"}},
      {"word length 65", [] { FXP(0, 65, 0, false); }, {"Wordlenth out of range"}},
      // 0 lies outside the signed 65-bit range 0 (minimum) to all bits set (maximum).
      {"signed word length 65", [] { FXP(0, 65, 0, true); }, {"Wordlenth out of range", "Value out of range"}},
      {"unsigned too wide", [] { FXP(256, 8, 8, false); }, {"Value out of range"}},
      {"signed not extended", [] { FXP(0x80, 8, 8, true); }, {"Value out of range"}},
      {"target word length", [] { FXP(1.0).convert(65, 1, false, Q::kRoundHalfUp); }, {"Wordlength out of range"}},
      {"unexpected rounding", [] { FXP(0.75).convert(1, 1, false, Q::kNone); },
       {"Quantization possible though caller didn't think so."}},
      {"unknown mode", [] { FXP(1.0).convert(8, 8, false, static_cast<Q>(9)); }, {"Unexpected Quantization Mode"}},
      // The minimum is built with the word length as given, so its construction reports it too.
      {"format minimum", [] { FXP::minimum(0, 0, true); }, {"Wordlength out of range", "Wordlenth out of range"}},
      {"valid value", [] { FXP(0x80, 8, 8, false); }, {}},
      {"exact conversion", [] { FXP(0.75).convert(8, 1, true, Q::kNone); }, {}},
      {"quantize", [] { quantize(makeFxpType(true, 16, 1), nullptr, nullptr, 2, 0.3); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    assertionHandler = nullptr;
    recorded.clear();
    c.operation();  // without a handler nothing is checked
    EXPECT_TRUE(recorded.empty());

    assertionHandler = &recordReport;
    c.operation();
    ASSERT_EQ(recorded.size(), c.messages.size());
    for (size_t k = 0; k < recorded.size(); ++k) {
      EXPECT_EQ(recorded[k].message, c.messages[k]);
      EXPECT_FALSE(recorded[k].expression.empty());
    }
  }
}

TEST_F(FixedPointChecks, UnknownModeRoundsHalfUp) {
  const FXP result = FXP(2.5).convert(8, 8, true, static_cast<QuantizationMode>(42));
  EXPECT_EQ(result.bits, 3u);
}

}  // namespace
