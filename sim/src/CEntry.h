// C entry points of the simulator and its stand-ins: no exception crosses
// them. Every entry's body runs inside one of these wrappers; a failed
// allocation answers the entry's memory-full code, anything else its failure
// code (see sim/README.md, "The stand-ins' C entry points").
#pragma once
#include <cstdint>
#include <new>
#include <type_traits>

namespace vqsim {

// Runs body(); on an exception answers fallback(outOfMemory), which must not
// throw. For entries that report through a status record.
template <class Body, class Fallback>
auto guarded(Body&& body, Fallback&& fallback) noexcept -> decltype(body()) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return fallback(true);
  } catch (...) {
    return fallback(false);
  }
}

// Runs body(); a failed allocation answers outOfMemory, anything else failure.
template <class Result, class Body>
Result guardedEntry(Result outOfMemory, Result failure, Body&& body) noexcept {
  return guarded(static_cast<Body&&>(body), [&](bool memory) -> Result { return memory ? outOfMemory : failure; });
}

// An entry that answers nothing: an exception ends it, changing no more.
template <class Body>
void guardedEntry(Body&& body) noexcept {
  guarded(static_cast<Body&&>(body), [](bool) {});
}

// The zero value of an entry's result (nothing for void).
template <class Result>
Result none() noexcept {
  if constexpr (!std::is_void_v<Result>) return Result{};
}

}  // namespace vqsim
