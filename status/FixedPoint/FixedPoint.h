// Fixed-point values: the descriptor records that travel in kernel requests,
// and exact 64-bit fixed-point arithmetic for converting settings between
// doubles and register values with a chosen rounding and saturation.
#pragma once
#include <cstddef>
#include <cstdint>

namespace FixedPoint {

// Kernel-request layout: 3 bytes, carried as a 4-byte word whose last byte is
// padding. The represented value of raw bits is
// bits x 2^(integerWordLength - wordLength).
struct FxpType {
  uint8_t isSigned = 0;  // 1: two's complement, 0: unsigned
  uint8_t wordLength = 1;  // total bits, 1 to 64
  int8_t integerWordLength = 1;  // may be negative or exceed the word length
  uint8_t padding = 0;
};
static_assert(sizeof(FxpType) == 4);
static_assert(offsetof(FxpType, integerWordLength) == 2);

// Kernel-request layout, 16 bytes: the low word-length bits of `bits` hold the
// value (signed values sign-extended), then the type, then padding.
struct FxpValue {
  uint64_t bits = 0;
  FxpType descriptor{};
  uint8_t padding[4] = {};

  FxpValue() noexcept = default;
  FxpValue(uint64_t rawBits, FxpType type) noexcept : bits(rawBits), descriptor(type) {}
  FxpType type() const noexcept { return descriptor; }
};
static_assert(sizeof(FxpValue) == 16);
static_assert(offsetof(FxpValue, descriptor) == 8);

// Raw words that share one type.
struct FxpArrayRef {
  uint64_t* values;
  FxpType type;

  FxpArrayRef(uint64_t* arrayValues, FxpType arrayType) noexcept : values(arrayValues), type(arrayType) {}
};

FxpType makeFxpType(bool isSigned, uint8_t wordLength, int8_t integerWordLength) noexcept;
void copyFxpType(FxpType& destination, const FxpType& source) noexcept;

// Converts x to `type` with the rounding of `roundingIndex` (0 to 6; any other
// index rounds as 2) and saturation. Writes the raw bits with the type into
// *value and the double they represent into *quantized (either may be null)
// and returns that double. A word length outside 1..64 is used as given: an
// unsigned word of 64 bits or more saturates at all bits set, a signed one of
// 65 bits or more has the range 0 to all bits set, and a word of no bits holds
// only 0.
double quantize(FxpType type, FxpValue* value, double* quantized, int32_t roundingIndex, double x);
// quantize with rounding index 2.
double quantizeDefault(FxpType type, FxpValue* value, double x);
// The value that the raw bits represent under the value's type:
// bits x 2^(integerWordLength - wordLength), all 64 bits read as a signed
// integer when the type is signed and as an unsigned one otherwise, the power
// of two built exactly (0 below 2^-1074, infinity above 2^1023). Bits above
// the word length are not dropped: a signed value holds its sign extension.
double toDouble(const FxpValue& value);

enum class QuantizationMode : int32_t {
  kNone = 0,            // nearest, ties to even; the caller expects no rounding
  kTruncate = 1,        // toward minus infinity (drop the low bits)
  kRoundHalfUp = 2,     // nearest, ties toward plus infinity
  kRoundHalfEven = 3,   // nearest, ties to even
  kTowardZero = 4,
  kFloor = 5,           // toward minus infinity
  kCeiling = 6,         // toward plus infinity
};

// Optional check of the invariants; nothing is checked while it is null.
using AssertionHandler = void (*)(const char* file, int line, const char* expression, const char* message);
extern AssertionHandler assertionHandler;

// A fixed-point number: bits x 2^(integerWordLength - wordLength), the bits
// read as int64 when signed (sign-extended to 64 bits), uint64 otherwise.
class FXP {
 public:
  int32_t wordLength = 1;
  int32_t integerWordLength = 1;
  bool isSigned = false;
  uint64_t bits = 0;

  FXP() noexcept = default;
  FXP(uint64_t rawBits, int32_t wordLength, int32_t integerWordLength, bool isSigned) noexcept;
  // Exact: every double gets the smallest word length that holds it.
  explicit FXP(double x) noexcept;

  // This value in another format, rounded by `mode` and saturated.
  FXP convert(int32_t targetWordLength, int32_t targetIntegerWordLength, bool targetSigned,
              QuantizationMode mode) const noexcept;
  double toDouble() const noexcept;

  // -1, 0 or 1 by the represented values, formats aside.
  static int compare(const FXP& a, const FXP& b) noexcept;
  static FXP minimum(int32_t wordLength, int32_t integerWordLength, bool isSigned) noexcept;
  static FXP maximum(int32_t wordLength, int32_t integerWordLength, bool isSigned) noexcept;
  // One least significant bit of the format: 2^(integerWordLength - wordLength).
  static FXP leastSignificantBit(int32_t wordLength, int32_t integerWordLength) noexcept;
};

}  // namespace FixedPoint
