// The bookkeeping between a DMA FIFO's host ring and the kernel driver.
//
// The FPGA fills (target-to-host) or drains (host-to-target) a ring of
// `depth` elements in host memory; `mirror` elements past its end alias its
// start, so that a run of elements across the end can be one contiguous
// span. The kernel reports how far the FPGA has got as a running total of
// bytes since the FIFO was started; the strategy keeps the host's position,
// hands out pointers into the ring and copies for plain reads and writes. It
// asks the kernel only when its cached total does not cover a request.
//
// Every operation records its failures in the status it is given and returns
// normally; a kernel time-out is no failure, only the timed-out flag.
#pragma once
#include <cstdint>
#include <memory>

#include "status/vqapal/tStatus.h"

namespace vqfpx {

// Told by the strategy when a read, write or acquisition has passed its own
// checks and its elements are there, right before the first of them moves.
// It may throw: nothing has moved then.
class IFifoBeforeMove {
 public:
  virtual void beforeElementsMove() = 0;

 protected:
  ~IFifoBeforeMove() = default;
};

class IFifoDataAccessStrategy {
 public:
  virtual ~IFifoDataAccessStrategy() = default;

  // Restarts every count over the given ring; (0, 0, 0) leaves it unconfigured.
  virtual void configure(uint64_t ringAddress, uint64_t depth, uint64_t mirrorSize) = 0;
  // Elements handed out by acquire and not yet released.
  virtual uint64_t getAcquiredCount() = 0;
  // Copy exactly n elements out of / into the ring and give them back to the
  // kernel at once. beforeMove (may be null) is told before the copy.
  virtual void read(void* buffer, uint64_t n, uint32_t timeoutMs, bool* timedOut, uint64_t* remaining,
                    nVQAPALS100::tStatus& status, IFifoBeforeMove* beforeMove) = 0;
  virtual void write(const void* buffer, uint64_t n, uint32_t timeoutMs, bool* timedOut, uint64_t* remaining,
                     nVQAPALS100::tStatus& status, IFifoBeforeMove* beforeMove) = 0;
  // Hands out up to n contiguous elements of the ring (fewer at the ring's
  // end plus its mirror). beforeMove (may be null) is told before they are
  // handed out.
  virtual void acquire(void** elements, uint64_t n, uint32_t timeoutMs, bool* timedOut, uint64_t* acquired,
                       uint64_t* remaining, nVQAPALS100::tStatus& status, IFifoBeforeMove* beforeMove) = 0;
  virtual void release(uint64_t n, nVQAPALS100::tStatus& status) = 0;
};

// The kernel side: byte amounts, both of acquire running totals since the
// FIFO was started; release gives back an increment.
class IFifoAcquirerReleaser {
 public:
  virtual ~IFifoAcquirerReleaser() = default;
  virtual uint64_t acquire(uint64_t totalBytesWanted, uint32_t timeoutMs, bool* timedOut,
                           nVQAPALS100::tStatus* status) = 0;
  virtual void release(uint64_t bytes, nVQAPALS100::tStatus* status) = 0;
};

class FifoDataAccessStrategyVorn final : public IFifoDataAccessStrategy {
 public:
  FifoDataAccessStrategyVorn(std::shared_ptr<IFifoAcquirerReleaser> acquirerReleaser, uint64_t elementSize);

  void configure(uint64_t ringAddress, uint64_t depth, uint64_t mirrorSize) override;
  uint64_t getAcquiredCount() override { return acquired_; }
  void read(void* buffer, uint64_t n, uint32_t timeoutMs, bool* timedOut, uint64_t* remaining,
            nVQAPALS100::tStatus& status, IFifoBeforeMove* beforeMove) override;
  void write(const void* buffer, uint64_t n, uint32_t timeoutMs, bool* timedOut, uint64_t* remaining,
             nVQAPALS100::tStatus& status, IFifoBeforeMove* beforeMove) override;
  void acquire(void** elements, uint64_t n, uint32_t timeoutMs, bool* timedOut, uint64_t* acquired,
               uint64_t* remaining, nVQAPALS100::tStatus& status, IFifoBeforeMove* beforeMove) override;
  void release(uint64_t n, nVQAPALS100::tStatus& status) override;

 private:
  enum class Direction { kOutOfRing, kIntoRing };

  // Elements addressable from the present index without wrapping.
  uint64_t contiguous() const noexcept { return mirrorSize_ + depth_ - position_ % depth_; }
  uint8_t* elementAddress() const noexcept;
  // Waits until the kernel's total covers n more elements (cut to the
  // contiguous ones when clip is set); n, or 0 on a time-out or a failure.
  uint64_t waitForElements(uint64_t n, bool clip, uint32_t timeoutMs, bool* timedOut, uint64_t* remaining,
                           nVQAPALS100::tStatus& status);
  // The checks and the wait of a plain read or write; false when nothing is copied.
  bool prepareCopy(uint64_t n, uint32_t timeoutMs, bool* timedOut, uint64_t* remaining, nVQAPALS100::tStatus& status);
  void copy(uint8_t* buffer, uint64_t n, Direction direction) noexcept;

  std::shared_ptr<IFifoAcquirerReleaser> acquirerReleaser_;
  uint64_t elementSize_;
  uint64_t ringAddress_ = 0;
  uint64_t depth_ = 0;
  uint64_t mirrorSize_ = 0;
  uint64_t acquired_ = 0;
  uint64_t position_ = 0;   // elements taken since configure
  uint64_t available_ = 0;  // elements the kernel has reported since configure
};

}  // namespace vqfpx
