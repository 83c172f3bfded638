// The description of a kernel request block, as the request tables give it:
// fields with explicit offsets, sizes and alignments, and the compile-time
// check of a block against the rules every table obeys. Plain data with no
// dependencies, shared by the proxies, the simulated driver and the tests.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace sdihal::requests {

enum class tFieldType : uint8_t {
  kBool,
  kInt8,
  kUint8,
  kInt16,
  kUint16,
  kInt32,
  kUint32,
  kInt64,
  kUint64,
  kPtr,      // a caller address, 64 bits
  kFixed,    // FixedPoint::FxpValue, 16 bytes
  kFxpType,  // FixedPoint::FxpType, 4 bytes
  kString,   // nVQAPAL000::tBasicString record, 32 bytes
  kRecord,   // a record copied byte for byte
};

// What a field is to the method: caller code / kernel status, the result,
// an argument sent only, returned only, or sent and returned.
enum class tFieldRole : uint8_t { kStatus, kResult, kIn, kOut, kInOut };

struct tField {
  uint32_t offset;
  uint32_t size;
  uint32_t alignment;
  tFieldType type;
  tFieldRole role;
  const char* name;
  // An address field whose pointed-to bytes the table sizes: sizeScale bytes
  // per unit of the input field sizeField, or sizeScale bytes when sizeField
  // is null. sizeScale 0: the table does not say.
  const char* sizeField = nullptr;
  uint32_t sizeScale = 0;
  // An address field no field of the request sizes: the table's reason.
  const char* unsizedReason = nullptr;
};

// The input field's unsigned value, by name; 0 when the block has no such
// integer field.
inline uint64_t integerField(const tField* fields, size_t count, const uint8_t* block, const char* name) {
  for (size_t i = 0; i < count; ++i) {
    const tField& field = fields[i];
    if (field.type > tFieldType::kUint64 || field.type == tFieldType::kBool) continue;
    if (std::strcmp(field.name, name) != 0) continue;
    uint64_t value = 0;
    std::memcpy(&value, block + field.offset, field.size);  // little-endian
    const bool isSigned = field.type == tFieldType::kInt8 || field.type == tFieldType::kInt16 ||
                          field.type == tFieldType::kInt32 || field.type == tFieldType::kInt64;
    if (isSigned && field.size < 8 && (value >> (field.size * 8 - 1)) != 0) return 0;  // negative: nothing
    if (isSigned && field.size == 8 && static_cast<int64_t>(value) < 0) return 0;
    return value;
  }
  return 0;
}

// The size in bytes of what an address field points at, as the table gives
// it for this input block; 0 when it does not say (or on overflow).
inline uint64_t pointeeSize(const tField& field, const tField* fields, size_t count, const uint8_t* block) {
  if (field.type != tFieldType::kPtr || field.sizeScale == 0) return 0;
  if (field.sizeField == nullptr) return field.sizeScale;
  const uint64_t units = integerField(fields, count, block, field.sizeField);
  uint64_t bytes = 0;
  return __builtin_mul_overflow(units, uint64_t{field.sizeScale}, &bytes) ? 0 : bytes;
}

// The rules every block of a table obeys: fields in rising order, each at its
// alignment, none overlapping, all inside the block; exactly one 32-bit status
// field; a result only at offset 0 of an output block; and the block no
// longer than its last field rounded up to the largest alignment (a table may
// give a shorter block than that rounding, never a longer one).
template <size_t N>
constexpr bool isValidBlock(const tField (&fields)[N], uint32_t blockSize, bool output) {
  uint32_t end = 0;
  uint32_t largestAlignment = 1;
  int statusFields = 0;
  for (size_t i = 0; i < N; ++i) {
    const tField& field = fields[i];
    if (field.size == 0 || field.alignment == 0 || field.offset % field.alignment != 0) return false;
    if (field.offset < end) return false;
    end = field.offset + field.size;
    if (end > blockSize) return false;
    if (field.alignment > largestAlignment) largestAlignment = field.alignment;
    if (field.role == tFieldRole::kStatus) {
      if (field.type != tFieldType::kInt32) return false;
      ++statusFields;
    }
    if (field.role == tFieldRole::kResult && (!output || field.offset != 0)) return false;
    if (!output && (field.role == tFieldRole::kOut || field.role == tFieldRole::kResult)) return false;
    if (output && field.role == tFieldRole::kIn) return false;
  }
  const uint32_t rounded = (end + largestAlignment - 1) / largestAlignment * largestAlignment;
  return statusFields == 1 && blockSize >= end && blockSize <= rounded;
}

}  // namespace sdihal::requests
