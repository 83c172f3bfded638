/*
 * Implements one session's operations by forwarding them to the shared Fpga object, the kernel
 * interface and the host memory buffer manager. Construction opens the FPGA with the bitfile,
 * which yields bitfileInfo_ and may fill closeRecord_, then builds register access and may take
 * the buffer. close releases the session's FIFOs, then the buffer, then reports the close to the
 * kernel interface. Most FIFO, interrupt and buffer calls take the read side of the FPGA lock and
 * check the run state through testRunState, while download holds the write side. A clone shares
 * fpga_, kernel_, the lock and the bitfile info, and requireNotClone refuses it the calls that
 * change the program state.
 */
#include "fpga/atomicfpxddk/user/session/Session.h"

#include <cstring>

#include "fpga/atomicfpxddk/bitfile/KitError.h"
#include "status/errors/Exception.h"
#include "status/errors/codes.h"

namespace vqfpx::user {

namespace {

// Status codes thrown as they stand; kSessionNotSupported is also what a clone receives from a
// refused call and what every peer-to-peer call of this class throws.
constexpr int32_t kSessionNotSupported = -63193;
constexpr int32_t kStateStillIdle = -61214;
constexpr int32_t kResetOnCloseImplicit = -61213;
constexpr int32_t kResetOnCloseUnsupported = -61253;
// All ones marks an absent register or FIFO, both in the find results and as the interrupt status
// address, and also serves as the wait-forever time-out below.
constexpr uint32_t kNoRegister = 0xFFFFFFFFu;
constexpr uint32_t kWaitForever = 0xFFFFFFFFu;
// Length of each kernel wait when a call waits without limit.
constexpr uint32_t kWaitSliceMs = 100;

// Selector for the FIFO property calls: values above kI64 are refused, and kPointer is also
// refused when the session was opened with pointer access denied.
enum ValueType : uint32_t { kPointer = 0, kU32 = 1, kU64 = 2, kI32 = 3, kI64 = 4 };

template <class T>
void zero(T* out) noexcept {
  // Clears an optional output; unlike clear below, a null pointer is skipped without an error.
  if (out != nullptr) *out = T{};
}

// An output the operation clears before its work: without a place for it the
// call is refused there, before anything else is done.
template <class T>
void clear(T* out) {
  if (out == nullptr) throwError(vqerr::vqapalerr_invalidParameter);
  *out = T{};
}

}  // namespace

Session::Session(std::shared_ptr<Fpga> fpga, std::shared_ptr<KernelInterface> kernel,
                 IPersonalityConfigurer& configurer, ITargetClassChecker& checker,
                 std::shared_ptr<IAttributeHandler> attributes, std::shared_ptr<IIoAccessor> accessor,
                 std::shared_ptr<const Bitfile> bitfile, const char* expectedSignature, uint32_t attribute)
    : fpga_(std::move(fpga)), kernel_(std::move(kernel)), registers_(nullptr, 0) {
  // closeRecord_ is handed to Fpga::open, and close later reads its personalityConfigured and
  // resetOnClose fields to decide on the notification.
  closeRecord_.configuration = kernel_;
  // The session's own address is its id, so each live session, clones included, reports under a
  // distinct one.
  closeRecord_.sessionId = reinterpret_cast<uint64_t>(this);
  pointerAccessDenied_ = (attribute & kOpenPointerAccessDenied) != 0;
  // Only a raw pointer is kept; fpga_ keeps the Fpga object alive for as long as the session
  // exists.
  fpgaLock_ = &fpga_->lock();
  try {
    bitfileInfo_ = fpga_->open(closeRecord_, std::move(accessor), std::move(attributes), bitfile, configurer, checker,
                               expectedSignature, attribute);
    // registers_ can only be built after open, because the control register address comes from the
    // bitfile info that open returns.
    registers_ = RegisterAccess(fpga_->getIoAccessor(), bitfileInfo_->controlRegisterAddress);
    const auto hmb = fpga_->getHmbManager();
    // The buffer is opened only when the manager accepts this bitfile's compilation results and
    // signature; hmbAcquired_ records this so that close releases it once.
    if (hmb->configureForBitfile(bitfile->getCompilationResults(), bitfile->getSignature())) {
      hmb->open();
      hmbAcquired_ = true;
    }
  } catch (...) {
    // A destructor never runs for a constructor that throws, so close is called here to undo
    // whatever open and the buffer step completed before the exception is rethrown.
    close();
    throw;
  }
}

// The close record is built fresh rather than copied, and hmbAcquired_ keeps its false default, so
// the clone's close never releases the original's buffer; registers_ is rebuilt from the same
// control register address.
Session::Session(const Session& from, bool /*asClone*/)
    : fpga_(from.fpga_),
      kernel_(from.kernel_),
      isClone_(true),
      pointerAccessDenied_(from.pointerAccessDenied_),
      fpgaLock_(from.fpgaLock_),
      bitfileInfo_(from.bitfileInfo_),
      registers_(fpga_->getIoAccessor(), from.bitfileInfo_->controlRegisterAddress) {
  closeRecord_.configuration = kernel_;
  closeRecord_.sessionId = reinterpret_cast<uint64_t>(this);
}

Session::~Session() { close(); }

// Reached from the destructor and from a failed constructor, so each step copes with a partial
// open; both flags are cleared, so a second call repeats only the FIFO release.
void Session::close() noexcept {
  fpga_->releaseSessionFifos(this);
  if (hmbAcquired_) {
    hmbAcquired_ = false;
    try {
      fpga_->getHmbManager()->release();
    } catch (...) {
      // The buffer stays mapped until the FPGA object goes.
    }
  }
  if (closeRecord_.personalityConfigured) {
    // The reset choice made through setResetOnClose travels as 1 or 0.
    closeRecord_.configuration->notifySessionClose(closeRecord_.sessionId, closeRecord_.resetOnClose ? 1 : 0);
    closeRecord_.personalityConfigured = false;
  }
}

void Session::requireNotClone() const {
  if (isClone_) throwError(kSessionNotSupported);
}

void Session::testRunState() {
  // Only a cached idle state is refreshed: readStatus reads the device once more, and the call
  // fails only when the fresh state is still idle.
  if (bitfileInfo_->allowImplicitEnableRemoval && fpga_->getState() == kStateIdle) {
    fpga_->readStatus();
    if (fpga_->getState() == kStateIdle) throwError(kStateStillIdle);
  }
}

std::unique_ptr<Session> Session::clone() const {
  requireNotClone();
  return std::unique_ptr<Session>(new Session(*this, true));
}

void Session::download(std::span<const uint8_t> bitstream) {
  requireNotClone();
  // The write side waits until every usage bracket has ended, so no FIFO transfer, interrupt wait
  // or buffer call overlaps the download.
  WriteGuard writer(*fpgaLock_);
  nVQAPALS100::tStatus status;
  // The request carries the byte count in 32 bits.
  kernel_->sendConfigurationBlock(const_cast<uint8_t*>(bitstream.data()), static_cast<uint32_t>(bitstream.size()),
                                  status);
  // While another exception unwinds nothing is thrown, and the FIFOs and the
  // run state are brought up to date as after a download.
  vqerr::throwIfFailed(status);
  fpga_->notifyFifosOfReset();
  fpga_->readStatus();
}

void Session::downloadFromBitfile() { download(bitfileInfo_->bitfile->getDecodedBitstream()); }

void Session::reset() {
  requireNotClone();
  fpga_->reset();
}

void Session::abort() {
  requireNotClone();
  fpga_->abort();
}

void Session::run(uint32_t flags, bool* alreadyRunning) {
  requireNotClone();
  fpga_->run(flags, alreadyRunning);
}

// The device is read first, so the caller never gets a stale cached state.
uint32_t Session::getFpgaState() {
  fpga_->readStatus();
  return fpga_->getState();
}

// Clearing the flag is always accepted; setting it fails when implicit enable removal is allowed
// or the bitfile has no reset support, and the flag then keeps its old value.
void Session::setResetOnClose(bool reset) {
  if (reset) {
    if (bitfileInfo_->allowImplicitEnableRemoval) throwError(kResetOnCloseImplicit);
    if (!bitfileInfo_->resetSupported) throwError(kResetOnCloseUnsupported);
  }
  closeRecord_.resetOnClose = reset;
}

// These virtual members are overridden by the session with peer-to-peer support; here each one
// only throws.
void Session::getPeerToPeerFifoEndpoint(uint32_t, uint32_t*) { throwError(kSessionNotSupported); }

uint32_t Session::queryPeerToPeerFifo(uint32_t) { throwError(kSessionNotSupported); }

void Session::mapPeerToPeerSink(uint32_t, uint64_t*, void**, void**, ResourceReleaseFunction*) {
  throwError(kSessionNotSupported);
}

void Session::reservedSessionOperation(void*, void*, void*, void*) { throwError(kSessionNotSupported); }

void Session::getMemoryBlock(const char* name, uint64_t* size, uint64_t* address, void** releaseContext,
                             HmbReleaseFunction* release) {
  UsageBracket bracket(*fpgaLock_);
  const auto hmb = fpga_->getHmbManager();
  hmb->getMemoryBlock(name, size, address, releaseContext, release, hmb);
}

void Session::getHostMemoryBuffer(const char* name, uint64_t* windowSize, uint64_t* pageSize, void** windowAddress,
                                  void** pageAddress, void** windowContext, void** pageContext,
                                  HmbReleaseFunction* windowRelease, HmbReleaseFunction* pageRelease) {
  UsageBracket bracket(*fpgaLock_);
  const auto hmb = fpga_->getHmbManager();
  hmb->getLlbRegions(name, windowSize, pageSize, windowAddress, pageAddress, windowContext, pageContext,
                     windowRelease, pageRelease, hmb);
}

void Session::controlRequest(uint32_t target, uint32_t requestType, void* input, uint64_t inputSize, void* output,
                             uint64_t outputSize) {
  UsageBracket bracket(*fpgaLock_);
  // A non-zero target goes to the kernel interface as a configuration command, while target 0 is
  // answered by the buffer manager, which is told whether pointer access is denied.
  if (target != 0) {
    nVQAPALS100::tStatus status;
    kernel_->configurationCommand16(target, requestType, input, inputSize, output, outputSize, status);
    vqerr::throwIfFailed(status);
    return;
  }
  const auto hmb = fpga_->getHmbManager();
  hmb->query(requestType, input, inputSize, output, outputSize, pointerAccessDenied_, hmb);
}

const std::string& Session::getBitfileContents() const { return bitfileInfo_->bitfile->getStrippedContents(); }

void Session::getSignature(uint32_t* words, uint32_t* count) const {
  // With room for fewer than four words the call fails yet still reports the four it needs: a
  // count of 2 comes back as 4 along with the error.
  if (*count < 4) {
    *count = 4;
    throwError(vqerr::vqapalerr_invalidParameter);
  }
  // A host's missing outputs are refused where they would be used.
  if (words == nullptr) throwError(vqerr::vqapalerr_invalidParameter);
  // Exactly four words are copied whatever larger capacity *count offered, and *count then says 4.
  std::memcpy(words, bitfileInfo_->signature.words.data(), 4 * sizeof(uint32_t));
  *count = 4;
}

void Session::findRegister(const char* name, uint32_t mustBeAllOnes, uint32_t* handle) const {
  // The second argument must be all ones; any other value zeroes the handle when one is given and
  // fails.
  if (mustBeAllOnes != kNoRegister) {
    if (handle != nullptr) *handle = 0;
    throwError(vqerr::vqapalerr_invalidParameter);
  }
  if (name == nullptr) throwError(vqerr::vqapalerr_invalidParameter);
  // The lookup runs before the handle is checked, and a name that isn't found yields all ones
  // rather than an error.
  const NamedRegister* found = bitfileInfo_->bitfile->findRegister(name);
  if (handle == nullptr) throwError(vqerr::vqapalerr_invalidParameter);
  *handle = found != nullptr ? found->getId() : kNoRegister;
}

void Session::findFifo(const char* name, uint32_t mustBeAllOnes, uint32_t* number) const {
  if (mustBeAllOnes != kNoRegister) {
    if (number != nullptr) *number = 0;
    throwError(vqerr::vqapalerr_invalidParameter);
  }
  if (name == nullptr) throwError(vqerr::vqapalerr_invalidParameter);
  // As in findRegister, an unknown FIFO name gives all ones, not an error.
  const NamedFifo* found = bitfileInfo_->bitfile->findFifo(name);
  if (number == nullptr) throwError(vqerr::vqapalerr_invalidParameter);
  *number = found != nullptr ? found->getNumber() : kNoRegister;
}

void Session::reserveIrqContext() {
  // Reserving and releasing the interrupt context go straight to the kernel interface, without a
  // bracket or run-state check.
  requireNotClone();
  nVQAPALS100::tStatus status;
  kernel_->irqCommand30(status);
  vqerr::throwIfFailed(status);
}

void Session::unreserveIrqContext() {
  requireNotClone();
  nVQAPALS100::tStatus status;
  kernel_->irqCommand31(status);
  vqerr::throwIfFailed(status);
}

uint32_t Session::waitOnIrqs(uint32_t mask, uint32_t timeoutMs, bool* timedOut) {
  requireNotClone();
  UsageBracket bracket(*fpgaLock_);
  testRunState();
  // The flag is cleared before the first wait: without it nothing is waited.
  clear(timedOut);
  // A finite time-out makes one kernel wait of that length decide the result, so 500 gives a
  // single 500 ms wait; with all ones, every expired 100 ms wait is repeated, and the call returns
  // only once an interrupt is asserted, with timedOut false.
  const bool forever = timeoutMs == kWaitForever;
  const uint32_t slice = forever ? kWaitSliceMs : timeoutMs;
  for (;;) {
    nVQAPALS100::tStatus status;
    uint8_t expired = 0;
    const uint32_t asserted = kernel_->waitOnIrqs(mask, slice, &expired, status);
    vqerr::throwIfFailed(status);
    if (!forever || expired == 0) {
      *timedOut = expired != 0;
      return asserted;
    }
  }
}

void Session::acknowledgeIrqs(uint32_t mask) {
  requireNotClone();
  UsageBracket bracket(*fpgaLock_);
  testRunState();
  // The mask is written to the interrupt status register named by the bitfile; a bitfile without
  // one fails before any write.
  if (bitfileInfo_->interruptStatusAddress == kNoRegister) throwError(vqerr::vqapalerr_resourceNotInitialized);
  registers_.accessor().write32(bitfileInfo_->interruptStatusAddress, mask);
}

void Session::configureFifo(uint32_t fifo, uint64_t requestedDepth, uint64_t* actualDepth) {
  // The actual depth is zeroed first, so a failing run-state check or FIFO lookup leaves 0 there;
  // both run before the bracket is taken.
  zero(actualDepth);
  testRunState();
  IFifo* target = fpga_->getFifo(fifo);
  UsageBracket bracket(*fpgaLock_);
  target->configure(requestedDepth, actualDepth, nullptr);
}

void Session::setFifoProperty(uint32_t fifo, uint32_t property, uint32_t valueType, const void* value) {
  testRunState();
  IFifo* target = fpga_->getFifo(fifo);
  if (valueType > kI64 || (valueType == kPointer && pointerAccessDenied_)) throwError(kSessionNotSupported);
  // The value is read or written through only past the checks above.
  if (value == nullptr) throwError(vqerr::vqapalerr_invalidParameter);
  UsageBracket bracket(*fpgaLock_);
  switch (valueType) {
    case kPointer: {
      // Eight bytes are read from value, so the caller passes the address of a 64-bit slot holding
      // the pointer.
      uint64_t raw = 0;
      std::memcpy(&raw, value, sizeof raw);
      target->setPropertyPtr(property, reinterpret_cast<void*>(raw));
      break;
    }
    case kU32:
      target->setPropertyU32(property, *static_cast<const uint32_t*>(value));
      break;
    case kU64:
      target->setPropertyU64(property, *static_cast<const uint64_t*>(value));
      break;
    case kI32:
      target->setPropertyI32(property, *static_cast<const int32_t*>(value));
      break;
    // Only kI64 reaches default, because larger selectors were refused above.
    default:
      target->setPropertyI64(property, *static_cast<const int64_t*>(value));
      break;
  }
}

void Session::getFifoProperty(uint32_t fifo, uint32_t property, uint32_t valueType, void* value) {
  testRunState();
  IFifo* target = fpga_->getFifo(fifo);
  if (valueType > kI64 || (valueType == kPointer && pointerAccessDenied_)) throwError(kSessionNotSupported);
  UsageBracket bracket(*fpgaLock_);
  // The getter answers (or refuses the property) first; a missing result is
  // refused where the answer would be stored.
  const auto store = [value](const auto answer) {
    if (value == nullptr) throwError(vqerr::vqapalerr_invalidParameter);
    // Exactly the answer's size is written: 4 bytes for kU32 and kI32, 8 for the rest, with
    // pointers widened to 64 bits.
    std::memcpy(value, &answer, sizeof answer);
  };
  switch (valueType) {
    case kPointer:
      store(reinterpret_cast<uint64_t>(target->getPropertyPtr(property)));
      break;
    case kU32:
      store(target->getPropertyU32(property));
      break;
    case kU64:
      store(target->getPropertyU64(property));
      break;
    case kI32:
      store(target->getPropertyI32(property));
      break;
    default:
      store(target->getPropertyI64(property));
      break;
  }
}

void Session::commitFifoConfiguration(uint32_t fifo) {
  testRunState();
  IFifo* target = fpga_->getFifo(fifo);
  UsageBracket bracket(*fpgaLock_);
  // The FIFO receives this session, the same pointer that close later passes to
  // releaseSessionFifos.
  target->commitConfiguration(this);
}

void Session::startFifo(uint32_t fifo) {
  testRunState();
  IFifo* target = fpga_->getFifo(fifo);
  UsageBracket bracket(*fpgaLock_);
  target->start(this);
}

void Session::stopFifo(uint32_t fifo) {
  testRunState();
  IFifo* target = fpga_->getFifo(fifo);
  UsageBracket bracket(*fpgaLock_);
  target->stop();
}

void Session::unconfigureFifo(uint32_t fifo) {
  testRunState();
  IFifo* target = fpga_->getFifo(fifo);
  UsageBracket bracket(*fpgaLock_);
  target->unconfigure();
}

void Session::readFifo(const Type& type, uint32_t fifo, void* data, uint64_t count, int32_t timeoutMs,
                       bool* timedOut, uint64_t* remaining) {
  zero(remaining);
  // Transfers take the bracket before the run-state test, unlike the configuration calls, so the
  // state is checked while the lock of the transfer is already held.
  IFifo* target = fpga_->getFifo(fifo);
  UsageBracket bracket(*fpgaLock_);
  testRunState();
  target->read(type, data, count, timeoutMs, timedOut, remaining, this);
}

void Session::writeFifo(const Type& type, uint32_t fifo, const void* data, uint64_t count, int32_t timeoutMs,
                        bool* timedOut, uint64_t* remaining) {
  zero(remaining);
  IFifo* target = fpga_->getFifo(fifo);
  UsageBracket bracket(*fpgaLock_);
  testRunState();
  target->write(type, data, count, timeoutMs, timedOut, remaining, this);
}

void Session::acquireFifoReadElements(const Type& type, uint32_t fifo, void** elements, uint64_t count,
                                      int32_t timeoutMs, bool* timedOut, uint64_t* acquired, uint64_t* remaining) {
  clear(elements);
  clear(acquired);
  zero(remaining);
  IFifo* target = fpga_->getFifo(fifo);
  UsageBracket bracket(*fpgaLock_);
  testRunState();
  target->acquireReadElements(type, elements, count, timeoutMs, timedOut, acquired, remaining, this);
}

void Session::acquireFifoWriteElements(const Type& type, uint32_t fifo, void** elements, uint64_t count,
                                       int32_t timeoutMs, bool* timedOut, uint64_t* acquired, uint64_t* remaining) {
  clear(elements);
  clear(acquired);
  zero(remaining);
  IFifo* target = fpga_->getFifo(fifo);
  UsageBracket bracket(*fpgaLock_);
  testRunState();
  target->acquireWriteElements(type, elements, count, timeoutMs, timedOut, acquired, remaining, this);
}

void Session::acquireFifoReadRegion(const Type& type, uint32_t fifo, void** region, void** elements, uint64_t count,
                                    int32_t timeoutMs, bool* timedOut, uint64_t* acquired, uint64_t* remaining) {
  clear(region);
  clear(elements);
  clear(acquired);
  zero(remaining);
  IFifo* target = fpga_->getFifo(fifo);
  UsageBracket bracket(*fpgaLock_);
  testRunState();
  target->acquireReadRegion(type, region, elements, count, timeoutMs, timedOut, acquired, remaining, this);
}

void Session::acquireFifoWriteRegion(const Type& type, uint32_t fifo, void** region, void** elements,
                                     uint64_t count, int32_t timeoutMs, bool* timedOut, uint64_t* acquired,
                                     uint64_t* remaining) {
  clear(region);
  clear(elements);
  clear(acquired);
  zero(remaining);
  IFifo* target = fpga_->getFifo(fifo);
  UsageBracket bracket(*fpgaLock_);
  testRunState();
  target->acquireWriteRegion(type, region, elements, count, timeoutMs, timedOut, acquired, remaining, this);
}

void Session::releaseFifoElements(uint32_t fifo, uint64_t count) {
  testRunState();
  IFifo* target = fpga_->getFifo(fifo);
  UsageBracket bracket(*fpgaLock_);
  target->releaseElements(count);
}

void Session::releaseFifoRegion(uint32_t fifo, void* region) {
  testRunState();
  IFifo* target = fpga_->getFifo(fifo);
  UsageBracket bracket(*fpgaLock_);
  target->releaseRegion(region);
}

// These calls skip testRunState and registers_ too, going straight to the accessor the Fpga object
// holds now.
uint32_t Session::readRegister32(uint32_t offset) { return fpga_->getIoAccessor()->read32(offset); }

void Session::writeRegister32(uint32_t offset, uint32_t value) { fpga_->getIoAccessor()->write32(offset, value); }

void Session::readRegisterBlock(uint32_t offset, void* buffer, uint32_t byteCount, uint32_t elementSize,
                                uint32_t flag) {
  fpga_->getIoAccessor()->readBlock(offset, buffer, byteCount, elementSize, flag);
}

void Session::writeRegisterBlock(uint32_t offset, const void* buffer, uint32_t byteCount, uint32_t elementSize,
                                 uint32_t flag) {
  fpga_->getIoAccessor()->writeBlock(offset, buffer, byteCount, elementSize, flag);
}

}  // namespace vqfpx::user
