/*
 * Parses INI-style text into a handle's ordered sections of items and answers look-ups on them.
 * ini_readFile opens a path, refuses UTF-16 and UTF-32 byte-order marks, skips a UTF-8 one and
 * hands the stream to ini_readStream, whose StreamReader splits blocks into lines for ini_parse.
 * ini_parse grows one line buffer while a line arrives in parts, feeds each complete line to
 * parseLine, which builds sections and items in file order, and then joins numbered continuation
 * keys in every section. Look-ups go through findSection, which caches the last section found in
 * the handle, and findItem. Every parse first frees the previous content and resets that cache.
 */
#include "status/toggles/ini.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// Bytes fetched per block by the stream reader; also the size of StreamReader's block array.
constexpr size_t kBlockSize = 2084;
// Starting size of the parse's line buffer, which doubles each time a line fills it.
constexpr int32_t kInitialLineBuffer = 256;
// Marks a continuation key: "Msg Line2" has the prefix "Msg" and the number 2.
constexpr char kLineMarker[] = " Line";
// Excludes the array's terminating NUL, so this is 5.
constexpr size_t kLineMarkerLength = sizeof(kLineMarker) - 1;

// isspace() of the default locale.
bool isBlank(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }
// Maps only ASCII a to z, so bytes above 127 compare unchanged whatever the locale.
unsigned char upper(char c) noexcept {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') ? static_cast<unsigned char>(u - 'a' + 'A') : u;
}

const char* skipBlanks(const char* p) noexcept {
  while (isBlank(*p)) ++p;
  return p;
}
char* skipBlanks(char* p) noexcept {
  while (isBlank(*p)) ++p;
  return p;
}
bool onlyBlanks(const char* p) noexcept { return *skipBlanks(p) == '\0'; }

