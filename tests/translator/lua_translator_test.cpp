// The Lua translator: creation of its interpreter state, the two
// description entries and how every failure reaches the host's status.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <string>

#include "support.h"
#include "tests/support/StandardStreams.h"
#include "translator/vqxlatorlua/LuaTranslator.h"

namespace {

std::atomic<bool> failNextNothrowNew{false};
std::atomic<int> nothrowNewCalls{0};

}  // namespace

// The translator object is the only allocation of the library made with
// the non-throwing new; a test can make the next one fail.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++nothrowNewCalls;
  if (failNextNothrowNew.exchange(false)) {
    return nullptr;
  }
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

namespace {

using xltest::Description;
using xltest::jsonMember;
using xltest::TempDir;
using xltest::Xlator;

// A translator module of the test: it answers what the global `answer`
// holds (or what it returns, when it is a function) and records its calls.
constexpr char kTestModule[] = R"(
local m = {}
sawUnmap = vqmxl_unmapErrorCode ~= nil
calls = 0
answer = nil
local function reply()
  if type(answer) == "function" then
    return answer()
  end
  return answer
end
function m.getStaticDesc(code, lang, ade)
  calls = calls + 1
  lastArgs = table.concat({ tostring(code), tostring(lang), tostring(ade) }, "|")
  return reply()
end
function m.getDynamicDesc(errjson, lang, ade, format)
  calls = calls + 1
  lastArgs = table.concat({ tostring(errjson), tostring(lang), tostring(ade), tostring(format) }, "|")
  return reply()
end
return m
)";

class LuaTranslatorTest : public ::testing::Test {
 protected:
  LuaTranslatorTest()
      : moduleDir(dir.write("scripts/testxlator.lua", kTestModule)),
        xlator(R"({"vqxlatorlua_path":")" + dir.str() + R"(/scripts","vqxlatorlua_xlator":"testxlator"})") {}

  std::string eval(const std::string& chunk) { return xltest::run(xlator.state(), chunk); }

  TempDir dir;
  std::string moduleDir;
  Xlator xlator;
};

