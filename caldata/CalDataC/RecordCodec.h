// How described fields are read and written: one codec per stored form,
// chosen by the member's type. Included by the sources of record classes
// (and by tests), not by their headers.
//
//   member type                       stored form
//   uint8_t ... int64_t, float, double  the scalar, big-endian
//   bool                              one byte; read as byte != 0, written 0 or 1
//   uint128                           16 bytes, the high half first
//   String                            str: u32 count, bytes
//   Bytes (std::vector<uint8_t>)      bytes, also u8[]
//   std::vector<bool>                 bool[]
//   std::vector<T>                    T[]; a vector of vectors is {T[]}[]
//   Grid<T>, Grid3<T>                 T[,] and T[,,]
//   a Described class                 its fields in place (a nested record
//                                     also turns end of data into its error)
#pragma once
#include <algorithm>
#include <type_traits>

#include "caldata/CalDataC/iCalData.h"
#include "status/errors/Exception.h"

namespace CalDataC {

using sdiSerialization::stopped;

// ---- Reading and writing the fields of a description ----

// The fields of a description in order; reading stops at an error or at
// the end of the input (a field made by zeroedWhenStopped then still clears
// its member), writing at an error.
template <class T, class Description>
void readFieldList(T& owner, const Description& description, tDataReader& reader, tStatus& status) {
  applyFields(
      [&](const auto&... field) {
        ((stopped(status) && !readsWhenStopped<std::decay_t<decltype(field)>>() ? void()
                                                                                : field.read(owner, reader, status)),
         ...);
      },
      description);
}

template <class T, class Description>
void writeFieldList(const T& owner, const Description& description, tDataWriter& writer, tStatus& status) {
  applyFields([&](const auto&... field) { ((status.isError() ? void() : field.write(owner, writer, status)), ...); },
             description);
}

template <class T>
void readDescribed(T& owner, tDataReader& reader, tStatus& status) {
  readFieldList(owner, T::describe(), reader, status);
}

template <class T>
void writeDescribed(const T& owner, tDataWriter& writer, tStatus& status) {
  writeFieldList(owner, T::describe(), writer, status);
}

// Fewest stored bytes of a description: what a count of its elements is
// checked against.
template <class T>
constexpr uint64_t describedMinimumSize() noexcept {
  return applyFields([](const auto&... field) { return (uint64_t{0} + ... + std::decay_t<decltype(field)>::Codec::kMinimumSize); },
                    T::describe());
}

// ---- Codecs ----

template <class T>
struct ScalarCodec {
  static constexpr uint64_t kMinimumSize = sizeof(T);
  static void read(T& value, tDataReader& reader, tStatus& status) { value = reader.readScalar<T>(status); }
  static void write(const T& value, tDataWriter& writer, tStatus& status) { writer.writeScalar(value, status); }
};

template <class T>
  requires sdiSerialization::kIsScalar<T>
struct CodecFor<T> : ScalarCodec<T> {};

template <>
struct CodecFor<bool> {
  static constexpr uint64_t kMinimumSize = 1;
  static void read(bool& value, tDataReader& reader, tStatus& status) { value = reader.readBool(status); }
  static void write(const bool& value, tDataWriter& writer, tStatus& status) { writer.writeBool(value, status); }
};

template <>
struct CodecFor<uint128> {
  static constexpr uint64_t kMinimumSize = 16;
  static void read(uint128& value, tDataReader& reader, tStatus& status) { reader.read128(value, status); }
  static void write(const uint128& value, tDataWriter& writer, tStatus& status) { writer.write128(value, status); }
};

template <>
struct CodecFor<String> {
  static constexpr uint64_t kMinimumSize = 4;
  static void read(String& value, tDataReader& reader, tStatus& status) { reader.readString(value, status); }
  static void write(const String& value, tDataWriter& writer, tStatus& status) { writer.writeString(value, status); }
};

template <>
struct CodecFor<Bytes> {
  static constexpr uint64_t kMinimumSize = 4;
  static void read(Bytes& value, tDataReader& reader, tStatus& status) { reader.readByteArray(value, status); }
  static void write(const Bytes& value, tDataWriter& writer, tStatus& status) {
    writer.writeByteArray(value, status);
  }
};

template <>
struct CodecFor<std::vector<bool>> {
  static constexpr uint64_t kMinimumSize = 4;
  static void read(std::vector<bool>& value, tDataReader& reader, tStatus& status) {
    reader.readBoolArray(value, status);
  }
  static void write(const std::vector<bool>& value, tDataWriter& writer, tStatus& status) {
    writer.writeBoolArray(value, status);
  }
};

// A described class in place. A nested record's own readFields turns end of
// data into its error; a plain element leaves that to the record around it.
template <Described T>
struct CodecFor<T> {
  static constexpr uint64_t kMinimumSize = describedMinimumSize<T>();
  static void read(T& value, tDataReader& reader, tStatus& status) {
    if constexpr (std::is_base_of_v<iCalData, T>) {
      value.readFields(reader, status);
    } else {
      readDescribed(value, reader, status);
    }
  }
  static void write(const T& value, tDataWriter& writer, tStatus& status) {
    if constexpr (std::is_base_of_v<iCalData, T>) {
      value.writeFields(writer, status);
    } else {
      writeDescribed(value, writer, status);
    }
  }
};

// How far the elements of a container are read once the input has ended:
// an array stops at the end of data, a grid goes on while no error is held
// (its scalars read as 0, a nested record turns the end into its error).
enum class ReadPast { kNothing, kEndOfData };

// Elements of one container level, with the scalar ones moved in bulk when
// they are all present. Otherwise one by one: the element at which the input
// ends reads as 0 (a scalar) or as far as it goes (a record).
template <class Element, class T>
void readElements(T* elements, uint64_t count, tDataReader& reader, tStatus& status,
                  ReadPast past = ReadPast::kNothing) {
  if constexpr (std::is_same_v<Element, ScalarCodec<T>> || std::is_same_v<Element, CodecFor<T>>) {
    if constexpr (sdiSerialization::kIsScalar<T>) {
      if (!stopped(status) && count <= reader.remaining() / sizeof(T)) {
        reader.readScalars(elements, count, status);
        return;
      }
    }
  }
  for (uint64_t k = 0; k < count; ++k) {
    if (past == ReadPast::kEndOfData ? status.isError() : stopped(status)) {
      break;
    }
    Element::read(elements[k], reader, status);
  }
}

template <class Element, class T>
void writeElements(const T* elements, uint64_t count, tDataWriter& writer, tStatus& status) {
  if constexpr (std::is_same_v<Element, ScalarCodec<T>> || std::is_same_v<Element, CodecFor<T>>) {
    if constexpr (sdiSerialization::kIsScalar<T>) {
      writer.writeScalars(elements, count, status);
      return;
    }
  }
  for (uint64_t k = 0; k < count && status.isNotError(); ++k) {
    Element::write(elements[k], writer, status);
  }
}

struct Uid;
struct DoublePair;

// Element types whose arrays and grids are the reader's and writer's own
// named operations (readDoubleArray, writeArray<double>, read2DDoubleArray,
// write2dArray<double> and their like); the codecs below use them for these.
template <class T, class... U>
inline constexpr bool kOneOf = (std::is_same_v<T, U> || ...);
template <class T>
inline constexpr bool kNamedArrayRead = kOneOf<T, int16_t, uint32_t, int32_t, float, double, DoublePair>;
template <class T>
inline constexpr bool kNamedArrayWrite = kOneOf<T, uint32_t, int32_t, float, double, String, Uid, DoublePair>;

template <class T>
void readNamedArray(std::vector<T>& value, tDataReader& reader, tStatus& status) {
  if constexpr (std::is_same_v<T, int16_t>) {
    reader.readI16Array(value, status);
  } else if constexpr (std::is_same_v<T, uint32_t>) {
    reader.readU32Array(value, status);
  } else if constexpr (std::is_same_v<T, int32_t>) {
    reader.readI32Array(value, status);
  } else if constexpr (std::is_same_v<T, float>) {
    reader.readFloatArray(value, status);
  } else if constexpr (std::is_same_v<T, double>) {
    reader.readDoubleArray(value, status);
  } else {
    reader.readDoublePairArray(value, status);
  }
}

template <class T>
void writeNamedArray(const std::vector<T>& value, tDataWriter& writer, tStatus& status) {
  if constexpr (std::is_same_v<T, DoublePair>) {
    writer.writeDoublePairArray(value, status);
  } else {
    writer.writeArray(value, status);
  }
}

// T[]: the count, then the elements. The array takes the stored count as
// its size unless the count reaches far beyond the input (sizable()); the
// elements are read until the input ends.
template <class Element, class T>
struct ArrayCodec {
  static constexpr uint64_t kMinimumSize = 4;
  static void read(std::vector<T>& value, tDataReader& reader, tStatus& status) {
    if constexpr (std::is_same_v<Element, CodecFor<T>> && kNamedArrayRead<T>) {
      readNamedArray(value, reader, status);
    } else {
      const uint32_t count = reader.readU32(status);
      if (stopped(status) || !reader.sizable(count, Element::kMinimumSize, sizeof(T), status)) {
        return;
      }
      value.resize(count);
      readElements<Element>(value.data(), count, reader, status);
    }
  }
  static void write(const std::vector<T>& value, tDataWriter& writer, tStatus& status) {
    if constexpr (std::is_same_v<Element, CodecFor<T>> && kNamedArrayWrite<T>) {
      writeNamedArray(value, writer, status);
    } else {
      writer.writeCount(value.size(), status);
      writeElements<Element>(value.data(), value.size(), writer, status);
    }
  }
};

template <class T>
struct CodecFor<std::vector<T>> : ArrayCodec<CodecFor<T>, T> {};

// Whether every row holds at least columns elements; when not, -52005 before
// anything of the grid is written.
template <class Row>
bool rowsHold(const std::vector<Row>& rows, uint64_t columns, tStatus& status) {
  for (const Row& row : rows) {
    if (row.size() < columns) {
      status.setCode(sdiSerialization::kErrorInvalidParameter, sdiSerialization::kComponent, __FILE__, __LINE__);
      return false;
    }
  }
  return true;
}

using sdiSerialization::countProduct;
using sdiSerialization::rowMemory;

// A grid with no columns (a 3-D array without rows or columns) stores
// nothing for its rows (planes): they are taken from the reader's allowance
// for the whole read, so that the grids of a record together stay bounded by
// the input. The writer has no such bound: every grid that was read (and any
// grid in memory) is written as it stands.

// T[,]: rows and columns, then the elements row by row; the grid takes the
// stored counts unless they reach far beyond the input (sizable()), and once
// the input has ended its remaining scalars read as 0. A count that the input
// ends before reads as 0 and the grid still takes the counts: no row count
// empties it, a row count alone leaves that many empty rows. Nothing is read
// once the status holds an error. Written with the first row's length as the
// column count.
template <class Element, class T>
struct GridCodec {
  static constexpr uint64_t kMinimumSize = 8;
  static void read(Grid<T>& value, tDataReader& reader, tStatus& status) {
    if constexpr (std::is_same_v<Element, CodecFor<T>> && kOneOf<T, double, float>) {
      if constexpr (std::is_same_v<T, double>) {
        reader.read2DDoubleArray(value, status);
      } else {
        reader.read2DFloatArray(value, status);
      }
    } else {
      if (status.isError()) {
        return;
      }
      const uint32_t rows = reader.readU32(status);
      const uint32_t columns = reader.readU32(status);
      if (!reader.template gridSizable<T>(rows, columns, Element::kMinimumSize, status)) {
        return;
      }
      value.resize(rows);
      for (std::vector<T>& row : value) {
        row.resize(columns);
      }
      for (std::vector<T>& row : value) {
        readElements<Element>(row.data(), columns, reader, status, ReadPast::kEndOfData);
      }
    }
  }
  // Through the writer's own write2dArray<T> where it has one.
  static void write(const Grid<T>& value, tDataWriter& writer, tStatus& status) {
    if constexpr (std::is_same_v<Element, CodecFor<T>> && sdiSerialization::kNamedGridWriter<T>) {
      writer.write2dArray<T>(value, status);
    } else {
      writeCells(value, writer, status);
    }
  }
  // The grid element by element: what every write2dArray<T> of a record
  // grid writes.
  static void writeCells(const std::vector<std::vector<T>>& value, tDataWriter& writer, tStatus& status) {
    if (status.isError()) {
      return;
    }
    if (value.empty()) {
      writer.writeEmpty2DArray(status);
      return;
    }
    const uint64_t columns = value.front().size();
    if (!rowsHold(value, columns, status)) {
      return;
    }
    writer.writeCount(value.size(), status);
    writer.writeCount(columns, status);
    for (const std::vector<T>& row : value) {
      writeElements<Element>(row.data(), columns, writer, status);
    }
  }
};

// The grid of a record's cells, written cell by cell through the cells'
// own writer.
template <class T>
void writeRecordGrid(const std::vector<std::vector<T>>& rows, tDataWriter& writer, tStatus& status) {
  GridCodec<CodecFor<T>, T>::writeCells(rows, writer, status);
}

template <class T>
struct CodecFor<Grid<T>> : GridCodec<CodecFor<T>, T> {};

// T[,,]: three counts, then the elements plane by plane and row by row, sized
// and read as T[,] (a count that the input ends before reads as 0 as well).
template <class Element, class T>
struct Grid3Codec {
  static constexpr uint64_t kMinimumSize = 12;
  static void read(Grid3<T>& value, tDataReader& reader, tStatus& status) {
    if (status.isError()) {
      return;
    }
    const uint64_t planes = reader.readU32(status);
    const uint64_t rows = reader.readU32(status);
    const uint64_t columns = reader.readU32(status);
    if (rows * columns == 0
            ? !reader.takeByteless(planes + planes * rows, status)
            : !reader.sizable(planes, countProduct(rows * columns, Element::kMinimumSize),
                              rowMemory(sizeof(Grid<T>),
                                        countProduct(rows, rowMemory(sizeof(std::vector<T>),
                                                                     countProduct(columns, sizeof(T))))),
                              status)) {
      return;
    }
    value.resize(planes);
    for (auto& plane : value) {
      plane.resize(rows);
      for (std::vector<T>& row : plane) {
        row.resize(columns);
      }
    }
    for (auto& plane : value) {
      for (std::vector<T>& row : plane) {
        readElements<Element>(row.data(), columns, reader, status, ReadPast::kEndOfData);
      }
    }
  }
  static void write(const Grid3<T>& value, tDataWriter& writer, tStatus& status) {
    if (status.isError()) {
      return;
    }
    if (value.empty()) {
      writer.writeEmpty3DArray(status);
      return;
    }
    const uint64_t rows = value.front().size();
    const uint64_t columns = rows > 0 ? value.front().front().size() : 0;
    if (!rowsHold(value, rows, status)) {
      return;
    }
    // Only the rows that are written must hold the columns: the rows of a
    // longer plane beyond the first plane's count are cut, whatever their
    // length.
    for (const auto& plane : value) {
      for (uint64_t r = 0; r < rows; ++r) {
        if (plane[r].size() < columns) {
          status.setCode(sdiSerialization::kErrorInvalidParameter, sdiSerialization::kComponent, __FILE__, __LINE__);
          return;
        }
      }
    }
    writer.writeCount(value.size(), status);
    writer.writeCount(rows, status);
    writer.writeCount(columns, status);
    for (const auto& plane : value) {
      for (uint64_t r = 0; r < rows; ++r) {
        writeElements<Element>(plane[r].data(), columns, writer, status);
      }
    }
  }
};

template <class T>
struct CodecFor<Grid3<T>> : Grid3Codec<CodecFor<T>, T> {};

// A scalar held as M, stored as Stored; the same through arrays and grids.
template <class Stored, class M>
  requires sdiSerialization::kIsScalar<M>
struct StoredAs<Stored, M> {
  static constexpr uint64_t kMinimumSize = sizeof(Stored);
  static void read(M& value, tDataReader& reader, tStatus& status) {
    value = static_cast<M>(reader.readScalar<Stored>(status));
  }
  static void write(const M& value, tDataWriter& writer, tStatus& status) {
    writer.writeScalar(static_cast<Stored>(value), status);
  }
};

template <class Stored, class T>
struct StoredAs<Stored, std::vector<T>> : ArrayCodec<StoredAs<Stored, T>, T> {};
template <class Stored, class T>
struct StoredAs<Stored, Grid<T>> : GridCodec<StoredAs<Stored, T>, T> {};
template <class Stored, class T>
struct StoredAs<Stored, Grid3<T>> : Grid3Codec<StoredAs<Stored, T>, T> {};

// ---- Records ----

// Whether a top-level class stores its byte block right after the header.
template <class Derived>
constexpr bool tailAfterHeader() noexcept {
  if constexpr (requires { Derived::kTailAfterHeader; }) {
    return Derived::kTailAfterHeader;
  } else {
    return false;
  }
}

// The key of a top-level class that has one, stored right after the header.
template <class Derived>
void readKey(Derived& record, tDataReader& reader, tStatus& status) {
  if constexpr (requires { Derived::describeKey(); }) {
    readFieldList(record, Derived::describeKey(), reader, status);
  }
}

template <class Derived>
void writeKey(const Derived& record, tDataWriter& writer, tStatus& status) {
  if constexpr (requires { Derived::describeKey(); }) {
    writeFieldList(record, Derived::describeKey(), writer, status);
  }
}

template <class Derived>
void Record<Derived>::read(tDataReader& reader) {
  tStatus status;
  readFields(reader, status);
  vqerr::throwIfFailed(status);
}

template <class Derived>
void Record<Derived>::write(tDataWriter& writer) const {
  tStatus status;
  writeFields(writer, status);
  vqerr::throwIfFailed(status);
}

// Top level: the header and any key; end of data there stops the read; the
// version checks (both, the first error stays); the fields; the byte block.
template <class Derived>
void Record<Derived>::readFields(tDataReader& reader, tStatus& status) {
  if (status.isError()) {
    return;
  }
  Derived& record = static_cast<Derived&>(*this);
  if constexpr (std::is_base_of_v<TopLevelTag, Derived>) {
    record.header.readFields(reader, status);
    if (status.isNotError()) {
      readKey(record, reader, status);
    }
    sdiSerialization::finishRecord(status);
    if (status.isError()) {
      return;
    }
    record.header.checkVersionSupported(Derived::kVersions.oldestRead, recordSource<Derived>(), __LINE__, status);
    record.header.checkReadable(Derived::kVersions.version, recordSource<Derived>(), __LINE__, status);
    if (status.isError()) {
      // A refused header reads nothing; fields made by zeroedWhenStopped
      // still clear their members.
      readDescribed(record, reader, status);
      return;
    }
    if constexpr (tailAfterHeader<Derived>()) {
      reader.readByteArray(record.byteBlock, status);
    }
    readDescribed(record, reader, status);
    if constexpr (!tailAfterHeader<Derived>()) {
      if (!stopped(status)) {
        reader.readByteArray(record.byteBlock, status);
      }
    }
  } else {
    readDescribed(record, reader, status);
  }
  sdiSerialization::finishRecord(status);
}

// Top level: a stored minimum write version above the check version writes
// nothing; otherwise the header updated on a copy, any key, the fields and
// the byte block.
template <class Derived>
void Record<Derived>::writeFields(tDataWriter& writer, tStatus& status) const {
  if (status.isError()) {
    return;
  }
  const Derived& record = static_cast<const Derived&>(*this);
  if constexpr (std::is_base_of_v<TopLevelTag, Derived>) {
    constexpr Versions versions = Derived::kVersions;
    record.header.checkWritable(versions.check, recordSource<Derived>(), __LINE__, status);
    if (status.isError()) {
      return;
    }
    RevisionInfo written = record.header;
    written.updateForWrite(versions.written[0], versions.written[1], versions.written[2]);
    written.writeFields(writer, status);
    writeKey(record, writer, status);
    if constexpr (tailAfterHeader<Derived>()) {
      writer.writeByteArray(record.byteBlock, status);
    }
    writeDescribed(record, writer, status);
    if constexpr (!tailAfterHeader<Derived>()) {
      writer.writeByteArray(record.byteBlock, status);
    }
  } else {
    writeDescribed(record, writer, status);
  }
}

}  // namespace CalDataC