// Copies exactly length bytes and adds a NUL, so it can cut a key out of a longer line; text need
// not end at length.
char* duplicateText(const char* text, size_t length) noexcept {
  auto* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

// -1, 0 or 1. Without case sensitivity, leading blanks are skipped, letters
// compare upper-cased, and a name equals another that only adds blanks at its end.
int32_t compareNames(const char* a, const char* b, bool caseSensitive) noexcept {
  // Exact mode compares bytes with strcmp and folds its result to -1, 0 or 1; no blanks are
  // skipped.
  if (caseSensitive) {
    const int r = std::strcmp(a, b);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
  }
  a = skipBlanks(a);
  b = skipBlanks(b);
  // Example: " abc" against "ABC  ": after C, a is at its NUL while b holds only blanks, so the
  // result is 0. Against "ab", b ends while a still holds "c", and 'C' against NUL gives 1. The
  // loop always ends, because a side at its NUL either matches or differs.
  for (;; ++a, ++b) {
    if (*a == '\0' && onlyBlanks(b)) return 0;
    if (*b == '\0' && onlyBlanks(a)) return 0;
    const unsigned char ua = upper(*a);
    const unsigned char ub = upper(*b);
    if (ua != ub) return ua < ub ? -1 : 1;
  }
}

// Positions in these arrays run from 1 to dynarray_count, as every loop here uses them; a null
// slot gives null.
IniSection* sectionAt(DynArray sections, int32_t position) noexcept {
  auto* slot = static_cast<IniSection**>(dynarray_at(sections, position));
  return slot != nullptr ? *slot : nullptr;
}
IniItem* itemAt(DynArray items, int32_t position) noexcept {
  auto* slot = static_cast<IniItem**>(dynarray_at(items, position));
  return slot != nullptr ? *slot : nullptr;
}

void freeItem(IniItem* item) noexcept {
  if (item == nullptr) return;
  std::free(item->key);
  std::free(item->value);
  std::free(item);
}

void freeSection(IniSection* section) noexcept {
  if (section == nullptr) return;
  const int32_t count = dynarray_count(section->items);
  // Frees every item before the array that holds their pointers.
  for (int32_t i = 1; i <= count; ++i) freeItem(itemAt(section->items, i));
  dynarray_destroy(section->items);
  std::free(section->name);
  std::free(section);
}

// Takes sections out until dynarray_remove stops returning 1 and frees each one. lastSection is
// reset because it would otherwise point at freed memory.
void clearSections(IniHandle* handle) noexcept {
  IniSection* section = nullptr;
  while (dynarray_remove(handle->sections, &section, 0) == 1) freeSection(section);
  handle->lastSection = nullptr;
}

IniSection* findSection(IniHandle* handle, const char* name) noexcept {
  const bool exact = handle->caseSensitiveNames != 0;
  // The cached last section is tried first, so repeated look-ups in one section skip the scan; a
  // hit found by the scan replaces the cache.
  if (handle->lastSection != nullptr && compareNames(handle->lastSection->name, name, exact) == 0) {
    return handle->lastSection;
  }
  const int32_t count = dynarray_count(handle->sections);
  // When section names repeat (merging off), the scan returns the earliest match in file order.
  for (int32_t i = 1; i <= count; ++i) {
    IniSection* section = sectionAt(handle->sections, i);
    if (compareNames(section->name, name, exact) == 0) {
      handle->lastSection = section;
      return section;
    }
  }
  return nullptr;
}

IniItem* findItem(const IniHandle* handle, const IniSection* section, const char* key) noexcept {
  const bool exact = handle->caseSensitiveNames != 0;
  // Linear scan in file order; with repeated keys the first one wins.
  const int32_t count = dynarray_count(section->items);
  for (int32_t i = 1; i <= count; ++i) {
    IniItem* item = itemAt(section->items, i);
    if (compareNames(item->key, key, exact) == 0) return item;
  }
  return nullptr;
}

IniSection* appendSection(IniHandle* handle, const char* name, int32_t line) noexcept {
  // calloc leaves name and items null, so the failure branch can pass a partly built section to
  // freeSection; a section that was not appended is held nowhere else.
  auto* section = static_cast<IniSection*>(std::calloc(1, sizeof(IniSection)));
  if (section == nullptr) return nullptr;
  section->name = duplicateText(name, std::strlen(name));
  section->items = dynarray_create(sizeof(IniItem*));
  section->line = line;
  if (section->name == nullptr || section->items == nullptr || dynarray_append(handle->sections, &section) != 1) {
    freeSection(section);
    return nullptr;
  }
  return section;
}

// Removes one pair of enclosing quotes as the options ask; returns the quote removed.
int32_t stripQuotes(int32_t options, char** value, size_t* length) noexcept {
  // Nothing is copied: value moves forward and length shrinks. Double quotes are checked before
  // single ones, and only one pair is removed: "abc" with its quotes, length 5, becomes abc,
  // length 3, and the result is '"'.
  char* text = *value;
  const size_t n = *length;
  for (const char quote : {'"', '\''}) {
    const int32_t bit = quote == '"' ? kIniStripDoubleQuotes : kIniStripSingleQuotes;
    if ((options & bit) == 0) continue;
    // n >= 2 keeps a lone quote character from being both opener and closer.
    if (n >= 2 && text[0] == quote && text[n - 1] == quote) {
      *value = text + 1;
      *length = n - 2;
      return quote;
    }
    // An unclosed double quote keeps the value as it is.
    if (text[0] == quote) return 0;
  }
  return 0;
}

// Stores the value of a key into an item, quote-stripped; false when memory runs out.
bool setItemValue(IniItem* item, int32_t options, char* value, size_t length, int32_t line) noexcept {
  // The new text is copied before the old one is freed, so on failure the item keeps its previous
  // value.
  const int32_t quote = stripQuotes(options, &value, &length);
  char* copy = duplicateText(value, length);
  if (copy == nullptr) return false;
  std::free(item->value);
  item->value = copy;
  item->quote = quote;
  item->line = line;
  return true;
}

// Keeps only the earliest such line; ini_parse resets it to -1 first.
void noteIgnored(IniHandle* handle, int32_t line) noexcept {
  if (handle->firstIgnoredLine == -1) handle->firstIgnoredLine = line;
}

// One complete line, terminated in place. 0 or kIniErrorNoMemory.
int32_t parseLine(IniHandle* handle, char* line, int32_t lineNumber, IniSection** current) noexcept {
  // Works on the buffer in place: the key and value are terminated inside line and are copied out
  // before the next line overwrites it.
  char* p = skipBlanks(line);
  // Blank lines and comments are dropped; neither counts as an ignored line.
  if (*p == '\0' || *p == ';') return 0;

  // A leading '[' makes a header even if the line also holds '='; text after ']' is not examined,
  // so "[ Main ]x" names the section "Main".
  if (*p == '[') {
    char* name = skipBlanks(p + 1);
    char* close = std::strchr(name, ']');
    if (close == nullptr) {
      noteIgnored(handle, lineNumber);
      return 0;
    }
    char* end = close;
    while (end > name && isBlank(end[-1])) --end;
    if (end == name) {
      noteIgnored(handle, lineNumber);
      return 0;
    }
    *end = '\0';
    // With merging on, a repeated header reopens the earlier section and moves its line to the
    // newest header.
    IniSection* section = handle->mergeDuplicates != 0 ? findSection(handle, name) : nullptr;
    if (section == nullptr) {
      section = appendSection(handle, name, lineNumber);
      if (section == nullptr) return kIniErrorNoMemory;
    }
    section->line = lineNumber;
    *current = section;
    return 0;
  }

  char* separator;
  if ((handle->options & kIniColonAndUnnamedSection) != 0) {
    separator = p + std::strcspn(p, ":=");
    if (*separator == '\0') separator = nullptr;
  } else {
    separator = std::strchr(p, '=');
  }
  if (separator == nullptr) {
    noteIgnored(handle, lineNumber);
    return 0;
  }
  // "a := b" separates with ":=", so the value starts after both characters: key "a", value "b".
  const size_t separatorLength = (separator[0] == ':' && separator[1] == '=') ? 2 : 1;
  char* keyEnd = separator;
  while (keyEnd > p && isBlank(keyEnd[-1])) --keyEnd;
  if (keyEnd == p) {
    noteIgnored(handle, lineNumber);
    return 0;
  }
  // Example: the line  key = "v"  gives the key key and a 3-character value "v" with its quotes,
  // which setItemValue strips to v under the default options.
  char* value = skipBlanks(separator + separatorLength);
  size_t valueLength = std::strlen(value);
  while (valueLength > 0 && isBlank(value[valueLength - 1])) --valueLength;
  value[valueLength] = '\0';
  *keyEnd = '\0';

  // Empty values are dropped and noted unless kIniKeepEmptyValues is set; no item is created for
  // them.
  if (valueLength == 0 && (handle->options & kIniKeepEmptyValues) == 0) {
    noteIgnored(handle, lineNumber);
    return 0;
  }
  if (*current == nullptr) {
    // Without the colon option, pairs before any header are dropped without being noted. With it,
    // they go to a section named (null) with line -1, which stays current until the next header.
    if ((handle->options & kIniColonAndUnnamedSection) == 0) return 0;
    *current = appendSection(handle, "(null)", -1);
    if (*current == nullptr) return kIniErrorNoMemory;
  }

  // A merged key keeps its position and gets the new value and line; otherwise a duplicate is
  // appended, and findItem still returns the first one.
  IniItem* item = handle->mergeDuplicates != 0 ? findItem(handle, *current, p) : nullptr;
  if (item != nullptr) {
    return setItemValue(item, handle->options, value, valueLength, lineNumber) ? 0 : kIniErrorNoMemory;
  }
  item = static_cast<IniItem*>(std::calloc(1, sizeof(IniItem)));
  if (item == nullptr) return kIniErrorNoMemory;
  // The key stops at keyEnd, whose NUL was written above, so its length is keyEnd - p.
  item->key = duplicateText(p, static_cast<size_t>(keyEnd - p));
  // calloc zeroed value, so freeItem can release a partly built item after any of these failures.
  if (item->key == nullptr || !setItemValue(item, handle->options, value, valueLength, lineNumber) ||
      dynarray_append((*current)->items, &item) != 1) {
    freeItem(item);
    return kIniErrorNoMemory;
  }
  return 0;
}

// Number of a continuation key ("<name> Line<digits>" with the first " Line"
// followed by digits up to the end), or -1 for an ordinary key. The length of
// the name before " Line" goes to prefixLength.
int64_t continuationNumber(const char* key, size_t* prefixLength) noexcept {
  // Only the first " Line" counts: in "A Line B Line2" it is followed by "B Line2", which is not
  // all digits, so the result is -1. "Msg Line12" gives 12 with prefixLength 3.
  const char* marker = std::strstr(key, kLineMarker);
  if (marker == nullptr) return -1;
  const char* digits = marker + kLineMarkerLength;
  if (*digits == '\0') return -1;
  int64_t number = 0;
  for (const char* d = digits; *d != '\0'; ++d) {
    if (!isDigit(*d)) return -1;
    const int64_t digit = *d - '0';
    // A number that would pass INT64_MAX also gives -1.
    if (number > (INT64_MAX - digit) / 10) return -1;
    number = number * 10 + digit;
  }
  if (prefixLength != nullptr) *prefixLength = static_cast<size_t>(marker - key);
  return number;
}

// Replaces each run of continuation keys (a key numbered 1 and the
// continuation keys numbered otherwise that follow it) by one item.
int32_t joinContinuedValues(IniSection* section) noexcept {
  // The count is read again on every pass because joined parts are removed from the array.
  for (int32_t first = 1; first <= dynarray_count(section->items); ++first) {
    IniItem* head = itemAt(section->items, first);
    size_t prefixLength = 0;
    if (continuationNumber(head->key, &prefixLength) != 1) continue;
    // The run takes each following continuation key with any number but 1, whether or not the
    // numbers ascend; an ordinary key or a new Line1 ends it.
    int32_t end = first + 1;
    size_t total = std::strlen(head->value);
    for (; end <= dynarray_count(section->items); ++end) {
      const IniItem* next = itemAt(section->items, end);
      const int64_t number = continuationNumber(next->key, nullptr);
      if (number < 0 || number == 1) break;
      total += std::strlen(next->value);
    }
    // Example: Msg Line1=ab, Msg Line2=cd, Other=x. The total is 4, the head becomes Msg=abcd at
    // the same position, keeping its line and quote, and Other moves up to position 2.
    char* value = static_cast<char*>(std::malloc(total + 1));
    char* key = duplicateText(head->key, prefixLength);
    // Runs joined before a failure stay joined; this run and later ones keep their separate items.
    if (value == nullptr || key == nullptr) {
      std::free(value);
      std::free(key);
      return kIniErrorNoMemory;
    }
    size_t used = 0;
    for (int32_t i = first; i < end; ++i) {
      const IniItem* part = itemAt(section->items, i);
      const size_t length = std::strlen(part->value);
      std::memcpy(value + used, part->value, length);
      used += length;
    }
    value[used] = '\0';
    std::free(head->key);
    std::free(head->value);
    head->key = key;
    head->value = value;
    for (int32_t i = first + 1; i < end; ++i) {
      IniItem* removed = nullptr;
      // Always removes position first + 1, because each removal moves the next part of the run
      // into it.
      dynarray_remove(section->items, &removed, first + 1);
      freeItem(removed);
    }
  }
  return 0;
}

// Line reader over a stream read in blocks.
struct StreamReader {
  FILE* stream;
  // Block source; ini_readStream sets it to readStreamBlock. A delivery of 0 bytes marks the end
  // of the stream.
  IniBlockReader readBlock;
  char block[kBlockSize];
  // Count of valid bytes in block; position is the next unread one, and position equal to fill
  // means the block is used up.
  size_t fill;
  size_t position;
  // Set once a read delivers 0 bytes; no read follows it.
  bool streamEnded;
  char previousTerminator;  // the one that ended the previous line; NUL at the start
  bool lineStarted;         // characters of the current line were taken
  bool skipChecked;         // the current line's first character was examined
  // Lines delivered whole so far; the next complete line gets this count plus one.
  int32_t completedLines;
};

// NUL ends a line like CR and LF, so text after a NUL byte starts a new line.
bool isTerminator(char c) noexcept { return c == '\n' || c == '\r' || c == '\0'; }

// The stream's error flag, not a short count, decides the result, so end of file gives 0 with a
// small or zero bytesRead.
int32_t readStreamBlock(FILE* stream, size_t count, size_t* bytesRead, void* buffer) {
  *bytesRead = std::fread(buffer, 1, count, stream);
  return std::ferror(stream) ? kIniErrorRead : 0;
}

int32_t readStreamLine(void* state, char* buffer, int32_t maxChars, int32_t* endOfInput, int32_t* lineComplete,
                       int32_t* lineNumber) {
  auto* reader = static_cast<StreamReader*>(state);
  // Room is needed for at least one character plus the terminator, or no call could make progress.
  if (maxChars < 2) return kIniErrorInvalidArgument;
  *endOfInput = 0;
  *lineComplete = 0;
  int32_t length = 0;
  // Each call ends in one of three ways: a complete line, a full buffer with lineComplete 0 that
  // the caller extends, or endOfInput with nothing delivered.
  for (;;) {
    if (reader->position == reader->fill && !reader->streamEnded) {
      size_t got = 0;
      const int32_t result = reader->readBlock(reader->stream, kBlockSize, &got, reader->block);
      if (result < 0) return result;
      reader->fill = got;
      reader->position = 0;
      if (got == 0) reader->streamEnded = true;
    }
    // Reached only at the end of the stream. Characters from an earlier partial return or from
    // this call make a final line; otherwise the input has ended.
    if (reader->position == reader->fill) {
      buffer[length] = '\0';
      if (!reader->lineStarted && length == 0) {
        *endOfInput = 1;
        *lineNumber = reader->completedLines;
        return 0;
      }
      // A last line without terminator counts as complete.
      reader->lineStarted = false;
      reader->skipChecked = false;
      *lineComplete = 1;
      *lineNumber = ++reader->completedLines;
      return 0;
    }
    const char c = reader->block[reader->position];
    // skipChecked, unlike lineStarted, stays set across a partial return, so a line continued into
    // a larger buffer is not checked again.
    if (!reader->skipChecked) {
      reader->skipChecked = true;
      // The second half of a two-character line end (CR LF or LF CR).
      if (isTerminator(c) && c != reader->previousTerminator) {
        ++reader->position;
        continue;
      }
    }
    if (isTerminator(c)) {
      ++reader->position;
      reader->previousTerminator = c;
      reader->lineStarted = false;
      reader->skipChecked = false;
      buffer[length] = '\0';
      *lineComplete = 1;
      *lineNumber = ++reader->completedLines;
      return 0;
    }
    // Buffer full: the character stays unread for the next call, and lineComplete stays 0 so the
    // caller grows its buffer and calls again.
    if (length == maxChars - 1) {
      buffer[length] = '\0';
      *lineNumber = reader->completedLines + 1;
      return 0;
    }
    buffer[length++] = c;
    ++reader->position;
    reader->lineStarted = true;
  }
}

int32_t convertInt32(const char* text, int32_t* out) noexcept {
  const char* p = skipBlanks(text);
  // A blank value returns 0 and leaves out untouched, which ini_getInt32 passes on just as it does
  // for an absent key.
  if (*p == '\0') return 0;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  if (!isDigit(*p)) return kIniErrorNotInt32;
  uint64_t magnitude = 0;
  // The check after every digit keeps magnitude below about 4.3e10, far from uint64 overflow,
  // however many digits follow.
  for (; isDigit(*p); ++p) {
    magnitude = magnitude * 10 + static_cast<uint64_t>(*p - '0');
    if (magnitude > UINT32_MAX) return kIniErrorNotInt32;
  }
  // Only blanks may follow the digits: " 42 " gives 42, while "4 2", "42x" and a lone sign are
  // errors.
  if (*skipBlanks(p) != '\0') return kIniErrorNotInt32;
  // The negative limit is one larger: -2147483648 is accepted, 2147483648 is not.
  if (negative) {
    if (magnitude > 2147483648ULL) return kIniErrorNotInt32;
    *out = static_cast<int32_t>(-static_cast<int64_t>(magnitude));
  } else {
    if (magnitude > 2147483647ULL) return kIniErrorNotInt32;
    *out = static_cast<int32_t>(magnitude);
  }
  return 1;
}

// The item of a successful look-up, which also records its line.
IniItem* lookUp(IniHandle* handle, const char* sectionName, const char* key) noexcept {
  if (handle == nullptr || sectionName == nullptr || key == nullptr) return nullptr;
  IniSection* section = findSection(handle, sectionName);
  if (section == nullptr) return nullptr;
  IniItem* item = findItem(handle, section, key);
  // Only a hit updates lastItemLine; a miss leaves the line of the previous hit.
  if (item != nullptr) handle->lastItemLine = item->line;
  return item;
}

}  // namespace

