// The user-mode picture of one FPGA device, shared by every user-mode session
// opened on it: the loaded bitfile's summary, the host side of its DMA FIFOs,
// the register accessor, the host memory buffer manager, the registry of
// mapped-region clean-ups and the diagram's state.
//
// Register, FIFO and host-memory accesses of the sessions hold the read side
// of the object's lock; open, reset, abort and a session's download hold the
// write side, so they wait for running accesses and hold new ones back.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "fpga/atomicfpxddk/bitfile/Bitfile.h"
#include "fpga/atomicfpxddk/dma/Fifo.h"
#include "fpga/atomicfpxddk/dma/FifoFactory.h"
#include "fpga/atomicfpxddk/hostmemory/HMBVirtualMemoryManager.h"
#include "fpga/atomicfpxddk/user/attributes/AttributeHandler.h"
#include "fpga/atomicfpxddk/user/io/IoAccessor.h"
#include "fpga/atomicfpxddk/user/sync/ReaderWriterLock.h"
#include "fpga/atomicfpxddk/user/targetclass/TargetClassChecker.h"
#include "proxies/iInterfaceProxy_atomicfpxddk_configuration.h"

namespace vqfpx {

namespace user {

// What a session tells the kernel when it ends: a personality configurer
// that opened the session's kernel context sets personalityConfigured, and
// only then is the close request sent.
struct PersonalityRecord {
  std::shared_ptr<sdihal::iInterfaceProxy_atomicfpxddk_configuration> configuration;
  uint64_t sessionId = 0;
  bool personalityConfigured = false;
  bool resetOnClose = false;
};

// A clean-up kept by the FPGA object; its destructor does the work.
class IMappedRegionCleanup {
 public:
  virtual ~IMappedRegionCleanup() = default;

 protected:
  IMappedRegionCleanup() = default;
};

}  // namespace user

// Has the personality downloaded when a session opens the FPGA.
class IPersonalityConfigurer {
 public:
  virtual ~IPersonalityConfigurer() = default;
  // *downloaded is set true when a bitstream went to the FPGA.
  virtual void configure(bool* downloaded) = 0;
  // configure, then marks the record configured (so it is sent on close).
  virtual void configureForFpga(user::PersonalityRecord& record, bool* downloaded) {
    configure(downloaded);
    record.personalityConfigured = true;
  }
};

namespace user {

// Open attribute bits used by the FPGA object and its sessions.
inline constexpr uint32_t kOpenNoRun = 0x1u;
inline constexpr uint32_t kOpenPointerAccessDenied = 0x01000000u;
inline constexpr uint32_t kOpenKeepConfiguration = 0x02000000u;
inline constexpr uint32_t kOpenNoSignatureCheck = 0x80000000u;

// Diagram states (the low two bits of the control register).
enum FpgaState : uint32_t { kStateIdle = 0, kStateFaulted = 1, kStateRunning = 2, kStateFinished = 3 };

// Unless bit 31 of the attribute is set, the expected text must be given
// (-63106), scan as a signature (-52005) and equal the bitfile's (-63106);
// then the checker must accept the bitfile's target class (-61024).
void checkBitfileSignature(const Bitfile& bitfile, ITargetClassChecker& checker, const char* expectedSignature,
                           uint32_t attribute);

class Fpga {
 public:
  using ConfigurationInterface = sdihal::iInterfaceProxy_atomicfpxddk_configuration;

  // A failure to build the lock is thrown with its code.
  Fpga(std::shared_ptr<ConfigurationInterface> configuration, std::unique_ptr<IFifoFactory> fifoFactory);
  virtual ~Fpga();
  Fpga(const Fpga&) = delete;
  Fpga& operator=(const Fpga&) = delete;

