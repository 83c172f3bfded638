// vqfpx::Fifo: the host side of one DMA channel between the FPGA and host
// memory, a FIFO of fixed-size elements moved through a ring in host memory.
//
// The FIFO keeps the channel's record from the bitfile, its properties (a
// FifoPropertyManager, which also owns the host buffer) and the element
// bookkeeping of the ring (an IFifoDataAccessStrategy); it reaches the kernel
// through the FIFO sub-interface of the FPGA-access proxy. One recursive
// mutex serialises every operation, kernel waits included. A thread whose
// acquisition finds too few elements left beside those already acquired
// waits, without the mutex, for a release by another thread.
//
// Every failure is thrown as a status exception. A time-out of -1 waits for
// ever (in slices of 3000 ms); a finite time-out that expires is no error:
// the timed-out flag is set and nothing moves.
#pragma once
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>

#include "fpga/atomicfpxddk/bitfile/BitfileResources.h"
#include "fpga/atomicfpxddk/descriptors/Type.h"
#include "fpga/atomicfpxddk/dma/FifoDataAccessStrategy.h"
#include "fpga/atomicfpxddk/dma/FifoPropertyManager.h"
#include "fpga/atomicfpxddk/user/sync/ReaderWriterLock.h"
#include "proxies/iInterfaceProxy_atomicfpxddk_fifo.h"
#include "status/vqhtl/noncopyable.h"

namespace vqfpx {

// Sessions are opaque; null means none.
using FifoSession = const void*;

class IFifo {
 public:
  virtual ~IFifo() = default;

  // Stops the FIFO, sets its depth and commits; *actualDepth (may be null)
  // gets the depth in force.
  virtual void configure(uint64_t requestedDepth, uint64_t* actualDepth, FifoSession session) = 0;
  virtual void setPropertyPtr(uint32_t id, void* value) = 0;
  virtual void setPropertyU32(uint32_t id, uint32_t value) = 0;
  virtual void setPropertyU64(uint32_t id, uint64_t value) = 0;
  virtual void setPropertyI32(uint32_t id, int32_t value) = 0;
  virtual void setPropertyI64(uint32_t id, int64_t value) = 0;
  virtual void* getPropertyPtr(uint32_t id) = 0;
  virtual uint32_t getPropertyU32(uint32_t id) = 0;
  virtual uint64_t getPropertyU64(uint32_t id) = 0;
  virtual int32_t getPropertyI32(uint32_t id) = 0;
  virtual int64_t getPropertyI64(uint32_t id) = 0;
  virtual void commitConfiguration(FifoSession session) = 0;
  virtual void start(FifoSession session) = 0;
  virtual void stop() = 0;
  // Marks the FIFO stopped without asking the kernel (after an FPGA reset).
  virtual void resetRunState() = 0;
  virtual void unconfigure() = 0;
  // remaining (may be null) gets the elements available behind those acquired.
  virtual void acquireReadElements(const Type& type, void** elements, uint64_t count, int32_t timeoutMs,
                                   bool* timedOut, uint64_t* acquired, uint64_t* remaining, FifoSession session) = 0;
  virtual void acquireWriteElements(const Type& type, void** elements, uint64_t count, int32_t timeoutMs,
                                    bool* timedOut, uint64_t* acquired, uint64_t* remaining, FifoSession session) = 0;
  // The same, handing out a region that is released on its own, in any order.
  virtual void acquireReadRegion(const Type& type, void** region, void** elements, uint64_t count, int32_t timeoutMs,
                                 bool* timedOut, uint64_t* acquired, uint64_t* remaining, FifoSession session) = 0;
  virtual void acquireWriteRegion(const Type& type, void** region, void** elements, uint64_t count,
                                  int32_t timeoutMs, bool* timedOut, uint64_t* acquired, uint64_t* remaining,
                                  FifoSession session) = 0;
  virtual void releaseElements(uint64_t count) = 0;
  virtual void releaseRegion(void* region) = 0;
  virtual void read(const Type& type, void* buffer, uint64_t count, int32_t timeoutMs, bool* timedOut,
                    uint64_t* remaining, FifoSession session) = 0;
  virtual void write(const Type& type, const void* buffer, uint64_t count, int32_t timeoutMs, bool* timedOut,
                     uint64_t* remaining, FifoSession session) = 0;
  // The session is done with the FIFO; the last one stops and resets it.
  virtual void detachSession(FifoSession session) = 0;
};

namespace detail {

// An auto-reset event on the monotonic clock with a timed wait: set wakes
// one waiter; a wait that sees the event set consumes it.
class FifoReleaseEvent {
 public:
  FifoReleaseEvent() noexcept = default;
  ~FifoReleaseEvent();
  FifoReleaseEvent(const FifoReleaseEvent&) = delete;
  FifoReleaseEvent& operator=(const FifoReleaseEvent&) = delete;

