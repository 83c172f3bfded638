// In-place JSON text writer and reader. The writer moves the tail of the
// text inside its buffer, the reader returns positions into the text, and
// numbers are formatted in a small stack scratch buffer. The reader follows
// nesting without recursion; only a text nested deeper than 1024 levels
// makes it allocate (one bit per further level).
#include "status/errors/jsontext.h"
#include "status/errors/jsontextString.h"

#include <locale.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace jsontext {
namespace {

constexpr size_t kNumberScratch = 64;
// One bit per open container: set for an object, clear for an array. The
// first 1024 levels live on the stack, deeper ones in a heap block that grows
// with the depth, so any nesting the text holds is followed.
class ContainerKinds {
 public:
  ContainerKinds() noexcept = default;
  ContainerKinds(const ContainerKinds&) = delete;
  ContainerKinds& operator=(const ContainerKinds&) = delete;
  ~ContainerKinds() { std::free(heap_); }

  // false when memory for a deeper level cannot be had.
  bool push(uint64_t depth, bool isObject) noexcept {
    const uint64_t word = depth / 64;
    if (word >= kLocalWords + heapWords_) {
      const uint64_t words = std::max<uint64_t>(heapWords_ * 2, kLocalWords);
      auto* grown = static_cast<uint64_t*>(std::realloc(heap_, words * sizeof(uint64_t)));
      if (grown == nullptr) return false;
      heap_ = grown;
      heapWords_ = words;
    }
    uint64_t& bits = word < kLocalWords ? local_[word] : heap_[word - kLocalWords];
    const uint64_t bit = uint64_t{1} << (depth % 64);
    bits = isObject ? (bits | bit) : (bits & ~bit);
    return true;
  }
  bool isObject(uint64_t depth) const noexcept {
    const uint64_t word = depth / 64;
    const uint64_t bits = word < kLocalWords ? local_[word] : heap_[word - kLocalWords];
    return ((bits >> (depth % 64)) & 1U) != 0;
  }

