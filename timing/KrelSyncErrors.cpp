// Synchronization failures: the code, its location and one elaboration member.
#include "timing/KrelSyncErrors.h"

namespace krelsynchal {

void raiseAt(int32_t code, const vqerr::ErrorLocation* location, const char* member, const char* message) {
  vqerr::throwCode(code, location, [&](vqerr::Status& status) {
    status.addStringGrowing(jsontext::rootCursor(status.json), member, message);
  });
}

}  // namespace krelsynchal
