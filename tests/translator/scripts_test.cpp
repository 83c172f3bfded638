// The translator's own scripts as the built-in translator runs them: the
// environment script, static descriptions, "json1" dynamic descriptions,
// the English terms and the JSON module.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "status/errors/Exception.h"
#include "support.h"

namespace {

using xltest::canonicalJson;
using xltest::Description;
using xltest::jsonMember;
using xltest::TempDir;
using xltest::Xlator;

// Languages are indexes carried in the low byte of the request word, and the environment sits in
// the bits above it, as the tests build it with language | (environment << 8). For example,
// kFrench | (1u << 8) is 257: French in environment 1.
constexpr uint32_t kEnglish = 0;
constexpr uint32_t kFrench = 1;
constexpr uint32_t kGerman = 2;

// A registration of "mxlator" with the built-in settings and a script path.
std::string withScriptPath(const std::string& folders) {
  // The folders text is pasted into the JSON unescaped, so it must not contain quotes, and any
  // backslash in it is read as a JSON escape. The settings name driver vq8217HAL and both error
  // folders under $_vqShared32Dir, which the fixture's share.dir resolves to "<root>/share".
  return R"({"vqxlatorlua_path":")" + folders +
         R"(","vqxlatorlua_xlator":"mxlator","vqxlatorlua_settings":{"driverName":"vq8217HAL",)"
         R"("vqSharedErrorsDir":"$_vqShared32Dir/errors","MIErrorsDir":"$_vqShared32Dir/mierrors"}})";
}

// Every test runs with the fixed system paths below a folder of its own,
// whose share.dir names "<root>/share".
class ScriptsTest : public ::testing::Test {
 protected:
  // The system root has to be set before any Xlator in the test body is built, because path
  // expansion such as $_vqShared32Dir happens when the translator is created. share.dir then sends
  // that variable to the share folder below this test's root.
  void SetUp() override {
    xltest::setSystemRoot(root.str());
    root.write("etc/veltrac/share/share.dir", root.str() + "/share\n");
  }
  // Resetting to an empty root means no later test resolves its paths against this test's folder.
  void TearDown() override { xltest::setSystemRoot(""); }

  // A per-test folder; write() places files below it by relative path, and str() is the absolute
  // folder used in registrations and expected paths.
  TempDir root;
};

// ---------------------------------------------------------------- set-up

TEST_F(ScriptsTest, SearchPathComesFromTheRegistration) {
  // In the C++ literal "a\\\\b", the JSON text is a\\b, which decodes to a\b. The translator turns
  // that backslash into a slash, drops the empty entry between ";;", and appends "/?.lua" to each
  // folder without doubling a trailing slash. So "c/" gives "c/?.lua", and ";" alone yields an
  // empty path.
  struct {
    std::string path;
    std::string expected;
  } cases[] = {
      {"a\\\\b;;c/", "a/b/?.lua;c/?.lua"},
      {";", ""},
      {"$_vqShared32Dir/scripts;x\\\\", root.str() + "/share/scripts/?.lua;x/?.lua"},
  };
  // Each case builds its own translator. The expected text ends in "|" because package.cpath is
  // expected to be empty in every case, so no C module is searched for.
  for (const auto& c : cases) {
    Xlator xlator(R"({"vqxlatorlua_path":")" + c.path + R"(","vqxlatorlua_xlator":"mxlator"})");
    ASSERT_NE(xlator.get(), nullptr) << xlator.createStatus().text();
    EXPECT_EQ(xltest::run(xlator.state(), "return package.path .. '|' .. package.cpath"), c.expected + "|");
  }
  // The built-in registration leaves both search paths empty.
  Xlator builtIn(xltest::builtInRegistration());
  EXPECT_EQ(xltest::run(builtIn.state(), "return package.path .. '|' .. package.cpath"), "|");
}

TEST_F(ScriptsTest, TranslatorModuleComesFromTheScriptPath) {
  // The chunk records whether vqxlatorlua_settings already held a key while it ran, and
  // getStaticDesc reads setting x only when it is called. Together they show that the settings are
  // installed after the module loads and before the first request.
  root.write("scripts/myxlator.lua",
             "sawSettings = next(vqxlatorlua_settings) ~= nil\n"
             "return { getStaticDesc = function(code) return 'mine ' .. code .. ' ' .. vqxlatorlua_settings.x end }\n");
  Xlator xlator(R"({"vqxlatorlua_path":")" + root.str() +
                R"(/scripts","vqxlatorlua_xlator":"myxlator","vqxlatorlua_settings":{"x":"y"}})");
  ASSERT_NE(xlator.get(), nullptr) << xlator.createStatus().text();
  // The code reaches the script as the number -5 and the word is ignored by this module, so the
  // concatenation gives "mine -5 y".
  EXPECT_EQ(xlator.staticDesc(-5, 0).text, "mine -5 y");
  // The settings are stored after the module's chunk ran.
  EXPECT_EQ(xltest::run(xlator.state(), "return sawSettings"), "false");
}

// ---------------------------------------------------------------- static

class StaticDescriptions : public ScriptsTest {
 protected:
  // Driver texts go under mierrors/<driverName>/<Language> and shared texts under
  // errors/<Language> or errors itself. Both .txt and .err files are read: a.err gives English
  // code 1. Each code sits in chosen folders so the result shows which folder answered: 2 only in
  // driver English, 4 only in the shared folder itself, 5 only in shared English.
  void SetUp() override {
    ScriptsTest::SetUp();
    root.write("share/mierrors/vq8217HAL/French/a.txt", xltest::errorEntry(1, "driver fr"));
    root.write("share/mierrors/vq8217HAL/English/a.err", xltest::errorEntry(1, "driver en"));
    root.write("share/mierrors/vq8217HAL/English/b.txt", xltest::errorEntry(2, "driver en two"));
    root.write("share/errors/French/x.txt", xltest::errorEntry(3, "shared fr"));
    root.write("share/errors/x.txt", xltest::errorEntry(4, "shared folder"));
    root.write("share/errors/English/x.txt", xltest::errorEntry(3, "shared en"));
    root.write("share/errors/English/y.txt", xltest::errorEntry(5, "shared en five"));
    root.write("share/errors/English/z.txt", xltest::errorEntry(-52005, "Invalid parameter.\nCheck the value."));
  }
};

