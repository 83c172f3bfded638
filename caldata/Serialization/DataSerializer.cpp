/*
 * Reads and writes stored records: positional, big-endian values, with a 32-bit count before each
 * variable-length part. tDataReader walks a byte range through a single position, and every byte
 * it consumes passes through take(), which refuses a read that would run past the end and records
 * the end-of-data warning. Containers are sized only after fits(), sizable() or takeByteless()
 * accept their counts, and the last two draw on two allowances that last for the whole read.
 * tDataWriter appends to a tVector<char> through room(), which grows it. Each call leaves its
 * outcome in the shared status, so later calls do nothing once an error is held.
 */
#include "caldata/Serialization/DataSerializer.h"

#include "caldata/CalDataC/PlainElements.h"

namespace sdiSerialization {

namespace {

// Where a failed output vector is reported from.
constexpr const char* kVectorStatusFile = "protons/status/stlStatus";
constexpr uint64_t kVectorStatusLine = 34;

// A zero byte that an empty input range points at.
constexpr uint8_t kNoBytes = 0;

// Things without stored bytes that one read may hold beyond twice its input
// (about 24 MiB of empty rows at the most).
constexpr uint64_t kBytelessAllowance = uint64_t{1} << 20;

}  // namespace

// A null start becomes an empty range pointing at kNoBytes, so start_ + position_ is always a real
// address. Both allowances start at 2 * size + 2^20 and saturate when doubling would overflow:
// with 100 bytes each allowance is 1048776.
tDataReader::tDataReader(const void* start, uint64_t size, bool swap) noexcept
    : start_(start != nullptr ? static_cast<const uint8_t*>(start) : &kNoBytes),
      size_(start != nullptr ? size : 0),
      byteless_(size_ < (UINT64_MAX - kBytelessAllowance) / 2 ? 2 * size_ + kBytelessAllowance : UINT64_MAX),
      beyondInput_(byteless_),
      swap_(swap) {}

// remaining() is compared rather than position_ + n, which cannot overflow. A short read consumes
// nothing: with 3 bytes left, take(4) returns null and the position stays put.
const uint8_t* tDataReader::take(uint64_t n, nVQAPALS100::tStatus& status) noexcept {
  if (stopped(status)) {
    return nullptr;
  }
  if (n > remaining()) {
    status.setCode(kEndOfData, kComponent, __FILE__, __LINE__);
    return nullptr;
  }
  const uint8_t* bytes = start_ + position_;
  position_ += n;
  return bytes;
}

// The four words are read most significant first. After the input ends, later readU32 calls yield
// 0, so the missing words are zero.
void tDataReader::read128(uint128& value, nVQAPALS100::tStatus& status) noexcept {
  const uint64_t a = readU32(status);
  const uint64_t b = readU32(status);
  const uint64_t c = readU32(status);
  const uint64_t d = readU32(status);
  value.high = (a << 32) | b;
  value.low = (c << 32) | d;
}

// The division avoids overflow in count * each. For example, 10 things of minimumSize 0 need 10
// bytes left.
bool tDataReader::fits(uint64_t count, uint64_t minimumSize, nVQAPALS100::tStatus& status) noexcept {
  if (stopped(status)) {
    return false;
  }
  // Every thing costs at least one byte here, so that a count of things
  // without stored bytes cannot size a container beyond the input either.
  const uint64_t each = minimumSize > 0 ? minimumSize : 1;
  if (count > remaining() / each) {
    status.setCode(kEndOfData, kComponent, __FILE__, __LINE__);
    return false;
  }
  return true;
}

// Only an error stops this, not the end-of-data warning, so a grid whose column count was cut off
// still makes its rows. Each call subtracts from the same byteless_ budget.
bool tDataReader::takeByteless(uint64_t count, nVQAPALS100::tStatus& status) noexcept {
  if (status.isError()) {
    return false;
  }
  if (count > byteless_) {
    status.setCode(kEndOfData, kComponent, __FILE__, __LINE__);
    return false;
  }
  byteless_ -= count;
  return true;
}

// The stopped state is not tested here; callers test it first. Beyond the input, the memory used
// is charged to beyondInput_. For example, with 8 bytes left, 1000 doubles fail the first test
// (1000 > 8 / 8), cost 8000 bytes, and pass while the allowance still holds 8000.
bool tDataReader::sizable(uint64_t count, uint64_t minimumSize, uint64_t elementMemory,
                          nVQAPALS100::tStatus& status) noexcept {
  const uint64_t each = minimumSize > 0 ? minimumSize : 1;
  if (count <= remaining() / each) {
    return true;
  }
  const uint64_t memory = elementMemory > 0 && count > UINT64_MAX / elementMemory ? UINT64_MAX : count * elementMemory;
  if (memory <= beyondInput_) {
    beyondInput_ -= memory;
    return true;
  }
  status.setCode(kEndOfData, kComponent, __FILE__, __LINE__);
  return false;
}

// A failed readU32 gives a count of 0, and fits() then returns false because the read has stopped.
bool tDataReader::readCount(uint64_t minimumSize, uint32_t& count, nVQAPALS100::tStatus& status) noexcept {
  count = readU32(status);
  return fits(count, minimumSize, status);
}

// Checking the count with minimumSize 1 guarantees the take() below finds all count bytes.
void tDataReader::readString(sdihal::nVQAPAL000::tBasicString& text, nVQAPALS100::tStatus& status) noexcept {
  uint32_t count = 0;
  if (readCount(1, count, status)) {
    const uint8_t* bytes = take(count, status);
    text.assignBytes(bytes, count);
  }
  // A text that could not be held, now or in an earlier read, is memory full.
  if (text.failed()) {
    status.setCode(nVQAPALS100::tStatus::kMemoryFull, kComponent, __FILE__, __LINE__);
  }
}

// The bytes of a block or bool[] of count elements that are present; the
// element at which the input ends reads as 0 and sets end of data.
template <class Store>
void tDataReader::readElementBytes(uint64_t count, Store store, nVQAPALS100::tStatus& status) noexcept {
  // The container was already resized to count, so index present is valid. For example, with count
  // 5 and 3 bytes left, bytes 0 to 2 are stored, element 3 becomes 0, and element 4 keeps its
  // resized value.
  const uint64_t present = count < remaining() ? count : remaining();
  const uint8_t* bytes = take(present, status);
  for (uint64_t k = 0; k < present; ++k) {
    store(k, bytes[k]);
  }
  if (present < count) {
    store(present, 0);
    status.setCode(kEndOfData, kComponent, __FILE__, __LINE__);
  }
}

void tDataReader::readByteArray(std::vector<uint8_t>& block, nVQAPALS100::tStatus& status) {
  const uint32_t count = readU32(status);
  // Testing stopped first keeps a failed count, read as 0, from resizing the block.
  if (stopped(status) || !sizable(count, 1, 1, status)) {
    return;
  }
  block.resize(count);
  readElementBytes(count, [&block](uint64_t k, uint8_t byte) { block[k] = byte; }, status);
}

void tDataReader::readBoolArray(std::vector<bool>& values, nVQAPALS100::tStatus& status) {
  const uint32_t count = readU32(status);
  if (stopped(status) || !sizable(count, 1, 1, status)) {
    return;
  }
  values.resize(count);
  readElementBytes(count, [&values](uint64_t k, uint8_t byte) { values[k] = byte != 0; }, status);
}

template <class T>
void tDataReader::readScalarElements(T* values, uint64_t count, bool pastEndOfData,
                                     nVQAPALS100::tStatus& status) noexcept {
  // If every element is present, a single take() fills them all. Otherwise they are read one at a
  // time. Without pastEndOfData the loop ends at the warning. With it, only an error ends the
  // loop, so each remaining element receives readScalar's 0 and overwrites any earlier value.
  if (!stopped(status) && count <= remaining() / sizeof(T)) {
    readScalars(values, count, status);
    return;
  }
  for (uint64_t k = 0; k < count; ++k) {
    if (pastEndOfData ? status.isError() : stopped(status)) {
      break;
    }
    values[k] = readScalar<T>(status);
  }
}

template <class T>
void tDataReader::readScalarArray(std::vector<T>& values, nVQAPALS100::tStatus& status) {
  const uint32_t count = readU32(status);
  // For scalars, the stored size and the memory size per element are both sizeof(T).
  if (stopped(status) || !sizable(count, sizeof(T), sizeof(T), status)) {
    return;
  }
  values.resize(count);
  readScalarElements(values.data(), count, false, status);
}

void tDataReader::readI16Array(std::vector<int16_t>& values, nVQAPALS100::tStatus& status) {
  readScalarArray(values, status);
}

void tDataReader::readU32Array(std::vector<uint32_t>& values, nVQAPALS100::tStatus& status) {
  readScalarArray(values, status);
}

void tDataReader::readI32Array(std::vector<int32_t>& values, nVQAPALS100::tStatus& status) {
  readScalarArray(values, status);
}

void tDataReader::readFloatArray(std::vector<float>& values, nVQAPALS100::tStatus& status) {
  readScalarArray(values, status);
}

void tDataReader::readDoubleArray(std::vector<double>& values, nVQAPALS100::tStatus& status) {
  readScalarArray(values, status);
}

void tDataReader::readDoublePairArray(std::vector<CalDataC::DoublePair>& pairs, nVQAPALS100::tStatus& status) {
  // kPairSize is the stored size. sizeof(DoublePair) is the memory used per pair.
  constexpr uint64_t kPairSize = 2 * sizeof(double);
  const uint32_t count = readU32(status);
  if (stopped(status) || !sizable(count, kPairSize, sizeof(CalDataC::DoublePair), status)) {
    return;
  }
  pairs.resize(count);
  // If the input ends between the two values, first is kept and second reads as 0. The loop then
  // stops at the next pair.
  for (CalDataC::DoublePair& pair : pairs) {
    if (stopped(status)) {
      break;
    }
    pair.first = readF64(status);
    pair.second = readF64(status);
  }
}

template <class T>
void tDataReader::readScalarGrid(std::vector<std::vector<T>>& rows, nVQAPALS100::tStatus& status) {
  // Here only an error stops the read, so a grid met after the end-of-data warning still takes
  // shape.
  if (status.isError()) {
    return;
  }
  const uint32_t rowCount = readU32(status);
  const uint32_t columns = readU32(status);
  // For example, 3 rows of 0 columns take 3 from takeByteless(). 3 rows of 4 floats need 16 stored
  // bytes per row from sizable().
  if (!gridSizable<T>(rowCount, columns, sizeof(T), status)) {
    return;
  }
  // Every row is sized before any element is read, so a grid cut short still has its stored shape.
  rows.resize(rowCount);
  for (std::vector<T>& row : rows) {
    row.resize(columns);
  }
  for (std::vector<T>& row : rows) {
    readScalarElements(row.data(), columns, true, status);
  }
}

void tDataReader::read2DDoubleArray(std::vector<std::vector<double>>& rows, nVQAPALS100::tStatus& status) {
  readScalarGrid(rows, status);
}

void tDataReader::read2DFloatArray(std::vector<std::vector<float>>& rows, nVQAPALS100::tStatus& status) {
  readScalarGrid(rows, status);
}

char* tDataWriter::room(uint64_t count, nVQAPALS100::tStatus& status) noexcept {
  if (status.isError()) {
    return nullptr;
  }
  Output& output = *output_.vector;
  const uint64_t end = output.size();
  // Grown as the bytes' single appends grow it: twice the capacity (1 at
  // first) whenever it is full, without copying once per doubling more than
  // they would.
  bool grown = !output.failed();
  // A count the vector can never hold is passed to growForInsert on its own, which fails, instead
  // of being doubled towards it.
  if (grown && count > Output::kMaxElements - end) {
    grown = output.growForInsert(end, count);  // cannot be held: fails
  }
  // Asking for one more than the free space forces the next growth step. The loop repeats until
  // count fits.
  while (grown && output.capacity() - end < count) {
    grown = output.growForInsert(end, output.capacity() - end + 1);
  }
  if (!grown) {
    // This failure is reported under kVectorStatusFile and kVectorStatusLine rather than this
    // file.
    status.setCode(nVQAPALS100::tStatus::kMemoryFull, kComponent, kVectorStatusFile, kVectorStatusLine);
    return nullptr;
  }
  // The size covers the new bytes before they are stored, so the caller must fill all count of
  // them.
  output.setSize(end + count);
  return output.data() + end;
}

void tDataWriter::appendByte(uint8_t byte, nVQAPALS100::tStatus& status) noexcept {
  output_.vector->append(static_cast<char>(byte), status);
}

void tDataWriter::appendBytes(const void* bytes, uint64_t count, nVQAPALS100::tStatus& status) noexcept {
  // An empty append never reaches room(), so a null bytes pointer is not copied, and an output
  // that cannot grow is not reported.
  if (count == 0) {
    return;
  }
  char* out = room(count, status);
  if (out != nullptr) {
    std::memcpy(out, bytes, count);
  }
}

void tDataWriter::writeBytes(const void* value, uint64_t width, nVQAPALS100::tStatus& status) noexcept {
  // Widths 2, 4 and 8 go through writeScalars, so they are swapped as unsigned integers of that
  // width.
  switch (width) {
    case 0:
      break;
    case 1:
      appendBytes(value, 1, status);
      break;
    case 2:
      writeScalars(static_cast<const uint16_t*>(value), 1, status);
      break;
    case 4:
      writeScalars(static_cast<const uint32_t*>(value), 1, status);
      break;
    case 8:
      writeScalars(static_cast<const uint64_t*>(value), 1, status);
      break;
    default: {
      // Any other width: the bytes from the last to the first when swapping.
      char* out = room(width, status);
      if (out == nullptr) {
        break;
      }
      const char* bytes = static_cast<const char*>(value);
      for (uint64_t k = 0; k < width; ++k) {
        out[k] = bytes[swap_ ? width - 1 - k : k];
      }
      break;
    }
  }
}

// The high word goes first, the order in which read128 reads it back.
void tDataWriter::write128(const uint128& value, nVQAPALS100::tStatus& status) noexcept {
  const uint32_t words[4] = {static_cast<uint32_t>(value.high >> 32), static_cast<uint32_t>(value.high),
                             static_cast<uint32_t>(value.low >> 32), static_cast<uint32_t>(value.low)};
  writeScalars(words, 4, status);
}

void tDataWriter::writeCount(uint64_t count, nVQAPALS100::tStatus& status) noexcept {
  if (status.isError()) {
    return;
  }
  // For example, a count of 2^32 writes nothing and sets the error, which then stops every later
  // append.
  if (count > UINT32_MAX) {
    status.setCode(kErrorInvalidParameter, kComponent, __FILE__, __LINE__);
    return;
  }
  writeU32(static_cast<uint32_t>(count), status);
}

void tDataWriter::writeString(const sdihal::nVQAPAL000::tBasicString& text, nVQAPALS100::tStatus& status) noexcept {
  if (status.isError()) {
    return;
  }
  // A text that failed earlier is reported as memory full before its count is written.
  if (text.failed()) {
    status.setCode(nVQAPALS100::tStatus::kMemoryFull, kComponent, __FILE__, __LINE__);
    return;
  }
  writeCount(text.length(), status);
  appendBytes(text.data(), text.length(), status);
}

void tDataWriter::writeByteArray(const std::vector<uint8_t>& block, nVQAPALS100::tStatus& status) noexcept {
  writeCount(block.size(), status);
  appendBytes(block.data(), block.size(), status);
}

void tDataWriter::writeBoolArray(const std::vector<bool>& values, nVQAPALS100::tStatus& status) noexcept {
  writeCount(values.size(), status);
  // An empty array stops after its count. Otherwise each element takes one byte, 1 or 0.
  char* out = values.empty() ? nullptr : room(values.size(), status);
  if (out == nullptr) {
    return;
  }
  for (size_t k = 0; k < values.size(); ++k) {
    out[k] = values[k] ? 1 : 0;
  }
}

void tDataWriter::writeEmpty2DArray(nVQAPALS100::tStatus& status) noexcept {
  // Zero rows and zero columns are what readScalarGrid reads back as an empty grid.
  const uint32_t zeros[2] = {0, 0};
  writeScalars(zeros, 2, status);
}

void tDataWriter::writeEmpty3DArray(nVQAPALS100::tStatus& status) noexcept {
  const uint32_t zeros[3] = {0, 0, 0};
  writeScalars(zeros, 3, status);
}

template <class T>
void tDataWriter::writeScalarArray(const std::vector<T>& values, nVQAPALS100::tStatus& status) noexcept {
  // Since writeScalars returns when count is 0, a null data() from an empty vector is never read.
  writeCount(values.size(), status);
  writeScalars(values.data(), values.size(), status);
}

template <>
void tDataWriter::writeArray<uint32_t>(const std::vector<uint32_t>& values, nVQAPALS100::tStatus& status) noexcept {
  writeScalarArray(values, status);
}

template <>
void tDataWriter::writeArray<int32_t>(const std::vector<int32_t>& values, nVQAPALS100::tStatus& status) noexcept {
  writeScalarArray(values, status);
}

template <>
void tDataWriter::writeArray<float>(const std::vector<float>& values, nVQAPALS100::tStatus& status) noexcept {
  writeScalarArray(values, status);
}

template <>
void tDataWriter::writeArray<double>(const std::vector<double>& values, nVQAPALS100::tStatus& status) noexcept {
  writeScalarArray(values, status);
}

template <>
void tDataWriter::writeArray<sdihal::nVQAPAL000::tBasicString>(
    const std::vector<sdihal::nVQAPAL000::tBasicString>& values, nVQAPALS100::tStatus& status) noexcept {
  writeCount(values.size(), status);
  // The loop stops at the first string that fails.
  for (size_t k = 0; k < values.size() && status.isNotError(); ++k) {
    writeString(values[k], status);
  }
}

void tDataWriter::writeDoublePairArray(const std::vector<CalDataC::DoublePair>& pairs,
                                       nVQAPALS100::tStatus& status) noexcept {
  writeCount(pairs.size(), status);
  for (size_t k = 0; k < pairs.size() && status.isNotError(); ++k) {
    writeScalar(pairs[k].first, status);
    writeScalar(pairs[k].second, status);
  }
}

template <>
void tDataWriter::write2dArray<double>(const std::vector<std::vector<double>>& rows,
                                       nVQAPALS100::tStatus& status) noexcept {
  if (status.isError()) {
    return;
  }
  if (rows.empty()) {
    writeEmpty2DArray(status);
    return;
  }
  // The first row sets the column count. Longer rows are cut to it, and a shorter row rejects the
  // whole grid before anything is written. For example, rows of 3, 5 and 2 elements fail, while
  // rows of 3 and 5 elements write 2, 3 and then 3 elements of each row.
  const uint64_t columns = rows.front().size();
  for (const std::vector<double>& row : rows) {
    if (row.size() < columns) {
      status.setCode(kErrorInvalidParameter, kComponent, __FILE__, __LINE__);
      return;
    }
  }
  writeCount(rows.size(), status);
  writeCount(columns, status);
  for (const std::vector<double>& row : rows) {
    writeScalars(row.data(), columns, status);
  }
}

}  // namespace sdiSerialization
