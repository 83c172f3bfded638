// Raising the errors of the configuration data store.
#pragma once
#include <cstdint>

#include "status/errors/Exception.h"
#include "status/vqapal/trace.h"

namespace SdiDataServer::detail {

// Code at a site, with one elaboration item in the translator section.
[[noreturn]] void throwElaboration(int32_t code, const vqerr::ErrorLocation* location, const char* elaboration);

}  // namespace SdiDataServer::detail

// Error location of a site of the store; its component is named here, not by
// the unit that compiles it, so that templates read the same everywhere.
#define SDI_LOCATION(constantName) VQERR_LOCATION_OF(constantName, "internal_sdi_hal24u")
// Error location of a site that callers know by a fixed source and line.
#define SDI_SITE(constantName, sourceText, lineNumber)                                            \
  ([]() noexcept -> const ::vqerr::ErrorLocation* {                                              \
    static constexpr ::vqerr::ErrorLocation location_{(sourceText), (lineNumber),                \
                                                      "internal_sdi_hal24u", #constantName};     \
    return &location_;                                                                           \
  }())
// kErrorSoftwareFault at a site known by its source and line, with one
// elaboration.
#define SDI_THROW_SOFTWARE_FAULT_AT(elaboration, sourceText, lineNumber)                         \
  ::SdiDataServer::detail::throwElaboration(::vqmxl::kErrorSoftwareFault,                          \
                                            SDI_SITE(vqmxl::kErrorSoftwareFault, sourceText, lineNumber), \
                                            (elaboration))
// Trace location of a site known by its source and line.
#define SDI_TRACE_SITE(sourceText, lineNumber)                                                   \
  ([]() noexcept -> const ::sdihal::nVQAPAL000::tTraceLocation* {                                \
    static constexpr ::sdihal::nVQAPAL000::tTraceLocation location_{(sourceText), (lineNumber), "\n"}; \
    return &location_;                                                                           \
  }())
// kErrorSoftwareFault at this site with one elaboration.
#define SDI_THROW_SOFTWARE_FAULT(elaboration)                                                                       \
  ::SdiDataServer::detail::throwElaboration(::vqmxl::kErrorSoftwareFault, SDI_LOCATION(vqmxl::kErrorSoftwareFault), \
                                            (elaboration))
// -52000 at this site.
#define SDI_THROW_MEMORY_FULL() ::vqerr::throwCode(::vqerr::vqapalerr_memoryFull, SDI_LOCATION(vqapalerr_memoryFull))
