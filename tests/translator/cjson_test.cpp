// The scripts' JSON module and LuaFileSystem as the translator's states have
// them: linked in, opened without touching the disk. The JSON module gives
// what the packaged Lua CJSON gives ("/" escaped as "\/" included), and reports a
// shortage of memory as the interpreter's memory error.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <regex>
#include <string>

#include "tests/support/Sanitizers.h"
#include "support.h"
#include "translator/vqxlatorlua/modules.h"

extern "C" {
#include <lua-cjson.h>
}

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

// Like the packaged opener, the module's opener enters nothing in
// package.loaded; the scripts reach it through the global.
TEST_F(LinkedModules, CjsonIsAGlobalOnly) {
  EXPECT_EQ(eval("return type(cjson.encode) .. ' ' .. type(cjson.decode)"), "function function");
  EXPECT_EQ(eval("return tostring(package.loaded.cjson)"), "nil");
  EXPECT_NE(eval("return require('cjson')").find("module 'cjson' not found"), std::string::npos);
  lua_State* packaged = luaL_newstate();
  xltest::open(packaged, &luaopen_base, "");
  xltest::open(packaged, &luaopen_package, "package");
  xltest::open(packaged, &luaopen_cjson, "cjson");
  EXPECT_EQ(xltest::run(packaged, "return tostring(package.loaded.cjson) .. ' ' .. tostring(cjson)"), "nil nil");
  lua_close(packaged);
}

