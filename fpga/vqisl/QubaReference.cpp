/*
 * Unless detached, gives the variable's reference back when possible and zeroes the variable.
 */
#include "fpga/vqisl/QubaReference.h"

namespace vqisl {

void QubaReference::release() noexcept {
  if (detached_) {
    return;
  }
  if (Quba_ReleaseRef != nullptr) {
    (void)Quba_ReleaseRef(*reference_);
  }
  *reference_ = 0;
}

}  // namespace vqisl
