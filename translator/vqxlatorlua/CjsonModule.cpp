// The JSON module of the translator's scripts: the global `cjson`, with the
// functions, settings and texts of Lua CJSON 2.1 (`encode`, `decode`,
// `null`, the seven setting functions and `new`).
//
// Every byte it needs comes from the interpreter: work buffers are userdata
// that only the running call holds (decode's on its stack, encode's in the
// closure that runs the encoding), so that running out of memory is the
// interpreter's memory error, reported by the protected call like any other
// failure, nothing is left behind, and a nested call (from a finalizer run
// by the collector) has buffers of its own. (The packaged module allocates
// its buffers with malloc and ends the process when that fails.)
//
// Errors are raised with longjmp: no frame below holds a C++ object with a
// destructor. Messages carry the calling script's position, as the packaged
// module's do.
#include <cfloat>
#include <cstdarg>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <new>
#include <locale.h>
#include <strings.h>

#include "translator/vqxlatorlua/modules.h"

namespace vqxlator {

namespace {

// The settings of one module table, shared by its functions as their
// upvalue; `new` makes a table with settings of its own.
struct Config {
  int sparseConvert = 0;     // an excessively sparse array becomes an object
  int sparseRatio = 2;       // an array with max > items * ratio ...
  int sparseSafe = 10;       // ... and max > this is excessively sparse
  int encodeMaxDepth = 1000;
  int decodeMaxDepth = 1000;
  int numberPrecision = 14;
  int keepBuffer = 1;        // kept for its setting only: buffers are the interpreter's
  int encodeInvalidNumbers = 0;  // 0 refused, 1 written, 2 written as null
  int decodeInvalidNumbers = 1;
};

Config& configOf(lua_State* L) {
  auto* config = static_cast<Config*>(lua_touserdata(L, lua_upvalueindex(1)));
  if (config == nullptr) luaL_error(L, "BUG: Unable to fetch CJSON configuration");
  return *config;
}

// ------------------------------------------------------------ text buffer

// The encoder runs as a call of its own below `encode` (see there): its
// errors carry the position of the script line that called `encode`, two
// levels up, as the packaged module's carry that of its caller.
[[noreturn]] void encodeRaise(lua_State* L, const char* format, ...) {
  luaL_where(L, 2);
  va_list arguments;
  va_start(arguments, format);
  lua_pushvfstring(L, format, arguments);
  va_end(arguments);
  lua_concat(L, 2);
  lua_error(L);
  std::abort();  // lua_error does not return
}

// A growable text whose bytes are a userdata held in an upvalue slot of the
// running closure, so that it takes no slot of the Lua stack; growing
// replaces the userdata, and the collector takes the old one.
struct Buffer {
  lua_State* L;
  int slot;  // the upvalue pseudo-index
  char* data;
  size_t length;
  size_t capacity;
};

void bufferInit(Buffer& b, lua_State* L, int slot, size_t capacity) {
  b.L = L;
  b.slot = slot;
  b.capacity = capacity < 64 ? 64 : capacity;
  b.data = static_cast<char*>(lua_newuserdata(L, b.capacity));
  lua_replace(L, slot);
  b.length = 0;
}

// Needs one free stack slot, for the new userdata on its way to the
// upvalue.
void bufferReserve(Buffer& b, size_t more) {
  if (more <= b.capacity - b.length) return;
  if (more > (SIZE_MAX - b.length) / 2) encodeRaise(b.L, "not enough memory");
  size_t capacity = b.capacity;
  while (capacity - b.length < more) capacity = capacity * 2;
  char* data = static_cast<char*>(lua_newuserdata(b.L, capacity));
  std::memcpy(data, b.data, b.length);
  lua_replace(b.L, b.slot);
  b.data = data;
  b.capacity = capacity;
}

void bufferAdd(Buffer& b, const char* bytes, size_t count) {
  bufferReserve(b, count);
  std::memcpy(b.data + b.length, bytes, count);
  b.length += count;
}

void bufferAddChar(Buffer& b, char c) {
  bufferReserve(b, 1);
  b.data[b.length++] = c;
}

// ------------------------------------------------------------ numbers

// The "C" locale, so that neither direction depends on the host's locale.
locale_t cLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

// A 32-bit conversion of a double as the x86-64 instruction makes it: a
// value out of range gives INT_MIN.
int truncatedInt(double value) {
  if (value >= -2147483648.0 && value < 2147483648.0) return static_cast<int>(value);
  return INT_MIN;
}

// ------------------------------------------------------------ encode

// Escapes: control characters, the quote, the backslash, "/" and DEL.
const char* escapeOf(unsigned char c) {
  static const char* const kControl[32] = {
      "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
      "\\b",     "\\t",     "\\n",     "\\u000b", "\\f",     "\\r",     "\\u000e", "\\u000f",
      "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
      "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f"};
  if (c < 32) return kControl[c];
  if (c == '"') return "\\\"";
  if (c == '\\') return "\\\\";
  if (c == '/') return "\\/";
  if (c == 0x7F) return "\\u007f";
  return nullptr;
}

[[noreturn]] void encodeError(lua_State* L, int index, const char* reason) {
  encodeRaise(L, "Cannot serialise %s: %s", lua_typename(L, lua_type(L, index)), reason);
}

void encodeString(lua_State* L, Buffer& b, int index) {
  size_t length = 0;
  const char* text = lua_tolstring(L, index, &length);
  bufferReserve(b, 2);
  b.data[b.length++] = '"';
  for (size_t i = 0; i < length; ++i) {
    const char* escape = escapeOf(static_cast<unsigned char>(text[i]));
    if (escape != nullptr) {
      bufferAdd(b, escape, std::strlen(escape));
    } else {
      bufferAddChar(b, text[i]);
    }
  }
  bufferAddChar(b, '"');
}

void encodeNumber(lua_State* L, const Config& config, Buffer& b, int index) {
  const double number = lua_tonumber(L, index);
  if (config.encodeInvalidNumbers == 0) {
    if (std::isinf(number) || std::isnan(number)) encodeError(L, index, "must not be NaN or Inf");
  } else if (config.encodeInvalidNumbers == 1) {
    // Infinities are written as the number format gives them ("inf",
    // "-inf"); a NaN is always "nan", whatever its sign.
    if (std::isnan(number)) {
      bufferAdd(b, "nan", 3);
      return;
    }
  } else if (std::isinf(number) || std::isnan(number)) {
    bufferAdd(b, "null", 4);
    return;
  }
  char text[32];
  const auto written =
      std::to_chars(text, text + sizeof text, number, std::chars_format::general, config.numberPrecision);
  bufferAdd(b, text, static_cast<size_t>(written.ptr - text));
}

// The table on top as an array: its largest key when every key is an
// integer of at least 1, else -1 (an object). An excessively sparse array
// is an error, or an object when the setting converts it.
int arrayLength(lua_State* L, const Config& config) {
  int largest = 0;
  int items = 0;
  lua_pushnil(L);
  while (lua_next(L, -2) != 0) {
    double key = 0;
    if (lua_type(L, -2) == LUA_TNUMBER && (key = lua_tonumber(L, -2)) != 0 && std::floor(key) == key && key >= 1) {
      if (key > largest) largest = truncatedInt(key);
      ++items;
      lua_pop(L, 1);
      continue;
    }
    lua_pop(L, 2);
    return -1;
  }
  if (config.sparseRatio > 0 && largest > items * config.sparseRatio && largest > config.sparseSafe) {
    if (config.sparseConvert == 0) encodeError(L, -1, "excessively sparse array");
    return -1;
  }
  return largest;
}

void encodeValue(lua_State* L, const Config& config, Buffer& b, int depth);

// Each level holds the table and, for an object, its key: with the three
// slots checked here (a key, its value and a growing buffer), the nesting
// the stack allows is that of the packaged module.
void encodeTable(lua_State* L, const Config& config, Buffer& b, int depth) {
  if (depth > config.encodeMaxDepth || !lua_checkstack(L, 3)) {
    encodeRaise(L, "Cannot serialise, excessive nesting (%d)", depth);
  }
  const int length = arrayLength(L, config);
  if (length > 0) {
    bufferAddChar(b, '[');
    for (int i = 1; i <= length; ++i) {
      if (i > 1) bufferAddChar(b, ',');
      lua_rawgeti(L, -1, i);
      encodeValue(L, config, b, depth);
      lua_pop(L, 1);
    }
    bufferAddChar(b, ']');
    return;
  }
  bufferAddChar(b, '{');
  bool comma = false;
  lua_pushnil(L);
  while (lua_next(L, -2) != 0) {
    if (comma) bufferAddChar(b, ',');
    comma = true;
    const int keyType = lua_type(L, -2);
    if (keyType == LUA_TNUMBER) {
      bufferAddChar(b, '"');
      encodeNumber(L, config, b, -2);
      bufferAdd(b, "\":", 2);
    } else if (keyType == LUA_TSTRING) {
      encodeString(L, b, -2);
      bufferAddChar(b, ':');
    } else {
      encodeError(L, -2, "table key must be a number or string");
    }
    encodeValue(L, config, b, depth);
    lua_pop(L, 1);
  }
  bufferAddChar(b, '}');
}

// The value on top of the stack, appended.
void encodeValue(lua_State* L, const Config& config, Buffer& b, int depth) {
  switch (lua_type(L, -1)) {
    case LUA_TSTRING:
      encodeString(L, b, -1);
      return;
    case LUA_TNUMBER:
      encodeNumber(L, config, b, -1);
      return;
    case LUA_TBOOLEAN:
      if (lua_toboolean(L, -1)) {
        bufferAdd(b, "true", 4);
      } else {
        bufferAdd(b, "false", 5);
      }
      return;
    case LUA_TTABLE:
      encodeTable(L, config, b, depth + 1);
      return;
    case LUA_TNIL:
      bufferAdd(b, "null", 4);
      return;
    case LUA_TLIGHTUSERDATA:
      if (lua_touserdata(L, -1) == nullptr) {
        bufferAdd(b, "null", 4);
        return;
      }
      break;
    default:
      break;
  }
  encodeError(L, -1, "type not supported");
}

// The closure made by `encode` for one call: upvalue 1 the settings,
// upvalue 2 the output buffer; its one argument is the value. Its frame
// holds the value alone, as the packaged module's does.
int encodeCall(lua_State* L) {
  const Config& config = configOf(L);
  Buffer b;
  bufferInit(b, L, lua_upvalueindex(2), 256);
  encodeValue(L, config, b, 0);
  lua_pushlstring(L, b.data, b.length);
  return 1;
}

// The output buffer lives in a closure of this call's own, which runs the
// encoding and which nothing else holds: the buffer takes no slot of the
// stack that bounds the nesting, a nested encode (from a finalizer) has its
// own, and an error leaves both to the collector.
int encode(lua_State* L) {
  configOf(L);
  luaL_argcheck(L, lua_gettop(L) == 1, 1, "expected 1 argument");
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushnil(L);
  lua_pushcclosure(L, &encodeCall, 2);
  lua_insert(L, 1);
  lua_call(L, 1, 1);
  return 1;
}

// ------------------------------------------------------------ decode

enum Token { kObjBegin, kObjEnd, kArrBegin, kArrEnd, kString, kNumber, kBoolean, kNull, kColon, kComma, kEnd,
             kWhitespace, kError, kUnknown };

const char* const kTokenNames[] = {"T_OBJ_BEGIN", "T_OBJ_END", "T_ARR_BEGIN", "T_ARR_END", "T_STRING",
                                   "T_NUMBER",    "T_BOOLEAN", "T_NULL",      "T_COLON",   "T_COMMA",
                                   "T_END",       "T_WHITESPACE", "T_ERROR",  "T_UNKNOWN"};

struct Parse {
  const Config* config;
  const char* data;
  const char* at;
  int depth;
  char* text;  // decoded string token (room for the whole input)
};

struct Lexeme {
  Token type;
  size_t index;
  const char* error;  // kError
  double number;
  bool boolean;
  size_t textLength;  // kString: bytes in Parse::text
};

Token tokenOf(unsigned char c) {
  switch (c) {
    case '{': return kObjBegin;
    case '}': return kObjEnd;
    case '[': return kArrBegin;
    case ']': return kArrEnd;
    case ':': return kColon;
    case ',': return kComma;
    case '\0': return kEnd;
    case ' ': case '\t': case '\n': case '\r': return kWhitespace;
    case 'f': case 'i': case 'I': case 'n': case 'N': case 't': case '"': case '+': case '-':
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
      return kUnknown;
    default: return kError;
  }
}

void setError(Parse& p, Lexeme& t, const char* error) {
  t.type = kError;
  t.index = static_cast<size_t>(p.at - p.data);
  t.error = error;
}

// A number that strict JSON refuses (a sign "+", hex, leading zeros, inf,
// nan); only those are read when the token starts with another letter.
bool isInvalidNumber(const char* p) {
  if (*p == '+') return true;
  if (*p == '-') ++p;
  if (*p == '0') {
    const int next = p[1];
    return (next | 0x20) == 'x' || ('0' <= next && next <= '9');
  }
  if (*p <= '9') return false;
  return strncasecmp(p, "inf", 3) == 0 || strncasecmp(p, "nan", 3) == 0;
}

void numberToken(Parse& p, Lexeme& t) {
  char* end = nullptr;
  t.type = kNumber;
  const locale_t c = cLocale();
  t.number = c != static_cast<locale_t>(nullptr) ? strtod_l(p.at, &end, c) : std::strtod(p.at, &end);
  if (end == p.at) {
    setError(p, t, "invalid number");
  } else {
    p.at = end;
  }
}

int hexDigit(char c) {
  if ('0' <= c && c <= '9') return c - '0';
  c = static_cast<char>(c | 0x20);
  if ('a' <= c && c <= 'f') return 10 + c - 'a';
  return -1;
}

int hex4(const char* hex) {
  int value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hexDigit(hex[i]);
    if (digit < 0) return -1;
    value = (value << 4) + digit;
  }
  return value;
}

size_t toUtf8(char* out, int code) {
  if (code <= 0x7F) {
    out[0] = static_cast<char>(code);
    return 1;
  }
  if (code <= 0x7FF) {
    out[0] = static_cast<char>((code >> 6) | 0xC0);
    out[1] = static_cast<char>((code & 0x3F) | 0x80);
    return 2;
  }
  if (code <= 0xFFFF) {
    out[0] = static_cast<char>((code >> 12) | 0xE0);
    out[1] = static_cast<char>(((code >> 6) & 0x3F) | 0x80);
    out[2] = static_cast<char>((code & 0x3F) | 0x80);
    return 3;
  }
  if (code <= 0x1FFFFF) {
    out[0] = static_cast<char>((code >> 18) | 0xF0);
    out[1] = static_cast<char>(((code >> 12) & 0x3F) | 0x80);
    out[2] = static_cast<char>(((code >> 6) & 0x3F) | 0x80);
    out[3] = static_cast<char>((code & 0x3F) | 0x80);
    return 4;
  }
  return 0;
}

// A \u escape at p.at (a surrogate pair takes two); false when invalid.
bool unicodeEscape(Parse& p, Lexeme& t) {
  int code = hex4(p.at + 2);
  if (code < 0) return false;
  size_t escapeLength = 6;
  if ((code & 0xF800) == 0xD800) {
    if ((code & 0x400) != 0) return false;
    if (p.at[6] != '\\' || p.at[7] != 'u') return false;
    const int low = hex4(p.at + 8);
    if (low < 0 || (low & 0xFC00) != 0xDC00) return false;
    code = (((code & 0x3FF) << 10) | (low & 0x3FF)) + 0x10000;
    escapeLength = 12;
  }
  const size_t length = toUtf8(p.text + t.textLength, code);
  if (length == 0) return false;
  t.textLength += length;
  p.at += escapeLength;
  return true;
}

char unescaped(char c) {
  switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 't': return '\t';
    case 'n': return '\n';
    case 'f': return '\f';
    case 'r': return '\r';
    case 'u': return 'u';
    default: return '\0';
  }
}

