// Members that read as 0 once a record's read has stopped before them. The
// same record object is read twice: first a complete input that sets the
// member to a value that is not 0, then a second input. Where the second
// input stops before the member, the member must be 0 (or empty), not what
// the first input left; where it reads fine or fails only after the member,
// the member holds what the second input stores; and where the read never
// gets to the member's record, it keeps the first value. A grid whose
// counts the input ends in, and a version-2 list of DC offset elements, hold
// what the second input gave them, never rows or elements of the first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "caldata/CalDataC/GainConfigTables.h"
#include "caldata/CalDataC/GainMeasTable.h"
#include "caldata/CalDataC/IqDcOffsetScalarCalDataStructure.h"
#include "caldata/CalDataC/IqImpairmentsConfigTableIqImpairmentsConfigTable.h"
#include "caldata/CalDataC/RecordCodec.h"
#include "caldata/CalDataC/RfGainConfigTable.h"
#include "caldata/CalDataC/RfOutLeakageMeasTable.h"
#include "caldata/CalDataC/RfOutWidebandEqMeasTable.h"
#include "caldata/CalDataC/WidebandEqMeasTableWidebandEqMeasTable.h"

namespace {

using namespace CalDataC;
using Bytes = std::vector<uint8_t>;

constexpr int64_t kTruncated = -1074098027;
constexpr int64_t kVersionNotSupported = -1074098135;
constexpr int64_t kVersionTooNew = -1074098133;

template <class T>
Bytes stored(const T& record) {
  tStatus status;
  sdihal::nVQAPAL000::tVector<char> output(64, status);
  tDataWriter writer(output);
  record.writeFields(writer, status);
  EXPECT_EQ(status.code, 0);
  return Bytes(output.begin(), output.end());
}

template <class T>
int64_t readInto(T& record, const Bytes& bytes) {
  tStatus status;
  tDataReader reader(bytes.data(), bytes.size());
  record.readFields(reader, status);
  return status.code;
}

// The first offset at which two stored forms differ: where a member that
// the two records hold differently is stored.
size_t firstDifference(const Bytes& a, const Bytes& b) {
  size_t k = 0;
  while (k < a.size() && k < b.size() && a[k] == b[k]) {
    ++k;
  }
  return k;
}

Bytes cut(Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

Bytes withHeader(Bytes bytes, uint8_t version, uint8_t minRead, uint8_t minWrite) {
  bytes.at(0) = version;
  bytes.at(1) = minRead;
  bytes.at(2) = minWrite;
  return bytes;
}

void setHeader(RevisionInfo& header, uint8_t version) {
  header.version = version;
  header.minReadVersion = version;
  header.minWriteVersion = version;
}

struct Outcome {
  double first = 0;  // the member after the complete first input
  int64_t code = 0;  // the second read's code
  double value = 0;  // the member after the second read
};

// Reads good, then second, into one record object.
template <class T, class Get>
Outcome readTwice(const Bytes& good, const Bytes& second, Get get) {
  T record;
  Outcome outcome;
  EXPECT_EQ(readInto(record, good), 0);
  outcome.first = get(record);
  outcome.code = readInto(record, second);
  outcome.value = get(record);
  return outcome;
}

// ---- The records ----

// An entry {bool, {f64, f64}, CascadeUids with two ids, u16}: the cascade is
// 16 bytes, so the u16 at offset p has the cascade at p - 16 and the second
// f64 at p - 24.
constexpr size_t kCascadeBytes = 16;

template <class Cascade>
void twoIds(Cascade& cascade) {
  cascade.number = 7;
  cascade.uids = {1, 2};
}

RfOutLeakageMeasTable leakage(uint16_t port) {
  RfOutLeakageMeasTable record;
  setHeader(record.header, 3);
  RfOutLeakageMeasTableTable::Path path;
  path.enabled = true;
  path.range.first = 1.0;
  path.range.second = 2.0;
  twoIds(path.cascade);
  path.port = port;
  record.table.paths = {path};
  twoIds(record.table.thirdCascade);
  record.table.value = 3.0;
  return record;
}

double leakagePort(const RfOutLeakageMeasTable& record) { return record.table.paths.at(0).port; }

RfOutWidebandEqMeasTable widebandOut(uint16_t value) {
  RfOutWidebandEqMeasTable record;
  setHeader(record.header, 5);
  RfOutWidebandEqMeasTableEntry entry;
  entry.flag = true;
  entry.values.first = 1.0;
  entry.values.second = 2.0;
  twoIds(entry.cascade);
  entry.value = value;
  record.table.entries = {entry};
  twoIds(record.table.third);
  record.table.value = 3.0;
  return record;
}

double widebandOutValue(const RfOutWidebandEqMeasTable& record) { return record.table.entries.at(0).value; }

// One band whose additional settings are one grid of one record
// {f64, f64, u16}, then one responses record.
GainMeasTable gainMeas(uint16_t value) {
  GainMeasTable record;
  setHeader(record.header, 4);
  GainMeasTableAdditionalSettings settings;
  settings.first = 1.0;
  settings.second = 2.0;
  settings.value = value;
  GainMeasTableBand band;
  band.additionalSettings = {Grid<GainMeasTableAdditionalSettings>{{settings}}};
  band.responses.resize(1);
  band.responses[0].values = {4.0, 5.0};
  record.table.bands = {band};
  return record;
}

double gainMeasValue(const GainMeasTable& record) {
  return record.table.bands.at(0).additionalSettings.at(0).at(0).at(0).value;
}

template <class T>
T bandTableRecord(uint8_t version, uint16_t value) {
  T record;
  setHeader(record.header, version);
  record.value = value;
  record.table.value = 3.0;
  return record;
}

template <class T>
double bandTableValue(const T& record) {
  return record.value;
}

// The record's uint32[] is first, so a cut in its values leaves its grid
// unread.
RfGainConfigTable gainConfig(size_t rows) {
  RfGainConfigTable record;
  setHeader(record.header, 2);
  RfGainConfigTableBand band;
  band.value = 1.0;
  band.responses.values = {2.0, 3.0};
  band.responses.grid = Grid<double>(rows, std::vector<double>{1.5, 2.5});
  record.table.bands = {band};
  return record;
}

double gainConfigRows(const RfGainConfigTable& record) {
  return static_cast<double>(record.table.bands.at(0).responses.grid.size());
}

// Version 3 with two elements of two entries, every value 9.
IqDcOffsetScalarCalDataStructure dcOffsetV3() {
  IqDcOffsetScalarCalDataStructure record;
  setHeader(record.header, 3);
  record.ids = {1};
  IqDcOffsetScalarCalDataStructure::Entry entry;
  entry.value = 9;
  entry.values = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  record.elements.assign(2, {{9.0}, {entry, entry}});
  record.value = 9;
  return record;
}

void appendU32(Bytes& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<uint8_t>(value >> shift));
  }
}

