// Peer-to-peer endpoints over the simulated device and the streaming
// library's stand-in (sim/vqp2p), which is loaded from the build tree.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fpga/atomicfpxddk/user/session/SessionWithP2P.h"
#include "tests/fpga/userfpga/UserFpgaFixture.h"
#include "vqsim.h"

namespace vqtest {
namespace {

std::string standInPath() {
  const auto exe = std::filesystem::read_symlink("/proc/self/exe");
  return (exe.parent_path().parent_path().parent_path() / "sim" / "vqp2p" / "libvqp2p.so").string();
}

class P2PSessionTest : public UserFpgaFixture {
 protected:
  void SetUp() override {
    UserFpgaFixture::SetUp();
    std::string text = bitfileText();
    // Channel 0 stays target-to-host; channel 1 becomes a peer-to-peer writer.
    const std::string second = "<Implementation>vqFpgaTargetToHost</Implementation><Number>1</Number>";
    text = replaced(text, second, "<Implementation>vqFpgaPeerToPeerWriter</Implementation><Number>1</Number>"
                    "<WriteWindowAddressTag>dma1</WriteWindowAddressTag><WriteWindowSize>8192</WriteWindowSize>");
    withoutTargetData = text;
    useBitfile(replaced(text, "</VqFpga>", "</VqFpga><TargetSpecificData><Sdi/></TargetSpecificData>"));
  }
  std::string withoutTargetData;

  // Loads the stand-in by path; the kit then finds it by name.
  bool loadStandIn() {
    if (!std::filesystem::exists(standInPath())) return false;
    handle = dlopen(standInPath().c_str(), RTLD_NOW | RTLD_GLOBAL);
    return handle != nullptr;
  }
  uint32_t registered() {
    auto count = reinterpret_cast<uint32_t (*)()>(dlsym(handle, "vqp2p_registeredCount"));
    return count != nullptr ? count() : 0xFFFFFFFFu;
  }

  std::unique_ptr<vqfpx::user::Session> openP2P() {
    return std::make_unique<vqfpx::user::SessionWithP2P>(fpga, proxy, configurer, checker, attributes, accessor,
                                                         bitfile, kSignature, 0);
  }