 private:
  static constexpr uint64_t kLocalWords = 1024 / 64;
  uint64_t local_[kLocalWords] = {};
  uint64_t* heap_ = nullptr;
  uint64_t heapWords_ = 0;
};

bool isBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

template <typename P>
P skipBlanks(P p) noexcept {
  while (isBlank(*p)) ++p;
  return p;
}

int hexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ---------------------------------------------------------------- writing

enum class Room { kOk, kNoRoom, kNotWritable };

// The two-character escape letter of a byte, or 0 when it has none.
constexpr char shortEscape(unsigned char c) noexcept {
  switch (c) {
    case '\b': return 'b';
    case '\t': return 't';
    case '\n': return 'n';
    case '\f': return 'f';
    case '\r': return 'r';
    case '"': return '"';
    case '\\': return '\\';
    default: return 0;
  }
}

constexpr bool needsUnicodeEscape(unsigned char c) noexcept { return c < 32 || c == 127; }

// Written length of every byte: 1 verbatim, 2 for a short escape, 6 for \u00XX.
struct EscapeLengths {
  unsigned char of[256];
  constexpr EscapeLengths() : of{} {
    for (int c = 0; c < 256; ++c) {
      const auto byte = static_cast<unsigned char>(c);
      of[c] = shortEscape(byte) ? 2 : needsUnicodeEscape(byte) ? 6 : 1;
    }
  }
};
constexpr EscapeLengths kEscapeLengths;

size_t escapedLength(const char* s, size_t n) noexcept {
  size_t total = 0;
  for (size_t i = 0; i < n; ++i) total += kEscapeLengths.of[static_cast<unsigned char>(s[i])];
  return total;
}

// Writes n bytes escaped; `written` is their escaped length (n when none
// needs an escape, so they are copied as they are).
char* writeEscaped(char* out, const char* s, size_t n, size_t written) noexcept {
  if (written == n) {
    std::memcpy(out, s, n);
    return out + n;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (const char letter = shortEscape(c)) {
      *out++ = '\\';
      *out++ = letter;
    } else if (needsUnicodeEscape(c)) {
      *out++ = '\\';
      *out++ = 'u';
      *out++ = '0';
      *out++ = '0';
      *out++ = kHex[c >> 4];
      *out++ = kHex[c & 15];
    } else {
      *out++ = static_cast<char>(c);
    }
  }
  return out;
}

// A value to write: verbatim bytes, or bytes escaped between quotation marks.
struct Piece {
  const char* bytes;
  size_t length;
  bool quoted;
};

// Opens n bytes at the cursor, adding the comma its neighbours call for.
// On success *start is where the n bytes go. The text is untouched unless
// the result is kOk. `end` is the sentinel's position when the owner keeps
// it in the buffer's last byte; otherwise the sentinel is found by walking
// the free room, never past `last` when the owner names its last byte.
Room makeRoom(char* cursor, size_t n, char** start, const char* end, const char* last) noexcept {
  char* at = cursor;
  bool commaBefore = false;
  bool commaAfter = false;
  const char c = *cursor;
  if (c == '}' || c == ']') {
    const char open = c == '}' ? '{' : '[';
    const char* before = cursor - 1;
    while (isBlank(*before)) --before;
    commaBefore = *before != open;
  } else if (c == '{' || c == '[') {
    const char close = c == '{' ? '}' : ']';
    at = cursor + 1;
    commaAfter = *skipBlanks(at) != close;
  } else if (c != '\0') {
    commaBefore = true;
  }

  char* const terminator = at + std::strlen(at);
  const char* sentinel = end;
  if (sentinel == nullptr) {
    if (last != nullptr && last <= terminator) return Room::kNotWritable;
    sentinel = terminator + 1;
    while (*sentinel == '\0' && sentinel != last) ++sentinel;
  } else if (sentinel <= terminator) {
    return Room::kNotWritable;
  }
  if (*sentinel != kSentinel) return Room::kNotWritable;
  const size_t room = static_cast<size_t>(sentinel - terminator - 1);
  const size_t total = n + (commaBefore || commaAfter ? 1 : 0);
  if (total < n || room < total) return Room::kNoRoom;

  std::memmove(at + total, at, static_cast<size_t>(terminator - at) + 1);
  if (commaBefore) {
    *at = ',';
    *start = at + 1;
  } else {
    if (commaAfter) at[n] = ',';
    *start = at;
  }
  return Room::kOk;
}

struct Inserted {
  char* end;
  Room room;
};

Inserted insertPiece(char* cursor, const char* name, const Piece& value, const char* end = nullptr,
                     const char* last = nullptr) noexcept {
  if (cursor == nullptr) return {nullptr, Room::kNotWritable};
  const size_t nameLength = name ? std::strlen(name) : 0;
  const size_t nameWritten = name ? escapedLength(name, nameLength) : 0;
  const size_t valueWritten = value.quoted ? escapedLength(value.bytes, value.length) : value.length;
  const size_t n = (name ? 3 + nameWritten : 0) + (value.quoted ? 2 : 0) + valueWritten;
  char* out = nullptr;
  const Room room = makeRoom(cursor, n, &out, end, last);
  if (room != Room::kOk) return {nullptr, room};
  if (name) {
    *out++ = '"';
    out = writeEscaped(out, name, nameLength, nameWritten);
    *out++ = '"';
    *out++ = ':';
  }
  if (value.quoted) {
    *out++ = '"';
    out = writeEscaped(out, value.bytes, value.length, valueWritten);
    *out++ = '"';
  } else {
    std::memcpy(out, value.bytes, value.length);
    out += value.length;
  }
  return {out, Room::kOk};
}

// The growth loop: insert, and while the insert fails, let the owner grow
// (a grown buffer is laid out afresh, so growth also answers a buffer whose
// sentinel was not found).
char* addPiece(char* cursor, const char* name, const Piece& value, const Grower& grower) noexcept {
  while (cursor != nullptr) {
    const char* end = grower.end != nullptr ? grower.end(grower.context) : nullptr;
    const char* last = grower.last != nullptr ? grower.last(grower.context) : nullptr;
    const Inserted inserted = insertPiece(cursor, name, value, end, last);
    if (inserted.end != nullptr) return inserted.end;
    if (grower.grow == nullptr) return nullptr;
    cursor = grower.grow(cursor, grower.context);
  }
  return nullptr;
}

Piece textPiece(const char* text) noexcept {
  // A missing text is written as the empty string.
  return {text ? text : "", text ? std::strlen(text) : 0, true};
}

Piece rawPiece(const char* raw) noexcept {
  // A missing raw value is written as null so that the text stays JSON.
  return raw ? Piece{raw, std::strlen(raw), false} : Piece{"null", 4, false};
}

Piece boolPiece(bool flag) noexcept { return flag ? Piece{"true", 4, false} : Piece{"false", 5, false}; }

constexpr Piece kEmptyObject{"{}", 2, false};
constexpr Piece kEmptyArray{"[]", 2, false};

// The decimal digits of an integer, as "%i", "%u" and "%lu" print them.
template <typename T>
Piece numberPiece(char (&scratch)[kNumberScratch], T value) noexcept {
  const auto result = std::to_chars(scratch, scratch + sizeof scratch, value);
  return {scratch, static_cast<size_t>(result.ptr - scratch), false};
}

// ---------------------------------------------------------------- reading

struct Failure {
  int32_t error = 0;
  const char* at = nullptr;
};

// Bytes that a string body holds as they are: not a control character or
// the terminator, not the quotation mark, not the backslash.
struct PlainInString {
  bool is[256];
  constexpr PlainInString() : is{} {
    for (int c = 32; c < 256; ++c) is[c] = c != '"' && c != '\\';
  }
};
constexpr PlainInString kPlainInString;

// Scans a string at its opening quotation mark; returns the position after
// the closing one, or null with the failure.
const char* scanString(const char* p, Failure* failure) noexcept {
  if (*p != '"') {
    *failure = {Value::kNotString, p};
    return nullptr;
  }
  ++p;
  for (;;) {
    // Ordinary characters are passed over in one tight loop.
    while (kPlainInString.is[static_cast<unsigned char>(*p)]) ++p;
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"') return p + 1;
    if (c < 32) {  // a control character, or the end of the text
      *failure = {Value::kNotString, p};
      return nullptr;
    }
    ++p;
    if (c != '\\') continue;
    switch (*p) {
      case '"': case '/': case '\\': case 'b': case 'f': case 'n': case 'r': case 't':
        ++p;
        break;
      case 'u':
        ++p;
        for (int i = 0; i < 4; ++i, ++p) {
          if (hexValue(*p) < 0) {
            *failure = {*p == '\0' ? Value::kNotString : Value::kBadEscape, p};
            return nullptr;
          }
        }
        break;
      case '\0':
        *failure = {Value::kNotString, p};
        return nullptr;
      default:
        *failure = {Value::kBadEscape, p};
        return nullptr;
    }
  }
}

// Lenient number: '-' or a digit, digits, optionally '.' and digits,
// optionally 'e'/'E' with a sign or a digit and digits.
const char* scanNumber(const char* p, bool* real) noexcept {
  *real = false;
  if (*p == '-') {
    ++p;
  } else if (!isDigit(*p)) {
    return nullptr;
  }
  while (isDigit(*p)) ++p;
  if (*p == '.') {
    *real = true;
    ++p;
    while (isDigit(*p)) ++p;
  }
  if ((*p == 'e' || *p == 'E') && (p[1] == '+' || p[1] == '-' || isDigit(p[1]))) {
    *real = true;
    p += 2;
    while (isDigit(*p)) ++p;
  }
  return p;
}

const char* matchLiteral(const char* p, const char* literal) noexcept {
  for (; *literal != '\0'; ++p, ++literal) {
    if (*p != *literal) return nullptr;
  }
  return p;
}

void setError(Value* value, int32_t error, const char* at) noexcept {
  *value = Value{};
  value->kind = Value::kError;
  value->start = at;
  value->length = static_cast<uint64_t>(error);
}

// Reads one value without recursion. Dispatching on the first character
// gives the same result as trying every kind in turn and keeping the error
// that got furthest: every other kind fails at the first character.
const char* parse(const char* p, Value* out, bool shallow) noexcept {
  Value local;
  Value& value = out ? *out : local;
  value = Value{};
  if (p == nullptr) {
    setError(&value, Value::kNoText, nullptr);
    return nullptr;
  }

  ContainerKinds kinds;
  uint64_t depth = 0;
  const char* root = nullptr;
  auto topIsObject = [&]() noexcept { return kinds.isObject(depth - 1); };
  auto fail = [&](int32_t error, const char* at) noexcept -> const char* {
    setError(&value, error, at);
    return nullptr;
  };

  p = skipBlanks(p);
  bool atMember = false;  // true when p is at a member name rather than a value
  for (;;) {
    if (atMember) {
      if (*p == '\0') return fail(Value::kNotObject, p);
      Failure failure;
      const char* end = scanString(p, &failure);
      if (end == nullptr) return fail(failure.error, failure.at);
      p = skipBlanks(end);
      if (*p == '\0') return fail(Value::kNotObject, p);
      if (*p != ':') return fail(Value::kMissingColon, p);
      p = skipBlanks(p + 1);
      atMember = false;
    }

    // A value starts at p (blanks skipped).
    const char c = *p;
    if (c == '\0' && depth > 0) return fail(topIsObject() ? Value::kNotObject : Value::kNotArray, p);
    if (c == '{' || c == '[') {
      const bool isObject = c == '{';
      if (depth == 0) {
        value.kind = isObject ? Value::kObject : Value::kArray;
        value.start = p;
        if (shallow) return p;
        root = p;
      }
      if (!kinds.push(depth, isObject)) return fail(isObject ? Value::kNotObject : Value::kNotArray, p);
      ++depth;
      p = skipBlanks(p + 1);
      if (*p != (isObject ? '}' : ']')) {
        atMember = isObject;
        continue;
      }
      ++p;
      --depth;
    } else if (c == '"') {
      Failure failure;
      const char* end = scanString(p, &failure);
      if (end == nullptr) return fail(failure.error, failure.at);
      if (depth == 0) {
        value.kind = Value::kString;
        value.start = p + 1;
        value.length = static_cast<uint64_t>(end - p - 2);
      }
      p = end;
    } else if (bool real = false; const char* end = scanNumber(p, &real)) {
      if (depth == 0) {
        value.kind = Value::kNumber;
        value.start = p;
        value.length = static_cast<uint64_t>(end - p);
        value.real = real;
      }
      p = end;
    } else if (const char* literal = c == 't' ? matchLiteral(p, "true") : matchLiteral(p, "false")) {
      if (depth == 0) {
        value.kind = Value::kBool;
        value.start = reinterpret_cast<const char*>(static_cast<uintptr_t>(c == 't' ? 1 : 0));
      }
      p = literal;
    } else if (const char* null = matchLiteral(p, "null")) {
      if (depth == 0) {
        value.kind = Value::kNull;
        value.start = p;
      }
      p = null;
    } else {
      return fail(Value::kNotString, p);
    }

    // After a complete value: close containers, or move to the next entry.
    for (;;) {
      if (depth == 0) {
        if (root != nullptr) value.start = root;
        return p;
      }
      const bool isObject = topIsObject();
      p = skipBlanks(p);
      if (*p == (isObject ? '}' : ']')) {
        ++p;
        --depth;
        continue;
      }
      if (*p == ',') {
        p = skipBlanks(p + 1);
        if (*p == '}' || *p == ']') return fail(Value::kTrailingComma, p);
        atMember = isObject;
        break;
      }
      if (*p == '\0') return fail(isObject ? Value::kNotObject : Value::kNotArray, p);
      return fail(Value::kMissingSeparator, p);
    }
  }
}

// Decodes \uXXXX at p (just after the 'u'); false when the digits are missing.
bool readHex4(const char* p, const char* end, uint32_t* code) noexcept {
  uint32_t result = 0;
  for (int i = 0; i < 4; ++i) {
    if (p + i >= end) return false;
    const int digit = hexValue(p[i]);
    if (digit < 0) return false;
    result = result * 16 + static_cast<uint32_t>(digit);
  }
  *code = result;
  return true;
}

int encodeUtf8(uint32_t code, char* out) noexcept {
  if (code < 0x80) {
    out[0] = static_cast<char>(code);
    return 1;
  }
  if (code < 0x800) {
    out[0] = static_cast<char>(0xC0 | (code >> 6));
    out[1] = static_cast<char>(0x80 | (code & 0x3F));
    return 2;
  }
  if (code < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (code >> 12));
    out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (code & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (code >> 18));
  out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (code & 0x3F));
  return 4;
}

