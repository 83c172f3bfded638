/*
 * Tests the name checker and the case-insensitive UTF-8 comparison beside it. Each name row runs
 * checkName into a fresh Status, parses the JSON text the status holds, and compares its error
 * constant, component, translator and translator_info.ordered_data with entries built here by the
 * same cJSON calls. Further tests cover which single bytes count as invalid, a status that already
 * holds a code, and a reallocate hook that fails once. The comparison tests check foldCase, the
 * folded ranges and the sign of results, and one test reads CaseFolding.txt to check every code
 * point of those ranges.
 */
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "status/errors/Status.h"
#include "status/errors/codes.h"
#include "status/vqcheckname/checkname.h"
#include "status/vqcheckname/utf8compare.h"

namespace {

// Lets unique_ptr release a parsed tree with cJSON_Delete, so an ASSERT that returns early from
// expectNameResult still frees it.
struct CjsonDelete {
  void operator()(cJSON* item) const { cJSON_Delete(item); }
};
using Json = std::unique_ptr<cJSON, CjsonDelete>;

// One table row: the input to checkName and the expected code; for a nonzero code also the error
// constant and ordered_data, which are unused when the code is 0.
struct NameCase {
  const char* name;
  bool spacesAllowed;
  uint64_t maxLength;
  int32_t code;
  const char* errorConstant;
  std::string orderedData;  // the expected items as JSON
};

// Takes ownership of the item: it is printed without whitespace and then deleted here, so callers
// pass a fresh tree and must keep no pointer to it.
std::string printed(cJSON* item) {
  char* text = cJSON_PrintUnformatted(item);
  std::string result(text);
  cJSON_free(text);
  cJSON_Delete(item);
  return result;
}

// Builds one usage entry of ordered_data as JSON text; the value is always a string, even for a
// uint64_t position such as "4".
std::string usageItem(const char* usage, const char* value, const char* valueType) {
  cJSON* item = cJSON_CreateObject();
  cJSON_AddStringToObject(item, "type", "usage");
  cJSON_AddStringToObject(item, "usage", usage);
  cJSON_AddStringToObject(item, "value", value);
  cJSON_AddStringToObject(item, "value_type", valueType);
  return printed(item);
}
std::string nameItem(const char* name) { return usageItem("kUsageTypeInvalidString", name, "string"); }
std::string positionItem(const char* position) {
  return usageItem("kUsageTypePositionOfInvalidCharacter", position, "uint64_t");
}
// The entry that follows the name when a space counts as invalid because spaces are not allowed,
// as in the rows for "Wave 1" and " _x"; the dot in "a.b c" gets no such entry.
const std::string kWhitespaceComment = R"({"type":"comment","comment":"whitespace is not allowed."})";

// Joins printed items into a JSON array, putting a comma before every item but the first, since
// only the opening bracket makes size() equal 1: items({"1","2"}) gives [1,2].
std::string items(std::initializer_list<std::string> list) {
  std::string text = "[";
  for (const std::string& item : list) text += (text.size() > 1 ? "," : "") + item;
  return text + "]";
}

// Checks code, error constant, component, translator and the ordered items.
void expectNameResult(const NameCase& c) {
  SCOPED_TRACE(c.name != nullptr ? std::string("name '") + c.name + "'" : std::string("null name"));
  vqerr::Status status;
  vqcheckname::checkName(c.name, c.spacesAllowed, c.maxLength, status);
  // An ASSERT failure returns from this helper only, so the loop still runs the following rows.
  ASSERT_EQ(status.code, c.code);
  // Success is checked on the raw json pointer: no JSON text at all is written.
  if (c.code == 0) {
    EXPECT_EQ(status.json, nullptr);
    return;
  }
  Json root(cJSON_Parse(status.text()));
  ASSERT_NE(root, nullptr) << status.text();
  EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(root.get(), "error_constant")),
               c.errorConstant);
  EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(root.get(), "component")),
               "internal_sdi_hal24u");
  EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(root.get(), "translator")),
               "mxlator_vq8217HAL");
  const cJSON* info = cJSON_GetObjectItemCaseSensitive(root.get(), "translator_info");
  const cJSON* ordered = cJSON_GetObjectItemCaseSensitive(info, "ordered_data");
  ASSERT_TRUE(cJSON_IsArray(ordered)) << status.text();
  Json expected(cJSON_Parse(c.orderedData.c_str()));
  ASSERT_NE(expected, nullptr) << c.orderedData;
  // The true argument makes key matching case sensitive; the array must hold the same entries as
  // the row in the same order.
  EXPECT_TRUE(cJSON_Compare(ordered, expected.get(), true)) << status.text();
}

