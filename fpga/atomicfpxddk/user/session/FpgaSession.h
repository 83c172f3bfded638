// The FPGA session object the FPGA-device host receives for a device.
//
// It does no FPGA work of its own beyond the typed register transfers: it
// holds the device record, the plug-in's session factory and, once the host
// has opened a bitfile, one user-mode session, and forwards every call to it.
// Every failure becomes a code in the host's status with this file's
// location; nothing is thrown to the host.
//
// Objects are made with new (by the device or by duplicate) and end
// themselves in close or release.
#pragma once
#include <cstdint>
#include <memory>

#include "fpga/atomicfpxddk/boundary/ExceptionStatus.h"
#include "fpga/atomicfpxddk/descriptors/Type.h"
#include "fpga/atomicfpxddk/user/IDevice.h"
#include "fpga/atomicfpxddk/user/devicemanager/DeviceInfo.h"
#include "fpga/atomicfpxddk/user/session/IFpgaSession.h"
#include "fpga/atomicfpxddk/user/session/Session.h"

namespace vqfpx {

// The element descriptor of a FIFO region transfer, from the element size in
// bytes and signedness: the integer type of sizes 1, 2, 4 and 8, a composite
// element for any other size.
Type regionElementType(uint32_t sizeInBytes, bool isSigned) noexcept;

class FpgaSession final : public IFpgaSession240 {
 public:
  static constexpr int32_t kInterfaceVersion = 6;
  static constexpr int32_t kFeatureFlag = 1;

  FpgaSession(std::shared_ptr<DeviceInfo> device, ISessionFactory* factory);
  // Takes over an opened user-mode session (used by duplicate).
  FpgaSession(std::shared_ptr<DeviceInfo> device, ISessionFactory* factory, std::unique_ptr<user::Session> session);
  ~FpgaSession() override;
  FpgaSession(const FpgaSession&) = delete;
  FpgaSession& operator=(const FpgaSession&) = delete;

  int32_t getInterfaceVersion() override;
  IFpgaSessionTraditional* openTraditional(uint32_t attribute, nVQAPALS100::tStatus* status) override;
  FpgaSession* duplicate(nVQAPALS100::tStatus* status) override;
  void open(const char* bitfile, const char* signature, uint32_t attribute, nVQAPALS100::tStatus* status) override;
  void release() override;
  void close(uint32_t attribute, nVQAPALS100::tStatus* status) override;

  VQFPX_FPGA_ELEMENT_TYPES(VQFPX_FPGA_OVERRIDE_READ)
  VQFPX_FPGA_ELEMENT_TYPES(VQFPX_FPGA_OVERRIDE_WRITE)
  VQFPX_FPGA_ELEMENT_TYPES(VQFPX_FPGA_OVERRIDE_READ_ARRAY)
  VQFPX_FPGA_ELEMENT_TYPES(VQFPX_FPGA_OVERRIDE_WRITE_ARRAY)

  void download(bool* downloadFailed, nVQAPALS100::tStatus* status) override;
  void reset(nVQAPALS100::tStatus* status) override;
  void abort(nVQAPALS100::tStatus* status) override;
  void run(uint32_t attribute, bool* alreadyRunning, nVQAPALS100::tStatus* status) override;
  void reserveIrqContext(nVQAPALS100::tStatus* status) override;
  void unreserveIrqContext(nVQAPALS100::tStatus* status) override;
  uint32_t waitOnIrqs(uint32_t mask, uint32_t timeoutMs, bool* timedOut, nVQAPALS100::tStatus* status) override;
  void acknowledgeIrqs(uint32_t mask, nVQAPALS100::tStatus* status) override;
  void configureFifo(uint32_t fifo, size_t requestedDepth, size_t* actualDepth, nVQAPALS100::tStatus* status) override;
  void startFifo(uint32_t fifo, nVQAPALS100::tStatus* status) override;
  void stopFifo(uint32_t fifo, nVQAPALS100::tStatus* status) override;

