// One peer-to-peer FIFO of a bitfile as an endpoint of the peer-to-peer
// streaming library (loaded at run time from "libvqp2p.so"), and the mapping
// of the FIFO's write window into the process.
#pragma once
#include <cstdint>
#include <memory>

#include "fpga/atomicfpxddk/bitfile/BitfileResources.h"
#include "status/vqapal/DeviceInterfaceProxy.h"

namespace nVQP2P {

// The data type of an endpoint as the streaming library reads it.
struct tDataType {
  uint32_t bitsPerElement;
  uint32_t widthInBits;
  uint32_t integerWordLength;
  uint32_t isSigned;
};

// The operations through which the streaming library calls back.
class iEndpointSession {
 public:
  virtual int32_t getEndpointState(int32_t* state) = 0;
  virtual int32_t getDataType(tDataType* type, uint32_t* count) = 0;
  virtual int32_t unsupportedOperation1(void* a, void* b) = 0;
  virtual int32_t unsupportedOperation2(void* a, void* b) = 0;
  virtual int32_t unsupportedOperation3(void* a, void* b) = 0;
  virtual ~iEndpointSession() = default;
};

}  // namespace nVQP2P

namespace vqfpx {

namespace user {
class Session;
}

class P2PEndpointSession final : public nVQP2P::iEndpointSession {
 public:
  // Registers with the streaming library; its refusal is thrown, -308001
  // when the library or its entry point is missing.
  P2PEndpointSession(const FifoInfo& fifo, user::Session* session,
                     std::shared_ptr<sdihal::nVQAPAL000::iInterfaceProxy> transport);
  // Unregisters (errors ignored); does not unmap.
  ~P2PEndpointSession() override;
  P2PEndpointSession(const P2PEndpointSession&) = delete;
  P2PEndpointSession& operator=(const P2PEndpointSession&) = delete;

  int32_t getEndpointState(int32_t* state) override;
  int32_t getDataType(nVQP2P::tDataType* type, uint32_t* count) override;
  int32_t unsupportedOperation1(void* a, void* b) override;
  int32_t unsupportedOperation2(void* a, void* b) override;
  int32_t unsupportedOperation3(void* a, void* b) override;

  uint32_t getEndpointId() const noexcept { return endpointId_; }
  uint32_t getFifoNumber() const noexcept { return fifo_.getNumber(); }
  // Maps the write window at region 0x4000 | FIFO number: -52005 for a null
  // output, -63082 when mapped already, -52003 without a window, a proxy or
  // a FIFO number below 4096.
  void mapWriteWindow(uint64_t* size, void** address);
  void unmapWriteWindow() noexcept;
  void* getWriteWindowAddress() const noexcept { return writeWindow_; }

 private:
  // A region record lives in the platform allocator's memory.
  struct RegionRecordRelease {
    void operator()(sdihal::nVQAPAL000::tMappedRegion* record) const noexcept;
  };
  using RegionRecord = std::unique_ptr<sdihal::nVQAPAL000::tMappedRegion, RegionRecordRelease>;

  FifoInfo fifo_;
  user::Session* session_;
  uint32_t endpointId_ = 0;
  std::shared_ptr<sdihal::nVQAPAL000::iInterfaceProxy> transport_;
  void* writeWindow_ = nullptr;
  RegionRecord mapping_;
};

// The streaming library's entry point of that name; null when the library
// or the entry point cannot be found (a later call tries to load it again).
void* findStreamingEntryPoint(const char* name) noexcept;

}  // namespace vqfpx
