// The script integer module in a bare interpreter state: the base library
// and the module, nothing else.
#include <gtest/gtest.h>

#include <string>

#include "support.h"
#include "translator/vqxlatorlua/modules.h"

namespace {

// One chunk and the exact text that `xltest::run` must give for it. Failures read "error: "
// followed by the message.
struct Case {
  const char* chunk;
  const char* expected;
};

// Each test gets a fresh state holding only the base library and the module, so globals that a
// chunk sets cannot reach another test.
class StdintCases : public ::testing::Test {
 protected:
  void SetUp() override {
    L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    // The base library supplies `tostring`, `type` and `getmetatable`, which the chunks and
    // `run`'s wrapper call.
    xltest::open(L, &luaopen_base, "");
    xltest::open(L, &luaopen_stdint, "stdint");
  }
  void TearDown() override { lua_close(L); }

  // The chunk runs under the name "test", so messages start with "test:1:".
  std::string eval(const std::string& chunk) { return xltest::run(L, chunk); }
  // EXPECT rather than ASSERT lets every case run. Streaming the chunk names the one that failed.
  void expectAll(std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
      EXPECT_EQ(eval(c.chunk), c.expected) << c.chunk;
    }
  }

  lua_State* L = nullptr;
};

// i64 parses base prefixes: '0x10' gives 16 and '010' gives 8 (octal). For u64, '-1' and -1 both
// wrap to 2^64-1. Numbers truncate toward zero, so 12.9 gives 12 and -7.9 gives -7. 2^64-2048 is
// the largest double below 2^64: 18446744073709551616-2048 = 18446744073709549568. With no
// argument or two arguments the result is 0, even when the first is nil.
TEST_F(StdintCases, ConstructorsParseTextsAndConvertNumbers) {
  expectAll({
      {"return stdint.u64('0x10')", "0"},  // the decimal scan stops at the x
      {"return stdint.i64('0x10')", "16"},
      {"return stdint.i64('010')", "8"},
      {"return stdint.i64('  -0x7fffffffffffffff tail')", "-9223372036854775807"},
      {"return stdint.u64('-1')", "18446744073709551615"},
      {"return stdint.u64(-1)", "18446744073709551615"},
      {"return stdint.u64('18446744073709551615')", "18446744073709551615"},
      {"return stdint.u64(2^63)", "9223372036854775808"},
      {"return stdint.u64(2^64 - 2048)", "18446744073709549568"},
      {"return stdint.u64(12.9)", "12"},
      {"return stdint.i64(-7.9)", "-7"},
      {"return stdint.i64(-2^63)", "-9223372036854775808"},
      {"return stdint.u64()", "0"},
      {"return stdint.u64(5, 6)", "0"},
      {"return stdint.i64(nil, 'x')", "0"},
  });
}

// A single nil, table or existing u64 is refused with the kind's name in the message. Unparsable
// text, including an empty one, is quoted back.
TEST_F(StdintCases, ConstructorsRejectOtherArguments) {
  expectAll({
      {"return stdint.u64(nil)", "error: test:1: u64 constructor arg must be a number or a string"},
      {"return stdint.u64(stdint.u64(1))", "error: test:1: u64 constructor arg must be a number or a string"},
      {"return stdint.i64({})", "error: test:1: i64 constructor arg must be a number or a string"},
      {"return stdint.u64('abc')", "error: test:1: Unable to parse a number out of \"abc\""},
      {"return stdint.i64('')", "error: test:1: Unable to parse a number out of \"\""},
  });
}

TEST_F(StdintCases, PrintsDecimalAndHex) {
  // Unary minus wraps for u64, so -1 gives 2^64-1 and -0 stays 0. Negating the i64 minimum gives
  // the minimum again. `hexstring` prints lowercase digits without leading zeros, so i64 -1 shows
  // all 64 bits set.
  expectAll({
      {"return -stdint.u64(1)", "18446744073709551615"},
      {"return -stdint.u64(0)", "0"},
      {"return stdint.i64(-1):hexstring()", "ffffffffffffffff"},
      {"return stdint.u64(255):hexstring()", "ff"},
      {"return stdint.u64(0):hexstring()", "0"},
      {"return stdint.i64('-9223372036854775808')", "-9223372036854775808"},
      {"return -stdint.i64('-9223372036854775808')", "-9223372036854775808"},
  });
}

