#include "fpga/atomicfpxddk/dma/FifoPolicies.h"

namespace vqfpx {

// In 32-bit arithmetic: a value above 2^31 wraps to 0, which rounds every
// depth to 0 (refused at the commit).
unsigned int RangePowerOf2::coerce(const unsigned int& requested) const {
  const uint32_t value = requested;
  if (value == 0) {
    return 1;
  }
  uint32_t w = value - 1;
  w |= w >> 1;
  w |= w >> 2;
  w |= w >> 4;
  w |= w >> 8;
  w |= w >> 16;
  return w + 1;
}

int RangeNuma::coerce(const int& requested) const {
  return requested < 0 || requested > highestNode_ ? -1 : requested;
}

void ElementsCurrentlyAcquiredGetter::afterGet(iattr::AttributeInterface<unsigned long>& attribute) {
  attribute.setCoerced(strategy_->getAcquiredCount());
}

}  // namespace vqfpx
