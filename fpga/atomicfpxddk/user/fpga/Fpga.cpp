/*
 * Implements the FPGA object that the sessions share. Opening checks signature and target class,
 * then under the write lock has the personality configured, decides whether to rebuild the bitfile
 * summary and FIFOs, may start the diagram, and reads the control register. readStatus copies the
 * register's low two bits into an atomic state that start and run poll. Reset and abort send a
 * preparatory configuration command before taking the write lock, then the reset or abort command
 * under it, and then tell every FIFO. Mapped-region clean-ups live in a keyed map behind a mutex
 * of their own.
 */
#include "fpga/atomicfpxddk/user/fpga/Fpga.h"

#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstring>

#include "fpga/atomicfpxddk/bitfile/KitError.h"
#include "fpga/atomicfpxddk/hostmemory/HostBuffer.h"
#include "status/errors/Exception.h"
#include "status/errors/codes.h"

namespace vqfpx::user {

namespace {

constexpr int32_t kSignatureMismatch = -63106;
constexpr int32_t kTargetClassRefused = -61024;
constexpr int32_t kControlAllOnes = -63036;
constexpr int32_t kControlBit6 = -61083;
constexpr int32_t kControlBit4 = -61046;
constexpr int32_t kControlBit7 = -61216;
constexpr int32_t kStateFaultedError = -63150;
constexpr int32_t kStartFinishedAllowed = -61215;
constexpr int32_t kStartFinishedImplicit = -61254;
constexpr int32_t kStartTimedOut = -61499;
constexpr int32_t kCleanupKeyHeld = -61499;
constexpr int32_t kResetImplicit = -61211;
constexpr int32_t kAbortImplicit = -61212;
constexpr int32_t kNotSupported = -63193;
constexpr uint32_t kNumaNodeAttribute = 92;
constexpr auto kStartLimit = std::chrono::milliseconds(49);

}  // namespace

void checkBitfileSignature(const Bitfile& bitfile, ITargetClassChecker& checker, const char* expectedSignature,
                           uint32_t attribute) {
  if ((attribute & kOpenNoSignatureCheck) == 0) {
    // A missing expected text fails with the same code as differing signatures.
    if (expectedSignature == nullptr) throwError(kSignatureMismatch);
    const FpgaSignature expected = FpgaSignature::fromText(expectedSignature);
    const FpgaSignature actual = FpgaSignature::fromText(bitfile.getSignature());
    if (!(expected == actual)) throwError(kSignatureMismatch);
  }
  // The target class is checked even when bit 31 skips the signature check.
  if (!checker.check(bitfile)) throwError(kTargetClassRefused);
}

Fpga::Fpga(std::shared_ptr<ConfigurationInterface> configuration, std::unique_ptr<IFifoFactory> fifoFactory)
    : configuration_(std::move(configuration)), fifoFactory_(std::move(fifoFactory)) {
  nVQAPALS100::tStatus status;
  // The lock is built in place in the optional because its constructor reports failure through a
  // status rather than by throwing.
  lock_.emplace(status);
  if (status.isError()) throwError(status.code);
  setState(kStateFaulted);
  hmbManager_ = std::make_shared<HMBVirtualMemoryManager>(configuration_);
}

Fpga::~Fpga() {
  // Members are released in reverse declaration order, clean-ups first and the configuration proxy
  // last, before the lock itself goes.
  cleanups_.clear();
  hmbManager_.reset();
  fifos_.clear();
  summary_.reset();
  accessor_.reset();
  attributes_.reset();
  fifoFactory_.reset();
  configuration_.reset();
}

void Fpga::setState(uint32_t state) noexcept {
  // A sequentially consistent store is the full barrier the state needs.
  state_.store(state, std::memory_order_seq_cst);
}

const FpgaBitfileInfo& Fpga::requireBitfileInfo() const {
  if (!summary_) throwError(vqerr::vqapalerr_resourceNotInitialized);
  return *summary_;
}

const FpgaBitfileInfo* Fpga::open(PersonalityRecord& record, std::shared_ptr<IIoAccessor> accessor,
                                  std::shared_ptr<IAttributeHandler> attributes,
                                  std::shared_ptr<const Bitfile> bitfile, IPersonalityConfigurer& configurer,
                                  ITargetClassChecker& checker, const char* expectedSignature, uint32_t attribute) {
  if (bitfile == nullptr) throwError(vqerr::vqapalerr_invalidParameter);
  checkBitfileSignature(*bitfile, checker, expectedSignature, attribute);
  WriteGuard writer(*lock_);
  bool downloaded = false;
  // Running under the write lock, a download waits for every session's running accesses.
  // downloaded tells applyBitfile whether a new bitstream went in.
  configurer.configureForFpga(record, &downloaded);
  applyBitfile(std::move(accessor), std::move(attributes), std::move(bitfile), attribute, downloaded);
  // A control register error or a faulted diagram is thrown here, after the bitfile has been
  // applied.
  readStatus();
  return getBitfileInfo();
}

void Fpga::applyBitfile(std::shared_ptr<IIoAccessor> accessor, std::shared_ptr<IAttributeHandler> attributes,
                        std::shared_ptr<const Bitfile> bitfile, uint32_t attribute, bool downloaded) {
  // Example: the first open has no summary, so it always configures. A later open with the same
  // signature and created FIFOs reconfigures only after a download. With the keep bit, a later
  // open configures only after a download, and then without FIFOs.
  const bool keep = (attribute & kOpenKeepConfiguration) != 0;
  const bool noRun = (attribute & kOpenNoRun) != 0;
  bool full = false;
  if (!summary_) {
    full = true;
  } else {
    const bool sameSignature = summary_->bitfile->getSignature() == bitfile->getSignature();
    if (!keep && (!sameSignature || !fifosCreated_)) full = true;
  }
  if (full || downloaded) {
    configure(bitfile, std::move(accessor), std::move(attributes), !keep);
  }
  // Bit 0 skips the start. So does a download whose bitfile runs itself on download. Otherwise
  // start is called without a report.
  if (noRun) return;
  if (downloaded && requireBitfileInfo().autoRunWhenDownloaded) return;
  start(nullptr);
}

void Fpga::configure(std::shared_ptr<const Bitfile> bitfile, std::shared_ptr<IIoAccessor> accessor,
                     std::shared_ptr<IAttributeHandler> attributes, bool createFifoObjects) {
  fifos_.clear();
  attributes_ = std::move(attributes);
  accessor_ = std::move(accessor);
  summary_.reset();
  summary_.emplace(std::move(bitfile));
  // This stays false when FIFOs were not built, so the next open without the keep bit rebuilds
  // them.
  fifosCreated_ = false;
  if (createFifoObjects) {
    try {
      createFifos();
    } catch (...) {
      // A failed configure leaves neither summary nor FIFOs behind.
      fifos_.clear();
      summary_.reset();
      throw;
    }
    fifosCreated_ = true;
  }
}

void Fpga::createFifos() {
  const auto& list = requireBitfileInfo().bitfile->getFifos();
  if (list.empty()) return;
  fifos_.reserve(list.size());
  if (attributes_ == nullptr) throwError(vqerr::vqapalerr_softwareFaultAPALInternalUseOnly);
  bool handled = false;
  // An attribute the handler does not handle passes node -1 to the factory.
  const uint32_t node = attributes_->getU32Attribute(kNumaNodeAttribute, &handled);
  const int32_t numaNode = handled ? static_cast<int32_t>(node) : -1;
  const int32_t highest = getHighestNumaNode();
  // One slot per bitfile channel keeps indexes equal to channel positions. Only user-visible
  // host-to-target or target-to-host channels get an object; other slots stay null, and getFifo
  // rejects them.
  for (const NamedFifo& channel : list) {
    const FifoKind kind = channel.getKind();
    if ((kind == FifoKind::kTargetToHost || kind == FifoKind::kHostToTarget) && channel.isUserVisible()) {
      fifos_.push_back(fifoFactory_->createFifo(channel, this, numaNode, highest));
    } else {
      fifos_.push_back(nullptr);
    }
  }
}

bool Fpga::readStatus() {
  if (accessor_ == nullptr || !summary_) throwError(vqerr::vqapalerr_resourceNotInitialized);
  const uint32_t value = accessor_->read32(summary_->controlRegisterAddress);
  int32_t error = 0;
  // The error checks run in order, so the first match wins. Example: 0x52 has bits 6 and 4 set and
  // gives -61083.
  if (value == 0xFFFFFFFFu) {
    error = kControlAllOnes;
  } else if ((value & 0x40u) != 0) {
    error = kControlBit6;
  } else if ((value & 0x10u) != 0) {
    error = kControlBit4;
  } else if ((value & 0x80u) != 0) {
    error = kControlBit7;
  }
  if (error != 0) {
    // The control register's errors name the kit's common source.
    static constexpr vqerr::ErrorLocation kControlRegisterError{"atomicfpxddk/shared/Common", __LINE__,
                                                                "internal_sdi_hal24u", "errorCode"};
    vqerr::throwCode(error, &kControlRegisterError);
  }
  // Example: 0x0A has no error bits and low bits 2, so the state becomes running and the result is
  // true.
  switch (value & 3u) {
    case kStateIdle:
      setState(kStateIdle);
      return false;
    case kStateFaulted:
      setState(kStateFaulted);
      throwError(kStateFaultedError);
    case kStateRunning:
      setState(kStateRunning);
      return true;
    default:
      setState(kStateFinished);
      return false;
  }
}

void Fpga::start(bool* alreadyRunning) {
  const FpgaBitfileInfo& info = requireBitfileInfo();
  const bool running = readStatus();
  // This reports whether the diagram was already running before any start is tried.
  if (alreadyRunning != nullptr) *alreadyRunning = running;
  if (running) return;
  // A finished diagram is not restarted when either implicit enable removal flag is set.
  if (state_.load() == kStateFinished) {
    if (info.allowImplicitEnableRemoval) throwError(kStartFinishedAllowed);
    if (info.implicitEnableRemoval) throwError(kStartFinishedImplicit);
  }
  // The control register gets 4, then 0, then 2. After that, readStatus is polled until the
  // diagram runs or finishes.
  accessor_->write32(info.controlRegisterAddress, 4);
  accessor_->write32(info.controlRegisterAddress, 0);
  accessor_->write32(info.controlRegisterAddress, 2);
  const auto began = std::chrono::steady_clock::now();
  for (;;) {
    readStatus();
    const uint32_t state = state_.load();
    if (state == kStateRunning || state == kStateFinished) return;
    // After more than 49 ms since the writes the start fails. A faulted state throws earlier, from
    // readStatus.
    if (std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began) >
        kStartLimit) {
      throwError(kStartTimedOut);
    }
    sched_yield();
  }
}