TEST_F(LinkedModules, EncodeEscapesSlashes) {
  struct {
    const char* chunk;
    const char* expected;
  } cases[] = {
      {"return cjson.encode('/usr/local/x')", "\"\\/usr\\/local\\/x\""},
      {"return cjson.encode('a\\\\/b')", "\"a\\\\\\/b\""},             // a backslash before a slash
      {"return cjson.encode('q\"\\n\\t\\\\')", "\"q\\\"\\n\\t\\\\\""},  // other escapes stay
      {"return cjson.encode({ path = '/a/b' })", "{\"path\":\"\\/a\\/b\"}"},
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

// The packaged module, for reference.
int openPackagedCjson(lua_State* L) {
  lua_pushcfunction(L, &luaopen_cjson);
  lua_call(L, 0, 1);
  lua_setglobal(L, "cjson");
  return 0;
}

constexpr char kDump[] = R"(
  local function key(k) return type(k) .. ':' .. tostring(k) end
  function dump(v)
    if type(v) == 'table' then
      local keys = {}
      for k in pairs(v) do keys[#keys + 1] = k end
      table.sort(keys, function(a, b) return key(a) < key(b) end)
      local parts = {}
      for _, k in ipairs(keys) do parts[#parts + 1] = dump(k) .. '=' .. dump(v[k]) end
      return '{' .. table.concat(parts, ',') .. '}'
    elseif type(v) == 'string' then
      return string.format('%q', v)
    elseif type(v) == 'number' then
      return string.format('%.17g', v)
    elseif v == cjson.null then
      return 'null'
    end
    return tostring(v)
  end
  function decoded(text) return dump(cjson.decode(text)) end
  function nested(open, close, n) return string.rep(open, n) .. string.rep(close, n) end
  -- n tables nested in arrays or in objects, the innermost holding leaf
  -- when it is given
  function deep(n, leaf) local t = { leaf } for _ = 2, n do t = { t } end return t end
  function deepObject(n, leaf) local t = { a = leaf } for _ = 2, n do t = { a = t } end return t end
)";

// ThreadSanitizer keeps the stack of each access it may report, of at most
// 65,535 frames, and stops the process on a deeper one: some thousands of
// levels of the module's recursion go beyond that. Under it, the chunks that
// nest deeper than this (deep, deepObject, failing or nested with a larger
// count) are not run; the others run in the same order.
constexpr long kDeepestUnderThreadSanitizer = 3000;

bool skippedUnderThreadSanitizer(const std::string& chunk) {
  if (!vqtest::underThreadSanitizer()) return false;
  static const std::regex kNesting(R"((?:deep|deepObject|failing)\((\d+)|nested\('[^']*', '[^']*', (\d+)\))");
  for (auto match = std::sregex_iterator(chunk.begin(), chunk.end(), kNesting); match != std::sregex_iterator();
       ++match) {
    const std::string count = (*match)[1].matched ? (*match)[1].str() : (*match)[2].str();
    if (std::stol(count) > kDeepestUnderThreadSanitizer) return true;
  }
  return false;
}

lua_State* referenceState(lua_CFunction openJson) {
  lua_State* L = luaL_newstate();
  xltest::open(L, &luaopen_base, "");
  xltest::open(L, &luaopen_string, "string");
  xltest::open(L, &luaopen_table, "table");
  xltest::open(L, &luaopen_math, "math");
  xltest::open(L, openJson, "cjson");
  xltest::run(L, kDump);
  return L;
}

// Every chunk gives the same text (or error message) with both modules.
TEST(CjsonModule, EncodesAndDecodesAsThePackagedModule) {
  lua_State* own = referenceState(&vqxlator::openCjson);
  lua_State* packaged = referenceState(&openPackagedCjson);
  const char* const chunks[] = {
      // encode: scalars and numbers
      R"(return cjson.encode(nil))", R"(return cjson.encode(true) .. cjson.encode(false))",
      R"(return cjson.encode(cjson.null))",
      R"(return cjson.encode(0) .. cjson.encode(-0) .. cjson.encode(1/3) .. cjson.encode(-2/3))",
      R"(return cjson.encode(1e15) .. cjson.encode(1e16) .. cjson.encode(123456789012345678) .. cjson.encode(0.1))",
      R"(return cjson.encode(1e-7) .. cjson.encode(-1.5e300) .. cjson.encode(4.9e-324) .. cjson.encode(2^53))",
      R"(return cjson.encode(math.huge))", R"(return cjson.encode(-math.huge))", R"(return cjson.encode(0/0))",
      R"(return cjson.encode({ [math.huge] = 1 }))", R"(return cjson.encode({ [1.5] = 2 }))",
      // encode: strings
      R"(return cjson.encode('\0\1\8\9\10\11\12\13\31 \127\128\255'))",
      R"(return cjson.encode('q"b\\s/x\\/y \195\169'))",
      // encode: tables, arrays, keys
      R"(return cjson.encode({}))", R"(return cjson.encode({ 1, 2, 3 }))", R"(return cjson.encode({ [1] = 1, [3] = 3 }))",
      R"(return cjson.encode({ [20] = 1 }))", R"(return cjson.encode({ [10] = 1 }))",
      R"(return cjson.encode({ [11] = 1, 2 }))", R"(return cjson.encode({ [0] = 1 }))",
      R"(return cjson.encode({ [-1] = 1 }))", R"(return cjson.encode({ [2^40] = 1 }))",
      R"(return cjson.encode({ [2^31] = 1, [5] = 2 }))", R"(return cjson.encode({ 1, a = 2 }))",
      R"(return cjson.encode({ a = { b = { cjson.null, true } }, ['/'] = '/' }))",
      R"(return cjson.encode({ [true] = 1 }))", R"(return cjson.encode({ f = print }))",
      R"(return cjson.encode(print))", R"(return cjson.encode({ [{}] = 1 }))", R"(return cjson.encode())",
      R"(return cjson.encode(1, 2))",
      R"(return #cjson.encode(deep(1000)))", R"(return cjson.encode(deep(1001)))",
      // decode: values
      R"(return decoded('{"a":[1,2,{"b":null}],"c":"x\\u00e9\\ud83d\\ude00"}'))",
      R"(return decoded(' [ true , false , null , "" , -0 , 1e400 , 1.5E-3 ] '))",
      R"(return decoded('"\\" \\\\ \\/ \\b\\f\\n\\r\\t"'))",
      R"(return decoded('"\\u0000\\u007F\\u07ff\\uFFFF"'))",
      R"(return decoded('{"k":1,"k":2}'))", R"(return decoded('0x1A'))", R"(return decoded('inf'))",
      R"(return decoded('-Infinity'))", R"(return decoded('nan'))", R"(return decoded('+1'))",
      R"(return decoded('01'))", R"(return decoded('-'))", R"(return decoded('["a\tb"]'))",
      R"(return decoded(5))", R"(return decoded('12abc'))",
      R"(return #decoded(nested('[', ']', 1000)))", R"(return decoded(nested('[', ']', 1001)))",
      R"(return decoded(nested('{"a":', '}', 1001)))",
      // decode: what it refuses
      R"(return decoded(''))", R"(return decoded('  '))", R"(return decoded('{'))", R"(return decoded('{"a"}'))",
      R"(return decoded('{"a":1,}'))", R"(return decoded('{1:2}'))", R"(return decoded('[1,]'))",
      R"(return decoded('[1 2]'))", R"(return decoded('tru'))", R"(return decoded('nul'))", R"(return decoded('x'))",
      R"(return decoded('[1]x'))", R"(return decoded('"abc'))", R"(return decoded('"\\x"'))",
      R"(return decoded('"\\u12"'))", R"(return decoded('"\\ud800"'))", R"(return decoded('"\\udc00"'))",
      R"(return decoded('"\\ud800\\u0041"'))", R"(return decoded('"\\'))", R"(return decoded('\0\0'))",
      R"(return decoded('1\0 garbage'))", R"(return decoded('[1,2]\0'))", R"(return cjson.decode())",
      R"(return cjson.decode('1', '2'))", R"(return cjson.decode(nil))", R"(return cjson.decode({}))",
  };
  for (const char* chunk : chunks) {
    if (skippedUnderThreadSanitizer(chunk)) continue;
    EXPECT_EQ(xltest::run(own, chunk), xltest::run(packaged, chunk)) << chunk;
  }
  lua_close(own);
  lua_close(packaged);
}

// The setting functions give the same results, errors and effects with both
// modules. The chunks run in order in one state each, so every setting stays
// in force for the chunks after it.
TEST(CjsonModule, SettingsActAsInThePackagedModule) {
  lua_State* own = referenceState(&vqxlator::openCjson);
  lua_State* packaged = referenceState(&openPackagedCjson);
  static const char kShow[] = R"(
    function show(...)
      local parts = { tostring(select('#', ...)) }
      for i = 1, select('#', ...) do parts[#parts + 1] = tostring((select(i, ...))) end
      return table.concat(parts, ' ')
    end
    function try(f, ...) return show(pcall(f, ...)) end
    sparse = { [1] = 1, [2] = 2, [20] = 20 }
  )";
  xltest::run(own, kShow);
  xltest::run(packaged, kShow);
  const char* const chunks[] = {
      // defaults
      R"(return show(cjson.encode_sparse_array()) .. show(cjson.encode_max_depth()) .. show(cjson.decode_max_depth()))",
      R"(return show(cjson.encode_number_precision()) .. show(cjson.encode_keep_buffer()))",
      R"(return show(cjson.encode_invalid_numbers()) .. show(cjson.decode_invalid_numbers()))",
      R"(return show(cjson._NAME, cjson._VERSION, cjson.null))",
      // too many arguments, and argument errors
      R"(return cjson.encode_sparse_array(nil, 1, 2, 3))", R"(return cjson.encode_max_depth(1, 2))",
      R"(return cjson.decode_invalid_numbers(true, 1))",
      R"(return cjson.encode_sparse_array('yes'))", R"(return cjson.encode_sparse_array(1))",
      R"(return cjson.encode_sparse_array({}))", R"(return cjson.encode_sparse_array(nil, 'x'))",
      R"(return cjson.encode_sparse_array(nil, -1))", R"(return cjson.encode_sparse_array(nil, nil, -1))",
      R"(return cjson.encode_max_depth(0))", R"(return cjson.decode_max_depth(2^31))",
      R"(return cjson.encode_number_precision(0))", R"(return cjson.encode_number_precision(15))",
      R"(return cjson.encode_keep_buffer(0))", R"(return cjson.encode_invalid_numbers('x'))",
      // a failing later argument leaves the earlier one set
      R"(return show(pcall(cjson.encode_sparse_array, true, -5)) .. show(cjson.encode_sparse_array()))",
      R"(return show(cjson.encode_sparse_array('off', nil, nil)))",
      // sparse arrays
      R"(return cjson.encode(sparse))",
      R"(return show(cjson.encode_sparse_array('on', 3, 5)) .. cjson.encode({ [6] = 1, 2 }) .. cjson.encode(sparse))",
      R"(return show(cjson.encode_sparse_array(false, 0)) .. cjson.encode(sparse))",
      R"(return show(cjson.encode_sparse_array(true, 2.7, '4')) .. cjson.encode(sparse))",
      R"(return show(cjson.encode_sparse_array(false, 2, 10)))",
      // nesting
      R"(return show(cjson.encode_max_depth(3)) .. cjson.encode(deep(3)))", R"(return cjson.encode(deep(4)))",
      R"(return show(cjson.decode_max_depth(2)) .. decoded('[[1]]'))", R"(return decoded('[[[1]]]'))",
      R"(return decoded('{"a":{"b":{}}}'))",
      // with the depth raised, the interpreter's stack bounds the nesting
      R"(return show(cjson.decode_max_depth(100000)) .. #decoded(nested('[', ']', 7997)))",
      R"(return #decoded(nested('[', ']', 7998)))", R"(return decoded(nested('[', ']', 7999)))",
      R"(return decoded(nested('[', ']', 8001)))", R"(return #decoded(nested('{"a":', '}', 3998)))",
      R"(return #decoded(nested('{"a":', '}', 3999)))", R"(return decoded(nested('{"a":', '}', 4000)))",
      R"(return decoded(nested('{"a":', '}', 4001)))",
      R"(return show(cjson.encode_max_depth(100000)) .. #cjson.encode(deep(7997)))",
      R"(return cjson.encode(deep(7998)))", R"(return cjson.encode(deep(9000)))",
      R"(return #cjson.encode(deepObject(3999)))", R"(return cjson.encode(deepObject(4000)))",
      R"(return cjson.encode(deepObject(5000)))", R"(return #cjson.encode({ a = { deep(7994) } }))",
      R"(return cjson.encode({ a = { deep(7996) } }))",
      R"(return #cjson.encode(deep(7997, '/x')) .. #cjson.encode(deepObject(3999, '/x')))",
      R"(return show(cjson.encode_max_depth(5000)) .. #cjson.encode(deep(5000)))",
      R"(return cjson.encode(deep(5001)))", R"(return show(pcall(cjson.encode, deep(5001))))",
      R"(return cjson.encode(deep(3000, print)))", R"(return cjson.encode(deepObject(3000, print)))",
      R"(return cjson.encode({ 1, 'two', { three = 3 } }))",
      R"(return show(cjson.encode_max_depth(2^32 + 5)) .. show(cjson.decode_max_depth(1000)))",
      // numbers
      R"(return show(cjson.encode_number_precision(3)) .. cjson.encode({ 1/3, 12345, 0.5 }))",
      R"(return show(cjson.encode_number_precision('14')) .. cjson.encode(1/3))",
      R"(return show(cjson.encode_invalid_numbers(true)) .. cjson.encode({ 0/0, math.huge, -math.huge, 1 }))",
      R"(return cjson.encode({ [math.huge] = 1 }))",
      R"(return show(cjson.encode_invalid_numbers('null')) .. cjson.encode({ 0/0, math.huge, 2 }))",
      R"(return show(cjson.encode_invalid_numbers('on')) .. show(cjson.encode_invalid_numbers(false)))",
      R"(return cjson.encode(math.huge))",
      R"(return show(cjson.decode_invalid_numbers(false)) .. decoded('1.5'))", R"(return decoded('0x10'))",
      R"(return decoded('-inf'))", R"(return decoded('+1'))", R"(return decoded('nan'))", R"(return decoded('01'))",
      R"(return show(cjson.decode_invalid_numbers('on')) .. decoded('[0x10, +1, 01]'))",
      // keeping the encode buffer changes no result
      R"(return show(cjson.encode_keep_buffer('off')) .. cjson.encode({ 1, 'a' }))",
      R"(return show(cjson.encode_keep_buffer(true)) .. cjson.encode({ 1, 'a' }))",
      // new: a module with settings of its own, at their defaults
      R"(local m = cjson.new() cjson.encode_number_precision(2)
         return show(m ~= cjson, m.encode ~= cjson.encode, type(m.new), m.null == cjson.null, m._VERSION)
             .. show(m.encode_number_precision()) .. m.encode(1/3) .. cjson.encode(1/3)
             .. show(m.new().encode_number_precision()))",
      R"(local m = cjson.new() return show(m.encode_sparse_array()) .. show(m.encode_invalid_numbers()))",
  };
  for (const char* chunk : chunks) {
    if (skippedUnderThreadSanitizer(chunk)) continue;
    EXPECT_EQ(xltest::run(own, chunk), xltest::run(packaged, chunk)) << chunk;
  }
  lua_close(own);
  lua_close(packaged);
}

// A failed encode leaves nothing behind: the state stays usable, the next
// encode gives its own text, and the buffers of failed calls go to the
// collector, however deep the failure.
TEST(CjsonModule, AFailedEncodeLeavesNothingBehind) {
  lua_State* L = referenceState(&vqxlator::openCjson);
  xltest::run(L, R"(
    cjson.encode_max_depth(10000)
    big = string.rep('/', 100000)
    function failing(n) local t = deep(n) local inner = t while #inner > 0 do inner = inner[1] end
      inner[1] = big inner[2] = print return t end
  )");
  const struct {
    const char* chunk;
    const char* expected;
  } cases[] = {
      {"return cjson.encode(failing(1))", "error: test:1: Cannot serialise function: type not supported"},
      {"return cjson.encode(failing(7000))", "error: test:1: Cannot serialise function: type not supported"},
      {"return cjson.encode(deepObject(3000, { 1, 2, print }))",
       "error: test:1: Cannot serialise function: type not supported"},
      {"return cjson.encode(deep(9000))", "error: test:1: Cannot serialise, excessive nesting (7998)"},
      {"return cjson.encode({ 1, 'two', { three = 3 } })", R"([1,"two",{"three":3}])"},
      {"return cjson.encode(deep(7997, 0)) == string.rep('[', 7997) .. '0' .. string.rep(']', 7997)", "true"},
  };
  for (const auto& c : cases) {
    if (skippedUnderThreadSanitizer(c.chunk)) continue;
    EXPECT_EQ(xltest::run(L, c.chunk), c.expected) << c.chunk;
  }
  // Many failures, each after its output had grown past 100 kB: the memory
  // in use comes back to where it was.
  const char kRepeated[] = R"(
    collectgarbage('collect')
    local before = collectgarbage('count')
    local t = failing(500)
    for _ = 1, 50 do assert(not pcall(cjson.encode, t)) end
    t = nil
    collectgarbage('collect')
    return collectgarbage('count') - before < 64
  )";
  EXPECT_EQ(xltest::run(L, kRepeated), "true");
  lua_close(L);
}

// The collector may run a finalizer while an encode grows its buffer, and
// the finalizer may encode too: each call writes its own text. A finalizer
// that fails ends the outer encode with its error, and the state goes on.
TEST(CjsonModule, AnEncodeInsideAnEncodeKeepsBothTexts) {
  lua_State* L = referenceState(&vqxlator::openCjson);
  const char kScript[] = R"(
    local innerExpected = string.rep('[', 50) .. '"\\/"' .. string.rep(']', 50)
    local inside, wrong, failing = 0, 0, false
    local encoding = false
    local function arm()
      local p = newproxy(true)
      getmetatable(p).__gc = function()
        if encoding then inside = inside + 1 end
        if failing then cjson.encode({ print }) end
        if cjson.encode(deep(50, '/')) ~= innerExpected then wrong = wrong + 1 end
      end
    end
    local big, parts = {}, {}
    for i = 1, 300 do
      big[i] = { string.rep('/', 40), i }
      parts[i] = '["' .. string.rep('\\/', 40) .. '",' .. i .. ']'
    end
    local expected = '[' .. table.concat(parts, ',') .. ']'
    collectgarbage('setpause', 100)
    for _ = 1, 50 do
      for _ = 1, 50 do arm() end
      encoding = true
      local text = cjson.encode(big)
      encoding = false
      if text ~= expected then wrong = wrong + 1 end
    end
    if inside == 0 or wrong ~= 0 then return 'inside ' .. inside .. ', wrong ' .. wrong end
    -- now the finalizers fail while armed ones are made and encoding
    -- goes on, till one fails inside an encode
    local failed
    for _ = 1, 50 do
      encoding = false
      local ok, message = pcall(function()
        failing = true
        for _ = 1, 50 do arm() end
        encoding = true
        return cjson.encode(big)
      end)
      failing = false
      if not ok and encoding then failed = message break end
      if ok and message ~= expected then return 'wrong text beside failing finalizers' end
    end
    collectgarbage('collect')
    return tostring(failed) .. ' | ' .. tostring(cjson.encode(big) == expected)
  )";
  EXPECT_EQ(xltest::run(L, kScript), "test:9: Cannot serialise function: type not supported | true");
  lua_close(L);
}