  // -52008 when the condition cannot be made, -52003 for its mutex.
  void initialise(nVQAPALS100::tStatus& status) noexcept;
  void set() noexcept;
  void reset() noexcept;
  // True when the event was set within timeoutMs (0 only looks).
  bool waitFor(uint32_t timeoutMs) noexcept;

 private:
  pthread_cond_t condition_{};
  sync::RecursiveMutex mutex_;
  clockid_t clock_ = CLOCK_MONOTONIC;
  std::atomic<bool> signalled_{false};
  bool conditionInitialised_ = false;
};

}  // namespace detail

class Fifo final : public IFifo, private vqhtl::NonCopyableT<void> {
 public:
  // preferredNode and highestNode: the device's NUMA node and the highest
  // node index (-1 when not known). A channel that is neither target-to-host
  // nor host-to-target is refused with -52005.
  Fifo(const NamedFifo& channel, std::shared_ptr<sdihal::iInterfaceProxy_atomicfpxddk_fifo> kernel,
       std::shared_ptr<IFifoDataAccessStrategy> strategy, uint64_t context, int32_t preferredNode,
       int32_t highestNode);
  ~Fifo() override;

  // The channel's record, as the FIFO list sends it to the kernel.
  const NamedFifo& getChannel() const noexcept { return channel_; }

  void configure(uint64_t requestedDepth, uint64_t* actualDepth, FifoSession session) override;
  void setPropertyPtr(uint32_t id, void* value) override;
  void setPropertyU32(uint32_t id, uint32_t value) override;
  void setPropertyU64(uint32_t id, uint64_t value) override;
  void setPropertyI32(uint32_t id, int32_t value) override;
  void setPropertyI64(uint32_t id, int64_t value) override;
  void* getPropertyPtr(uint32_t id) override;
  uint32_t getPropertyU32(uint32_t id) override;
  uint64_t getPropertyU64(uint32_t id) override;
  int32_t getPropertyI32(uint32_t id) override;
  int64_t getPropertyI64(uint32_t id) override;
  void commitConfiguration(FifoSession session) override;
  void start(FifoSession session) override;
  void stop() override;
  void resetRunState() override;
  void unconfigure() override;
  void acquireReadElements(const Type& type, void** elements, uint64_t count, int32_t timeoutMs, bool* timedOut,
                           uint64_t* acquired, uint64_t* remaining, FifoSession session) override;
  void acquireWriteElements(const Type& type, void** elements, uint64_t count, int32_t timeoutMs, bool* timedOut,
                            uint64_t* acquired, uint64_t* remaining, FifoSession session) override;
  void acquireReadRegion(const Type& type, void** region, void** elements, uint64_t count, int32_t timeoutMs,
                         bool* timedOut, uint64_t* acquired, uint64_t* remaining, FifoSession session) override;
  void acquireWriteRegion(const Type& type, void** region, void** elements, uint64_t count, int32_t timeoutMs,
                          bool* timedOut, uint64_t* acquired, uint64_t* remaining, FifoSession session) override;
  void releaseElements(uint64_t count) override;
  void releaseRegion(void* region) override;
  void read(const Type& type, void* buffer, uint64_t count, int32_t timeoutMs, bool* timedOut, uint64_t* remaining,
            FifoSession session) override;
  void write(const Type& type, const void* buffer, uint64_t count, int32_t timeoutMs, bool* timedOut,
             uint64_t* remaining, FifoSession session) override;
  void detachSession(FifoSession session) override;