// Decodes one character of a string body at p, before end and never past a
// NUL, into out (up to 4 bytes). Returns the byte count, or -1 on a bad or
// incomplete escape.
int decodeOne(const char*& p, const char* end, char* out) noexcept {
  const char c = *p++;
  if (c != '\\') {
    out[0] = c;
    return 1;
  }
  if (p >= end) return -1;
  switch (*p++) {
    case '"': out[0] = '"'; return 1;
    case '/': out[0] = '/'; return 1;
    case '\\': out[0] = '\\'; return 1;
    case 'b': out[0] = '\b'; return 1;
    case 'f': out[0] = '\f'; return 1;
    case 'n': out[0] = '\n'; return 1;
    case 'r': out[0] = '\r'; return 1;
    case 't': out[0] = '\t'; return 1;
    case 'u': break;
    default: return -1;
  }
  uint32_t code = 0;
  if (!readHex4(p, end, &code)) return -1;
  p += 4;
  if (code >= 0xD800 && code <= 0xDFFF) {
    // A surrogate escape combines with the escape that must follow it,
    // whatever that one holds; each part is taken in 16 bits, and only a
    // result beyond four UTF-8 bytes is refused.
    uint32_t low = 0;
    if (p + 1 >= end || p[0] != '\\' || p[1] != 'u' || !readHex4(p + 2, end, &low)) return -1;
    p += 6;
    code = static_cast<uint16_t>(code - 0xD800) * 1024U + static_cast<uint16_t>(low - 0xDC00) + 0x10000U;
    if (code > 0x1FFFFF) return -1;
  }
  return encodeUtf8(code, out);
}