void Fpga::run(uint32_t attribute, bool* alreadyRunning) {
  start(alreadyRunning);
  // This waits until readStatus reports idle or finished; a fault ends the wait by throwing.
  if ((attribute & 1u) != 0) {
    while (readStatus()) sched_yield();
  }
}

void Fpga::reset() { resetOrAbort(false); }

void Fpga::abort() { resetOrAbort(true); }

void Fpga::resetOrAbort(bool abort) {
  const FpgaBitfileInfo& info = requireBitfileInfo();
  // The implicit enable removal refusal comes first, with its own code for reset and for abort.
  // Only then is the support flag checked.
  if (info.allowImplicitEnableRemoval) throwError(abort ? kAbortImplicit : kResetImplicit);
  if (!(abort ? info.abortSupported : info.resetSupported)) throwError(kNotSupported);
  {
    nVQAPALS100::tStatus status;
    // This command runs before the write lock is taken, so it does not wait for sessions'
    // accesses.
    configuration_->configurationCommand13(status);
    vqerr::throwIfFailed(status);
  }
  WriteGuard writer(*lock_);
  nVQAPALS100::tStatus status;
  if (abort) {
    configuration_->configurationCommand15(status);
  } else {
    configuration_->configurationCommand14(status);
  }
  vqerr::throwIfFailed(status);
  notifyFifosOfReset();
}

