// The record framework. Every stored calibration or configuration record is
// a class derived from iCalData whose stored fields are described once, by
// its describe() function: the members in stored order. The reader, the
// writer, the count checks and the test round trip all come from that
// description (caldata/README.md tells how a class is added).
//
// A top-level record (one stored item, or a whole partition) is stored as
// its revision header, its fields and a closing byte block, under the
// version rules of its class; a nested record is stored as its fields only.
#pragma once
#include <array>
#include <cstdint>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

#include "caldata/Serialization/DataSerializer.h"
#include "status/vqapal/containers.h"
#include "status/vqapal/tStatus.h"

namespace CalDataC {

using nVQAPALS100::tStatus;
using sdiSerialization::tDataReader;
using sdiSerialization::tDataWriter;
using sdiSerialization::uint128;
// A stored text: a count, then the bytes.
using String = sdihal::nVQAPAL000::tBasicString;
// A stored byte block (also every u8[]): a count, then the bytes.
using Bytes = std::vector<uint8_t>;

// A 2-D array: a row count, a column count, then the elements row by row.
// Every row holds at least as many elements as the first: a shorter one is
// refused when written (-52005), a longer one is cut to the first's length.
// A vector of vectors, by contrast, is an array of arrays: every inner array
// with its own count.
template <class T>
struct Grid : std::vector<std::vector<T>> {
  using std::vector<std::vector<T>>::vector;
};

// A 3-D array: three counts, outermost first, then the elements with the
// innermost index varying fastest; every plane and row as in Grid.
template <class T>
struct Grid3 : std::vector<std::vector<std::vector<T>>> {
  using std::vector<std::vector<std::vector<T>>>::vector;
};

// Every stored record. read and write throw the record's status as a
// vqerr::Exception when it ends negative; write does not change the record.
class iCalData {
 public:
  virtual ~iCalData() = default;
  virtual void read(tDataReader& reader) = 0;
  virtual void write(tDataWriter& writer) const = 0;
  // The class name without its namespace (not the registry's class-name text).
  virtual const char* getClassName() const noexcept = 0;

 protected:
  iCalData() = default;
  iCalData(const iCalData&) = default;
  iCalData(iCalData&&) = default;
  iCalData& operator=(const iCalData&) = default;
  iCalData& operator=(iCalData&&) = default;
};

// Base of the in-process data types, which have no stored form.
struct CalDataCNoSerialize {};

// ---- Field descriptions ----

template <class M>
struct CodecFor;

// One stored field: a member of Owner, read and written by Codec.
template <class Owner, class M, class Codec_>
struct Field {
  using Codec = Codec_;
  using Member = M;
  M Owner::*member;

  void read(Owner& owner, tDataReader& reader, tStatus& status) const { Codec::read(owner.*member, reader, status); }
  void write(const Owner& owner, tDataWriter& writer, tStatus& status) const {
    Codec::write(owner.*member, writer, status);
  }
};

template <class Owner, class M>
constexpr auto field(M Owner::*member) noexcept {
  return Field<Owner, M, CodecFor<M>>{member};
}

template <class Stored, class M>
struct StoredAs;

// A field held in one scalar type and stored in another (a float64 grid
// stored as float32, say); written as the nearest stored value.
template <class Stored, class Owner, class M>
constexpr auto storedAs(M Owner::*member) noexcept {
  return Field<Owner, M, StoredAs<Stored, M>>{member};
}

// A field followed by a step of its owner that runs right after the field's
// read (an ordering step, say), also when the input ran out inside the
// field: the step sees what was read, zeros where the input ended. Writing
// is that of the field.
template <auto After, class Owner, class M>
struct ReadThenField : Field<Owner, M, CodecFor<M>> {
  void read(Owner& owner, tDataReader& reader, tStatus& status) const {
    Field<Owner, M, CodecFor<M>>::read(owner, reader, status);
    (owner.*After)();
  }
};

template <auto After, class Owner, class M>
constexpr auto readThen(M Owner::*member) noexcept {
  return ReadThenField<After, Owner, M>{{member}};
}

// A field whose member reads as 0 (an empty container for a container)
// once the read has stopped before it, by an error or by the end of the
// input, where any other field keeps what it held; read as before
// otherwise. Writing is that of the field.
template <class Base>
struct ZeroedWhenStoppedField : Base {
  static constexpr bool kReadsWhenStopped = true;

