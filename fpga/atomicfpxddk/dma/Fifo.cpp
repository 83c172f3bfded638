#include "fpga/atomicfpxddk/dma/Fifo.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "fpga/atomicfpxddk/bitfile/KitError.h"
#include "fpga/atomicfpxddk/hostmemory/HostBuffer.h"
#include "status/errors/Exception.h"
#include "status/errors/codes.h"

namespace vqfpx {

namespace {

constexpr uint32_t kWaitForEverSlice = 3000;  // ms: every kernel wait stays bounded
constexpr uint64_t kMinimumDefaultDepth = 16384;
constexpr uint32_t kDefaultRegionCapacity = 512;
constexpr uint64_t kDefaultMirrorSize = ~uint64_t{0};
constexpr uint64_t kReleasedBit = uint64_t{1} << 63;

void throwStatus(const nVQAPALS100::tStatus& status) { vqerr::throwIfFailed(status); }

// Elements of the element types whose callers may read or write them as
// another type.
bool acceptsOtherTypes(ElementType type) noexcept {
  return type == ElementType::kBoolean || type == ElementType::kFixedPoint || type == ElementType::kSgl ||
         type == ElementType::kDbl;
}

bool sameType(const Type& first, const Type& second) noexcept {
  return first.elementType == second.elementType && first.wordLength == second.wordLength &&
         first.sizeInBytes == second.sizeInBytes && first.isSigned == second.isSigned &&
         first.integerWordLength == second.integerWordLength;
}

}  // namespace

// ------------------------------------------------------------ release event

namespace detail {

FifoReleaseEvent::~FifoReleaseEvent() {
  if (conditionInitialised_) {
    (void)pthread_cond_destroy(&condition_);
  }
}

void FifoReleaseEvent::initialise(nVQAPALS100::tStatus& status) noexcept {
  if (status.isError()) {
    return;
  }
  pthread_condattr_t attributes;
  int result;
  if (pthread_condattr_init(&attributes) != 0) {
    clock_ = CLOCK_REALTIME;
    result = pthread_cond_init(&condition_, nullptr);
  } else {
    if (pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC) != 0) {
      clock_ = CLOCK_REALTIME;
      (void)pthread_condattr_destroy(&attributes);
      result = pthread_cond_init(&condition_, nullptr);
    } else {
      result = pthread_cond_init(&condition_, &attributes);
      (void)pthread_condattr_destroy(&attributes);
    }
  }
  if (result != 0) {
    VQ_SET_STATUS(status, vqerr::vqapalerr_osFault);
    return;
  }
  conditionInitialised_ = true;
  mutex_.initialise(status);
}

void FifoReleaseEvent::set() noexcept {
  mutex_.lock();
  signalled_ = true;
  (void)pthread_cond_signal(&condition_);
  mutex_.unlock();
}

void FifoReleaseEvent::reset() noexcept {
  mutex_.lock();
  signalled_ = false;
  mutex_.unlock();
}

bool FifoReleaseEvent::waitFor(uint32_t timeoutMs) noexcept {
  mutex_.lock();
  if (!signalled_ && timeoutMs != 0) {
    timespec deadline{};
    (void)clock_gettime(clock_, &deadline);
    deadline.tv_sec += static_cast<time_t>(timeoutMs / 1000);
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
      ++deadline.tv_sec;
      deadline.tv_nsec -= 1000000000L;
    }
    while (!signalled_) {
      const int result = pthread_cond_timedwait(&condition_, mutex_.native(), &deadline);
      if (result != 0 && result != EINTR) {
        break;  // the deadline passed, or the wait failed
      }
    }
  }
  const bool woken = signalled_.exchange(false);
  mutex_.unlock();
  return woken;
}

}  // namespace detail

// ------------------------------------------------------------ access steps

