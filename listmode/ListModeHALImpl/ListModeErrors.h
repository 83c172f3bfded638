// The refusals of the list-mode sessions: a status exception with the code,
// its error constant and the raising place, plus one elaboration member named
// after the refusing operation whose text is the reason (none for a null key).
#pragma once
#include <cstdint>

#include "status/errors/Exception.h"
#include "status/errors/jsontext.h"

namespace listmodehal {

inline constexpr int32_t kErrorFpgaResourceNotFound = -1074100464;  // 0xBFFA8710
inline constexpr int32_t kErrorMaxNumOfListsExceeded = -1074097824;  // 0xBFFA9160
inline constexpr int32_t kErrorEmptyList = -1074097818;               // 0xBFFA9166
inline constexpr int32_t kErrorSoftwareFault = -1074097800;           // 0xBFFA9178

[[noreturn]] inline void refuse(int32_t code, const vqerr::ErrorLocation* location, const char* key,
                                const char* reason) {
  vqerr::throwCode(code, location, [&](vqerr::Status& status) {
    if (key != nullptr) {
      status.addStringGrowing(jsontext::rootCursor(status.json), key, reason);
    }
  });
}

}  // namespace listmodehal

// VQ_LISTMODE_REFUSE(code, "error constant", "operation" or nullptr, "reason")
#define VQ_LISTMODE_REFUSE(code, constantText, key, reason)                                                   \
  ::listmodehal::refuse((code), ([]() noexcept -> const ::vqerr::ErrorLocation* {                            \
                          static constexpr ::vqerr::ErrorLocation location_{__FILE__, __LINE__,              \
                                                                            VQ_COMPONENT_NAME, constantText}; \
                          return &location_;                                                                 \
                        }()),                                                                                \
                        (key), (reason))
