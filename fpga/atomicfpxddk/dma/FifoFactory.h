// The factory that ties every DMA FIFO of a bitfile to the kernel: each FIFO
// gets the FIFO sub-interface of the device's kernel proxy and a data-access
// strategy whose kernel side sends acquireFifoElements and
// releaseFifoElements for it.
//
//   vqfpx::FifoFactory factory(fifoInterface);        // shares the kernel proxy
//   auto fifo = factory.createFifo(channel, fpga, node, highestNode);
#pragma once
#include <cstdint>
#include <memory>

#include "fpga/atomicfpxddk/bitfile/BitfileResources.h"
#include "fpga/atomicfpxddk/dma/Fifo.h"
#include "fpga/atomicfpxddk/dma/FifoDataAccessStrategy.h"
#include "proxies/iInterfaceProxy_atomicfpxddk_fifo.h"
#include "status/vqhtl/noncopyable.h"

namespace vqfpx {

// The kernel side of a FIFO's data-access strategy: both calls forward to one
// kernel request with the FIFO's context and number. A status that already
// holds an error sends nothing; kernel and transport failures arrive in the
// status; nothing is thrown.
class FifoAcquirerReleaserInterfaceProxy final : public IFifoAcquirerReleaser {
 public:
  FifoAcquirerReleaserInterfaceProxy(std::shared_ptr<sdihal::iInterfaceProxy_atomicfpxddk_fifo> fifoInterface,
                                     const void* context, uint32_t fifoNumber) noexcept;

  uint64_t acquire(uint64_t totalBytesWanted, uint32_t timeoutMs, bool* timedOut,
                   nVQAPALS100::tStatus* status) override;
  void release(uint64_t bytes, nVQAPALS100::tStatus* status) override;

 private:
  std::shared_ptr<sdihal::iInterfaceProxy_atomicfpxddk_fifo> fifoInterface_;
  const void* context_;
  uint32_t fifoNumber_;
};

class IFifoFactory {
 public:
  // A new FIFO for the channel, owned by the caller. context names the
  // user-mode FPGA object that owns the FIFO in every kernel request.
  virtual std::unique_ptr<Fifo> createFifo(const NamedFifo& channel, const void* context, int32_t numaNode,
                                           int32_t highestNumaNode) = 0;
  virtual ~IFifoFactory() = default;
};

class FifoFactory final : public IFifoFactory, private vqhtl::NonCopyableT<void> {
 public:
  explicit FifoFactory(std::shared_ptr<sdihal::iInterfaceProxy_atomicfpxddk_fifo> fifoInterface) noexcept
      : fifoInterface_(std::move(fifoInterface)) {}

  std::unique_ptr<Fifo> createFifo(const NamedFifo& channel, const void* context, int32_t numaNode,
                                   int32_t highestNumaNode) override;

 private:
  std::shared_ptr<sdihal::iInterfaceProxy_atomicfpxddk_fifo> fifoInterface_;
};

}  // namespace vqfpx