class Fifo::FifoAccessOperationAcquire final : public Fifo::IFifoAccessOperation {
 public:
  FifoAccessOperationAcquire(void** elements, uint64_t count, uint64_t* acquired, uint64_t* remaining,
                             IFifoBeforeMove& beforeMove) noexcept
      : elements_(elements), count_(count), acquired_(acquired), remaining_(remaining), beforeMove_(beforeMove) {}
  void perform(IFifoDataAccessStrategy& strategy, uint32_t timeoutMs, bool* timedOut,
               nVQAPALS100::tStatus& status) override {
    // The strategy writes the address first: without a place for it, nothing
    // is acquired. Refused here, after any implicit start, so that a start
    // that fails still answers with its own code.
    if (elements_ == nullptr) {
      throwError(vqerr::vqapalerr_invalidParameter);
    }
    strategy.acquire(elements_, count_, timeoutMs, timedOut, acquired_, remaining_, status, &beforeMove_);
  }

 private:
  void** elements_;
  uint64_t count_;
  uint64_t* acquired_;
  uint64_t* remaining_;
  IFifoBeforeMove& beforeMove_;
};

class Fifo::FifoAccessOperationRead final : public Fifo::IFifoAccessOperation {
 public:
  FifoAccessOperationRead(void* buffer, uint64_t count, uint64_t* remaining, IFifoBeforeMove& beforeMove) noexcept
      : buffer_(buffer), count_(count), remaining_(remaining), beforeMove_(beforeMove) {}
  void perform(IFifoDataAccessStrategy& strategy, uint32_t timeoutMs, bool* timedOut,
               nVQAPALS100::tStatus& status) override {
    strategy.read(buffer_, count_, timeoutMs, timedOut, remaining_, status, &beforeMove_);
  }

 private:
  void* buffer_;
  uint64_t count_;
  uint64_t* remaining_;
  IFifoBeforeMove& beforeMove_;
};

class Fifo::FifoAccessOperationWrite final : public Fifo::IFifoAccessOperation {
 public:
  FifoAccessOperationWrite(const void* buffer, uint64_t count, uint64_t* remaining,
                           IFifoBeforeMove& beforeMove) noexcept
      : buffer_(buffer), count_(count), remaining_(remaining), beforeMove_(beforeMove) {}
  void perform(IFifoDataAccessStrategy& strategy, uint32_t timeoutMs, bool* timedOut,
               nVQAPALS100::tStatus& status) override {
    strategy.write(buffer_, count_, timeoutMs, timedOut, remaining_, status, &beforeMove_);
  }

 private:
  const void* buffer_;
  uint64_t count_;
  uint64_t* remaining_;
  IFifoBeforeMove& beforeMove_;
};

// ------------------------------------------------------------ region ring

Fifo::RegionRing::RegionRing(uint32_t slotCount) : slots(new uint64_t[slotCount]()), capacity(slotCount) {}

bool Fifo::RegionRing::holds(uint32_t index) const noexcept {
  // Outstanding slots run from head up to (not including) tail, in ring order.
  const uint32_t used = tail >= head ? tail - head : capacity - head + tail;
  const uint32_t offset = index >= head ? index - head : capacity - head + index;
  return offset < used;
}

// ------------------------------------------------------------ construction

Fifo::Fifo(const NamedFifo& channel, std::shared_ptr<sdihal::iInterfaceProxy_atomicfpxddk_fifo> kernel,
           std::shared_ptr<IFifoDataAccessStrategy> strategy, uint64_t context, int32_t preferredNode,
           int32_t highestNode)
    : channel_(channel), kernel_(std::move(kernel)), context_(context), strategy_(std::move(strategy)) {
  nVQAPALS100::tStatus status;
  mutex_.initialise(status);
  releaseEvent_.initialise(status);
  throwStatus(status);

  const uint32_t elementSize = channel_.getElementSize();
  // The granularity is the page (its lowest set bit) in elements: 0 for an
  // element larger than a page, which the property manager rounds to depth 0.
  const uint64_t pageSize = getPageSize();
  const uint64_t pageBit = pageSize & (~pageSize + 1);
  const auto granularity = static_cast<uint32_t>(pageBit / elementSize);
  const uint32_t doubled = 2u * channel_.getNumberOfElements();
  const uint64_t depth = std::max<uint64_t>(doubled, kMinimumDefaultDepth);
  properties_.emplace(kernel_, context_, channel_.getNumber(), elementSize, granularity, depth, kDefaultMirrorSize,
                      preferredNode, highestNode, kDefaultRegionCapacity, *strategy_);

  const FifoKind kind = channel_.getKind();
  if (kind != FifoKind::kTargetToHost && kind != FifoKind::kHostToTarget) {
    throwError(vqerr::vqapalerr_invalidParameter);
  }
}