// True when the escaped body [body, end) decodes to exactly name.
bool decodedEquals(const char* body, const char* end, const char* name) noexcept {
  char bytes[4];
  while (body < end) {
    const int n = decodeOne(body, end, bytes);
    if (n < 0) return false;
    for (int i = 0; i < n; ++i, ++name) {
      if (*name == '\0' || *name != bytes[i]) return false;
    }
  }
  return *name == '\0';
}

// Reads a member name at p (blanks skipped) and its colon; returns the
// position of its value.
const char* readMemberName(const char* p, Key* key) noexcept {
  Failure failure;
  const char* end = scanString(p, &failure);
  if (end == nullptr) return nullptr;
  const char* valueAt = skipBlanks(end);
  if (*valueAt != ':') return nullptr;
  // The value is not read here: a text that ends after the colon gives the
  // position of its end, where reading the value fails.
  valueAt = skipBlanks(valueAt + 1);
  if (key != nullptr) {
    key->start = p + 1;
    key->length = static_cast<uint64_t>(end - p - 2);
  }
  return valueAt;
}

template <typename T>
void put(T* out, T value) noexcept {
  if (out != nullptr) *out = value;
}

// The integer scan conversions read the text in place from the number's
// first character, as far as they can: "%i" takes a "0x" prefix as
// hexadecimal and a leading zero as octal, so it may read past the number
// the JSON reader saw ({"n":0x1A} gives 26). strtol and strtoul with the
// scan's base are what the scan conversions use, without first measuring
// the rest of the text; the terminator ends any run of digits. The value is
// cut to 32 bits as the scan stores it into an int (strtol saturates to the
// long range first).
bool scanInteger(const Value& value, int base, bool isSigned, uint64_t* result) noexcept {
  const char* first = value.start;
  char* end = nullptr;
  *result = isSigned ? static_cast<uint64_t>(std::strtol(first, &end, base)) : std::strtoul(first, &end, base);
  return end != first;
}

