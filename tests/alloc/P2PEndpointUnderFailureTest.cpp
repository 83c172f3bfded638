// A peer-to-peer endpoint's write window when memory runs out: the region
// record comes from the platform allocator, so a failed allocation is thrown
// as -52000 with the allocator's own site, and nothing is mapped. The
// endpoint registers with the streaming library's stand-in, loaded from the
// build tree; its transport is a recording stand-in. And a session's sink
// mapping refused for memory leaves the window unmapped, so that the FIFO
// can be mapped again.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "fpga/atomicfpxddk/bitfile/BitfileResources.h"
#include "fpga/atomicfpxddk/descriptors/Type.h"
#include "fpga/atomicfpxddk/user/p2p/P2PEndpointSession.h"
#include "fpga/atomicfpxddk/user/session/SessionWithP2P.h"
#include "status/vqapal/memory.h"
#include "tests/alloc/FailingAllocator.h"
#include "tests/fpga/attributes/Elaboration.h"
#include "tests/fpga/userfpga/UserFpgaFixture.h"
#include "vqsim.h"

namespace {

namespace alloc = vqtest::alloc;
using nVQAPALS100::tStatus;
using sdihal::nVQAPAL000::tMappedRegion;

// Records the map and unmap calls and maps a buffer of its own.
class RecordingTransport final : public sdihal::nVQAPAL000::iInterfaceProxy {
 public:
  void close() override {}
  uint32_t call(uint32_t, void*, uint32_t, void*, uint32_t, tStatus&) override { return 0; }
  int32_t read(void*, uint64_t, tStatus&) override { return 0; }
  int32_t write(const void*, uint64_t, tStatus&) override { return 0; }
  void* map(uint32_t region, uint64_t length, int access, tMappedRegion& mapped, tStatus&) override {
    ++maps;
    lastRegion = region;
    lastLength = length;
    lastAccess = access;
    recordWasZeroed = mapped.address == nullptr && mapped.length == 0;
    mapped = {window, length};
    return window;
  }
  void unmap(tMappedRegion& mapped) override {
    ++unmaps;
    mapped.address = nullptr;
  }