Fifo::~Fifo() {
  nVQAPALS100::tStatus ignored;
  kernel_->fifoCommand45(context_, channel_.getNumber(), ignored);
}

// ------------------------------------------------------------ helpers

void Fifo::remember(FifoSession session) {
  if (session != nullptr) {
    sessions_.insert(session);
  }
}

void Fifo::SessionEntry::prepare() {
  if (session_ == nullptr || !node_.empty() || fifo_.sessions_.contains(session_)) {
    return;
  }
  std::set<FifoSession> scratch;
  scratch.insert(session_);
  node_ = scratch.extract(scratch.begin());
}

void Fifo::SessionEntry::keep() {
  // Elements that moved had the node made first (or found the session in the
  // set, and the mutex has been held since). Otherwise nothing moved (a
  // time-out, a count of 0) and the node is made here, at the end, as the
  // other operations remember their session. A node of a session that is
  // there by now is dropped with the insertion's result.
  prepare();
  if (!node_.empty()) {
    fifo_.sessions_.insert(std::move(node_));
  }
}

void Fifo::checkStopped() const {
  if (started_.load()) {
    throwError(fifoerror::kStarted);
  }
}

void Fifo::checkAccess(const Type& type, bool readSide, bool acquiring) const {
  const bool hostToTarget = channel_.getKind() == FifoKind::kHostToTarget;
  if (readSide == hostToTarget) {
    throwError(vqerr::vqapalerr_invalidParameter);
  }
  const Type& own = channel_.getDescriptor().type;
  if (sameType(type, own)) {
    return;
  }
  if (!acceptsOtherTypes(own.kind())) {
    throwError(vqerr::vqapalerr_invalidParameter);
  }
  // Every copy and every acquired region counts the ring's element size: a
  // copy through the buffer of a caller whose elements are narrower would run
  // past its end, and a caller whose elements are wider would reach past the
  // acquired elements it was handed. Those are refused; any other type is
  // taken on such a channel.
  const uint64_t ringSize = channel_.getElementSize();
  if (acquiring ? type.sizeInBytes > ringSize : type.sizeInBytes < ringSize) {
    throwError(vqerr::vqapalerr_invalidParameter);
  }
}

void Fifo::runAccess(IFifoAccessOperation& operation, int32_t timeoutMs, bool* timedOut, Lock& lock) {
  // -1 waits for ever, in bounded slices; any other value is the slice
  // itself, taken as the unsigned milliseconds the host passed.
  const bool forEver = timeoutMs == -1;
  const uint32_t slice = forEver ? kWaitForEverSlice : static_cast<uint32_t>(timeoutMs);
  for (;;) {
    if (!started_.load()) {
      start(nullptr);
    }
    // The operation's strategy makes the calling session's node after its
    // own refusals, right before elements move.
    nVQAPALS100::tStatus status;
    operation.perform(*strategy_, slice, timedOut, status);

    if (status.code == fifoerror::kFpgaReset) {
      resetRunState();
      throwError(fifoerror::kFpgaReset);
    }
    if (status.code == vqerr::vqapalerr_resourceNotInitialized) {
      // The kernel lost the FIFO (an FPGA reset nobody told us about):
      // start it again and try once more.
      resetRunState();
      start(nullptr);
      nVQAPALS100::tStatus retried;
      operation.perform(*strategy_, slice, timedOut, retried);
      if (retried.code == vqerr::vqapalerr_resourceNotInitialized) {
        resetRunState();
        throwError(fifoerror::kFpgaReset);
      }
      throwStatus(retried);
    } else if (status.code == fifoerror::kNotEnoughRoom) {
      // Wait, without the FIFO mutex, for another thread to release.
      releaseEvent_.reset();
      lock.unlock();
      const bool woken = releaseEvent_.waitFor(slice);
      lock.lock();
      if (!woken) {
        if (!forEver) {
          throwError(fifoerror::kNotEnoughRoom);
        }
      } else {
        // Pass the turn on to the next waiter.
        releaseEvent_.set();
      }
      continue;
    } else {
      throwStatus(status);
    }

    if (!forEver || !*timedOut) {
      return;
    }
  }
}

