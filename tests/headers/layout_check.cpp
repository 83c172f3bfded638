// The C status record and the library's status record are one layout.
#include <cstddef>

#include "status/errors/Status.h"
#include "vq8217hal_status.h"

// These compile-time checks show that the C record and `vqerr::Status` have the same size and the
// same offset for each of the four members.
static_assert(sizeof(vq8217hal_Status) == sizeof(vqerr::Status));
static_assert(offsetof(vq8217hal_Status, code) == offsetof(vqerr::Status, code));
static_assert(offsetof(vq8217hal_Status, capacity) == offsetof(vqerr::Status, capacity));
static_assert(offsetof(vq8217hal_Status, reallocate) == offsetof(vqerr::Status, reallocate));
static_assert(offsetof(vq8217hal_Status, json) == offsetof(vqerr::Status, json));
// The C error constants carry the same values as the library's codes.
static_assert(VQ8217HAL_ERROR_INVALID_PARAMETER == vqerr::vqapalerr_invalidParameter);
static_assert(VQ8217HAL_ERROR_MEMORY_FULL == vqerr::vqapalerr_memoryFull);
static_assert(VQ8217HAL_ERROR_SOFTWARE_FAULT == vqerr::vqapalerr_softwareFaultAPALInternalUseOnly);
