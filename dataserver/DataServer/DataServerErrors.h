// Raising the errors of the configuration data store.
#pragma once
#include <cstdint>

#include "status/errors/Exception.h"

namespace SdiDataServer::detail {

// Code at a site, with one elaboration item in the translator section.
[[noreturn]] void throwElaboration(int32_t code, const vqerr::ErrorLocation* location, const char* elaboration);

}  // namespace SdiDataServer::detail

// Error location of a site of the store; its component is named here, not by
// the unit that compiles it, so that templates read the same everywhere.
#define SDI_LOCATION(constantName) VQERR_LOCATION_OF(constantName, "internal_sdi_hal24u")
// kErrorSoftwareFault at this site with one elaboration.
#define SDI_THROW_SOFTWARE_FAULT(elaboration)                                                                       \
  ::SdiDataServer::detail::throwElaboration(::vqmxl::kErrorSoftwareFault, SDI_LOCATION(vqmxl::kErrorSoftwareFault), \
                                            (elaboration))
// -52000 at this site.
#define SDI_THROW_MEMORY_FULL() ::vqerr::throwCode(::vqerr::vqapalerr_memoryFull, SDI_LOCATION(vqapalerr_memoryFull))
