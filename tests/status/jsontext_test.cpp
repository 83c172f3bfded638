// Tests of the in-place JSON text writer and reader.
#include "status/errors/jsontext.h"
#include "status/errors/jsontextString.h"
#include "tests/support/Sanitizers.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>


namespace {

using jsontext::Grower;
using jsontext::Key;
using jsontext::Value;

constexpr size_t kNone = static_cast<size_t>(-1);

// A writable buffer of a given capacity.
struct Buffer {
  std::vector<char> bytes;
  Buffer(size_t capacity, const char* text) : bytes(capacity, 'x') {
    EXPECT_NE(jsontext::initBuffer(bytes.data(), capacity, text), nullptr);
  }
  char* at(size_t offset) { return bytes.data() + offset; }
  // The owner's answer to where the buffer ends (its sentinel).
  static const char* end(const void* context) {
    const auto& self = *static_cast<const Buffer*>(context);
    return self.bytes.data() + self.bytes.size() - 1;
  }
  size_t offsetOf(const char* p) const { return p ? static_cast<size_t>(p - bytes.data()) : kNone; }
  std::string text() const { return bytes.data(); }
  // Terminator, zero room and sentinel are all in place.
  bool wellFormed() const {
    const size_t length = std::strlen(bytes.data());
    for (size_t i = length; i + 1 < bytes.size(); ++i) {
      if (bytes[i] != '\0') return false;
    }
    return bytes.back() == jsontext::kSentinel;
  }
};

// A buffer that its grower doubles, up to a limit.
struct GrowingBuffer : Buffer {
  size_t limit;
  int grows = 0;
  GrowingBuffer(size_t capacity, const char* text, size_t limitBytes = 1 << 20)
      : Buffer(capacity, text), limit(limitBytes) {}
  static char* grow(char* cursor, void* context) {
    auto* self = static_cast<GrowingBuffer*>(context);
    const size_t offset = static_cast<size_t>(cursor - self->bytes.data());
    const size_t size = self->bytes.size() * 2;
    if (size > self->limit) return nullptr;
    std::vector<char> bigger(size);
    if (!jsontext::initBuffer(bigger.data(), size, self->bytes.data())) return nullptr;
    self->bytes.swap(bigger);
    ++self->grows;
    return self->bytes.data() + offset;
  }
  // With knowsEnd the grower also tells where the buffer ends.
  Grower grower(bool knowsEnd = false) {
    return Grower{&GrowingBuffer::grow, this, knowsEnd ? &Buffer::end : nullptr};
  }
};

// An exact-size heap copy of a text, so that reading past its terminator
// is caught by the address sanitizer.
std::unique_ptr<char[]> exactCopy(const std::string& text) {
  auto copy = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(copy.get(), text.c_str(), text.size() + 1);
  return copy;
}

// ------------------------------------------------------------------ buffer

TEST(JsonTextBuffer, InitLaysOutTextTerminatorRoomAndSentinel) {
  std::vector<char> bytes(16, 'x');
  char* cursor = jsontext::initBuffer(bytes.data(), bytes.size(), "{}");
  ASSERT_EQ(cursor, bytes.data() + 1);  // the closing brace
  EXPECT_EQ(std::string(bytes.data(), 3), std::string("{}\0", 3));
  for (size_t i = 3; i < 15; ++i) EXPECT_EQ(bytes[i], '\0') << i;
  EXPECT_EQ(bytes[15], 'J');

  // A null text keeps what is there and restores the layout behind it.
  std::memcpy(bytes.data(), "[1]\0garbage", 11);
  bytes[15] = 'q';
  EXPECT_EQ(jsontext::initBuffer(bytes.data(), bytes.size(), nullptr), bytes.data() + 2);
  EXPECT_EQ(std::string(bytes.data()), "[1]");
  for (size_t i = 4; i < 15; ++i) EXPECT_EQ(bytes[i], '\0') << i;
  EXPECT_EQ(bytes[15], 'J');

  // An empty text gives its terminator, where inserts append.
  EXPECT_EQ(jsontext::initBuffer(bytes.data(), bytes.size(), ""), bytes.data());
}

TEST(JsonTextBuffer, InitRefusesTextsThatDoNotFitBelowTheSentinel) {
  struct Case {
    size_t size;
    size_t length;
    bool fits;
  };
  for (const Case& c : {Case{16, 14, true}, Case{16, 15, false}, Case{16, 16, false}, Case{2, 0, true},
                        Case{1, 0, false}, Case{0, 0, false}}) {
    std::vector<char> bytes(c.size + 1, 'x');
    const std::string text(c.length, 'a');
    EXPECT_EQ(jsontext::initBuffer(bytes.data(), c.size, text.c_str()) != nullptr, c.fits)
        << c.size << " " << c.length;
  }
  std::vector<char> unterminated(8, 'a');
  EXPECT_EQ(jsontext::initBuffer(unterminated.data(), unterminated.size(), nullptr), nullptr);
}

TEST(JsonTextBuffer, RootCursorFindsTheFinalClosingBracket) {
  struct Case {
    const char* text;
    size_t offset;  // kNone: null
  };
  const Case cases[] = {
      {"{}", 1},         {"[]", 1},   {"{\"a\":[1,{}]}", 11}, {"[1,2] trailing", 4}, {" {}", kNone},
      {"{\"a\":1", kNone}, {"1", kNone}, {"\"s\"", kNone},       {"", kNone},          {"[1,]", kNone},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    char* cursor = jsontext::rootCursor(text.data());
    EXPECT_EQ(cursor ? static_cast<size_t>(cursor - text.data()) : kNone, c.offset) << c.text;
  }
  EXPECT_EQ(jsontext::rootCursor(nullptr), nullptr);
}

// ------------------------------------------------------------------ inserting

TEST(JsonTextInsert, SeparatorsFollowTheCursorsNeighbours) {
  struct Case {
    const char* text;
    size_t cursor;  // offset into text
    const char* name;
    const char* expected;
    size_t returned;  // offset of the returned cursor
  };
  const Case cases[] = {
      // At a closing bracket: appended as the last entry.
      {"{}", 1, "a", R"({"a":1})", 6},
      {R"({"a":1})", 6, "b", R"({"a":1,"b":1})", 12},
      {"{ \n}", 3, "a", "{ \n\"a\":1}", 8},
      {"[]", 1, nullptr, "[1]", 2},
      {"[0]", 2, nullptr, "[0,1]", 4},
      {"[ 0 ]", 4, nullptr, "[ 0 ,1]", 6},
      // At an opening bracket: inserted as the first entry.
      {R"({"a":2})", 0, "c", R"({"c":1,"a":2})", 6},
      {"{}", 0, "c", R"({"c":1})", 6},
      {"{ }", 0, "c", R"({"c":1 })", 6},
      {"[0]", 0, nullptr, "[1,0]", 2},
      {"[{}]", 1, "c", R"([{"c":1}])", 7},
      // At any other character: a comma goes before.
      {"[0, 2]", 2, nullptr, "[0,1, 2]", 4},
      // At the terminator: appended without a comma.
      {"", 0, nullptr, "1", 1},
  };
  for (const Case& c : cases) {
    Buffer buffer(64, c.text);
    char* end = jsontext::insertInt32(buffer.at(c.cursor), c.name, 1);
    EXPECT_EQ(buffer.text(), c.expected) << c.text << " @" << c.cursor;
    EXPECT_EQ(buffer.offsetOf(end), c.returned) << c.text << " @" << c.cursor;
    EXPECT_TRUE(buffer.wellFormed()) << c.text;
  }
}

TEST(JsonTextInsert, ChainsKeepTheirOrderFromEitherBracket) {
  Buffer buffer(64, R"({"a":1})");
  char* cursor = jsontext::insertInt32(buffer.at(0), "c", 3);
  cursor = jsontext::insertInt32(cursor, "d", 4);
  cursor = jsontext::insertObject(cursor, "e");
  EXPECT_EQ(buffer.text(), R"({"c":3,"d":4,"e":{},"a":1})");
  // The cursor is at the comma before the old first member.
  EXPECT_EQ(*cursor, ',');

  Buffer array(64, "[]");
  cursor = jsontext::insertArray(array.at(1), nullptr);
  cursor = jsontext::insertBool(cursor, nullptr, false);
  cursor = jsontext::insertRaw(cursor, nullptr, R"({"r":null})");
  EXPECT_EQ(array.text(), R"([[],false,{"r":null}])");
  EXPECT_EQ(*cursor, ']');
}

TEST(JsonTextInsert, RoomIsExactAndAFailedInsertChangesNothing) {
  // 16 bytes holding "{}" leave 12 bytes of room.
  for (const size_t rawLength : {size_t{8}, size_t{9}}) {
    Buffer buffer(16, "{}");
    const std::string raw(rawLength, '7');  // "a": takes 4 more bytes
    char* end = jsontext::insertRaw(buffer.at(1), "a", raw.c_str());
    if (rawLength == 8) {
      EXPECT_EQ(buffer.text(), "{\"a\":77777777}");
      EXPECT_EQ(buffer.offsetOf(end), 13u);
    } else {
      EXPECT_EQ(end, nullptr);
      EXPECT_EQ(buffer.text(), "{}");
    }
    EXPECT_TRUE(buffer.wellFormed());
  }

  // The comma counts: "b":2 takes 5 bytes plus its comma.
  for (const size_t capacity : {size_t{14}, size_t{15}}) {
    Buffer buffer(capacity, R"({"a":1})");
    char* end = jsontext::insertInt32(buffer.at(6), "b", 2);
    EXPECT_EQ(end != nullptr, capacity == 15);
    EXPECT_EQ(buffer.text(), capacity == 15 ? R"({"a":1,"b":2})" : R"({"a":1})");
    EXPECT_TRUE(buffer.wellFormed());
  }
}

TEST(JsonTextInsert, EscapesStringsAndAsksForExactlyTheirLength) {
  struct Case {
    std::string text;
    const char* written;
  };
  const Case cases[] = {
      {"\t\x01", R"("\t\u0001")"},
      {"\b\f\n\r", R"("\b\f\n\r")"},
      {"\"\\/", R"("\"\\/")"},
      {"\x1f\x7f ~", R"("\u001f\u007f ~")"},
      {"\xc3\xa9\xf0\x9f\x98\x80", "\"\xc3\xa9\xf0\x9f\x98\x80\""},
      {"", R"("")"},
  };
  for (const Case& c : cases) {
    // A buffer with exactly the room needed takes the string; one byte less does not.
    const size_t capacity = 2 + std::strlen(c.written) + 2;
    Buffer exact(capacity, "[]");
    EXPECT_NE(jsontext::insertString(exact.at(1), nullptr, c.text.c_str()), nullptr) << c.written;
    EXPECT_EQ(exact.text(), "[" + std::string(c.written) + "]");
    EXPECT_TRUE(exact.wellFormed());

    Buffer small(capacity - 1, "[]");
    EXPECT_EQ(jsontext::insertString(small.at(1), nullptr, c.text.c_str()), nullptr) << c.written;
    EXPECT_EQ(small.text(), "[]");
  }

  // Names are escaped the same way; "\"": takes 3 bytes beyond the escaped name.
  Buffer named(64, "{}");
  jsontext::insertString(named.at(1), "a\"b\t", "v");
  EXPECT_EQ(named.text(), R"({"a\"b\t":"v"})");
  Buffer tight(2 + 11 + 2, "{}");  // "a\"b":true is 11 bytes
  EXPECT_NE(jsontext::insertBool(tight.at(1), "a\"b", true), nullptr);
  EXPECT_EQ(tight.text(), R"({"a\"b":true})");
}

