// What the timing families share.
#pragma once
#include <cmath>

#include "status/errors/Exception.h"

namespace timing {

// Host records and the sessions' records share one layout.
template <class Record, class Host>
Record* as(Host* host) noexcept {
  return reinterpret_cast<Record*>(host);
}
template <class Record, class Host>
const Record* as(const Host* host) noexcept {
  return reinterpret_cast<const Record*>(host);
}

// The pointer when it is needed (a non-zero count or size), else a pointer
// the null check lets pass.
inline const void* neededIf(bool needed, const void* pointer) noexcept {
  static const char present = 0;
  return needed ? pointer : &present;
}

// A value that goes into a measurement reported as success must be a number
// and finite (-52005): else the measurement would be NaN or infinite. Values
// that are only quantized for the hardware need no such check: quantizing
// saturates infinities and makes NaN bits 0.
inline void requireFinite(double value) {
  if (!std::isfinite(value)) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
}

}  // namespace timing
