/*
 * Stores an open's handle only into a given, still-null handle address.
 */
#include "status/errors/HandleConverters.h"

namespace vq8217hal {

void storeHandle(void** handleOut, void* handle) {
  if (handleOut == nullptr || *handleOut != nullptr) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  *handleOut = handle;
}

}  // namespace vq8217hal