// Encode and decode allocate only through the interpreter: with each of
// their allocations failing in turn, the call fails with the interpreter's
// memory error and the state goes on working.
TEST(CjsonModule, RunningOutOfMemoryIsTheInterpretersMemoryError) {
  xltest::FailingAlloc allocator;
  lua_State* L = lua_newstate(&xltest::FailingAlloc::alloc, &allocator);
  ASSERT_NE(L, nullptr);
  xltest::open(L, &luaopen_base, "");
  xltest::open(L, &luaopen_string, "string");
  xltest::open(L, &vqxlator::openCjson, "cjson");
  xltest::run(L, "big = string.rep('x/y', 500) text = cjson.encode({ a = { big, 1.5, { b = cjson.null } } })");
  const char kRoundTrip[] = "local v = cjson.decode(text) return cjson.encode(v) == text";
  ASSERT_EQ(xltest::run(L, kRoundTrip), "true");
  for (long n = 0;; ++n) {
    lua_gc(L, LUA_GCCOLLECT, 0);
    ASSERT_EQ(luaL_loadstring(L, kRoundTrip), 0);
    allocator.countdown = n;
    const int result = lua_pcall(L, 0, 1, 0);
    const bool failed = allocator.countdown == -1;
    allocator.countdown = -1;
    if (!failed) {
      ASSERT_EQ(result, 0);
      EXPECT_TRUE(lua_toboolean(L, -1));
      break;
    }
    EXPECT_EQ(result, LUA_ERRMEM) << "allocation " << n << ": " << lua_tostring(L, -1);
    lua_pop(L, 1);
  }
  lua_close(L);
}

