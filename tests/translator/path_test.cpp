// Path variables, path expansion and the utilities module that offers them
// (with the status-explanation searches) to scripts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support.h"
#include "translator/vqxlatorlua/modules.h"
#include "translator/vqxlatormgr/PathVariables.h"

namespace {

using xltest::TempDir;

// Sets or unsets TMPDIR for one test and restores it after.
class TmpdirScope {
 public:
  // The old value is copied into saved_ before setenv runs, because the pointer getenv returns may
  // not survive a later setenv. A null value unsets TMPDIR for the scope.
  explicit TmpdirScope(const char* value) {
    if (const char* old = std::getenv("TMPDIR")) saved_ = old;
    if (value != nullptr) {
      setenv("TMPDIR", value, 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  // If TMPDIR was unset when the scope began, it is unset again. Scopes nest: in the first test,
  // custom ends first and brings back the unset state that tmp made, and then tmp restores the
  // environment the test started with.
  ~TmpdirScope() {
    if (saved_) {
      setenv("TMPDIR", saved_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

 private:
  std::optional<std::string> saved_;
};

// Points the system root at a fresh temporary folder, so that share.dir and _commonAppDataDir are
// read from under it. TearDown sets the root back to the empty string.
class PathTest : public ::testing::Test {
 protected:
  void SetUp() override { xltest::setSystemRoot(root.str()); }
  void TearDown() override { xltest::setSystemRoot(""); }

  // Both _vqShared32Dir and _vqSharedDir take their value from this file.
  void setShareDir(const std::string& content) { root.write("etc/veltrac/share/share.dir", content); }

  struct Expanded {
    std::string text;
    int32_t code;
    std::string elaboration;
  };
  // Copies the text, code and elaboration into plain values before the status goes out of scope.
  // The text is kept whatever the code is, so a test can check the partial text of a failure.
  static Expanded expand(const char* path) {
    vqerr::Status status;
    vqhtl::basic_string<char> text;
    vqxlator::expandPath(path, text, status);
    return {text.c_str(), status.code, status.text()};
  }
  // Expects code 0 for every name, because an unknown name gives an empty value, not an error.
  static std::string lookup(const char* name) {
    vqerr::Status status;
    vqhtl::basic_string<char> value;
    vqxlator::lookupVariable(name, value, status);
    EXPECT_EQ(status.code, 0);
    return value.c_str();
  }

  TempDir root;
};

TEST_F(PathTest, VariablesResolveToTheirFolders) {
  TmpdirScope tmp(nullptr);
  // The trailing slash and newline are dropped, so "/opt/vendor/share/\n" becomes
  // "/opt/vendor/share".
  setShareDir("/opt/vendor/share/\n");
  EXPECT_EQ(lookup("_vqShared32Dir"), "/opt/vendor/share");
  EXPECT_EQ(lookup("_vqSharedDir"), "/opt/vendor/share");
  EXPECT_EQ(lookup("_multiarchlibdir"), "/usr/lib/x86_64-linux-gnu");
  EXPECT_EQ(lookup("_commonAppDataDir"), root.str() + "/var/local/veltrac");
  // With TMPDIR unset, _tempDir falls back to /tmp.
  EXPECT_EQ(lookup("_tempDir"), "/tmp");
  // A name matches only when it is whole and has the same letter case, so "_TempDir" and
  // "_tempDir/" both give an empty value.
  EXPECT_EQ(lookup("_TempDir"), "");
  EXPECT_EQ(lookup("_tempDir/"), "");
  EXPECT_EQ(lookup(""), "");
  TmpdirScope custom("/var/tmp/t");
  EXPECT_EQ(lookup("_tempDir"), "/var/tmp/t");
}

TEST_F(PathTest, ExpansionReplacesEachVariable) {
  TmpdirScope tmp("/scratch");
  setShareDir("/opt/vendor/share");
  // A variable is "$" followed by a name that ends at the next "/", and that slash is kept. So
  // "$nosuch/a" becomes "" plus "/a", and the empty name in "$/x" is handled the same way.
  struct {
    const char* path;
    std::string expected;
  } cases[] = {
      {"$_vqShared32Dir/errors", "/opt/vendor/share/errors"},
      {"$_tempDir/x/$_commonAppDataDir/y", "/scratch/x/" + root.str() + "/var/local/veltrac/y"},
      {"$nosuch/a", "/a"},
      {"$/x", "/x"},
      {"", ""},
      {"/plain/path", "/plain/path"},
      {"a$_tempDir/b", "a/scratch/b"},
  };
  for (const auto& c : cases) {
    const Expanded expanded = expand(c.path);
    EXPECT_EQ(expanded.text, c.expected) << c.path;
    EXPECT_EQ(expanded.code, 0) << c.path;
  }
}

// The name after a "$" that has no "/" after it cannot end, so the path is refused with -52005.
// The elaboration carries vqapalerr_invalidParameter and gives the whole work text as dllPath.
TEST_F(PathTest, VariableWithoutSlashIsInvalid) {
  const Expanded expanded = expand("$_vqShared32Dir");
  EXPECT_EQ(expanded.code, -52005);
  EXPECT_EQ(expanded.elaboration,
            "{\"error_constant\":\"vqapalerr_invalidParameter\",\"file\":\"vqxlatormgr/vqxlatormgr\",\"line\":81,"
            "\"component\":\"vq8217hal\",\"vqxlator_debug\":{\"vqxlatordll\":\"plugin dll path invalid\","
            "\"dllPath\":\"$_vqShared32Dir\"}}");
  // The work text is reported as it stands, earlier variables expanded.
  TmpdirScope tmp("/scratch");
  // "$_tempDir/a$x" first becomes "/scratch/a$x". Then "$x" has no slash, so the returned text
  // stops before that "$" while dllPath keeps the full work text.
  const Expanded later = expand("$_tempDir/a$x");
  EXPECT_EQ(later.code, -52005);
  EXPECT_EQ(later.text, "/scratch/a");
  EXPECT_NE(later.elaboration.find("\"dllPath\":\"/scratch/a$x\""), std::string::npos) << later.elaboration;
}

// The text is scanned again from its start after each replacement: a
// "$name/" in a value is expanded in turn, and a variable that leads back to
// itself is refused instead of growing the text for ever.
TEST_F(PathTest, VariablesInValuesAreExpandedInTurn) {
  // Worked trace of the first case: "$_tempDir/x" becomes "/t/$_commonAppDataDir/" plus "/x", and
  // the rescan then gives "/t/" + appData + "//x". In the last case, "$nosuch" inside the value
  // vanishes and leaves "a//t/b".
  const std::string appData = root.str() + "/var/local/veltrac";
  struct {
    const char* tmpdir;
    const char* shareDir;
    const char* path;
    std::string expected;
  } cases[] = {
      {"/t/$_commonAppDataDir/", "/s", "$_tempDir/x", "/t/" + appData + "//x"},
      {"/t/$_commonAppDataDir/", "/s/$_tempDir/a", "$_vqShared32Dir/e", "/s//t/" + appData + "//a/e"},
      {"/t/$_commonAppDataDir/", "/s/$_tempDir/a", "$_vqSharedDir/$_tempDir/",
       "/s//t/" + appData + "//a//t/" + appData + "//"},
      {"$nosuch/t", "/s", "a/$_tempDir/b", "a//t/b"},
  };
  // Each case sets its own TMPDIR and share.dir, and the scope puts TMPDIR back at the end of each
  // pass.
  for (const auto& c : cases) {
    TmpdirScope tmp(c.tmpdir);
    setShareDir(c.shareDir);
    const Expanded expanded = expand(c.path);
    EXPECT_EQ(expanded.code, 0) << c.path << " " << expanded.elaboration;
    EXPECT_EQ(expanded.text, c.expected) << c.path;
  }

  struct {
    const char* tmpdir;
    const char* shareDir;
    const char* path;
  } loops[] = {
      {"/t/$_tempDir/", "/s", "$_tempDir/x"},
      {"$_vqSharedDir/", "/s/$_tempDir/", "a/$_tempDir/x"},
      {"/t", "/s/$_vqShared32Dir/$_vqShared32Dir/", "$_commonAppDataDir/$_vqSharedDir/"},
  };
  // Every loop, whether direct or through another variable, ends in -52005 with the self-reference
  // message. The text it leaves holds no "$".
  for (const auto& c : loops) {
    TmpdirScope tmp(c.tmpdir);
    setShareDir(c.shareDir);
    const Expanded expanded = expand(c.path);
    EXPECT_EQ(expanded.code, -52005) << c.path;
    EXPECT_NE(expanded.elaboration.find("\"vqxlatordll\":\"path variable refers to itself\""), std::string::npos)
        << expanded.elaboration;
    EXPECT_EQ(expanded.text.find('$'), std::string::npos) << expanded.text;
  }
}

// The utilities module in a state with the base library and the module.
class UtilsModule : public PathTest {
 protected:
  // The parent SetUp runs first so that the system root is already set when scripts call the
  // module. The base library is opened with an empty name and the module under the global
  // vqxlatorluautils.
  void SetUp() override {
    PathTest::SetUp();
    L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    xltest::open(L, &luaopen_base, "");
    xltest::open(L, &luaopen_vqxlatorluautils, "vqxlatorluautils");
  }
  // Closes the state in the reverse order of SetUp, before the system root is cleared.
  void TearDown() override {
    lua_close(L);
    PathTest::TearDown();
  }
  std::string eval(const std::string& chunk) { return xltest::run(L, chunk); }
  // lua_pushlstring copies the given length, so values with embedded NUL bytes pass through whole.
  void setGlobal(const char* name, const std::string& value) {
    lua_pushlstring(L, value.data(), value.size());
    lua_setglobal(L, name);
  }

  lua_State* L = nullptr;
};

TEST_F(UtilsModule, TextFunctions) {
  TmpdirScope tmp(nullptr);
  setShareDir("/opt/vendor/share");
  EXPECT_EQ(eval("return vqxlatorluautils.mbsToUtf8(3, 'abc')"), "abc");
  // The text is taken only up to the embedded NUL, so 'a\0b' gives "a".
  EXPECT_EQ(eval("return vqxlatorluautils.mbsToUtf8(nil, 'a\\0b')"), "a");
  EXPECT_EQ(eval("return vqxlatorluautils.mbsToUtf8(3)"),
            "error: test:1: bad argument #2 to 'mbsToUtf8' (string expected, got no value)");
  EXPECT_EQ(eval("return vqxlatorluautils.lookupVariable('x', '_tempDir')"), "/tmp");
  EXPECT_EQ(eval("return vqxlatorluautils.lookupVariable('x', '_TempDir')"), "");
  EXPECT_EQ(eval("return vqxlatorluautils.expandPath('mxlator_vq8217HAL', '$_vqShared32Dir/errors')"),
            "/opt/vendor/share/errors");
  EXPECT_EQ(eval("return vqxlatorluautils.expandPath('n', '')"), "");
  EXPECT_EQ(eval("return vqxlatorluautils.expandPath('n')"),
            "error: test:1: bad argument #2 to 'expandPath' (string expected, got no value)");
  // The string '0' is accepted as the number 0.
  EXPECT_EQ(eval("return vqxlatorluautils.convertLangToDir(5)"), "ChineseS");
  EXPECT_EQ(eval("return vqxlatorluautils.convertLangToDir('0')"), "English");
  // Integer arguments keep their low 32 bits.
  EXPECT_EQ(eval("return vqxlatorluautils.convertLangToDir(2^32 + 5.7)"), "ChineseS");
  // -2^32 + 3 keeps the low 32 bits 3, which gives Japanese.
  EXPECT_EQ(eval("return vqxlatorluautils.convertLangToDir(-2^32 + 3)"), "Japanese");
  // Infinity gives English, the same result as 0.
  EXPECT_EQ(eval("return vqxlatorluautils.convertLangToDir(1/0)"), "English");
  // The function returns exactly one value.
  EXPECT_EQ(eval("return select('#', vqxlatorluautils.convertLangToDir(1))"), "1");
}

// A failure reaches the script as an error whose value is the whole
// elaboration JSON, without a position prefix.
TEST_F(UtilsModule, FailuresRaiseTheElaboration) {
  // Language 6 is refused. Unlike the argument errors in TextFunctions, the error value is the
  // bare elaboration JSON, with no "test:1:" prefix.
  EXPECT_EQ(eval("local ok, e = pcall(vqxlatorluautils.convertLangToDir, 6) return e"),
            "{\"error_constant\":\"vqapalerr_invalidParameter\",\"file\":\"vqxlator/tbErrorsParser\",\"line\":43,"
            "\"component\":\"vq8217hal\",\"vqxlator_debug\":{\"tberrorsparser\":\"invalid language\",\"lang\":6}}");
  // A negative language is refused as well, and the elaboration echoes it as -1.
  EXPECT_NE(eval("local ok, e = pcall(vqxlatorluautils.convertLangToDir, -1) return e").find("\"lang\":-1"),
            std::string::npos);
  EXPECT_EQ(eval("local ok, e = pcall(vqxlatorluautils.expandPath, 'n', '$_vqShared32Dir') return e"),
            "{\"error_constant\":\"vqapalerr_invalidParameter\",\"file\":\"vqxlatormgr/vqxlatormgr\",\"line\":81,"
            "\"component\":\"vq8217hal\",\"vqxlator_debug\":{\"vqxlatordll\":\"plugin dll path invalid\","
            "\"dllPath\":\"$_vqShared32Dir\"}}");
}

// Explanation files sit in language folders under the errors folder. English and Korean each hold
// a different text for code -52000.
TEST_F(UtilsModule, FindFunctionsSearchTheExplanationFiles) {
  TempDir errors;
  errors.write("English/en.txt", xltest::explanationFile("<vqerror code=\"-52000\">\nfull\n</vqerror>\n"));
  errors.write("Korean/ko.txt", xltest::explanationFile("<vqerror code=\"-52000\">\nko full\n</vqerror>\n"));
  setGlobal("errors", errors.str());
  setGlobal("english", errors.str() + "/English");
  // Language 4 selects the Korean folder.
  EXPECT_EQ(eval("return vqxlatorluautils.findErrorDescriptionFromErrorsDir(errors, -52000, 4)"), "ko full");
  // 4294915296 is 2^32 - 52000. Its low 32 bits equal -52000, so it finds the English entry.
  EXPECT_EQ(eval("return vqxlatorluautils.findErrorDescriptionFromErrorsDir(errors, 4294915296, 0)"), "full");
  // A code with no entry gives nil, not an error.
  EXPECT_EQ(eval("return vqxlatorluautils.findErrorDescriptionFromErrorsDir(errors, -1, 0)"), "nil");
  // The code given as the string '-52000' is accepted as a number.
  EXPECT_EQ(eval("return vqxlatorluautils.findErrorDescriptionFromDir(english, '-52000')"), "full");
  EXPECT_EQ(eval("return vqxlatorluautils.findErrorDescriptionFromFile(english, -52000)"), "full");
  EXPECT_EQ(eval("return vqxlatorluautils.findErrorDescriptionFromFile(english, 1)"), "nil");
  // A miss returns exactly one value, nil.
  EXPECT_EQ(eval("return select('#', vqxlatorluautils.findErrorDescriptionFromFile(english, 1))"), "1");
  // No language folders: the search fails and the script sees the elaboration.
  const std::string missing = eval(
      "local ok, e = pcall(vqxlatorluautils.findErrorDescriptionFromErrorsDir, english, -52000, 1) "
      "return tostring(ok) .. ' ' .. e");
  // A missing language folder is an error, not nil. The path in the message shows that language 1
  // is looked for in a French folder under the folder passed in.
  EXPECT_EQ(missing.rfind("false {\"error_constant\":\"vqapalerr_resourceNotFound\"", 0), 0u) << missing;
  EXPECT_NE(missing.find("\"debug\":\"open dir failed\",\"path\":\"" + errors.str() + "/English/French\""),
            std::string::npos)
      << missing;
  // A string that is not numeric is refused as a bad argument.
  EXPECT_EQ(eval("return vqxlatorluautils.findErrorDescriptionFromDir(english, 'x')"),
            "error: test:1: bad argument #2 to 'findErrorDescriptionFromDir' (number expected, got string)");
}

// Every entry of the module table must be a function, and there must be seven.
TEST_F(UtilsModule, ModuleTableHoldsTheSevenFunctions) {
  EXPECT_EQ(eval("local n = 0 for k, v in pairs(vqxlatorluautils) do "
                 "assert(type(v) == 'function') n = n + 1 end return n"),
            "7");
}

}  // namespace
