/*
 * Out-of-line refusals shared by kernel-proxy sessions: an unsupported-command answer written into
 * a platform status, and invalid-parameter errors thrown for a null pointer or an invalid message.
 */
#include "status/errors/KernelCalls.h"

#include "status/errors/jsontext.h"

namespace vqcall {

void answerUnsupported(nVQAPALS100::tStatus& status) noexcept {
  status.setCode(vqerr::vqapalerr_featureUnsupported, "vq8217hal", __FILE__, __LINE__);
}

void refuseMessage(const char* operation) {
  vqerr::throwCode(vqerr::vqapalerr_invalidParameter, VQERR_LOCATION(vqapalerr_invalidParameter),
                   [&](vqerr::Status& status) {
                     // Adds the operation's member at the root of the elaboration of the status
                     // being thrown.
                     status.addStringGrowing(jsontext::rootCursor(status.json), operation, "invalid message");
                   });
}

void requirePointer(const void* pointer) {
  if (pointer == nullptr) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
}

}  // namespace vqcall