  char window[64] = {};
  int maps = 0;
  int unmaps = 0;
  uint32_t lastRegion = 0;
  uint64_t lastLength = 0;
  int lastAccess = 0;
  bool recordWasZeroed = false;
};

TEST(P2PEndpointUnderAllocationFailure, AFailedRegionRecordIsThrownWithTheAllocatorsSite) {
  ASSERT_EQ(vqsim_reset(), 0);
  const std::string standIn = VQ_BINARY_DIR "/sim/vqp2p/libvqp2p.so";
  void* library = dlopen(standIn.c_str(), RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(library, nullptr) << dlerror();

  // Where the platform allocator reports running out of memory.
  alloc::failAt(1, alloc::Scope::kThisThread);
  tStatus site;
  void* none = sdihal::nVQAPAL000::allocate(sizeof(tMappedRegion), site);
  alloc::disarm();
  ASSERT_TRUE(alloc::fired());
  ASSERT_EQ(none, nullptr);
  ASSERT_EQ(site.code, -52000);

  vqfpx::FifoInfo info(vqfpx::FifoDescriptor(vqfpx::FifoKind::kPeerToPeerWriter, vqfpx::TypeI16()), 5, 64, true);
  info.setWriteWindowSize(4096);
  auto transport = std::make_shared<RecordingTransport>();
  {
    vqfpx::P2PEndpointSession endpoint(info, nullptr, transport);
    uint64_t size = 7;
    void* address = &size;

    // The first allocation of the call is the region record's.
    alloc::failAt(1, alloc::Scope::kThisThread);
    const vqtest::Thrown failed = vqtest::thrownStatus([&] { endpoint.mapWriteWindow(&size, &address); });
    alloc::disarm();
    EXPECT_TRUE(alloc::fired());
    ASSERT_TRUE(failed.thrown);
    EXPECT_EQ(failed.code, -52000);
    EXPECT_EQ(failed.component, std::string(site.component));
    EXPECT_EQ(failed.file, std::string(site.file));
    EXPECT_EQ(failed.line, static_cast<int32_t>(site.line));
    EXPECT_EQ(transport->maps, 0);
    EXPECT_EQ(endpoint.getWriteWindowAddress(), nullptr);
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(address, &size);

    // With the memory there: a zeroed record, region 0x4005 mapped read-write
    // over the window's size, which is returned with the address.
    endpoint.mapWriteWindow(&size, &address);
    EXPECT_EQ(transport->maps, 1);
    EXPECT_TRUE(transport->recordWasZeroed);
    EXPECT_EQ(transport->lastRegion, 0x4005u);
    EXPECT_EQ(transport->lastLength, 4096u);
    EXPECT_EQ(transport->lastAccess, sdihal::nVQAPAL000::kMapReadWrite);
    EXPECT_EQ(size, 4096u);
    EXPECT_EQ(address, static_cast<void*>(transport->window));
    EXPECT_EQ(endpoint.getWriteWindowAddress(), address);
    endpoint.unmapWriteWindow();
    EXPECT_EQ(transport->unmaps, 1);
    EXPECT_EQ(endpoint.getWriteWindowAddress(), nullptr);
  }
}

// A bitfile whose channel 1 is a peer-to-peer writer with a write window,
// over the simulated device.
class SinkUnderAllocationFailure : public vqtest::UserFpgaFixture {
 protected:
  void SetUp() override {
    UserFpgaFixture::SetUp();
    ASSERT_NE(dlopen(VQ_BINARY_DIR "/sim/vqp2p/libvqp2p.so", RTLD_NOW | RTLD_GLOBAL), nullptr) << dlerror();
    std::string text = vqtest::replaced(
        vqtest::bitfileText(), "<Implementation>vqFpgaTargetToHost</Implementation><Number>1</Number>",
        "<Implementation>vqFpgaPeerToPeerWriter</Implementation><Number>1</Number>"
        "<WriteWindowAddressTag>dma1</WriteWindowAddressTag><WriteWindowSize>8192</WriteWindowSize>");
    useBitfile(vqtest::replaced(text, "</VqFpga>", "</VqFpga><TargetSpecificData><Sdi/></TargetSpecificData>"));
  }
  void TearDown() override {
    alloc::disarm();
    UserFpgaFixture::TearDown();
  }
};

// Each allocation of the mapping fails in turn: the call fails with -52000,
// the endpoint's window is not mapped, no clean-up is kept for the FIFO and
// nothing more holds the FPGA object; the mapping made again succeeds and
// its release lets go of it all.
TEST_F(SinkUnderAllocationFailure, ARefusedMappingIsUndone) {
  vqfpx::user::SessionWithP2P session(fpga, proxy, configurer, checker, attributes, accessor, bitfile,
                                      vqtest::kSignature, 0);
  ASSERT_EQ(session.endpoints().size(), 1u);
  const auto& endpoint = session.endpoints()[0];
  const long owners = fpga.use_count();
  int refused = 0;
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    uint64_t size = 0;
    void* address = nullptr;
    void* context = nullptr;
    vqfpx::user::ResourceReleaseFunction release = nullptr;
    int32_t code = 0;
    alloc::failAt(n, alloc::Scope::kThisThread);
    try {
      session.mapPeerToPeerSink(1, &size, &address, &context, &release);
    } catch (const std::bad_alloc&) {
      code = -52000;
    } catch (const vqerr::ExceptionBase& error) {
      code = error.status.code;
    }
    alloc::disarm();
    if (!alloc::fired()) {
      ASSERT_EQ(code, 0);
      release(context, 1);
      break;
    }
    EXPECT_EQ(code, -52000);
    ++refused;
    EXPECT_EQ(endpoint->getWriteWindowAddress(), nullptr) << "the window stays mapped";
    EXPECT_FALSE(fpga->hasResourceCleanup(1));
    EXPECT_EQ(fpga.use_count(), owners);
    EXPECT_EQ(context, nullptr);
    // Made again, the mapping works and is released.
    session.mapPeerToPeerSink(1, &size, &address, &context, &release);
    EXPECT_EQ(size, 8192u);
    ASSERT_NE(release, nullptr);
    release(context, 1);
    ASSERT_LT(n, 100u);
  }
  EXPECT_GE(refused, 2) << "the clean-up and the release context";
  EXPECT_EQ(endpoint->getWriteWindowAddress(), nullptr);
  EXPECT_EQ(fpga.use_count(), owners);
}

// The release context is the mapping's last allocation, made after the FPGA
// object took the clean-up. When it cannot be made the clean-up is taken back,
// which unmaps: left with the FPGA object, the mapping would have no release
// in the caller's hands, and every later mapping of the FIFO would be
// refused (-61499). The call gives -52000, and the mapping made again works.
TEST_F(SinkUnderAllocationFailure, AReleaseContextThatCannotBeMadeTakesTheCleanUpBack) {
  vqfpx::user::SessionWithP2P session(fpga, proxy, configurer, checker, attributes, accessor, bitfile,
                                      vqtest::kSignature, 0);
  ASSERT_EQ(session.endpoints().size(), 1u);
  const auto& endpoint = session.endpoints()[0];
  const long owners = fpga.use_count();
  uint64_t size = 0;
  void* address = nullptr;
  void* context = nullptr;
  vqfpx::user::ResourceReleaseFunction release = nullptr;
  // The allocations of an ordinary mapping, counted.
  alloc::failAt(1000, alloc::Scope::kThisThread);
  session.mapPeerToPeerSink(1, &size, &address, &context, &release);
  const uint64_t allocations = alloc::counted();
  alloc::disarm();
  ASSERT_FALSE(alloc::fired());
  release(context, 1);
  context = nullptr;
  release = nullptr;

  alloc::failAt(allocations, alloc::Scope::kThisThread);
  int32_t code = 0;
  try {
    session.mapPeerToPeerSink(1, &size, &address, &context, &release);
  } catch (const std::bad_alloc&) {
    code = -52000;
  }
  alloc::disarm();
  ASSERT_TRUE(alloc::fired());
  EXPECT_EQ(code, -52000);
  EXPECT_EQ(endpoint->getWriteWindowAddress(), nullptr) << "the window stays mapped";
  EXPECT_FALSE(fpga->hasResourceCleanup(1)) << "the FPGA object keeps a clean-up nobody can release";
  EXPECT_EQ(fpga.use_count(), owners);
  EXPECT_EQ(context, nullptr);

  session.mapPeerToPeerSink(1, &size, &address, &context, &release);
  EXPECT_EQ(size, 8192u);
  ASSERT_NE(release, nullptr);
  release(context, 1);
  EXPECT_EQ(endpoint->getWriteWindowAddress(), nullptr);
  EXPECT_EQ(fpga.use_count(), owners);
}

// A second session maps the FIFO whose sink the first session holds, each
// allocation of the call failing in turn. The FPGA object refuses the second
// clean-up (-61499) before any release context is made: only the second
// window's record and its clean-up can run out of memory (-52000), and every
// other run gives -61499. Either way the second window is unmapped again, no
// context is handed out, and the first session's mapping stays, its release
// working.
TEST_F(SinkUnderAllocationFailure, AMappingAnotherSessionHoldsIsRefusedBeforeTheReleaseContext) {
  vqfpx::user::SessionWithP2P first(fpga, proxy, configurer, checker, attributes, accessor, bitfile,
                                    vqtest::kSignature, 0);
  vqfpx::user::SessionWithP2P second(fpga, proxy, configurer, checker, attributes, accessor, bitfile,
                                     vqtest::kSignature, 0);
  ASSERT_EQ(first.endpoints().size(), 1u);
  ASSERT_EQ(second.endpoints().size(), 1u);
  const long owners = fpga.use_count();
  uint64_t size = 0;
  void* address = nullptr;
  void* held = nullptr;
  vqfpx::user::ResourceReleaseFunction release = nullptr;
  first.mapPeerToPeerSink(1, &size, &address, &held, &release);
  ASSERT_NE(release, nullptr);
  const long mappedOwners = fpga.use_count();

  int outOfMemory = 0;
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    ASSERT_LT(n, 100u);
    uint64_t secondSize = 0;
    void* secondAddress = nullptr;
    void* context = nullptr;
    vqfpx::user::ResourceReleaseFunction secondRelease = nullptr;
    int32_t code = 0;
    alloc::failAt(n, alloc::Scope::kThisThread);
    try {
      second.mapPeerToPeerSink(1, &secondSize, &secondAddress, &context, &secondRelease);
    } catch (const std::bad_alloc&) {
      code = -52000;
    } catch (const vqerr::ExceptionBase& error) {
      code = error.status.code;
    }
    alloc::disarm();
    EXPECT_EQ(second.endpoints()[0]->getWriteWindowAddress(), nullptr) << "the second window stays mapped";
    EXPECT_EQ(first.endpoints()[0]->getWriteWindowAddress(), address);
    EXPECT_TRUE(fpga->hasResourceCleanup(1));
    EXPECT_EQ(fpga.use_count(), mappedOwners);
    EXPECT_EQ(context, nullptr);
    EXPECT_EQ(secondRelease, nullptr);
    if (!alloc::fired()) {
      EXPECT_EQ(code, -61499);
      break;
    }
    EXPECT_EQ(code, -52000);
    ++outOfMemory;
  }
  EXPECT_EQ(outOfMemory, 2) << "only the window's record and the clean-up come before the refusal";

