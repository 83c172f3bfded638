/*
 * Raises a status exception with the given code and site and one elaboration text, for the store's
 * throw macros.
 */
#include "dataserver/DataServer/DataServerErrors.h"

namespace SdiDataServer::detail {

void throwElaboration(int32_t code, const vqerr::ErrorLocation* location, const char* elaboration) {
  vqerr::throwWithItems(code, location,
                        [elaboration](vqerr::ElaborationWriter writer) { writer.addElaboration(elaboration); });
}

}  // namespace SdiDataServer::detail