TEST(JsonTextInsert, WritesEachKindOfValue) {
  using Insert = std::function<char*(char*)>;
  struct Case {
    Insert insert;
    const char* expected;
  };
  const Case cases[] = {
      {[](char* c) { return jsontext::insertInt32(c, "v", INT32_MIN); }, R"({"v":-2147483648})"},
      {[](char* c) { return jsontext::insertInt(c, "v", 42); }, R"({"v":42})"},
      {[](char* c) { return jsontext::insertUInt32(c, "v", UINT32_MAX); }, R"({"v":4294967295})"},
      {[](char* c) { return jsontext::insertUInt64(c, "v", UINT64_MAX); }, R"({"v":18446744073709551615})"},
      {[](char* c) { return jsontext::insertBool(c, "v", true); }, R"({"v":true})"},
      {[](char* c) { return jsontext::insertBool(c, "v", false); }, R"({"v":false})"},
      {[](char* c) { return jsontext::insertObject(c, "v"); }, R"({"v":{}})"},
      {[](char* c) { return jsontext::insertArray(c, "v"); }, R"({"v":[]})"},
      {[](char* c) { return jsontext::insertRaw(c, "v", "[1, 2.5e3]"); }, R"({"v":[1, 2.5e3]})"},
      // Missing texts still leave valid JSON behind.
      {[](char* c) { return jsontext::insertString(c, "v", nullptr); }, R"({"v":""})"},
      {[](char* c) { return jsontext::insertRaw(c, "v", nullptr); }, R"({"v":null})"},
      {[](char* c) { return jsontext::insertString(c, nullptr, "s"); }, R"({"s"})"},
  };
  for (const Case& c : cases) {
    Buffer buffer(64, "{}");
    EXPECT_NE(c.insert(buffer.at(1)), nullptr) << c.expected;
    EXPECT_EQ(buffer.text(), c.expected);
  }
  EXPECT_EQ(jsontext::insertInt32(nullptr, "v", 1), nullptr);
}

TEST(JsonTextInsert, RefusesABufferWithoutSentinel) {
  Buffer buffer(16, "{}");
  buffer.bytes.back() = 'x';
  buffer.bytes.push_back('J');  // beyond the buffer: must not count as room
  EXPECT_EQ(jsontext::insertInt32(buffer.at(1), "a", 1), nullptr);
  EXPECT_EQ(buffer.text(), "{}");
}