// Languages without folders (German), languages outside the table (6 or 255) and any environment
// byte all fall back to the English folders. A text's own newline is kept, as code -52005 shows.
// An unknown code still gives a text with status 0.
TEST_F(StaticDescriptions, DriverFolderThenSharedFolderThenEnglish) {
  Xlator xlator(xltest::builtInRegistration());
  ASSERT_NE(xlator.get(), nullptr) << xlator.createStatus().text();
  struct {
    int32_t code;
    uint32_t word;
    const char* text;
  } cases[] = {
      {1, kFrench, "driver fr"},
      {1, kEnglish, "driver en"},
      {2, kFrench, "driver en two"},  // the driver's English folder
      {3, kFrench, "shared fr"},
      {4, kFrench, "shared folder"},  // the shared folder itself
      {5, kFrench, "shared en five"},
      {3, kEnglish, "shared en"},
      {3, kGerman, "shared en"},  // no German folders at all
      {3, 6, "shared en"},        // a language outside the table
      {1, 0xFF | (9u << 8), "driver en"},
      {-52005, kEnglish | (3u << 8), "Invalid parameter.\nCheck the value."},
      {6, kEnglish, "Error description not found"},
      {6, kFrench, "Error description not found"},
  };
  for (const auto& c : cases) {
    // Resetting host makes calls and lastSize count this request alone. Each description is handed
    // to the host once, with a size that includes the terminating zero: "driver fr" has 9
    // characters, so lastSize is 10.
    xlator.host = {};
    const Description d = xlator.staticDesc(c.code, c.word);
    EXPECT_EQ(d.text, c.text) << c.code << " " << c.word;
    // Even "Error description not found" has code 0: a missing description is a result, not a
    // failed request.
    EXPECT_EQ(d.code, 0) << d.elaboration;
    EXPECT_EQ(xlator.host.calls, 1);
    EXPECT_EQ(xlator.host.lastSize, std::string(c.text).size() + 1);
  }
  // A code given in its unsigned 32-bit form is the code it stands for.
  EXPECT_EQ(xltest::run(xlator.state(), "return vqxlatorlua_xlator.getStaticDesc(4294915291, 0, 0)"),
            "Invalid parameter.\nCheck the value.");
}

// Unlike the broken settings in SettingsThatBreakEveryRequest, a shared folder that merely does
// not exist yields the not-found text and code 0.
TEST_F(StaticDescriptions, NothingOnDiskIsNotAnError) {
  TempDir empty;
  xltest::setSystemRoot(empty.str());  // no share.dir: the default shared folder, which is missing
  Xlator xlator(xltest::builtInRegistration());
  const Description d = xlator.staticDesc(3, kFrench);
  EXPECT_EQ(d.text, "Error description not found");
  EXPECT_EQ(d.code, 0);
}

TEST_F(StaticDescriptions, ErrorsTablesComeFirst) {
  // Modules named errors_<code>.lua on the script path are asked first. A language's table is used
  // on its own: when it lacks a code, the lookup goes on to the folders, not to the English table
  // (French code 4 gives "shared folder"; French code 1 gives "driver fr"). Language 6 finds no
  // table of its own and uses the English one.
  const std::string tables = root.str() + "/tables";
  root.write("tables/errors_fra.lua",
             "return { encoding = 'utf-8', getString = function(code) if code == 3 then return 'fr table' end end }");
  root.write("tables/errors_eng.lua",
             "return { encoding = 'utf-8', getString = function(code) return ({ [3] = 'en table 3', "
             "[4] = 'en table 4', [-52005] = 'en table -52005' })[code] end }");
  root.write("tables/errors_deu.lua", "return { encoding = 'latin-1', getString = function() return 'x' end }");
  Xlator xlator(withScriptPath(tables));
  ASSERT_NE(xlator.get(), nullptr) << xlator.createStatus().text();
  struct {
    int32_t code;
    uint32_t word;
    const char* text;
  } cases[] = {
      {3, kFrench, "fr table"},    {4, kFrench, "shared folder"},  // the French table loaded: no English table
      {4, kEnglish, "en table 4"}, {4, 6, "en table 4"},           // errors_zzz does not exist
      {1, kFrench, "driver fr"},   {-52005, kEnglish, "en table -52005"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(xlator.staticDesc(c.code, c.word).text, c.text) << c.code << " " << c.word;
  }
  // The German table declares latin-1, which is refused. The request then fails as a whole with a
  // null description, code -52003, and the reason in internal_error.string, instead of falling
  // back to another source.
  const Description refused = xlator.staticDesc(3, kGerman);
  EXPECT_TRUE(refused.null);
  EXPECT_EQ(refused.code, -52003);
  EXPECT_NE(jsonMember(refused.elaboration, "internal_error.string").find(": Unsupported encoding\n"),
            std::string::npos)
      << refused.elaboration;
}

TEST_F(StaticDescriptions, SettingsThatBreakEveryRequest) {
  // Failing cases: no settings at all, the shared errors folder set to the share folder itself,
  // and a driver folder variable that cannot be expanded. The last case shows that MIErrorsDir is
  // ignored, and so never expanded, unless driverName is also set.
  const std::string shared = root.str() + "/share/errors";
  struct {
    std::string registration;
    const char* text;  // null: the request fails
  } cases[] = {
      {R"({"vqxlatorlua_xlator":"mxlator"})", nullptr},
      {R"({"vqxlatorlua_xlator":"mxlator","vqxlatorlua_settings":{"vqSharedErrorsDir":"$_vqShared32Dir"}})", nullptr},
      {R"({"vqxlatorlua_xlator":"mxlator","vqxlatorlua_settings":{"vqSharedErrorsDir":")" + shared +
           R"(","driverName":"vq8217HAL","MIErrorsDir":"$nowhere"}})",
       nullptr},
      // Without both driver settings the driver folder is not searched.
      {R"({"vqxlatorlua_xlator":"mxlator","vqxlatorlua_settings":{"vqSharedErrorsDir":")" + shared +
           R"(","MIErrorsDir":"$nowhere"}})",
       "shared en"},
  };
  for (const auto& c : cases) {
    Xlator xlator(c.registration);
    ASSERT_NE(xlator.get(), nullptr) << xlator.createStatus().text();
    const Description d = xlator.staticDesc(3, kEnglish);
    // A failed static request carries the same debug text whatever setting caused it, so only the
    // code and that text are checked.
    if (c.text == nullptr) {
      EXPECT_TRUE(d.null) << c.registration;
      EXPECT_EQ(d.code, -52003) << c.registration;
      EXPECT_EQ(jsonMember(d.elaboration, "vqxlatorlua_debug.debug"), "failed to get static desc");
    } else {
      EXPECT_EQ(d.text, c.text) << c.registration << d.elaboration;
    }
  }
}

