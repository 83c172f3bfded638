// Stored form of configuration records: positional, big-endian, no tags, with
// a 32-bit count before every text, byte block and array. The reader decodes
// from a byte range, the writer appends to a growable byte vector. Neither
// throws for bad input: failures are codes in a platform status record.
#pragma once
#include <cstdint>
#include <vector>

#include "status/vqapal/containers.h"
#include "status/vqapal/tStatus.h"

namespace sdiSerialization {

// Warning: a value runs past the end of the input.
inline constexpr int64_t kEndOfData = 52012;
// A record ended inside its stored form.
inline constexpr int64_t kErrorRecordTruncated = -1074098027;
// A stored version is older than the oldest this code reads.
inline constexpr int64_t kErrorVersionNotSupported = -1074098135;
// A stored minimum read (or write) version is newer than this code.
inline constexpr int64_t kErrorVersionTooNew = -1074098133;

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

class tDataReader {
 public:
  // Reads size bytes from start (null only when size is 0). The stored
  // values are big-endian, so every user sets swap.
  tDataReader(const void* start, uint64_t size, bool swap = true) noexcept;

  // Scalars yield 0 and consume nothing once the read has stopped or when
  // they do not fit; the latter sets the end-of-data warning.
  uint8_t readU8(nVQAPALS100::tStatus& status) noexcept;
  uint16_t readU16(nVQAPALS100::tStatus& status) noexcept;
  uint32_t readU32(nVQAPALS100::tStatus& status) noexcept;

  // Text and byte block: a count, then the bytes. A count beyond the bytes
  // left is end of data before anything is allocated; a failed allocation
  // of the text is -52000.
  void readString(sdihal::nVQAPAL000::tBasicString& text, nVQAPALS100::tStatus& status) noexcept;
  void readByteArray(std::vector<uint8_t>& block, nVQAPALS100::tStatus& status);

  // An array count, checked against the bytes left: elements of at least
  // minimumElementSize bytes each must fit, else end of data. Returns
  // whether the elements are to be read.
  bool readCount(uint64_t minimumElementSize, uint32_t& count, nVQAPALS100::tStatus& status) noexcept;

  // Reads an array of records: count, resize, then each element with its
  // readFields until the count or until the read stops.
  template <class Element>
  void readArray(std::vector<Element>& elements, uint64_t minimumElementSize, nVQAPALS100::tStatus& status) {
    uint32_t count = 0;
    if (!readCount(minimumElementSize, count, status)) {
      return;
    }
    elements.resize(count);
    for (Element& element : elements) {
      if (stopped(status)) {
        return;
      }
      element.readFields(*this, status);
    }
  }

  uint64_t size() const noexcept { return size_; }
  uint64_t position() const noexcept { return position_; }
  uint64_t remaining() const noexcept { return size_ - position_; }

 private:
  // The next n bytes, or null (with the end-of-data warning) when they do not fit.
  const uint8_t* take(uint64_t n, nVQAPALS100::tStatus& status) noexcept;

  const uint8_t* start_;
  uint64_t size_;
  uint64_t position_ = 0;
  bool swap_;
};

class tDataWriter {
 public:
  explicit tDataWriter(sdihal::nVQAPAL000::tVector<char>& output, bool swap = true) noexcept
      : output_(output), swap_(swap) {}

  // Nothing is appended once the status holds an error; an output that
  // cannot grow is -52000 on that append and every later one.
  void writeU8(uint8_t value, nVQAPALS100::tStatus& status) noexcept;
  void writeU16(uint16_t value, nVQAPALS100::tStatus& status) noexcept;
  void writeU32(uint32_t value, nVQAPALS100::tStatus& status) noexcept;
  // A count; one that does not fit in 32 bits is -52005.
  void writeCount(uint64_t count, nVQAPALS100::tStatus& status) noexcept;
  void writeString(const sdihal::nVQAPAL000::tBasicString& text, nVQAPALS100::tStatus& status) noexcept;
  void writeByteArray(const std::vector<uint8_t>& block, nVQAPALS100::tStatus& status) noexcept;
  void appendBytes(const void* bytes, uint64_t count, nVQAPALS100::tStatus& status) noexcept;

  template <class Element>
  void writeArray(const std::vector<Element>& elements, nVQAPALS100::tStatus& status) {
    writeCount(elements.size(), status);
    for (const Element& element : elements) {
      if (status.isError()) {
        return;
      }
      element.writeFields(*this, status);
    }
  }

 private:
  void writeScalar(const void* value, uint64_t width, nVQAPALS100::tStatus& status) noexcept;

  sdihal::nVQAPAL000::tVector<char>& output_;
  bool swap_;
};

}  // namespace sdiSerialization