IFifo* Fpga::getFifo(uint32_t index) const {
  // The size check runs first, so an out-of-range index never reaches the slot read.
  if (index >= fifos_.size() || fifos_[index] == nullptr) throwError(vqerr::vqapalerr_invalidParameter);
  return fifos_[index].get();
}

void Fpga::notifyFifosOfReset() {
  for (auto& fifo : fifos_) {
    if (fifo != nullptr) fifo->resetRunState();
  }
}

void Fpga::releaseSessionFifos(FifoSession session) noexcept {
  // A read hold runs alongside other sessions' accesses but waits for open, reset and abort.
  ReadGuard reader(*lock_);
  for (auto& fifo : fifos_) {
    if (fifo == nullptr) continue;
    try {
      fifo->detachSession(session);
    } catch (...) {
      // A FIFO that cannot stop keeps its kernel state until the FPGA goes.
    }
  }
}

void Fpga::addResourceCleanup(uint32_t key, std::unique_ptr<IMappedRegionCleanup>& cleanup) {
  std::lock_guard<std::mutex> guard(cleanupMutex_);
  // The check and the insert share one mutex hold, so two adds of the same key cannot both
  // succeed.
  if (cleanups_.count(key) != 0) throwError(kCleanupKeyHeld);
  cleanups_.emplace(key, std::move(cleanup));
}

void Fpga::removeResourceCleanup(uint32_t key) {
  std::unique_ptr<IMappedRegionCleanup> removed;
  {
    std::lock_guard<std::mutex> guard(cleanupMutex_);
    const auto found = cleanups_.find(key);
    if (found == cleanups_.end()) throwError(vqerr::vqapalerr_resourceNotFound);
    removed = std::move(found->second);
    cleanups_.erase(found);
  }
  // Deleted outside the mutex: the clean-up may unmap through the kernel.
  removed.reset();
}

bool Fpga::hasResourceCleanup(uint32_t key) const {
  std::lock_guard<std::mutex> guard(cleanupMutex_);
  return cleanups_.count(key) != 0;
}

void releaseResourceCleanup(void* context, uint32_t key) noexcept {
  auto* release = static_cast<ResourceCleanupContext*>(context);
  if (release == nullptr) return;
  try {
    // The removal runs before the context is deleted, so the Fpga that owner refers to, if set, is
    // still held during it.
    release->fpga->removeResourceCleanup(key);
  } catch (...) {
    // The caller has no way to learn of it; the context is freed anyway.
  }
  delete release;
}

}  // namespace vqfpx::user