void stringToken(Parse& p, Lexeme& t) {
  ++p.at;  // the opening quote
  t.textLength = 0;
  char c = 0;
  while ((c = *p.at) != '"') {
    if (c == '\0') {
      setError(p, t, "unexpected end of string");
      return;
    }
    if (c == '\\') {
      c = unescaped(p.at[1]);
      if (c == 'u') {
        if (unicodeEscape(p, t)) continue;
        setError(p, t, "invalid unicode escape code");
        return;
      }
      if (c == '\0') {
        setError(p, t, "invalid escape code");
        return;
      }
      ++p.at;
    }
    p.text[t.textLength++] = c;
    ++p.at;
  }
  ++p.at;  // the closing quote
  t.type = kString;
}

void nextToken(Parse& p, Lexeme& t) {
  unsigned char c = 0;
  for (;;) {
    c = static_cast<unsigned char>(*p.at);
    t.type = tokenOf(c);
    if (t.type != kWhitespace) break;
    ++p.at;
  }
  t.index = static_cast<size_t>(p.at - p.data);
  if (t.type == kError) {
    setError(p, t, "invalid token");
    return;
  }
  if (t.type == kEnd) return;
  if (t.type != kUnknown) {
    ++p.at;
    return;
  }
  if (c == '"') {
    stringToken(p, t);
  } else if (c == '-' || ('0' <= c && c <= '9')) {
    if (p.config->decodeInvalidNumbers == 0 && isInvalidNumber(p.at)) {
      setError(p, t, "invalid number");
    } else {
      numberToken(p, t);
    }
  } else if (std::strncmp(p.at, "true", 4) == 0) {
    t.type = kBoolean;
    t.boolean = true;
    p.at += 4;
  } else if (std::strncmp(p.at, "false", 5) == 0) {
    t.type = kBoolean;
    t.boolean = false;
    p.at += 5;
  } else if (std::strncmp(p.at, "null", 4) == 0) {
    t.type = kNull;
    p.at += 4;
  } else if (p.config->decodeInvalidNumbers != 0 && isInvalidNumber(p.at)) {
    numberToken(p, t);
  } else {
    setError(p, t, "invalid token");
  }
}