void Fifo::releaseToStrategy(uint64_t count) {
  nVQAPALS100::tStatus status;
  strategy_->release(count, status);
  releaseEvent_.set();
  if (status.code == vqerr::vqapalerr_resourceNotInitialized) {
    resetRunState();
    throwError(fifoerror::kFpgaReset);
  }
  throwStatus(status);
}

// ------------------------------------------------------------ configuration

void Fifo::configure(uint64_t requestedDepth, uint64_t* actualDepth, FifoSession session) {
  if (requestedDepth == 0) {
    throwError(fifoerror::kDepthNotReachable);
  }
  Lock lock(mutex_);
  if (strategy_->getAcquiredCount() != 0) {
    throwError(fifoerror::kElementsAcquired);
  }
  if (started_.load()) {
    stop();
  }
  properties_->setPropertyU64(fifoattribute::kDepth, requestedDepth);
  const uint64_t depth = properties_->getPropertyU64(fifoattribute::kDepth);
  if (depth < requestedDepth) {
    throwError(fifoerror::kDepthNotReachable);
  }
  commitConfiguration(nullptr);
  if (actualDepth != nullptr) {
    *actualDepth = depth;
  }
  remember(session);
}

void Fifo::setPropertyPtr(uint32_t id, void* value) {
  Lock lock(mutex_);
  checkStopped();
  properties_->setPropertyPtr(id, value);
}

void Fifo::setPropertyU32(uint32_t id, uint32_t value) {
  Lock lock(mutex_);
  checkStopped();
  properties_->setPropertyU32(id, value);
}

void Fifo::setPropertyU64(uint32_t id, uint64_t value) {
  Lock lock(mutex_);
  checkStopped();
  properties_->setPropertyU64(id, value);
}

void Fifo::setPropertyI32(uint32_t id, int32_t value) {
  Lock lock(mutex_);
  checkStopped();
  properties_->setPropertyI32(id, value);
}

void Fifo::setPropertyI64(uint32_t id, int64_t value) {
  Lock lock(mutex_);
  checkStopped();
  properties_->setPropertyI64(id, value);
}

void* Fifo::getPropertyPtr(uint32_t id) {
  Lock lock(mutex_);
  return properties_->getPropertyPtr(id);
}

uint32_t Fifo::getPropertyU32(uint32_t id) {
  Lock lock(mutex_);
  return properties_->getPropertyU32(id);
}

uint64_t Fifo::getPropertyU64(uint32_t id) {
  Lock lock(mutex_);
  return properties_->getPropertyU64(id);
}

int32_t Fifo::getPropertyI32(uint32_t id) {
  Lock lock(mutex_);
  return properties_->getPropertyI32(id);
}

int64_t Fifo::getPropertyI64(uint32_t id) {
  Lock lock(mutex_);
  return properties_->getPropertyI64(id);
}

void Fifo::commitConfiguration(FifoSession session) {
  Lock lock(mutex_);
  checkStopped();
  properties_->commit();
  remember(session);
}

// ------------------------------------------------------------ run state

void Fifo::start(FifoSession session) {
  Lock lock(mutex_);
  if (!started_.load()) {
    commitConfiguration(nullptr);
    nVQAPALS100::tStatus status;
    kernel_->startFifo(context_, channel_.getNumber(), status);
    throwStatus(status);
    strategy_->configure(reinterpret_cast<uintptr_t>(properties_->getPropertyPtr(fifoattribute::kBufferAddress)),
                         properties_->getPropertyU64(fifoattribute::kDepth),
                         properties_->getPropertyU64(fifoattribute::kMirrorSize));
    // A ring that cannot be made leaves the kernel running the FIFO and the
    // strategy configured, with the FIFO counted stopped and the previous
    // ring kept; the next start asks the kernel again.
    regions_ = std::make_unique<RegionRing>(properties_->getPropertyU32(fifoattribute::kRegionCapacity));
    started_.store(true);
  }
  remember(session);
}

