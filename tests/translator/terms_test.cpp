// The six term tables: the term list they are written from, the tables as
// the translator carries them, and descriptions in each language.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "status/errors/Exception.h"
#include "status/vqhtl/utf8.h"
#include "support.h"
#include "translator/vqxlatorlua/EmbeddedScripts.h"

namespace {

using xltest::canonicalJson;
using xltest::Description;
using xltest::jsonMember;
using xltest::TempDir;
using xltest::Xlator;

// `word` is the language byte of a description call, `code` names both the table chunk and the
// term-list column, and `folder` is the error-file folder under share/errors.
struct Language {
  uint32_t word;
  const char* code;
  const char* folder;
};
// Words 0 to 5. Word 0, English, is the table that unknown or failing languages fall back to.
constexpr Language kLanguages[] = {
    {0, "eng", "English"}, {1, "fra", "French"}, {2, "deu", "German"},
    {3, "jpn", "Japanese"}, {4, "kor", "Korean"}, {5, "chs", "ChineseS"},
};

// The keys that only the English table has.
const std::vector<std::string> kEnglishOnly = {
    "kUsageTypeFileVersion",
    "kUsageTypeSupportedVersion",
    "kUsageTypeOldestCompatibleVersion",
    "kUsageTypeToken",
    "kUsageTypeDuplicateAlias",
    "atat_kUsageTypeMinimumNumberOfElements",
    "atat_kUsageTypeMaximumNumberOfElements",
    "atat_kUsageTypeConfigurationListName",
    "atat_kUsageTypeActiveConfigurationList",
    "atat_kUsageTypeActiveConfigurationListStep",
    "atat_kUsageTypeConfigurationListStep",
    "atat_kUsageTypeConfigurationListIteration",
};

// `rfind` with position 0 can only match at the start, so this tests the prefix without searching
// the rest.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The term list as the build reads it: keys in table order, and per
// language code the text of each key that the language has.
struct TermList {
  // Keys in file order, English-only ones included.
  std::vector<std::string> keys;
  // Keyed by the header's language code, then by term key. A text marked "-" is absent rather than
  // empty.
  std::map<std::string, std::map<std::string, std::string>> texts;

  // `at` throws for an unknown language code, while an unknown key gives `nullopt`.
  std::optional<std::string> text(const std::string& code, const std::string& key) const {
    const auto& table = texts.at(code);
    const auto found = table.find(key);
    return found == table.end() ? std::nullopt : std::optional<std::string>(found->second);
  }
};

// `getline` drops a trailing empty cell: "a\t" gives one cell, while "\tb" gives "" and "b".
std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream stream(line);
  for (std::string cell; std::getline(stream, cell, '\t');) {
    cells.push_back(cell);
  }
  return cells;
}

// Parsed once, on first use, and shared by every test in the binary.
const TermList& termList() {
  static const TermList list = [] {
    TermList result;
    std::ifstream in(std::string(VQ_SOURCE_DIR) + "/translator/scripts/commonTerms.tsv");
    EXPECT_TRUE(in.good());
    std::vector<std::string> header;
    for (std::string line; std::getline(in, line);) {
      // Empty lines and '#' comments are skipped. The first remaining line is the header of
      // language codes.
      if (line.empty() || line[0] == '#') {
        continue;
      }
      const std::vector<std::string> cells = splitTabs(line);
      if (header.empty()) {
        header = cells;
        continue;
      }
      EXPECT_EQ(cells.size(), header.size()) << line;
      result.keys.push_back(cells[0]);
      // Bounded by both sizes, so a row with too many or too few cells, already reported above, is
      // never indexed past its end.
      for (size_t i = 1; i < cells.size() && i < header.size(); ++i) {
        if (cells[i] == "-") {
          continue;
        }
        // Each cell is a JSON string literal, so cJSON decodes its escapes into the stored text.
        cJSON* text = cJSON_Parse(cells[i].c_str());
        EXPECT_TRUE(cJSON_IsString(text)) << cells[i];
        if (cJSON_IsString(text)) {
          result.texts[header[i]][cells[0]] = text->valuestring;
        }
        cJSON_Delete(text);
      }
    }
    return result;
  }();
  return list;
}

