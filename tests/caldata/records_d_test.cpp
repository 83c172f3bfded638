// Reflectometer, mismatch, S-parameter and leakage records: what their
// writers do beyond the stored forms of the fixtures. The header written
// for a stored one (and the refusal that writes nothing), and the grids of
// records whose first row or plane sets the lengths for the rest.
#include <gtest/gtest.h>

#include <string>

#include "caldata/CalDataC/RecordClasses.h"
#include "caldata/CalDataC/RecordCodec.h"
#include "tests/caldata/Fixtures.h"

namespace recordsd {

using caldatatest::Bytes;
using nVQAPALS100::tStatus;

// The stored form of a record or plain element, and the code of writing it.
template <class T>
Bytes writtenRecordD(const T& record, int64_t& code) {
  tStatus status;
  sdihal::nVQAPAL000::tVector<char> output(64, status);
  sdiSerialization::tDataWriter writer(output);
  CalDataC::CodecFor<T>::write(record, writer, status);
  code = status.code;
  return Bytes(output.begin(), output.end());
}

Bytes hexD(const std::string& text) {
  Bytes out;
  std::string group;
  for (char c : text + " ") {
    if (c == ' ') {
      caldatatest::appendHex(group, out);
      group.clear();
    } else {
      group += c;
    }
  }
  return out;
}

struct HeaderCase {
  uint8_t version, minRead, minWrite;  // the stored header
  std::string written;  // the header written, or "" when writing is refused
};

// Writes a fresh record of T under each stored header: the header written
// is the stored one raised by the class's rule, on a copy; a refused one
// writes nothing.
template <class T>
void expectHeadersWritten(std::initializer_list<HeaderCase> cases) {
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(std::string(T::kClassName) + " " + std::to_string(c.version) + "," + std::to_string(c.minRead) +
                 "," + std::to_string(c.minWrite));
    T record;
    record.header.version = c.version;
    record.header.minReadVersion = c.minRead;
    record.header.minWriteVersion = c.minWrite;
    int64_t code = 0;
    const Bytes out = writtenRecordD(record, code);
    if (c.written.empty()) {
      EXPECT_EQ(code, sdiSerialization::kErrorVersionTooNew);
      EXPECT_TRUE(out.empty());
    } else {
      EXPECT_EQ(code, 0);
      ASSERT_GE(out.size(), 3u);
      EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), hexD(c.written));
    }
    EXPECT_EQ(record.header.version, c.version);
    EXPECT_EQ(record.header.minReadVersion, c.minRead);
    EXPECT_EQ(record.header.minWriteVersion, c.minWrite);
  }
}

TEST(ReflectometerLeakageRecords, WrittenHeaderFollowsTheClassVersions) {
  using namespace CalDataC;
  expectHeadersWritten<AbsoluteReflectometerCalMeasTable>({{2, 2, 1, "020101"}, {1, 1, 2, ""}});
  expectHeadersWritten<RelativeReflectometerCalCoefficients>({{3, 3, 1, "030101"}, {0, 0, 0, "010101"}});
  expectHeadersWritten<TwoPortReflectometerCalConfigTable>({{3, 3, 1, "030101"}, {1, 1, 2, ""}});
  expectHeadersWritten<MismatchConfigTable>({{2, 2, 1, "020101"}, {1, 1, 2, ""}});
  expectHeadersWritten<SParamsConfigTableSParamsConfigTable>({{2, 2, 1, "020101"}});
  expectHeadersWritten<LeakageConfigTables>({{1, 1, 1, "020202"}, {3, 3, 2, "030202"}, {2, 2, 3, ""}});
  expectHeadersWritten<LeakageMeasTable>({{2, 2, 1, "020101"}});
  expectHeadersWritten<RfInLeakageMeasTable>({{1, 1, 1, "020202"}, {2, 2, 3, ""}});
  expectHeadersWritten<RfOutLeakageMeasTable>({{3, 3, 3, "030303"}, {3, 3, 4, ""}, {2, 2, 2, "030303"}});
}

TEST(ReflectometerLeakageRecords, GridsOfRecordsTakeTheirLengthsFromTheFirstRow) {
  using namespace CalDataC;
  int64_t code = 0;

  // A first row without cells: the row count, a zero column count and no
  // cells, whatever the later rows hold.
  LeakageMeasTableResponse response;
  response.measurements.resize(2);
  response.measurements[1].resize(3);
  response.measurements[1][0].pairs.push_back({1.0, 2.0});
  EXPECT_EQ(writtenRecordD(response, code), hexD("00000000 00000002 00000000"));
  EXPECT_EQ(code, 0);

  // Two rows of three data records: 48 numbers, row by row.
  SParamsConfigTableResponse sparams;
  sparams.data.assign(2, std::vector<SParamsConfigTableData>(3));
  sparams.data[1][2].s22.second = 1.0;
  const Bytes out = writtenRecordD(sparams, code);
  EXPECT_EQ(code, 0);
  ASSERT_EQ(out.size(), 4u + 8u + 48u * 8u);
  EXPECT_EQ(Bytes(out.end() - 8, out.end()), hexD("3FF0000000000000"));

  // A later row shorter than the first is refused before any of the grid is
  // written: the band's settings count stands, nothing after it.
  LeakageMeasTableBand band;
  band.additionalSettings.resize(2);
  band.additionalSettings[0].resize(2);
  band.additionalSettings[1].resize(1);
  EXPECT_EQ(writtenRecordD(band, code), hexD("00000000"));
  EXPECT_EQ(code, sdiSerialization::kErrorInvalidParameter);
}

TEST(ReflectometerLeakageRecords, CubesTakeTheirLengthsFromTheFirstPlaneAndRow) {
  using Point = CalDataC::RelativeReflectometerCalCoefficients::Point;
  const std::string head = "0000000000000000 00000000 00000000 00000000 ";
  struct {
    const char* what;
    CalDataC::Grid3<CalDataC::DoublePair> cube;
    std::string written;  // "" when refused
  } cases[] = {
      {"no planes", {}, "00000000 00000000 00000000"},
      {"first plane without rows", {{}, {{{1, 2}}, {{3, 4}}}}, "00000002 00000000 00000000"},
      {"first row of the first plane empty", {{{}, {{1, 2}}, {}}, {{}, {}, {}}}, "00000002 00000003 00000000"},
      {"one plane of 2 by 2",
       {{{{1, 2}, {3, 4}}, {{5, 6}, {7, 8}}}},
       "00000001 00000002 00000002 3FF0000000000000 4000000000000000 4008000000000000 4010000000000000 "
       "4014000000000000 4018000000000000 401C000000000000 4020000000000000"},
      {"later plane with fewer rows", {{{}, {}, {}}, {{}}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Point point;
    point.cube = c.cube;
    int64_t code = 0;
    const Bytes out = writtenRecordD(point, code);
    if (c.written.empty()) {
      EXPECT_EQ(code, sdiSerialization::kErrorInvalidParameter);
      EXPECT_EQ(out, hexD(head));
    } else {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(out, hexD(head + c.written));
    }
  }
}

}  // namespace recordsd
