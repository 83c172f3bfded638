// Flash access of the traditional FPGA session through the kit's kernel proxy.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "proxies/iInterfaceProxy_atomicfpxddk_flash.h"

namespace vqfpx {

// Every operation throws its failure as a status exception.
class IFlashManager {
 public:
  virtual ~IFlashManager() = default;
  virtual void writeBlock(const std::vector<uint8_t>& image) = 0;
  virtual void writeWord(uint32_t value) = 0;
  virtual uint32_t readWord() = 0;
  virtual uint32_t getCapabilities() = 0;
  virtual void execute() = 0;

 protected:
  IFlashManager() = default;
};

class FlashManager final : public IFlashManager {
 public:
  // The flash part of the kit's proxy, sharing the ownership of the whole proxy.
  explicit FlashManager(std::shared_ptr<sdihal::iInterfaceProxy_atomicfpxddk_flash> flash) noexcept
      : flash_(std::move(flash)) {}
  FlashManager(const FlashManager&) = delete;
  FlashManager& operator=(const FlashManager&) = delete;

  // The image's address and the low 32 bits of its length.
  void writeBlock(const std::vector<uint8_t>& image) override;
  void writeWord(uint32_t value) override;
  // A device without flash reads (kernel status -63171 or -63170) gives
  // -63193; every error is thrown as its plain code; warnings are dropped.
  uint32_t readWord() override;
  // 7, without a request.
  uint32_t getCapabilities() override { return kCapabilities; }
  void execute() override;

 private:
  static constexpr uint32_t kCapabilities = 7;
  std::shared_ptr<sdihal::iInterfaceProxy_atomicfpxddk_flash> flash_;
};

}  // namespace vqfpx