// ------------------------------------------------------------------ adding

TEST(JsonTextAdd, BuildsNestedTextsAcrossGrowth) {
  for (const bool knowsEnd : {false, true}) {
    SCOPED_TRACE(knowsEnd ? "owner knows the end" : "sentinel searched");
    GrowingBuffer buffer(4, "{}");
    const Grower grower = buffer.grower(knowsEnd);
    char* cursor = jsontext::addObject(buffer.at(1), "x", grower);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(*cursor, '}');
    cursor = jsontext::addString(cursor, "y", "z", grower);
    cursor = jsontext::leaveObject(cursor);
    cursor = jsontext::addInt32(cursor, "n", 5, grower);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(buffer.text(), R"({"x":{"y":"z"},"n":5})");
    EXPECT_GT(buffer.grows, 0);

    cursor = jsontext::addArray(cursor, "a", grower);
    cursor = jsontext::addUInt16(cursor, nullptr, 65535, grower);
    cursor = jsontext::addUInt32(cursor, nullptr, 7, grower);
    cursor = jsontext::addUInt64(cursor, nullptr, uint64_t{1} << 40, grower);
    cursor = jsontext::addBool(cursor, nullptr, true, grower);
    cursor = jsontext::addStdString(cursor, nullptr, std::string("a\0b", 3), grower);
    cursor = jsontext::addRaw(cursor, nullptr, std::string("null"), grower);
    cursor = jsontext::leaveArray(cursor);
    cursor = jsontext::addString(cursor, "long", std::string(300, 'q').c_str(), grower);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(buffer.text(), R"({"x":{"y":"z"},"n":5,"a":[65535,7,1099511627776,true,"a\u0000b",null],"long":")" +
                                 std::string(300, 'q') + "\"}");
    EXPECT_EQ(cursor, jsontext::rootCursor(buffer.bytes.data()));
    EXPECT_TRUE(buffer.wellFormed());
  }
}

TEST(JsonTextAdd, FailsWithoutGrowthAndKeepsEarlierWrites) {
  // No grow function: the add that does not fit gives null.
  Buffer fixed(12, "{}");
  char* cursor = jsontext::addInt32(fixed.at(1), "a", 1, Grower{});
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(jsontext::addString(cursor, "b", "too long", Grower{}), nullptr);
  EXPECT_EQ(fixed.text(), R"({"a":1})");

  // Growth that gives up: null, and the text is what it was before.
  GrowingBuffer limited(8, "{}", 32);
  cursor = jsontext::addInt32(limited.at(1), "a", 1, limited.grower());
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(jsontext::addString(cursor, "b", std::string(40, 'q').c_str(), limited.grower()), nullptr);
  EXPECT_EQ(limited.text(), R"({"a":1})");
  EXPECT_TRUE(limited.wellFormed());

  // A buffer without its sentinel (or whose owner names a sentinel that is
  // not there) takes no insert, but its owner is asked to grow it like a
  // full one: the grown buffer is laid out afresh and takes the insert.
  for (const bool knowsEnd : {false, true}) {
    SCOPED_TRACE(knowsEnd ? "owner knows the end" : "sentinel searched");
    GrowingBuffer broken(16, "{}");
    broken.bytes.back() = 'x';
    EXPECT_EQ(jsontext::insertInt32(broken.at(1), "a", 1), nullptr);
    ASSERT_NE(jsontext::addInt32(broken.at(1), "a", 1, broken.grower(knowsEnd)), nullptr);
    EXPECT_EQ(broken.grows, 1);
    EXPECT_EQ(broken.text(), R"({"a":1})");
    EXPECT_TRUE(broken.wellFormed());
  }

  // An owner that knows the end: 12 bytes of room in 16 take an insert of
  // exactly 12 bytes, not one of 13.
  Buffer exact(16, "{}");
  const Grower endOnly{nullptr, &exact, &Buffer::end};
  EXPECT_EQ(jsontext::addString(exact.at(1), "k", "1234567", endOnly), nullptr);  // "k":"1234567" is 13
  EXPECT_EQ(exact.text(), "{}");
  ASSERT_NE(jsontext::addString(exact.at(1), "k", "123456", endOnly), nullptr);
  EXPECT_EQ(exact.text(), R"({"k":"123456"})");
  EXPECT_TRUE(exact.wellFormed());
}

// A buffer laid out by someone else (a host's status buffer) is bounded by
// the last byte its owner states: the walk from the terminator to the
// sentinel stops there. A sentinel found on the way gives exactly the room
// before it, also one earlier than the last byte; without one up to the
// last byte the buffer takes no insert, and nothing beyond it is read (the
// buffer is an exact-size allocation, so the sanitized run catches a read).
TEST(JsonTextAdd, WalkToTheSentinelStopsAtTheOwnersLastByte) {
  struct Case {
    const char* what;
    size_t sentinelAt;  // kNone: no sentinel; 15 is the last byte
    char strayAt9;      // a byte that is neither zero nor the sentinel, at 9
    size_t room;        // kNone: no insert fits
  };
  const Case cases[] = {
      {"sentinel in the last byte", 15, '\0', 12},
      {"sentinel earlier", 11, '\0', 8},
      {"no sentinel up to the last byte", kNone, '\0', kNone},
      {"another byte before the sentinel", 15, 'x', kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const size_t length : {size_t{6}, size_t{8}, size_t{9}, size_t{12}, size_t{13}}) {
      SCOPED_TRACE(length);
      Buffer buffer(16, "{}");
      std::fill(buffer.bytes.begin() + 3, buffer.bytes.end(), '\0');
      if (c.sentinelAt != kNone) buffer.bytes[c.sentinelAt] = jsontext::kSentinel;
      if (c.strayAt9 != '\0') buffer.bytes[9] = c.strayAt9;
      const Grower bounded{nullptr, &buffer, nullptr, &Buffer::end};
      // "k":"..." is 6 bytes around its value.
      const std::string value(length - 6, 'v');
      const bool fits = c.room != kNone && length <= c.room;
      EXPECT_EQ(jsontext::addString(buffer.at(1), "k", value.c_str(), bounded) != nullptr, fits);
      EXPECT_EQ(buffer.text(), fits ? R"({"k":")" + value + "\"}" : std::string("{}"));
    }
  }
}

TEST(JsonTextAdd, NullCursorsPropagateThroughAChain) {
  GrowingBuffer buffer(16, "{}");
  const Grower grower = buffer.grower();
  char* cursor = jsontext::addObject(nullptr, "x", grower);
  cursor = jsontext::addString(cursor, "y", "z", grower);
  cursor = jsontext::leaveObject(cursor);
  cursor = jsontext::addArray(cursor, "a", grower);
  cursor = jsontext::leaveArray(cursor);
  EXPECT_EQ(cursor, nullptr);
  EXPECT_EQ(buffer.grows, 0);
  EXPECT_EQ(buffer.text(), "{}");
}