  template <class Owner>
  void read(Owner& owner, tDataReader& reader, tStatus& status) const {
    if (sdiSerialization::stopped(status)) {
      owner.*(this->member) = typename Base::Member{};
      return;
    }
    Base::read(owner, reader, status);
  }
};

template <class Owner, class M>
constexpr auto zeroedWhenStopped(M Owner::*member) noexcept {
  return ZeroedWhenStoppedField<Field<Owner, M, CodecFor<M>>>{{member}};
}

// The same around a field made by storedAs.
template <class Owner, class M, class Codec>
constexpr auto zeroedWhenStopped(Field<Owner, M, Codec> described) noexcept {
  return ZeroedWhenStoppedField<Field<Owner, M, Codec>>{described};
}

// A list written element by element by a named writer: write(element,
// writer, status), or a member of the writer taking (element, status). The
// list's count first; every element only while no error is held.
template <auto Write, class List>
void writeElements(const List& list, tDataWriter& writer, tStatus& status) {
  writer.writeCount(list.size(), status);
  for (size_t k = 0; k < list.size() && status.isNotError(); ++k) {
    if constexpr (std::is_member_function_pointer_v<decltype(Write)>) {
      (writer.*Write)(list[k], status);
    } else {
      Write(list[k], writer, status);
    }
  }
}

// A list field whose elements are each written by a named writer, of the
// owner's class or of the writer (writeElements). Read as any list.
template <auto Write, class Owner, class M>
struct ElementsWrittenByField : Field<Owner, M, CodecFor<M>> {
  void write(const Owner& owner, tDataWriter& writer, tStatus& status) const {
    writeElements<Write>(owner.*(this->member), writer, status);
  }
};

template <auto Write, class Owner, class M>
constexpr auto elementsWrittenBy(M Owner::*member) noexcept {
  return ElementsWrittenByField<Write, Owner, M>{{member}};
}

// Whether a field is still read once the read has stopped.
template <class F>
constexpr bool readsWhenStopped() noexcept {
  if constexpr (requires { F::kReadsWhenStopped; }) {
    return F::kReadsWhenStopped;
  } else {
    return false;
  }
}

namespace detail {
template <class F>
constexpr auto asField(F description) noexcept {
  if constexpr (std::is_member_object_pointer_v<F>) {
    return field(description);
  } else {
    return description;
  }
}

template <size_t I, class F>
struct FieldSlot {
  F field;
};

template <class Indices, class... F>
struct FieldListBase;

template <size_t... I, class... F>
struct FieldListBase<std::index_sequence<I...>, F...> : FieldSlot<I, F>... {
  constexpr explicit FieldListBase(F... descriptions) noexcept : FieldSlot<I, F>{descriptions}... {}

  template <class Fn>
  constexpr decltype(auto) apply(Fn&& fn) const {
    return std::forward<Fn>(fn)(static_cast<const FieldSlot<I, F>&>(*this).field...);
  }
};
}  // namespace detail

// The fields of a description in stored order. A plain list rather than a
// std::tuple: every record header builds one, and the tuple's constructor
// checks made up most of the time spent compiling the record headers.
template <class... F>
struct FieldList : detail::FieldListBase<std::index_sequence_for<F...>, F...> {
  using detail::FieldListBase<std::index_sequence_for<F...>, F...>::FieldListBase;
};

// Calls fn(field...) with every field of the description, in order.
template <class Fn, class... F>
constexpr decltype(auto) applyFields(Fn&& fn, const FieldList<F...>& description) {
  return description.apply(std::forward<Fn>(fn));
}

// The description of a record: its stored fields in order, each a member
// pointer (stored by the codec of its type) or a field made by storedAs.
template <class... F>
constexpr auto fields(F... descriptions) noexcept {
  return FieldList<decltype(detail::asField(descriptions))...>(detail::asField(descriptions)...);
}

// A class (record or plain element) that describes its stored fields.
template <class T>
concept Described = requires { T::describe(); };

// ---- Version rules of top-level classes ----

struct Versions {
  uint8_t oldestRead;      // M: stored versions below are refused on read
  uint8_t version;         // V: stored minimum read versions above are refused
  uint8_t written[3];      // (V, R, W) applied to the header that is written
  uint8_t check;           // stored minimum write versions above are refused on write
};

// The rules of a class that reads and writes one version only.
constexpr Versions onlyVersion(uint8_t v) noexcept { return Versions{v, v, {v, v, v}, v}; }

// ---- Records ----

// Nested and top-level records: read and write through the field
// description of Derived. Derived names itself in kClassName; a top-level
// class derives from TopLevelRecord instead.
template <class Derived>
class Record : public iCalData {
 public:
  void read(tDataReader& reader) override;
  void write(tDataWriter& writer) const override;
  const char* getClassName() const noexcept override { return Derived::kClassName; }