TEST(CheckNameTest, RulesInOrderWithTheirItems) {
  // The rows pass 511 as the maximum, so 512 characters is the shortest name that fails and 511
  // the longest that passes.
  const std::string tooLong(512, 'a');
  const std::string longest(511, 'a');
  // Rows follow the order of the rules: null, empty, invalid character, leading space, trailing
  // space, leading underscore, then length. The position is a zero-based byte offset: the space of
  // "Wave 1" is at 4. " _x" with spaces refused stops at the invalid space at 0 before the
  // underscore rule is reached.
  const NameCase cases[] = {
      {nullptr, false, 511, vqmxl::kErrorNULLPtr, "vqmxl::kErrorNULLPtr", "[]"},
      {"", false, 511, vqmxl::kErrorEmptyString, "vqmxl::kErrorEmptyString", "[]"},
      {"Wave 1", false, 511, vqmxl::kErrorInvalidCharInString, "vqmxl::kErrorInvalidCharInString",
       items({positionItem("4"), nameItem("Wave 1"), kWhitespaceComment})},
      {"Wave 1", true, 511, 0, nullptr, ""},
      // An invalid character is reported before a space.
      {"a.b c", false, 511, vqmxl::kErrorInvalidCharInString, "vqmxl::kErrorInvalidCharInString",
       items({positionItem("1"), nameItem("a.b c")})},
      {"ab\tc", true, 511, vqmxl::kErrorInvalidCharInString, "vqmxl::kErrorInvalidCharInString",
       items({positionItem("2"), nameItem("ab\tc")})},
      {" x", true, 511, vqmxl::kErrorLeadingSpaceInString, "vqmxl::kErrorLeadingSpaceInString",
       items({nameItem(" x")})},
      {"x ", true, 511, vqmxl::kErrorTrailingSpaceInString, "vqmxl::kErrorTrailingSpaceInString",
       items({nameItem("x ")})},
      {" _x", false, 511, vqmxl::kErrorInvalidCharInString, "vqmxl::kErrorInvalidCharInString",
       items({positionItem("0"), nameItem(" _x"), kWhitespaceComment})},
      {"_ x", true, 511, vqmxl::kErrorLeadingUnderscoreInString, "vqmxl::kErrorLeadingUnderscoreInString",
       items({nameItem("_ x")})},
      {tooLong.c_str(), false, 511, vqmxl::kErrorNameTooLong, "vqmxl::kErrorNameTooLong",
       items({usageItem("kUsageTypeMaxLength", "511", "uint64_t")})},
      {longest.c_str(), false, 511, 0, nullptr, ""},
      {"x_-9", false, 4, 0, nullptr, ""},
      {"W\xC3\xA4ve-\xE2\x82\xAC_1", false, 511, 0, nullptr, ""},  // UTF-8 bytes are allowed
  };
  for (const NameCase& c : cases) expectNameResult(c);
}

TEST(CheckNameTest, InvalidCharactersAreControlsAndPunctuationBesidesHyphenAndUnderscore) {
  // Each byte sits between two letters so no leading or trailing rule can fire; spaces are
  // allowed, and byte 0 is left out since it would end the name.
  for (int byte = 1; byte < 256; ++byte) {
    const char name[] = {'a', static_cast<char>(byte), 'b', '\0'};
    vqerr::Status status;
    vqcheckname::checkName(name, true, 511, status);
    const bool expectedInvalid =
        byte < 0x80 && (std::iscntrl(byte) || (std::ispunct(byte) && byte != '-' && byte != '_'));
    EXPECT_EQ(status.code, expectedInvalid ? vqmxl::kErrorInvalidCharInString : 0) << "byte " << byte;
  }
}

// A status that already holds an error keeps its code and JSON untouched, while one holding a
// warning is overwritten by the new error.
TEST(CheckNameTest, AnEarlierErrorIsKeptAndAWarningReplaced) {
  vqerr::Status failed;
  failed.setCode(-52005);
  failed.setJson(R"({"first":1})");
  vqcheckname::checkName("_x", false, 511, failed);
  EXPECT_EQ(failed.code, -52005);
  EXPECT_STREQ(failed.text(), R"({"first":1})");

  vqerr::Status warned;
  warned.setCode(vqmxl::kWarningSelfCalCorrupted);
  vqcheckname::checkName("_x", false, 511, warned);
  EXPECT_EQ(warned.code, vqmxl::kErrorLeadingUnderscoreInString);
}

// The default callback, failing its first call only.
int reallocateCalls = 0;
// The first call returns false without reaching defaultReallocate; every later call is passed on
// to it.
bool firstCallFails(vq8217hal_Status* status, uint32_t n) {
  return ++reallocateCalls != 1 && vqerr::Status::defaultReallocate(status, n);
}