TEST(JsonTextAdd, LeaveStepsPastTheClosingBracket) {
  Buffer buffer(32, R"({"o":{},"a":[]})");
  EXPECT_EQ(buffer.offsetOf(jsontext::leaveObject(buffer.at(6))), 7u);
  EXPECT_EQ(buffer.offsetOf(jsontext::leaveArray(buffer.at(13))), 14u);
  // The step does not look at the character: the caller's cursor is at the
  // bracket that its own add wrote.
  EXPECT_EQ(buffer.offsetOf(jsontext::leaveObject(buffer.at(13))), 14u);
  EXPECT_EQ(buffer.offsetOf(jsontext::leaveArray(buffer.at(6))), 7u);
  EXPECT_EQ(jsontext::leaveObject(nullptr), nullptr);
  EXPECT_EQ(jsontext::leaveArray(nullptr), nullptr);
}

// ------------------------------------------------------------------ reading values

struct ParseCase {
  const char* text;
  int32_t kind;
  size_t end;      // offset returned, or where the error is
  uint64_t length;  // number and string length, or the error number
  bool real;
  size_t start;  // offset of Value::start (strings, numbers, containers)
};

TEST(JsonTextRead, ParseValueReadsEachKindAndReportsTheFurthestError) {
  constexpr int32_t E = Value::kError;
  const ParseCase cases[] = {
      {" \t\r\nnull ", Value::kNull, 8, 0, false, 4},
      {"\"a\\\"b\\u00e9\":", Value::kString, 12, 10, false, 1},
      {"-12.5e+3,", Value::kNumber, 8, 8, true, 0},
      {"-", Value::kNumber, 1, 1, false, 0},
      {"1.", Value::kNumber, 2, 2, true, 0},
      {"1e+", Value::kNumber, 3, 3, true, 0},
      {"1E5", Value::kNumber, 3, 3, true, 0},
      {"007", Value::kNumber, 3, 3, false, 0},
      {"1ex", Value::kNumber, 1, 1, false, 0},
      {"0x1F", Value::kNumber, 1, 1, false, 0},
      {"{ \"a\" : [1, {\"b\":null}] , \"c\":\"d\" }x", Value::kObject, 35, 0, false, 0},
      {" [ ] ", Value::kArray, 4, 0, false, 1},
      {"{}", Value::kObject, 2, 0, false, 0},
      // Errors: position and number.
      {"", E, 0, Value::kNotString, false, 0},
      {"x", E, 0, Value::kNotString, false, 0},
      {"tru", E, 0, Value::kNotString, false, 0},
      {"\"abc", E, 4, Value::kNotString, false, 4},
      {"\"a\tb\"", E, 2, Value::kNotString, false, 2},
      {"\"a\\", E, 3, Value::kNotString, false, 3},
      {"\"a\\qb\"", E, 3, Value::kBadEscape, false, 3},
      {"\"\\u12G4\"", E, 5, Value::kBadEscape, false, 5},
      {"{", E, 1, Value::kNotObject, false, 1},
      {"{\"a\"", E, 4, Value::kNotObject, false, 4},
      {"{\"a\":", E, 5, Value::kNotObject, false, 5},
      {"{\"a\":1", E, 6, Value::kNotObject, false, 6},
      {"[", E, 1, Value::kNotArray, false, 1},
      {"[1, ", E, 4, Value::kNotArray, false, 4},
      {"{\"a\" 1}", E, 5, Value::kMissingColon, false, 5},
      {"{\"a\":1 \"b\":2}", E, 7, Value::kMissingSeparator, false, 7},
      {"[1 2]", E, 3, Value::kMissingSeparator, false, 3},
      {"{\"a\":1]", E, 6, Value::kMissingSeparator, false, 6},
      {"[1,]", E, 3, Value::kTrailingComma, false, 3},
      {"{\"a\":1, }", E, 8, Value::kTrailingComma, false, 8},
      {"{1:2}", E, 1, Value::kNotString, false, 1},
      {"[tru]", E, 1, Value::kNotString, false, 1},
      {"[1,{\"a\":[2,]}]", E, 11, Value::kTrailingComma, false, 11},
  };
  for (const ParseCase& c : cases) {
    const auto text = exactCopy(c.text);
    Value value;
    value.kind = 99;
    const char* end = jsontext::parseValue(text.get(), &value);
    EXPECT_EQ(value.kind, c.kind) << c.text;
    if (c.kind == E) {
      EXPECT_EQ(end, nullptr) << c.text;
      EXPECT_EQ(value.start, text.get() + c.end) << c.text;
      EXPECT_EQ(value.length, c.length) << c.text;
      continue;
    }
    EXPECT_EQ(end, text.get() + c.end) << c.text;
    EXPECT_EQ(value.start, text.get() + c.start) << c.text;
    if (c.kind == Value::kNumber || c.kind == Value::kString) {
      EXPECT_EQ(value.length, c.length) << c.text;
    }
    EXPECT_EQ(value.real, c.real) << c.text;
  }

  Value value;
  EXPECT_EQ(jsontext::parseValue(nullptr, &value), nullptr);
  EXPECT_EQ(value.kind, Value::kError);
  EXPECT_EQ(value.length, uint64_t{Value::kNoText});

  for (const auto& [text, flag] : {std::pair{"true", 1}, std::pair{"false", 0}}) {
    EXPECT_NE(jsontext::parseValue(text, &value), nullptr);
    EXPECT_EQ(value.kind, Value::kBool);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(value.start), static_cast<uintptr_t>(flag));
  }
}

TEST(JsonTextRead, ShallowParseStopsAtTheOpeningBracket) {
  const ParseCase cases[] = {
      {"  {\"a\":", Value::kObject, 2, 0, false, 2},
      {"[1,", Value::kArray, 0, 0, false, 0},
      {"12}", Value::kNumber, 2, 2, false, 0},
      {"\"s\"]", Value::kString, 3, 1, false, 1},
      {"}", Value::kError, 0, Value::kNotString, false, 0},
  };
  for (const ParseCase& c : cases) {
    const auto text = exactCopy(c.text);
    Value value;
    const char* end = jsontext::parseValueShallow(text.get(), &value);
    EXPECT_EQ(value.kind, c.kind) << c.text;
    EXPECT_EQ(value.start, text.get() + c.start) << c.text;
    EXPECT_EQ(end, c.kind == Value::kError ? nullptr : text.get() + c.end) << c.text;
  }
}