  // Checks the signature and target class, then under the write lock lets
  // the configurer open the session's kernel context, applies the bitfile
  // (rebuilding the summary and FIFOs when needed, starting the diagram
  // unless bit 0 says not to) and refreshes the state.
  const FpgaBitfileInfo* open(PersonalityRecord& record, std::shared_ptr<IIoAccessor> accessor,
                              std::shared_ptr<IAttributeHandler> attributes, std::shared_ptr<const Bitfile> bitfile,
                              IPersonalityConfigurer& configurer, ITargetClassChecker& checker,
                              const char* expectedSignature, uint32_t attribute);

  // Reads the control register and updates the state; true while running.
  // -52010 without accessor or summary; the error bits and state 1 throw.
  bool readStatus();
  void start(bool* alreadyRunning);
  // start; with bit 0 of the attribute, waits until the diagram stops.
  void run(uint32_t attribute, bool* alreadyRunning);
  virtual void reset();
  void abort();

  // -52005 for an index beyond the FIFOs or an empty slot.
  IFifo* getFifo(uint32_t index) const;
  size_t getFifoCount() const noexcept { return fifos_.size(); }
  // Every FIFO learns that a new bitstream is in place.
  void notifyFifosOfReset();
  // Under a read hold, every FIFO forgets the session; never throws.
  void releaseSessionFifos(FifoSession session) noexcept;

  std::shared_ptr<IIoAccessor> getIoAccessor() const { return accessor_; }
  std::shared_ptr<HMBVirtualMemoryManager> getHmbManager() const { return hmbManager_; }
  // Null until a configure succeeded.
  const FpgaBitfileInfo* getBitfileInfo() const noexcept { return summary_ ? &*summary_ : nullptr; }
  // The summary, or -52010 when none is held.
  const FpgaBitfileInfo& requireBitfileInfo() const;

  ReaderWriterLock& lock() noexcept { return *lock_; }
  uint32_t getState() const noexcept { return state_.load(); }

  // Keeps the clean-up under the key and takes it over; a key already held
  // is -61499 and the clean-up stays with the caller.
  void addResourceCleanup(uint32_t key, std::unique_ptr<IMappedRegionCleanup>& cleanup);
  // Deletes the key's clean-up; -52006 when the key is not held.
  void removeResourceCleanup(uint32_t key);
  bool hasResourceCleanup(uint32_t key) const;

 private:
  void applyBitfile(std::shared_ptr<IIoAccessor> accessor, std::shared_ptr<IAttributeHandler> attributes,
                    std::shared_ptr<const Bitfile> bitfile, uint32_t attribute, bool downloaded);
  void configure(std::shared_ptr<const Bitfile> bitfile, std::shared_ptr<IIoAccessor> accessor,
                 std::shared_ptr<IAttributeHandler> attributes, bool createFifoObjects);
  void createFifos();
  void resetOrAbort(bool abort);
  void setState(uint32_t state) noexcept;

  std::optional<ReaderWriterLock> lock_;  // set up in place by the constructor
  std::atomic<uint32_t> state_{kStateFaulted};
  std::shared_ptr<ConfigurationInterface> configuration_;
  std::unique_ptr<IFifoFactory> fifoFactory_;
  std::shared_ptr<IAttributeHandler> attributes_;
  std::shared_ptr<IIoAccessor> accessor_;
  std::optional<FpgaBitfileInfo> summary_;
  std::vector<std::unique_ptr<IFifo>> fifos_;
  bool fifosCreated_ = false;
  std::shared_ptr<HMBVirtualMemoryManager> hmbManager_;
  // Sessions change the registry while holding only the read side of the
  // lock, so it has a mutex of its own.
  mutable std::mutex cleanupMutex_;
  std::map<uint32_t, std::unique_ptr<IMappedRegionCleanup>> cleanups_;
};

// The context handed out with releaseResourceCleanup.
struct ResourceCleanupContext {
  Fpga* fpga = nullptr;
  std::shared_ptr<Fpga> owner;
};

// Removes the key's clean-up (failures dropped), then frees the context; a
// null context does nothing.
void releaseResourceCleanup(void* context, uint32_t key) noexcept;

}  // namespace user

}  // namespace vqfpx