[[noreturn]] void parseError(lua_State* L, const char* expected, const Lexeme& t) {
  const char* found = t.type == kError ? t.error : kTokenNames[t.type];
  luaL_error(L, "Expected %s but found %s at character %d", expected, found, static_cast<int>(t.index + 1));
  std::abort();  // luaL_error does not return
}

void descend(lua_State* L, Parse& p, int slots) {
  ++p.depth;
  if (p.depth <= p.config->decodeMaxDepth && lua_checkstack(L, slots)) return;
  luaL_error(L, "Found too many nested data structures (%d) at character %d", p.depth,
             static_cast<int>(p.at - p.data));
}

void parseValue(lua_State* L, Parse& p, Lexeme& t);

void parseObject(lua_State* L, Parse& p) {
  Lexeme t{};
  descend(L, p, 3);
  lua_newtable(L);
  nextToken(p, t);
  if (t.type == kObjEnd) {
    --p.depth;
    return;
  }
  for (;;) {
    if (t.type != kString) parseError(L, "object key string", t);
    lua_pushlstring(L, p.text, t.textLength);
    nextToken(p, t);
    if (t.type != kColon) parseError(L, "colon", t);
    nextToken(p, t);
    parseValue(L, p, t);
    lua_rawset(L, -3);
    nextToken(p, t);
    if (t.type == kObjEnd) {
      --p.depth;
      return;
    }
    if (t.type != kComma) parseError(L, "comma or object end", t);
    nextToken(p, t);
  }
}