void Fifo::stop() {
  Lock lock(mutex_);
  if (strategy_->getAcquiredCount() != 0) {
    throwError(fifoerror::kElementsAcquired);
  }
  nVQAPALS100::tStatus status;
  kernel_->stopFifo(context_, channel_.getNumber(), status);
  throwStatus(status);
  resetRunState();
}

void Fifo::resetRunState() {
  Lock lock(mutex_);
  started_.store(false);
  strategy_->configure(0, 0, 0);
}

void Fifo::unconfigure() {
  Lock lock(mutex_);
  stop();
  properties_->reset();
  sessions_.clear();
  nVQAPALS100::tStatus status;
  kernel_->fifoCommand45(context_, channel_.getNumber(), status);
  throwStatus(status);
}

void Fifo::detachSession(FifoSession session) {
  Lock lock(mutex_);
  if (sessions_.empty() || sessions_.erase(session) == 0 || !sessions_.empty()) {
    return;
  }
  try {
    stop();
    properties_->reset();
  } catch (...) {
    // The last session is gone either way.
  }
  nVQAPALS100::tStatus ignored;
  kernel_->fifoCommand45(context_, channel_.getNumber(), ignored);
}

// ------------------------------------------------------------ data

void Fifo::acquireElements(bool readSide, const Type& type, void** elements, uint64_t count, int32_t timeoutMs,
                           bool* timedOut, uint64_t* acquired, uint64_t* remaining, FifoSession session) {
  checkAccess(type, readSide, true);
  Lock lock(mutex_);
  if (regions_ != nullptr && !regions_->empty()) {
    throwError(fifoerror::kElementsAcquired);
  }
  SessionEntry entry(*this, session);
  FifoAccessOperationAcquire operation(elements, count, acquired, remaining, entry);
  runAccess(operation, timeoutMs, timedOut, lock);
  entry.keep();
}

void Fifo::acquireReadElements(const Type& type, void** elements, uint64_t count, int32_t timeoutMs, bool* timedOut,
                               uint64_t* acquired, uint64_t* remaining, FifoSession session) {
  acquireElements(true, type, elements, count, timeoutMs, timedOut, acquired, remaining, session);
}

void Fifo::acquireWriteElements(const Type& type, void** elements, uint64_t count, int32_t timeoutMs, bool* timedOut,
                                uint64_t* acquired, uint64_t* remaining, FifoSession session) {
  acquireElements(false, type, elements, count, timeoutMs, timedOut, acquired, remaining, session);
}

void Fifo::acquireRegion(bool readSide, const Type& type, void** region, void** elements, uint64_t count,
                         int32_t timeoutMs, bool* timedOut, uint64_t* acquired, uint64_t* remaining,
                         FifoSession session) {
  checkAccess(type, readSide, true);
  Lock lock(mutex_);
  if (strategy_->getAcquiredCount() != 0 && (regions_ == nullptr || regions_->empty())) {
    throwError(fifoerror::kElementsAcquired);  // acquired by count
  }
  if (regions_ != nullptr && regions_->full() && count != 0) {
    throwError(fifoerror::kRegionRingFull);
  }
  SessionEntry entry(*this, session);
  // A region that cannot be recorded (the ring full by the time its
  // elements are acquired, no place for its handle) is refused with its
  // elements acquired, before the session would be remembered: it takes no
  // node.
  struct RegionEntry final : IFifoBeforeMove {
    RegionEntry(SessionEntry& entry, const Fifo& fifo, void** region) noexcept
        : entry_(entry), fifo_(fifo), region_(region) {}
    void beforeElementsMove() override {
      if (fifo_.regions_ != nullptr && !fifo_.regions_->full() && region_ != nullptr) {
        entry_.beforeElementsMove();
      }
    }
    SessionEntry& entry_;
    const Fifo& fifo_;
    void** region_;
  } regionEntry(entry, *this, region);
  FifoAccessOperationAcquire operation(elements, count, acquired, remaining, regionEntry);
  runAccess(operation, timeoutMs, timedOut, lock);
  if (!*timedOut && count != 0) {
    if (regions_ == nullptr || regions_->full()) {
      throwError(fifoerror::kRegionRingFull);  // the elements stay acquired
    }
    // The handle is written only here: without a place for it the region is
    // not recorded, and the elements stay acquired as with a full ring.
    if (region == nullptr) {
      throwError(vqerr::vqapalerr_invalidParameter);
    }
    uint64_t& slot = regions_->slots[regions_->tail];
    slot = *acquired;
    regions_->tail = regions_->next(regions_->tail);
    *region = &slot;
  }
  entry.keep();
}