// The start of every elaboration of this translator, up to its items.
std::string head(const char* constant, int line) {
  return std::string(R"({"error_constant":")") + constant + R"(","file":"vqxlatorlua/vqxlatorlua","line":)" +
         std::to_string(line) + R"(,"component":"vq8217hal",)";
}

TEST(LuaTranslator, BuiltInStateHasItsLibrariesAndNoSearchPath) {
  Xlator xlator(xltest::builtInRegistration());
  ASSERT_NE(xlator.get(), nullptr) << xlator.createStatus().text();
  EXPECT_EQ(xlator.createStatus().code, 0);
  lua_State* L = xlator.state();
  EXPECT_EQ(xltest::run(L,
                        "return table.concat({type(io), type(os), type(debug), type(lfs), type(stdint), "
                        "type(cjson), type(vqxlatorluautils), type(math), type(string)}, ' ')"),
            "table table table table table table table table table");
  EXPECT_EQ(xltest::run(L, "return package.path .. '|' .. package.cpath"), "|");
  EXPECT_EQ(xltest::run(L, "return vqxlatorlua_name .. ' ' .. vqxlatorlua_settings.driverName"),
            "mxlator_vq8217HAL vq8217HAL");
  EXPECT_EQ(xltest::run(L, "return vqxlatorlua_xlator == package.loaded.mxlator"), "true");
  EXPECT_EQ(lua_gettop(L), 0);
  vqxlator::LuaTranslator::destroy(nullptr);
}

TEST(LuaTranslator, SetupFailuresAreReported) {
  TempDir dir;
  const std::string badPath = R"({"vqxlatorlua_xlator":"mxlator","vqxlatorlua_path":"$_vqShared32Dir"})";
  struct {
    const char* registration;
    const char* message;  // part of the interpreter's message
  } cases[] = {
      {"not json", "Failed to scan constant from string not json"},
      {nullptr, "bad argument #1 to 'len' (string expected, got nil)"},
      {"[1, 2]", "'require'"},
      {"\"text\"", "'require'"},
      {"5", "attempt to index"},
      {"{}", "'require'"},
      {R"({"vqxlatorlua_xlator":"no_such_module"})", "module 'no_such_module' not found"},
      {badPath.c_str(), "plugin dll path invalid"},
  };
  for (const auto& c : cases) {
    vqerr::Status status;
    vqxlator::Translator* translator = vqxlator::LuaTranslator::create("mxlator_vq8217HAL", c.registration, &status);
    const std::string text = status.text();
    EXPECT_EQ(translator, nullptr);
    EXPECT_EQ(status.code, -52003);
    EXPECT_EQ(text.rfind(head("vqapalerr_softwareFaultAPALInternalUseOnly", 364) + R"("internal_error":{"api":"lua",)"
                                                                                   R"("code":2,"string":)",
                         0),
              0u)
        << text;
    EXPECT_NE(jsonMember(text, "internal_error.string").find(c.message), std::string::npos) << text;
    EXPECT_NE(text.find(R"(},"vqxlatorlua_debug":{"debug":"lua setupEnv failed","name":"mxlator_vq8217HAL",)"
                        R"("registrationInfo":")"),
              std::string::npos)
        << text;
    EXPECT_EQ(jsonMember(text, "vqxlatorlua_debug.registrationInfo"), c.registration ? c.registration : "");
  }
}

// The interpreter state lives in memory of the interpreter's own allocator:
// building one takes no allocation of the library's beyond the translator.
TEST(LuaTranslator, TheInterpreterUsesItsOwnAllocator) {
  vqerr::Status status;
  const int before = nothrowNewCalls;
  const std::string registration = xltest::builtInRegistration();
  vqxlator::Translator* translator =
      vqxlator::LuaTranslator::create("mxlator_vq8217HAL", registration.c_str(), &status);
  ASSERT_NE(translator, nullptr) << status.text();
  EXPECT_EQ(nothrowNewCalls - before, 1);
  translator->destroy(translator);
}

// Without memory for the translator object the result is null and the
// status is left as it was.
TEST(LuaTranslator, FailedAllocationOfTheTranslatorGivesNull) {
  vqerr::Status status;
  failNextNothrowNew = true;
  EXPECT_EQ(vqxlator::LuaTranslator::create("mxlator_vq8217HAL", "{}", &status), nullptr);
  EXPECT_EQ(status.code, 0);
  EXPECT_STREQ(status.text(), vqerr::Status().text());

  vqerr::Status failed;
  failed.setCode(-7);
  EXPECT_EQ(vqxlator::LuaTranslator::create("mxlator_vq8217HAL", "{}", &failed), nullptr);
  EXPECT_EQ(failed.code, -7);
}

TEST_F(LuaTranslatorTest, RequestsGetTheirArguments) {
  ASSERT_NE(xlator.get(), nullptr) << xlator.createStatus().text();
  EXPECT_EQ(eval("return sawUnmap"), "false");  // registered only after the set-up
  const uint32_t word = 3u | (7u << 8) | 0xABCD0000u;
  xlator.staticDesc(-52000, word);
  EXPECT_EQ(eval("return lastArgs"), "-52000|3|7");
  xlator.dynamicDesc("{\"a\":1}", 0xFFu | (15u << 8), "json1");
  EXPECT_EQ(eval("return lastArgs"), "{\"a\":1}|255|15|json1");
  xlator.dynamicDesc(nullptr, 0, nullptr);
  EXPECT_EQ(eval("return lastArgs"), "nil|0|0|nil");
  EXPECT_EQ(lua_gettop(xlator.state()), 0);
}

TEST_F(LuaTranslatorTest, ResultsBecomeTextInOneHostBuffer) {
  struct {
    const char* answer;
    const char* text;
    size_t bufferSize;
  } cases[] = {
      {"nil", "", 1},
      {"12", "12", 3},
      {"'abc'", "abc", 4},
      {"true", "", 1},
      {"{}", "", 1},
      {"'a\\0bc'", "a", 5},
      {"2^53", "9.007199254741e+15", 19},
  };
  for (const auto& c : cases) {
    eval(std::string("answer = ") + c.answer);
    xlator.host = {};
    const Description d = xlator.staticDesc(1, 0);
    EXPECT_FALSE(d.null) << c.answer;
    EXPECT_EQ(d.text, c.text) << c.answer;
    EXPECT_EQ(d.code, 0) << d.elaboration;
    EXPECT_EQ(xlator.host.calls, 1);
    EXPECT_EQ(xlator.host.lastSize, c.bufferSize) << c.answer;
    // A NUL inside the text ends it; the buffer is zero-filled behind it.
    const char* buffer = xlator.host.buffers.back().get();
    for (size_t i = std::strlen(buffer); i < c.bufferSize; ++i) {
      EXPECT_EQ(buffer[i], '\0') << c.answer << " at " << i;
    }
  }
  eval("answer = 'dynamic text'");
  EXPECT_EQ(xlator.dynamicDesc("{}", 0).text, "dynamic text");
}

TEST_F(LuaTranslatorTest, NumbersFromTheDynamicEntryAreStatusCodes) {
  eval("answer = 0");
  Description d = xlator.dynamicDesc("{}", 0);
  EXPECT_TRUE(d.null);
  EXPECT_EQ(d.code, 0);
  EXPECT_EQ(d.elaboration, "");
  EXPECT_EQ(xlator.host.calls, 0);

  struct {
    const char* answer;
    int32_t code;
  } cases[] = {{"-52029", -52029}, {"4294915296", -52000}, {"'-52005'", -52005}, {"17.9", 17}};
  for (const auto& c : cases) {
    eval(std::string("answer = ") + c.answer);
    d = xlator.dynamicDesc("{}", 0);
    EXPECT_TRUE(d.null);
    EXPECT_EQ(d.code, c.code) << c.answer;
    EXPECT_EQ(d.elaboration, head("(int32_t)lua_tointeger(L, -1)", 516) +
                                 R"("vqxlatorlua_debug":{"debug":"failed to get dynamic desc"}})");
  }
  EXPECT_EQ(xlator.host.calls, 0);
}

TEST_F(LuaTranslatorTest, ScriptErrorsCarryTheirTraceback) {
  eval("answer = function() error('boom') end");
  const Description s = xlator.staticDesc(1, 0);
  EXPECT_TRUE(s.null);
  EXPECT_EQ(s.code, -52003);
  EXPECT_EQ(s.elaboration.rfind(head("vqapalerr_softwareFaultAPALInternalUseOnly", 473), 0), 0u) << s.elaboration;
  EXPECT_EQ(jsonMember(s.elaboration, "internal_error.api"), "lua");
  EXPECT_EQ(jsonMember(s.elaboration, "internal_error.code"), "2");
  const std::string message = jsonMember(s.elaboration, "internal_error.string");
  EXPECT_EQ(message.rfind("test:1: boom\nstack traceback:\n", 0), 0u) << message;
  EXPECT_EQ(jsonMember(s.elaboration, "vqxlatorlua_debug"), R"({"debug":"failed to get static desc"})");

  const Description d = xlator.dynamicDesc("{}", 0);
  EXPECT_EQ(d.code, -52003);
  EXPECT_EQ(d.elaboration.rfind(head("vqapalerr_softwareFaultAPALInternalUseOnly", 539), 0), 0u) << d.elaboration;
  EXPECT_EQ(jsonMember(d.elaboration, "vqxlatorlua_debug"), R"({"debug":"failed to get dynamic desc"})");
  EXPECT_EQ(xlator.host.calls, 0);

  // The handler is looked up at every request.
  eval("originalHandler = vqxlatorlua_errHandler");
  eval("vqxlatorlua_errHandler = function(e) return 'handled: ' .. e end");
  EXPECT_EQ(jsonMember(xlator.staticDesc(1, 0).elaboration, "internal_error.string").rfind("handled: ", 0), 0u);
  eval("vqxlatorlua_errHandler = nil");
  EXPECT_EQ(jsonMember(xlator.staticDesc(1, 0).elaboration, "internal_error.string").find("traceback"),
            std::string::npos);
  // An error value that the handler cannot join fails in the handler,
  // whose own error is then handled.
  eval("vqxlatorlua_errHandler = originalHandler; answer = function() error({}) end");
  const Description e = xlator.staticDesc(1, 0);
  EXPECT_EQ(e.code, -52003);
  EXPECT_EQ(jsonMember(e.elaboration, "internal_error.code"), "2") << e.elaboration;
  EXPECT_NE(jsonMember(e.elaboration, "internal_error.string").find("attempt to concatenate"), std::string::npos);
  EXPECT_EQ(lua_gettop(xlator.state()), 0);
}

TEST_F(LuaTranslatorTest, AnErrorStatusRunsNoScript) {
  eval("answer = 'text'");
  vqerr::Status failed;
  failed.setCode(-3);
  vqxlator::Translator* t = xlator.get();
  EXPECT_EQ(t->getStaticDesc(t, 1, 0, &xltest::Host::allocate, &xlator.host, failed.record()), nullptr);
  EXPECT_EQ(t->getDynamicDesc(t, "{}", 0, "json1", &xltest::Host::allocate, &xlator.host, failed.record()), nullptr);
  EXPECT_EQ(eval("return calls"), "0");
  EXPECT_EQ(failed.code, -3);
  EXPECT_EQ(xlator.host.calls, 0);
}

TEST_F(LuaTranslatorTest, HostAllocatorFailures) {
  eval("answer = 'text'");
  xlator.host.refuse = true;
  Description d = xlator.staticDesc(1, 0);
  EXPECT_TRUE(d.null);
  EXPECT_EQ(d.code, -52000);
  EXPECT_EQ(xlator.host.calls, 1);

  // An allocator that gives nothing without saying why is still a failure.
  xlator.host = {};
  xlator.host.giveNothing = true;
  d = xlator.dynamicDesc("{}", 0);
  EXPECT_TRUE(d.null);
  EXPECT_EQ(d.code, -52000);
  EXPECT_EQ(d.elaboration,
            head("vqapalerr_memoryFull", 490) + R"("vqxlatorlua_debug":{"debug":"no buffer for the description"}})");

}

// A null allocator is refused (-52005) where it would be called: after the
// script has given its text, so that a script failure or a numeric answer,
// which ask no allocator, keep their own outcome.
TEST_F(LuaTranslatorTest, ANullAllocatorIsRefusedWhenTheTextIsReady) {
  vqxlator::Translator* t = xlator.get();
  const std::string refused =
      head("vqapalerr_invalidParameter", 486) + R"("vqxlatorlua_debug":{"debug":"no allocator for the description"}})";
  eval("answer = 'text'");
  for (const bool dynamic : {false, true}) {
    SCOPED_TRACE(dynamic ? "getDynamicDesc" : "getStaticDesc");
    vqerr::Status status;
    char* text = dynamic ? t->getDynamicDesc(t, "{}", 0, "json1", nullptr, nullptr, status.record())
                         : t->getStaticDesc(t, 1, 0, nullptr, nullptr, status.record());
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(status.code, -52005);
    EXPECT_EQ(status.text(), refused);
  }
  EXPECT_EQ(eval("return calls"), "2");

  // A numeric answer of the dynamic entry asks no allocator: its code.
  eval("answer = -52029");
  vqerr::Status numeric;
  EXPECT_EQ(t->getDynamicDesc(t, "{}", 0, "json1", nullptr, nullptr, numeric.record()), nullptr);
  EXPECT_EQ(numeric.code, -52029);

  // A script that fails has given no text: its failure.
  eval("answer = function() error('broken') end");
  vqerr::Status failed;
  EXPECT_EQ(t->getStaticDesc(t, 1, 0, nullptr, nullptr, failed.record()), nullptr);
  EXPECT_EQ(failed.code, -52003);
  EXPECT_NE(jsonMember(failed.text(), "internal_error.string").find("broken"), std::string::npos);
}

int openIoLibrary(lua_State* L) {
  lua_pushcfunction(L, &luaopen_io);
  lua_pushliteral(L, "io");
  lua_call(L, 1, 0);
  return 0;
}

// The io library's opener makes the file objects of the host's stdin,
// stdout and stderr. Failing at each of its allocations in turn, in a state
// of its own that is then closed as a creation whose io library failed
// closes it, it leaves the host's streams open on their descriptors (some of
// these failures leave an object of stdin or stdout that would fclose it).
TEST(LuaTranslator, AFailedIoLibraryLeavesTheHostsStreamsOpen) {
  vqtest::StandardStreams streams;
  for (long n = 0;; ++n) {
    xltest::FailingAlloc allocator;
    lua_State* L = lua_newstate(&xltest::FailingAlloc::alloc, &allocator);
    ASSERT_NE(L, nullptr);
    allocator.countdown = n;
    const int result = lua_cpcall(L, &openIoLibrary, nullptr);
    if (result != 0) {
      EXPECT_EQ(result, LUA_ERRMEM) << "allocation " << n;
      vqxlator::LuaTranslator::keepStandardFilesOpen(L);
    }
    lua_close(L);
    const std::string wrong = streams.check();
    if (!wrong.empty()) {
      streams.restore();
      FAIL() << "allocation " << n << ": the host's standard streams: " << wrong;
    }
    if (result == 0) break;
  }
}

// A state that opened every library keeps the finalizer of its file
// objects: a file that a script left open is flushed and closed with the
// translator, and the standard files stay open.
TEST(LuaTranslator, FilesLeftOpenByScriptsCloseWithTheTranslator) {
  vqtest::StandardStreams streams;
  TempDir dir;
  const std::string path = dir.str() + "/left-open.txt";
  const auto content = [&] {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  {
    Xlator xlator(xltest::builtInRegistration());
    ASSERT_NE(xlator.get(), nullptr) << xlator.createStatus().text();
    EXPECT_EQ(xltest::run(xlator.state(), "leftOpen = io.open('" + path + "', 'w') leftOpen:write('kept') " +
                                              "return io.type(leftOpen) .. ' ' .. io.type(io.stdout)"),
              "file file");
    EXPECT_EQ(content(), "");
  }
  EXPECT_EQ(content(), "kept");
  EXPECT_EQ(streams.check(), "");
}

// A null translator, which has no state to run a script in, is refused
// with -52005 after the status test; a null status gives null. The same
// calls on the translator run its script.
TEST_F(LuaTranslatorTest, ANullTranslatorOrStatusRunsNoScript) {
  eval("answer = 'text'");
  vqxlator::Translator* t = xlator.get();
  const auto staticOf = [&](vqxlator::Translator* translator, vqerr::Status* status) {
    return t->getStaticDesc(translator, 1, 0, &xltest::Host::allocate, &xlator.host, status ? status->record() : nullptr);
  };
  const auto dynamicOf = [&](vqxlator::Translator* translator, vqerr::Status* status) {
    return t->getDynamicDesc(translator, "{}", 0, "json1", &xltest::Host::allocate, &xlator.host,
                             status ? status->record() : nullptr);
  };
  const std::string refused = head("vqapalerr_invalidParameter", 236) + R"("vqxlatorlua_debug":{"debug":"no translator"}})";
  for (const bool dynamic : {false, true}) {
    SCOPED_TRACE(dynamic ? "getDynamicDesc" : "getStaticDesc");
    const auto call = [&](vqxlator::Translator* translator, vqerr::Status* status) {
      return dynamic ? dynamicOf(translator, status) : staticOf(translator, status);
    };
    const std::string callsBefore = eval("return calls");
    vqerr::Status status;
    EXPECT_EQ(call(nullptr, &status), nullptr);
    EXPECT_EQ(status.code, -52005);
    EXPECT_EQ(std::string(status.text()), refused);
    vqerr::Status failed;
    failed.setCode(-7);
    EXPECT_EQ(call(nullptr, &failed), nullptr);
    EXPECT_EQ(failed.code, -7);
    EXPECT_EQ(call(t, nullptr), nullptr);
    EXPECT_EQ(eval("return calls"), callsBefore);
    EXPECT_EQ(xlator.host.calls, 0);

    vqerr::Status ordinary;
    const char* text = call(t, &ordinary);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "text");
    EXPECT_EQ(ordinary.code, 0);
    EXPECT_EQ(eval("return calls"), std::to_string(std::stoi(callsBefore) + 1));
    xlator.host = {};
  }
}

TEST_F(LuaTranslatorTest, UnmapErrorCodeGivesTheSignedLow32Bits) {
  struct {
    const char* argument;
    const char* result;
  } cases[] = {
      {"4294915296", "-52000"}, {"-52000", "-52000"},          {"'4294915296'", "-52000"}, {"0", "0"},
      {"4294967296", "0"},      {"2147483648", "-2147483648"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(eval(std::string("return vqmxl_unmapErrorCode(") + c.argument + ")"), c.result) << c.argument;
  }
  EXPECT_NE(eval("return vqmxl_unmapErrorCode({})").find("bad argument #1 to 'vqmxl_unmapErrorCode'"),
            std::string::npos);
}

}  // namespace