TEST(JsonTextRead, DeepNestingIsReadWithoutRecursion) {
  // Around the 1024 levels kept on the stack, and far deeper than any stack
  // would hold with one frame per level: every depth is read as a whole.
  for (const size_t levels : {size_t{1024}, size_t{1025}, size_t{5000}, size_t{1000000}}) {
    SCOPED_TRACE(levels);
    // Arrays and objects mixed; the innermost level is an empty array.
    const auto isObject = [levels](size_t level) { return level % 3 == 1 && level + 1 < levels; };
    std::string nested;
    for (size_t i = 0; i < levels; ++i) nested += isObject(i) ? "{\"k\":" : "[";
    const size_t innermost = nested.size();
    for (size_t i = levels; i-- > 0;) nested += isObject(i) ? "}" : "]";
    Value value;
    EXPECT_EQ(jsontext::parseValue(nested.c_str(), &value), nested.c_str() + nested.size());
    EXPECT_EQ(value.kind, Value::kArray);
    EXPECT_EQ(value.start, nested.c_str());
    // The wrong closing bracket for the level next to the innermost one.
    std::string crossed = nested;
    const size_t at = innermost + 1;
    crossed[at] = crossed[at] == '}' ? ']' : '}';
    EXPECT_EQ(jsontext::parseValue(crossed.c_str(), &value), nullptr);
    EXPECT_EQ(value.kind, Value::kError);
    EXPECT_EQ(value.length, uint64_t{Value::kMissingSeparator});
    EXPECT_EQ(value.start, crossed.c_str() + at);
  }
  const std::string unclosed(1000000, '{');
  Value value;
  EXPECT_EQ(jsontext::parseValue(unclosed.c_str(), &value), nullptr);
  EXPECT_EQ(value.length, uint64_t{Value::kNotString});
  EXPECT_EQ(jsontext::findKey(unclosed.c_str(), "a"), nullptr);
}

// ------------------------------------------------------------------ walking

TEST(JsonTextRead, FindKeyComparesDecodedNamesAtTheTopLevelOnly) {
  struct Case {
    const char* text;
    const char* name;
    size_t offset;  // of the value, or kNone
  };
  const Case cases[] = {
      {"{ \"k\" : [1, 2] }", "k", 8},
      {"[]", "k", kNone},
      {"{}", "k", kNone},
      {"  {\"k\":1}", "k", 7},
      {R"({"a":1,"b":{"k":2},"k":3})", "k", 23},
      {R"({"\u0041b":1})", "Ab", 11},
      {R"({"\u00e9":1})", "\xc3\xa9", 10},
      {R"({"a\"b":1})", "a\"b", 8},
      {R"({"\ud83d\ude00":1})", "\xf0\x9f\x98\x80", 16},
      {R"({"ab":1})", "a", kNone},
      {R"({"a":1})", "ab", kNone},
      {R"({"a\u0000":1})", "a", kNone},
      {R"({"a":[1,],"b":2})", "b", kNone},
      {R"({"a":1 "b":2})", "b", kNone},
      {R"({"a":1,})", "z", kNone},
      {R"({"a":1,"b":)", "b", 11},  // the value's position is the end of the text
      {R"({"a":1,"b":2)", "b", 11},  // found before the text ends
  };
  for (const Case& c : cases) {
    const auto text = exactCopy(c.text);
    const char* found = jsontext::findKey(static_cast<const char*>(text.get()), c.name);
    EXPECT_EQ(found ? static_cast<size_t>(found - text.get()) : kNone, c.offset) << c.text << " / " << c.name;
  }
  EXPECT_EQ(jsontext::findKey(static_cast<const char*>(nullptr), "k"), nullptr);
  EXPECT_EQ(jsontext::findKey("{\"k\":1}", nullptr), nullptr);
}

TEST(JsonTextRead, MembersAreWalkedInOrder) {
  const auto text = exactCopy(" { \"a\" : 1 , \"b\\\"c\" : [ ] } ");
  Key key;
  bool more = false;
  const char* p = jsontext::firstMember(text.get(), &key, &more);
  ASSERT_TRUE(more);
  EXPECT_EQ(std::string(key.start, key.length), "a");
  EXPECT_EQ(*p, '1');
  p = jsontext::parseValue(p, nullptr);
  p = jsontext::nextMember(p, &key, &more);
  ASSERT_TRUE(more);
  EXPECT_EQ(std::string(key.start, key.length), "b\\\"c");
  EXPECT_EQ(*p, '[');
  p = jsontext::parseValue(p, nullptr);
  p = jsontext::nextMember(p, &key, &more);
  EXPECT_FALSE(more);
  EXPECT_EQ(p, text.get() + 27);  // after the closing brace

  p = jsontext::firstMember(" { } ", &key, &more);
  EXPECT_FALSE(more);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(*p, ' ');

  // Syntax errors give null with the flag cleared.
  for (const char* bad : {"[]", "{ 1:2}", "{\"a\" 1}", "{", "", "{\"a"}) {
    more = true;
    EXPECT_EQ(jsontext::firstMember(exactCopy(bad).get(), &key, &more), nullptr) << bad;
    EXPECT_FALSE(more) << bad;
  }
  for (const char* bad : {"x", ",}", ", \"a\"}", ""}) {
    more = true;
    EXPECT_EQ(jsontext::nextMember(exactCopy(bad).get(), &key, &more), nullptr) << bad;
    EXPECT_FALSE(more) << bad;
  }
  // A text that ends after the colon gives the position of its end, where
  // reading the value then fails.
  for (const bool first : {true, false}) {
    const auto cut = exactCopy(first ? "{\"a\": " : ", \"a\":");
    more = false;
    p = first ? jsontext::firstMember(cut.get(), &key, &more) : jsontext::nextMember(cut.get(), &key, &more);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(more);
    EXPECT_EQ(*p, '\0');
    EXPECT_EQ(std::string(key.start, key.length), "a");
    EXPECT_EQ(jsontext::parseValue(p, nullptr), nullptr);
  }
}

TEST(JsonTextRead, ElementsAreWalkedInOrder) {
  const auto text = exactCopy("[ 1 , \"x\" ,{} ]");
  bool more = false;
  std::vector<int32_t> kinds;
  for (const char* p = jsontext::enterArray(text.get(), &more); more; p = jsontext::stepElement(p, &more)) {
    Value value;
    p = jsontext::parseValue(p, &value);
    ASSERT_NE(p, nullptr);
    kinds.push_back(value.kind);
  }
  EXPECT_EQ(kinds, (std::vector<int32_t>{Value::kNumber, Value::kString, Value::kObject}));

  kinds.clear();
  for (const char* p = jsontext::firstElement(text.get(), &more); p; p = jsontext::nextElement(p, &more)) {
    Value value;
    p = jsontext::parseValue(p, &value);
    kinds.push_back(value.kind);
  }
  EXPECT_EQ(kinds.size(), 3u);
  EXPECT_FALSE(more);

  // Empty arrays: enterArray steps past, firstElement gives null.
  const auto empty = exactCopy(" [ ] ,");
  EXPECT_EQ(jsontext::enterArray(empty.get(), &more), empty.get() + 4);
  EXPECT_FALSE(more);
  EXPECT_EQ(jsontext::firstElement(empty.get(), &more), nullptr);
  const char* closing = " ]x";
  more = true;
  EXPECT_EQ(jsontext::stepElement(closing, &more), closing + 2);
  EXPECT_FALSE(more);
  EXPECT_EQ(jsontext::nextElement(" ]", &more), nullptr);

  for (const char* bad : {"{}", "", "1"}) {
    more = true;
    EXPECT_EQ(jsontext::enterArray(exactCopy(bad).get(), &more), nullptr) << bad;
    EXPECT_FALSE(more);
  }
  for (const char* bad : {"x", "", "}"}) {
    more = true;
    EXPECT_EQ(jsontext::stepElement(exactCopy(bad).get(), &more), nullptr) << bad;
    EXPECT_FALSE(more);
  }
  // A text that ends where an element is due gives the position of its end,
  // where reading the element then fails.
  for (const char* cut : {"[ ", ", "}) {
    const auto text = exactCopy(cut);
    more = false;
    const char* p = cut[0] == '[' ? jsontext::firstElement(text.get(), &more) : jsontext::nextElement(text.get(), &more);
    ASSERT_NE(p, nullptr) << cut;
    EXPECT_TRUE(more);
    EXPECT_EQ(p, text.get() + 2);
    EXPECT_EQ(jsontext::parseValue(p, nullptr), nullptr);
  }
}