// The keys of a table chunk in the order the chunk lists them.
std::vector<std::string> chunkKeys(const std::string& code) {
  const std::string fileName = "commonTerms_" + code + ".lua";
  std::string text;
  for (const auto& script : vqxlator::embeddedScripts()) {
    // Should several scripts have the name, the last one wins.
    if (fileName == script.fileName) {
      text.assign(reinterpret_cast<const char*>(script.text), script.length);
    }
  }
  EXPECT_FALSE(text.empty()) << fileName;
  std::vector<std::string> keys;
  std::stringstream stream(text);
  bool inMap = false;
  for (std::string line; std::getline(stream, line);) {
    // Only the lines between the exact opening line and the first line that is just "}" are taken.
    if (line == "local usageTypes_" + code + "_table = {") {
      inMap = true;
    } else if (inMap && line == "}") {
      break;
    } else if (inMap) {
      // Each entry line is indented by two spaces, so "  kUsageTypeToken = ..." gives
      // "kUsageTypeToken".
      keys.push_back(line.substr(2, line.find(" = ") - 2));
    }
  }
  return keys;
}

// The validation result of the first bad sequence, kUtf8Ok when all are good.
int checkUtf8(const std::string& text) {
  const char* cursor = text.data();
  const char* end = cursor + text.size();
  while (cursor < end) {
    uint32_t codePoint = 0;
    // The decoder advances `cursor` past each sequence, so the loop ends at `end` or at the first
    // bad sequence.
    const int result = vqhtl::decodeUtf8Checked(&cursor, end, &codePoint);
    if (result != vqhtl::kUtf8Ok) {
      return result;
    }
  }
  return vqhtl::kUtf8Ok;
}

// A text of only spaces gives the whole text here but "" from `trailingSpaces`, since
// `find_last_not_of` finds nothing.
std::string leadingSpaces(const std::string& text) { return text.substr(0, text.find_first_not_of(' ')); }
std::string trailingSpaces(const std::string& text) {
  const size_t last = text.find_last_not_of(' ');
  return last == std::string::npos ? "" : text.substr(last + 1);
}

// ---------------------------------------------------------------- tables

TEST(TermTables, EveryTableListsTheEnglishKeysInOrder) {
  // English holds 435 + 65 + 7 = 507 keys. Removing the 12 English-only keys (5 kUsageType, 7
  // atat) leaves 430 + 65 + 0 = 495 for every other language, in the same order.
  const TermList& list = termList();
  const std::vector<std::string> english = chunkKeys("eng");
  EXPECT_EQ(english, list.keys);
  std::vector<std::string> others;
  for (const std::string& key : english) {
    if (std::find(kEnglishOnly.begin(), kEnglishOnly.end(), key) == kEnglishOnly.end()) {
      others.push_back(key);
    }
  }
  for (const Language& language : kLanguages) {
    const std::vector<std::string> keys = chunkKeys(language.code);
    EXPECT_EQ(keys, language.word == 0 ? english : others) << language.code;
    size_t usage = 0, aux = 0, atat = 0;
    for (const std::string& key : keys) {
      usage += startsWith(key, "kUsageType");
      aux += startsWith(key, "kAuxTerm");
      atat += startsWith(key, "atat_kUsageType");
    }
    // "atat_kUsageType" does not start with "kUsageType", so the three prefixes do not overlap.
    // The sum matching the size means each key has exactly one of them.
    EXPECT_EQ(usage + aux + atat, keys.size()) << language.code;
    if (language.word == 0) {
      EXPECT_EQ(keys.size(), 507u);
      EXPECT_EQ(usage, 435u);
      EXPECT_EQ(aux, 65u);
      EXPECT_EQ(atat, 7u);
    } else {
      EXPECT_EQ(keys.size(), 495u) << language.code;
      EXPECT_EQ(usage, 430u) << language.code;
      EXPECT_EQ(aux, 65u) << language.code;
      EXPECT_EQ(atat, 0u) << language.code;
    }
  }
}

// Each test builds its own translator from the built-in registration, and `eval` runs in its
// interpreter.
class TermTexts : public ::testing::Test {
 protected:
  std::string eval(const std::string& chunk) { return xltest::run(xlator.state(), chunk); }