// A process whose memory runs out while a large text is decoded goes on:
// the call fails, the host is not ended.
TEST(CjsonModule, ALargeDecodeWithoutMemoryFailsInsteadOfEndingTheProcess) {
  // A sanitizer's allocator ends the process itself when memory runs out;
  // the limit is for the plain build.
  if (vqtest::underSanitizerAllocator()) {
    GTEST_SKIP() << "a sanitizer's allocator ends the process when memory runs out";
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    lua_State* L = luaL_newstate();
    xltest::open(L, &luaopen_base, "");
    xltest::open(L, &vqxlator::openCjson, "cjson");
    constexpr size_t kLength = size_t{256} << 20;
    char* text = static_cast<char*>(std::malloc(kLength));
    if (text == nullptr) _exit(3);
    std::memset(text, ' ', kLength);
    text[0] = '1';
    lua_getglobal(L, "cjson");
    lua_getfield(L, -1, "decode");
    lua_pushlstring(L, text, kLength);
    std::free(text);
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = 0;
    // What the process maps now, plus a little: not another copy of the text.
    FILE* status = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (status == nullptr || std::fscanf(status, "%lu", &pages) != 1) _exit(4);
    std::fclose(status);
    limit.rlim_cur = pages * static_cast<unsigned long>(sysconf(_SC_PAGESIZE)) + (size_t{64} << 20);
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(5);
    _exit(lua_pcall(L, 1, 1, 0) == LUA_ERRMEM ? 0 : 6);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(LinkedModules, LfsIsLinkedIn) {
  EXPECT_EQ(eval("return lfs.attributes('/', 'mode')"), "directory");
  EXPECT_EQ(eval("return package.cpath"), "");
}

}  // namespace
