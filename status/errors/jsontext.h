// In-place JSON text writer and reader over fixed buffers.
//
// A writable buffer holds the text, its NUL terminator, zero bytes of free
// room and the sentinel 'J' in its last byte. Writers insert at a cursor by
// moving the tail of the text and never allocate; when the room runs out the
// add* operations ask the buffer owner's Grower for a bigger buffer. Readers
// walk the text by positions and hand back pointers into it.
#pragma once
#include <cstddef>
#include <cstdint>

namespace jsontext {

inline constexpr char kSentinel = 'J';

// The owner of a growable buffer: its grow function and, optionally, where
// its buffer ends. Inserts find their room by walking from the terminator
// over the zero bytes to the sentinel.
// - end: the position of the sentinel, for an owner that lays out every
//   buffer itself (sentinel in the last byte, zero bytes before it); inserts
//   then take that position instead of walking.
// - last: the last byte of a buffer that someone else lays out (a host's
//   status buffer); the walk stops there and never reads beyond it.
struct Grower {
  char* (*grow)(char* cursor, void* context) = nullptr;
  void* context = nullptr;
  const char* (*end)(const void* context) = nullptr;
  const char* (*last)(const void* context) = nullptr;
};

struct Value {
  enum Kind : int32_t { kError = 0, kNull = 1, kBool = 2, kNumber = 3, kString = 4, kArray = 5, kObject = 6 };
  enum Error : int32_t {
    kNoText = 1,
    kNotString = 2,
    kNotObject = 3,
    kNotArray = 4,
    kMissingColon = 5,
    kMissingSeparator = 6,
    kBadEscape = 7,
    kTrailingComma = 8,
  };
  int32_t kind = kError;
  const char* start = nullptr;
  uint64_t length = 0;
  bool real = false;

  static bool toInt32(const Value& value, int32_t* out) noexcept;
  static bool toUInt32(const Value& value, uint32_t* out) noexcept;
};

// A member name as read: start of the body and its length (escapes in place).
struct Key {
  const char* start = nullptr;
  uint64_t length = 0;
};

// Buffer
char* initBuffer(char* buffer, size_t size, const char* text) noexcept;
char* rootCursor(char* text) noexcept;

// Inserting without growth: each returns the position after what it wrote,
// or null when the room does not suffice (the text is then unchanged).
// A null name writes the bare value.
char* insertString(char* cursor, const char* name, const char* text) noexcept;
char* insertBool(char* cursor, const char* name, bool flag) noexcept;
char* insertInt32(char* cursor, const char* name, int32_t value) noexcept;
char* insertInt(char* cursor, const char* name, int32_t value) noexcept;
char* insertUInt32(char* cursor, const char* name, uint32_t value) noexcept;
char* insertUInt64(char* cursor, const char* name, uint64_t value) noexcept;
char* insertObject(char* cursor, const char* name) noexcept;
char* insertArray(char* cursor, const char* name) noexcept;
char* insertRaw(char* cursor, const char* name, const char* raw) noexcept;

// Inserting with growth; a null cursor gives null. addObject and addArray
// return a cursor at the closing bracket of the new, empty container.
char* addString(char* cursor, const char* name, const char* text, const Grower& grower) noexcept;
// addStdString and addRaw, which take a std::string: status/errors/jsontextString.h.
char* addBool(char* cursor, const char* name, bool flag, const Grower& grower) noexcept;
char* addInt32(char* cursor, const char* name, int32_t value, const Grower& grower) noexcept;
char* addUInt16(char* cursor, const char* name, uint16_t value, const Grower& grower) noexcept;
char* addUInt32(char* cursor, const char* name, uint32_t value, const Grower& grower) noexcept;
char* addUInt64(char* cursor, const char* name, uint64_t value, const Grower& grower) noexcept;
char* addObject(char* cursor, const char* name, const Grower& grower) noexcept;
char* addArray(char* cursor, const char* name, const Grower& grower) noexcept;
char* leaveObject(char* cursor) noexcept;
char* leaveArray(char* cursor) noexcept;

// Reading
const char* parseValue(const char* position, Value* value) noexcept;
const char* parseValueShallow(const char* position, Value* value) noexcept;
const char* findKey(const char* object, const char* name) noexcept;
const char* firstMember(const char* position, Key* key, bool* more) noexcept;
const char* nextMember(const char* position, Key* key, bool* more) noexcept;
const char* enterArray(const char* position, bool* more) noexcept;
const char* firstElement(const char* position, bool* more) noexcept;
const char* stepElement(const char* position, bool* more) noexcept;
const char* nextElement(const char* position, bool* more) noexcept;
const char* getString(const char* position, const char* defaultText, uint64_t* length, const char** after) noexcept;
int32_t getInt32(const char* position, int32_t defaultValue, const char** after) noexcept;
char* unescape(const char* body, uint64_t length, char* output) noexcept;

// Non-const overloads for writers that read the text they are about to extend.
inline char* findKey(char* object, const char* name) noexcept {
  return const_cast<char*>(findKey(static_cast<const char*>(object), name));
}

}  // namespace jsontext