TEST(JsonTextRead, GetStringAndGetInt32FallBackToTheDefault) {
  const auto text = exactCopy("  \"a\\nb\" ,");
  uint64_t length = 99;
  const char* after = nullptr;
  const char* body = jsontext::getString(text.get(), "d", &length, &after);
  EXPECT_EQ(body, text.get() + 3);
  EXPECT_EQ(length, 4u);  // escapes stay in place
  EXPECT_EQ(after, text.get() + 8);

  for (const char* notString : {"12", "\"open", "{\"a\":\"b\"}", ""}) {
    after = notString;
    EXPECT_STREQ(jsontext::getString(exactCopy(notString).get(), "dflt", &length, &after), "dflt");
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(after, nullptr);
  }
  EXPECT_EQ(jsontext::getString("1", nullptr, &length, &after), nullptr);
  EXPECT_EQ(length, 0u);

  struct Case {
    const char* text;
    int32_t expected;
    size_t after;  // kNone: default
  };
  for (const Case& c : {Case{" 42,", 42, 3}, Case{"2.9", 2, 3}, Case{"-7}", -7, 2}, Case{"\"7\"", -1, kNone},
                        Case{"99999999999", 1215752191, 11} /* low 32 bits */, Case{"-", -1, kNone}, Case{"", -1, kNone}}) {
    const auto copy = exactCopy(c.text);
    after = copy.get();
    EXPECT_EQ(jsontext::getInt32(copy.get(), -1, &after), c.expected) << c.text;
    EXPECT_EQ(after ? static_cast<size_t>(after - copy.get()) : kNone, c.after) << c.text;
  }
}

// A member's integer is scanned in the document itself, from the value's
// first character, exactly as "%i" reads there.
TEST(JsonTextRead, GetInt32ScansTheMemberInPlace) {
  struct Case {
    const char* document;
    int32_t expected;
    size_t after;  // offset of the end of the number the reader saw
  };
  for (const Case& c : {Case{R"({"n":0x1A})", 26, 6}, Case{R"({"n":-0x10})", -16, 7}, Case{R"({"n":010})", 8, 8},
                        Case{R"({"n":0xffffffff})", -1, 6}, Case{R"({"n":0x7fffffffffffffffff})", -1, 6},
                        Case{R"({"n":0x,"m":1})", 0, 6}, Case{R"({"n":12})", 12, 7}}) {
    const auto text = exactCopy(c.document);
    const char* at = jsontext::findKey(static_cast<const char*>(text.get()), "n");
    ASSERT_NE(at, nullptr) << c.document;
    int scanned = 0;
    ASSERT_EQ(std::sscanf(at, "%i", &scanned), 1) << c.document;
    const char* after = nullptr;
    EXPECT_EQ(jsontext::getInt32(at, -99, &after), c.expected) << c.document;
    EXPECT_EQ(scanned, c.expected) << c.document;
    EXPECT_EQ(after ? static_cast<size_t>(after - text.get()) : kNone, c.after) << c.document;
  }
  // Hexadecimal digits run up to the terminator and no further.
  const auto text = exactCopy("0x1f");
  EXPECT_EQ(jsontext::getInt32(text.get(), -99, nullptr), 31);
}

// ------------------------------------------------------------------ numbers

struct ConversionCase {
  const char* text;
  bool signedOk;
  int32_t signedValue;
  bool unsignedOk;
  uint32_t unsignedValue;
};

const ConversionCase kConversions[] = {
    {"2.9", true, 2, true, 2},
    {"-2.9", true, -2, true, 0xFFFFFFFEu},  // truncated through 64 bits
    {"-0.5", true, 0, true, 0},
    {"010", true, 8, true, 10},  // "%i" reads octal, "%u" decimal
    // The scans read in place from the number's start, past the "0" that
    // the JSON reader sees: "%i" takes hexadecimal, "%u" stops at the 'x'.
    {"0x10", true, 16, true, 0},
    {"0x1A", true, 26, true, 0},
    {"-0x10", true, -16, true, 0},
    {"0Xff}", true, 255, true, 0},
    {"0x", true, 0, true, 0},
    {"019", true, 1, true, 19},
    {"0x100000000", true, 0, true, 0},  // low 32 bits
    {"2147483647", true, INT32_MAX, true, 2147483647u},
    // Integers beyond the range read as the scan conversions read them.
    {"2147483648", true, INT32_MIN, true, 2147483648u},
    {"-2147483648", true, INT32_MIN, true, 2147483648u},
    {"4294967295", true, -1, true, UINT32_MAX},
    {"4294967296", true, 0, true, 0},
    {"-1", true, -1, true, UINT32_MAX},
    {"1e3", true, 1000, true, 1000},
    {"2.5e1", true, 25, true, 25},
    {"1e10", true, INT32_MIN, true, 1410065408u},  // out of range: the processor's results
    {"1.", true, 1, true, 1},
    {"-", false, 0, false, 0},
    {"99999999999999999999999", true, -1, true, UINT32_MAX},  // saturated, then cut to 32 bits
};

void expectConversions() {
  for (const ConversionCase& c : kConversions) {
    const auto text = exactCopy(c.text);
    Value value;
    ASSERT_NE(jsontext::parseValue(text.get(), &value), nullptr) << c.text;
    int32_t s = 12345;
    uint32_t u = 12345;
    EXPECT_EQ(Value::toInt32(value, &s), c.signedOk) << c.text;
    if (c.signedOk) {
      EXPECT_EQ(s, c.signedValue) << c.text;
    }
    EXPECT_EQ(Value::toUInt32(value, &u), c.unsignedOk) << c.text;
    if (c.unsignedOk) {
      EXPECT_EQ(u, c.unsignedValue) << c.text;
    }
  }
}

TEST(JsonTextNumbers, ConvertToInt32AndUInt32) {
  expectConversions();
  // A real number longer than the scratch buffer keeps its exponent.
  const std::string longReal = "1." + std::string(80, '0') + "e2";
  Value value;
  ASSERT_NE(jsontext::parseValue(longReal.c_str(), &value), nullptr);
  int32_t s = 0;
  EXPECT_TRUE(Value::toInt32(value, &s));
  EXPECT_EQ(s, 100);
  // So does an integer, whatever leading zeros make it long.
  const std::string longOctal = "0" + std::string(80, '0') + "17";
  ASSERT_NE(jsontext::parseValue(longOctal.c_str(), &value), nullptr);
  EXPECT_TRUE(Value::toInt32(value, &s));
  EXPECT_EQ(s, 017);

  Value string;
  jsontext::parseValue("\"1\"", &string);
  uint32_t u = 0;
  EXPECT_FALSE(Value::toInt32(string, &s));
  EXPECT_FALSE(Value::toUInt32(string, &u));
}

