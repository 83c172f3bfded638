#include "fpga/atomicfpxddk/user/session/SessionWithP2P.h"

#include "fpga/atomicfpxddk/bitfile/BitfileResources.h"
#include "fpga/atomicfpxddk/bitfile/BitfileXml.h"
#include "fpga/atomicfpxddk/bitfile/KitError.h"
#include "status/errors/Exception.h"
#include "status/errors/codes.h"

namespace vqfpx::user {

MappedP2PSinkCleanup::~MappedP2PSinkCleanup() {
  if (endpoint_ != nullptr) endpoint_->unmapWriteWindow();
  fpga_.reset();
  endpoint_.reset();
}

SessionWithP2P::SessionWithP2P(std::shared_ptr<Fpga> fpga, std::shared_ptr<KernelInterface> kernel,
                               IPersonalityConfigurer& configurer, ITargetClassChecker& checker,
                               std::shared_ptr<IAttributeHandler> attributes, std::shared_ptr<IIoAccessor> accessor,
                               std::shared_ptr<const Bitfile> bitfile, const char* expectedSignature,
                               uint32_t attribute)
    : Session(std::move(fpga), std::move(kernel), configurer, checker, std::move(attributes), std::move(accessor),
              bitfile, expectedSignature, attribute) {
  // Only a bitfile with target-specific data has peer-to-peer endpoints. The
  // FIFO list is read afresh from the printed compilation results (where the
  // DMA description lives); the endpoints come in its order. Any failure drops
  // those made so far with the base session.
  if (bitfile->getTargetSpecificData().empty()) return;
  const BitfileDmaInfo description(bitfile->getCompilationResults().c_str());
  const std::vector<NamedFifo> fifos = description.getFifos();
  const std::shared_ptr<sdihal::nVQAPAL000::iInterfaceProxy> transport = getKernel();
  for (const NamedFifo& channel : fifos) {
    const FifoKind kind = channel.getKind();
    if (kind != FifoKind::kPeerToPeerReader && kind != FifoKind::kPeerToPeerWriter) continue;
    endpoints_.push_back(std::make_shared<P2PEndpointSession>(channel, this, transport));
  }
}

SessionWithP2P::SessionWithP2P(const SessionWithP2P& from, bool asClone)
    : Session(from, asClone), endpoints_(from.endpoints_) {}

SessionWithP2P::~SessionWithP2P() {
  for (auto& endpoint : endpoints_) endpoint.reset();
}

std::unique_ptr<Session> SessionWithP2P::clone() const {
  requireNotClone();
  return std::unique_ptr<Session>(new SessionWithP2P(*this, true));
}

std::shared_ptr<P2PEndpointSession> SessionWithP2P::findEndpoint(uint32_t fifo) const {
  for (const auto& endpoint : endpoints_) {
    if (endpoint->getFifoNumber() == fifo) return endpoint;
  }
  throwError(vqerr::vqapalerr_resourceNotFound);
}

void SessionWithP2P::getPeerToPeerFifoEndpoint(uint32_t fifo, uint32_t* endpoint) {
  testRunState();
  const auto found = findEndpoint(fifo);
  if (endpoint == nullptr) throwError(vqerr::vqapalerr_invalidParameter);
  *endpoint = found->getEndpointId();
}

uint32_t SessionWithP2P::queryPeerToPeerFifo(uint32_t fifo) {
  nVQAPALS100::tStatus status;
  const uint32_t value = getKernel()->p2pQuery60(fifo, status);
  vqerr::throwIfFailed(status);
  return value;
}

void SessionWithP2P::mapPeerToPeerSink(uint32_t fifo, uint64_t* size, void** address, void** releaseContext,
                                       ResourceReleaseFunction* release) {
  if (releaseContext == nullptr || release == nullptr) throwError(vqerr::vqapalerr_invalidParameter);
  UsageBracket bracket(fpgaLock());
  const auto endpoint = findEndpoint(fifo);
  endpoint->mapWriteWindow(size, address);
  // From here on the clean-up is what releases the mapping. When it cannot be
  // made the mapping is undone at once: left mapped, nobody could release it,
  // and every later mapping of the FIFO would be refused.
  std::unique_ptr<IMappedRegionCleanup> cleanup;
  try {
    cleanup = std::make_unique<MappedP2PSinkCleanup>(endpoint, getFpga());
  } catch (...) {
    endpoint->unmapWriteWindow();
    throw;
  }
  // A refusal (the FIFO has a clean-up already) destroys it here, which
  // unmaps again.
  getFpga()->addResourceCleanup(fifo, cleanup);
  // The caller's release context, after the hand-over. Without it the caller
  // could not release the mapping: the clean-up is taken back, which unmaps.
  std::unique_ptr<ResourceCleanupContext> context;
  try {
    context = std::make_unique<ResourceCleanupContext>(ResourceCleanupContext{getFpga().get(), getFpga()});
  } catch (...) {
    try {
      getFpga()->removeResourceCleanup(fifo);
    } catch (...) {
      // Already gone: nothing is left mapped.
    }
    throw;
  }
  *releaseContext = context.release();
  *release = &releaseResourceCleanup;
}

}  // namespace vqfpx::user