// ---------------------------------------------------------------- dynamic

// The "dynamic" member of a description, in canonical form.
std::string dynamicOf(const Description& d) { return canonicalJson(jsonMember(d.text, "dynamic")); }
// The debug member holds location details and the rest of the input, compared in canonical form
// like the dynamic member.
std::string debugOf(const Description& d) { return canonicalJson(jsonMember(d.text, "debug")); }

// Pastes items unchanged between the brackets of ordered_data, so several comma-separated items
// may be given at once. The envelope names translator mxlator_vq8217HAL, which later shows up
// again in rest_of_input_json.
std::string withItems(const std::string& items) {
  return R"({"translator":"mxlator_vq8217HAL","translator_info":{"is_debug":"0","version":1,"ordered_data":[)" + items +
         "]}}";
}

// A real status built by the status layer is fed to the translator. Usages and elaborations become
// dynamic items in the order they were added, with keys passed through the English terms.
// Component, file and line move to the debug list, and the remaining members are re-encoded as one
// JSON string under rest_of_input_json.
TEST_F(ScriptsTest, ElaborationOfTheStatusLayerInEnglish) {
  // These location fields reappear as Component vq8217hal, File, Line "42" and error_constant in
  // the debug output.
  static constexpr vqerr::ErrorLocation kSite{"wgen/WGenHALSession", 42, "vq8217hal", "vqapalerr_invalidParameter"};
  vqerr::Status status;
  ASSERT_TRUE(status.setCodeWithLocation(-52005, &kSite));
  // Int32 -3 becomes "-3". The UInt64 maximum keeps all 20 digits, unlike a bare JSON number in
  // ItemKindsAndValues. Attribute identifier 255 becomes "0x000000FF". An elaboration that is a
  // term key is translated ("Bad Value"), other text is kept, an unknown usage key is shown as
  // itself, and kUsageTypeBlankLine translates to an empty key.
  vqerr::translatorWriter(status)
      .addUsageString("kUsageTypeWaveformName", "wfm/0 \"quoted\"")
      .addUsageInt32("kUsageTypeValue", -3)
      .addUsageUInt64("kUsageTypeMaxLength", 18446744073709551615u)
      .addUsageUInt32("kUsageTypeAttributeIdentifier", 255)
      .addElaboration("kUsageTypeBadValue")
      .addElaboration("could not find data type")
      .addUsageString("kUsageTypeNoSuchKey", "x")
      .addUsageString("kUsageTypeBlankLine", "b");

  Xlator xlator(xltest::builtInRegistration());
  const Description d = xlator.dynamicDesc(status.text(), kEnglish);
  ASSERT_FALSE(d.null) << d.elaboration;
  EXPECT_EQ(d.code, 0);
  EXPECT_EQ(xlator.host.calls, 1);
  // The host receives the whole JSON text plus its terminating zero, once per successful request.
  EXPECT_EQ(xlator.host.lastSize, d.text.size() + 1);
  EXPECT_EQ(canonicalJson(d.text),
            canonicalJson(R"({"dynamic":[)"
                          R"({"type":"usage","key":"Waveform Name","value":"wfm/0 \"quoted\""},)"
                          R"({"type":"usage","key":"Value","value":"-3"},)"
                          R"({"type":"usage","key":"Maximum Length","value":"18446744073709551615"},)"
                          R"({"type":"usage","key":"Property","value":"0x000000FF"},)"
                          R"({"type":"elaboration","value":"Bad Value"},)"
                          R"({"type":"elaboration","value":"could not find data type"},)"
                          R"({"type":"usage","key":"kUsageTypeNoSuchKey","value":"x"},)"
                          R"({"type":"usage","key":"","value":"b"}],)"
                          R"("debug":[{"type":"usage","key":"Component","value":"vq8217hal"},)"
                          R"({"type":"usage","key":"File","value":"wgen\/WGenHALSession"},)"
                          R"({"type":"usage","key":"Line","value":"42"},)"
                          R"({"type":"usage","key":"rest_of_input_json","value":)"
                          R"("{\"error_constant\":\"vqapalerr_invalidParameter\",)"
                          R"(\"translator\":\"mxlator_vq8217HAL\"}"}]})"))
      << d.text;
  // Slashes are escaped, as the JSON encoder writes them.
  EXPECT_NE(d.text.find("wgen\\/WGenHALSession"), std::string::npos);
}

// Each single item is wrapped by withItems, and only the resulting dynamic list is compared.
// Comments and items without a type add nothing, and an empty list is written as "{}", whereas
// json.encode writes "[]". Array values become lists of strings via tostring, and a missing value
// becomes "nil". A number too large for an integer prints as "1.2345678901235e+19". Attribute ids,
// whether numbers or numeric strings, become 0x plus 8 upper-case hex digits. A value_type of any
// type other than enum drops the value, and a plain string value_type is ignored.
TEST_F(ScriptsTest, ItemKindsAndValues) {
  struct {
    const char* item;
    const char* dynamic;
  } cases[] = {
      {R"({"type":"header","usage":"kAuxTermExplanationHeader"})", R"([{"type":"header","value":"Explanation: "}])"},
      {R"({"type":"empty","usage":"x"})", R"([{"type":"empty"}])"},
      {R"({"type":"comment","comment":"x"})", "{}"},
      {R"({"usage":"kUsageTypeValue","value":1})", "{}"},
      {R"({"type":"usage","usage":"kUsageTypeValue","value":["a",2,true,2.5]})",
       R"([{"type":"usage","key":"Value","value":["a","2","true","2.5"]}])"},
      {R"({"type":"usage","usage":"kUsageTypeValue","value":[]})", R"([{"type":"usage","key":"Value","value":{}}])"},
      {R"({"type":"usage","usage":"kUsageTypeValue"})", R"([{"type":"usage","key":"Value","value":"nil"}])"},
      {R"({"type":"usage","usage":"kUsageTypeValue","value":12345678901234567890})",
       R"([{"type":"usage","key":"Value","value":"1.2345678901235e+19"}])"},
      {R"({"type":"usage","usage":"kUsageTypeAttributeId","value":[10,"11"]})",
       R"([{"type":"usage","key":"Attribute Id","value":["0x0000000A","0x0000000B"]}])"},
      {R"({"type":"usage","usage":"kUsageTypeConflictingAttr","value":4294967295})",
       R"([{"type":"usage","key":"Conflicting Properties","value":"0xFFFFFFFF"}])"},
      {R"({"type":"usage","usage":"kUsageTypeValue","value":3,"value_type":{"type":"enum","id":10}})",
       R"([{"type":"usage","key":"Value","value":"3"}])"},
      {R"({"type":"usage","usage":"kUsageTypeValue","value":[1,2],"value_type":{"type":"enum","id":"10"}})",
       R"([{"type":"usage","key":"Value","value":["1","2"]}])"},
      {R"({"type":"usage","usage":"kUsageTypeValue","value":3,"value_type":{"type":"other"}})",
       R"([{"type":"usage","key":"Value"}])"},
      {R"({"type":"usage","usage":"kUsageTypeValue","value":3,"value_type":"uint32_t"})",
       R"([{"type":"usage","key":"Value","value":"3"}])"},
  };
  // One translator serves every case, so a case also shows that the previous request left nothing
  // behind.
  Xlator xlator(xltest::builtInRegistration());
  for (const auto& c : cases) {
    const Description d = xlator.dynamicDesc(withItems(c.item).c_str(), kEnglish);
    EXPECT_EQ(d.code, 0) << c.item << d.elaboration;
    EXPECT_EQ(dynamicOf(d), canonicalJson(c.dynamic)) << c.item;
  }
  // A JSON null is shown as the interpreter's text of the decoder's null.
  const std::string nullText = xltest::run(xlator.state(), "return tostring(cjson.null)");
  // The null text is read from the state itself rather than written here, because it depends on
  // how the decoder's null prints.
  const Description d =
      xlator.dynamicDesc(withItems(R"({"type":"usage","usage":"kUsageTypeValue","value":null})").c_str(), kEnglish);
  EXPECT_EQ(dynamicOf(d), canonicalJson(R"([{"type":"usage","key":"Value","value":")" + nullText + R"("}])"));
}