TEST_F(StdintCases, ArithmeticWrapsAndKeepsTheKind) {
  // 2^32 * (2^32+1) = 2^64 + 2^32, which wraps to 2^32 = 4294967296. Signed division truncates
  // toward zero (-7/2 = -3), and the remainder takes the dividend's sign (-7%2 = -1, 7%-2 = 1).
  // Minimum % -1 gives 0 where minimum / -1 raises. A plain number on either side takes the other
  // operand's kind, as the metatable checks show.
  expectAll({
      {"return stdint.u64('18446744073709551615') + 1", "0"},
      {"return stdint.u64(0) - 1", "18446744073709551615"},
      {"return stdint.i64('9223372036854775807') + 1", "-9223372036854775808"},
      {"return stdint.u64('4294967296') * stdint.u64('4294967297')", "4294967296"},
      {"return stdint.i64(-3) * 4", "-12"},
      {"return stdint.u64(7) / 2", "3"},
      {"return stdint.u64(-1) / stdint.u64(2)", "9223372036854775807"},
      {"return stdint.i64(-7) / 2", "-3"},
      {"return stdint.i64(-7) % 2", "-1"},
      {"return stdint.i64(7) % -2", "1"},
      {"return stdint.u64(17) % 5", "2"},
      {"return stdint.i64('-9223372036854775808') % -1", "0"},
      {"return 5 + stdint.u64(1)", "6"},
      {"return getmetatable(5 + stdint.u64(1)) == getmetatable(stdint.u64(0))", "true"},
      {"return getmetatable(stdint.i64(1) - 1) == getmetatable(stdint.i64(0))", "true"},
  });
}

TEST_F(StdintCases, ComparesWithinTheKind) {
  // u64(-1) is the largest u64, so it is not below 0. `==` against a plain number is false rather
  // than an error, while `<` against one raises.
  expectAll({
      {"return stdint.u64(3) < stdint.u64(10)", "true"},
      {"return stdint.u64(10) < stdint.u64(3)", "false"},
      {"return stdint.i64(-1) < stdint.i64(0)", "true"},
      {"return stdint.u64(-1) < stdint.u64(0)", "false"},  // same bits, unsigned
      {"return stdint.u64(4) <= stdint.u64(4)", "true"},
      {"return stdint.i64(5) <= stdint.i64(-5)", "false"},
      {"return stdint.u64(7) == stdint.u64('7')", "true"},
      {"return stdint.i64(7) == stdint.i64(8)", "false"},
      {"return stdint.u64(1) == 1", "false"},
  });
  // Only the start of the message is checked.
  EXPECT_NE(eval("return stdint.u64(1) < 1").find("error: test:1: attempt to compare"), std::string::npos);
}

TEST_F(StdintCases, OperandsOfAnotherKindAreRejected) {
  // The left operand decides the expected kind: u64 + i64 asks for a u64, and i64 * u64 asks for
  // an i64. Only that fragment is matched.
  EXPECT_NE(eval("return stdint.u64(1) + stdint.i64(1)").find("u64 expected"), std::string::npos);
  EXPECT_NE(eval("return stdint.i64(1) * stdint.u64(1)").find("i64 expected"), std::string::npos);
  EXPECT_EQ(eval("return stdint.u64(1) + {}"), "error: test:1: Can't get a u64 from argument");
  EXPECT_EQ(eval("return stdint.i64(1) - 'x'"), "error: test:1: Can't get a i64 from argument");
}

// Operations without a result raise a script error; the host goes on.
TEST_F(StdintCases, DivisionWithoutResultRaisesAndTheHostSurvives) {
  // Division and modulo by zero, and the i64 minimum divided by -1, raise script errors that name
  // the kind.
  expectAll({
      {"return stdint.u64(1) / 0", "error: test:1: u64 division by zero"},
      {"return stdint.u64(1) % stdint.u64(0)", "error: test:1: u64 modulo by zero"},
      {"return stdint.i64(1) / 0", "error: test:1: i64 division by zero"},
      {"return stdint.i64(-5) % 0", "error: test:1: i64 modulo by zero"},
      {"return stdint.i64('-9223372036854775808') / -1", "error: test:1: i64 division overflow"},
  });
  // Because `run` uses a protected call and restores the stack top, the same state still computes
  // after the errors above.
  EXPECT_EQ(eval("return stdint.i64(9) / 3"), "3");
}

TEST_F(StdintCases, ModuleIsGlobalAndReopeningKeepsTheMetatables) {
  // `stdint` is a global holding both constructors.
  EXPECT_EQ(eval("return type(stdint.u64) .. ' ' .. type(stdint.i64)"), "function function");
  // `U` stays global so the lines below can compare against the first metatable.
  EXPECT_EQ(eval("U = getmetatable(stdint.u64(1)) return U.__le == nil and U.__gc == nil"), "true");
  // Opening the module again must hand out the same metatable, so values made before and after the
  // reopen stay the same kind.
  xltest::open(L, &luaopen_stdint, "stdint");
  EXPECT_EQ(eval("return getmetatable(stdint.u64(1)) == U"), "true");
  // Arithmetic still works on values made after the reopen.
  EXPECT_EQ(eval("return tostring(stdint.u64(2) + 2)"), "4");
}

}  // namespace
