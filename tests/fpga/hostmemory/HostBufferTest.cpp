// Host buffers: mirrored rings, page-aligned buffers and NUMA placement.
#include <gtest/gtest.h>

#include <glob.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <limits>

#include "fpga/atomicfpxddk/hostmemory/HostBuffer.h"
#include "sim/include/vqsim.h"
#include "tests/alloc/FailingAllocator.h"
#include "tests/fpga/support/FpgaTestSupport.h"

namespace {

using vqfpx::HostBuffer;
using vqfpx::MirroredRing;
using vqtest::thrownCode;

constexpr uint64_t kAllOnes = std::numeric_limits<uint64_t>::max();

TEST(MirroredRing, WritesPastTheEndShowAtTheStart) {
  const MirroredRing ring(0x10000, 0x1000, -1);
  auto* base = static_cast<volatile uint8_t*>(ring.getBaseAddress());
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(ring.getMirrorAddress(), const_cast<uint8_t*>(base) + 0x10000);
  base[0x10000 + 5] = 0xA5;
  EXPECT_EQ(base[5], 0xA5);
  base[0xFFF] = 0x5A;
  EXPECT_EQ(base[0x10000 + 0xFFF], 0x5A);
  // Beyond the mirror the ring's own bytes stay its own.
  base[0x1000] = 0x11;
  EXPECT_EQ(base[0x1000], 0x11);
}

TEST(MirroredRing, AllOnesMirrorsTheWholeRing) {
  const uint64_t length = 4 * vqfpx::getPageSize();
  const MirroredRing ring(length, kAllOnes, -1);
  EXPECT_EQ(ring.getMirrorLength(), length);
  auto* base = static_cast<volatile uint8_t*>(ring.getBaseAddress());
  base[2 * length - 1] = 0x77;
  EXPECT_EQ(base[length - 1], 0x77);
}

TEST(MirroredRing, RefusesLengthsThatCannotBeMapped) {
  const uint64_t page = vqfpx::getPageSize();
  struct Case {
    uint64_t length, mirror;
    int32_t code;
  };
  for (const Case c : {
           Case{page * 3 + 1, page, vqerr::vqapalerr_invalidParameter},
           Case{page, 2 * page, vqerr::vqapalerr_invalidParameter},
           // An empty ring cannot reserve its address range.
           Case{0, 0, vqerr::vqapalerr_memoryFull},
           Case{0, kAllOnes, vqerr::vqapalerr_memoryFull},
           // 2^63 bytes and more cannot be the file's size.
           Case{kAllOnes / page * page, page, vqerr::vqapalerr_softwareFaultAPALInternalUseOnly},
           Case{uint64_t{1} << 63, page, vqerr::vqapalerr_softwareFaultAPALInternalUseOnly},
       }) {
    EXPECT_EQ(thrownCode([&] { MirroredRing(c.length, c.mirror, -1); }), c.code) << c.length << " " << c.mirror;
  }
}

size_t mirrorFilesInTmp() {
  glob_t found{};
  const int result = ::glob("/tmp/mirrorAllocation*", 0, nullptr, &found);
  const size_t count = result == 0 ? found.gl_pathc : 0;
  ::globfree(&found);
  return count;
}

class MemfdReplacement : public ::testing::Test {
 protected:
  void TearDown() override { vqfpx::detail::memfdCreate = saved; }
  static int failWith(int error) {
    errno = error;
    return -1;
  }
  vqfpx::detail::MemfdCreate saved = vqfpx::detail::memfdCreate;
};

TEST_F(MemfdReplacement, WithoutMemfdTheRingLivesOnANamelessFile) {
  vqfpx::detail::memfdCreate = [](const char*, unsigned) { return failWith(ENOSYS); };
  const size_t before = mirrorFilesInTmp();
  const MirroredRing ring(0x10000, 0x1000, -1);
  EXPECT_EQ(mirrorFilesInTmp(), before);
  auto* base = static_cast<volatile uint8_t*>(ring.getBaseAddress());
  base[0x10000 + 9] = 0x3C;
  EXPECT_EQ(base[9], 0x3C);
}

TEST_F(MemfdReplacement, OtherMemfdFailuresAreSoftwareFaults) {
  vqfpx::detail::memfdCreate = [](const char*, unsigned) { return failWith(EMFILE); };
  EXPECT_EQ(thrownCode([] { MirroredRing(0x10000, 0x1000, -1); }),
            vqerr::vqapalerr_softwareFaultAPALInternalUseOnly);
}

TEST(HostBuffer, HoldsAPlainBufferOrARing) {
  HostBuffer buffer;
  EXPECT_EQ(buffer.getAddress(), nullptr);
  buffer.allocate(3 * vqfpx::getPageSize() + 100, 0, -1);
  ASSERT_NE(buffer.getPlainBuffer(), nullptr);
  EXPECT_EQ(buffer.getRing(), nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.getAddress()) % vqfpx::getPageSize(), 0u);

  buffer.allocate(0x10000, 0x1000, -1);
  EXPECT_EQ(buffer.getPlainBuffer(), nullptr);
  ASSERT_NE(buffer.getRing(), nullptr);
  EXPECT_EQ(buffer.getAddress(), buffer.getRing()->getBaseAddress());