TEST(CheckNameTest, TranslatorSectionFollowsALocationThatCouldNotBeWritten) {
  // The buffer for the location cannot be had: the code is set, and the
  // translator section, which reserves its own room, is written all the same.
  vqerr::Status status;
  // The hook is set and the counter reset before checkName runs, so the first reallocation of this
  // check is the one that fails.
  status.reallocate = &firstCallFails;
  reallocateCalls = 0;
  vqcheckname::checkName("_x", false, 511, status);
  EXPECT_EQ(status.code, vqmxl::kErrorLeadingUnderscoreInString);
  const std::string text = status.text();
  // rfind from position 0 can only match at the start, so the text must begin with the translator
  // object.
  EXPECT_EQ(text.rfind(R"({"translator":"mxlator_vq8217HAL","translator_info":{"is_debug":"0","version":1,)", 0), 0u)
      << text;
  EXPECT_EQ(text.find("error_constant"), std::string::npos);
  jsontext::Value value;
  // The test takes a non-null end pointing at the terminator to mean the whole text is one
  // complete JSON value with nothing after it.
  const char* end = jsontext::parseValue(status.json, &value);
  ASSERT_NE(end, nullptr) << text;
  EXPECT_EQ(*end, '\0');
}

// Passes each string as a begin/end range, so embedded NULs take part and no terminator is needed.
int32_t compare(const std::string& a, const std::string& b) {
  return vqcheckname::compareUtf8CaseInsensitive(a.data(), a.data() + a.size(), b.data(), b.data() + b.size());
}

TEST(Utf8CompareTest, FoldsLatinAndSymbolRangesOnly) {
  struct Case {
    const char* a;
    const char* b;
    int32_t result;
  };
  // Each pair is checked in both orders, so the sign must flip. Results order folded code points:
  // B folds to 0x62, above a, giving -1; é is U+E9, above z; Greek Α U+391 is unfolded and below α
  // U+3B1; ẞ stays U+1E9E, above s.
  const Case cases[] = {
      {"Wave1", "wave1", 0},
      {"STRASSE", "straße", 0},
      {"ﬁle", "file", 0},            // U+FB01
      {"ﬃ", "FFI", 0},               // U+FB03 folds to three code points
      {"ǰ", "j\u030C", 0},           // U+01F0
      {"İ", "i\u0307", 0},           // U+0130
      {"ŉ", "\u02BCn", 0},           // U+0149
      {"ſ", "S", 0},                 // long s
      {"µ", "μ", 0},                 // micro sign to Greek mu
      {"ǅ", "ǆ", 0},                 // title-case digraph
      {"Ḁẛ", "ḁṡ", 0},               // Latin Extended Additional
      {"Ⅻ", "ⅻ", 0},                 // Roman numerals
      {"Ⓐ", "ⓐ", 0},                 // circled letters
      {"ＡＢ", "ａｂ", 0},           // fullwidth letters
      {"ΑΒΓ", "αβγ", -1},            // Greek stays unfolded
      {"Σ", "σ", -1},
      {"σ", "ς", 1},
      {"Ж", "ж", -1},                // Cyrillic too
      {"ẞ", "ss", 1},                // U+1E9E lies outside the folded ranges
      {"abc", "ABD", -1},
      {"a", "B", -1},                // ordered by folded code point
      {"é", "z", 1},
      {"", "", 0},
      {"a", "", 1},
      {"STRASSEx", "straße", 1},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81", -1},  // four-byte sequences
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(compare(c.a, c.b), c.result);
    EXPECT_EQ(compare(c.b, c.a), -c.result);
  }
}

TEST(Utf8CompareTest, RangesEndTheTexts) {
  // Bytes beyond a range are never looked at, and a sequence cut short ends the text.
  const std::string umlaut = "ab\xC3\xA4";
  const std::string_view ab = "AB", abc = "ABc", abz = "aBz";
  // The range ends after the first byte of ä, a sequence cut short, so the text is "ab" and equals
  // "AB".
  EXPECT_EQ(vqcheckname::compareUtf8CaseInsensitive(umlaut.data(), umlaut.data() + 3, ab.data(), ab.data() + 2), 0);
  // "ab" against "ABc": the shorter text that matches so far is the lesser.
  EXPECT_EQ(vqcheckname::compareUtf8CaseInsensitive(umlaut.data(), umlaut.data() + 3, abc.data(), abc.data() + 3), -1);
  const std::string prefix = "Abc";
  // Only "Ab" and "aB" lie in the ranges, so the c and z beyond are never read.
  EXPECT_EQ(vqcheckname::compareUtf8CaseInsensitive(prefix.data(), prefix.data() + 2, abz.data(), abz.data() + 2), 0);
  // Ranges of one length that agree up to a NUL are equal; otherwise a NUL
  // inside a range is a code point like any other.
  EXPECT_EQ(compare(std::string("a\0b", 3), std::string("a\0c", 3)), 0);
  // A and a differ as bytes, so the NUL rule does not apply; after the NUL, folded b is below c.
  EXPECT_EQ(compare(std::string("A\0b", 3), std::string("a\0C", 3)), -1);
  EXPECT_EQ(compare(std::string("A\0b", 3), std::string("a\0B", 3)), 0);
  // The lengths differ, so the NUL is compared as a code point and b below c decides.
  EXPECT_EQ(compare(std::string("a\0b", 3), std::string("a\0c\0", 4)), -1);
}