// With no translator_info, dynamic is "{}". The line is pulled out and shown as text ("42"), while
// component and file keep their JSON type, so component 5 stays a number. Every member not pulled
// out goes into rest_of_input_json, and an empty input gives "{}" there.
TEST_F(ScriptsTest, DebugListAndTheRestOfTheInput) {
  Xlator xlator(xltest::builtInRegistration());
  struct {
    const char* elaboration;
    const char* debug;
  } cases[] = {
      {"{}", R"([{"type":"usage","key":"rest_of_input_json","value":"{}"}])"},
      {R"({"line":42,"internal_error":{"api":"errno","code":2,"string":"No such file"}})",
       R"([{"type":"usage","key":"Line","value":"42"},)"
       R"({"type":"usage","key":"rest_of_input_json",)"
       R"("value":"{\"internal_error\":{\"api\":\"errno\",\"code\":2,\"string\":\"No such file\"}}"}])"},
      // Component and file are shown as they are, the line as text.
      {R"({"component":5,"file":"f.cpp","line":7})",
       R"([{"type":"usage","key":"Component","value":5},{"type":"usage","key":"File","value":"f.cpp"},)"
       R"({"type":"usage","key":"Line","value":"7"},{"type":"usage","key":"rest_of_input_json","value":"{}"}])"},
  };
  for (const auto& c : cases) {
    const Description d = xlator.dynamicDesc(c.elaboration, kEnglish);
    EXPECT_EQ(jsonMember(d.text, "dynamic"), "{}") << d.text;
    EXPECT_EQ(debugOf(d), canonicalJson(c.debug)) << d.text;
  }
}

// Only the exact text "json1" is accepted: "json", "", "JSON1" and "json1 " with a trailing space
// are all rejected with -52029. The elaboration text is the same for every rejected format, and
// the input is never read.
TEST_F(ScriptsTest, OnlyJson1IsAFormat) {
  Xlator xlator(xltest::builtInRegistration());
  for (const char* format : {"json", "", "JSON1", "json1 "}) {
    const Description d = xlator.dynamicDesc("not json at all", kEnglish, format);
    EXPECT_TRUE(d.null);
    EXPECT_EQ(d.code, -52029) << format;
    EXPECT_EQ(d.elaboration,
              R"j({"error_constant":"(int32_t)lua_tointeger(L, -1)","file":"vqxlatorlua/vqxlatorlua","line":516,)j"
              R"("component":"vq8217hal","vqxlatorlua_debug":{"debug":"failed to get dynamic desc"}})");
  }
  // A null format is rejected the same way. Across all six rejections the host is never called.
  EXPECT_EQ(xlator.dynamicDesc("{}", kEnglish, nullptr).code, -52029);
  EXPECT_EQ(xlator.host.calls, 0);
}

TEST_F(ScriptsTest, InputsThatFailTheRequest) {
  Xlator xlator(xltest::builtInRegistration());
  // Malformed JSON, an empty text, an attribute id that is not numeric or is missing, and a
  // non-numeric enum id all end in a script error. That error is reported with code -52003 and a
  // Lua traceback in internal_error.string.
  const std::string cases[] = {
      "{",
      "",
      withItems(R"({"type":"usage","usage":"kUsageTypeAttributeId","value":"abc"})"),
      withItems(R"({"type":"usage","usage":"kUsageTypeAttributeId"})"),
      withItems(R"({"type":"usage","usage":"kUsageTypeValue","value":1,"value_type":{"type":"enum","id":"x"}})"),
  };
  for (const auto& elaboration : cases) {
    const Description d = xlator.dynamicDesc(elaboration.c_str(), kEnglish);
    EXPECT_TRUE(d.null) << elaboration;
    EXPECT_EQ(d.code, -52003) << elaboration;
    EXPECT_EQ(jsonMember(d.elaboration, "line"), "539");
    EXPECT_NE(jsonMember(d.elaboration, "internal_error.string").find("stack traceback:"), std::string::npos);
  }
  // A null elaboration also fails. The next request still succeeding shows that a failed request
  // leaves the state usable.
  EXPECT_EQ(xlator.dynamicDesc(nullptr, kEnglish).code, -52003);
  // The state serves on after failed requests.
  EXPECT_EQ(xlator.dynamicDesc("{}", kEnglish).code, 0);
}