IniHandle* ini_create(int32_t reserved) {
  // Any reserved value but 0 gives null.
  if (reserved != 0) return nullptr;
  auto* handle = static_cast<IniHandle*>(std::calloc(1, sizeof(IniHandle)));
  if (handle == nullptr) return nullptr;
  handle->sections = dynarray_create(sizeof(IniSection*));
  if (handle->sections == nullptr) {
    std::free(handle);
    return nullptr;
  }
  // Defaults: duplicates merge, names ignore case, and double quotes are stripped. parseLine and
  // the look-ups read these fields on every call.
  handle->mergeDuplicates = 1;
  handle->caseSensitiveNames = 0;
  handle->lastItemLine = -1;
  handle->options = kIniStripDoubleQuotes;
  handle->firstIgnoredLine = -1;
  return handle;
}

void ini_destroy(IniHandle* handle) {
  if (handle == nullptr) return;
  // Sections are freed first, since their pointers live in handle->sections.
  clearSections(handle);
  dynarray_destroy(handle->sections);
  std::free(handle);
}

int32_t ini_parse(IniHandle* handle, IniLineReader reader, void* state) {
  if (handle == nullptr || reader == nullptr) return kIniErrorInvalidArgument;
  // The previous content is freed before reading, so after a failure the handle holds only what
  // this parse built up to that point.
  clearSections(handle);
  handle->firstIgnoredLine = -1;

  int32_t capacity = kInitialLineBuffer;
  auto* line = static_cast<char*>(std::malloc(static_cast<size_t>(capacity)));
  if (line == nullptr) return kIniErrorNoMemory;
  int32_t length = 0;
  IniSection* current = nullptr;
  int32_t result = 0;
  for (;;) {
    int32_t endOfInput = 0;
    int32_t complete = 0;
    int32_t lineNumber = 0;
    // Each call writes behind the part of the line already held, into the room that is left.
    result = reader(state, line + length, capacity - length, &endOfInput, &complete, &lineNumber);
    if (result < 0 || endOfInput != 0) break;
    if (complete == 0) {
      // Part of a longer line: keep it and read the rest behind it in a larger buffer.
      length += static_cast<int32_t>(std::strlen(line + length));
      // Example: capacity 256 and a reader that fills 255 characters. length 255 reaches capacity
      // - 1, the buffer doubles to 512, and the next call gets 257 bytes at offset 255.
      if (length >= capacity - 1) {
        // Doubling past INT32_MAX would overflow the int32 capacity, so this is reported as no
        // memory.
        if (capacity > INT32_MAX / 2) {
          result = kIniErrorNoMemory;
          break;
        }
        auto* larger = static_cast<char*>(std::realloc(line, static_cast<size_t>(capacity) * 2));
        if (larger == nullptr) {
          result = kIniErrorNoMemory;
          break;
        }
        line = larger;
        capacity *= 2;
      }
      continue;
    }
    // A complete line lands behind any earlier parts, so parseLine gets the whole line from offset
    // 0.
    length = 0;
    result = parseLine(handle, line, lineNumber, &current);
    if (result < 0) break;
  }
  std::free(line);
  if (result < 0) return result;

  // Continuation keys are joined per section only once every line is in.
  const int32_t count = dynarray_count(handle->sections);
  for (int32_t i = 1; i <= count; ++i) {
    result = joinContinuedValues(sectionAt(handle->sections, i));
    if (result < 0) return result;
  }
  return 0;
}

