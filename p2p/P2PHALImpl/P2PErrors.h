// Where the peer-to-peer code reports its failures: the session's refusals
// name the session's source unit, the exported family's its own, each with
// the line of the refusing site.
#pragma once
#include "status/errors/Exception.h"
#include "status/vqapal/tStatus.h"

namespace p2phal {

inline constexpr const char* kSessionUnit = "P2PHALImpl/P2PHALSession";
inline constexpr const char* kExportsUnit = "P2PHALImpl/P2PHALImpl";

}  // namespace p2phal

// Sets code in the platform status, located in unitText at this line.
#define VQ_P2P_SET_AT(status, code, unitText) (status).setCode((code), VQ_COMPONENT_NAME, (unitText), __LINE__)

// Raises one of the program-wide codes, named by its constant, located in
// unitText at this line.
#define VQ_P2P_THROW_AT(unitText, constantName)                                                          \
  ::vqerr::throwCode(::vqerr::constantName, ([]() noexcept -> const ::vqerr::ErrorLocation* {            \
                       static constexpr ::vqerr::ErrorLocation location_{(unitText), __LINE__,           \
                                                                         VQ_COMPONENT_NAME, #constantName}; \
                       return &location_;                                                                \
                     }()))
