// Exact fixed-point arithmetic on 64-bit words. Shifts by 64 bits or more are
// spelled out rather than left to the processor.
#include "status/FixedPoint/FixedPoint.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>


namespace FixedPoint {

AssertionHandler assertionHandler = nullptr;

namespace {

#define FXP_CHECK(condition, message)                                         \
  do {                                                                        \
    const AssertionHandler handler_ = assertionHandler;                       \
    if (handler_ != nullptr && !(condition)) handler_(__FILE__, __LINE__, #condition, message); \
  } while (0)

constexpr uint64_t kAllBits = ~uint64_t{0};

uint64_t shiftLeft(uint64_t value, int64_t count) noexcept { return count >= 64 ? 0 : value << count; }
uint64_t shiftRightLogical(uint64_t value, int64_t count) noexcept { return count >= 64 ? 0 : value >> count; }
uint64_t shiftRightArithmetic(uint64_t value, int64_t count) noexcept {
  const int64_t signedValue = static_cast<int64_t>(value);
  if (count >= 64) return signedValue < 0 ? kAllBits : 0;
  return static_cast<uint64_t>(signedValue >> count);
}

// The extreme bits of a format, with the word length as given: a shift of 64
// or more gives 0, so an unsigned word of 64 bits or more has all bits as its
// maximum and a signed one of 65 bits or more the range 0 (minimum) to all
// bits (maximum). A signed word of no bits would need a shift by -1: it holds
// only 0, as an unsigned word of no bits does.
uint64_t minimumBits(int32_t wordLength, bool isSigned) noexcept {
  if (!isSigned || wordLength < 1) return 0;
  return shiftLeft(kAllBits, wordLength - 1);
}

uint64_t maximumBits(int32_t wordLength, bool isSigned) noexcept {
  if (isSigned) return wordLength < 1 ? 0 : shiftLeft(1, wordLength - 1) - 1;
  return shiftLeft(1, wordLength) - 1;
}

bool isNegative(uint64_t bits, bool isSigned) noexcept { return isSigned && static_cast<int64_t>(bits) < 0; }

bool bitsInRange(uint64_t bits, int32_t wordLength, bool isSigned) noexcept {
  if (isSigned) {
    const int64_t value = static_cast<int64_t>(bits);
    return value >= static_cast<int64_t>(minimumBits(wordLength, true)) &&
           value <= static_cast<int64_t>(maximumBits(wordLength, true));
  }
  return bits <= maximumBits(wordLength, false);
}

// A value as sign, magnitude and the exponent of its least significant bit.
struct Exact {
  int sign;
  uint64_t magnitude;
  int64_t exponent;
};

Exact exactOf(uint64_t bits, bool isSigned, int64_t exponent) noexcept {
  if (bits == 0) return {0, 0, exponent};
  if (isNegative(bits, isSigned)) return {-1, uint64_t{0} - bits, exponent};
  return {1, bits, exponent};
}

int compareExact(const Exact& a, const Exact& b) noexcept {
  if (a.sign != b.sign) return a.sign < b.sign ? -1 : 1;
  if (a.sign == 0) return 0;
  const int64_t topA = static_cast<int64_t>(std::bit_width(a.magnitude)) + a.exponent;
  const int64_t topB = static_cast<int64_t>(std::bit_width(b.magnitude)) + b.exponent;
  int order = 0;
  if (topA != topB) {
    order = topA < topB ? -1 : 1;
  } else {
    // Equal top bits: the exponents differ by less than 64, so aligning cannot overflow.
    uint64_t x = a.magnitude;
    uint64_t y = b.magnitude;
    if (a.exponent > b.exponent) {
      x <<= (a.exponent - b.exponent);
    } else {
      y <<= (b.exponent - a.exponent);
    }
    order = x < y ? -1 : (x > y ? 1 : 0);
  }
  return a.sign < 0 ? -order : order;
}

int64_t exponentOf(const FXP& value) noexcept {
  return static_cast<int64_t>(value.integerWordLength) - value.wordLength;
}

// Drops the `dropped` (>= 1) low bits of a value, rounding by `mode`.
uint64_t roundBits(uint64_t bits, bool isSigned, int64_t dropped, QuantizationMode mode) noexcept {
  const bool negative = isNegative(bits, isSigned);
  const uint64_t kept = isSigned ? shiftRightArithmetic(bits, dropped) : shiftRightLogical(bits, dropped);
  bool anyDropped = false;
  int halfOrder = 0;  // the dropped part against one half of the new LSB
  if (dropped > 64) {
    anyDropped = bits != 0;
    // The half is 2^(dropped-1) > 2^64: a negative value leaves more than it,
    // a non-negative one less.
    halfOrder = negative ? 1 : -1;
  } else {
    const uint64_t rest = dropped == 64 ? bits : bits & ((uint64_t{1} << dropped) - 1);
    const uint64_t half = uint64_t{1} << (dropped - 1);
    anyDropped = rest != 0;
    halfOrder = rest < half ? -1 : (rest > half ? 1 : 0);
  }
  bool up = false;
  switch (mode) {
    case QuantizationMode::kTruncate:
    case QuantizationMode::kFloor:
      up = false;
      break;
    case QuantizationMode::kCeiling:
      up = anyDropped;
      break;
    case QuantizationMode::kTowardZero:
      up = negative && anyDropped;
      break;
    case QuantizationMode::kNone:
    case QuantizationMode::kRoundHalfEven:
      up = halfOrder > 0 || (halfOrder == 0 && (kept & 1) != 0);
      break;
    case QuantizationMode::kRoundHalfUp:
    default:
      up = halfOrder >= 0;
      break;
  }
  // No overflow: at least one bit was dropped, so `kept` is below the top of its range.
  return kept + (up ? 1 : 0);
}

bool knownMode(QuantizationMode mode) noexcept {
  const auto index = static_cast<int32_t>(mode);
  return index >= 0 && index <= 6;
}

// 2^exponent built exactly: 0 below 2^-1074, subnormal powers down to
// 2^-1074, infinity above 2^1023.
double powerOfTwo(int64_t exponent) noexcept {
  if (exponent < -1074) return 0.0;
  if (exponent > 1023) return std::numeric_limits<double>::infinity();
  return std::ldexp(1.0, static_cast<int>(exponent));
}

// bits (signed or unsigned) times the exact power of two of the format.
double represented(uint64_t bits, bool isSigned, int64_t exponent) noexcept {
  const double integer =
      isSigned ? static_cast<double>(static_cast<int64_t>(bits)) : static_cast<double>(bits);
  return integer * powerOfTwo(exponent);
}

}  // namespace

FXP::FXP(uint64_t rawBits, int32_t wordLength_, int32_t integerWordLength_, bool isSigned_) noexcept
    : wordLength(wordLength_), integerWordLength(integerWordLength_), isSigned(isSigned_), bits(rawBits) {
  FXP_CHECK(wordLength >= 1 && wordLength <= 64, "Wordlenth out of range");
  FXP_CHECK(bitsInRange(bits, wordLength, isSigned), "Value out of range");
}

FXP::FXP(double x) noexcept {
  if (std::isnan(x)) {
    *this = FXP(0, 1, 1, false);
    return;
  }
  if (std::isinf(x)) {
    *this = x > 0 ? FXP(kAllBits, 64, 32767, false) : FXP(uint64_t{1} << 63, 64, 32767, true);
    return;
  }
  if (x == 0) {
    *this = FXP(0, 1, 1, true);
    return;
  }
  int exponent = 0;
  const double fraction = std::frexp(std::fabs(x), &exponent);  // in [0.5, 1)
  // The significand with its leading bit at bit 63; exact for every double.
  const uint64_t word = static_cast<uint64_t>(std::ldexp(fraction, 53)) << 11;
  const int trailing = std::countr_zero(word);
  const uint64_t magnitude = word >> trailing;
  const int32_t length = 64 - trailing;
  if (x > 0) {
    *this = FXP(magnitude, length, exponent, false);
  } else if (magnitude == 1) {
    // -2^k fits its own width as a negative number.
    *this = FXP(uint64_t{0} - magnitude, length, exponent, true);
  } else {
    *this = FXP(uint64_t{0} - magnitude, length + 1, exponent + 1, true);
  }
}

double FXP::toDouble() const noexcept { return represented(bits, isSigned, exponentOf(*this)); }

FXP FXP::convert(int32_t targetWordLength, int32_t targetIntegerWordLength, bool targetSigned,
                 QuantizationMode mode) const noexcept {
  FXP_CHECK(targetWordLength >= 1 && targetWordLength <= 64, "Wordlength out of range");
  FXP_CHECK(knownMode(mode), "Unexpected Quantization Mode");
  if (!knownMode(mode)) mode = QuantizationMode::kRoundHalfUp;
  const int32_t w = targetWordLength;
  const int64_t targetExponent = static_cast<int64_t>(targetIntegerWordLength) - w;
  const int64_t dropped = targetExponent - exponentOf(*this);

  uint64_t rounded = bits;
  int64_t roundedExponent = exponentOf(*this);
  if (dropped > 0) {
    FXP_CHECK(mode != QuantizationMode::kNone, "Quantization possible though caller didn't think so.");
    rounded = roundBits(bits, isSigned, dropped, mode);
    roundedExponent = targetExponent;
  }

  const Exact value = exactOf(rounded, isSigned, roundedExponent);
  uint64_t result = 0;
  if (compareExact(value, exactOf(minimumBits(w, targetSigned), targetSigned, targetExponent)) < 0) {
    result = minimumBits(w, targetSigned);
  } else if (compareExact(value, exactOf(maximumBits(w, targetSigned), targetSigned, targetExponent)) > 0) {
    result = maximumBits(w, targetSigned);
  } else {
    // In range: any shift of 64 or more can only meet a zero value here.
    result = shiftLeft(rounded, roundedExponent - targetExponent);
  }
  FXP converted;
  converted.wordLength = w;
  converted.integerWordLength = targetIntegerWordLength;
  converted.isSigned = targetSigned;
  converted.bits = result;
  return converted;
}

int FXP::compare(const FXP& a, const FXP& b) noexcept {
  return compareExact(exactOf(a.bits, a.isSigned, exponentOf(a)), exactOf(b.bits, b.isSigned, exponentOf(b)));
}

FXP FXP::minimum(int32_t wordLength, int32_t integerWordLength, bool isSigned) noexcept {
  FXP_CHECK(wordLength >= 1 && wordLength <= 64, "Wordlength out of range");
  return FXP(minimumBits(wordLength, isSigned), wordLength, integerWordLength, isSigned);
}

FXP FXP::maximum(int32_t wordLength, int32_t integerWordLength, bool isSigned) noexcept {
  FXP_CHECK(wordLength >= 1 && wordLength <= 64, "Wordlength out of range");
  return FXP(maximumBits(wordLength, isSigned), wordLength, integerWordLength, isSigned);
}

FXP FXP::leastSignificantBit(int32_t wordLength, int32_t integerWordLength) noexcept {
  FXP_CHECK(wordLength >= 1 && wordLength <= 64, "Wordlength out of range");
  const int64_t exponent = static_cast<int64_t>(integerWordLength) - wordLength;
  return FXP(1, 1, static_cast<int32_t>(exponent + 1), false);
}

FxpType makeFxpType(bool isSigned, uint8_t wordLength, int8_t integerWordLength) noexcept {
  FxpType type;
  type.isSigned = isSigned ? 1 : 0;
  type.wordLength = wordLength;
  type.integerWordLength = integerWordLength;
  return type;
}

void copyFxpType(FxpType& destination, const FxpType& source) noexcept { destination = source; }

double quantize(FxpType type, FxpValue* value, double* quantized, int32_t roundingIndex, double x) {
  const QuantizationMode mode = roundingIndex >= 0 && roundingIndex <= 6 ? static_cast<QuantizationMode>(roundingIndex)
                                                                         : QuantizationMode::kRoundHalfUp;
  const FXP result = FXP(x).convert(type.wordLength, type.integerWordLength, type.isSigned != 0, mode);
  const double represented = result.toDouble();
  if (value != nullptr) *value = FxpValue(result.bits, type);
  if (quantized != nullptr) *quantized = represented;
  return represented;
}

double quantizeDefault(FxpType type, FxpValue* value, double x) { return quantize(type, value, nullptr, 2, x); }

double toDouble(const FxpValue& value) {
  // All 64 bits are the value: a signed value carries its sign extension up
  // to bit 63, as quantize writes it.
  const FxpType type = value.type();
  return represented(value.bits, type.isSigned != 0, static_cast<int64_t>(type.integerWordLength) - type.wordLength);
}

}  // namespace FixedPoint