  release(held, 1);
  EXPECT_EQ(first.endpoints()[0]->getWriteWindowAddress(), nullptr);
  EXPECT_FALSE(fpga->hasResourceCleanup(1));
  EXPECT_EQ(fpga.use_count(), owners);
}

// Each allocation of a session's construction fails in turn: the
// construction fails, and no endpoint stays registered with the streaming
// library; the construction that completes registers its one endpoint, which
// goes with the session.
TEST_F(SinkUnderAllocationFailure, AConstructionRefusedForMemoryLeavesNoEndpointRegistered) {
  auto* registered = reinterpret_cast<uint32_t (*)()>(
      dlsym(dlopen(VQ_BINARY_DIR "/sim/vqp2p/libvqp2p.so", RTLD_NOW | RTLD_NOLOAD), "vqp2p_registeredCount"));
  ASSERT_NE(registered, nullptr);
  const uint32_t before = registered();
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    std::unique_ptr<vqfpx::user::SessionWithP2P> session;
    bool failed = false;
    alloc::failAt(n, alloc::Scope::kThisThread);
    try {
      session = std::make_unique<vqfpx::user::SessionWithP2P>(fpga, proxy, configurer, checker, attributes, accessor,
                                                               bitfile, vqtest::kSignature, 0);
    } catch (...) {
      failed = true;
    }
    alloc::disarm();
    if (!alloc::fired()) {
      ASSERT_FALSE(failed);
      EXPECT_EQ(registered(), before + 1);
      session.reset();
      EXPECT_EQ(registered(), before);
      break;
    }
    EXPECT_TRUE(failed || session != nullptr);
    session.reset();
    EXPECT_EQ(registered(), before) << "an endpoint outlives its session";
    ASSERT_LT(n, 2000u);
  }
}

}  // namespace