// The "C" locale, whose decimal point is '.', as the text's numbers are.
locale_t cLocale() noexcept {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

// Reads a real number as "%lg" reads it: strtod semantics, so a value
// beyond the double range is infinity and one below it zero or subnormal,
// correctly rounded. Read in place with '.' as the decimal point, whatever
// the locale: under a decimal-comma locale this gives what reading a copy
// with the point replaced gives, and a number longer than such a copy's
// 63 characters is still read whole instead of cut. The lenient number
// syntax of the reader covers everything strtod reads from its start, so
// reading stops at the number's end.
bool readReal(const Value& value, double* result) noexcept {
  const locale_t locale = cLocale();
  if (locale == static_cast<locale_t>(nullptr)) return false;
  const char* first = value.start;
  char* end = nullptr;
  const double parsed = strtod_l(first, &end, locale);
  if (end == first) return false;
  *result = parsed;
  return true;
}

}  // namespace

// ---------------------------------------------------------------- buffer

char* initBuffer(char* buffer, size_t size, const char* text) noexcept {
  if (buffer == nullptr || size < 2) return nullptr;
  size_t length = 0;
  if (text != nullptr) {
    length = std::strlen(text);
    if (length + 1 >= size) return nullptr;
    std::memmove(buffer, text, length + 1);
  } else {
    length = strnlen(buffer, size);
    if (length + 1 >= size) return nullptr;
  }
  std::memset(buffer + length + 1, 0, size - length - 2);
  buffer[size - 1] = kSentinel;
  // An empty text gives its terminator, where inserts append.
  return length > 0 ? buffer + length - 1 : buffer;
}

