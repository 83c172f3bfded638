// The embedded script set and the preloader that makes its chunks loadable
// without any script file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "status/vqapal/trace.h"
#include "support.h"
#include "translator/vqxlatorlua/EmbeddedScripts.h"

namespace {

namespace trace = sdihal::nVQAPAL000;

// Collects the trace output of a test, at the given level threshold.
class TraceCapture {
 public:
  // Swaps the process-wide sink and threshold. The lambda has no captures, so it can serve as the
  // sink and reaches this test's output only through the static lines, which are cleared here.
  explicit TraceCapture(int32_t threshold = trace::kDefaultTraceLevel)
      : saved_(trace::traceSink), savedThreshold_(trace::traceLevelThreshold) {
    lines.clear();
    trace::traceSink = [](const char* text) {
      lines.emplace_back(text);
      return 0;
    };
    trace::traceLevelThreshold = threshold;
  }
  // Restores the sink and threshold that were in place before the capture.
  ~TraceCapture() {
    trace::traceSink = saved_;
    trace::traceLevelThreshold = savedThreshold_;
  }

  static inline std::vector<std::string> lines;

 private:
  trace::tTraceSink saved_;
  int32_t savedThreshold_;
};

class Preloader : public ::testing::Test {
 protected:
  void SetUp() override {
    L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    xltest::open(L, &luaopen_base, "");
    xltest::open(L, &luaopen_package, "package");
    xltest::open(L, &luaopen_table, "table");
    xltest::run(L, "package.path = '' package.cpath = ''");
  }
  void TearDown() override { lua_close(L); }

  // Runs the preloader in a protected call, as the translator does.
  int preload(std::span<const vqxlator::EmbeddedScript> scripts) {
    struct Call {
      std::span<const vqxlator::EmbeddedScript> scripts;
      int result;
    } call{scripts, -1};
    const int top = lua_gettop(L);
    // lua_cpcall passes &call as light userdata at index 1. A Lua error inside preloadScripts
    // would give a nonzero status, and the stack-height check shows the preloader leaves nothing
    // on the stack.
    const int status = lua_cpcall(
        L,
        [](lua_State* state) {
          auto* c = static_cast<Call*>(lua_touserdata(state, 1));
          c->result = vqxlator::preloadScripts(state, c->scripts);
          return 0;
        },
        &call);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(lua_gettop(L), top);
    return call.result;
  }
  std::string eval(const std::string& chunk) { return xltest::run(L, chunk); }