// Environments 0 to 3 have names; with a driver name set, the names of the
// driver's attribute tables of an environment 4 and above cannot be formed
// and the request fails. Without a driver name every environment works.
TEST_F(ScriptsTest, EnvironmentsWithoutANameFailWithADriverName) {
  // Only the English driver table exists, so French and language 200 requests also end up using
  // it, while builtIn finds no table and shows the raw hex id.
  const std::string tables = root.str() + "/tables";
  root.write("tables/vq8217HAL_attributes_eng.lua",
             "return { encoding = 'utf-8', getAttribute = function(id) return { shortName = 'eng ' .. id, "
             "enums = {} } end }");
  // noDriver's settings lack driverName, so no attribute table names are formed for it, and every
  // environment passes.
  Xlator builtIn(xltest::builtInRegistration());
  Xlator withTables(withScriptPath(tables));
  Xlator noDriver(R"({"vqxlatorlua_xlator":"mxlator","vqxlatorlua_settings":{"vqSharedErrorsDir":"x/"}})");
  const std::string elaboration = withItems(R"({"type":"usage","usage":"kUsageTypeAttributeId","value":1})");
  // Sixteen environments times three languages, where 200 lies outside the language table and
  // falls back to the English terms and tables.
  for (uint32_t environment = 0; environment < 16; ++environment) {
    for (const auto& [language, key] : {std::pair{kEnglish, "Attribute Id"}, std::pair{kFrench, "ID d'attribut"},
                                        std::pair{200u, "Attribute Id"}}) {
      // For example, environment 5 with French gives 1 | (5 << 8), which is 1281.
      const uint32_t word = language | (environment << 8);
      const std::string shown =
          canonicalJson(std::string(R"([{"type":"usage","key":")") + key + R"(","value":"0x00000001"}])");
      const Description plain = noDriver.dynamicDesc(elaboration.c_str(), word);
      EXPECT_EQ(plain.code, 0) << word << plain.elaboration;
      EXPECT_EQ(dynamicOf(plain), shown);
      const Description builtInDesc = builtIn.dynamicDesc(elaboration.c_str(), word);
      const Description driver = withTables.dynamicDesc(elaboration.c_str(), word);
      // The table receives the id as eight hex digits without "0x", so shortName becomes "eng
      // 00000001".
      if (environment < 4) {
        EXPECT_EQ(builtInDesc.code, 0) << word << builtInDesc.elaboration;
        EXPECT_EQ(dynamicOf(builtInDesc), shown);
        EXPECT_EQ(driver.code, 0) << word << driver.elaboration;
        EXPECT_NE(driver.text.find("\"eng 00000001\""), std::string::npos) << word << driver.text;
      } else {
        // From environment 4 upward, both translators with a driver name fail in the same way.
        for (const Description* d : {&builtInDesc, &driver}) {
          EXPECT_TRUE(d->null) << word;
          EXPECT_EQ(d->code, -52003) << word;
          EXPECT_EQ(jsonMember(d->elaboration, "line"), "539");
        }
      }
    }
  }
}

// The cases show the search order for language L and environment E: L with E's suffix, English
// with E's suffix, L alone, English alone, and then the default table, which shows the raw hex id
// and the raw enum value. Environment 0 adds no suffix, so "fra_none" is never tried. Environment
// 2 finds no suffixed table here and falls back to "eng". Language 9 with environment 3 has no
// table of its own and ends at "eng_quarnel".
TEST_F(ScriptsTest, AttributeTablesByLanguageAndEnvironment) {
  struct {
    std::vector<const char*> tables;  // present, as suffixes of "vq8217HAL_attributes_"
    uint32_t word;
    const char* used;  // null: the default table
  } cases[] = {
      {{"eng"}, kEnglish, "eng"},
      {{"eng", "eng_tb"}, kEnglish | (1u << 8), "eng_tb"},
      {{"eng", "eng_tb"}, kEnglish, "eng"},
      {{"fra_tb", "eng_tb", "fra", "eng"}, kFrench | (1u << 8), "fra_tb"},
      {{"eng_tb", "fra", "eng"}, kFrench | (1u << 8), "eng_tb"},
      {{"fra", "eng"}, kFrench | (1u << 8), "fra"},
      {{"eng"}, kFrench | (2u << 8), "eng"},
      {{"eng_quarnel"}, 9 | (3u << 8), "eng_quarnel"},   // language 9 is looked up as zzz
      {{"fra_none"}, kFrench, nullptr},
      {{}, kFrench | (1u << 8), nullptr},
  };
  // Two items: the affected attribute 10 is shown as the table's shortName, and value 3 of enum
  // type 10 is looked up in that attribute's enums under the string key '3'.
  const std::string elaboration =
      withItems(R"({"type":"usage","usage":"kUsageTypeAffectedAttribute","value":10},)"
                R"({"type":"usage","usage":"kUsageTypeValue","value":3,"value_type":{"type":"enum","id":10}})");
  for (const auto& c : cases) {
    TempDir tables;
    for (const char* table : c.tables) {
      // Each generated table answers only for id '0000000A', with a shortName and an enum text
      // that both carry its own suffix. The output therefore names the table that was used.
      tables.write(std::string("vq8217HAL_attributes_") + table + ".lua",
                   std::string("return { encoding = 'utf-8', getAttribute = function(id) if id == '0000000A' then "
                               "return { shortName = '") +
                       table + "', enums = { ['3'] = 'three " + table + "' } } end end }");
    }
    // A fresh TempDir and translator per case keep tables from earlier cases out of the search.
    Xlator xlator(withScriptPath(tables.str()));
    const Description d = xlator.dynamicDesc(elaboration.c_str(), c.word);
    ASSERT_EQ(d.code, 0) << d.elaboration;
    // Only the language byte decides the term keys. The environment never changes them, since
    // terms are looked up by language alone.
    const bool french = (c.word & 0xFF) == kFrench;
    const std::string affected = french ? "Attribut affect\xC3\xA9" : "Affected attribute";
    const std::string value = french ? "Valeur" : "Value";
    const std::string expected =
        c.used != nullptr ? R"([{"type":"usage","key":")" + affected + R"(","value":")" + c.used +
                                R"("},{"type":"usage","key":")" + value + R"(","value":"three )" + c.used + R"("}])"
                          : R"([{"type":"usage","key":")" + affected + R"(","value":"0x0000000A"},)"
                            R"({"type":"usage","key":")" + value + R"(","value":"3"}])";
    EXPECT_EQ(dynamicOf(d), canonicalJson(expected)) << c.word << " " << (c.used ? c.used : "default");
  }
}

// A table declaring utf-16, and an attribute without an enums table, both fail the request with
// -52003 once an enum value has to be looked up.
TEST_F(ScriptsTest, BrokenAttributeTablesFailTheRequest) {
  const char* tables[] = {
      "return { encoding = 'utf-16', getAttribute = function() return nil end }",
      "return { encoding = 'utf-8', getAttribute = function() return { shortName = 'no enums' } end }",
  };
  const std::string elaboration =
      withItems(R"({"type":"usage","usage":"kUsageTypeValue","value":3,"value_type":{"type":"enum","id":10}})");
  for (const char* table : tables) {
    TempDir dir;
    dir.write("vq8217HAL_attributes_eng.lua", table);
    Xlator xlator(withScriptPath(dir.str()));
    const Description d = xlator.dynamicDesc(elaboration.c_str(), kEnglish);
    EXPECT_EQ(d.code, -52003) << table;
  }
}

