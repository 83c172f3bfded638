// One host's user-mode session on the FPGA of a device: program control,
// bitfile queries, interrupts, the FIFO life cycle and host memory, over the
// device's shared user-mode FPGA object.
//
// Every call that touches FPGA state runs inside a usage bracket (the read
// side of the FPGA object's lock); a download holds the write side.
#pragma once
#include <cstdint>
#include <memory>
#include <span>

#include "fpga/atomicfpxddk/descriptors/Type.h"
#include "fpga/atomicfpxddk/user/fpga/Fpga.h"
#include "fpga/atomicfpxddk/user/io/RegisterAccess.h"
#include "proxies/iInterfaceProxy_atomicfpxddk.h"
#include "status/vqhtl/noncopyable.h"

namespace vqfpx::user {

// The read side of the FPGA object's lock for one scope.
using UsageBracket = ReadGuard;

// The release function of a mapped peer-to-peer sink: release(context, fifo).
using ResourceReleaseFunction = void (*)(void* context, uint32_t key);

class Session : private vqhtl::NonCopyableT<void> {
 public:
  using KernelInterface = sdihal::iInterfaceProxy_atomicfpxddk;

  // Opens the FPGA object with the bitfile (see Fpga::open), then takes a
  // reference on the host memory buffer when the bitfile describes one.
  // Anything that fails undoes what was done and is thrown.
  Session(std::shared_ptr<Fpga> fpga, std::shared_ptr<KernelInterface> kernel, IPersonalityConfigurer& configurer,
          ITargetClassChecker& checker, std::shared_ptr<IAttributeHandler> attributes,
          std::shared_ptr<IIoAccessor> accessor, std::shared_ptr<const Bitfile> bitfile,
          const char* expectedSignature, uint32_t attribute);
  virtual ~Session();

  // A session sharing this one's FPGA that may not download, reset, abort,
  // run, clone or touch interrupts; -63193 on a clone.
  virtual std::unique_ptr<Session> clone() const;
  virtual void download(std::span<const uint8_t> bitstream);
  void downloadFromBitfile();
  virtual void reset();
  void abort();
  void run(uint32_t flags, bool* alreadyRunning);
  uint32_t getFpgaState();
  void setResetOnClose(bool reset);

  // Peer-to-peer operations, unsupported here (-63193).
  virtual void getPeerToPeerFifoEndpoint(uint32_t fifo, uint32_t* endpoint);
  virtual uint32_t queryPeerToPeerFifo(uint32_t fifo);
  virtual void mapPeerToPeerSink(uint32_t fifo, uint64_t* size, void** address, void** releaseContext,
                                 ResourceReleaseFunction* release);

  virtual void getMemoryBlock(const char* name, uint64_t* size, uint64_t* address, void** releaseContext,
                              HmbReleaseFunction* release);
  virtual void getHostMemoryBuffer(const char* name, uint64_t* windowSize, uint64_t* pageSize, void** windowAddress,
                                   void** pageAddress, void** windowContext, void** pageContext,
                                   HmbReleaseFunction* windowRelease, HmbReleaseFunction* pageRelease);
  virtual void reservedSessionOperation(void* a, void* b, void* c, void* d);
  virtual void controlRequest(uint32_t target, uint32_t requestType, void* input, uint64_t inputSize, void* output,
                              uint64_t outputSize);

  // Bitfile queries.
  const std::string& getBitfileContents() const;
  void getSignature(uint32_t* words, uint32_t* count) const;
  void findRegister(const char* name, uint32_t mustBeAllOnes, uint32_t* handle) const;
  void findFifo(const char* name, uint32_t mustBeAllOnes, uint32_t* number) const;

  // Interrupts.
  void reserveIrqContext();
  void unreserveIrqContext();
  // A time-out of 0xFFFFFFFF waits without limit, in 100 ms kernel waits,
  // all inside one usage bracket: a download waits until the wait returns.
  // The timed-out flag is cleared before the first wait; without one the
  // call is refused there (-52005).
  uint32_t waitOnIrqs(uint32_t mask, uint32_t timeoutMs, bool* timedOut);
  void acknowledgeIrqs(uint32_t mask);

