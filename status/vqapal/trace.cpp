// Trace output: every line is built in one stack buffer and handed whole to
// the sink. Nothing here allocates or locks.
#include "status/vqapal/trace.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sdihal::nVQAPAL000 {
namespace {

// The component name in the default prefix; at the default width of 10 only its last ten
// characters, "sdi_hal24u", appear.
constexpr const char* kTraceComponent = "internal_sdi_hal24u";
constexpr const char* kEmpty = "";
constexpr tTraceLocation kNoLocation{kEmpty, 0, kEmpty};

// Copies until the text ends or `size` bytes are written; the last written
// byte is then the terminating NUL. Returns the position of the NUL.
char* boundedCopy(char* destination, const char* text, size_t size) noexcept {
  // With no room at all nothing is written, not even the NUL.
  if (size == 0) return destination;
  char* const last = destination + size - 1;
  while (destination < last && *text != '\0') *destination++ = *text++;
  *destination = '\0';
  return destination;
}

// Right-aligns `text` in a field of `width` characters: shorter text is padded
// on the left, longer text keeps its last `width` characters.
char* writeField(char* cursor, size_t remaining, const char* text, int32_t width, char pad) noexcept {
  if (remaining == 0) return cursor;
  if (text == nullptr) text = kEmpty;
  if (width <= 0) return boundedCopy(cursor, text, remaining);
  const size_t length = std::strlen(text);
  const size_t fieldWidth = static_cast<size_t>(width);
  // Example: text "12345" in a width of 4 starts the copy at offset 1 and writes "2345".
  if (length >= fieldWidth) return boundedCopy(cursor, text + (length - fieldWidth), remaining);
  // Each pad byte uses one byte of room; when only the NUL's byte is left, padding stops and the
  // text is dropped.
  for (size_t padding = fieldWidth - length; padding > 0; --padding) {
    if (remaining <= 1) {
      *cursor = '\0';
      return cursor;
    }
    *cursor++ = pad;
    --remaining;
  }
  return boundedCopy(cursor, text, remaining);
}

const tTraceLocation* orNoLocation(const tTraceLocation* location) noexcept {
  return location != nullptr ? location : &kNoLocation;
}

char* writeOpen(char* cursor, size_t remaining, const tTraceLocation*) { return boundedCopy(cursor, "[", remaining); }
char* writeBar(char* cursor, size_t remaining, const tTraceLocation*) { return boundedCopy(cursor, "|", remaining); }
char* writeClose(char* cursor, size_t remaining, const tTraceLocation*) {
  return boundedCopy(cursor, "] ", remaining);
}

char* writeComponent(char* cursor, size_t remaining, const tTraceLocation*) {
  return writeField(cursor, remaining, kTraceComponent, traceComponentWidth, ' ');
}

char* writeFile(char* cursor, size_t remaining, const tTraceLocation* location) {
  return writeField(cursor, remaining, orNoLocation(location)->file, traceFileWidth, ' ');
}

// The line as its decimal digits: line 0 has none, so its field is all pad.
char* writeLine(char* cursor, size_t remaining, const tTraceLocation* location) {
  const int32_t line = orNoLocation(location)->line;
  char digits[16];
  char* start = digits + sizeof digits - 1;
  *start = '\0';
  // Negating in unsigned arithmetic keeps INT32_MIN representable, and its ten digits plus the
  // sign fit the 16-byte array.
  uint32_t magnitude = line < 0 ? 0u - static_cast<uint32_t>(line) : static_cast<uint32_t>(line);
  while (magnitude != 0) {
    *--start = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  }
  if (line < 0) *--start = '-';
  return writeField(cursor, remaining, start, traceLineWidth, '0');
}

// The default prefix reads "[sdi_hal24u|", then the file right-aligned in 32 columns, then "|0042]
// "; the null entry ends the list.
constexpr tPrefixWriter kDefaultPrefixWriters[] = {
    &writeOpen, &writeComponent, &writeBar, &writeFile, &writeBar, &writeLine, &writeClose, nullptr,
};

int formatInto(char* buffer, size_t size, const char* format, va_list arguments) noexcept {
  // A null formatter setting falls back to vsnprintf, so clearing it does not stop lines from
  // being formatted.
  const tFormatter formatter = traceFormatter != nullptr ? traceFormatter : &defaultFormatter;
  const int written = formatter(buffer, size, format, arguments);
  // A failed format leaves no partial text behind.
  if (written < 0 && size > 0) buffer[0] = '\0';
  return written;
}

void emit(const char* text) noexcept {
  // The sink setting is read once so the null test and the call use the same pointer; a null sink
  // drops every line.
  const tTraceSink sink = traceSink;
  if (sink != nullptr) sink(text);
}


}  // namespace

