// The named writers of record grids and record pieces write exactly what
// the field codecs write for the same members element by element.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "caldata/CalDataC/GainMeasTable.h"
#include "caldata/CalDataC/IqWidebandEqCalDataStructures.h"
#include "caldata/CalDataC/MismatchConfigTable.h"
#include "caldata/CalDataC/RecordCodec.h"
#include "caldata/CalDataC/TwoPortReflectometerCalConfigTable.h"
#include "caldata/CalDataC/WidebandEqAuxSelectionData.h"
#include "caldata/CalDataC/WidebandEqConfigTable.h"
#include "caldata/CalDataC/WidebandEqMeasTableWidebandEqMeasTable.h"
#include "caldata/CalDataC/WidebandEqMeasTables.h"
#include "tests/caldata/Fixtures.h"
#include "tests/caldata/RecordSampler.h"

namespace {

using caldatatest::Bytes;
using namespace CalDataC;
using sdiSerialization::kErrorInvalidParameter;

// The field codec of T under another name: containers of it take the
// element-by-element path, never a named writer.
template <class T>
struct Generic : CodecFor<T> {};

// The bytes one write produced together with the status code it left behind; the defaulted
// equality makes a case match only when both agree.
struct Written {
  Bytes bytes;
  int64_t code = 0;
  bool operator==(const Written&) const = default;
};

// Runs a single write into a fresh output with the status preset to entry. An entry of -1 shows
// what a writer does when an error is already pending, and 0 shows a normal write.
template <class C, class Write>
Written writeWith(const C& value, Write write, int64_t entry) {
  tStatus status;
  status.code = entry;
  sdihal::nVQAPAL000::tVector<char> output;
  tDataWriter writer(output);
  write(value, writer, status);
  return {Bytes(output.begin(), output.end()), status.code};
}

// One comparison: named and generic each write the same held value from a given entry code, and
// code is the status expected after a write from 0.
struct Case {
  std::string name;
  std::function<Written(int64_t)> named;
  std::function<Written(int64_t)> generic;
  int64_t code;
  // Whether a refused grid is the first thing written (a piece may write
  // values before its grid).
  bool gridFirst = true;
  // What is written with an error on entry.
  Bytes onError = {};
};

// The value is moved into a shared const object so both lambdas, copied into their std::function,
// use one copy and the Case stays cheap to copy; code defaults to 0 for shapes that must succeed.
template <class C, class Named, class GenericWrite>
Case makeCase(std::string name, C value, Named named, GenericWrite generic, int64_t code = 0) {
  auto held = std::make_shared<const C>(std::move(value));
  return {std::move(name), [=](int64_t entry) { return writeWith(*held, named, entry); },
          [=](int64_t entry) { return writeWith(*held, generic, entry); }, code};
}

template <class T>
T sampled(uint64_t seed) {
  // Value-initialised first, so any member the sampler leaves alone still holds its default.
  T value{};
  caldatatest::RecordSampler(seed, 2).fill(value);
  return value;
}

// A grid of rows x columns sampled cells.
template <class T>
Grid<T> sampledGrid(uint64_t seed, size_t rows, size_t columns) {
  Grid<T> grid(rows);
  for (std::vector<T>& row : grid) {
    for (size_t c = 0; c < columns; ++c) {
      // The seed advances per cell in row order, so a 2 x 2 grid from seed 11 uses seeds 11, 12,
      // 13 and 14.
      row.push_back(sampled<T>(seed++));
    }
  }
  return grid;
}

// The shapes that every grid writer must handle: cells, no rows, an empty
// first row, a longer row (cut), a shorter row (refused before anything is
// written).
template <class T>
std::vector<std::pair<std::string, Grid<T>>> gridShapes(uint64_t seed) {
  // Two rows of one cell, then a second cell for row 1 from seed + 7: the first row sets the width
  // to 1, so row 1 is longer than it and gets cut.
  Grid<T> longer = sampledGrid<T>(seed, 2, 1);
  longer[1].push_back(sampled<T>(seed + 7));
  // Two rows of two, then row 1 drops a cell, leaving it one cell short of the first row's width.
  Grid<T> shorter = sampledGrid<T>(seed, 2, 2);
  shorter[1].pop_back();
  return {{"2 x 2", sampledGrid<T>(seed, 2, 2)},
          {"no rows", Grid<T>{}},
          {"first row empty", Grid<T>{{}, {sampled<T>(seed)}}},
          {"longer row cut", longer},
          {"shorter row", shorter}};
}

// Only the shorter row is expected to fail, with kErrorInvalidParameter; every other shape must
// end with code 0.
int64_t shapeCode(const std::string& shape) { return shape == "shorter row" ? kErrorInvalidParameter : 0; }

// write2dArray<T> of a record grid against the element-by-element grid.
template <class T>
void addRecordGridCases(const char* name, uint64_t seed, std::vector<Case>& cases) {
  // The vector returned by gridShapes lives for the whole loop, so the bound shape and grid stay
  // valid while each case copies the grid in.
  for (auto& [shape, grid] : gridShapes<T>(seed)) {
    cases.push_back(makeCase(
        std::string(name) + ", " + shape, grid,
        [](const Grid<T>& g, tDataWriter& w, tStatus& s) { w.write2dArray<T>(g, s); },
        [](const Grid<T>& g, tDataWriter& w, tStatus& s) { GridCodec<Generic<T>, T>::write(g, w, s); },
        shapeCode(shape)));
  }
}

// A record's own grid writer (Named) against the element-by-element grid.
template <class T, void (*Named)(const Grid<T>&, tDataWriter&, tStatus&)>
void addNamedGridCases(const char* name, uint64_t seed, std::vector<Case>& cases) {
  for (auto& [shape, grid] : gridShapes<T>(seed)) {
    cases.push_back(makeCase(
        std::string(name) + ", " + shape, grid, [](const Grid<T>& g, tDataWriter& w, tStatus& s) { Named(g, w, s); },
        [](const Grid<T>& g, tDataWriter& w, tStatus& s) { GridCodec<Generic<T>, T>::write(g, w, s); },
        shapeCode(shape)));
  }
}

TEST(NamedWriters, WriteWhatTheFieldCodecsWrite) {
  std::vector<Case> cases;
  addRecordGridCases<WidebandEqMeasTableFrequencyOffsetsArray>("write2dArray<WidebandEqMeasTableFrequencyOffsetsArray>",
                                                               11, cases);
  addRecordGridCases<WidebandEqMeasTablesFrequencyOffsetsArray>(
      "write2dArray<WidebandEqMeasTablesFrequencyOffsetsArray>", 23, cases);
  addRecordGridCases<GainMeasTableAdditionalSettings>("write2dArray<GainMeasTableAdditionalSettings>", 37, cases);

  // These grids carry two doubles beside the cells, so the element-by-element side writes the
  // whole grid record through writeDescribed rather than a GridCodec.
  for (auto& [shape, grid] : gridShapes<WidebandEqConfigTableFilter>(41)) {
    cases.push_back(makeCase(
        "write2dArray<WidebandEqConfigTableFilter>, " + shape, WidebandEqConfigTableFilterGrid{grid, 1.5, -2.0},
        [](const WidebandEqConfigTableFilterGrid& g, tDataWriter& w, tStatus& s) {
          w.write2dArray<WidebandEqConfigTableFilter>(g, s);
        },
        [](const WidebandEqConfigTableFilterGrid& g, tDataWriter& w, tStatus& s) { writeDescribed(g, w, s); },
        shapeCode(shape)));
  }
  for (auto& [shape, grid] : gridShapes<IqWidebandEqFilter>(53)) {
    cases.push_back(makeCase(
        "writeNested2dArray, " + shape, IqWidebandEqFilterGrid{grid, 0.25, 4.0},
        [](const IqWidebandEqFilterGrid& g, tDataWriter& w, tStatus& s) {
          IqWidebandEqCalDataStructures::writeNested2dArray(g, w, s);
        },
        [](const IqWidebandEqFilterGrid& g, tDataWriter& w, tStatus& s) { writeDescribed(g, w, s); },
        shapeCode(shape)));
  }
  addNamedGridCases<WidebandEqMeasTableResponseEntry, &WidebandEqMeasTableResponse::writeResponseGrid>(
      "writeResponseGrid", 67, cases);
  addNamedGridCases<WidebandEqAuxSelectionEntry, &WidebandEqAuxSelectionData::writeSelectionGrid>(
      "writeSelectionGrid", 71, cases);
  using MismatchEntry = MismatchConfigTable::Entry;
  // An entry whose items list is empty, so an empty named-corrections list is compared as well as
  // a sampled one.
  MismatchEntry noCorrections = sampled<MismatchEntry>(83);
  noCorrections.items.clear();
  for (auto& [shape, entry] : {std::pair{std::string("sampled"), sampled<MismatchEntry>(89)},
                               std::pair{std::string("no named corrections"), noCorrections}}) {
    cases.push_back(makeCase(
        "writeInnerEntry, " + shape, entry,
        [](const MismatchEntry& e, tDataWriter& w, tStatus& s) { MismatchConfigTable::writeInnerEntry(e, w, s); },
        [](const MismatchEntry& e, tDataWriter& w, tStatus& s) { writeDescribed(e, w, s); }));
    // No shape is refused here, but the entry is not a bare grid, so the empty-bytes-on-failure
    // check does not apply.
    cases.back().gridFirst = false;
  }
  using Entry = TwoPortReflectometerCalConfigTable::Entry;
  for (auto& [shape, grid] : gridShapes<TwoPortReflectometerCalConfigTable::Correction>(79)) {
    cases.push_back(makeCase(
        "writeNestedEntry, " + shape, Entry{3.0, {1.0, 2.0}, grid},
        [](const Entry& e, tDataWriter& w, tStatus& s) { TwoPortReflectometerCalConfigTable::writeNestedEntry(e, w, s); },
        [](const Entry& e, tDataWriter& w, tStatus& s) { writeDescribed(e, w, s); }, shapeCode(shape)));
    cases.back().gridFirst = false;
  }
  // A band, through the value-and-flag pairs, the list and grid writers.
  for (auto& [shape, grid] : gridShapes<IqWidebandEqFilter>(97)) {
    // firstFlag is forced true and the lists include an empty middle one. The first filter grid is
    // a fixed 1 x 2, so only the second grid varies with the shape under test.
    IqWidebandEqCalBand band = sampled<IqWidebandEqCalBand>(101);
    band.firstFlag = true;
    band.lists = {{1.0, 2.0}, {}, {3.0}};
    band.filterGrids = {IqWidebandEqFilterGrid{sampledGrid<IqWidebandEqFilter>(5, 1, 2), 1.0, 2.0},
                        IqWidebandEqFilterGrid{grid, 3.0, 4.0}};
    cases.push_back(makeCase(
        "IqWidebandEqCalDataStructures band, second grid " + shape, band,
        [](const IqWidebandEqCalBand& b, tDataWriter& w, tStatus& s) { IqWidebandEqCalDataStructures::writeBand(b, w, s); },
        [](const IqWidebandEqCalBand& b, tDataWriter& w, tStatus& s) { writeDescribed(b, w, s); }, shapeCode(shape)));
    cases.back().gridFirst = false;
    // The value-and-flag pairs append their flag bytes untested.
    cases.back().onError = {1, static_cast<uint8_t>(band.secondFlag ? 1 : 0)};
  }
  // A list of two values and an empty list, compared against the generic array codec of doubles.
  for (const std::vector<double>& list : {std::vector<double>{1.0, -0.5}, std::vector<double>{}}) {
    cases.push_back(makeCase(
        "writeDoubleListElement of " + std::to_string(list.size()), list,
        [](const std::vector<double>& l, tDataWriter& w, tStatus& s) {
          IqWidebandEqCalDataStructures::writeDoubleListElement(l, w, s);
        },
        [](const std::vector<double>& l, tDataWriter& w, tStatus& s) { ArrayCodec<Generic<double>, double>::write(l, w, s); }));
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes from a clean status first; the named writer must then match the generic one
    // in both bytes and final code.
    const Written named = c.named(0);
    EXPECT_EQ(named, c.generic(0));
    EXPECT_EQ(named.code, c.code);
    // For pieces that start with their grid, a refusal must come before any byte is written: the
    // output is empty exactly when the expected code is negative.
    if (c.gridFirst) {
      EXPECT_EQ(named.bytes.empty(), c.code < 0);
    }
    // With an error already pending, the named writer must add only the onError bytes, empty for
    // most cases, and must leave the code at -1.
    EXPECT_EQ(c.named(-1), (Written{c.onError, -1}));
  }
}

// Checks the exact bytes of the value-and-flag pairs, and that the flags are still written when an
// error is already pending.
TEST(NamedWriters, ValueFlagPairsAppendTheirFlagsWhateverTheStatus) {
  IqWidebandEqCalBand band;
  band.first = 1.0;
  band.firstFlag = true;
  band.second = -2.0;
  const auto pairs = [](const IqWidebandEqCalBand& b, tDataWriter& w, tStatus& s) {
    IqWidebandEqCalDataStructures::writeValueFlagPairs(b, w, s);
  };
  Bytes expected;
  // 1.0 as a big-endian IEEE 754 binary64, followed by the one-byte true flag.
  caldatatest::appendHex("3FF0000000000000", expected);
  caldatatest::appendHex("01", expected);
  // -2.0 in the same encoding, then 00 for secondFlag, which keeps its default false.
  caldatatest::appendHex("C000000000000000", expected);
  caldatatest::appendHex("00", expected);
  EXPECT_EQ(writeWith(band, pairs, 0), (Written{expected, 0}));
  // The two f64 test the status; the flag bytes are appended untested.
  EXPECT_EQ(writeWith(band, pairs, -1), (Written{{1, 0}, -1}));
}

}  // namespace