int32_t ini_readStream(IniHandle* handle, FILE* stream) {
  if (handle == nullptr || stream == nullptr) return kIniErrorInvalidArgument;
  // The reader state lives in this frame: the parse discards the previous
  // content before anything is allocated for it.
  StreamReader reader{};
  reader.stream = stream;
  reader.readBlock = &readStreamBlock;
  return ini_parse(handle, &readStreamLine, &reader);
}

int32_t ini_readFile(IniHandle* handle, const char* path) {
  if (handle == nullptr || path == nullptr) return kIniErrorInvalidArgument;
  FILE* file = std::fopen(path, "rbe");
  // After a failed open, stat tells a file that exists but cannot be opened (kIniErrorCannotOpen)
  // from one that does not (kIniErrorInvalidArgument).
  if (file == nullptr) {
    struct stat info;
    return ::stat(path, &info) == 0 ? kIniErrorCannotOpen : kIniErrorInvalidArgument;
  }
  // Closes the file on every return below, including the encoding and seek failures.
  struct FileCloser {
    FILE* file;
    ~FileCloser() { std::fclose(file); }
  } closer{file};

  struct stat info;
  // A failed fstat stores time 0 instead of failing the read.
  const int64_t modified = ::fstat(fileno(file), &info) == 0 ? static_cast<int64_t>(info.st_mtime) : 0;

  unsigned char mark[4] = {};
  // A failed read here is not reported yet: the stream keeps its error
  // indicator, so the parse discards the content and fails with it.
  const size_t got = std::fread(mark, 1, sizeof(mark), file);
  // UTF-32 and UTF-16 byte-order marks are refused; when fewer than 4 bytes were read, only the
  // 2-byte check can match.
  if (got == 4 && ((mark[0] == 0xFF && mark[1] == 0xFE && mark[2] == 0 && mark[3] == 0) ||
                   (mark[0] == 0 && mark[1] == 0 && mark[2] == 0xFE && mark[3] == 0xFF))) {
    return kIniErrorUnsupportedEncoding;
  }
  if (got >= 2 && ((mark[0] == 0xFF && mark[1] == 0xFE) || (mark[0] == 0xFE && mark[1] == 0xFF))) {
    return kIniErrorUnsupportedEncoding;
  }
  // The mark bytes were consumed, so the seek goes back to 3 past a UTF-8 mark, else to 0.
  const long start = (got >= 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF) ? 3 : 0;
  const int seek = std::fseek(file, start, SEEK_SET);
  if (seek != 0) return seek < 0 ? seek : kIniErrorRead;

  const int32_t result = ini_readStream(handle, file);
  // The path and time are stored only after a successful parse; a path of 260 or more bytes clears
  // filePath instead of being truncated.
  if (result == 0) {
    const size_t length = std::strlen(path);
    if (length < sizeof(handle->filePath)) {
      std::memcpy(handle->filePath, path, length + 1);
    } else {
      handle->filePath[0] = '\0';
    }
    handle->fileTime = modified;
  }
  return result;
}

int32_t ini_getString(IniHandle* handle, const char* section, const char* key, const char** out) {
  const IniItem* item = lookUp(handle, section, key);
  // out is written even on a miss, with null, and may itself be null.
  if (out != nullptr) *out = item != nullptr ? item->value : nullptr;
  return item != nullptr ? 1 : 0;
}

int32_t ini_getInt32(IniHandle* handle, const char* section, const char* key, int32_t* out) {
  const IniItem* item = lookUp(handle, section, key);
  // Absent gives 0 without conversion; a blank value also gives 0, so the caller cannot tell the
  // two apart.
  if (item == nullptr) return 0;
  int32_t value = 0;
  const int32_t result = convertInt32(item->value, &value);
  if (result == 1 && out != nullptr) *out = value;
  return result;
}

int32_t ini_hasSection(IniHandle* handle, const char* section) {
  if (handle == nullptr || section == nullptr) return 0;
  // Goes through findSection, so a hit also becomes the cached lastSection.
  return findSection(handle, section) != nullptr ? 1 : 0;
}

int32_t ini_hasKey(IniHandle* handle, const char* section, const char* key) {
  // Goes through lookUp, so a hit also updates lastItemLine.
  return lookUp(handle, section, key) != nullptr ? 1 : 0;
}
