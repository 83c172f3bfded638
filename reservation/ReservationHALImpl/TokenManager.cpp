/*
 * Hands out the next token from the ordered set of tokens already given: one past the largest, or
 * after a wrap the lowest gap, and records it.
 */
#include "reservation/ReservationHALImpl/TokenManager.h"

#include "status/errors/Exception.h"

namespace reservationhal {

uint32_t TokenManager::createToken() {
  uint32_t token = 1;
  if (!tokens.empty()) {
    token = *tokens.rbegin() + 1;  // wraps to 0 after the largest token
    if (token == 0) token = 1;
    // Reached only after a wrap to 1 with 1 held. With {1,2,4,0xFFFFFFFF}, the scan stops at 4 and
    // gives 3.
    if (tokens.count(token) != 0) {
      // The lowest position k whose element is not k.
      uint32_t expected = 1;
      bool found = false;
      for (const uint32_t held : tokens) {
        if (held != expected) {
          found = true;
          break;
        }
        ++expected;
      }
      if (!found) {
        vqerr::throwCode(vqmxl::kErrorSoftwareFault, VQERR_LOCATION_OF(vqmxl::kErrorSoftwareFault, VQ_COMPONENT_NAME),
                         [](vqerr::Status& status) {
                           status.addStringGrowing(jsontext::rootCursor(status.json), "createToken", "Out of tokens");
                         });
      }
      token = expected;
    }
  }
  tokens.insert(token);
  return token;
}

}  // namespace reservationhal
