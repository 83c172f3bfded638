// Trace output of the platform layer: printf-style lines formatted on the
// stack and handed whole to a replaceable sink (standard error by default).
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace sdihal::nVQAPAL000 {

struct tTraceLocation {
  const char* file;
  int32_t line;
  const char* terminator;
};

using tFormatter = int (*)(char* buffer, size_t size, const char* format, va_list arguments);
using tTraceSink = int (*)(const char* text);
using tPrefixWriter = char* (*)(char* cursor, size_t remaining, const tTraceLocation* location);
using tAssertionHook = void (*)(const tTraceLocation* location, const char* expression);

inline constexpr size_t kTraceBufferSize = 512;
inline constexpr int32_t kDefaultTraceLevel = 4096;
// The level of the library's own diagnostics (failures the caller also gets
// as a status, exceptions a thread caught): below the default threshold, so
// they stay silent unless the threshold is lowered. A trace line that a
// component's description names is written at the level given there.
inline constexpr int32_t kDiagnosticTraceLevel = 1024;

// Process-wide settings, written only at start-up (or by tests) if at all.
extern int32_t traceLevelThreshold;
extern tFormatter traceFormatter;
extern tTraceSink traceSink;
extern const tPrefixWriter* tracePrefixWriters;  // null-terminated
extern int32_t traceComponentWidth;
extern int32_t traceFileWidth;
extern int32_t traceLineWidth;
extern tAssertionHook assertionHook;

int defaultFormatter(char* buffer, size_t size, const char* format, va_list arguments);
int defaultTraceSink(const char* text);
// The default assertion hook: raises SIGTRAP and never returns.
[[noreturn]] void debugBreak(const tTraceLocation* location, const char* expression);

void print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void printV(const char* format, va_list arguments);
void traceAt(const tTraceLocation* location, const char* format, ...) __attribute__((format(printf, 2, 3)));
void traceAtV(const tTraceLocation* location, const char* format, va_list arguments);
void trace(int32_t level, const tTraceLocation* location, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Reports a failed internal assertion and calls the assertion hook.
void reportAssertion(const char* component, const tTraceLocation* location, const char* expression);

}  // namespace sdihal::nVQAPAL000

#define VQ_TRACE_LOCATION()                                                                    \
  ([]() noexcept -> const ::sdihal::nVQAPAL000::tTraceLocation* {                              \
    static constexpr ::sdihal::nVQAPAL000::tTraceLocation location_{__FILE__, __LINE__, "\n"}; \
    return &location_;                                                                         \
  }())
#define VQ_TRACE(level, ...) ::sdihal::nVQAPAL000::trace((level), VQ_TRACE_LOCATION(), __VA_ARGS__)
#define VQ_ASSERT(expression)                                                                 \
  do {                                                                                        \
    if (!(expression))                                                                        \
      ::sdihal::nVQAPAL000::reportAssertion(VQ_COMPONENT_NAME, VQ_TRACE_LOCATION(), #expression); \
  } while (0)