char* rootCursor(char* text) noexcept {
  if (text == nullptr || (text[0] != '{' && text[0] != '[')) return nullptr;
  Value value;
  const char* end = parseValue(text, &value);
  return end ? text + (end - text) - 1 : nullptr;
}

// ---------------------------------------------------------------- inserting

char* insertString(char* cursor, const char* name, const char* text) noexcept {
  return insertPiece(cursor, name, textPiece(text)).end;
}

char* insertBool(char* cursor, const char* name, bool flag) noexcept {
  return insertPiece(cursor, name, boolPiece(flag)).end;
}

char* insertInt32(char* cursor, const char* name, int32_t value) noexcept {
  char scratch[kNumberScratch];
  return insertPiece(cursor, name, numberPiece(scratch, value)).end;
}

char* insertInt(char* cursor, const char* name, int32_t value) noexcept { return insertInt32(cursor, name, value); }

char* insertUInt32(char* cursor, const char* name, uint32_t value) noexcept {
  char scratch[kNumberScratch];
  return insertPiece(cursor, name, numberPiece(scratch, value)).end;
}

char* insertUInt64(char* cursor, const char* name, uint64_t value) noexcept {
  char scratch[kNumberScratch];
  return insertPiece(cursor, name, numberPiece(scratch, value)).end;
}

char* insertObject(char* cursor, const char* name) noexcept { return insertPiece(cursor, name, kEmptyObject).end; }

char* insertArray(char* cursor, const char* name) noexcept { return insertPiece(cursor, name, kEmptyArray).end; }

char* insertRaw(char* cursor, const char* name, const char* raw) noexcept {
  return insertPiece(cursor, name, rawPiece(raw)).end;
}

// ---------------------------------------------------------------- adding

char* addString(char* cursor, const char* name, const char* text, const Grower& grower) noexcept {
  return addPiece(cursor, name, textPiece(text), grower);
}