  // getString of a table: the text, or nullopt for nil.
  std::optional<std::string> lookUp(const char* code, const std::string& key) {
    lua_State* L = xlator.state();
    lua_getglobal(L, "require");
    lua_pushstring(L, (std::string("commonTerms_") + code).c_str());
    EXPECT_EQ(lua_pcall(L, 1, 1, 0), 0) << lua_tostring(L, -1);
    lua_getfield(L, -1, "getString");
    lua_pushlstring(L, key.data(), key.size());
    EXPECT_EQ(lua_pcall(L, 1, 1, 0), 0) << lua_tostring(L, -1);
    std::optional<std::string> result;
    if (lua_type(L, -1) == LUA_TSTRING) {
      size_t length = 0;
      const char* text = lua_tolstring(L, -1, &length);
      result.emplace(text, length);
    } else {
      EXPECT_EQ(lua_type(L, -1), LUA_TNIL) << code << " " << key;
    }
    lua_settop(L, 0);
    return result;
  }

  Xlator xlator{xltest::builtInRegistration()};
};

// Every table must give exactly the term-list text, or nil where the list has "-". Each text must
// be valid UTF-8 with no byte below 0x20 and must keep English's leading and trailing spaces.
// Bytes of 0x80 and above pass the check because `c` is unsigned.
TEST_F(TermTexts, TablesGiveTheListedTexts) {
  const TermList& list = termList();
  for (const Language& language : kLanguages) {
    for (const std::string& key : list.keys) {
      const std::optional<std::string> expected = list.text(language.code, key);
      const std::optional<std::string> text = lookUp(language.code, key);
      // ASSERT stops at the first mismatch rather than repeating it for thousands of keys.
      ASSERT_EQ(text, expected) << language.code << " " << key;
      if (!text) {
        continue;
      }
      EXPECT_EQ(checkUtf8(*text), vqhtl::kUtf8Ok) << language.code << " " << key;
      for (unsigned char c : *text) {
        ASSERT_GE(c, 0x20) << language.code << " " << key;  // no line breaks or other control characters
      }
      // Relies on every listed key having an English text.
      const std::string english = *list.text("eng", key);
      EXPECT_EQ(leadingSpaces(*text), leadingSpaces(english)) << language.code << " " << key;
      EXPECT_EQ(trailingSpaces(*text), trailingSpaces(english)) << language.code << " " << key;
    }
  }
}

// English-only keys give nil elsewhere, and some keys give an empty string rather than nil.
// `getString` does not match "getString", "encoding", the table's own name or a lower-cased key,
// so it looks only among the terms.
TEST_F(TermTexts, TextsOfNote) {
  struct {
    const char* code;
    const char* key;
    std::optional<std::string> text;
  } cases[] = {
      {"eng", "kUsageTypeToken", "Token"},
      {"fra", "kUsageTypeToken", std::nullopt},
      {"eng", "atat_kUsageTypeConfigurationListStep", "Configuration List Step"},
      {"chs", "atat_kUsageTypeConfigurationListStep", std::nullopt},
      {"fra", "kUsageTypeChannelName", "Nom de voie"},
      {"deu", "kUsageTypeChannelName", "Kanalname"},
      {"jpn", "kUsageTypeChannelName", "\xE3\x83\x81\xE3\x83\xA3\xE3\x83\xB3\xE3\x83\x8D\xE3\x83\xAB\xE5\x90\x8D"},
      {"kor", "kUsageTypeChannelName", "\xEC\xB1\x84\xEB\x84\x90 \xEC\x9D\xB4\xEB\xA6\x84"},
      {"chs", "kUsageTypeChannelName", "\xE9\x80\x9A\xE9\x81\x93\xE5\x90\x8D\xE7\xA7\xB0"},
      {"deu", "kAuxTermNameInUseByScaleOrIllegalCharsError",
       "Der Name wird von einer \"Skalierung\" verwendet oder enth\xC3\xA4lt unzul\xC3\xA4ssige Zeichen."},
      {"fra", "kAuxTermColonSpaceSeparator", ": "},
      {"deu", "kAuxTermTo", " bis "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lookUp(c.code, c.key), c.text) << c.code << " " << c.key;
  }
  for (const Language& language : kLanguages) {
    for (const char* key : {"kUsageTypeBlankLine", "kUsageTypeEmptyString", "kUsageTypeHiddenDebugData",
                            "kUsageTypeFlagDigitsOfPrecision"}) {
      EXPECT_EQ(lookUp(language.code, key), std::string()) << language.code << " " << key;
    }
    for (const char* key : {"kUsageTypeValueX", "kusagetypechannelname", "kErrorSoftwareFault", "ChannelName",
                            "usageTypes_eng_table", "encoding", "getString", ""}) {
      EXPECT_EQ(lookUp(language.code, key), std::nullopt) << language.code << " " << key;
    }
  }
}