void parseArray(lua_State* L, Parse& p) {
  Lexeme t{};
  descend(L, p, 2);
  lua_newtable(L);
  nextToken(p, t);
  if (t.type == kArrEnd) {
    --p.depth;
    return;
  }
  for (int i = 1;; ++i) {
    parseValue(L, p, t);
    lua_rawseti(L, -2, i);
    nextToken(p, t);
    if (t.type == kArrEnd) {
      --p.depth;
      return;
    }
    if (t.type != kComma) parseError(L, "comma or array end", t);
    nextToken(p, t);
  }
}

void parseValue(lua_State* L, Parse& p, Lexeme& t) {
  switch (t.type) {
    case kString:
      lua_pushlstring(L, p.text, t.textLength);
      return;
    case kNumber:
      lua_pushnumber(L, t.number);
      return;
    case kBoolean:
      lua_pushboolean(L, t.boolean ? 1 : 0);
      return;
    case kObjBegin:
      parseObject(L, p);
      return;
    case kArrBegin:
      parseArray(L, p);
      return;
    case kNull:
      lua_pushlightuserdata(L, nullptr);
      return;
    default:
      parseError(L, "value", t);
  }
}

int decode(lua_State* L) {
  const Config& config = configOf(L);
  luaL_argcheck(L, lua_gettop(L) == 1, 1, "expected 1 argument");
  size_t length = 0;
  Parse p{};
  p.config = &config;
  p.data = luaL_checklstring(L, 1, &length);
  p.at = p.data;
  if (length >= 2 && (p.data[0] == '\0' || p.data[1] == '\0')) {
    luaL_error(L, "JSON parser does not support UTF-16 or UTF-32");
  }
  // A decoded text is never longer than the input. One userdata holds a
  // copy of the input and the room for a decoded text and takes the
  // argument's place, so that the nesting the stack allows is that of a
  // frame holding the argument alone.
  if (length + 1 > SIZE_MAX / 2) luaL_error(L, "not enough memory");
  char* room = static_cast<char*>(lua_newuserdata(L, 2 * (length + 1)));
  std::memcpy(room, p.data, length + 1);
  lua_replace(L, 1);
  p.data = room;
  p.at = room;
  p.text = room + length + 1;
  Lexeme t{};
  nextToken(p, t);
  parseValue(L, p, t);
  nextToken(p, t);
  if (t.type != kEnd) parseError(L, "the end", t);
  return 1;
}

