// Lua CJSON and LuaFileSystem as the translator's states have them: linked
// in, opened without touching the disk.
#include <gtest/gtest.h>

#include <string>

#include "support.h"
#include "translator/vqxlatorlua/modules.h"

namespace {

class LinkedModules : public ::testing::Test {
 protected:
  void SetUp() override {
    L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    xltest::open(L, &luaopen_base, "");
    xltest::open(L, &luaopen_package, "package");
    lua_getglobal(L, "package");
    lua_pushliteral(L, "");
    lua_setfield(L, -2, "cpath");
    lua_pushliteral(L, "");
    lua_setfield(L, -2, "path");
    lua_pop(L, 1);
    xltest::open(L, &vqxlator::openCjson, "cjson");
    xltest::open(L, &luaopen_lfs, "lfs");
  }
  void TearDown() override { lua_close(L); }
  std::string eval(const std::string& chunk) { return xltest::run(L, chunk); }

  lua_State* L = nullptr;
};

TEST_F(LinkedModules, CjsonIsAGlobalAndTheLoadedModule) {
  EXPECT_EQ(eval("return type(cjson.encode) .. ' ' .. type(cjson.decode)"), "function function");
  EXPECT_EQ(eval("return package.loaded.cjson == cjson and require('cjson') == cjson"), "true");
}

TEST_F(LinkedModules, EncodeWritesSlashesPlainly) {
  struct {
    const char* chunk;
    const char* expected;
  } cases[] = {
      {"return cjson.encode('/usr/local/x')", "\"/usr/local/x\""},
      {"return cjson.encode('a\\\\/b')", "\"a\\\\/b\""},                // an escaped backslash before a slash
      {"return cjson.encode('q\"\\n\\t\\\\')", "\"q\\\"\\n\\t\\\\\""},  // other escapes stay
      {"return cjson.encode({ path = '/a/b' })", "{\"path\":\"/a/b\"}"},
      {"return cjson.encode({ 1, 'x/y', { z = '//' } })", "[1,\"x/y\",{\"z\":\"//\"}]"},
      {"return cjson.encode('')", "\"\""},
      {"return cjson.encode(42)", "42"},
      {"return cjson.decode('{\"a\":\"x\\\\/y\"}').a", "x/y"},
      {"return cjson.decode(cjson.encode({ p = 'a\\\\/b/c' })).p", "a\\/b/c"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(eval(c.chunk), c.expected) << c.chunk;
  }
  EXPECT_NE(eval("return cjson.encode(function() end)").find("Cannot serialise function"), std::string::npos);
}

TEST_F(LinkedModules, LfsIsLinkedIn) {
  EXPECT_EQ(eval("return lfs.attributes('/', 'mode')"), "directory");
  EXPECT_EQ(eval("return package.cpath"), "");
}

}  // namespace