void appendF64(Bytes& out, double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  for (int shift = 56; shift >= 0; shift -= 8) {
    out.push_back(static_cast<uint8_t>(bits >> shift));
  }
}

// The version-2 form: one id, two elements of one axis value and one entry
// of 11 values 1 .. 11, the f64, the u128 and an empty byte block. offsets
// gets where the element count, each element and the f64 after the list
// start.
struct DcOffsetV2Offsets {
  size_t elementCount = 0;
  size_t elements[2] = {};
  size_t after = 0;
};

Bytes dcOffsetV2(DcOffsetV2Offsets& offsets) {
  Bytes out{2, 2, 2};
  appendU32(out, 1);
  appendU32(out, 5);
  offsets.elementCount = out.size();
  appendU32(out, 2);
  for (size_t& element : offsets.elements) {
    element = out.size();
    appendU32(out, 1);
    appendF64(out, 0.5);
    appendU32(out, 1);
    for (int k = 1; k <= 11; ++k) {
      appendF64(out, k);
    }
  }
  offsets.after = out.size();
  appendF64(out, 3.0);
  for (int k = 0; k < 4; ++k) {
    appendU32(out, 0);
  }
  appendU32(out, 0);
  return out;
}

double dcOffsetElements(const IqDcOffsetScalarCalDataStructure& record) {
  return static_cast<double>(record.elements.size());
}

double dcOffsetSecondEntries(const IqDcOffsetScalarCalDataStructure& record) {
  return static_cast<double>(record.elements.at(1).entries.size());
}