// Opens an LC_NUMERIC locale: an installed one, or one compiled into a
// temporary folder with localedef when its sources are there.
class NumericLocale : public ::testing::Test {
 protected:
  // define: the localedef arguments before the output path; source, when
  // given, is written to the folder as "source" first.
  void open(std::initializer_list<const char*> installed, const char* compiledName, const std::string& define,
            const std::string& source = {}) {
    for (const char* name : installed) {
      locale_ = newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(nullptr));
      if (locale_) return;
    }
    if (define.empty()) return;
    char folder[] = "/tmp/jsontext-locale-XXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    folder_ = folder;
    if (!source.empty()) {
      FILE* file = std::fopen((folder_ + "/source").c_str(), "w");
      if (file == nullptr) return;
      std::fputs(source.c_str(), file);
      std::fclose(file);
    }
    const std::string command = "cd " + folder_ + " && localedef " + define + " " + folder_ + "/" + compiledName +
                                " >/dev/null 2>&1";
    if (std::system(command.c_str()) == -1) return;
    const char* oldPath = std::getenv("LOCPATH");
    if (oldPath) oldLocPath_ = oldPath;
    hadLocPath_ = oldPath != nullptr;
    setenv("LOCPATH", folder_.c_str(), 1);
    // With LOCPATH set, glibc's newlocale leaks its copy of the path list.
    {
      const vqtest::LeakCheckPause pause;
      locale_ = newlocale(LC_NUMERIC_MASK, compiledName, static_cast<locale_t>(nullptr));
    }
  }
  void TearDown() override {
    if (previous_) uselocale(previous_);
    if (locale_) freelocale(locale_);
    if (!folder_.empty()) {
      if (hadLocPath_) {
        setenv("LOCPATH", oldLocPath_.c_str(), 1);
      } else {
        unsetenv("LOCPATH");
      }
      std::error_code ignored;
      std::filesystem::remove_all(folder_, ignored);
    }
  }
  locale_t locale_ = nullptr;
  locale_t previous_ = nullptr;
  std::string folder_;
  std::string oldLocPath_;
  bool hadLocPath_ = false;
};

class JsonTextDecimalComma : public NumericLocale {
 protected:
  void SetUp() override {
    const bool sources = std::filesystem::exists("/usr/share/i18n/locales/de_DE");
    open({"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE.ISO-8859-1"}, "de_DE.ISO-8859-1",
         sources ? "-i de_DE -f ISO-8859-1" : "");
  }
};

// A locale whose decimal point is neither '.' nor ',': the Arabic decimal
// separator, as in the Pashto (ps_AF) locale.
class JsonTextArabicDecimalPoint : public NumericLocale {
 protected:
  void SetUp() override {
    const bool charmap = std::filesystem::exists("/usr/share/i18n/charmaps/UTF-8.gz") ||
                         std::filesystem::exists("/usr/share/i18n/charmaps/UTF-8");
    open({"ps_AF.UTF-8", "ps_AF.utf8"}, "numeric.UTF-8", charmap ? "-i source -f UTF-8" : "",
         "LC_NUMERIC\ndecimal_point \"<U066B>\"\nthousands_sep \"<U066C>\"\ngrouping 3\nEND LC_NUMERIC\n");
  }
};

TEST_F(JsonTextDecimalComma, NumbersWithADotStillConvert) {
  if (!locale_) GTEST_SKIP() << "no decimal-comma locale available";
  previous_ = uselocale(locale_);
  char probe[8];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  ASSERT_STREQ(probe, "1,5");
  expectConversions();
  EXPECT_EQ(jsontext::getInt32("0.25e2", 0, nullptr), 25);
  // Up to 63 characters, the value is the one "%lg" reads from a copy with
  // the point replaced by the comma.
  const std::string numbers[] = {"2147483647.99999", "-2147483648.9", "2147483647.9999999999", "7.5e-1", "3e1",
                                 "1." + std::string(58, '0') + "e2", "9" + std::string(54, '0') + ".5e-54"};
  for (const std::string& number : numbers) {
    ASSERT_LE(number.size(), 63u);
    std::string copy = number;
    if (const size_t point = copy.find('.'); point != std::string::npos) copy[point] = ',';
    double real = 0;
    ASSERT_EQ(std::sscanf(copy.c_str(), "%lg", &real), 1) << copy;
    const int32_t expected = real > -2147483649.0 && real < 2147483648.0 ? static_cast<int32_t>(real) : INT32_MIN;
    EXPECT_EQ(jsontext::getInt32(exactCopy(number).get(), -99, nullptr), expected) << number;
  }
}

// Long numbers are read whole, never cut to a scratch buffer.
void expectLongNumbersReadWhole() {
  const std::string zeros(80, '0');
  EXPECT_EQ(jsontext::getInt32(("1." + zeros + "e2").c_str(), -1, nullptr), 100);
  EXPECT_EQ(jsontext::getInt32(("-2." + zeros + "1e1").c_str(), -1, nullptr), -20);
  EXPECT_EQ(jsontext::getInt32(("0.0" + zeros + "1e83").c_str(), -1, nullptr), 10);
  EXPECT_EQ(jsontext::getInt32("1.5e999", -1, nullptr), INT32_MIN);  // infinity, truncated by the processor
  EXPECT_EQ(jsontext::getInt32("1.5e-999", -1, nullptr), 0);
  // Beyond the double range by its digits, not by its exponent's sign:
  // 1e-401 underflows to zero, 1e395 overflows to infinity.
  const std::string many(400, '0');
  struct Case {
    std::string text;
    int32_t signedValue;
    uint32_t unsignedValue;
  };
  for (const Case& c : {Case{"0." + many + "1", 0, 0}, Case{"-0." + many + "1", 0, 0},
                        Case{"1" + many + "e-5", INT32_MIN, 0}, Case{"-1" + many + "e-5", INT32_MIN, 0},
                        Case{"0." + many + "1e400", 0, 0} /* 0.1 */, Case{"1" + many + "e-399", 10, 10},
                        Case{"4.9e-324", 0, 0} /* subnormal */}) {
    const auto text = exactCopy(c.text);
    Value value;
    ASSERT_NE(jsontext::parseValue(text.get(), &value), nullptr);
    int32_t s = 12345;
    uint32_t u = 12345;
    EXPECT_TRUE(Value::toInt32(value, &s));
    EXPECT_TRUE(Value::toUInt32(value, &u));
    EXPECT_EQ(s, c.signedValue) << c.text.substr(0, 8) << "... " << c.text.size();
    EXPECT_EQ(u, c.unsignedValue) << c.text.substr(0, 8) << "... " << c.text.size();
  }
}