// `rawget` checks the global without going through any `__index` on `_G`. Two requires must return
// one table, which is also the global and has encoding "utf-8", while the key map's own global
// stays nil.
TEST_F(TermTexts, EveryTableIsAModuleOfItsOwn) {
  for (const Language& language : kLanguages) {
    const std::string module = std::string("commonTerms_") + language.code;
    const std::string global = std::string("usageTypes_") + language.code;
    EXPECT_EQ(eval("return tostring(rawget(_G, '" + global + "'))"), "nil") << "loaded before its first require";
    EXPECT_EQ(eval("local a = require('" + module + "') return a == require('" + module + "') and a == " + global +
                   " and a.encoding"),
              "utf-8")
        << module;
    EXPECT_EQ(eval("return type(" + global + ".getString) .. type(" + global + ".tprint) .. tostring(rawget(_G, '" +
                   global + "_table'))"),
              "functionfunctionnil")
        << module;
    EXPECT_EQ(eval("return tostring(" + global + ".getString(nil))"), "nil") << module;
  }
}

// Output is joined with '|' plus a trailing '|' when there were lines, so an empty table gives "".
// Each level indents two spaces, and the second argument is the starting level. A nested table
// prints "key: " with a trailing space before its members.
TEST_F(TermTexts, TprintWritesOneLinePerEntryIndentedByLevel) {
  // Replacing `print` collects what `tprint` writes. The state belongs to this test only.
  eval("lines = {} print = function(text) lines[#lines + 1] = text end");
  struct {
    const char* call;
    const char* lines;
  } cases[] = {
      {"usageTypes_kor.tprint({ a = 1 })", "a: 1|"},
      {"usageTypes_kor.tprint({ b = { c = 'x' } })", "b: |  c: x|"},
      {"usageTypes_kor.tprint({ b = { c = { d = true } } }, 1)", "  b: |    c: |      d: true|"},
      {"usageTypes_kor.tprint({})", ""},
  };
  // Requiring the module defines the global `usageTypes_kor` that the calls use.
  eval("require('commonTerms_kor')");
  for (const auto& c : cases) {
    EXPECT_EQ(eval(std::string("lines = {} ") + c.call + " return table.concat(lines, '|') .. (#lines > 0 and '|' or '')"),
              c.lines)
        << c.call;
  }
}

// ---------------------------------------------------------------- descriptions

// Every test runs with the fixed system paths below a folder of its own,
// whose share.dir names "<root>/share".
class Descriptions : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before any `Xlator` is made, since the tests create theirs after `SetUp`. share.dir
    // points to `<root>/share`, so error files go under share/errors/<folder>.
    xltest::setSystemRoot(root.str());
    root.write("etc/veltrac/share/share.dir", root.str() + "/share\n");
  }
  // Restores the real root so later tests are unaffected.
  void TearDown() override { xltest::setSystemRoot(""); }

  TempDir root;
};

// When "dynamic" is absent, `jsonMember` gives "<missing>", which canonicalizes to "invalid JSON"
// and fails the comparison.
std::string dynamicItems(const Description& d) { return canonicalJson(jsonMember(d.text, "dynamic")); }

// The "json1" items that the elaboration below gives in a language: each
// key's text, or the key itself where the language has none.
std::string expectedItems(const std::string& code) {
  // A key without a text in the language appears as the key itself, so "fra" shows
  // "kUsageTypeToken" verbatim.
  const auto term = [&](const char* key) { return termList().text(code, key).value_or(key); };
  cJSON* items = cJSON_CreateArray();
  const auto usage = [&](const char* key, const char* value) {
    cJSON* item = cJSON_CreateObject();
    cJSON_AddStringToObject(item, "type", "usage");
    cJSON_AddStringToObject(item, "key", term(key).c_str());
    cJSON_AddStringToObject(item, "value", value);
    cJSON_AddItemToArray(items, item);
  };
  usage("kUsageTypeWaveformName", "wfm0");
  usage("kUsageTypeToken", "tok");
  usage("atat_kUsageTypeConfigurationListName", "list");
  cJSON* elaboration = cJSON_CreateObject();
  cJSON_AddStringToObject(elaboration, "type", "elaboration");
  cJSON_AddStringToObject(elaboration, "value", term("kUsageTypeBadValue").c_str());
  cJSON_AddItemToArray(items, elaboration);
  usage("kUsageTypeBlankLine", "b");
  usage("kAuxTermVqSyncBus", "1");
  char* text = cJSON_PrintUnformatted(items);
  // Members are canonicalized but the array order is kept, so the items must come out in the order
  // they were added.
  const std::string result = canonicalJson(text);
  cJSON_free(text);
  cJSON_Delete(items);
  return result;
}

