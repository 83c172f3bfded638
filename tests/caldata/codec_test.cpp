// The stored-form primitives, the container forms of the field codecs and
// the version rules of top-level records, on small records of the test's own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <algorithm>
#include <optional>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

#include "caldata/CalDataC/RecordCodec.h"
#include "status/errors/Exception.h"
#include "caldata/CalDataC/PlainElements.h"
#include "caldata/CalDataC/Uid.h"
#include "tests/caldata/Fixtures.h"
#include "tests/caldata/RecordSampler.h"

namespace {

using caldatatest::Bytes;
using namespace CalDataC;
using sdiSerialization::kEndOfData;
using sdiSerialization::kErrorInvalidParameter;
using sdiSerialization::kErrorRecordTruncated;
using sdiSerialization::kErrorVersionNotSupported;
using sdiSerialization::kErrorVersionTooNew;

Bytes hex(const std::string& text) { return caldatatest::hexBytes(text); }

// Collects what a writer appends.
struct Output {
  tStatus status;
  sdihal::nVQAPAL000::tVector<char> bytes;
  tDataWriter writer{bytes};
  Bytes get() const { return Bytes(bytes.begin(), bytes.end()); }
};

template <class T>
Bytes writtenFields(const T& value, int64_t& code) {
  Output out;
  CodecFor<T>::write(value, out.writer, out.status);
  code = out.status.code;
  return out.get();
}

template <class T>
int64_t readFieldsOf(T& value, const Bytes& bytes, uint64_t* left = nullptr) {
  tStatus status;
  tDataReader reader(bytes.data(), bytes.size());
  CodecFor<T>::read(value, reader, status);
  if (left != nullptr) {
    *left = reader.remaining();
  }
  return status.code;
}

TEST(Codec, ScalarsAreBigEndianAndShortInputConsumesNothing) {
  const Bytes bytes = hex("01020304 3FF0000000000000 FFFE");
  tStatus status;
  tDataReader reader(bytes.data(), bytes.size());
  EXPECT_EQ(reader.readU32(status), 0x01020304u);
  EXPECT_EQ(reader.readF64(status), 1.0);
  EXPECT_EQ(reader.readScalar<int16_t>(status), -2);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(reader.readU8(status), 0);
  EXPECT_EQ(status.code, kEndOfData);

  const Bytes three = hex("010203");
  tStatus shortStatus;
  tDataReader shortReader(three.data(), three.size());
  EXPECT_EQ(shortReader.readU32(shortStatus), 0u);
  EXPECT_EQ(shortStatus.code, kEndOfData);
  EXPECT_EQ(shortReader.position(), 0u);

  tStatus emptyStatus;
  tDataReader empty(nullptr, 0);
  EXPECT_EQ(empty.readU8(emptyStatus), 0);
  EXPECT_EQ(emptyStatus.code, kEndOfData);

  Output out;
  out.writer.writeU32(1, out.status);
  out.writer.writeU16(1, out.status);
  out.writer.writeScalar(1.0, out.status);
  out.writer.writeScalar(-1.5f, out.status);
  const uint8_t odd[3] = {0x0A, 0x0B, 0x0C};
  out.writer.writeBytes(odd, 3, out.status);
  out.writer.writeBytes(odd, 0, out.status);
  EXPECT_EQ(out.get(), hex("00000001 0001 3FF0000000000000 BFC00000 0C0B0A"));
  EXPECT_EQ(out.status.code, 0);
}

TEST(Codec, Uint128IsOneBigEndianNumber) {
  int64_t code = 0;
  EXPECT_EQ(writtenFields(uint128{1, 0}, code), hex("00000000000000000000000000000001"));
  EXPECT_EQ(writtenFields(uint128{0, 1}, code), hex("00000000000000010000000000000000"));
  const Bytes stored = hex("0102030405060708090A0B0C0D0E0F10");
  uint128 value;
  EXPECT_EQ(readFieldsOf(value, stored), 0);
  EXPECT_EQ(value.high, 0x0102030405060708u);
  EXPECT_EQ(value.low, 0x090A0B0C0D0E0F10u);
}

// A container allocation gate that grants everything and adds up what was asked.
struct AskedBytes {
  static bool count(uint64_t bytes) noexcept {
    total += bytes;
    return true;
  }
  static inline uint64_t total = 0;
};

TEST(Codec, TextsBoolsAndByteBlocks) {
  String text;
  text.assignBytes("old", 3);
  EXPECT_EQ(readFieldsOf(text, hex("00000000")), 0);
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(readFieldsOf(text, hex("00000003 616263")), 0);
  EXPECT_EQ(std::string(text.c_str()), "abc");
  // A count that runs past the input is end of data before anything is
  // sized: a count of 4 G asks for no memory. Short by one byte or by four
  // billion, the read ends the same way.
  for (const char* stored : {"FFFFFFFF 41", "00000004 616263"}) {
    SCOPED_TRACE(stored);
    AskedBytes::total = 0;
    sdihal::nVQAPAL000::containerAllocationGate = &AskedBytes::count;
    EXPECT_EQ(readFieldsOf(text, hex(stored)), kEndOfData);
    sdihal::nVQAPAL000::containerAllocationGate = nullptr;
    EXPECT_LT(AskedBytes::total, 64u);
    EXPECT_FALSE(text.failed());
  }

  int64_t code = 0;
  EXPECT_EQ(writtenFields(String(), code), hex("00000000"));

  // A text that an earlier read could not hold is memory full, also when
  // its count is missing now.
  String failed;
  failed.reserve(UINT64_MAX);
  ASSERT_TRUE(failed.failed());
  EXPECT_EQ(readFieldsOf(failed, hex("")), nVQAPALS100::tStatus::kMemoryFull);
  // Its content is lost: it is memory full on write too, never an empty text.
  EXPECT_TRUE(writtenFields(failed, code).empty());
  EXPECT_EQ(code, nVQAPALS100::tStatus::kMemoryFull);

  std::vector<bool> flags;
  EXPECT_EQ(readFieldsOf(flags, hex("00000003 02 00 01")), 0);
  EXPECT_EQ(flags, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(writtenFields(flags, code), hex("00000003 01 00 01"));

  Bytes block;
  EXPECT_EQ(readFieldsOf(block, hex("00000002 FF00")), 0);
  EXPECT_EQ(block, hex("FF00"));
}

// A count is checked against the bytes left before anything is sized by it.
// A count far beyond the input sizes nothing: the read ends there.
TEST(Codec, CountsFarBeyondTheInputAllocateNothing) {
  struct Case {
    const char* name;
    std::function<int64_t()> read;
  };
  std::vector<double> doubles{1.0};
  Bytes block{7};
  std::vector<bool> flags{true};
  std::vector<String> texts;
  Grid<double> grid;
  Grid3<int32_t> cube;
  std::vector<std::vector<uint32_t>> nested;
  const Case cases[] = {
      {"f64[] of 4 billion", [&] { return readFieldsOf(doubles, hex("FFFFFFFF 3FF0000000000000 3FF0000000000000")); }},
      {"bytes of 4 billion", [&] { return readFieldsOf(block, hex("FFFFFFFF 0102")); }},
      {"bool[] of 4 billion", [&] { return readFieldsOf(flags, hex("FFFFFFFF 01")); }},
      {"f64[,] of 65536 x 65536 after one element", [&] { return readFieldsOf(grid, hex("00010000 00010000 3FF0000000000000")); }},
      {"str[] of 4 billion", [&] { return readFieldsOf(texts, hex("FFFFFFFF 00000000")); }},
      {"f64[,] of 65536 x 65536", [&] { return readFieldsOf(grid, hex("00010000 00010000")); }},
      {"f64[,] of 4 billion empty rows", [&] { return readFieldsOf(grid, hex("FFFFFFFF 00000000")); }},
      {"i32[,,] of planes without rows", [&] { return readFieldsOf(cube, hex("FFFFFFFF FFFFFFFF 00000000")); }},
      {"i32[,,] of 2^66 elements", [&] { return readFieldsOf(cube, hex("00400000 00400000 00400000")); }},
      {"{u32[]}[] of 4 billion", [&] { return readFieldsOf(nested, hex("FFFFFFFF 00000000 00000000")); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.read(), kEndOfData) << c.name;
  }
  EXPECT_EQ(doubles, std::vector<double>{1.0});
  EXPECT_EQ(block, Bytes{7});
  EXPECT_EQ(flags, std::vector<bool>{true});
  EXPECT_TRUE(texts.empty());
  EXPECT_TRUE(grid.empty());
  EXPECT_TRUE(cube.empty());
  EXPECT_TRUE(nested.empty());
}

// A count that the input ends before, by a little: the container takes the
// stored size, the elements present are read, the one at which the input
// ends reads as 0 and the read ends with end of data. A count whose elements
// are all present reads exactly as stored.
TEST(Codec, CountsCutShortByTheEndOfTheInputSizeAsStored) {
  {
    std::vector<double> doubles{5.0};
    EXPECT_EQ(readFieldsOf(doubles, hex("00000003 3FF0000000000000 4000000000000000")), kEndOfData);
    EXPECT_EQ(doubles, (std::vector<double>{1.0, 2.0, 0.0}));
    EXPECT_EQ(readFieldsOf(doubles, hex("00000002 3FF0000000000000 4000000000000000")), 0);
    EXPECT_EQ(doubles, (std::vector<double>{1.0, 2.0}));
    // An array of 1000 of which two are present.
    EXPECT_EQ(readFieldsOf(doubles, hex("000003E8 3FF0000000000000 4000000000000000")), kEndOfData);
    ASSERT_EQ(doubles.size(), 1000u);
    EXPECT_EQ(doubles[1], 2.0);
    EXPECT_EQ(doubles[999], 0.0);
  }
  {
    Bytes block{9, 9, 9, 9, 9, 9};
    EXPECT_EQ(readFieldsOf(block, hex("00000005 0A0B0C")), kEndOfData);
    EXPECT_EQ(block, (Bytes{0x0A, 0x0B, 0x0C, 0, 9}));
    EXPECT_EQ(readFieldsOf(block, hex("00000003 0A0B0C")), 0);
    EXPECT_EQ(block, (Bytes{0x0A, 0x0B, 0x0C}));
  }
  {
    std::vector<bool> flags;
    EXPECT_EQ(readFieldsOf(flags, hex("00000004 0200")), kEndOfData);
    EXPECT_EQ(flags, (std::vector<bool>{true, false, false, false}));
  }
  {
    std::vector<Uid> owners;
    EXPECT_EQ(readFieldsOf(owners, hex("00000003 010203 0405")), kErrorRecordTruncated);
    ASSERT_EQ(owners.size(), 3u);
    EXPECT_EQ(owners[0].id, 0x0102);
    EXPECT_EQ(owners[0].index, 3);
    EXPECT_EQ(owners[1].id, 0x0405);
  }
  {
    Grid<int32_t> grid{{7, 7}, {7, 7}, {7, 7}};
    EXPECT_EQ(readFieldsOf(grid, hex("00000002 00000002 00000001 00000002 00000003")), kEndOfData);
    EXPECT_EQ(grid, (Grid<int32_t>{{1, 2}, {3, 0}}));
    EXPECT_EQ(readFieldsOf(grid, hex("00000001 00000003 00000001 00000002 00000003")), 0);
    EXPECT_EQ(grid, (Grid<int32_t>{{1, 2, 3}}));
  }
  {
    Grid3<uint16_t> cube;
    EXPECT_EQ(readFieldsOf(cube, hex("00000002 00000001 00000002 0001 0002 0003")), kEndOfData);
    EXPECT_EQ(cube, (Grid3<uint16_t>{{{1, 2}}, {{3, 0}}}));
  }
}

// The same element codec under another name: its arrays and grids take the
// field codecs' generic path instead of the reader's and writer's named
// operations, which the named ones must match.
template <class T>
struct Generic : CodecFor<T> {};

// What a read left: the container, the code and the position.
template <class C>
struct ReadResult {
  C value;
  int64_t code = 0;
  uint64_t position = 0;
};

template <class C, class Read>
ReadResult<C> readWith(Read read, const Bytes& stored, const C& before, int64_t entry) {
  ReadResult<C> result{before};
  tStatus status;
  status.code = entry;
  tDataReader reader(stored.data(), stored.size());
  read(result.value, reader, status);
  result.code = status.code;
  result.position = reader.position();
  return result;
}

std::pair<double, double> plain(const DoublePair& pair) { return {pair.first, pair.second}; }
template <class T>
T plain(const T& value) {
  return value;
}
template <class T>
auto plain(const std::vector<T>& values) {
  std::vector<decltype(plain(std::declval<T>()))> out;
  for (const T& value : values) {
    out.push_back(plain(value));
  }
  return out;
}

// Stored form of scalars, through the writer.
template <class T>
std::string storedHex(std::initializer_list<T> values) {
  Output out;
  for (T value : values) {
    out.writer.writeScalar(value, out.status);
  }
  std::string text;
  char digits[3];
  for (uint8_t byte : out.get()) {
    std::snprintf(digits, sizeof digits, "%02X", byte);
    text += digits;
  }
  return text;
}

// Reads of a T[] by the reader's named operation against the generic form,
// for every count and end-of-input case; before is what the array held.
template <class T, class Named>
void checkNamedArrayRead(const char* name, Named named, T a, T b, const std::string& aHex, const std::string& bHex,
                         const std::vector<T>& before) {
  const struct {
    std::string stored;
    int64_t entry;
    int64_t code;
    uint64_t size;  // 0: the array as before
  } cases[] = {
      {"00000002 " + aHex + bHex, 0, 0, 2},
      {"00000000", 0, 0, 0},
      // The third element is cut: it reads as 0, the count's size stays.
      {"00000003 " + aHex + bHex + aHex.substr(0, std::min<size_t>(aHex.size() - 2, 6)), 0, kEndOfData, 3},
      {"000003E8 " + aHex + bHex, 0, kEndOfData, 1000},
      // A count far beyond the input, a missing count, a read already
      // stopped: the array stays as it was.
      {"FFFFFFFF " + aHex, 0, kEndOfData, 0},
      {"000000", 0, kEndOfData, 0},
      {"00000001 " + aHex, kEndOfData, kEndOfData, 0},
      {"00000001 " + aHex, -1, -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(name) + " " + c.stored + " entry " + std::to_string(c.entry));
    const Bytes stored = hex(c.stored);
    const auto got = readWith(named, stored, before, c.entry);
    const auto generic = readWith(
        [](std::vector<T>& v, tDataReader& r, tStatus& st) { ArrayCodec<Generic<T>, T>::read(v, r, st); }, stored,
        before, c.entry);
    EXPECT_EQ(plain(got.value), plain(generic.value));
    EXPECT_EQ(got.code, generic.code);
    EXPECT_EQ(got.position, generic.position);
    EXPECT_EQ(got.code, c.code);
    if (c.size == 0 && c.code != 0) {
      EXPECT_EQ(plain(got.value), plain(before));
      continue;
    }
    ASSERT_EQ(got.value.size(), c.size);
    if (c.size >= 2) {
      EXPECT_EQ(plain(got.value[0]), plain(a));
      EXPECT_EQ(plain(got.value[1]), plain(b));
      EXPECT_EQ(plain(got.value.back()), plain(c.size == 2 ? b : T{}));
    }
  }
}

TEST(Codec, NamedArrayReadsMatchTheGenericForm) {
  checkNamedArrayRead<int16_t>("i16[]", [](auto& v, auto& r, auto& s) { r.readI16Array(v, s); }, -2, 7,
                               storedHex<int16_t>({-2}), storedHex<int16_t>({7}), {9});
  checkNamedArrayRead<uint32_t>("u32[]", [](auto& v, auto& r, auto& s) { r.readU32Array(v, s); }, 0xFFFFFFFE, 7,
                                storedHex<uint32_t>({0xFFFFFFFE}), storedHex<uint32_t>({7}), {9});
  checkNamedArrayRead<int32_t>("i32[]", [](auto& v, auto& r, auto& s) { r.readI32Array(v, s); }, -3, 7,
                               storedHex<int32_t>({-3}), storedHex<int32_t>({7}), {9});
  checkNamedArrayRead<float>("f32[]", [](auto& v, auto& r, auto& s) { r.readFloatArray(v, s); }, -1.5f, 0.1f,
                             storedHex<float>({-1.5f}), storedHex<float>({0.1f}), {9.0f});
  checkNamedArrayRead<double>("f64[]", [](auto& v, auto& r, auto& s) { r.readDoubleArray(v, s); }, 1.0, -0.25,
                              storedHex<double>({1.0}), storedHex<double>({-0.25}), {9.0});
  checkNamedArrayRead<DoublePair>("{f64, f64}[]", [](auto& v, auto& r, auto& s) { r.readDoublePairArray(v, s); },
                                  DoublePair{1.0, 2.0}, DoublePair{-3.0, 0.5}, storedHex<double>({1.0, 2.0}),
                                  storedHex<double>({-3.0, 0.5}), {DoublePair{9.0, 9.0}});

  // A pair is two values: the pair at which the input ends reads as 0 in
  // both, also where it held values before.
  std::vector<DoublePair> pairs{{9.0, 9.0}, {9.0, 9.0}};
  const Bytes cut = hex("00000002 3FF0000000000000 4000000000000000 3FF000");
  tStatus status;
  tDataReader reader(cut.data(), cut.size());
  reader.readDoublePairArray(pairs, status);
  EXPECT_EQ(status.code, kEndOfData);
  EXPECT_EQ(plain(pairs), (std::vector<std::pair<double, double>>{{1.0, 2.0}, {0.0, 0.0}}));
}

// Reads of a T[,] by the named operation against the generic form.
template <class T, class Named>
void checkNamedGridRead(const char* name, Named named) {
  const std::string one = storedHex<T>({T(1)});
  const std::string two = storedHex<T>({T(-2)});
  const Grid<T> before{{T(9), T(9)}};
  const struct {
    std::string stored;
    int64_t entry;
    int64_t code;
    Grid<T> after;
  } cases[] = {
      {"00000002 00000002 " + one + two + two + one, 0, 0, Grid<T>{{T(1), T(-2)}, {T(-2), T(1)}}},
      {"00000000 00000000", 0, 0, Grid<T>{}},
      {"00000003 00000000", 0, 0, Grid<T>(3)},
      {"00000001 00000003 " + one + two.substr(0, 4), 0, kEndOfData, Grid<T>{{T(1), T(0), T(0)}}},
      {"00000002 00000002 " + one + two + two, 0, kEndOfData, Grid<T>{{T(1), T(-2)}, {T(-2), T(0)}}},
      {"00000002", 0, kEndOfData, Grid<T>(2)},
      {"FFFFFFFF 00000002 " + one, 0, kEndOfData, before},
      {"00000001 00000001 " + one, -1, -1, before},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(name) + " " + c.stored);
    const Bytes stored = hex(c.stored);
    const auto got = readWith(named, stored, before, c.entry);
    const auto generic = readWith(
        [](Grid<T>& v, tDataReader& r, tStatus& st) { GridCodec<Generic<T>, T>::read(v, r, st); }, stored, before,
        c.entry);
    EXPECT_EQ(got.value, generic.value);
    EXPECT_EQ(got.code, generic.code);
    EXPECT_EQ(got.position, generic.position);
    EXPECT_EQ(got.value, c.after);
    EXPECT_EQ(got.code, c.code);
  }
}

TEST(Codec, NamedGridReadsMatchTheGenericForm) {
  checkNamedGridRead<double>("f64[,]", [](Grid<double>& v, tDataReader& r, tStatus& s) { r.read2DDoubleArray(v, s); });
  checkNamedGridRead<float>("f32[,]", [](Grid<float>& v, tDataReader& r, tStatus& s) { r.read2DFloatArray(v, s); });
}

// What a write left: the bytes and the code. The named operations write
// through an output holder built beside the writer.
template <class C, class Write>
std::pair<Bytes, int64_t> writtenWith(Write write, const C& value, int64_t entry, bool throughHolder) {
  tStatus status;
  status.code = entry;
  sdihal::nVQAPAL000::tVector<char> bytes;
  tDataWriter::OutputHolder holder{&bytes};
  std::optional<tDataWriter> writer;
  if (throughHolder) {
    writer.emplace(holder);
  } else {
    writer.emplace(bytes);
  }
  write(value, *writer, status);
  return {Bytes(bytes.begin(), bytes.end()), status.code};
}

template <class T, class Named>
void checkNamedArrayWrite(const char* name, Named named, const std::vector<T>& values) {
  for (const std::vector<T>& value : {values, std::vector<T>{}}) {
    for (const int64_t entry : {int64_t{0}, kEndOfData, int64_t{-1}}) {
      SCOPED_TRACE(std::string(name) + " of " + std::to_string(value.size()) + ", entry " + std::to_string(entry));
      const auto got = writtenWith(named, value, entry, true);
      const auto generic = writtenWith(
          [](const std::vector<T>& v, tDataWriter& w, tStatus& st) { ArrayCodec<Generic<T>, T>::write(v, w, st); },
          value, entry, false);
      EXPECT_EQ(got, generic);
      EXPECT_EQ(got.second, entry);
      EXPECT_EQ(got.first.empty(), entry < 0);
    }
  }
}

TEST(Codec, NamedArrayWritesMatchTheGenericForm) {
  checkNamedArrayWrite<uint32_t>("u32[]", [](auto& v, auto& w, auto& s) { w.writeArray(v, s); }, {1, 0xFFFFFFFF});
  checkNamedArrayWrite<int32_t>("i32[]", [](auto& v, auto& w, auto& s) { w.writeArray(v, s); }, {-1, 2});
  checkNamedArrayWrite<float>("f32[]", [](auto& v, auto& w, auto& s) { w.writeArray(v, s); }, {0.1f, -2.0f});
  checkNamedArrayWrite<double>("f64[]", [](auto& v, auto& w, auto& s) { w.writeArray(v, s); }, {1.0, -0.25});
  std::vector<String> texts(2);
  texts[0].assignBytes("abc", 3);
  checkNamedArrayWrite<String>("str[]", [](auto& v, auto& w, auto& s) { w.writeArray(v, s); }, texts);
  checkNamedArrayWrite<Uid>("Uid[]", [](auto& v, auto& w, auto& s) { w.writeArray(v, s); }, {Uid(0x0102, 3), Uid()});
  checkNamedArrayWrite<DoublePair>("{f64, f64}[]", [](auto& v, auto& w, auto& s) { w.writeDoublePairArray(v, s); },
                                   {DoublePair{1.0, 2.0}, DoublePair{-3.0, 0.5}});

  int64_t code = 0;
  EXPECT_EQ(writtenWith([](const std::vector<double>& v, tDataWriter& w, tStatus& s) { w.writeArray(v, s); },
                        std::vector<double>{1.0}, 0, true),
            std::make_pair(hex("00000001 3FF0000000000000"), code));
}

TEST(Codec, NamedGridWriteMatchesTheGenericForm) {
  const struct {
    const char* name;
    Grid<double> grid;
    int64_t entry;
    int64_t code;
  } cases[] = {
      {"2 x 2", Grid<double>{{1.0, 2.0}, {3.0, 4.0}}, 0, 0},
      {"no rows", Grid<double>{}, 0, 0},
      {"first row empty", Grid<double>{{}, {1.0}}, 0, 0},
      {"longer row cut", Grid<double>{{1.0}, {2.0, 3.0}}, 0, 0},
      {"shorter row refused", Grid<double>{{1.0, 2.0}, {3.0}}, 0, kErrorInvalidParameter},
      {"error on entry", Grid<double>{{1.0}}, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = writtenWith(
        [](const Grid<double>& v, tDataWriter& w, tStatus& s) { w.write2dArray(v, s); }, c.grid, c.entry, true);
    const auto generic = writtenWith(
        [](const Grid<double>& v, tDataWriter& w, tStatus& s) { GridCodec<Generic<double>, double>::write(v, w, s); },
        c.grid, c.entry, false);
    EXPECT_EQ(got, generic);
    EXPECT_EQ(got.second, c.code);
    EXPECT_EQ(got.first.empty(), c.code < 0);
  }
}

// Rows without columns store nothing: a grid of them that ends the input
// reads back as written.
TEST(Codec, EmptyRowsAtTheEndOfTheInputReadBack) {
  Grid<double> grid;
  EXPECT_EQ(readFieldsOf(grid, hex("00000003 00000000")), 0);
  EXPECT_EQ(grid, (Grid<double>{{}, {}, {}}));
  Grid3<int32_t> cube;
  EXPECT_EQ(readFieldsOf(cube, hex("00000002 00000003 00000000")), 0);
  EXPECT_EQ(cube.size(), 2u);
  EXPECT_EQ(cube[1].size(), 3u);
}

// A top-level record that ends in a grid.
struct EndsInGrid : TopLevelRecord<EndsInGrid> {
  static constexpr const char* kClassName = "EndsInGrid";
  static constexpr Versions kVersions = onlyVersion(1);
  Grid<double> grid;
  Grid3<int32_t> cube;
  static constexpr auto describe() noexcept { return fields(&EndsInGrid::grid, &EndsInGrid::cube); }
};

// A grid whose counts the input ends in takes the counts that were read, the
// missing ones 0, whatever it held before: no row count empties it, a row
// count alone makes that many empty rows (a cube likewise, level by level).
// A row count beyond the read's allowance for rows without bytes makes
// nothing and leaves the grid as it was; an error before the grid reads
// nothing.
TEST(Codec, GridsWhoseCountsTheInputEndsInTakeTheCountsRead) {
  const Grid<double> before{{1.0, 2.0}};
  const struct {
    const char* stored;
    int64_t code;
    Grid<double> after;
  } grids[] = {
      {"", kEndOfData, Grid<double>{}},
      {"000000", kEndOfData, Grid<double>{}},
      {"00000003", kEndOfData, Grid<double>(3)},
      {"00000003 0000", kEndOfData, Grid<double>(3)},
      {"00000003 00000000", 0, Grid<double>(3)},
      {"00000001 00000002 3FF0000000000000", kEndOfData, Grid<double>{{1.0, 0.0}}},
      {"FFFFFFFF", kEndOfData, before},
  };
  for (const auto& c : grids) {
    SCOPED_TRACE(c.stored);
    Grid<double> grid = before;
    EXPECT_EQ(readFieldsOf(grid, hex(c.stored)), c.code);
    EXPECT_EQ(grid, c.after);
  }
  {
    Grid<double> grid = before;
    tStatus status;
    status.code = kErrorRecordTruncated;
    const Bytes stored = hex("00000003 00000000");
    tDataReader reader(stored.data(), stored.size());
    CodecFor<Grid<double>>::read(grid, reader, status);
    EXPECT_EQ(grid, before);
    EXPECT_EQ(reader.remaining(), stored.size());
  }

  const Grid3<int32_t> cubeBefore{{{7}}};
  const struct {
    const char* stored;
    int64_t code;
    Grid3<int32_t> after;
  } cubes[] = {
      {"", kEndOfData, Grid3<int32_t>{}},
      {"00000002", kEndOfData, Grid3<int32_t>(2)},
      {"00000002 00000003", kEndOfData, Grid3<int32_t>(2, Grid<int32_t>(3))},
      {"00000002 00000003 00000000", 0, Grid3<int32_t>(2, Grid<int32_t>(3))},
      {"FFFFFFFF", kEndOfData, cubeBefore},
  };
  for (const auto& c : cubes) {
    SCOPED_TRACE(c.stored);
    Grid3<int32_t> cube = cubeBefore;
    EXPECT_EQ(readFieldsOf(cube, hex(c.stored)), c.code);
    EXPECT_EQ(cube, c.after);
  }

  // In a record: the rows are made, then the record fails as cut short.
  EndsInGrid record;
  record.grid = before;
  const Bytes stored = hex("01 01 01 00000003");
  tStatus status;
  tDataReader reader(stored.data(), stored.size());
  record.readFields(reader, status);
  EXPECT_EQ(status.code, kErrorRecordTruncated);
  EXPECT_EQ(record.grid, Grid<double>(3));
}

// Rows without elements are taken beyond the bytes left only as far as the
// read's allowance (twice its input plus 2^20); whatever is read, and any
// grid in memory, is written as it stands.
TEST(Codec, GridsOfEmptyRowsReadAsFarAsBoundedAndWriteWhatWasRead) {
  int64_t code = 0;
  EXPECT_EQ(writtenFields(Grid<double>(5000), code), hex("00001388 00000000"));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(writtenFields(Grid3<int32_t>(2, Grid<int32_t>(5000)), code), hex("00000002 00001388 00000000"));
  EXPECT_EQ(code, 0);

  // 20 bytes follow the grid's counts; the cube takes 4098 byteless rows and
  // planes of the allowance.
  const struct {
    const char* rows;
    int64_t readCode;
  } cases[] = {{"00001001", 0},  // 4097
               {"00001015", 0},  // 4117
               {"000FF03C", 0},  // 2 x 31 + 2^20 less the cube's 4098
               {"000FF03D", kErrorRecordTruncated},
               {"FFFFFFFF", kErrorRecordTruncated}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    const Bytes stored =
        hex(std::string("01 01 01 ") + c.rows + " 00000000  00000002 00000800 00000000  00000004 0A0B0C0D");
    EndsInGrid record;
    tStatus status;
    tDataReader reader(stored.data(), stored.size());
    record.readFields(reader, status);
    EXPECT_EQ(status.code, c.readCode);
    if (c.readCode != 0) {
      continue;
    }
    Output out;
    record.write(out.writer);
    EXPECT_EQ(out.get(), stored) << "a record read is written back byte for byte";
  }
}

// A record that holds a list of grids.
struct ListOfGrids : TopLevelRecord<ListOfGrids> {
  static constexpr const char* kClassName = "ListOfGrids";
  static constexpr Versions kVersions = onlyVersion(1);
  std::vector<Grid<double>> grids;
  static constexpr auto describe() noexcept { return fields(&ListOfGrids::grids); }
};

// Each grid of 4096 empty rows fits on its own, but the rows without bytes
// of one read together stay within twice its input plus 8192: a list of
// such grids cannot make the read hold memory that grows with the square of
// the input.
TEST(Codec, EmptyRowsOfAllGridsOfARecordAreBoundedTogether) {
  const struct {
    int grids;
    int64_t readCode;
  } cases[] = {{3, 0}, {256, 0}, {300, kErrorRecordTruncated}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.grids);
    char count[9];
    std::snprintf(count, sizeof count, "%08x", static_cast<unsigned>(c.grids));
    std::string text = std::string("01 01 01 ") + count;
    for (int k = 0; k < c.grids; ++k) {
      text += " 00001000 00000000";
    }
    const Bytes stored = hex(text + " 00000000");
    ListOfGrids record;
    tStatus status;
    tDataReader reader(stored.data(), stored.size());
    record.readFields(reader, status);
    EXPECT_EQ(status.code, c.readCode);
  }
}

TEST(Codec, GridsStoreOneColumnCountAndCutLongerRows) {
  int64_t code = 0;
  EXPECT_EQ(writtenFields(Grid<double>(), code), hex("00000000 00000000"));
  EXPECT_EQ(writtenFields(Grid3<double>(), code), hex("00000000 00000000 00000000"));

  const Grid<int32_t> grid{{1, 2, 3}, {4, 5, 6, 7}};
  EXPECT_EQ(writtenFields(grid, code), hex("00000002 00000003 00000001 00000002 00000003 00000004 00000005 00000006"));
  EXPECT_EQ(writtenFields(Grid<int32_t>{{}, {1}}, code), hex("00000002 00000000"));

  // Empty rows hold no bytes; each is counted as one against the input left
  // (a record's byte block always follows).
  Grid<int32_t> back;
  EXPECT_EQ(readFieldsOf(back, hex("00000002 00000000 00000000")), 0);
  EXPECT_EQ(back, (Grid<int32_t>{{}, {}}));

  const Grid3<uint16_t> cube{{{1, 2}, {3, 4}}, {{5, 6}, {7, 8}}};
  const Bytes stored = hex("00000002 00000002 00000002 0001 0002 0003 0004 0005 0006 0007 0008");
  EXPECT_EQ(writtenFields(cube, code), stored);
  Grid3<uint16_t> cubeBack;
  EXPECT_EQ(readFieldsOf(cubeBack, stored), 0);
  EXPECT_EQ(cubeBack, cube);
  EXPECT_EQ(writtenFields(Grid3<uint16_t>{{}, {{1}}}, code), hex("00000002 00000000 00000000"));
}

TEST(Codec, ShortRowsAndPlanesAreRefusedBeforeTheGridIsWritten) {
  int64_t code = 0;
  EXPECT_TRUE(writtenFields(Grid<double>{{1.0, 2.0}, {3.0}}, code).empty());
  EXPECT_EQ(code, kErrorInvalidParameter);
  EXPECT_TRUE(writtenFields(Grid3<double>{{{1.0}, {2.0}}, {{3.0}}}, code).empty());
  EXPECT_EQ(code, kErrorInvalidParameter);
  EXPECT_TRUE(writtenFields(Grid3<double>{{{1.0, 2.0}}, {{3.0}}}, code).empty());
  EXPECT_EQ(code, kErrorInvalidParameter);
  // A short row among the rows that are written is refused; one of the rows
  // that a longer plane has beyond the first plane's count is cut with its
  // plane, never read, and the cube is written.
  EXPECT_TRUE(writtenFields(Grid3<double>{{{1.0, 2.0}}, {{3.0}, {4.0, 5.0}}}, code).empty());
  EXPECT_EQ(code, kErrorInvalidParameter);
  EXPECT_EQ(writtenFields(Grid3<int16_t>{{{1, 2}}, {{3, 4}, {5}}, {{6, 7, 8}, {}, {9}}}, code),
            hex("00000003 00000001 00000002 0001 0002 0003 0004 0006 0007"));
  EXPECT_EQ(code, 0);
}

TEST(Codec, CountsBeyond32BitsAreRefused) {
  Output out;
  out.writer.writeCount(0x100000000u, out.status);
  EXPECT_EQ(out.status.code, kErrorInvalidParameter);
  EXPECT_TRUE(out.get().empty());

  // The largest count that 32 bits hold is written as it is.
  Output largest;
  largest.writer.writeCount(0xFFFFFFFFu, largest.status);
  EXPECT_EQ(largest.status.code, 0);
  EXPECT_EQ(largest.get(), hex("FFFFFFFF"));
}

// A float64 grid held in memory and stored as float32.
struct Narrowed {
  Grid<double> grid;
  double scalar = 0;
  static constexpr auto describe() noexcept {
    return fields(storedAs<float>(&Narrowed::grid), storedAs<float>(&Narrowed::scalar));
  }
};

TEST(Codec, StoredAsNarrowsToTheNearestStoredValueAndWidensBack) {
  const Narrowed value{Grid<double>{{0.1, 1.0}}, 2.5};
  int64_t code = 0;
  const Bytes stored = writtenFields(value, code);
  EXPECT_EQ(stored, hex("00000001 00000002 3DCCCCCD 3F800000 40200000"));
  Narrowed back;
  EXPECT_EQ(readFieldsOf(back, stored), 0);
  EXPECT_EQ(back.grid[0][0], static_cast<double>(0.1f));
  EXPECT_EQ(back.scalar, 2.5);
}

// Every kind of member that a description takes.
struct EveryKind : TopLevelRecord<EveryKind> {
  static constexpr const char* kClassName = "EveryKind";
  static constexpr Versions kVersions = onlyVersion(1);
  struct Point {
    double x = 0;
    double y = 0;
    static constexpr auto describe() noexcept { return fields(&Point::x, &Point::y); }
  };
  uint8_t u8 = 0;
  bool flag = false;
  int16_t i16 = 0;
  uint64_t u64 = 0;
  float f32 = 0;
  uint128 wide;
  String name;
  Bytes block;
  std::vector<bool> flags;
  std::vector<Point> points;
  std::vector<std::vector<int32_t>> ids;
  std::vector<String> names;
  Grid<double> gains;
  Grid<double> narrow;
  Grid3<int16_t> cube;
  Grid<Uid> owners;
  static constexpr auto describe() noexcept {
    return fields(&EveryKind::u8, &EveryKind::flag, &EveryKind::i16, &EveryKind::u64, &EveryKind::f32,
                  &EveryKind::wide, &EveryKind::name, &EveryKind::block, &EveryKind::flags, &EveryKind::points,
                  &EveryKind::ids, &EveryKind::names, &EveryKind::gains, storedAs<float>(&EveryKind::narrow),
                  &EveryKind::cube, &EveryKind::owners);
  }
};

TEST(Codec, EveryKindOfMemberRoundTrips) {
  for (uint64_t seed = 1; seed <= 60; ++seed) {
    caldatatest::RecordSampler sampler(seed, seed % 6);
    EveryKind original;
    sampler.fill(original);
    Output first;
    original.write(first.writer);
    EveryKind back;
    const Bytes bytes = first.get();
    tDataReader reader(bytes.data(), bytes.size());
    back.read(reader);
    EXPECT_EQ(reader.remaining(), 0u);
    Output second;
    back.write(second.writer);
    EXPECT_EQ(second.get(), bytes) << seed;
  }
  EXPECT_TRUE(caldatatest::isZero(EveryKind()));
}

// Every byte goes singly into the output: when it is full its capacity
// doubles (from 1). A block written at once leaves the capacity that its
// bytes appended one by one leave.
TEST(Codec, OutputGrowsToTwiceItsCapacity) {
  Output out;
  std::vector<uint64_t> capacities;
  for (int k = 0; k < 3; ++k) {
    out.writer.writeU8(1, out.status);
    capacities.push_back(out.bytes.capacity());
  }
  EXPECT_EQ(capacities, (std::vector<uint64_t>{1, 2, 4}));
  out.writer.writeU32(7, out.status);  // 3 + 4 bytes: 8 = twice 4
  EXPECT_EQ(out.bytes.capacity(), 8u);

  tStatus status;
  sdihal::nVQAPAL000::tVector<char> reserved(72, status);
  tDataWriter writer(reserved);
  const std::vector<uint8_t> block(68, 0xAB);  // a count and 68 bytes: 72
  writer.writeByteArray(block, status);
  EXPECT_EQ(reserved.capacity(), 72u);
  writer.writeU8(1, status);
  EXPECT_EQ(reserved.capacity(), 144u);
  writer.writeByteArray(std::vector<uint8_t>(400, 1), status);  // 73 + 404 bytes: 144, 288, 576
  EXPECT_EQ(reserved.capacity(), 576u);
  EXPECT_EQ(status.code, 0);

  // {first capacity, bytes already held, bytes of the block}
  const struct {
    uint64_t reserve, held, block;
  } cases[] = {{0, 0, 1}, {0, 0, 1000}, {72, 73 - 72, 404}, {72, 72, 1}, {5, 5, 11}, {64, 10, 54}, {64, 10, 55}, {3, 0, 4097}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.reserve << " " << c.held << " " << c.block);
    tStatus single;
    sdihal::nVQAPAL000::tVector<char> one(c.reserve, single);
    tStatus whole;
    sdihal::nVQAPAL000::tVector<char> all(c.reserve, whole);
    tDataWriter allWriter(all);
    for (uint64_t k = 0; k < c.held; ++k) {
      one.append(7, single);
      allWriter.writeU8(7, whole);
    }
    const Bytes bytes(c.block, 0x5A);
    for (uint8_t byte : bytes) {
      one.append(static_cast<char>(byte), single);
    }
    allWriter.appendBytes(bytes.data(), bytes.size(), whole);
    EXPECT_EQ(all.capacity(), one.capacity());
    EXPECT_EQ(all.size(), one.size());
    EXPECT_EQ(whole.code, 0);
    EXPECT_EQ(single.code, 0);
  }
}

TEST(Codec, OutputThatCannotGrowIsMemoryFullOnEveryLaterAppend) {
  struct Gate {
    static bool refuse(uint64_t) noexcept { return false; }
  };
  Output out;
  sdihal::nVQAPAL000::containerAllocationGate = &Gate::refuse;
  out.writer.writeU8(1, out.status);
  sdihal::nVQAPAL000::containerAllocationGate = nullptr;
  EXPECT_EQ(out.status.code, -52000);
  tStatus again;
  out.writer.writeU8(1, again);
  EXPECT_EQ(again.code, -52000);
  EXPECT_TRUE(out.get().empty());
}

TEST(Codec, NothingIsReadOrWrittenOnceTheStatusHoldsAnError) {
  const Bytes bytes = hex("00000001");
  tStatus status;
  status.code = -1;
  tDataReader reader(bytes.data(), bytes.size());
  EXPECT_EQ(reader.readU32(status), 0u);
  EXPECT_EQ(reader.position(), 0u);
  Output out;
  out.status.code = -1;
  out.writer.writeU32(1, out.status);
  out.writer.writeString(String(), out.status);
  EXPECT_TRUE(out.get().empty());
}

// Top-level test classes with the version rules of the departing classes.
struct Plain : TopLevelRecord<Plain> {
  static constexpr const char* kClassName = "Plain";
  static constexpr Versions kVersions{2, 3, {3, 3, 3}, 3};
  uint32_t value = 0;
  static constexpr auto describe() noexcept { return fields(&Plain::value); }
};
struct ReadsFromOne : TopLevelRecord<ReadsFromOne> {
  static constexpr const char* kClassName = "ReadsFromOne";
  static constexpr Versions kVersions{1, 4, {4, 1, 4}, 4};
  static constexpr auto describe() noexcept { return fields(); }
};
struct WritesOlderMinimum : TopLevelRecord<WritesOlderMinimum> {
  static constexpr const char* kClassName = "WritesOlderMinimum";
  static constexpr Versions kVersions{2, 3, {3, 2, 2}, 3};
  static constexpr auto describe() noexcept { return fields(); }
};
struct TailFirst : TopLevelRecord<TailFirst> {
  static constexpr const char* kClassName = "TailFirst";
  static constexpr Versions kVersions = onlyVersion(1);
  static constexpr bool kTailAfterHeader = true;
  uint16_t value = 0;
  static constexpr auto describe() noexcept { return fields(&TailFirst::value); }
};

template <class T>
struct VersionCase {
  const char* stored;   // header only; the class's fields and byte block follow
  int64_t readCode;
  const char* written;  // header written, or null when the write is refused
};

template <class T>
void checkVersions(std::initializer_list<VersionCase<T>> cases, const std::string& fieldsAndBlock) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(T::kClassName) + " " + c.stored);
    T record;
    tStatus status;
    const Bytes bytes = hex(std::string(c.stored) + " " + fieldsAndBlock);
    tDataReader reader(bytes.data(), bytes.size());
    record.readFields(reader, status);
    EXPECT_EQ(status.code, c.readCode);
    if (c.readCode != 0) {
      continue;
    }
    const Bytes before = hex(c.stored);
    Output out;
    if (c.written == nullptr) {
      EXPECT_THROW(record.write(out.writer), vqerr::ExceptionBase);
      EXPECT_TRUE(out.get().empty());
      continue;
    }
    record.write(out.writer);
    EXPECT_EQ(out.get(), hex(std::string(c.written) + " " + fieldsAndBlock));
    EXPECT_EQ((Bytes{record.header.version, record.header.minReadVersion, record.header.minWriteVersion}), before)
        << "the record's own header is not changed by writing";
  }
}