// foldCase writes into a three-slot buffer and returns how many it wrote: 0xDF gives two, 0xFB03
// three. Code points outside the ranges, such as 0x391, 0x10400 and 0, come back as themselves.
// 0x232 and 0xFF3A are range ends, while 0x233 and 0xFF3B lie past them.
TEST(Utf8CompareTest, FoldCaseWritesOneToThreeCodePoints) {
  struct Case {
    uint32_t codePoint;
    std::vector<uint32_t> folded;
  };
  const Case cases[] = {{0x41, {0x61}},           {0x61, {0x61}},           {0xDF, {0x73, 0x73}},
                        {0xFB03, {0x66, 0x66, 0x69}}, {0x391, {0x391}},     {0x10400, {0x10400}},
                        {0x1E9E, {0x1E9E}},       {0x232, {0x233}},         {0x233, {0x233}},
                        {0xFF3A, {0xFF5A}},       {0xFF3B, {0xFF3B}},       {0, {0}}};
  for (const Case& c : cases) {
    uint32_t out[3] = {};
    const int32_t count = vqcheckname::foldCase(c.codePoint, out);
    EXPECT_EQ(std::vector<uint32_t>(out, out + count), c.folded) << std::hex << c.codePoint;
  }
}

// The full case folding (C and F lines) as the Unicode data states it.
std::map<uint32_t, std::vector<uint32_t>> readCaseFolding(const char* path) {
  std::map<uint32_t, std::vector<uint32_t>> folding;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string field; std::getline(split, field, ';');) fields.push_back(field);
    if (fields.size() < 3) continue;
    const std::string status = fields[1].substr(fields[1].find_first_not_of(' '));
    if (status != "C" && status != "F") continue;
    std::stringstream mapping(fields[2]);
    std::vector<uint32_t> codePoints;
    // The mapping holds one to three hex code points separated by spaces.
    for (std::string hex; mapping >> hex;) codePoints.push_back(static_cast<uint32_t>(std::stoul(hex, nullptr, 16)));
    folding[static_cast<uint32_t>(std::stoul(fields[0], nullptr, 16))] = codePoints;
  }
  return folding;
}

TEST(Utf8CompareTest, GeneratedTableAgreesWithUnicodeFullCaseFolding) {
  const auto folding = readCaseFolding("/usr/share/unicode/CaseFolding.txt");
  ASSERT_GT(folding.size(), 1000u) << "CaseFolding.txt of the unicode-data package is needed";

  // Checking the table's ranges first makes any added, removed or moved range fail here before any
  // code point is compared.
  const std::vector<std::pair<uint32_t, uint32_t>> expectedRanges = {
      {0x41, 0x232}, {0x1E00, 0x1E9B}, {0x2160, 0x216F}, {0x24B6, 0x24CF}, {0xFB00, 0xFB06}, {0xFF21, 0xFF3A}};
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  for (const auto& range : vqcheckname::casefold::kRanges) ranges.emplace_back(range.first, range.last);
  ASSERT_EQ(ranges, expectedRanges);

  // Counts code points with an entry in the file, showing that real folds were compared and not
  // only identities.
  size_t folded = 0;
  for (const auto& [first, last] : ranges) {
    for (uint32_t codePoint = first; codePoint <= last; ++codePoint) {
      const auto found = folding.find(codePoint);
      // A code point without an entry folds to itself.
      const std::vector<uint32_t> expected = found != folding.end() ? found->second : std::vector<uint32_t>{codePoint};
      uint32_t out[3] = {};
      const int32_t count = vqcheckname::foldCase(codePoint, out);
      ASSERT_EQ(std::vector<uint32_t>(out, out + count), expected) << std::hex << "U+" << codePoint;
      folded += found != folding.end();
    }
  }
  EXPECT_GT(folded, 300u);  // the comparison did meet real folds
}

}  // namespace