  VQFPX_FPGA_ELEMENT_TYPES(VQFPX_FPGA_OVERRIDE_READ_FIFO)
  VQFPX_FPGA_ELEMENT_TYPES(VQFPX_FPGA_OVERRIDE_WRITE_FIFO)
  VQFPX_FPGA_ELEMENT_TYPES(VQFPX_FPGA_OVERRIDE_ACQUIRE_FIFO_READ)
  VQFPX_FPGA_ELEMENT_TYPES(VQFPX_FPGA_OVERRIDE_ACQUIRE_FIFO_WRITE)

  void releaseFifoElements(uint32_t fifo, size_t count, nVQAPALS100::tStatus* status) override;
  const char* getBitfileContents(nVQAPALS100::tStatus* status) override;
  void unsupportedOperation(void* first, void* second, nVQAPALS100::tStatus* status) override;
  void getSignature(uint32_t* words, size_t* count, nVQAPALS100::tStatus* status) override;
  void findRegister(const char* name, uint32_t selector, uint32_t* offset, nVQAPALS100::tStatus* status) override;
  void findFifo(const char* name, uint32_t selector, uint32_t* fifo, nVQAPALS100::tStatus* status) override;
  void getPeerToPeerFifoEndpoint(uint32_t fifo, uint32_t* endpoint, nVQAPALS100::tStatus* status) override;
  void controlRequest(uint32_t target, uint32_t requestType, void* input, uint64_t inputSize, void* output,
                      uint64_t outputSize, nVQAPALS100::tStatus* status) override;

  void setFifoProperty(uint32_t fifo, uint32_t property, uint32_t valueKind, const void* value, void* unused,
                       nVQAPALS100::tStatus* status) override;
  void getFifoProperty(uint32_t fifo, uint32_t property, uint32_t valueKind, void* value, void* unused,
                       nVQAPALS100::tStatus* status) override;
  void commitFifoConfiguration(uint32_t fifo, nVQAPALS100::tStatus* status) override;

  uint32_t getFpgaState(nVQAPALS100::tStatus* status) override;
  void readFifoComposite(uint32_t fifo, void* data, uint32_t elementSize, size_t count, uint32_t timeoutMs,
                         bool* timedOut, size_t* remaining, nVQAPALS100::tStatus* status) override;
  void writeFifoComposite(uint32_t fifo, const void* data, uint32_t elementSize, size_t count, uint32_t timeoutMs,
                          bool* timedOut, size_t* remaining, nVQAPALS100::tStatus* status) override;
  void acquireFifoReadElementsComposite(uint32_t fifo, void** elements, uint32_t elementSize, size_t count,
                                        uint32_t timeoutMs, bool* timedOut, size_t* acquired, size_t* remaining,
                                        nVQAPALS100::tStatus* status) override;
  void acquireFifoWriteElementsComposite(uint32_t fifo, void** elements, uint32_t elementSize, size_t count,
                                         uint32_t timeoutMs, bool* timedOut, size_t* acquired, size_t* remaining,
                                         nVQAPALS100::tStatus* status) override;

  int32_t getFeatureFlag() override;
  void acquireFifoReadRegion(uint32_t fifo, void** region, void** elements, bool isSigned, uint32_t elementSize,
                             size_t count, uint32_t timeoutMs, bool* timedOut, size_t* acquired, size_t* remaining,
                             nVQAPALS100::tStatus* status) override;
  void acquireFifoWriteRegion(uint32_t fifo, void** region, void** elements, bool isSigned, uint32_t elementSize,
                              size_t count, uint32_t timeoutMs, bool* timedOut, size_t* acquired, size_t* remaining,
                              nVQAPALS100::tStatus* status) override;
  void releaseFifoRegion(uint32_t fifo, void* region, nVQAPALS100::tStatus* status) override;

