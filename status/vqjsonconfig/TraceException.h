// Traces the exception being handled, for threads that catch everything and
// go on: a status exception with its verdict, code and JSON text, another
// standard exception with its type and what() text, anything else as an
// exception of unknown type.
#pragma once
#include <cstdint>

namespace vqjsonconfig {

inline constexpr int32_t kCaughtExceptionTraceLevel = 16384;
// Diagnostics of this library's own, below the default threshold.
inline constexpr int32_t kDiagnosticTraceLevel = 1024;

// Call only inside a catch block; does nothing elsewhere. Never throws.
void traceCurrentException(int32_t level = kCaughtExceptionTraceLevel) noexcept;

}  // namespace vqjsonconfig
