/*
 * Implements the positional reader and writer for stored records. The reader hands out bytes only
 * through take, which advances a position and sets the end-of-data warning when a request
 * overruns. Every typed read goes through take and yields 0 when it fails. Texts, byte blocks and
 * arrays first read a 32-bit count and check it against the bytes left. The writer appends to its
 * output vector through appendBytes, which does nothing once the status holds an error.
 */
#include "dataserver/Serialization/DataSerializer.h"

#include <cstring>

namespace sdiSerialization {

namespace {

constexpr const char* kComponent = "internal_sdi_hal24u";
// Where a failed output vector is reported from.
constexpr const char* kVectorStatusFile = "protons/status/stlStatus";
constexpr uint64_t kVectorStatusLine = 34;

// A zero byte that an empty input range points at.
constexpr uint8_t kNoBytes = 0;

// Shifts in one byte at a time. With swap, bytes {0x12, 0x34} give 0x12, then 0x1234 (big-endian);
// without swap, they are read from the end and give 0x3412.
template <class T>
T decode(const uint8_t* bytes, bool swap) noexcept {
  T value = 0;
  for (size_t k = 0; k < sizeof(T); ++k) {
    const size_t from = swap ? k : sizeof(T) - 1 - k;
    value = static_cast<T>((value << 8) | bytes[from]);
  }
  return value;
}

}  // namespace

// A null start becomes a pointer to kNoBytes with size 0, so take never adds an offset to a null
// pointer.
tDataReader::tDataReader(const void* start, uint64_t size, bool swap) noexcept
    : start_(start != nullptr ? static_cast<const uint8_t*>(start) : &kNoBytes),
      size_(start != nullptr ? size : 0),
      swap_(swap) {}

// Checking stopped first means a read that has already stopped consumes nothing further.
const uint8_t* tDataReader::take(uint64_t n, nVQAPALS100::tStatus& status) noexcept {
  if (stopped(status)) {
    return nullptr;
  }
  // Comparing n against remaining, rather than adding n to the position, cannot overflow for a
  // huge n.
  if (n > remaining()) {
    status.setCode(kEndOfData, kComponent, __FILE__, __LINE__);
    return nullptr;
  }
  const uint8_t* bytes = start_ + position_;
  position_ += n;
  return bytes;
}

uint8_t tDataReader::readU8(nVQAPALS100::tStatus& status) noexcept {
  const uint8_t* bytes = take(1, status);
  return bytes != nullptr ? bytes[0] : 0;
}

uint16_t tDataReader::readU16(nVQAPALS100::tStatus& status) noexcept {
  const uint8_t* bytes = take(2, status);
  return bytes != nullptr ? decode<uint16_t>(bytes, swap_) : 0;
}

uint32_t tDataReader::readU32(nVQAPALS100::tStatus& status) noexcept {
  const uint8_t* bytes = take(4, status);
  return bytes != nullptr ? decode<uint32_t>(bytes, swap_) : 0;
}

void tDataReader::readString(sdihal::nVQAPAL000::tBasicString& text, nVQAPALS100::tStatus& status) noexcept {
  const uint32_t count = readU32(status);
  if (stopped(status)) {
    return;
  }
  // The untrusted count is checked against the bytes left inside take, before assignBytes
  // allocates anything.
  const uint8_t* bytes = take(count, status);
  if (bytes == nullptr) {
    return;
  }
  text.assignBytes(bytes, count);
  if (text.failed()) {
    status.setCode(nVQAPALS100::tStatus::kMemoryFull, kComponent, __FILE__, __LINE__);
  }
}

void tDataReader::readByteArray(std::vector<uint8_t>& block, nVQAPALS100::tStatus& status) {
  const uint32_t count = readU32(status);
  if (stopped(status)) {
    return;
  }
  const uint8_t* bytes = take(count, status);
  if (bytes != nullptr) {
    block.assign(bytes, bytes + count);
  }
}

bool tDataReader::readCount(uint64_t minimumElementSize, uint32_t& count, nVQAPALS100::tStatus& status) noexcept {
  count = readU32(status);
  if (stopped(status)) {
    return false;
  }
  // Dividing instead of multiplying avoids overflow: with 10 bytes left and a minimum element size
  // of 4, 10/4 = 2, so a count of 3 is refused. A minimum of 0 skips the check.
  if (minimumElementSize > 0 && count > remaining() / minimumElementSize) {
    status.setCode(kEndOfData, kComponent, __FILE__, __LINE__);
    return false;
  }
  return true;
}

void tDataWriter::appendBytes(const void* bytes, uint64_t count, nVQAPALS100::tStatus& status) noexcept {
  if (status.isError() || count == 0) {
    return;
  }
  const uint64_t end = output_.size();
  // A vector that failed earlier stays failed, so every later append also reports -52000.
  if (output_.failed() || !output_.makeRoom(end, count)) {
    status.setCode(nVQAPALS100::tStatus::kMemoryFull, kComponent, kVectorStatusFile, kVectorStatusLine);
    return;
  }
  std::memcpy(output_.data() + end, bytes, count);
  // The size is raised only after the copy, so the new bytes become part of the output all at
  // once.
  output_.setSize(end + count);
}

void tDataWriter::writeScalar(const void* value, uint64_t width, nVQAPALS100::tStatus& status) noexcept {
  // Holds at most 8 bytes; callers pass widths 1, 2 and 4. With swap set, the value's in-memory
  // byte order is reversed.
  uint8_t bytes[8];
  const auto* source = static_cast<const uint8_t*>(value);
  for (uint64_t k = 0; k < width; ++k) {
    bytes[k] = swap_ ? source[width - 1 - k] : source[k];
  }
  appendBytes(bytes, width, status);
}

void tDataWriter::writeU8(uint8_t value, nVQAPALS100::tStatus& status) noexcept { writeScalar(&value, 1, status); }

void tDataWriter::writeU16(uint16_t value, nVQAPALS100::tStatus& status) noexcept { writeScalar(&value, 2, status); }

void tDataWriter::writeU32(uint32_t value, nVQAPALS100::tStatus& status) noexcept { writeScalar(&value, 4, status); }

void tDataWriter::writeCount(uint64_t count, nVQAPALS100::tStatus& status) noexcept {
  if (count > UINT32_MAX) {
    status.setCode(nVQAPALS100_tStatus_kInvalidParameter, kComponent, __FILE__, __LINE__);
    return;
  }
  writeU32(static_cast<uint32_t>(count), status);
}

void tDataWriter::writeString(const sdihal::nVQAPAL000::tBasicString& text, nVQAPALS100::tStatus& status) noexcept {
  if (text.failed()) {
    status.setCode(nVQAPALS100::tStatus::kMemoryFull, kComponent, __FILE__, __LINE__);
    return;
  }
  // If writeCount fails, it sets an error, and appendBytes then writes nothing, so no bytes follow
  // a missing count.
  writeCount(text.length(), status);
  appendBytes(text.data(), text.length(), status);
}

void tDataWriter::writeByteArray(const std::vector<uint8_t>& block, nVQAPALS100::tStatus& status) noexcept {
  writeCount(block.size(), status);
  appendBytes(block.data(), block.size(), status);
}

}  // namespace sdiSerialization