// trace drops levels below this, so with the default 4096, lines at kDiagnosticTraceLevel (1024)
// are dropped; traceAt and print never check a level.
int32_t traceLevelThreshold = kDefaultTraceLevel;
tFormatter traceFormatter = &defaultFormatter;
tTraceSink traceSink = &defaultTraceSink;
// Null means no prefix: traceAtV then formats the message from the start of the buffer.
const tPrefixWriter* tracePrefixWriters = kDefaultPrefixWriters;
// A width of zero or below turns off alignment, and the text is copied whole.
int32_t traceComponentWidth = 10;
int32_t traceFileWidth = 32;
int32_t traceLineWidth = 4;
tAssertionHook assertionHook = &debugBreak;

int defaultFormatter(char* buffer, size_t size, const char* format, va_list arguments) {
  return std::vsnprintf(buffer, size, format, arguments);
}

int defaultTraceSink(const char* text) { return std::fputs(text, stderr); }

void debugBreak(const tTraceLocation*, const char*) {
  std::raise(SIGTRAP);
  // SIGTRAP was ignored or handled: still never return.
  std::abort();
}

void printV(const char* format, va_list arguments) {
  char buffer[kTraceBufferSize];
  formatInto(buffer, sizeof buffer, format, arguments);
  // Forces a terminator into the last byte whatever the formatter wrote, so emit never reads past
  // the buffer.
  buffer[sizeof buffer - 1] = '\0';
  emit(buffer);
}

void print(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  printV(format, arguments);
  va_end(arguments);
}

void traceAtV(const tTraceLocation* location, const char* format, va_list arguments) {
  location = orNoLocation(location);
  // A null terminator counts as empty.
  const char* terminator = location->terminator != nullptr ? location->terminator : kEmpty;
  // A terminator longer than the buffer keeps what fits.
  const size_t terminatorLength = std::min(std::strlen(terminator), kTraceBufferSize - 1);

  char buffer[kTraceBufferSize];
  char* const start = buffer;
  char* cursor = start;
  *cursor = '\0';
  if (const tPrefixWriter* writers = tracePrefixWriters) {
    for (; *writers != nullptr; ++writers) {
      // Each writer gets the room left from its cursor and returns the position of the NUL it
      // wrote, which the next writer overwrites.
      cursor = (*writers)(cursor, kTraceBufferSize - static_cast<size_t>(cursor - start), location);
    }
  }
  // The message may run to the end of the buffer; it is cut afterwards.
  formatInto(cursor, kTraceBufferSize - static_cast<size_t>(cursor - start), format, arguments);
  // Cut the message so that the terminator still fits.
  start[kTraceBufferSize - 1 - terminatorLength] = '\0';
  // If the text was already shorter, end lands on its own NUL and the cut had no effect.
  char* const end = start + std::strlen(start);
  boundedCopy(end, terminator, kTraceBufferSize - static_cast<size_t>(end - start));
  emit(start);
}

void traceAt(const tTraceLocation* location, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  traceAtV(location, format, arguments);
  va_end(arguments);
}

void trace(int32_t level, const tTraceLocation* location, const char* format, ...) {
  if (level < traceLevelThreshold) return;
  va_list arguments;
  va_start(arguments, format);
  traceAtV(location, format, arguments);
  va_end(arguments);
}

void reportAssertion(const char* component, const tTraceLocation* location, const char* expression) {
  location = orNoLocation(location);
  if (expression == nullptr) expression = kEmpty;
  // The header goes out through print, so it has no prefix and ends only with its own newline.
  print("[%s|%s|%d] !!ASSERT!!\n", component != nullptr ? component : kEmpty,
        location->file != nullptr ? location->file : kEmpty, location->line);
  traceAt(location, "%s", expression);
  // A second traced line that holds only the prefix and a space.
  traceAt(location, " ");
  const tAssertionHook hook = assertionHook;
  // With a null hook, reportAssertion returns to its caller; the default debugBreak never returns.
  if (hook != nullptr) hook(location, expression);
}

}  // namespace sdihal::nVQAPAL000