char* addStdString(char* cursor, const char* name, const std::string& text, const Grower& grower) noexcept {
  return addPiece(cursor, name, Piece{text.data(), text.size(), true}, grower);
}

char* addRaw(char* cursor, const char* name, const std::string& raw, const Grower& grower) noexcept {
  // The raw text ends at its first NUL: a NUL inside the buffer's text
  // would cut it.
  return addPiece(cursor, name, rawPiece(raw.c_str()), grower);
}

char* addBool(char* cursor, const char* name, bool flag, const Grower& grower) noexcept {
  return addPiece(cursor, name, boolPiece(flag), grower);
}

char* addInt32(char* cursor, const char* name, int32_t value, const Grower& grower) noexcept {
  char scratch[kNumberScratch];
  return addPiece(cursor, name, numberPiece(scratch, value), grower);
}

char* addUInt16(char* cursor, const char* name, uint16_t value, const Grower& grower) noexcept {
  return addUInt32(cursor, name, value, grower);
}

char* addUInt32(char* cursor, const char* name, uint32_t value, const Grower& grower) noexcept {
  char scratch[kNumberScratch];
  return addPiece(cursor, name, numberPiece(scratch, value), grower);
}

char* addUInt64(char* cursor, const char* name, uint64_t value, const Grower& grower) noexcept {
  char scratch[kNumberScratch];
  return addPiece(cursor, name, numberPiece(scratch, value), grower);
}

char* addObject(char* cursor, const char* name, const Grower& grower) noexcept {
  char* end = addPiece(cursor, name, kEmptyObject, grower);
  return end ? end - 1 : nullptr;
}

char* addArray(char* cursor, const char* name, const Grower& grower) noexcept {
  char* end = addPiece(cursor, name, kEmptyArray, grower);
  return end ? end - 1 : nullptr;
}

char* leaveObject(char* cursor) noexcept { return cursor != nullptr ? cursor + 1 : nullptr; }

char* leaveArray(char* cursor) noexcept { return cursor != nullptr ? cursor + 1 : nullptr; }

// ---------------------------------------------------------------- reading

const char* parseValue(const char* position, Value* value) noexcept { return parse(position, value, false); }

const char* parseValueShallow(const char* position, Value* value) noexcept { return parse(position, value, true); }

const char* findKey(const char* object, const char* name) noexcept {
  if (object == nullptr || name == nullptr) return nullptr;
  const char* p = skipBlanks(object);
  if (*p != '{') return nullptr;
  p = skipBlanks(p + 1);
  if (*p == '}') return nullptr;
  for (;;) {
    Key key;
    const char* valueAt = readMemberName(p, &key);
    if (valueAt == nullptr) return nullptr;
    if (decodedEquals(key.start, key.start + key.length, name)) return valueAt;
    const char* after = parseValue(valueAt, nullptr);
    if (after == nullptr) return nullptr;
    p = skipBlanks(after);
    if (*p != ',') return nullptr;
    p = skipBlanks(p + 1);
  }
}

const char* firstMember(const char* position, Key* key, bool* more) noexcept {
  put(more, false);
  if (position == nullptr) return nullptr;
  const char* p = skipBlanks(position);
  if (*p != '{') return nullptr;
  p = skipBlanks(p + 1);
  if (*p == '}') return p + 1;
  const char* valueAt = readMemberName(p, key);
  if (valueAt != nullptr) put(more, true);
  return valueAt;
}

const char* nextMember(const char* position, Key* key, bool* more) noexcept {
  put(more, false);
  if (position == nullptr) return nullptr;
  const char* p = skipBlanks(position);
  if (*p == '}') return p + 1;
  if (*p != ',') return nullptr;
  const char* valueAt = readMemberName(skipBlanks(p + 1), key);
  if (valueAt != nullptr) put(more, true);
  return valueAt;
}