  void* handle = nullptr;
};

TEST_F(P2PSessionTest, EndpointsNeedTheStreamingLibrary) {
  if (dlopen("libvqp2p.so", RTLD_NOW | RTLD_NOLOAD) == nullptr) {
    EXPECT_EQ(thrownCode([&] { openP2P(); }), -308001);
    EXPECT_EQ(fpga->lock().readerCount(), 1);
  }
  if (!loadStandIn()) GTEST_SKIP() << "stand-in not built: " << standInPath();
  const uint32_t before = registered();
  {
    auto session = openP2P();
    auto* p2p = static_cast<vqfpx::user::SessionWithP2P*>(session.get());
    ASSERT_EQ(p2p->endpoints().size(), 1u);
    EXPECT_EQ(p2p->endpoints()[0]->getFifoNumber(), 1u);
    EXPECT_EQ(registered(), before + 1);
    uint32_t id = 0;
    session->getPeerToPeerFifoEndpoint(1, &id);
    EXPECT_EQ(id, p2p->endpoints()[0]->getEndpointId());
    EXPECT_EQ(thrownCode([&] { session->getPeerToPeerFifoEndpoint(0, &id); }), -52006);

    // A clone shares the endpoints, which stay registered while it lives.
    auto clone = session->clone();
    session.reset();
    uint32_t cloneId = 0;
    clone->getPeerToPeerFifoEndpoint(1, &cloneId);
    EXPECT_EQ(cloneId, id);
    EXPECT_EQ(registered(), before + 1);
  }
  EXPECT_EQ(registered(), before);

  // The library refusing the registration fails the open with its code.
  auto refuse = reinterpret_cast<void (*)(int32_t)>(dlsym(handle, "vqp2p_refuseNextRegistration"));
  ASSERT_NE(refuse, nullptr);
  refuse(-308002);
  EXPECT_EQ(thrownCode([&] { openP2P(); }), -308002);
  EXPECT_EQ(registered(), before);

  // A bitfile without target-specific data has no endpoints.
  useBitfile(withoutTargetData);
  auto session = openP2P();
  EXPECT_TRUE(static_cast<vqfpx::user::SessionWithP2P*>(session.get())->endpoints().empty());
  EXPECT_EQ(registered(), before);
}

// Whatever the unregistration gives back, or lets out, the endpoint goes:
// its write window unmapped and its proxy released.
TEST_F(P2PSessionTest, AnEndpointGoesWhateverItsUnregistrationGives) {
  if (!loadStandIn()) GTEST_SKIP() << "stand-in not built: " << standInPath();
  auto throwNext = reinterpret_cast<void (*)()>(dlsym(handle, "vqp2p_throwFromNextUnregistration"));
  ASSERT_NE(throwNext, nullptr);
  auto session = openP2P();
  vqfpx::FifoInfo info(vqfpx::FifoDescriptor(vqfpx::FifoKind::kPeerToPeerWriter, vqfpx::TypeI16()), 5, 64, true);
  info.setWriteWindowSize(4096);
  for (const bool throwing : {false, true}) {
    SCOPED_TRACE(throwing ? "the library lets an exception out" : "the library answers");
    const uint32_t before = registered();
    const long proxyUsers = proxy.use_count();
    {
      vqfpx::P2PEndpointSession endpoint(info, session.get(), proxy);
      EXPECT_EQ(registered(), before + 1);
      uint64_t size = 0;
      void* address = nullptr;
      endpoint.mapWriteWindow(&size, &address);
      EXPECT_EQ(proxy.use_count(), proxyUsers + 1);
      if (throwing) throwNext();
    }
    EXPECT_EQ(registered(), before);
    EXPECT_EQ(proxy.use_count(), proxyUsers);
  }
}

// Without a place for the handle the call is refused (-52005) once the
// FIFO's endpoint was found; a FIFO without one still answers -52006. With
// a place, the endpoint's registered handle is stored.
TEST_F(P2PSessionTest, EndpointHandleNeedsAPlaceToGo) {
  if (!loadStandIn()) GTEST_SKIP() << "stand-in not built: " << standInPath();
  auto session = openP2P();
  auto* p2p = static_cast<vqfpx::user::SessionWithP2P*>(session.get());
  ASSERT_EQ(p2p->endpoints().size(), 1u);
  EXPECT_EQ(thrownCode([&] { session->getPeerToPeerFifoEndpoint(1, nullptr); }), -52005);
  EXPECT_EQ(thrownCode([&] { session->getPeerToPeerFifoEndpoint(0, nullptr); }), -52006);
  uint32_t id = 0;
  EXPECT_EQ(thrownCode([&] { session->getPeerToPeerFifoEndpoint(1, &id); }), 0);
  EXPECT_EQ(id, p2p->endpoints()[0]->getEndpointId());
}

TEST_F(P2PSessionTest, EndpointCallbacksAndWriteWindow) {
  if (!loadStandIn()) GTEST_SKIP() << "stand-in not built: " << standInPath();
  auto session = openP2P();
  vqfpx::FifoInfo info(vqfpx::FifoDescriptor(vqfpx::FifoKind::kPeerToPeerWriter, vqfpx::TypeI16()), 5, 64, true);
  info.setWriteWindowSize(4096);
  vqfpx::P2PEndpointSession endpoint(info, session.get(), proxy);

  uint32_t count = 0;
  EXPECT_EQ(endpoint.getDataType(nullptr, &count), 0);
  EXPECT_EQ(count, 1u);
  nVQP2P::tDataType type{};
  EXPECT_EQ(endpoint.getDataType(&type, nullptr), -52005);
  EXPECT_EQ(endpoint.getDataType(&type, &count), 0);
  EXPECT_EQ(type.bitsPerElement, 16u);
  EXPECT_EQ(type.isSigned, 1u);
  count = 0;
  EXPECT_EQ(endpoint.getDataType(&type, &count), -52005);
  EXPECT_EQ(endpoint.unsupportedOperation1(nullptr, nullptr), -63193);
  EXPECT_EQ(endpoint.unsupportedOperation2(&type, &count), -63193);
  EXPECT_EQ(endpoint.unsupportedOperation3(nullptr, &count), -63193);

  // The state comes from the kernel's peer-to-peer query; its failure is the code.
  const uint8_t reply[8] = {7, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(vqsim_queueReply(0x8020833C, reply, sizeof reply), 0);
  int32_t state = -1;
  EXPECT_EQ(endpoint.getEndpointState(&state), 0);
  EXPECT_EQ(state, 7);
  // The streaming library giving no place for the state: the query is still
  // sent, and -52005 takes the place of the write.
  ASSERT_EQ(vqsim_queueReply(0x8020833C, reply, sizeof reply), 0);
  const size_t requestsBefore = vqsim_requestLogSize();
  EXPECT_EQ(endpoint.getEndpointState(nullptr), -52005);
  ASSERT_EQ(vqsim_requestLogSize(), requestsBefore + 1);
  uint32_t sent = 0;
  ASSERT_EQ(vqsim_requestLogEntry(requestsBefore, &sent, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(sent, 0x8020833Cu);
  // A failing query gives its code, with or without a place for the state.
  ASSERT_EQ(vqsim_setKernelStatus(0x8020833C, -61500), 0);
  state = -1;
  EXPECT_EQ(endpoint.getEndpointState(&state), -61500);
  EXPECT_EQ(state, -1);
  EXPECT_EQ(endpoint.getEndpointState(nullptr), -61500);
  EXPECT_EQ(vqsim_requestLogSize(), requestsBefore + 3);
  {
    // A status exception that carries only a warning is a fault.
    struct WarningSession : vqfpx::user::Session {
      using Session::Session;
      uint32_t queryPeerToPeerFifo(uint32_t) override { vqfpx::throwError(63000); }
    };
    WarningSession warning(fpga, proxy, configurer, checker, attributes, accessor, bitfile, kSignature, 0);
    vqfpx::P2PEndpointSession warned(info, &warning, proxy);
    EXPECT_EQ(warned.getEndpointState(&state), -52003);
  }

  // Region 0x4005, mapped once.
  const size_t mappingsBefore = vqsim_mappingLogSize();
  uint64_t size = 0;
  void* address = nullptr;
  EXPECT_EQ(thrownCode([&] { endpoint.mapWriteWindow(nullptr, &address); }), -52005);
  endpoint.mapWriteWindow(&size, &address);
  EXPECT_EQ(size, 4096u);
  EXPECT_NE(address, nullptr);
  ASSERT_EQ(vqsim_mappingLogSize(), mappingsBefore + 1);
  uint64_t offset = 0;
  ASSERT_EQ(vqsim_mappingLogEntry(mappingsBefore, &offset, nullptr, nullptr), 0);
  EXPECT_EQ(offset, 0x4005u * 4096u);
  void* second = nullptr;
  EXPECT_EQ(thrownCode([&] { endpoint.mapWriteWindow(&size, &second); }), -63082);
  EXPECT_EQ(endpoint.getWriteWindowAddress(), address);
  endpoint.unmapWriteWindow();
  EXPECT_EQ(endpoint.getWriteWindowAddress(), nullptr);

  // Without a write window, or with a FIFO number beyond 4095.
  vqfpx::FifoInfo bare(vqfpx::FifoDescriptor(vqfpx::FifoKind::kPeerToPeerReader, vqfpx::TypeU32()), 0x1001, 64, true);
  bare.setWriteWindowSize(4096);
  vqfpx::P2PEndpointSession far(bare, session.get(), proxy);
  EXPECT_EQ(thrownCode([&] { far.mapWriteWindow(&size, &address); }), -52003);
}

TEST_F(P2PSessionTest, SessionMapsASinkUntilReleased) {
  if (!loadStandIn()) GTEST_SKIP() << "stand-in not built: " << standInPath();
  auto session = openP2P();
  uint64_t size = 0;
  void* address = nullptr;
  void* context = nullptr;
  vqfpx::user::ResourceReleaseFunction release = nullptr;
  EXPECT_EQ(thrownCode([&] { session->mapPeerToPeerSink(1, &size, &address, &context, nullptr); }), -52005);
  EXPECT_EQ(thrownCode([&] { session->mapPeerToPeerSink(0, &size, &address, &context, &release); }), -52006);
  const long fpgaOwners = fpga.use_count();
  session->mapPeerToPeerSink(1, &size, &address, &context, &release);
  EXPECT_EQ(size, 8192u);
  EXPECT_NE(address, nullptr);
  ASSERT_NE(release, nullptr);
  EXPECT_TRUE(fpga->hasResourceCleanup(1));
  // The clean-up and the release context keep the FPGA object alive.
  EXPECT_EQ(fpga.use_count(), fpgaOwners + 2);
  void* second = nullptr;
  void* secondContext = nullptr;
  vqfpx::user::ResourceReleaseFunction secondRelease = nullptr;
  EXPECT_EQ(thrownCode([&] { session->mapPeerToPeerSink(1, &size, &second, &secondContext, &secondRelease); }),
            -63082);
  auto* p2p = static_cast<vqfpx::user::SessionWithP2P*>(session.get());
  EXPECT_EQ(p2p->endpoints()[0]->getWriteWindowAddress(), address);
  release(context, 1);
  EXPECT_EQ(p2p->endpoints()[0]->getWriteWindowAddress(), nullptr);
  EXPECT_EQ(fpga.use_count(), fpgaOwners);
  EXPECT_FALSE(fpga->hasResourceCleanup(1));
  EXPECT_EQ(fpga->lock().readerCount(), 1);
}

}  // namespace
}  // namespace vqtest