double dcOffsetSecondAxis(const IqDcOffsetScalarCalDataStructure& record) {
  const std::vector<double>& axis = record.elements.at(1).axis;
  return axis.empty() ? -1.0 : axis.at(0);
}

double dcOffsetLastValue(const IqDcOffsetScalarCalDataStructure& record) {
  return record.elements.at(0).entries.at(0).values.v11;
}

struct StoppedReadCase {
  std::string name;
  std::function<Outcome()> run;
  int64_t code;
  double first;
  double value;
};

std::vector<StoppedReadCase> stoppedReadCases() {
  std::vector<StoppedReadCase> cases;

  {
    const Bytes good = stored(leakage(0x1234));
    const Bytes other = stored(leakage(0x5678));
    const size_t port = firstDifference(good, other);
    const auto run = [good](const Bytes& second) {
      return [good, second] { return readTwice<RfOutLeakageMeasTable>(good, second, leakagePort); };
    };
    cases.push_back({"leakage path ends in its f64", run(cut(other, port - kCascadeBytes - 4)), kTruncated, 0x1234, 0});
    cases.push_back({"leakage path ends in its cascade", run(cut(other, port - 4)), kTruncated, 0x1234, 0});
    cases.push_back({"leakage path ends in its u16", run(cut(other, port + 1)), kTruncated, 0x1234, 0});
    cases.push_back({"leakage complete", run(other), 0, 0x1234, 0x5678});
    cases.push_back({"leakage ends after the path", run(cut(other, port + 4)), kTruncated, 0x1234, 0x5678});
    cases.push_back({"leakage refused header", run(withHeader(other, 2, 2, 2)), kVersionNotSupported, 0x1234, 0x1234});
  }
  {
    const Bytes good = stored(widebandOut(0x1234));
    const Bytes other = stored(widebandOut(0x5678));
    const size_t value = firstDifference(good, other);
    const auto run = [good](const Bytes& second) {
      return [good, second] { return readTwice<RfOutWidebandEqMeasTable>(good, second, widebandOutValue); };
    };
    cases.push_back({"wideband entry ends in its f64", run(cut(other, value - kCascadeBytes - 4)), kTruncated, 0x1234, 0});
    cases.push_back({"wideband entry ends in its cascade", run(cut(other, value - 4)), kTruncated, 0x1234, 0});
    cases.push_back({"wideband complete", run(other), 0, 0x1234, 0x5678});
    cases.push_back({"wideband ends after the entry", run(cut(other, value + 4)), kTruncated, 0x1234, 0x5678});
  }
  {
    const Bytes good = stored(gainMeas(0x1234));
    const Bytes other = stored(gainMeas(0x5678));
    const size_t value = firstDifference(good, other);
    const auto run = [good](const Bytes& second) {
      return [good, second] { return readTwice<GainMeasTable>(good, second, gainMeasValue); };
    };
    cases.push_back({"additional settings end in their second f64", run(cut(other, value - 4)), kTruncated, 0x1234, 0});
    cases.push_back({"gain meas complete", run(other), 0, 0x1234, 0x5678});
    cases.push_back({"gain meas ends in the responses", run(cut(other, value + 6)), kTruncated, 0x1234, 0x5678});
  }
  {
    using Record = WidebandEqMeasTableWidebandEqMeasTable;
    const Bytes good = stored(bandTableRecord<Record>(2, 0x1234));
    const Bytes other = stored(bandTableRecord<Record>(2, 0x5678));
    const auto run = [good](const Bytes& second) {
      return [good, second] { return readTwice<Record>(good, second, bandTableValue<Record>); };
    };
    cases.push_back({"wideband meas version too old", run(withHeader(other, 1, 1, 1)), kVersionNotSupported, 0x1234, 0});
    cases.push_back({"wideband meas version too new", run(withHeader(other, 3, 3, 3)), kVersionTooNew, 0x1234, 0});
    cases.push_back({"wideband meas ends in its header", run(cut(other, 2)), kTruncated, 0x1234, 0x1234});
    cases.push_back({"wideband meas complete", run(other), 0, 0x1234, 0x5678});
    cases.push_back({"wideband meas ends in its table", run(cut(other, 3 + 2 + 4)), kTruncated, 0x1234, 0x5678});
  }
  {
    // The same shape without the rule: a refused header leaves the value.
    using Record = IqImpairmentsConfigTableIqImpairmentsConfigTable;
    const Bytes good = stored(bandTableRecord<Record>(1, 0x1234));
    const Bytes other = stored(bandTableRecord<Record>(1, 0x5678));
    cases.push_back({"iq impairments version too new",
                     [good, second = withHeader(other, 2, 2, 2)] {
                       return readTwice<Record>(good, second, bandTableValue<Record>);
                     },
                     kVersionTooNew, 0x1234, 0x1234});
  }
  {
    const Bytes good = stored(gainConfig(1));
    const Bytes other = stored(gainConfig(3));
    // The two differ in the last byte of the grid's row count (1 or 3);
    // the f64[] before it is a count and two values, the grid's values are
    // f32.
    const size_t rows = firstDifference(good, other) - 3;
    const auto run = [good](const Bytes& second) {
      return [good, second] { return readTwice<RfGainConfigTable>(good, second, gainConfigRows); };
    };
    cases.push_back({"gain config responses end in their f64[]", run(cut(other, rows - 4)), kTruncated, 1, 0});
    cases.push_back({"gain config complete", run(other), 0, 1, 3});
    cases.push_back({"gain config ends in the grid's values", run(cut(other, rows + 8 + 4)), kTruncated, 1, 3});
    cases.push_back({"gain config ends before the grid's counts", run(cut(other, rows)), kTruncated, 1, 0});
    cases.push_back({"gain config ends at the grid's column count", run(cut(other, rows + 4)), kTruncated, 1, 3});
    cases.push_back({"gain config ends in the grid's column count", run(cut(other, rows + 6)), kTruncated, 1, 3});
    // Rows without bytes beyond the read's allowance are not made: the
    // grid read nothing, and the held grid takes that.
    Bytes huge = cut(other, rows + 4);
    std::fill(huge.begin() + static_cast<std::ptrdiff_t>(rows), huge.end(), uint8_t{0xFF});
    cases.push_back({"gain config ends after a huge row count", run(huge), kTruncated, 1, 0});
  }
  {
    const Bytes good = stored(dcOffsetV3());
    DcOffsetV2Offsets at;
    const Bytes v2 = dcOffsetV2(at);
    const auto run = [good](const Bytes& second, double (*get)(const IqDcOffsetScalarCalDataStructure&)) {
      return [good, second, get] { return readTwice<IqDcOffsetScalarCalDataStructure>(good, second, get); };
    };
    cases.push_back({"dc offset v2 complete", run(v2, dcOffsetSecondEntries), 0, 2, 1});
    cases.push_back({"dc offset v2 complete: values 12 and 13 are 0", run(v2, dcOffsetLastValue), 0, 9, 0});
    cases.push_back({"dc offset v2 ends after its list", run(cut(v2, at.after + 4), dcOffsetSecondEntries),
                     kTruncated, 2, 1});
    cases.push_back({"dc offset v2 ends in its ids", run(cut(v2, at.elementCount - 2), dcOffsetElements), kTruncated,
                     2, 0});
    cases.push_back({"dc offset v2 ends at its element count", run(cut(v2, at.elementCount), dcOffsetElements),
                     kTruncated, 2, 0});
    cases.push_back({"dc offset v2 ends in its first entry", run(cut(v2, at.elements[1] - 20), dcOffsetSecondEntries),
                     kTruncated, 2, 0});
    cases.push_back({"dc offset v2 ends in its second axis count", run(cut(v2, at.elements[1] + 2), dcOffsetSecondAxis),
                     kTruncated, 9, -1});
    cases.push_back({"dc offset v2 ends at its second entry count",
                     run(cut(v2, at.elements[1] + 12), dcOffsetSecondEntries), kTruncated, 2, 0});
    // Version 3 reads its list as every array: a count that the input
    // ends in leaves the elements as they were.
    Bytes v3 = stored(dcOffsetV3());
    v3.resize(3 + 8);
    cases.push_back({"dc offset v3 ends at its element count", run(v3, dcOffsetElements), kTruncated, 2, 2});
  }
  return cases;
}

TEST(StoppedRead, MembersReadAsZeroWhereTheReadStoppedBeforeThem) {
  for (const StoppedReadCase& c : stoppedReadCases()) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = c.run();
    EXPECT_EQ(outcome.first, c.first);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.value, c.value);
  }
}

}  // namespace
