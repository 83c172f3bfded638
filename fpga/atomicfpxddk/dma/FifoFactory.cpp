/*
 * Connects each created FIFO to the kernel. A proxy turns the strategy's acquire and release into
 * kernel FIFO requests tagged with the FPGA context and the FIFO number. createFifo wraps that
 * proxy in a data-access strategy sized to the channel's element size. It returns a Fifo that
 * shares the same kernel interface as the proxy.
 */
#include "fpga/atomicfpxddk/dma/FifoFactory.h"

#include <new>
#include <utility>

#include "status/errors/Exception.h"
#include "status/errors/codes.h"

namespace vqfpx {

FifoAcquirerReleaserInterfaceProxy::FifoAcquirerReleaserInterfaceProxy(
    std::shared_ptr<sdihal::iInterfaceProxy_atomicfpxddk_fifo> fifoInterface, const void* context,
    uint32_t fifoNumber) noexcept
    : fifoInterface_(std::move(fifoInterface)), context_(context), fifoNumber_(fifoNumber) {}

uint64_t FifoAcquirerReleaserInterfaceProxy::acquire(uint64_t totalBytesWanted, uint32_t timeoutMs, bool* timedOut,
                                                     nVQAPALS100::tStatus* status) {
  // The request writes the flag whenever the kernel answered, whatever its
  // status; otherwise the caller's flag stays as it was.
  uint8_t kernelTimedOut = timedOut != nullptr && *timedOut ? 1 : 0;
  // The context pointer travels to the kernel as an integer, and the status is passed by
  // reference, so the request's outcome lands in the caller's status.
  const uint64_t available =
      fifoInterface_->acquireFifoElements(reinterpret_cast<uintptr_t>(context_), fifoNumber_, totalBytesWanted,
                                          timeoutMs, &kernelTimedOut, *status);
  if (timedOut != nullptr) {
    *timedOut = kernelTimedOut != 0;
  }
  return available;
}

void FifoAcquirerReleaserInterfaceProxy::release(uint64_t bytes, nVQAPALS100::tStatus* status) {
  fifoInterface_->releaseFifoElements(reinterpret_cast<uintptr_t>(context_), fifoNumber_, bytes, *status);
}

std::unique_ptr<Fifo> FifoFactory::createFifo(const NamedFifo& channel, const void* context, int32_t numaNode,
                                              int32_t highestNumaNode) {
  const uint32_t number = channel.getNumber();
  // Allocated raw, so that a failure to create the shared_ptr control block can be caught
  // separately below.
  auto* acquirerReleaser = new FifoAcquirerReleaserInterfaceProxy(fifoInterface_, context, number);
  std::shared_ptr<IFifoAcquirerReleaser> shared;
  try {
    shared.reset(acquirerReleaser);  // deletes it when the control block cannot be had
  } catch (const std::bad_alloc&) {
    // The allocation failure becomes the library's memory-full error; the rethrow runs only if
    // throwIfFailed returns.
    nVQAPALS100::tStatus status;
    status.setCode(vqerr::vqapalerr_memoryFull, "vq8217hal", "vqapal/quarks/memory", 393);
    vqerr::throwIfFailed(status);
    throw;
  }
  const uint32_t elementSize = channel.getElementSize();
  // The strategy holds the proxy through shared ownership, and the Fifo receives both the strategy
  // and the same kernel interface.
  auto strategy = std::make_shared<FifoDataAccessStrategyVorn>(std::move(shared), elementSize);
  return std::make_unique<Fifo>(channel, fifoInterface_, std::move(strategy), reinterpret_cast<uintptr_t>(context),
                                numaNode, highestNumaNode);
}

}  // namespace vqfpx