TEST(JsonTextNumbers, LongNumbersAreReadWhole) { expectLongNumbersReadWhole(); }

TEST_F(JsonTextDecimalComma, LongNumbersAreReadWhole) {
  if (!locale_) GTEST_SKIP() << "no decimal-comma locale available";
  previous_ = uselocale(locale_);
  expectLongNumbersReadWhole();
}

// Under a locale whose decimal point is neither '.' nor ',', "%lg" would
// stop at the text's '.' and read 2.5e1 as 2: the text's numbers are read
// with '.' whatever the locale.
TEST_F(JsonTextArabicDecimalPoint, NumbersWithADotStillConvert) {
  if (!locale_) GTEST_SKIP() << "no locale with the Arabic decimal separator available";
  previous_ = uselocale(locale_);
  char probe[8];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  ASSERT_STREQ(probe, "1\xd9\xab" "5");
  double scanned = 0;
  ASSERT_EQ(std::sscanf("2.5e1", "%lg", &scanned), 1);
  ASSERT_EQ(scanned, 2.0);
  EXPECT_EQ(jsontext::getInt32("2.5e1", 0, nullptr), 25);
  expectConversions();
}

// ------------------------------------------------------------------ unescape

TEST(JsonTextUnescape, DecodesEscapesToUtf8) {
  struct Case {
    std::string body;
    const char* decoded;  // null: rejected
  };
  const Case cases[] = {
      {R"(\u00e9)", "\xc3\xa9"},
      {R"(\ud83d\ude00)", "\xf0\x9f\x98\x80"},
      {R"(\uD83D\uDE00!)", "\xf0\x9f\x98\x80!"},
      {R"(\u0041\u07ff\u20AC)", "A\xdf\xbf\xe2\x82\xac"},
      {R"(a\"\\\/\b\f\n\r\tz)", "a\"\\/\b\f\n\r\tz"},
      {"plain \xc3\xa9", "plain \xc3\xa9"},
      {"", ""},
      {R"(\q)", nullptr},
      {R"(a\)", nullptr},
      {R"(\u12)", nullptr},
      {R"(\u12x4)", nullptr},
      {R"(\ud83d)", nullptr},
      {R"(\ud83dx)", nullptr},
      {R"(\ud83d\n)", nullptr},
      // A surrogate escape combines with whatever escape follows it, each
      // part in 16 bits; only a result above 0x1FFFFF is refused.
      {R"(\ude00\ud83d)", "\xf6\x9f\xb0\xbd"},  // 0x19FC3D
      {R"(\ud83d\u0041)", "\xf0\xa1\xa1\x81"},  // 0x21841
      {R"(\ud83d\ud83d)", "\xf0\xaf\x80\xbd"},  // 0x2F03D
      {R"(\udfff\udc00)", nullptr},             // 0x20FC00
  };
  for (const Case& c : cases) {
    std::vector<char> out(c.body.size() + 1, 'x');
    const auto body = exactCopy(c.body);
    char* end = jsontext::unescape(body.get(), c.body.size(), out.data());
    if (c.decoded == nullptr) {
      EXPECT_EQ(end, nullptr) << c.body;
      continue;
    }
    ASSERT_NE(end, nullptr) << c.body;
    EXPECT_EQ(*end, '\0');
    EXPECT_EQ(std::string(out.data(), end), c.decoded) << c.body;
  }

  // The length bounds the body, and so does its terminator.
  char out[16];
  EXPECT_EQ(std::string(out, jsontext::unescape("abc", 2, out)), "ab");
  EXPECT_EQ(std::string(out, jsontext::unescape("ab", 10, out)), "ab");
  EXPECT_EQ(jsontext::unescape("\\u00", 10, out), nullptr);
  EXPECT_EQ(jsontext::unescape("\\u00e9", 4, out), nullptr);
  // An escaped NUL is decoded; the end says where the text stops.
  char* end = jsontext::unescape("a\\u0000b", 8, out);
  EXPECT_EQ(std::string(out, end), std::string("a\0b", 3));
}

// ------------------------------------------------------------------ together

TEST(JsonTextRoundTrip, EveryByteSurvivesWritingAndReading) {
  std::string all;
  for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
  GrowingBuffer buffer(8, "{}");
  const Grower grower = buffer.grower();
  char* cursor = jsontext::addString(buffer.at(1), all.c_str(), all.c_str(), grower);
  cursor = jsontext::addInt32(cursor, "n", -3, grower);
  ASSERT_NE(cursor, nullptr);

  const char* text = buffer.bytes.data();
  ASSERT_NE(jsontext::rootCursor(buffer.bytes.data()), nullptr);
  const char* valueAt = jsontext::findKey(text, all.c_str());
  ASSERT_NE(valueAt, nullptr);
  uint64_t length = 0;
  const char* body = jsontext::getString(valueAt, nullptr, &length, nullptr);
  ASSERT_NE(body, nullptr);
  std::vector<char> decoded(length + 1);
  char* end = jsontext::unescape(body, length, decoded.data());
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(std::string(decoded.data(), end), all);
  EXPECT_EQ(jsontext::getInt32(jsontext::findKey(text, "n"), 0, nullptr), -3);
}

// Every proper prefix of a document is an incomplete text: every reader
// must stop at its terminator (the sanitizer build catches any overread)
// and the full parse must fail.
TEST(JsonTextRead, TruncatedTextsAreNeverReadPastTheirEnd) {
  const std::string document =
      " { \"name\" : \"a\\\"b\\u00e9\\ud83d\\ude00\", \"n\" : -1.5e+3, \"list\" : [ true , false , null , "
      "{ \"k\" : [ ] } , \"\\\\\" ] , \"o\" : { } , \"i\" : 010 } ";
  for (size_t n = 0; n <= document.size(); ++n) {
    const std::string prefix = document.substr(0, n);
    const auto text = exactCopy(prefix);
    Value value;
    const char* end = jsontext::parseValue(text.get(), &value);
    EXPECT_EQ(end != nullptr, n >= document.size() - 1) << prefix;
    jsontext::parseValueShallow(text.get(), &value);
    jsontext::rootCursor(text.get());
    for (const char* name : {"name", "list", "i", "zz"}) {
      const char* at = jsontext::findKey(static_cast<const char*>(text.get()), name);
      jsontext::parseValue(at, &value);
      uint64_t length = 0;
      jsontext::getString(at, nullptr, &length, nullptr);
      jsontext::getInt32(at, 0, nullptr);
    }
    Key key;
    bool more = false;
    for (const char* p = jsontext::firstMember(text.get(), &key, &more); p && more;
         p = jsontext::nextMember(p, &key, &more)) {
      std::vector<char> name(key.length + 1);
      jsontext::unescape(key.start, key.length, name.data());
      if (*p == '[') {
        bool inner = false;
        for (const char* e = jsontext::enterArray(p, &inner); e && inner; e = jsontext::stepElement(e, &inner)) {
          e = jsontext::parseValue(e, nullptr);
          if (!e) break;
        }
      }
      p = jsontext::parseValue(p, nullptr);
      if (!p) break;
    }
  }
}

}  // namespace
