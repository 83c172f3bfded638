// Stored form of calibration and configuration records: positional,
// big-endian, no tags, with a 32-bit count before every text, byte block and
// array. The reader decodes from a byte range, the writer appends to a
// growable byte vector. Neither throws for bad input: failures are codes in a
// platform status record, and nothing is read or written once it holds an
// error.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "status/vqapal/containers.h"
#include "status/vqapal/tStatus.h"

namespace CalDataC {
// {f64, f64}, the element of the reader's and writer's pair arrays.
struct DoublePair;
// {Filter[,], f64, f64}: a grid of equalizer filters and its two values.
template <class Filter>
struct EqFilterGrid;
}  // namespace CalDataC

namespace sdiSerialization {

// Warning: a value runs past the end of the input.
inline constexpr int64_t kEndOfData = 52012;
// A record ended inside its stored form.
inline constexpr int64_t kErrorRecordTruncated = -1074098027;
// A stored version is older than the oldest this code reads.
inline constexpr int64_t kErrorVersionNotSupported = -1074098135;
// A stored minimum read (or write) version is newer than this code.
inline constexpr int64_t kErrorVersionTooNew = -1074098133;
// A count that does not fit in 32 bits, or a grid with a short row.
inline constexpr int64_t kErrorInvalidParameter = -52005;

inline constexpr const char* kComponent = "internal_sdi_hal24u";

// True once a read should stop: an error, or the input ran out.
inline bool stopped(const nVQAPALS100::tStatus& status) noexcept {
  return status.code < 0 || status.code == kEndOfData;
}

// Turns a remaining end-of-data warning into the record error, in place: the
// location recorded with the warning stays.
inline void finishRecord(nVQAPALS100::tStatus& status) noexcept {
  if (status.code == kEndOfData) {
    status.code = kErrorRecordTruncated;
  }
}

// A 128-bit value, low half first in memory; stored as one big-endian number.
struct uint128 {
  uint64_t low = 0;
  uint64_t high = 0;
  bool operator==(const uint128&) const = default;
};

// The unsigned integer of a scalar's width, through which it is encoded.
template <class T>
using BitsOf = std::conditional_t<sizeof(T) == 1, uint8_t,
                                  std::conditional_t<sizeof(T) == 2, uint16_t,
                                                     std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;

// Reverses the bytes of an unsigned integer.
template <class U>
constexpr U byteSwap(U value) noexcept {
  if constexpr (sizeof(U) == 1) {
    return value;
  } else if constexpr (sizeof(U) == 2) {
    return __builtin_bswap16(value);
  } else if constexpr (sizeof(U) == 4) {
    return __builtin_bswap32(value);
  } else {
    return __builtin_bswap64(value);
  }
}

template <class T>
inline constexpr bool kIsScalar = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;

// A product of counts, saturated: a product that cannot be held cannot fit
// the input either.
inline uint64_t countProduct(uint64_t a, uint64_t b) noexcept {
  return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

// The memory of one row (plane) of a grid: its vector and its elements,
// saturated.
inline uint64_t rowMemory(uint64_t vectorSize, uint64_t elements) noexcept {
  return elements > UINT64_MAX - vectorSize ? UINT64_MAX : vectorSize + elements;
}

class tDataReader {
 public:
  // Reads size bytes from start (null only when size is 0). The stored
  // values are big-endian, so every user sets swap.
  tDataReader(const void* start, uint64_t size, bool swap = true) noexcept;

  // A scalar of any width. Yields 0 and consumes nothing once the read has
  // stopped or when it does not fit; the latter sets the end-of-data warning.
  template <class T>
  T readScalar(nVQAPALS100::tStatus& status) noexcept {
    static_assert(kIsScalar<T>);
    const uint8_t* bytes = take(sizeof(T), status);
    return bytes != nullptr ? decode<T>(bytes) : T{};
  }
  uint8_t readU8(nVQAPALS100::tStatus& status) noexcept { return readScalar<uint8_t>(status); }
  uint16_t readU16(nVQAPALS100::tStatus& status) noexcept { return readScalar<uint16_t>(status); }
  uint32_t readU32(nVQAPALS100::tStatus& status) noexcept { return readScalar<uint32_t>(status); }
  int32_t readI32(nVQAPALS100::tStatus& status) noexcept { return readScalar<int32_t>(status); }
  int64_t readI64(nVQAPALS100::tStatus& status) noexcept { return readScalar<int64_t>(status); }
  float readF32(nVQAPALS100::tStatus& status) noexcept { return readScalar<float>(status); }
  double readF64(nVQAPALS100::tStatus& status) noexcept { return readScalar<double>(status); }
  bool readBool(nVQAPALS100::tStatus& status) noexcept { return readU8(status) != 0; }
  void read128(uint128& value, nVQAPALS100::tStatus& status) noexcept;

  // count scalars back to back into destination; all or nothing.
  template <class T>
  void readScalars(T* destination, uint64_t count, nVQAPALS100::tStatus& status) noexcept {
    static_assert(kIsScalar<T>);
    if (count == 0) {
      return;  // an empty row may have no storage at all
    }
    const uint8_t* bytes = take(count * sizeof(T), status);
    if (bytes == nullptr) {
      return;
    }
    if (!swap_ || sizeof(T) == 1) {
      std::memcpy(destination, bytes, count * sizeof(T));
      return;
    }
    for (uint64_t k = 0; k < count; ++k) {
      destination[k] = decode<T>(bytes + k * sizeof(T));
    }
  }

  // Text: a count, then the bytes. A count beyond the bytes left is end of
  // data before anything is allocated; a failed allocation of the text is
  // -52000.
  void readString(sdihal::nVQAPAL000::tBasicString& text, nVQAPALS100::tStatus& status) noexcept;
  // Byte block and bool[]: a count, then one byte per element. The block
  // takes the count's size as long as sizable() allows it; a block cut short
  // by the end of the input keeps the bytes present, the next element is 0
  // and the end-of-data warning is set.
  void readByteArray(std::vector<uint8_t>& block, nVQAPALS100::tStatus& status);
  void readBoolArray(std::vector<bool>& values, nVQAPALS100::tStatus& status);

  // T[]: a count, then the elements. Nothing once the read has stopped. The
  // array takes the count as its size as long as sizable() allows it
  // (elements below it keep their values, added ones are 0); the elements
  // are read until the input ends, and the one at which it ends reads as 0
  // (a pair as two values, each 0 where missing) with the end-of-data
  // warning.
  void readI16Array(std::vector<int16_t>& values, nVQAPALS100::tStatus& status);
  void readU32Array(std::vector<uint32_t>& values, nVQAPALS100::tStatus& status);
  void readI32Array(std::vector<int32_t>& values, nVQAPALS100::tStatus& status);
  void readFloatArray(std::vector<float>& values, nVQAPALS100::tStatus& status);
  void readDoubleArray(std::vector<double>& values, nVQAPALS100::tStatus& status);
  void readDoublePairArray(std::vector<CalDataC::DoublePair>& pairs, nVQAPALS100::tStatus& status);

  // T[,]: rows and columns, then the elements row by row. Nothing once the
  // status holds an error. The grid takes the counts read (one that the
  // input ends before reads as 0) unless they reach far beyond the input:
  // rows without columns come from takeByteless(), other rows from
  // sizable(). Once the input has ended the remaining elements read as 0.
  void read2DDoubleArray(std::vector<std::vector<double>>& rows, nVQAPALS100::tStatus& status);
  void read2DFloatArray(std::vector<std::vector<float>>& rows, nVQAPALS100::tStatus& status);

  // Whether a container of count things, each at least minimumSize stored
  // bytes and elementMemory bytes in memory, may take its stored size. It
  // may when they can all still be present. When the input ends before
  // them, it still may within the read's allowance for memory beyond its
  // input (twice the input's size plus 2^20 bytes over the whole read), so
  // that a container cut short by the end of the input is sized as stored
  // while a count far beyond the input sizes nothing: that is end of data.
  bool sizable(uint64_t count, uint64_t minimumSize, uint64_t elementMemory, nVQAPALS100::tStatus& status) noexcept;

  // A count of things that take at least minimumSize stored bytes each,
  // checked against the bytes left before anything is sized by it: a count
  // that cannot fit is end of data. Returns whether the things are to be read.
  bool readCount(uint64_t minimumSize, uint32_t& count, nVQAPALS100::tStatus& status) noexcept;
  // Whether count things of at least minimumSize bytes each can still be
  // present; when not, sets end of data.
  bool fits(uint64_t count, uint64_t minimumSize, nVQAPALS100::tStatus& status) noexcept;

  // Takes count things that occupy no stored bytes (rows of a grid without
  // columns, planes without rows) from what one read may hold of them: twice
  // the input's size plus 2^20 over the whole read, so that their cost in
  // memory stays proportional to the input. Beyond it, end of data. Also
  // taken after the input has ended (a grid whose column count is missing
  // still makes its rows); nothing once the status holds an error.
  bool takeByteless(uint64_t count, nVQAPALS100::tStatus& status) noexcept;

  // Whether a T[,] of rows x columns, each element at least minimumSize
  // stored bytes, may be sized as stored: rows without columns are taken
  // with takeByteless(), other rows checked with sizable().
  template <class T>
  bool gridSizable(uint32_t rows, uint32_t columns, uint64_t minimumSize, nVQAPALS100::tStatus& status) noexcept {
    return columns == 0 ? takeByteless(rows, status)
                        : sizable(rows, columns * minimumSize,
                                  rowMemory(sizeof(std::vector<T>), countProduct(columns, sizeof(T))), status);
  }

  uint64_t size() const noexcept { return size_; }
  uint64_t position() const noexcept { return position_; }
  uint64_t remaining() const noexcept { return size_ - position_; }

 private:
  // The next n bytes, or null (with the end-of-data warning) when they do not fit.
  const uint8_t* take(uint64_t n, nVQAPALS100::tStatus& status) noexcept;
  template <class Store>
  void readElementBytes(uint64_t count, Store store, nVQAPALS100::tStatus& status) noexcept;
  template <class T>
  void readScalarArray(std::vector<T>& values, nVQAPALS100::tStatus& status);
  template <class T>
  void readScalarGrid(std::vector<std::vector<T>>& rows, nVQAPALS100::tStatus& status);
  template <class T>
  void readScalarElements(T* values, uint64_t count, bool pastEndOfData, nVQAPALS100::tStatus& status) noexcept;

  template <class T>
  T decode(const uint8_t* bytes) const noexcept {
    BitsOf<T> bits;
    std::memcpy(&bits, bytes, sizeof(T));
    if (swap_) {
      bits = byteSwap(bits);
    }
    return std::bit_cast<T>(bits);
  }

  const uint8_t* start_;
  uint64_t size_;
  uint64_t position_ = 0;
  uint64_t byteless_;
  uint64_t beyondInput_;
  bool swap_;
};

class tDataWriter {
 public:
  using Output = sdihal::nVQAPAL000::tVector<char>;

  // The writer's way to its output: the address of the byte vector. The
  // writer's user builds it beside the writer and keeps it while writing.
  struct OutputHolder {
    Output* vector = nullptr;
  };

  // Appends to the vector that output holds.
  explicit tDataWriter(OutputHolder& output, bool swap = true) noexcept : output_(output), swap_(swap) {}
  // Appends to output, whose address the writer holds itself.
  explicit tDataWriter(Output& output, bool swap = true) noexcept
      : ownOutput_{&output}, output_(ownOutput_), swap_(swap) {}
  tDataWriter(const tDataWriter&) = delete;
  tDataWriter& operator=(const tDataWriter&) = delete;

  // Nothing is appended once the status holds an error; an output that
  // cannot grow is -52000 on that append and every later one.
  template <class T>
  void writeScalar(T value, nVQAPALS100::tStatus& status) noexcept {
    static_assert(kIsScalar<T>);
    writeScalars(&value, 1, status);
  }
  // One scalar of width bytes at value (1, 2, 4 or 8; nothing for 0).
  void writeBytes(const void* value, uint64_t width, nVQAPALS100::tStatus& status) noexcept;
  void writeU8(uint8_t value, nVQAPALS100::tStatus& status) noexcept { writeScalar(value, status); }
  void writeU16(uint16_t value, nVQAPALS100::tStatus& status) noexcept { writeScalar(value, status); }
  void writeU32(uint32_t value, nVQAPALS100::tStatus& status) noexcept { writeScalar(value, status); }
  void writeBool(bool value, nVQAPALS100::tStatus& status) noexcept { writeU8(value ? 1 : 0, status); }
  void write128(const uint128& value, nVQAPALS100::tStatus& status) noexcept;

  template <class T>
  void writeScalars(const T* values, uint64_t count, nVQAPALS100::tStatus& status) noexcept {
    static_assert(kIsScalar<T>);
    if (count == 0) {
      return;  // an empty row may have no storage at all
    }
    char* out = room(count * sizeof(T), status);
    if (out == nullptr) {
      return;
    }
    if (!swap_ || sizeof(T) == 1) {
      std::memcpy(out, values, count * sizeof(T));
      return;
    }
    for (uint64_t k = 0; k < count; ++k) {
      const BitsOf<T> bits = byteSwap(std::bit_cast<BitsOf<T>>(values[k]));
      std::memcpy(out + k * sizeof(T), &bits, sizeof(T));
    }
  }

  // A count; one that does not fit in 32 bits is -52005.
  void writeCount(uint64_t count, nVQAPALS100::tStatus& status) noexcept;
  void writeString(const sdihal::nVQAPAL000::tBasicString& text, nVQAPALS100::tStatus& status) noexcept;
  void writeByteArray(const std::vector<uint8_t>& block, nVQAPALS100::tStatus& status) noexcept;
  void writeBoolArray(const std::vector<bool>& values, nVQAPALS100::tStatus& status) noexcept;
  void writeEmpty2DArray(nVQAPALS100::tStatus& status) noexcept;
  void writeEmpty3DArray(nVQAPALS100::tStatus& status) noexcept;
  // The output's own single-byte append: the byte is stored unless the
  // output cannot grow (-52000); the status is not tested first.
  void appendByte(uint8_t byte, nVQAPALS100::tStatus& status) noexcept;
  void appendBytes(const void* bytes, uint64_t count, nVQAPALS100::tStatus& status) noexcept;

  // T[]: the count, then every element while no error is held (a count that
  // does not fit in 32 bits is -52005). Defined for uint32_t, int32_t,
  // float, double and tBasicString here, for CalDataC::Uid with that class.
  template <class T>
  void writeArray(const std::vector<T>& values, nVQAPALS100::tStatus& status) noexcept;
  // {f64, f64}[].
  void writeDoublePairArray(const std::vector<CalDataC::DoublePair>& pairs, nVQAPALS100::tStatus& status) noexcept;
  // T[,]: nothing with an error; no rows: writeEmpty2DArray(); otherwise the
  // row count, the first row's length as the column count and that many
  // elements of every row. A row shorter than the first is -52005 before
  // anything of the grid is written. Defined for double here and for the
  // record grids that kNamedGridWriter lists, each with its class.
  template <class T>
  void write2dArray(const std::vector<std::vector<T>>& rows, nVQAPALS100::tStatus& status) noexcept;
  // {T[,], f64, f64}: the grid as above, then its two values. Defined for
  // CalDataC::WidebandEqConfigTableFilter with that class.
  template <class T>
  void write2dArray(const CalDataC::EqFilterGrid<T>& group, nVQAPALS100::tStatus& status) noexcept;

 private:
  // Appends count bytes to the output and returns where to store them, or
  // null: with an error status, or with -52000 when the output cannot grow.
  // The output grows as count single appends would grow it.
  char* room(uint64_t count, nVQAPALS100::tStatus& status) noexcept;
  template <class T>
  void writeScalarArray(const std::vector<T>& values, nVQAPALS100::tStatus& status) noexcept;

  OutputHolder ownOutput_;
  OutputHolder& output_;
  bool swap_;
};

// Element types whose grids (T[,]) the writer writes with a write2dArray<T>
// of its own; the field codecs take that path for them. A record class sets
// it beside the declaration of its write2dArray.
template <class T>
inline constexpr bool kNamedGridWriter = std::is_same_v<T, double>;

template <>
void tDataWriter::writeArray<uint32_t>(const std::vector<uint32_t>& values, nVQAPALS100::tStatus& status) noexcept;
template <>
void tDataWriter::writeArray<int32_t>(const std::vector<int32_t>& values, nVQAPALS100::tStatus& status) noexcept;
template <>
void tDataWriter::writeArray<float>(const std::vector<float>& values, nVQAPALS100::tStatus& status) noexcept;
template <>
void tDataWriter::writeArray<double>(const std::vector<double>& values, nVQAPALS100::tStatus& status) noexcept;
template <>
void tDataWriter::writeArray<sdihal::nVQAPAL000::tBasicString>(
    const std::vector<sdihal::nVQAPAL000::tBasicString>& values, nVQAPALS100::tStatus& status) noexcept;
template <>
void tDataWriter::write2dArray<double>(const std::vector<std::vector<double>>& rows,
                                       nVQAPALS100::tStatus& status) noexcept;

}  // namespace sdiSerialization
