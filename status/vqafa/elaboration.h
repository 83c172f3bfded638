// Elaboration members of the vqafa services.
#pragma once
#include <cstdint>

#include "status/errors/Status.h"

namespace vqafa::detail {

// Sets -52008 at the site and, when that took effect, appends
// "internal_error": {"api": "errno", "code": errnoValue, "string": its text}.
void setOsFault(vqerr::Status& status, const vqerr::ErrorLocation* location, int errnoValue) noexcept;
// Appends the errno member above to a status that just took its code.
void addErrnoElaboration(vqerr::Status& status, int errnoValue) noexcept;
// Sets -52007 at the site and, when that took effect, appends
// "vqafa_debug": {"requested_timeout_ms": milliseconds}.
void setTimedOut(vqerr::Status& status, const vqerr::ErrorLocation* location, uint32_t milliseconds) noexcept;

}  // namespace vqafa::detail

#define VQAFA_LOCATION(constantName) VQERR_LOCATION_OF(constantName, "internal_sdi_hal24u")
