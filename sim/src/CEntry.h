// C entry points of the simulator and its stand-ins: no exception crosses
// them. A failed allocation answers outOfMemory, anything else failure.
#pragma once
#include <cstdint>
#include <new>

namespace vqsim {

template <class Body>
int32_t guardedEntry(int32_t outOfMemory, int32_t failure, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return outOfMemory;
  } catch (...) {
    return failure;
  }
}

}  // namespace vqsim