const char* enterArray(const char* position, bool* more) noexcept {
  put(more, false);
  if (position == nullptr) return nullptr;
  const char* p = skipBlanks(position);
  if (*p != '[') return nullptr;
  p = skipBlanks(p + 1);
  if (*p == ']') return p + 1;
  // Any other character is where the first element is read (the end of the
  // text too, where reading it fails).
  put(more, true);
  return p;
}

const char* firstElement(const char* position, bool* more) noexcept {
  bool flag = false;
  const char* p = enterArray(position, &flag);
  put(more, flag);
  return flag ? p : nullptr;
}

const char* stepElement(const char* position, bool* more) noexcept {
  put(more, false);
  if (position == nullptr) return nullptr;
  const char* p = skipBlanks(position);
  if (*p == ']') return p + 1;
  if (*p != ',') return nullptr;
  p = skipBlanks(p + 1);
  put(more, true);
  return p;
}

const char* nextElement(const char* position, bool* more) noexcept {
  bool flag = false;
  const char* p = stepElement(position, &flag);
  put(more, flag);
  return flag ? p : nullptr;
}

const char* getString(const char* position, const char* defaultText, uint64_t* length, const char** after) noexcept {
  if (position != nullptr) {
    const char* p = skipBlanks(position);
    Failure failure;
    if (*p == '"') {
      if (const char* end = scanString(p, &failure)) {
        put(length, static_cast<uint64_t>(end - p - 2));
        put(after, end);
        return p + 1;
      }
    }
  }
  put(length, static_cast<uint64_t>(defaultText ? std::strlen(defaultText) : 0));
  put(after, static_cast<const char*>(nullptr));
  return defaultText;
}

int32_t getInt32(const char* position, int32_t defaultValue, const char** after) noexcept {
  Value value;
  int32_t result = 0;
  const char* end = parseValue(position, &value);
  if (end != nullptr && Value::toInt32(value, &result)) {
    put(after, end);
    return result;
  }
  put(after, static_cast<const char*>(nullptr));
  return defaultValue;
}

bool Value::toInt32(const Value& value, int32_t* out) noexcept {
  if (value.kind != kNumber || value.start == nullptr) return false;
  if (!value.real) {
    // "%i": base 0, read in place.
    uint64_t parsed = 0;
    if (!scanInteger(value, 0, true, &parsed)) return false;
    put(out, static_cast<int32_t>(static_cast<uint32_t>(parsed)));
    return true;
  }
  double real = 0;
  if (!readReal(value, &real)) return false;
  // Truncated as the processor's conversion gives it: a value outside the
  // range, or NaN, is the "integer indefinite" INT32_MIN.
  put(out, real > -2147483649.0 && real < 2147483648.0 ? static_cast<int32_t>(real) : INT32_MIN);
  return true;
}

bool Value::toUInt32(const Value& value, uint32_t* out) noexcept {
  if (value.kind != kNumber || value.start == nullptr) return false;
  if (!value.real) {
    // "%u": base 10, read in place; a negative number is negated in the
    // unsigned range.
    uint64_t parsed = 0;
    if (!scanInteger(value, 10, false, &parsed)) return false;
    put(out, static_cast<uint32_t>(parsed));
    return true;
  }
  double real = 0;
  if (!readReal(value, &real)) return false;
  // Truncated as the processor's conversion gives it: through a 64-bit
  // integer (whose "integer indefinite" is 2^63 for a value outside its
  // range, or NaN), keeping the low 32 bits.
  const int64_t whole = real >= -9223372036854775808.0 && real < 9223372036854775808.0 ? static_cast<int64_t>(real)
                                                                                        : INT64_MIN;
  put(out, static_cast<uint32_t>(static_cast<uint64_t>(whole)));
  return true;
}

char* unescape(const char* body, uint64_t length, char* output) noexcept {
  if (body == nullptr || output == nullptr) return nullptr;
  const char* end = body + length;
  char* out = output;
  while (body < end && *body != '\0') {
    const int n = decodeOne(body, end, out);
    if (n < 0) return nullptr;
    out += n;
  }
  *out = '\0';
  return out;
}

}  // namespace jsontext
