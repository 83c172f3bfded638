// The user-mode session that serves peer-to-peer FIFOs: one endpoint of the
// streaming library per peer-to-peer FIFO of the bitfile, shared with clones.
#pragma once
#include <memory>
#include <vector>

#include "fpga/atomicfpxddk/user/p2p/P2PEndpointSession.h"
#include "fpga/atomicfpxddk/user/session/Session.h"

namespace vqfpx::user {

// Keeps an endpoint's write window mapped; destroying it unmaps.
class MappedP2PSinkCleanup final : public IMappedRegionCleanup {
 public:
  MappedP2PSinkCleanup(std::shared_ptr<P2PEndpointSession> endpoint, std::shared_ptr<Fpga> fpga) noexcept
      : endpoint_(std::move(endpoint)), fpga_(std::move(fpga)) {}
  ~MappedP2PSinkCleanup() override;

 private:
  std::shared_ptr<P2PEndpointSession> endpoint_;
  std::shared_ptr<Fpga> fpga_;
};

class SessionWithP2P final : public Session {
 public:
  // The arguments of Session; then one endpoint per peer-to-peer FIFO.
  SessionWithP2P(std::shared_ptr<Fpga> fpga, std::shared_ptr<KernelInterface> kernel,
                 IPersonalityConfigurer& configurer, ITargetClassChecker& checker,
                 std::shared_ptr<IAttributeHandler> attributes, std::shared_ptr<IIoAccessor> accessor,
                 std::shared_ptr<const Bitfile> bitfile, const char* expectedSignature, uint32_t attribute);
  ~SessionWithP2P() override;

  std::unique_ptr<Session> clone() const override;
  // The endpoint's id; -61214 while an implicitly enabled diagram is idle,
  // -52006 for a FIFO without an endpoint.
  void getPeerToPeerFifoEndpoint(uint32_t fifo, uint32_t* endpoint) override;
  // The kernel's peer-to-peer value of the FIFO.
  uint32_t queryPeerToPeerFifo(uint32_t fifo) override;
  // Maps the FIFO's write window; release(context, fifo) unmaps it.
  void mapPeerToPeerSink(uint32_t fifo, uint64_t* size, void** address, void** releaseContext,
                         ResourceReleaseFunction* release) override;

  const std::vector<std::shared_ptr<P2PEndpointSession>>& endpoints() const noexcept { return endpoints_; }

 private:
  SessionWithP2P(const SessionWithP2P& from, bool asClone);
  std::shared_ptr<P2PEndpointSession> findEndpoint(uint32_t fifo) const;

  std::vector<std::shared_ptr<P2PEndpointSession>> endpoints_;
};

}  // namespace vqfpx::user