// ------------------------------------------------------------ settings

// The setting's arguments padded with nil up to `count`; more is an error.
Config& settingArguments(lua_State* L, int count) {
  luaL_argcheck(L, lua_gettop(L) <= count, count + 1, "found too many arguments");
  while (lua_gettop(L) < count) lua_pushnil(L);
  return configOf(L);
}

// An integer setting: a non-nil argument is stored when it lies in
// [low, high]; the setting is pushed. (A range error names argument 1
// whichever argument it is, as the packaged module's does.)
void integerSetting(lua_State* L, int index, int& setting, int low, int high) {
  if (!lua_isnil(L, index)) {
    const int value = static_cast<int>(luaL_checkinteger(L, index));
    char message[64];
    std::snprintf(message, sizeof message, "expected integer between %d and %d", low, high);
    luaL_argcheck(L, low <= value && value <= high, 1, message);
    setting = value;
  }
  lua_pushinteger(L, setting);
}

// An option setting: a boolean, or one of the option names (by default
// "off" and "on"); the setting is pushed as a boolean when it is off or on,
// else as its name.
void optionSetting(lua_State* L, int index, int& setting, const char* const* options = nullptr) {
  static const char* const kOnOff[] = {"off", "on", nullptr};
  if (options == nullptr) options = kOnOff;
  if (!lua_isnil(L, index)) {
    if (lua_isboolean(L, index)) {
      setting = lua_toboolean(L, index);
    } else {
      setting = luaL_checkoption(L, index, nullptr, options);
    }
  }
  if (setting == 0 || setting == 1) {
    lua_pushboolean(L, setting);
  } else {
    lua_pushstring(L, options[setting]);
  }
}

