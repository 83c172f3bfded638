#include "fpga/vqisl/QubaReference.h"

namespace vqisl {

void QubaReference::release() noexcept {
  if (detached_ || reference_ == nullptr) {
    return;
  }
  detached_ = true;
  const uint32_t produced = *reference_;
  *reference_ = 0;
  if (produced != 0 && produced != entryValue_ && Quba_ReleaseRef != nullptr) {
    (void)Quba_ReleaseRef(produced);
  }
}

}  // namespace vqisl
