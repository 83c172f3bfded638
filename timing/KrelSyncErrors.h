// How the synchronization code raises its failures: a code, its location and
// one elaboration member naming the raising operation or class.
#pragma once
#include <cstdint>

#include "status/errors/Exception.h"

namespace krelsynchal {

inline constexpr int32_t kSoftwareFault = -1074097800;  // 0xBFFA9178

[[noreturn]] void raiseAt(int32_t code, const vqerr::ErrorLocation* location, const char* member,
                          const char* message);

}  // namespace krelsynchal

// Raises `code` (named `constant` in the location) with {member: message}.
#define VQ_KRELSYNC_RAISE(constant, code, member, message) \
  ::krelsynchal::raiseAt((code), VQERR_LOCATION_OF(constant, VQ_COMPONENT_NAME), (member), (message))
