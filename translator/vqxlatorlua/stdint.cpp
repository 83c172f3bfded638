// Exact 64-bit integers for scripts, whose own numbers are doubles. A value
// is a full userdata holding the integer's bits; its metatable ("u64" or
// "i64" in the registry) decides how the bits are read.
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "translator/vqxlatorlua/modules.h"

namespace {

// 2^63 and 2^64 are both exact as doubles, and each is one past the int64_t or uint64_t maximum,
// so a number at or above it cannot be cast directly.
constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;

// Truncates toward zero, saturates at the int64_t limits and maps NaN to 0: -2.7 gives -2, and
// 1e19 gives INT64_MAX.
int64_t numberToI64(double number) noexcept {
  if (std::isnan(number)) {
    return 0;
  }
  if (number >= kTwo63) {
    return INT64_MAX;
  }
  if (number < -kTwo63) {
    return INT64_MIN;
  }
  return static_cast<int64_t>(number);
}

// Numbers from 2^63 up are cast after subtracting 2^63 and get the top bit back. Negatives take
// the int64_t route and keep its two's-complement pattern, so -1 gives UINT64_MAX and -1e30 gives
// 2^63.
uint64_t numberToU64(double number) noexcept {
  if (std::isnan(number)) {
    return 0;
  }
  if (number >= kTwo64) {
    return UINT64_MAX;
  }
  if (number >= kTwo63) {
    return static_cast<uint64_t>(number - kTwo63) | (uint64_t{1} << 63);
  }
  if (number >= 0) {
    return static_cast<uint64_t>(number);
  }
  return static_cast<uint64_t>(numberToI64(number));
}

// The two kinds. Both keep the integer as its 64-bit pattern; arithmetic
// that is the same on patterns (add, sub, mul, negation) is shared.
struct U64 {
  using Value = uint64_t;
  static constexpr const char* kName = "u64";
  static constexpr const char* kArgError = "Can't get a u64 from argument";
  static constexpr const char* kConstructorError = "u64 constructor arg must be a number or a string";
  static constexpr const char* kScanFormat = "%lu";
  static constexpr const char* kPrintFormat = "%" PRIu64;
  static constexpr const char* kPrintError = "Failed to convert u64 to string";
  static constexpr const char* kHexError = "Failed to print hex value of u64";
  static uint64_t fromNumber(double number) noexcept { return numberToU64(number); }
};

struct I64 {
  using Value = int64_t;
  static constexpr const char* kName = "i64";
  static constexpr const char* kArgError = "Can't get a i64 from argument";
  static constexpr const char* kConstructorError = "i64 constructor arg must be a number or a string";
  // Like strtol with base 0, %li takes a 0x or 0 prefix, so "0x10" reads as 16 and "010" as 8.
  static constexpr const char* kScanFormat = "%li";
  static constexpr const char* kPrintFormat = "%" PRId64;
  static constexpr const char* kPrintError = "Failed to convert i64 to string";
  static constexpr const char* kHexError = "Failed to print hex value of i64";
  // Stores the signed result's bit pattern: -1.0 is kept as 0xFFFFFFFFFFFFFFFF and read back as -1
  // through valueOf.
  static uint64_t fromNumber(double number) noexcept { return static_cast<uint64_t>(numberToI64(number)); }
};

template <class Kind>
typename Kind::Value valueOf(uint64_t bits) noexcept {
  return static_cast<typename Kind::Value>(bits);
}

template <class Kind>
int push(lua_State* L, uint64_t bits) {
  auto* box = static_cast<uint64_t*>(lua_newuserdata(L, sizeof(uint64_t)));
  *box = bits;
  luaL_getmetatable(L, Kind::kName);
  lua_setmetatable(L, -2);
  return 1;
}

// An operand: a number converted to the kind, or a value of the kind.
template <class Kind>
uint64_t argument(lua_State* L, int index) {
  // Strings raise, even numeric ones. A userdata must carry this kind's metatable, so u64 + i64
  // raises in luaL_checkudata.
  switch (lua_type(L, index)) {
    case LUA_TNUMBER:
      return Kind::fromNumber(lua_tonumber(L, index));
    case LUA_TUSERDATA:
      return *static_cast<const uint64_t*>(luaL_checkudata(L, index, Kind::kName));
    default:
      return static_cast<uint64_t>(luaL_error(L, "%s", Kind::kArgError));
  }
}

template <class Kind>
int construct(lua_State* L) {
  // Any argument count other than one gives zero, so stdint.u64() is 0.
  if (lua_gettop(L) != 1) {
    return push<Kind>(L, 0);
  }
  switch (lua_type(L, 1)) {
    case LUA_TNUMBER:
      return push<Kind>(L, Kind::fromNumber(lua_tonumber(L, 1)));
    case LUA_TSTRING: {
      const char* text = lua_tostring(L, 1);
      typename Kind::Value value = 0;
      // sscanf stops at the first character it cannot use, so "12abc" gives 12; only text with no
      // leading number raises.
      if (std::sscanf(text, Kind::kScanFormat, &value) != 1) {
        return luaL_error(L, "Unable to parse a number out of \"%s\"", text);
      }
      return push<Kind>(L, static_cast<uint64_t>(value));
    }
    default:
      return luaL_error(L, "%s", Kind::kConstructorError);
  }
}

template <class Kind>
int add(lua_State* L) {
  // Addition wraps modulo 2^64 on the patterns, so the i64 maximum plus 1 gives the i64 minimum. A
  // plain number in either position is converted first.
  return push<Kind>(L, argument<Kind>(L, 1) + argument<Kind>(L, 2));
}

template <class Kind>
int subtract(lua_State* L) {
  return push<Kind>(L, argument<Kind>(L, 1) - argument<Kind>(L, 2));
}

template <class Kind>
int multiply(lua_State* L) {
  return push<Kind>(L, argument<Kind>(L, 1) * argument<Kind>(L, 2));
}

template <class Kind>
int negate(lua_State* L) {
  return push<Kind>(L, uint64_t{0} - argument<Kind>(L, 1));
}

// Quotient or remainder; a zero divisor, and the signed minimum divided by
// -1, have no result and raise an error.
template <class Kind, bool kRemainder>
int divide(lua_State* L) {
  // For i64 the operands are read as signed and C++ truncates, so -7 / 2 is -3 and -7 % 2 is -1,
  // where Lua's own % on numbers gives 1.
  const auto a = valueOf<Kind>(argument<Kind>(L, 1));
  const auto b = valueOf<Kind>(argument<Kind>(L, 2));
  if (b == 0) {
    return luaL_error(L, "%s %s by zero", Kind::kName, kRemainder ? "modulo" : "division");
  }
  if constexpr (std::is_signed_v<typename Kind::Value>) {
    // A remainder by -1 is always 0 and is pushed without computing a % b. The quotient of the
    // minimum by -1 would be 2^63, which no int64_t holds.
    if (b == -1) {
      if (kRemainder) {
        return push<Kind>(L, 0);
      }
      if (a == INT64_MIN) {
        return luaL_error(L, "%s division overflow", Kind::kName);
      }
    }
  }
  return push<Kind>(L, static_cast<uint64_t>(kRemainder ? a % b : a / b));
}

template <class Kind>
int equal(lua_State* L) {
  // Compares patterns only. __eq is never called for a userdata compared with a plain number, so
  // u64 == 1 is false.
  lua_pushboolean(L, argument<Kind>(L, 1) == argument<Kind>(L, 2));
  return 1;
}

template <class Kind>
int lessThan(lua_State* L) {
  // The comparison is signed for i64 and unsigned for u64: i64(-1) < i64(0) holds, but u64(-1) <
  // u64(0) does not.
  const auto a = valueOf<Kind>(argument<Kind>(L, 1));
  const auto b = valueOf<Kind>(argument<Kind>(L, 2));
  lua_pushboolean(L, a < b);
  return 1;
}

template <class Kind>
int toText(lua_State* L) {
  char text[32];
  const int length = std::snprintf(text, sizeof text, Kind::kPrintFormat, valueOf<Kind>(argument<Kind>(L, 1)));
  if (length < 0 || static_cast<size_t>(length) >= sizeof text) {
    return luaL_error(L, "%s", Kind::kPrintError);
  }
  lua_pushlstring(L, text, static_cast<size_t>(length));
  return 1;
}

template <class Kind>
int hexText(lua_State* L) {
  char text[32];
  // Prints the raw pattern in lowercase, without prefix or padding: i64(-1):hexstring() gives
  // "ffffffffffffffff".
  const int length = std::snprintf(text, sizeof text, "%" PRIx64, argument<Kind>(L, 1));
  if (length < 0 || static_cast<size_t>(length) >= sizeof text) {
    return luaL_error(L, "%s", Kind::kHexError);
  }
  lua_pushlstring(L, text, static_cast<size_t>(length));
  return 1;
}

// Fills the kind's metatable, which is on top of the stack.
template <class Kind>
void fillMetatable(lua_State* L) {
  static const luaL_Reg kEntries[] = {
      {"__tostring", &toText<Kind>}, {"__add", &add<Kind>},           {"__sub", &subtract<Kind>},
      {"__mul", &multiply<Kind>},    {"__div", &divide<Kind, false>}, {"__mod", &divide<Kind, true>},
      {"__unm", &negate<Kind>},      {"__eq", &equal<Kind>},          {"__lt", &lessThan<Kind>},
  };
  for (const luaL_Reg& entry : kEntries) {
    lua_pushcfunction(L, entry.func);
    lua_setfield(L, -2, entry.name);
  }
  // hexstring is the only method reachable by a colon call; any other field read on a value is
  // nil.
  lua_newtable(L);
  lua_pushcfunction(L, &hexText<Kind>);
  lua_setfield(L, -2, "hexstring");
  lua_setfield(L, -2, "__index");
}

template <class Kind>
void createMetatable(lua_State* L) {
  // Only a newly made table is filled; a name already registered keeps its table. Either way the
  // table is popped.
  if (luaL_newmetatable(L, Kind::kName) != 0) {
    fillMetatable<Kind>(L);
  }
  lua_pop(L, 1);
}

const luaL_Reg kStdintModule[] = {
    {"u64", &construct<U64>},
    {"i64", &construct<I64>},
    {nullptr, nullptr},
};

}  // namespace

extern "C" int luaopen_stdint(lua_State* L) {
  createMetatable<U64>(L);
  createMetatable<I64>(L);
  // luaL_register sets the global stdint and package.loaded.stdint to the table and leaves it on
  // the stack as the one result.
  luaL_register(L, "stdint", kStdintModule);
  return 1;
}