int encodeSparseArray(lua_State* L) {
  Config& config = settingArguments(L, 3);
  optionSetting(L, 1, config.sparseConvert);
  integerSetting(L, 2, config.sparseRatio, 0, INT_MAX);
  integerSetting(L, 3, config.sparseSafe, 0, INT_MAX);
  return 3;
}

int encodeMaxDepth(lua_State* L) {
  Config& config = settingArguments(L, 1);
  integerSetting(L, 1, config.encodeMaxDepth, 1, INT_MAX);
  return 1;
}

int decodeMaxDepth(lua_State* L) {
  Config& config = settingArguments(L, 1);
  integerSetting(L, 1, config.decodeMaxDepth, 1, INT_MAX);
  return 1;
}

int encodeNumberPrecision(lua_State* L) {
  Config& config = settingArguments(L, 1);
  integerSetting(L, 1, config.numberPrecision, 1, 14);
  return 1;
}

int encodeKeepBuffer(lua_State* L) {
  Config& config = settingArguments(L, 1);
  optionSetting(L, 1, config.keepBuffer);
  return 1;
}

int encodeInvalidNumbers(lua_State* L) {
  static const char* const kOptions[] = {"off", "on", "null", nullptr};
  Config& config = settingArguments(L, 1);
  optionSetting(L, 1, config.encodeInvalidNumbers, kOptions);
  return 1;
}