  // Status-passing field reader and writer; nothing once the status holds
  // an error. A remaining end of data becomes kErrorRecordTruncated.
  void readFields(tDataReader& reader, tStatus& status);
  void writeFields(tDataWriter& writer, tStatus& status) const;
};

// The revision header of a top-level record, itself a nested record: its
// own write stores the three bytes as they are.
struct RevisionInfo : Record<RevisionInfo> {
  static constexpr const char* kClassName = "RevisionInfo";

  uint8_t version = 0;
  uint8_t minReadVersion = 0;
  uint8_t minWriteVersion = 0;

  static constexpr auto describe() noexcept {
    return fields(&RevisionInfo::version, &RevisionInfo::minReadVersion, &RevisionInfo::minWriteVersion);
  }

  // The checks record the component "internal_sdi_hal24u" and the given
  // location: the source of the record's class ("CalDataC/" and its name).
  // A stored version below the oldest one read: kErrorVersionNotSupported.
  void checkVersionSupported(uint8_t oldestRead, const char* source, uint64_t line, tStatus& status) const noexcept;
  // A stored minimum read version above this code's version: kErrorVersionTooNew.
  void checkReadable(uint8_t classVersion, const char* source, uint64_t line, tStatus& status) const noexcept;
  // A stored minimum write version above this code's version: kErrorVersionTooNew.
  void checkWritable(uint8_t classVersion, const char* source, uint64_t line, tStatus& status) const noexcept;
  // version = max(version, v); minReadVersion = r; minWriteVersion = max(minWriteVersion, w).
  void updateForWrite(uint8_t v, uint8_t r, uint8_t w) noexcept;
};

namespace detail {
constexpr size_t textLength(const char* text) noexcept {
  size_t n = 0;
  while (text[n] != '\0') {
    ++n;
  }
  return n;
}

template <class Derived>
struct RecordSource {
  static constexpr size_t kPrefixLength = 9;  // "CalDataC/"
  static constexpr size_t kLength = kPrefixLength + textLength(Derived::kClassName);
  static constexpr auto make() noexcept {
    std::array<char, kLength + 1> text{};
    const char* prefix = "CalDataC/";
    for (size_t k = 0; k < kPrefixLength; ++k) {
      text[k] = prefix[k];
    }
    for (size_t k = kPrefixLength; k < kLength; ++k) {
      text[k] = Derived::kClassName[k - kPrefixLength];
    }
    return text;
  }
  static constexpr std::array<char, kLength + 1> kText = make();
};
}  // namespace detail

// The source that the version errors of a top-level class name: "CalDataC/"
// followed by its class name.
template <class Derived>
constexpr const char* recordSource() noexcept {
  return detail::RecordSource<Derived>::kText.data();
}

// Marks top-level classes for the framework.
struct TopLevelTag {};

// A top-level record: its header first, its fields, its byte block last.
// Derived gives kVersions, and may give:
// - describeKey(): fields stored right after the header and read before the
//   version checks (the partition's key);
// - kTailAfterHeader = true: the byte block is stored right after the header.
template <class Derived>
class TopLevelRecord : public Record<Derived>, public TopLevelTag {
 public:
  RevisionInfo header;
  Bytes byteBlock;
};

}  // namespace CalDataC

// After a record class's definition in its header, and in its source with
// CALDATA_DEFINE_RECORD: the record's reader and writer are made once, in
// its source.
#define CALDATA_DECLARE_RECORD(Class) extern template class CalDataC::Record<Class>;
#define CALDATA_DEFINE_RECORD(Class) template class CalDataC::Record<Class>;

CALDATA_DECLARE_RECORD(CalDataC::RevisionInfo)