TEST(Versions, StoredVersionMinimumReadAndMinimumWrite) {
  checkVersions<Plain>({{"01 01 01", kErrorVersionNotSupported, nullptr},
                        {"00 09 00", kErrorVersionNotSupported, nullptr},
                        {"05 04 01", kErrorVersionTooNew, nullptr},
                        {"05 03 01", 0, "05 03 03"},
                        {"02 02 02", 0, "03 03 03"},
                        {"03 02 09", 0, nullptr}},
                       "0000002A 00000000");
  checkVersions<ReadsFromOne>(
      {{"00 00 00", kErrorVersionNotSupported, nullptr}, {"02 01 01", 0, "04 01 04"}, {"04 04 04", 0, "04 01 04"}},
      "00000000");
  checkVersions<WritesOlderMinimum>({{"03 03 03", 0, "03 02 03"}, {"02 02 02", 0, "03 02 02"}, {"03 03 04", 0, nullptr}},
                                    "00000000");
}

TEST(Versions, ByteBlockIsKeptAndMayComeRightAfterTheHeader) {
  checkVersions<Plain>({{"03 03 03", 0, "03 03 03"}}, "00000001 00000005 0102030405");
  checkVersions<TailFirst>({{"01 01 01", 0, "01 01 01"}}, "00000002 ABCD 0007");
}

TEST(Versions, ReadThrowsTheRecordError) {
  Plain record;
  const Bytes truncated = hex("03 03 03 0000");
  tDataReader reader(truncated.data(), truncated.size());
  try {
    record.read(reader);
    FAIL() << "no exception";
  } catch (const vqerr::ExceptionBase& error) {
    EXPECT_EQ(error.status.code, kErrorRecordTruncated);
  }
}

}  // namespace
