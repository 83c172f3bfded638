/*
 * Keeps the host side of a DMA FIFO ring. position_ counts elements taken since configure,
 * available_ caches the kernel's last reported total in elements, and acquired_ counts elements
 * handed out but not yet given back. acquire, read and write all go through waitForElements, which
 * turns an element target into a running byte total for the kernel. It asks the kernel only when
 * the cached total falls short or a remaining count is wanted. read and write check through
 * prepareCopy, copy in wrapping chunks, then give the elements back through release, the same path
 * a caller uses after acquire.
 */
#include "fpga/atomicfpxddk/dma/FifoDataAccessStrategy.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "fpga/atomicfpxddk/dma/FifoTypes.h"
#include "status/errors/codes.h"

namespace vqfpx {

namespace {

constexpr const char* kFifoDataAccessStrategyFile = "atomicfpxddk/shared/FifoDataAccessStrategyVorn";
constexpr uint64_t kCopyElementsAcquiredLine = 136;
constexpr uint64_t kCopyTooManyLine = 139;
constexpr uint64_t kAcquireTooManyLine = 214;
constexpr uint64_t kAcquireNoRoomLine = 217;
constexpr uint64_t kReleaseTooManyLine = 297;

// Records the code in the status with this file's fixed source name and the given location, so
// each refusal can be told apart.
void fail(nVQAPALS100::tStatus& status, int32_t code, uint64_t line) noexcept {
  status.setCode(code, VQ_COMPONENT_NAME, kFifoDataAccessStrategyFile, line);
}

}  // namespace

FifoDataAccessStrategyVorn::FifoDataAccessStrategyVorn(std::shared_ptr<IFifoAcquirerReleaser> acquirerReleaser,
                                                       uint64_t elementSize)
    : acquirerReleaser_(std::move(acquirerReleaser)), elementSize_(elementSize) {}

// Starts every count at zero, so the next kernel request asks for a total counted from the new
// ring's start; nothing is sent to the kernel here.
void FifoDataAccessStrategyVorn::configure(uint64_t ringAddress, uint64_t depth, uint64_t mirrorSize) {
  ringAddress_ = ringAddress;
  depth_ = depth;
  mirrorSize_ = mirrorSize;
  acquired_ = 0;
  position_ = 0;
  available_ = 0;
}

uint8_t* FifoDataAccessStrategyVorn::elementAddress() const noexcept {
  // The index within the ring is position_ modulo depth_: for depth 16, element size 8 and
  // position 21, the address is ringAddress_ plus 40.
  return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(ringAddress_ + (position_ % depth_) * elementSize_));
}

uint64_t FifoDataAccessStrategyVorn::waitForElements(uint64_t n, bool clip, uint32_t timeoutMs, bool* timedOut,
                                                     uint64_t* remaining, nVQAPALS100::tStatus& status) {
  if (status.isError()) {
    return 0;
  }
  if (timedOut == nullptr) {
    // No place for the flag: refused where it would be written, before the
    // kernel is asked for anything.
    status.setCode(vqerr::vqapalerr_invalidParameter, VQ_COMPONENT_NAME, kFifoDataAccessStrategyFile, __LINE__);
    return 0;
  }
  *timedOut = false;
  if (clip) {
    // Clipped to the span before the ring's end plus its mirror: with depth 16, mirror 4 and
    // position 14, a request for 8 becomes 6.
    n = std::min(n, contiguous());
  }
  const uint64_t target = position_ + n;
  // Fast path: the cached total already covers the target and no fresh remaining count is wanted,
  // so the kernel is not asked.
  if (target <= available_ && remaining == nullptr) {
    return n;
  }
  bool kernelTimedOut = false;
  // The kernel takes a total in bytes since the start: position 10, n 4 and element size 8 ask for
  // 112 bytes.
  const uint64_t bytes = acquirerReleaser_->acquire(target * elementSize_, timeoutMs, &kernelTimedOut, &status);
  *timedOut = kernelTimedOut;
  if (status.isError()) {
    return 0;
  }
  // The reply is a total too, and the division drops a partial element at its end. A kernel total
  // of 160 bytes makes available_ 20 and, at position 10, remaining 10.
  available_ = bytes / elementSize_;
  if (remaining != nullptr) {
    *remaining = available_ - position_;
  }
  // On a time-out, the cache and remaining are still updated, but 0 elements are reported.
  return *timedOut ? 0 : n;
}

void FifoDataAccessStrategyVorn::acquire(void** elements, uint64_t n, uint32_t timeoutMs, bool* timedOut,
                                         uint64_t* acquired, uint64_t* remaining, nVQAPALS100::tStatus& status,
                                         IFifoBeforeMove* beforeMove) {
  *elements = nullptr;
  if (timedOut == nullptr || acquired == nullptr) {
    // The outputs are written in this order; a missing one is refused where
    // it would be written, before anything is acquired.
    if (timedOut != nullptr) {
      *timedOut = false;
    }
    status.setCode(vqerr::vqapalerr_invalidParameter, VQ_COMPONENT_NAME, kFifoDataAccessStrategyFile, __LINE__);
    return;
  }
  *timedOut = false;
  *acquired = 0;
  if (remaining != nullptr) {
    *remaining = 0;
  }
  // The first failure recorded wins: too many for the ring before too many
  // beside the elements already held.
  if (depth_ < n) {
    fail(status, fifoerror::kTooManyElements, kAcquireTooManyLine);
  }
  // Room left beside the elements already held: depth 16 with 12 acquired leaves 4, so a request
  // for 8 is refused.
  if (depth_ - std::min(depth_, acquired_) < n) {
    fail(status, fifoerror::kNotEnoughRoom, kAcquireNoRoomLine);
  }
  const uint64_t count = waitForElements(n, true, timeoutMs, timedOut, remaining, status);
  // n of 0 stops here after the wait, so only a remaining count is reported; count may be below n
  // where it was clipped.
  if (*timedOut || n == 0 || status.isError()) {
    return;
  }
  // Reached only once every check and the wait have passed; if it throws, no pointer, count or
  // position has changed yet.
  if (beforeMove != nullptr) {
    beforeMove->beforeElementsMove();
  }
  *elements = elementAddress();
  *acquired = count;
  // Position and held count advance together; the kernel learns of these elements only at release.
  acquired_ += count;
  position_ += count;
  if (remaining != nullptr) {
    *remaining -= count;
  }
}