void Fifo::acquireReadRegion(const Type& type, void** region, void** elements, uint64_t count, int32_t timeoutMs,
                             bool* timedOut, uint64_t* acquired, uint64_t* remaining, FifoSession session) {
  acquireRegion(true, type, region, elements, count, timeoutMs, timedOut, acquired, remaining, session);
}

void Fifo::acquireWriteRegion(const Type& type, void** region, void** elements, uint64_t count, int32_t timeoutMs,
                              bool* timedOut, uint64_t* acquired, uint64_t* remaining, FifoSession session) {
  acquireRegion(false, type, region, elements, count, timeoutMs, timedOut, acquired, remaining, session);
}

void Fifo::releaseElements(uint64_t count) {
  Lock lock(mutex_);
  releaseToStrategy(count);
}

void Fifo::releaseRegion(void* region) {
  Lock lock(mutex_);
  if (region == nullptr) {
    throwError(vqerr::vqapalerr_invalidParameter);
  }
  if (regions_ == nullptr || regions_->empty()) {
    throwError(fifoerror::kTooManyElements);
  }
  // The handle must be one of the slots, outstanding and not yet released.
  const auto first = reinterpret_cast<uintptr_t>(regions_->slots.get());
  const auto handle = reinterpret_cast<uintptr_t>(region);
  if (handle < first || (handle - first) % sizeof(uint64_t) != 0 ||
      (handle - first) / sizeof(uint64_t) >= regions_->capacity) {
    throwError(vqerr::vqapalerr_invalidParameter);
  }
  const auto index = static_cast<uint32_t>((handle - first) / sizeof(uint64_t));
  uint64_t& slot = regions_->slots[index];
  if (!regions_->holds(index) || (slot & kReleasedBit) != 0) {
    throwError(vqerr::vqapalerr_invalidParameter);
  }
  slot |= kReleasedBit;
  if (index != regions_->head) {
    return;  // its elements go back once the regions before it are released
  }
  // Elements go back in acquisition order: the run of released regions at the head.
  uint64_t sum = 0;
  do {
    uint64_t& released = regions_->slots[regions_->head];
    sum += released & ~kReleasedBit;
    released = 0;
    regions_->head = regions_->next(regions_->head);
  } while (regions_->head != regions_->tail && (regions_->slots[regions_->head] & kReleasedBit) != 0);
  releaseToStrategy(sum);
}

void Fifo::read(const Type& type, void* buffer, uint64_t count, int32_t timeoutMs, bool* timedOut,
                uint64_t* remaining, FifoSession session) {
  checkAccess(type, true, false);
  Lock lock(mutex_);
  SessionEntry entry(*this, session);
  FifoAccessOperationRead operation(buffer, count, remaining, entry);
  runAccess(operation, timeoutMs, timedOut, lock);
  entry.keep();
}

void Fifo::write(const Type& type, const void* buffer, uint64_t count, int32_t timeoutMs, bool* timedOut,
                 uint64_t* remaining, FifoSession session) {
  checkAccess(type, false, false);
  Lock lock(mutex_);
  SessionEntry entry(*this, session);
  FifoAccessOperationWrite operation(buffer, count, remaining, entry);
  runAccess(operation, timeoutMs, timedOut, lock);
  entry.keep();
}

}  // namespace vqfpx