// Because require checks package.preload before the search path, the replaced loader makes the
// default attribute table fail to load. This only works while the module is not yet in
// package.loaded, so it must precede any request that loads it. The request still succeeds, shows
// the raw id, and puts "Cannot load vqmxl_defaultAttrTable\n" first in the debug list.
TEST_F(ScriptsTest, MissingDefaultAttributeTableIsReportedInTheDebugList) {
  Xlator xlator(xltest::builtInRegistration());
  xltest::run(xlator.state(), "package.preload.vqmxl_defaultAttrTable = function() error('gone') end");
  const Description d =
      xlator.dynamicDesc(withItems(R"({"type":"usage","usage":"kUsageTypeAttributeId","value":255})").c_str(), 0);
  ASSERT_EQ(d.code, 0) << d.elaboration;
  EXPECT_EQ(dynamicOf(d), canonicalJson(R"([{"type":"usage","key":"Attribute Id","value":"0x000000FF"}])"));
  EXPECT_EQ(debugOf(d), canonicalJson(R"([{"type":"usage","key":"internal_error_string","value":"Cannot load )"
                                      R"(vqmxl_defaultAttrTable\n"},{"type":"usage","key":"rest_of_input_json",)"
                                      R"("value":"{\"translator\":\"mxlator_vq8217HAL\"}"}])"));
}

// Languages 0, 6 and 255 all use the English terms. Terms are looked up per language with no
// per-key fallback to English.
TEST_F(ScriptsTest, LanguagesOutsideTheSixUseTheEnglishTerms) {
  Xlator xlator(xltest::builtInRegistration());
  const std::string elaboration = withItems(R"({"type":"usage","usage":"kUsageTypeToken","value":"x"})");
  for (uint32_t language : {kEnglish, 6u, 255u}) {
    EXPECT_EQ(dynamicOf(xlator.dynamicDesc(elaboration.c_str(), language)),
              canonicalJson(R"([{"type":"usage","key":"Token","value":"x"}])"))
        << language;
  }
  // A key that the French table lacks is shown as the key, not in English.
  EXPECT_EQ(dynamicOf(xlator.dynamicDesc(elaboration.c_str(), kFrench)),
            canonicalJson(R"([{"type":"usage","key":"kUsageTypeToken","value":"x"}])"));
}

// ---------------------------------------------------------------- terms

class Terms : public ::testing::Test {
 protected:
  // Runs a Lua chunk in the translator's state and returns its result as text.
  std::string eval(const std::string& chunk) { return xltest::run(xlator.state(), chunk); }
  // Terms sets no system root, so the terms tables and the JSON module load without any files on
  // disk.
  Xlator xlator{xltest::builtInRegistration()};
};

// The last four keys map to an empty string rather than nil, which sets them apart from the
// unknown keys in TableModuleShape.
TEST_F(Terms, EnglishTableTexts) {
  struct {
    const char* key;
    const char* text;
  } rows[] = {
      {"kUsageTypeChannelName", "Channel Name"},
      {"kUsageTypeLineNumber", "Line Number"},
      {"kUsageTypePositionInLine", "Position in Line"},
      {"kUsageTypeStartOffset", "Start Offset"},
      {"kUsageTypeSubsetLength", "Subset Length"},
      {"kUsageTypeMarkerPosition", "Marker Position"},
      {"kUsageTypePossibleKeywords", "Possible Keywords"},
      {"kUsageTypePossibleValues", "Possible Values"},
      {"kUsageTypeBadValue", "Bad Value"},
      {"kUsageTypeValue", "Value"},
      {"kUsageTypeAlignmentQuantum", "Alignment Quantum"},
      {"kUsageTypeInvalidIdentifier", "Invalid Identifier"},
      {"kUsageTypeRequestedValue", "Requested Value"},
      {"kUsageTypeAttributeIdentifier", "Property"},
      {"kUsageTypeMaxLength", "Maximum Length"},
      {"kUsageTypeWaveformName", "Waveform Name"},
      {"kUsageTypeWaveformLength", "Waveform Length"},
      {"kUsageTypeSubsetStartOffset", "Subset Start Offset"},
      {"kUsageTypeMinSubsetLength", "Minimum Subset Length"},
      {"kUsageTypeMinWaveformLength", "Minimum Waveform Length"},
      {"kUsageTypeSource", "Source"},
      {"kUsageTypeMaxValue", "Maximum Value"},
      {"kUsageTypeMinValue", "Minimum Value"},
      {"kUsageTypeAllocWaveformLength", "Allocated Waveform Length"},
      {"kUsageTypeLargestAvailMemoryBlock", "Largest Available Memory Block"},
      {"kUsageTypeFilePath", "File Path"},
      {"kUsageTypeInvalidString", "Invalid String"},
      {"kUsageTypeParameterName", "Parameter Name"},
      {"kUsageTypePositionOfInvalidCharacter", "Position of Invalid Character"},
      {"kUsageTypeValMustBeGreaterThanOrEqualTo", "Value Must Be Greater Than or Equal to"},
      {"kUsageTypeNumSampsToWrite", "Number of Samples to Write"},
      {"kUsageTypeScriptName", "Script Name"},
      {"kUsageTypeNumberOfSamplesToWait", "Number of Samples to Wait"},
      {"kUsageTypeMinMarkerDistFromOtherMarker", "Minimum Marker Distance from Another Marker"},
      {"kUsageTypeFileVersion", "File Version"},
      {"kUsageTypeSupportedVersion", "Supported Version"},
      {"kUsageTypeOldestCompatibleVersion", "Oldest Compatible Version"},
      {"kUsageTypeToken", "Token"},
      {"kUsageTypeAttributeId", "Attribute Id"},
      {"kUsageTypeAffectedAttribute", "Affected attribute"},
      {"kUsageTypeConflictingAttr", "Conflicting Properties"},
      {"kUsageTypeConflictingProperty", "Conflicting Property"},
      {"kUsageTypeUnspecifiedProperty", "Unspecified Property"},
      {"kAuxTermItemSeparator", ", "},
      {"kAuxTermColonSpaceSeparator", ": "},
      {"kAuxTermTo", " to "},
      {"kAuxTermExplanationHeader", "Explanation: "},
      {"kAuxTermSuggestionHeader", "Suggestion(s) for Eliminating this Error: "},
      {"kAuxTermFileNameHeader", "File Name: "},
      {"kAuxTermLineNumberHeader", "Line Number: "},
      {"kAuxTermStatusCodeHeader", "Status Code: "},
      {"kAuxTermTaskNameHeader", "Task Name: "},
      {"kAuxTermDeveloperMessageHeader", "Developer Information: "},
      {"kAuxTermSourceHeader", "Source: "},
      {"kAuxTermComponentName", "Component Name: "},
      {"kAuxTermYouHaveRequested", "You Have Requested: "},
      {"kAuxTermYouCanSelect", "You Can Select: "},
      {"kAuxTermInStepsOf", "Incrementing in Steps of: "},
      {"kAuxTermValidValuesBeginWith", "Valid Values Begin with: "},
      {"kAuxTermValidValuesEndWith", "Valid Values End with: "},
      {"kAuxTermConflictingAttributesHeader", "Conflicting Properties"},
      {"kAuxTermAttributeNotSupported", "This attribute is not supported by your hardware"},
      {"kAuxTermUnknownDevice", "Unknown Device"},
      {"kAuxTermEmptyString", "empty string"},
      {"kAuxTermNoSupportedValues", "no values are supported"},
      {"kAuxTermNone", "none"},
      {"kAuxTermTypeNameChannel", " (Channel)"},
      {"kAuxTermFromDEPRECATED", "From "},
      {"kAuxTermOrDEPRECATED", " or "},
      {"atat_kUsageTypeMinimumNumberOfElements", "Minimum number of elements"},
      {"atat_kUsageTypeMaximumNumberOfElements", "Maximum number of elements"},
      {"atat_kUsageTypeConfigurationListName", "Configuration List Name"},
      {"atat_kUsageTypeActiveConfigurationList", "Active Configuration List"},
      {"atat_kUsageTypeActiveConfigurationListStep", "Active Configuration List Step"},
      {"atat_kUsageTypeConfigurationListStep", "Configuration List Step"},
      {"atat_kUsageTypeConfigurationListIteration", "Configuration List Iteration"},
      {"kUsageTypeBlankLine", ""},
      {"kUsageTypeEmptyString", ""},
      {"kUsageTypeHiddenDebugData", ""},
      {"kUsageTypeFlagDigitsOfPrecision", ""},
  };
  // Each row requires the module and calls getString through the raw Lua API. The stack is emptied
  // after each row so that index -1 again refers to the newest value.
  lua_State* L = xlator.state();
  for (const auto& row : rows) {
    lua_getglobal(L, "require");
    lua_pushstring(L, "commonTerms_eng");
    // require returns the module table on top of the stack. lua_getfield then pushes getString
    // above it, so the second call consumes the function and the key and leaves one result.
    ASSERT_EQ(lua_pcall(L, 1, 1, 0), 0);
    lua_getfield(L, -1, "getString");
    lua_pushstring(L, row.key);
    ASSERT_EQ(lua_pcall(L, 1, 1, 0), 0);
    // Checking the type first keeps lua_tostring from being given a nil for a missing key.
    ASSERT_EQ(lua_type(L, -1), LUA_TSTRING) << row.key;
    EXPECT_STREQ(lua_tostring(L, -1), row.text) << row.key;
    // This drops both the module table and the result before the next row.
    lua_settop(L, 0);
  }
}

