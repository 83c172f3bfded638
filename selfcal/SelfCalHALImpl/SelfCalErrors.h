// Where the self-calibration code reports its failures: each raise names the
// source unit that the failure belongs to (the session, the exported family,
// the dispatch session) with the line of the raising site.
#pragma once
#include "status/errors/Exception.h"

namespace selfcalhal {

inline constexpr const char* kSessionUnit = "SelfCalHALImpl/SelfCalHALSession";
inline constexpr const char* kExportsUnit = "SelfCalHALImpl/SelfCalHALImpl";
inline constexpr const char* kDispatchUnit = "DeviceHALImpl/SelfCalDispatchSession";

}  // namespace selfcalhal

// Raises codeValue with the error-constant text, located in unitText at this line.
#define VQ_SELFCAL_THROW_AT(unitText, codeValue, constantText)                                           \
  ::vqerr::throwCode((codeValue), ([]() noexcept -> const ::vqerr::ErrorLocation* {                      \
                       static constexpr ::vqerr::ErrorLocation location_{(unitText), __LINE__,           \
                                                                         VQ_COMPONENT_NAME, constantText}; \
                       return &location_;                                                                \
                     }()))
// The same for one of the program-wide codes, named by its constant.
#define VQ_SELFCAL_THROW(unitText, constantName) \
  VQ_SELFCAL_THROW_AT(unitText, ::vqerr::constantName, #constantName)
