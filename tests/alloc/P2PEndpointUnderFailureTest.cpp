// A peer-to-peer endpoint's write window when memory runs out: the region
// record comes from the platform allocator, so a failed allocation is thrown
// as -52000 with the allocator's own site, and nothing is mapped. The
// endpoint registers with the streaming library's stand-in, loaded from the
// build tree; its transport is a recording stand-in.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "fpga/atomicfpxddk/bitfile/BitfileResources.h"
#include "fpga/atomicfpxddk/descriptors/Type.h"
#include "fpga/atomicfpxddk/user/p2p/P2PEndpointSession.h"
#include "status/vqapal/memory.h"
#include "tests/alloc/FailingAllocator.h"
#include "tests/fpga/attributes/Elaboration.h"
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

}  // namespace