int decodeInvalidNumbers(lua_State* L) {
  Config& config = settingArguments(L, 1);
  optionSetting(L, 1, config.decodeInvalidNumbers);
  return 1;
}

int newModule(lua_State* L);

const luaL_Reg kFunctions[] = {{"encode", &encode},
                               {"decode", &decode},
                               {"encode_sparse_array", &encodeSparseArray},
                               {"encode_max_depth", &encodeMaxDepth},
                               {"decode_max_depth", &decodeMaxDepth},
                               {"encode_number_precision", &encodeNumberPrecision},
                               {"encode_keep_buffer", &encodeKeepBuffer},
                               {"encode_invalid_numbers", &encodeInvalidNumbers},
                               {"decode_invalid_numbers", &decodeInvalidNumbers},
                               {"new", &newModule},
                               {nullptr, nullptr}};

// A module table with settings of its own, at their defaults.
int newModule(lua_State* L) {
  lua_newtable(L);
  new (lua_newuserdata(L, sizeof(Config))) Config();
  for (const luaL_Reg* f = kFunctions; f->name != nullptr; ++f) {
    lua_pushvalue(L, -1);
    lua_pushcclosure(L, f->func, 1);
    lua_setfield(L, -3, f->name);
  }
  lua_pop(L, 1);
  lua_pushlightuserdata(L, nullptr);
  lua_setfield(L, -2, "null");
  lua_pushliteral(L, "cjson");
  lua_setfield(L, -2, "_NAME");
  lua_pushliteral(L, "2.1.0");
  lua_setfield(L, -2, "_VERSION");
  return 1;
}

}  // namespace

// The module table also becomes the global `cjson`, which the scripts use;
// like the packaged opener, it is not entered in package.loaded.
int openCjson(lua_State* L) {
  newModule(L);
  lua_pushvalue(L, -1);
  lua_setglobal(L, "cjson");
  return 1;
}

}  // namespace vqxlator
