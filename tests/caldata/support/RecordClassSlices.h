// The class lists cut into VQ_RECORD_CLASS_SLICES slices, each made in a
// source of its own (written by the build) so that the per-class parts
// compile in parallel.
#pragma once
#include <cstddef>
#include <tuple>
#include <utility>
#include <vector>

#include "caldata/CalDataC/RecordClasses.h"
#include "tests/caldata/RecordSampler.h"
#include "tests/caldata/support/RecordClassOps.h"

namespace caldatatest {

// Turns a RecordList<Classes...> into std::tuple<Classes...> so that the two lists can be joined
// by tuple_cat and indexed by position. Only the RecordList form is defined, so any other List
// fails to compile.
template <class List>
struct ClassTuple;
template <class... Classes>
struct ClassTuple<CalDataC::RecordList<Classes...>> {
  using type = std::tuple<Classes...>;
};

using EveryClass = decltype(std::tuple_cat(std::declval<ClassTuple<CalDataC::TopLevelRecordClasses>::type>(),
                                           std::declval<ClassTuple<CalDataC::NestedRecordClasses>::type>()));
// tuple_cat puts the top-level classes first, so indices below this count are exactly the
// top-level ones; appendClasses sets topLevel from that bound.
inline constexpr size_t kTopLevelClassCount = std::tuple_size_v<ClassTuple<CalDataC::TopLevelRecordClasses>::type>;
inline constexpr size_t kClassCount = std::tuple_size_v<EveryClass>;
inline constexpr size_t kSliceCount = VQ_RECORD_CLASS_SLICES;

// The lambdas capture nothing, so each converts to the matching plain function pointer field. Each
// cast takes it as given that the record passed in is a T.
template <class T>
RecordClassOps recordClassOps(bool topLevel) {
  return RecordClassOps{
      T::kClassName,
      topLevel,
      &typeid(T),
      []() -> std::unique_ptr<CalDataC::iCalData> { return std::make_unique<T>(); },
      [](CalDataC::iCalData& record, RecordSampler& sampler) { sampler.fill(static_cast<T&>(record)); },
      [](const CalDataC::iCalData& record) { return isZero(static_cast<const T&>(record)); },
      [](CalDataC::iCalData& record, sdiSerialization::tDataReader& reader, nVQAPALS100::tStatus& status) {
        static_cast<T&>(record).readFields(reader, status);
      },
      [](const CalDataC::iCalData& record, sdiSerialization::tDataWriter& writer, nVQAPALS100::tStatus& status) {
        static_cast<const T&>(record).writeFields(writer, status);
      },
  };
}

// The comma fold pushes the classes in index order Begin, Begin + 1, and so on, keeping list order
// inside the slice.
template <size_t Begin, size_t... I>
void appendClasses(std::vector<RecordClassOps>& out, std::index_sequence<I...>) {
  (out.push_back(recordClassOps<std::tuple_element_t<Begin + I, EveryClass>>(Begin + I < kTopLevelClassCount)), ...);
}

// Appends slice K of kSliceCount (classes in list order); instantiated once
// per slice source.
template <size_t K>
void appendSlice(std::vector<RecordClassOps>& out) {
  // Integer division makes the slices tile [0, kClassCount) with no gap or overlap. With 10
  // classes and 4 slices the bounds are 0, 2, 5, 7 and 10, so the slices hold 2, 3, 2 and 3
  // classes.
  constexpr size_t begin = kClassCount * K / kSliceCount;
  constexpr size_t end = kClassCount * (K + 1) / kSliceCount;
  appendClasses<begin>(out, std::make_index_sequence<end - begin>{});
}

}  // namespace caldatatest