std::string elaborationText() {
  // `static constexpr` keeps the location alive for as long as the status points to it.
  static constexpr vqerr::ErrorLocation kSite{"wgen/WGenHALSession", 42, "vq8217hal", "vqapalerr_invalidParameter"};
  vqerr::Status status;
  EXPECT_TRUE(status.setCodeWithLocation(-52005, &kSite));
  // The items are appended in this order. The int32 1 appears as the text "1" in `expectedItems`.
  vqerr::translatorWriter(status)
      .addUsageString("kUsageTypeWaveformName", "wfm0")
      .addUsageString("kUsageTypeToken", "tok")
      .addUsageString("atat_kUsageTypeConfigurationListName", "list")
      .addElaboration("kUsageTypeBadValue")
      .addUsageString("kUsageTypeBlankLine", "b")
      .addUsageInt32("kAuxTermVqSyncBus", 1);
  return status.text();
}

TEST_F(Descriptions, EachLanguageGetsItsOwnTexts) {
  for (const Language& language : kLanguages) {
    // Each entry starts with its folder name, so a description shows which language folder
    // answered.
    root.write(std::string("share/errors/") + language.folder + "/x.txt",
               xltest::errorEntry(-52005, std::string(language.folder) + ": " +
                                              termList().text(language.code, "kUsageTypeBadValue").value()));
  }
  Xlator xlator(xltest::builtInRegistration());
  ASSERT_NE(xlator.get(), nullptr) << xlator.createStatus().text();
  const std::string elaboration = elaborationText();
  for (const Language& language : kLanguages) {
    for (uint32_t environment : {0u, 1u}) {
      // The environment sits in bits 8 and up. 0 and 1 must give the same texts.
      const uint32_t word = language.word | (environment << 8);
      const Description statically = xlator.staticDesc(-52005, word);
      EXPECT_EQ(statically.code, 0) << statically.elaboration;
      EXPECT_EQ(statically.text, std::string(language.folder) + ": " +
                                     termList().text(language.code, "kUsageTypeBadValue").value());
      const Description dynamically = xlator.dynamicDesc(elaboration.c_str(), word);
      EXPECT_EQ(dynamically.code, 0) << dynamically.elaboration;
      EXPECT_EQ(dynamicItems(dynamically), expectedItems(language.code)) << language.code;
    }
  }
  // A language outside the six describes in English.
  for (uint32_t word : {6u, 255u}) {
    EXPECT_EQ(xlator.staticDesc(-52005, word).text,
              "English: " + termList().text("eng", "kUsageTypeBadValue").value());
    EXPECT_EQ(dynamicItems(xlator.dynamicDesc(elaboration.c_str(), word)), expectedItems("eng"));
  }
}

// A preloaded loader that raises makes word 4 (kor) fail to load, so its items come out in
// English. Asking twice shows the failure is not kept as a table, and word 5 (chs) is unaffected.
TEST_F(Descriptions, ALanguageWhoseTableDoesNotLoadUsesTheEnglishTable) {
  Xlator xlator(xltest::builtInRegistration());
  ASSERT_NE(xlator.get(), nullptr) << xlator.createStatus().text();
  // Only stores the loader; it first runs when a description requires the table.
  xltest::run(xlator.state(), "package.preload.commonTerms_kor = function() error('no table') end");
  const std::string elaboration = elaborationText();
  for (int request = 0; request < 2; ++request) {  // the failed load is not remembered as a table
    const Description d = xlator.dynamicDesc(elaboration.c_str(), 4);
    EXPECT_EQ(d.code, 0) << d.elaboration;
    EXPECT_EQ(dynamicItems(d), expectedItems("eng"));
  }
  EXPECT_EQ(dynamicItems(xlator.dynamicDesc(elaboration.c_str(), 5)), expectedItems("chs"));
}

}  // namespace