void FifoDataAccessStrategyVorn::release(uint64_t n, nVQAPALS100::tStatus& status) {
  // Zero returns at once, without looking at the status or acquired_.
  if (n == 0) {
    return;
  }
  if (n > acquired_) {
    fail(status, fifoerror::kTooManyElements, kReleaseTooManyLine);
  }
  if (status.isError()) {
    return;
  }
  // The kernel gets an increment in bytes; acquired_ falls only when it accepts, so a failed
  // release can be tried again.
  acquirerReleaser_->release(n * elementSize_, &status);
  if (status.isNotError()) {
    acquired_ -= n;
  }
}

bool FifoDataAccessStrategyVorn::prepareCopy(uint64_t n, uint32_t timeoutMs, bool* timedOut, uint64_t* remaining,
                                             nVQAPALS100::tStatus& status) {
  if (remaining != nullptr) {
    *remaining = 0;
  }
  // Plain copies are refused while any acquired elements are outstanding.
  if (acquired_ != 0) {
    fail(status, fifoerror::kElementsAcquired, kCopyElementsAcquiredLine);
  }
  if (depth_ < n) {
    fail(status, fifoerror::kTooManyElements, kCopyTooManyLine);
  }
  // Not clipped: copy wraps by itself, so the whole n is waited for.
  waitForElements(n, false, timeoutMs, timedOut, remaining, status);
  // The status is tested before *timedOut, so a null timedOut, which waitForElements refuses, is
  // never read.
  return !(status.isError() || n == 0 || *timedOut);
}

void FifoDataAccessStrategyVorn::copy(uint8_t* buffer, uint64_t n, Direction direction) noexcept {
  uint64_t left = n;
  while (left != 0) {
    // Each chunk stops at the ring's end plus its mirror, then the modulo in elementAddress
    // restarts at the ring's start. With depth 16, no mirror, position 14 and n 5, this copies 2
    // elements, then 3 from index 0.
    const uint64_t chunk = std::min(left, contiguous());
    const size_t bytes = static_cast<size_t>(chunk * elementSize_);
    if (direction == Direction::kOutOfRing) {
      std::memcpy(buffer, elementAddress(), bytes);
    } else {
      std::memcpy(elementAddress(), buffer, bytes);
    }
    buffer += bytes;
    position_ += chunk;
    left -= chunk;
  }
}

void FifoDataAccessStrategyVorn::read(void* buffer, uint64_t n, uint32_t timeoutMs, bool* timedOut,
                                      uint64_t* remaining, nVQAPALS100::tStatus& status,
                                      IFifoBeforeMove* beforeMove) {
  if (!prepareCopy(n, timeoutMs, timedOut, remaining, status)) {
    return;
  }
  if (buffer == nullptr) {
    // The elements are there but nowhere to copy them: nothing moves.
    status.setCode(vqerr::vqapalerr_invalidParameter, VQ_COMPONENT_NAME, kFifoDataAccessStrategyFile, __LINE__);
    return;
  }
  if (beforeMove != nullptr) {
    beforeMove->beforeElementsMove();
  }
  copy(static_cast<uint8_t*>(buffer), n, Direction::kOutOfRing);
  if (remaining != nullptr) {
    *remaining -= n;
  }
  // Counted as acquired and then released, so the kernel is told through the same path as after an
  // acquire. prepareCopy required acquired_ to be 0, so release's range check passes. If the
  // kernel refuses, acquired_ stays at n and later copies are refused.
  acquired_ += n;
  release(n, status);
}

void FifoDataAccessStrategyVorn::write(const void* buffer, uint64_t n, uint32_t timeoutMs, bool* timedOut,
                                       uint64_t* remaining, nVQAPALS100::tStatus& status,
                                       IFifoBeforeMove* beforeMove) {
  if (!prepareCopy(n, timeoutMs, timedOut, remaining, status)) {
    return;
  }
  if (buffer == nullptr) {
    // The elements are there but nowhere to copy them: nothing moves.
    status.setCode(vqerr::vqapalerr_invalidParameter, VQ_COMPONENT_NAME, kFifoDataAccessStrategyFile, __LINE__);
    return;
  }
  if (beforeMove != nullptr) {
    beforeMove->beforeElementsMove();
  }
  // The copy only reads the caller's buffer.
  copy(const_cast<uint8_t*>(static_cast<const uint8_t*>(buffer)), n, Direction::kIntoRing);
  if (remaining != nullptr) {
    *remaining -= n;
  }
  // Same give-back as in read: the written elements go to the kernel at once.
  acquired_ += n;
  release(n, status);
}

}  // namespace vqfpx
