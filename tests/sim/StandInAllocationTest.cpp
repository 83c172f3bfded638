// The stand-ins' C entry points when memory runs out: an error code, never an
// exception across C; and nothing kept per closed session.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

#include "fpga/vqisl/VqFpgaApi.h"
#include "tests/support/Sanitizers.h"
#include "vqfpgasim.h"
#include "vqsim.h"
#include "vqsim_fifo.h"
#include "vqsim_lib.h"

namespace {

// While set, every allocation of this thread fails.
thread_local bool gFailAllocations = false;
std::atomic<long> gLiveBlocks{0};

void* allocate(std::size_t size) {
  if (gFailAllocations) throw std::bad_alloc();
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  ++gLiveBlocks;
  return block;
}

void release(void* block) noexcept {
  if (block == nullptr) return;
  --gLiveBlocks;
  std::free(block);
}

struct FailingAllocations {
  FailingAllocations() { gFailAllocations = true; }
  ~FailingAllocations() { gFailAllocations = false; }
};

}  // namespace

// The process's allocator, for the stand-ins too (they import it).
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }

namespace {

constexpr int32_t kMemoryFull = -52000;

class StandInAllocation : public ::testing::Test {
 protected:
  void SetUp() override {
    if (vqtest::underSanitizerAllocator()) GTEST_SKIP() << "the sanitizer's allocator serves the process";
    ASSERT_EQ(vqsim_reset(), 0);
    ASSERT_EQ(vqsim_fifoDeclare("alloc.fifo", 3, VQSIM_FIFO_TARGET_TO_HOST, 8), 0);
  }
  void TearDown() override { vqsim_reset(); }
};

TEST_F(StandInAllocation, EntryPointsAnswerAFailedAllocationWithTheirErrorCode) {
  uint32_t session = 0;
  ASSERT_EQ(VqFpgaDll_Open("alloc.lvbitx", nullptr, "vqsim0", 0, &session), 0);
  {
    const FailingAllocations failing;
    uint32_t other = 0;
    EXPECT_EQ(VqFpgaDll_Open("alloc.lvbitx", nullptr, "vqsim0", 0, &other), kMemoryFull);
    VqFpgaDll_IrqContext context = nullptr;
    EXPECT_EQ(VqFpgaDll_ReserveIrqContext(session, &context), kMemoryFull);
    int32_t result = 0;
    EXPECT_EQ(vqsim_libEnter("alloc.fresh", "alloc_entry", 0, &result), -ENOMEM);
  }
  EXPECT_EQ(vqfpgasim_irqContextCount(), 0u);
  EXPECT_EQ(vqfpgasim_openSessionCount(), 1u);
  EXPECT_EQ(VqFpgaDll_Close(session, 0), 0);
}

TEST_F(StandInAllocation, AClosedSessionKeepsNothing) {
  const auto cycle = [] {
    uint32_t session = 0;
    uint32_t fifo = 0;
    VqFpgaDll_IrqContext context = nullptr;
    EXPECT_EQ(VqFpgaDll_Open("alloc.lvbitx", nullptr, "vqsim0", 0, &session), 0);
    EXPECT_EQ(VqFpgaDll_FindFifoPrivate(session, "alloc.fifo", 0xFFFFFFFFu, &fifo), 0);
    EXPECT_EQ(VqFpgaDll_ReserveIrqContext(session, &context), 0);
    EXPECT_EQ(VqFpgaDll_UnreserveIrqContext(session, context), 0);
    EXPECT_EQ(VqFpgaDll_Close(session, 0), 0);
  };
  cycle();
  // The call logs grow by whole buffers; give them room for what follows.
  for (int i = 0; i < 64; ++i) cycle();
  const long before = gLiveBlocks.load();
  for (int i = 0; i < 32; ++i) cycle();
  EXPECT_LE(gLiveBlocks.load(), before + 2);  // at most the two logs' buffers moving on
}

}  // namespace
