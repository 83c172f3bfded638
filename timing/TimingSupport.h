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

}  // namespace timing