  // One access step that the common wait-and-retry loop runs.
  class IFifoAccessOperation {
   public:
    virtual ~IFifoAccessOperation() = default;
    virtual void perform(IFifoDataAccessStrategy& strategy, uint32_t timeoutMs, bool* timedOut,
                         nVQAPALS100::tStatus& status) = 0;
  };
  class FifoAccessOperationAcquire;
  class FifoAccessOperationRead;
  class FifoAccessOperationWrite;

 private:
  // The outstanding regions: a slot holds the element count of one acquired
  // region, with bit 63 set once its owner released it. At most capacity - 1
  // regions are outstanding, so a ring without slots is always full.
  struct RegionRing {
    explicit RegionRing(uint32_t slotCount);
    bool empty() const noexcept { return head == tail; }
    bool full() const noexcept { return capacity == 0 || next(tail) == head; }
    uint32_t next(uint32_t index) const noexcept { return index + 1 == capacity ? 0 : index + 1; }
    bool holds(uint32_t index) const noexcept;

    std::unique_ptr<uint64_t[]> slots;
    uint32_t capacity;
    uint32_t head = 0;  // oldest outstanding region
    uint32_t tail = 0;  // next free slot
  };

  // The FIFO mutex for one operation; it knows whether it is held.
  class Lock {
   public:
    explicit Lock(sync::RecursiveMutex& mutex) noexcept : mutex_(mutex) { lock(); }
    ~Lock() {
      if (held_) mutex_.unlock();
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    void lock() noexcept {
      mutex_.lock();
      held_ = true;
    }
    void unlock() noexcept {
      held_ = false;
      mutex_.unlock();
    }

   private:
    sync::RecursiveMutex& mutex_;
    bool held_ = false;
  };

  // Remembers the session (null: none) at the end of configure, commit and
  // start: memory running short there fails the call with its work done.
  void remember(FifoSession session);

  // Remembers the calling session of an access operation once it has
  // succeeded. The set's node is made when the strategy, its own refusals
  // passed, is about to move elements (beforeElementsMove): failing after the
  // access, the call would report -52000 for elements it had already taken
  // out of the ring, sent or left acquired, and the caller would never see
  // them. A refusal of the strategy (too many elements, elements held) needs
  // no node and keeps its code. keep() then links the node in; when nothing
  // moved (a time-out, a count of 0) it makes the node there. A call that
  // fails remembers nothing and leaves a session remembered before as it
  // was. Used under the FIFO mutex.
  class SessionEntry final : public IFifoBeforeMove {
   public:
    SessionEntry(Fifo& fifo, FifoSession session) noexcept : fifo_(fifo), session_(session) {}
    void beforeElementsMove() override { prepare(); }
    void keep();

   private:
    void prepare();

    Fifo& fifo_;
    FifoSession session_;
    std::set<FifoSession>::node_type node_;
  };

  // Refuses an access in the wrong direction or with another element type.
  // acquiring: the call hands out acquired elements (else it copies).
  void checkAccess(const Type& type, bool readSide, bool acquiring) const;
  void runAccess(IFifoAccessOperation& operation, int32_t timeoutMs, bool* timedOut, Lock& lock);
  void acquireElements(bool readSide, const Type& type, void** elements, uint64_t count, int32_t timeoutMs,
                       bool* timedOut, uint64_t* acquired, uint64_t* remaining, FifoSession session);
  void acquireRegion(bool readSide, const Type& type, void** region, void** elements, uint64_t count,
                     int32_t timeoutMs, bool* timedOut, uint64_t* acquired, uint64_t* remaining,
                     FifoSession session);
  // Gives elements back through the strategy and wakes a waiter.
  void releaseToStrategy(uint64_t count);
  void checkStopped() const;

  NamedFifo channel_;
  std::shared_ptr<sdihal::iInterfaceProxy_atomicfpxddk_fifo> kernel_;
  uint64_t context_;
  sync::RecursiveMutex mutex_;
  detail::FifoReleaseEvent releaseEvent_;
  std::atomic<bool> started_{false};
  std::shared_ptr<IFifoDataAccessStrategy> strategy_;
  std::optional<FifoPropertyManager> properties_;  // built in place by the constructor
  std::unique_ptr<RegionRing> regions_;
  std::set<FifoSession> sessions_;
};

}  // namespace vqfpx
