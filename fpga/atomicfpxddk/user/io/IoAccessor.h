// Register access of the user-mode FPGA session: read or write one 32-bit
// register, or move a block between a register window and host memory.
#pragma once
#include <cstdint>
#include <memory>

#include "proxies/iInterfaceProxy_atomicfpxddk_io.h"

namespace vqfpx::user {

// Every operation throws its failure as a status exception (vqerr::Exception).
class IIoAccessor {
 public:
  virtual ~IIoAccessor() = default;
  virtual uint32_t read32(uint32_t offset) = 0;
  virtual void write32(uint32_t offset, uint32_t value) = 0;
  // The three values after the byte count go to the driver unchanged.
  virtual void readBlock(uint32_t offset, void* buffer, uint32_t byteCount, uint32_t elementSize, uint32_t flag) = 0;
  virtual void writeBlock(uint32_t offset, const void* buffer, uint32_t byteCount, uint32_t elementSize,
                          uint32_t flag) = 0;

 protected:
  IIoAccessor() = default;
};

// The accessor over the kit's kernel proxy: each operation is one request of
// the proxy's "io" sub-interface. An offset with bit 0 set is refused with
// -63084 before any request; otherwise bits 0 and 1 are cleared (a 2-byte
// aligned offset reads its 4-byte register). Each request runs with a fresh
// status, and an error is thrown (unless an exception already unwinds, as
// vqerr::throwIfFailed does); warnings are dropped.
class IoAccessorIoctl final : public IIoAccessor {
 public:
  // The io part of the kit's proxy, sharing the ownership of the whole proxy
  // (an aliasing or converted pointer), which stays open as long as this lives.
  explicit IoAccessorIoctl(std::shared_ptr<sdihal::iInterfaceProxy_atomicfpxddk_io> io) noexcept
      : io_(io.get()), proxyOwner_(std::move(io)) {}

  uint32_t read32(uint32_t offset) override;
  void write32(uint32_t offset, uint32_t value) override;
  void readBlock(uint32_t offset, void* buffer, uint32_t byteCount, uint32_t elementSize, uint32_t flag) override;
  void writeBlock(uint32_t offset, const void* buffer, uint32_t byteCount, uint32_t elementSize,
                  uint32_t flag) override;

 private:
  sdihal::iInterfaceProxy_atomicfpxddk_io* io_;
  std::shared_ptr<sdihal::iInterfaceProxy_atomicfpxddk_io> proxyOwner_;
};

}  // namespace vqfpx::user