// require returns the same table each time, and that table is also the global usageTypes_eng.
// Lookups are exact: a near match, a different case, an unknown key, "" or nil each give nil.
TEST_F(Terms, TableModuleShape) {
  EXPECT_EQ(eval("local a = require('commonTerms_eng') return a == require('commonTerms_eng') and a == "
                 "usageTypes_eng and a.encoding"),
            "utf-8");
  // Each key is pasted inside single quotes in Lua source, so keys must not contain a quote or a
  // backslash.
  for (const char* key : {"kUsageTypeValueX", "kusagetypevalue", "kErrorSoftwareFault", "Value", ""}) {
    EXPECT_EQ(eval(std::string("return tostring(require('commonTerms_eng').getString('") + key + "'))"), "nil") << key;
  }
  EXPECT_EQ(eval("return tostring(require('commonTerms_eng').getString(nil))"), "nil");
  // tprint is exposed as a function, and no global usageTypes_eng_table exists.
  EXPECT_EQ(eval("return type(usageTypes_eng.tprint) .. tostring(usageTypes_eng_table)"), "functionnil");
}

// ---------------------------------------------------------------- json

TEST_F(Terms, JsonModuleDecodesLikeJson4Lua) {
  // Each text with the value json.decode gives and the position after it, or,
  // after "error: ", a part of the error it raises.
  struct {
    // Positions are 1-based and point just past the decoded value. For example, "  [ ] " ends its
    // array at character 5, giving 6, and '{"a":1} trailing' gives 8.
    const char* text;
    const char* result;
  } cases[] = {
      {R"({"a":[1,-2.5e1,true,false,"x"],"b":{}})", "{a={1,-25,true,false,'x'},b={}} 39"},
      {R"(  [ ] )", "{} 6"},
      {R"({"a":1} trailing)", "{a=1} 8"},                      // text after the value is not read
      {"1E5", "1 2"},                                          // E is no number character
      {"'single'", "'single' 9"},                              // single quotes
      {R"(["a\'b",'c"d'])", R"({'a'b','c"d'} 15)"},
      {"[1 2]", "{1,2} 6"},                                    // commas may be left out
      {R"({"a":1 "b":2})", "{a=1,b=2} 14"},
      {"[,1]", "{1} 5"},                                       // one leading comma is skipped
      {"[1,]", "error: Failed to scan constant from string [1,] at starting position 4"},
      {R"({"a":1,})", "error: Failed to scan constant from string {\"a\":1,} at starting position 8"},
      {"[1,,2]", "error: Failed to scan constant"},
      {"/* c */ [1]", "{1} 12"},                               // a comment where a value starts
      {R"({"a":/*c*/1})", "{a=1} 13"},
      {"[1 /*c*/]", "error: Failed to scan constant"},         // but not before a closing bracket
      {"\"a\tb\"", "'a\\tb' 6"},                               // a raw tab is kept
      {"\"a\nb\"", "error: Failed to load string"},            // a raw newline ends a Lua string
      {R"("\u00e9")", "'u00e9' 9"},                            // Lua's escapes: \u is a plain u
      {R"("\65\t\/\"")", R"('A\t/"' 12)"},
      {R"([1,null,"x"])", "{1,'x'} 13"},                       // a null element is dropped
      {R"({"a":null})", "{} 11"},
      {"{1:2}", "{2} 6"},                                      // any value is a key
      {"{true:1}", "error: attempt to concatenate"},
      {"[1-2, .5, 1--2]", "{-1,0.5,1} 16"},                    // a run of number characters is a Lua expression
      {"+1", "error: Failed to scan number [ return +1] in JSON string at position 1 : 3"},
      {"[e]", "{} 4"},                                         // a name reads no global
      {"trueX", "true 5"},
      {"", "error: Unterminated JSON encoded object found at position in []"},
      {"\"x", "error: String decoding failed: unterminated string at position 4"},
      {"/* x", "error: Unterminated comment in string at 1"},
      {"[1", "error: JSON String ended unexpectedly scanning array."},
      {R"({"a" 1})", "error: JSON object key-value assignment mal-formed at 6"},
      {"not json", "error: Failed to scan constant from string not json at starting position 1"},
  };
  // show prints strings in single quotes with tabs written as \t. For tables it lists numeric keys
  // 1 up to the largest, with holes printed as nil, followed by the other keys in sorted order, so
  // equal tables always print alike. decoded catches the decoder's error and returns it after
  // "error: ".
  static const char kShow[] = R"(
    local function show(v)
      if type(v) == 'string' then return "'" .. v:gsub('\t', '\\t') .. "'" end
      if type(v) ~= 'table' then return tostring(v) end
      local names, n = {}, 0
      for k in pairs(v) do
        if type(k) == 'number' then n = math.max(n, k) else names[#names + 1] = k end
      end
      table.sort(names)
      local parts = {}
      for i = 1, n do parts[#parts + 1] = show(v[i]) end
      for _, k in ipairs(names) do parts[#parts + 1] = k .. '=' .. show(v[k]) end
      return '{' .. table.concat(parts, ',') .. '}'
    end
    local function decoded(text)
      local ok, v, position = pcall(json.decode, text)
      if not ok then return 'error: ' .. v end
      return show(v) .. ' ' .. tostring(position)
    end
  )";
  for (const auto& c : cases) {
    // The case text is wrapped in a [==[ ]==] long bracket, so quotes and backslashes reach
    // json.decode literally. A text containing "]==]" could not be given this way.
    const std::string shown = eval(std::string(kShow) + "return decoded([==[" + c.text + "]==])");
    // For error cases, the prefix must match, and the rest of the expected text (c.result + 7
    // skips "error: ") must appear somewhere in the message.
    if (std::string(c.result).rfind("error: ", 0) == 0) {
      EXPECT_EQ(shown.rfind("error: ", 0), 0u) << c.text << " gives " << shown;
      EXPECT_NE(shown.find(c.result + 7), std::string::npos) << c.text << " gives " << shown;
    } else {
      EXPECT_EQ(shown, c.result) << c.text;
    }
  }
  // Decoding starts at index 4, skips the space, and reads [2, 3]; the 10-character text then
  // gives position 11, and v[2] is 3.
  EXPECT_EQ(eval("local v, at = json.decode('[1] [2, 3]', 4) return v[2] .. ' ' .. at"), "3 11");  // a start position
  EXPECT_EQ(eval("return (select(2, pcall(json.decode, nil)):find('string expected', 1, true) ~= nil)"), "true");
  // A number run is evaluated with the state's globals, as JSON4Lua does.
  EXPECT_EQ(eval("e = 5 local v = json.decode('[e]') e = nil return #v .. ' ' .. v[1]"), "1 5");
  // With e unset, the run evaluates to nil, and the nil element is dropped, leaving an empty
  // array.
  EXPECT_EQ(eval("e = nil return #json.decode('[e]')"), "0");
}

// Unlike the description output, json.encode writes an empty table as "[]" and does not escape
// slashes.
TEST_F(Terms, JsonModuleEncodesLikeJson4Lua) {
  // Each Lua expression with the text json.encode gives, or, after "error: ",
  // a part of the error it raises.
  struct {
    const char* value;
    const char* text;
  } cases[] = {
      {"nil", "null"},
      {"json.null", "null"},
      {"{1, 'a', true, false, 2.5}", R"([1,"a",true,false,2.5])"},
      {"{}", "[]"},                                            // an empty table is an array
      {"{a = 'x'}", R"({"a":"x"})"},
      {"{[1] = 1, [3] = 3}", "[1,null,3]"},                    // holes up to the largest index are null
      {"{1, 2, n = 2}", "[1,2]"},                              // n holding the count leaves an array
      {"{1, f = print}", "[1]"},                               // a value that cannot be encoded is left out
      {"{[2.5] = 1}", R"({"2.5":1})"},                         // a key that is no index makes an object
      {R"("a\"b'c\n\t\\/")", R"("a\"b\'c\n\t\\/")"},  // only these five are escaped
      {"{x = {json.null}}", R"({"x":[null]})"},
      {"print", "error: encode attempt to operate on type function with value function"},
      {"{coroutine.create(function() end)}", "{}"},          // neither an array nor a member
  };
  // The case value is pasted as a Lua expression into the call, and pcall turns a raised error
  // into text.
  for (const auto& c : cases) {
    const std::string shown = eval(std::string("local ok, v = pcall(json.encode, ") + c.value +
                                   ") if not ok then return 'error: ' .. v end return v");
    // For error cases, c.text + 7 skips "error: ", and the rest must appear in the message.
    if (std::string(c.text).rfind("error: ", 0) == 0) {
      EXPECT_NE(shown.find(c.text + 7), std::string::npos) << c.value << " gives " << shown;
    } else {
      EXPECT_EQ(shown, c.text) << c.value;
    }
  }
  // The module's own fields: null returns itself, the module names itself,
  // and a decoded array's last element is left in json.object.
  EXPECT_EQ(eval("return tostring(json.null() == json.null) .. ' ' .. json._NAME .. ' ' .. "
                 "tostring(json._M == json) .. ' ' .. tostring(package.loaded.json == json)"),
            "true json true true");
  // The decoder leaves its last array element in json.object, so after this decode the field holds
  // "last".
  EXPECT_EQ(eval("json.decode('[1, \"last\"]') return json.object"), "last");
  // A nested table survives an encode and decode round trip with its array order and object keys
  // intact.
  EXPECT_EQ(eval("return json.decode(json.encode({a = {1, 2, {b = 'c'}}})).a[3].b"), "c");
}

}  // namespace