  // A failed allocation leaves nothing held.
  EXPECT_EQ(thrownCode([&] { buffer.allocate(0x10001, 0x1000, -1); }), vqerr::vqapalerr_invalidParameter);
  EXPECT_EQ(buffer.getAddress(), nullptr);
  buffer.release();
  buffer.release();
}

TEST(Numa, HighestNodeFromTheNodeFolder) {
  const auto folder = std::filesystem::temp_directory_path() / ("vq-numa-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  for (const char* entry : {"node0", "node1", "possible", "has_memory"}) {
    std::filesystem::create_directory(folder / entry);
  }
  EXPECT_EQ(vqfpx::getHighestNumaNode(folder.c_str()), 1);
  std::filesystem::create_directory(folder / "node12");
  EXPECT_EQ(vqfpx::getHighestNumaNode(folder.c_str()), 12);
  // The largest number is kept, also beyond 32 bits, and answered in 32 bits.
  std::filesystem::create_directory(folder / "node2147483648");
  EXPECT_EQ(vqfpx::getHighestNumaNode(folder.c_str()), static_cast<int32_t>(2147483648L));
  std::filesystem::remove_all(folder);
  EXPECT_EQ(vqfpx::getHighestNumaNode(folder.c_str()), -1);
}

TEST(Numa, NodeFolderIsAFixedSystemPath) {
  // The simulated platform's root stands for "/".
  const auto nodes = std::filesystem::path(vqsim_rootDir()) / "sys/devices/system/node";
  std::filesystem::remove_all(nodes);
  EXPECT_EQ(vqfpx::getHighestNumaNode(), -1);
  std::filesystem::create_directories(nodes / "node3");
  EXPECT_EQ(vqfpx::getHighestNumaNode(), 3);
  std::filesystem::remove_all(nodes);
}

// Whether the kernel has NUMA support at all (without it every binding succeeds).
bool kernelHasNuma() {
  errno = 0;
  return ::syscall(SYS_get_mempolicy, nullptr, nullptr, 0UL, nullptr, 0UL) == 0 || errno != ENOSYS;
}

TEST(Numa, BindingToANode) {
  const uint64_t page = vqfpx::getPageSize();
  void* buffer = vqfpx::allocatePageAlignedBuffer(4 * page, -1);
  ASSERT_NE(buffer, nullptr);
  EXPECT_NO_THROW(vqfpx::bindToNumaNode(buffer, 4 * page, -1));
  const int32_t unknownNode = kernelHasNuma() ? vqerr::vqapalerr_softwareFaultAPALInternalUseOnly : 0;
  const int32_t highest = vqfpx::getHighestNumaNode("/sys/devices/system/node");
  if (highest >= 0) {
    EXPECT_NO_THROW(vqfpx::bindToNumaNode(buffer, 4 * page, highest));
    EXPECT_EQ(thrownCode([&] { vqfpx::bindToNumaNode(buffer, 4 * page, highest + 1); }), unknownNode);
  }
  // Nodes beyond any kernel's count, and negative nodes other than -1, go to
  // the kernel like any other: refused by one with NUMA, accepted by one
  // without.
  for (const int32_t node : {4096, 32767, 32768, 70000, std::numeric_limits<int32_t>::max(), -2,
                             std::numeric_limits<int32_t>::min()}) {
    EXPECT_EQ(thrownCode([&] { vqfpx::bindToNumaNode(buffer, 4 * page, node); }), unknownNode) << node;
  }
  std::free(buffer);
  // A ring bound to a node that does not exist is not left mapped, and a
  // plain buffer is not left allocated (the leak checker of the sanitized
  // tree sees it).
  if (highest >= 0 && unknownNode != 0) {
    EXPECT_EQ(thrownCode([&] { MirroredRing(0x10000, 0x1000, highest + 1); }), unknownNode);
    EXPECT_EQ(thrownCode([&] { vqfpx::allocatePageAlignedBuffer(4 * page, highest + 1); }), unknownNode);
  }
}

// Placing memory on a node takes nothing from the heap: with a node set, a
// page-aligned buffer makes no allocation and a ring only its own object, so
// that memory running out fails nothing but that.
TEST(Numa, PlacingOnANodeTakesNoMemory) {
  namespace alloc = vqtest::alloc;
  // Every kernel with NUMA has node 0; one without takes any node.
  const int32_t node = 0;
  const uint64_t page = vqfpx::getPageSize();
  struct Case {
    const char* what;
    uint64_t mirror;
    uint64_t allocations;
  };
  for (const Case& c : {Case{"page-aligned buffer", 0, 0}, Case{"mirrored ring", page, 1}}) {
    SCOPED_TRACE(c.what);
    for (uint64_t n = 1;; ++n) {
      HostBuffer buffer;
      const bool outOfMemory =
          alloc::outOfMemoryAt(n, alloc::Scope::kThisThread, [&] { buffer.allocate(16 * page, c.mirror, node); });
      if (!alloc::fired()) {
        EXPECT_FALSE(outOfMemory);
        EXPECT_EQ(n - 1, c.allocations);
        EXPECT_NE(buffer.getAddress(), nullptr);
        break;
      }
      EXPECT_TRUE(outOfMemory);
      EXPECT_EQ(buffer.getAddress(), nullptr);
      ASSERT_LE(n, c.allocations) << "allocation " << n << " fails";
    }
  }
}

}  // namespace
