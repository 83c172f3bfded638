// The attribute policies that only DMA FIFOs use: the power-of-two range of
// the allocation granularity, the NUMA-node range and the getter that reads
// the elements currently acquired live from the data-access strategy.
#pragma once
#include <cstdint>

#include "fpga/atomicfpxddk/attributes/Policies.h"
#include "fpga/atomicfpxddk/dma/FifoDataAccessStrategy.h"
#include "status/vqhtl/noncopyable.h"

namespace vqfpx {

// The smallest power of two not below the request; 0 gives 1. A request
// above 2^31 wraps to 0 (32-bit arithmetic).
class RangePowerOf2 final : public atat::Range<unsigned int> {
 public:
  unsigned int coerce(const unsigned int& requested) const override;
  bool isEqual(const unsigned int& first, const unsigned int& second) const override { return first == second; }
};

// A NUMA node index from 0 to the highest node; anything else gives -1 (no
// preference). Never refuses.
class RangeNuma final : public atat::Range<int> {
 public:
  explicit RangeNuma(int32_t highestNode) noexcept : highestNode_(highestNode) {}
  int coerce(const int& requested) const override;
  bool isEqual(const int& first, const int& second) const override { return first == second; }

 private:
  int32_t highestNode_;
};

// After every public read, the attribute's coerced value becomes the count
// of elements the strategy holds acquired.
class ElementsCurrentlyAcquiredGetter final : public atat::Getter<unsigned long>, private vqhtl::NonCopyableT<void> {
 public:
  explicit ElementsCurrentlyAcquiredGetter(IFifoDataAccessStrategy& strategy) noexcept : strategy_(&strategy) {}

  void beforeGet(iattr::AttributeInterface<unsigned long>&) override {}
  void afterGet(iattr::AttributeInterface<unsigned long>& attribute) override;

 private:
  IFifoDataAccessStrategy* strategy_;
};

}  // namespace vqfpx