  // FIFOs. The acquisitions clear their element pointer, region entry and
  // acquired count (in that order) before anything else and refuse a
  // missing one there (-52005); the remaining count may be null.
  void configureFifo(uint32_t fifo, uint64_t requestedDepth, uint64_t* actualDepth);
  void setFifoProperty(uint32_t fifo, uint32_t property, uint32_t valueType, const void* value);
  void getFifoProperty(uint32_t fifo, uint32_t property, uint32_t valueType, void* value);
  void commitFifoConfiguration(uint32_t fifo);
  void startFifo(uint32_t fifo);
  void stopFifo(uint32_t fifo);
  void unconfigureFifo(uint32_t fifo);
  void readFifo(const Type& type, uint32_t fifo, void* data, uint64_t count, int32_t timeoutMs, bool* timedOut,
                uint64_t* remaining);
  void writeFifo(const Type& type, uint32_t fifo, const void* data, uint64_t count, int32_t timeoutMs,
                 bool* timedOut, uint64_t* remaining);
  void acquireFifoReadElements(const Type& type, uint32_t fifo, void** elements, uint64_t count, int32_t timeoutMs,
                               bool* timedOut, uint64_t* acquired, uint64_t* remaining);
  void acquireFifoWriteElements(const Type& type, uint32_t fifo, void** elements, uint64_t count, int32_t timeoutMs,
                                bool* timedOut, uint64_t* acquired, uint64_t* remaining);
  void acquireFifoReadRegion(const Type& type, uint32_t fifo, void** region, void** elements, uint64_t count,
                             int32_t timeoutMs, bool* timedOut, uint64_t* acquired, uint64_t* remaining);
  void acquireFifoWriteRegion(const Type& type, uint32_t fifo, void** region, void** elements, uint64_t count,
                              int32_t timeoutMs, bool* timedOut, uint64_t* acquired, uint64_t* remaining);
  void releaseFifoElements(uint32_t fifo, uint64_t count);
  void releaseFifoRegion(uint32_t fifo, void* region);

  // Register access without a bracket, through the FPGA's register accessor.
  uint32_t readRegister32(uint32_t offset);
  void writeRegister32(uint32_t offset, uint32_t value);
  void readRegisterBlock(uint32_t offset, void* buffer, uint32_t byteCount, uint32_t elementSize, uint32_t flag);
  void writeRegisterBlock(uint32_t offset, const void* buffer, uint32_t byteCount, uint32_t elementSize,
                          uint32_t flag);

  // The run-state test, for callers that run their own usage bracket (the
  // host session's typed register transfers).
  void requireRunState() { testRunState(); }

  bool isClone() const noexcept { return isClone_; }
  bool isPointerAccessDenied() const noexcept { return pointerAccessDenied_; }
  bool isHmbAcquired() const noexcept { return hmbAcquired_; }
  const PersonalityRecord& getCloseRecord() const noexcept { return closeRecord_; }
  const FpgaBitfileInfo& getBitfileInfo() const noexcept { return *bitfileInfo_; }
  const RegisterAccess& registers() const noexcept { return registers_; }
  ReaderWriterLock& fpgaLock() const noexcept { return *fpgaLock_; }
  const std::shared_ptr<Fpga>& getFpga() const noexcept { return fpga_; }
  const std::shared_ptr<KernelInterface>& getKernel() const noexcept { return kernel_; }

 protected:
  // The copy made by clone.
  explicit Session(const Session& from, bool /*asClone*/);
  void requireNotClone() const;
  // With implicit enable removal allowed and the state 0, refreshes it;
  // still 0 is -61214.
  void testRunState();

 private:
  void close() noexcept;

  std::shared_ptr<Fpga> fpga_;
  std::shared_ptr<KernelInterface> kernel_;
  PersonalityRecord closeRecord_;
  bool isClone_ = false;
  bool pointerAccessDenied_ = false;
  ReaderWriterLock* fpgaLock_ = nullptr;
  const FpgaBitfileInfo* bitfileInfo_ = nullptr;
  bool hmbAcquired_ = false;
  RegisterAccess registers_;
};

}  // namespace vqfpx::user