  void unconfigureFifo(uint32_t fifo, nVQAPALS100::tStatus* status) override;
  void mapPeerToPeerSink(uint32_t fifo, uint64_t* size, void** address, void** releaseContext,
                         PeerToPeerReleaseFunction* release, nVQAPALS100::tStatus* status) override;

  void getMemoryBlock(const char* name, uint64_t* size, uint64_t* address, void** releaseContext,
                      HostMemoryReleaseFunction* release, nVQAPALS100::tStatus* status) override;
  void getHostMemoryBuffer(const char* name, uint64_t* windowSize, uint64_t* pageSize, void** windowAddress,
                           void** pageAddress, void** windowContext, void** pageContext,
                           HostMemoryReleaseFunction* windowRelease, HostMemoryReleaseFunction* pageRelease,
                           nVQAPALS100::tStatus* status) override;

  void reservedSessionOperation(void* first, void* second, void* third, void* fourth,
                                nVQAPALS100::tStatus* status) override;

  // The opened user-mode session, null before open.
  user::Session* userSession() const noexcept { return session_.get(); }
  const std::shared_ptr<DeviceInfo>& device() const noexcept { return device_; }

  // The status codes set here carry this component and file.
  static constexpr const char* kComponent = "internal_sdi_hal24u";
  static constexpr const char* kFile = "atomicfpxddk/user/session/FpgaSession";

 private:
  static BoundarySite site(uint64_t line) noexcept { return {kComponent, kFile, line}; }

  // The calling pattern: -52010 without a user-mode session; nothing happens
  // while the status holds an error; otherwise call(session) runs and what it
  // throws is mapped into the status. The neutral result is returned when the
  // call did not complete. A call without a status record, which is read
  // before anything else, does nothing and gives the neutral result.
  template <class Result, class Call>
  Result forward(nVQAPALS100::tStatus* status, uint64_t line, Result neutral, Call&& call) noexcept;
  template <class Call>
  void forward(nVQAPALS100::tStatus* status, uint64_t line, Call&& call) noexcept;

  // The typed register transfers, one instance per element type.
  template <class Element>
  typename Element::Host readRegister(uint32_t offset, bool check, nVQAPALS100::tStatus* status, uint64_t line);
  template <class Element>
  void writeRegister(uint32_t offset, typename Element::Host value, bool check, nVQAPALS100::tStatus* status,
                     uint64_t line);
  template <class Element>
  void readRegisterArray(uint32_t offset, typename Element::Host* values, size_t count, bool check,
                         nVQAPALS100::tStatus* status, uint64_t line);
  template <class Element>
  void writeRegisterArray(uint32_t offset, const typename Element::Host* values, size_t count, bool check,
                          nVQAPALS100::tStatus* status, uint64_t line);

  std::shared_ptr<DeviceInfo> device_;
  ISessionFactory* factory_;
  std::unique_ptr<user::Session> session_;
};

template <class Result, class Call>
Result FpgaSession::forward(nVQAPALS100::tStatus* status, uint64_t line, Result neutral, Call&& call) noexcept {
  if (status == nullptr) return neutral;
  if (session_ == nullptr) status->setCode(vqerr::vqapalerr_resourceNotInitialized, kComponent, kFile, line);
  if (status->isError()) return neutral;
  Result result = neutral;
  bool completed = false;
  reportExceptions(status, site(line), [&] {
    result = call(*session_);
    completed = true;
  });
  return completed ? result : neutral;
}

template <class Call>
void FpgaSession::forward(nVQAPALS100::tStatus* status, uint64_t line, Call&& call) noexcept {
  if (status == nullptr) return;
  if (session_ == nullptr) status->setCode(vqerr::vqapalerr_resourceNotInitialized, kComponent, kFile, line);
  if (status->isError()) return;
  reportExceptions(status, site(line), [&] { call(*session_); });
}

}  // namespace vqfpx