  lua_State* L = nullptr;
};

// Only a lowercase ".lua" or ".luac" as the last extension marks a chunk. The module name is the
// text before the last dot, even for names that are not chunks: "lua" has no dot and stays whole,
// and ".lua" gives an empty name.
TEST(ChunkNames, LastExtensionDecides) {
  struct {
    const char* fileName;
    bool chunk;
    const char* module;
  } cases[] = {
      {"mxlator.lua", true, "mxlator"},
      {"x.luac", true, "x"},
      {"x.LUA", false, "x"},
      {"x.lua.bak", false, "x.lua"},
      {"a.b.lua", true, "a.b"},
      {"lua", false, "lua"},
      {".lua", true, ""},
      {"x.lua ", false, "x"},
      {"x.", false, "x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vqxlator::isLuaChunkName(c.fileName), c.chunk) << c.fileName;
    char module[vqxlator::kModuleNameCapacity];
    EXPECT_TRUE(vqxlator::chunkModuleName(c.fileName, module));
    EXPECT_STREQ(module, c.module) << c.fileName;
  }
  char module[vqxlator::kModuleNameCapacity];
  // The capacity less the NUL and the 4 characters of ".lua" is the longest name that fits. One
  // more character makes the call fail and leaves the module name empty.
  const std::string longest(vqxlator::kModuleNameCapacity - 1 - 4, 'm');
  EXPECT_TRUE(vqxlator::chunkModuleName((longest + ".lua").c_str(), module));
  EXPECT_EQ(std::string(module), longest);
  EXPECT_FALSE(vqxlator::chunkModuleName((longest + "x.lua").c_str(), module));
  EXPECT_STREQ(module, "");
}

// kGood counts its runs in the global loaded, which tells compiling apart from running. Each
// length is sizeof minus 1, to drop the terminating NUL.
const unsigned char kGood[] = "loaded = (loaded or 0) + 1 return 'good'";
const unsigned char kBroken[] = "return (";

TEST_F(Preloader, BrokenChunkIsReportedAndTheOthersStay) {
  const vqxlator::EmbeddedScript scripts[] = {
      {"a.lua", kGood, sizeof kGood - 1},          {"b.lua.bak", kGood, sizeof kGood - 1},
      {"c.luac", kGood, sizeof kGood - 1},         {"d.LUA", kGood, sizeof kGood - 1},
      {"broken.lua", kBroken, sizeof kBroken - 1}, {"e.lua", kGood, sizeof kGood - 1},
  };
  // Written with the default threshold, as the plain line itself.
  TraceCapture capture;
  // The result counts the chunks that failed to load, here the one broken chunk.
  EXPECT_EQ(preload(scripts), 1);
  ASSERT_EQ(TraceCapture::lines.size(), 1u);
  EXPECT_EQ(TraceCapture::lines[0].rfind("ERROR: Failed to load \"broken.lua\": [string \"broken.lua\"]:1:", 0), 0u)
      << TraceCapture::lines[0];
  EXPECT_EQ(TraceCapture::lines[0].back(), '\n');

  // Only a, c and e are present: b and d are not chunk names, broken is dropped, and e is still
  // loaded after the failure.
  EXPECT_EQ(eval("local names = {} for name in pairs(package.preload) do names[#names + 1] = name end "
                 "table.sort(names) return table.concat(names, ' ')"),
            "a c e");
  EXPECT_EQ(eval("return tostring(loaded)"), "nil");  // compiled, not run
  EXPECT_EQ(eval("return require('c')"), "good");
  // The second require reuses package.loaded, so the chunk does not run again and loaded stays 1.
  EXPECT_EQ(eval("require('c') return loaded"), "1");
}

TEST_F(Preloader, BuiltInSetIsPreloadedWithoutRunning) {
  TraceCapture capture;
  // The whole built-in set loads with no failures and writes no trace lines.
  EXPECT_EQ(preload(vqxlator::embeddedScripts()), 0);
  EXPECT_TRUE(TraceCapture::lines.empty());
  EXPECT_EQ(eval("local names = {} for name, chunk in pairs(package.preload) do "
                 "names[#names + 1] = name .. ':' .. type(chunk) end table.sort(names) "
                 "return table.concat(names, ' ')"),
            "commonTerms_chs:function commonTerms_deu:function commonTerms_eng:function commonTerms_fra:function "
            "commonTerms_jpn:function commonTerms_kor:function json:function mxlator:function util:function "
            "vqmxl_defaultAttrTable:function vqmxl_utilities:function vqxlatorlua:function");
  // Preloading defines no globals and puts nothing in package.loaded.
  EXPECT_EQ(eval("return tostring(json) .. tostring(usageTypes_eng) .. tostring(package.loaded.mxlator)"), "nilnilnil");
}

// Each embedded entry, in order, must match its source file byte for byte. util.lua comes from the
// system cjson folder, not from the source tree.
TEST(EmbeddedScripts, CarryTheScriptFilesByteForByte) {
  const std::filesystem::path scripts = std::filesystem::path(VQ_SOURCE_DIR) / "translator" / "scripts";
  const std::filesystem::path terms = VQ_TERM_TABLES_DIR;  // written by the build from the term list
  struct {
    const char* fileName;
    std::filesystem::path source;
  } expected[] = {
      {"json.lua", scripts / "json.lua"},
      {"util.lua", "/usr/share/lua/5.1/cjson/util.lua"},
      {"commonTerms_eng.lua", terms / "commonTerms_eng.lua"},
      {"commonTerms_jpn.lua", terms / "commonTerms_jpn.lua"},
      {"commonTerms_kor.lua", terms / "commonTerms_kor.lua"},
      {"commonTerms_chs.lua", terms / "commonTerms_chs.lua"},
      {"commonTerms_fra.lua", terms / "commonTerms_fra.lua"},
      {"commonTerms_deu.lua", terms / "commonTerms_deu.lua"},
      {"vqmxl_defaultAttrTable.lua", scripts / "vqmxl_defaultAttrTable.lua"},
      {"mxlator.lua", scripts / "mxlator.lua"},
      {"vqmxl_utilities.lua", scripts / "vqmxl_utilities.lua"},
      {"vqxlatorlua.lua", scripts / "vqxlatorlua.lua"},
  };
  const auto set = vqxlator::embeddedScripts();
  ASSERT_EQ(set.size(), std::size(expected));
  for (size_t i = 0; i < set.size(); ++i) {
    EXPECT_STREQ(set[i].fileName, expected[i].fileName);
    const std::string file = [&] {
      std::ifstream in(expected[i].source, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    // The lengths are checked first, so memcmp never reads past the end of the file text.
    ASSERT_EQ(set[i].length, file.size()) << set[i].fileName;
    EXPECT_EQ(std::memcmp(set[i].text, file.data(), file.size()), 0) << set[i].fileName;
  }
}

}  // namespace
