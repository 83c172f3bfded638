// The FIFO property manager: defaults, the derived granularity, depth and
// mirror size, and the commit that allocates the host ring and tells the
// (simulated) kernel about it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "fpga/atomicfpxddk/dma/FifoPropertyManager.h"
#include "fpga/atomicfpxddk/hostmemory/HostBuffer.h"
#include "status/vqapal/tStatus.h"
#include "tests/fpga/attributes/Elaboration.h"
#include "tests/fpga/dma/DmaFixture.h"
#include "vqsim.h"

namespace {

using namespace vqfpx::fifoattribute;
using vqtest::fiforequest::configureFifoBuffer;
using vqtest::fiforequest::fifoCommand40;

class HeldCount : public vqfpx::IFifoDataAccessStrategy {
 public:
  void configure(uint64_t, uint64_t, uint64_t) override {}
  uint64_t getAcquiredCount() override { return count; }
  void read(void*, uint64_t, uint32_t, bool*, uint64_t*, nVQAPALS100::tStatus&, vqfpx::IFifoBeforeMove*) override {}
  void write(const void*, uint64_t, uint32_t, bool*, uint64_t*, nVQAPALS100::tStatus&,
             vqfpx::IFifoBeforeMove*) override {}
  void acquire(void**, uint64_t, uint32_t, bool*, uint64_t*, uint64_t*, nVQAPALS100::tStatus&,
               vqfpx::IFifoBeforeMove*) override {}
  void release(uint64_t, nVQAPALS100::tStatus&) override {}
  uint64_t count = 0;
};

class PropertyManagerTest : public vqtest::DmaFixture {
 protected:
  // A channel of 1000 elements of elementSize bytes, as the FIFO sets it up.
  std::unique_ptr<vqfpx::FifoPropertyManager> manager(uint32_t elementSize = 4) {
    return std::make_unique<vqfpx::FifoPropertyManager>(fifoInterface, 0x1234, kUp, elementSize,
                                                        static_cast<uint32_t>(pageSize / elementSize), 16384,
                                                        ~uint64_t{0}, -1, 0, 512, strategy);
  }

  const uint64_t pageSize = vqfpx::getPageSize();
  const uint64_t pageElements = pageSize / 4;
  HeldCount strategy;
};

TEST_F(PropertyManagerTest, DefaultsCommitAMirroredRing) {
  auto properties = manager();
  EXPECT_EQ(properties->getPropertyU32(kBytesPerElement), 4u);
  EXPECT_EQ(properties->getPropertyU32(kGranularity), pageElements);
  EXPECT_EQ(properties->getPropertyU64(kDepth), 16384u);
  EXPECT_EQ(properties->getPropertyU64(kMirrorSize), 16384u);
  EXPECT_EQ(properties->getPropertyI32(kBufferType), 1);
  EXPECT_EQ(properties->getPropertyPtr(kBufferAddress), nullptr);
  EXPECT_EQ(properties->getPropertyI32(kFlowControl), 2);
  EXPECT_EQ(properties->getPropertyU64(kElementsAcquired), 0u);
  EXPECT_EQ(properties->getPropertyI32(kNumaNode), -1);
  EXPECT_EQ(properties->getPropertyU32(kRegionCapacity), 512u);

  properties->commit();
  const vqsim_DmaFifoState kernel = state(kUp);
  auto* ring = static_cast<uint32_t*>(properties->getPropertyPtr(kBufferAddress));
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(kernel.bufferAddress, reinterpret_cast<uintptr_t>(ring));
  EXPECT_EQ(kernel.depthBytes, 65536u);
  EXPECT_EQ(kernel.mirrorBytes, 65536u);
  EXPECT_EQ(kernel.bufferType, 1u);
  EXPECT_EQ(kernel.flowControl, 2u);
  EXPECT_EQ(kernel.context, 0x1234u);
  ring[3] = 0xABCD;
  EXPECT_EQ(ring[16384 + 3], 0xABCDu);  // the mirror aliases the ring's start
}

TEST_F(PropertyManagerTest, DerivedValuesFollowTheRequests) {
  struct Case {
    const char* what;
    void (*apply)(vqfpx::FifoPropertyManager&);
    uint64_t granularity;
    uint64_t depth;
    uint64_t mirror;
  };
  const uint64_t page = pageElements;
  const Case cases[] = {
      {"depth rounded up", [](auto& p) { p.setPropertyU64(kDepth, 1000); }, page, 1024, 1024},
      {"own granularity", [](auto& p) {
         p.setPropertyU32(kGranularity, 3);
         p.setPropertyU64(kDepth, 1000);
       }, 4, 1000, 0},
      {"no mirror", [](auto& p) { p.setPropertyU64(kMirrorSize, 0); }, page, 16384, 0},
      {"short mirror", [](auto& p) {
         p.setPropertyU64(kMirrorSize, 100);
         p.setPropertyU64(kDepth, 4096);
       }, page, 4096, 100},
      {"caller's buffer", [](auto& p) { p.setPropertyI32(kBufferType, 2); }, 1, 0, 0},
      {"granularity above the 4 GiB limit", [](auto& p) { p.setPropertyU32(kGranularity, 1u << 31); },
       uint64_t{1} << 31, uint64_t{1} << 31, uint64_t{1} << 31},
      {"no flow control", [](auto& p) {
         p.setPropertyI32(kFlowControl, 1);
         p.setPropertyU64(kDepth, uint64_t{1} << 40);
       }, page, uint64_t{1} << 40, uint64_t{1} << 40},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    auto properties = manager();
    test.apply(*properties);
    EXPECT_EQ(properties->getPropertyU32(kGranularity), test.granularity);
    EXPECT_EQ(properties->getPropertyU64(kDepth), test.depth);
    EXPECT_EQ(properties->getPropertyU64(kMirrorSize), test.mirror);
  }
}

// Under flow control the largest depths, also those too large to round up,
// are cut to the limit as any depth above it is.
TEST_F(PropertyManagerTest, ADepthTooLargeToRoundUpGetsTheFlowControlLimit) {
  for (const uint64_t asked : {~uint64_t{0}, ~uint64_t{0} - 2000, uint64_t{1} << 40}) {
    SCOPED_TRACE(asked);
    auto properties = manager(8);
    properties->setPropertyU64(kDepth, asked);
    EXPECT_EQ(properties->getPropertyU64(kDepth), (uint64_t{1} << 29) - pageSize / 8);
  }
}

TEST_F(PropertyManagerTest, FlowControlKeepsTheRingBelowFourGiB) {
  auto properties = manager(8);
  properties->setPropertyU64(kDepth, uint64_t{1} << 30);
  properties->setPropertyU64(kMirrorSize, uint64_t{1} << 29);
  const uint64_t granularity = pageSize / 8;
  EXPECT_EQ(properties->getPropertyU32(kGranularity), granularity);
  EXPECT_EQ(properties->getPropertyU64(kDepth), (uint64_t{1} << 29) - granularity);
  // The mirror asked for is below the depth asked for, so it stays as asked,
  // longer than the ring that flow control cut: such a ring cannot be made.
  EXPECT_EQ(properties->getPropertyU64(kMirrorSize), uint64_t{1} << 29);
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  EXPECT_EQ(vqtest::thrownCode([&] { properties->commit(); }), -52005);
  EXPECT_EQ(requests(configureFifoBuffer::kCode), 0u);
}

TEST_F(PropertyManagerTest, CommitRefusesRingsItCannotHave) {
  std::vector<uint32_t> callers(1024);
  struct Case {
    const char* what;
    std::function<void(vqfpx::FifoPropertyManager&)> apply;
    int32_t code;
  };
  const Case cases[] = {
      {"caller's buffer without address", [](auto& p) {
         p.setPropertyI32(kBufferType, 2);
         p.setPropertyU64(kDepth, 1024);
       }, -63081},
      {"caller's buffer without depth", [&](auto& p) {
         p.setPropertyI32(kBufferType, 2);
         p.setPropertyPtr(kBufferAddress, callers.data());
       }, -61072},
      {"depth 0", [](auto& p) { p.setPropertyU64(kDepth, 0); }, -61072},
      {"granularity wrapped to 0", [](auto& p) { p.setPropertyU32(kGranularity, (1u << 31) + 1); }, -61072},
      {"depth too large to round up without flow control", [](auto& p) {
         p.setPropertyI32(kFlowControl, 1);
         p.setPropertyU64(kDepth, ~uint64_t{0});
       }, -61072},
      {"mirror bytes beyond 64 bits", [](auto& p) {
         p.setPropertyU64(kDepth, uint64_t{1} << 63);
         p.setPropertyU64(kMirrorSize, uint64_t{1} << 62);
       }, -61072},
      // 4 x (2^62 + a page) bytes wrap to one page: no block that short is
      // made for a ring the strategy indexes that far.
      {"more bytes than 64 bits hold", [&](auto& p) {
         p.setPropertyI32(kFlowControl, 1);
         p.setPropertyU64(kMirrorSize, 0);
         p.setPropertyU64(kDepth, (uint64_t{1} << 62) + pageElements);
       }, -61072},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    auto properties = manager();
    test.apply(*properties);
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
    EXPECT_EQ(vqtest::thrownCode([&] { properties->commit(); }), test.code);
    EXPECT_EQ(requests(configureFifoBuffer::kCode), 0u);
  }
}

// A caller's buffer of more bytes than 64 bits hold would be named to the
// kernel by the bytes that wrap (here 4 of 2^62 + 1 elements: 4 bytes) and
// is refused; the largest one whose bytes fit is committed as it is.
TEST_F(PropertyManagerTest, ACallersRingIsNamedToTheKernelOnlyByBytesThatFit) {
  std::vector<uint32_t> callers(16);
  const struct {
    uint64_t depth;
    int32_t code;
  } cases[] = {{(uint64_t{1} << 62) + 1, -61072}, {(uint64_t{1} << 62) - 1, 0}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.depth);
    auto properties = manager();
    properties->setPropertyI32(kBufferType, 2);
    properties->setPropertyPtr(kBufferAddress, callers.data());
    properties->setPropertyI32(kFlowControl, 1);
    properties->setPropertyU64(kDepth, test.depth);
    ASSERT_EQ(properties->getPropertyU64(kDepth), test.depth);
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
    EXPECT_EQ(vqtest::thrownCode([&] { properties->commit(); }), test.code);
    EXPECT_EQ(requests(configureFifoBuffer::kCode), test.code == 0 ? 1u : 0u);
    if (test.code == 0) {
      const vqsim_DmaFifoState kernel = state(kUp);
      EXPECT_EQ(kernel.bufferAddress, reinterpret_cast<uintptr_t>(callers.data()));
      EXPECT_EQ(kernel.depthBytes, ~uint64_t{0} - 3);
      EXPECT_EQ(kernel.mirrorBytes, 0u);
      EXPECT_EQ(kernel.bufferType, 2u);
      EXPECT_EQ(kernel.flowControl, 1u);
    }
  }
}

TEST_F(PropertyManagerTest, CallersBufferIsCommittedAsItIs) {
  std::vector<uint32_t> callers(1000);
  auto properties = manager();
  properties->setPropertyI32(kBufferType, 2);
  properties->setPropertyPtr(kBufferAddress, callers.data());
  properties->setPropertyU64(kDepth, 1000);
  properties->commit();
  const vqsim_DmaFifoState kernel = state(kUp);
  EXPECT_EQ(kernel.bufferAddress, reinterpret_cast<uintptr_t>(callers.data()));
  EXPECT_EQ(kernel.depthBytes, 4000u);
  EXPECT_EQ(kernel.mirrorBytes, 0u);
  EXPECT_EQ(kernel.bufferType, 2u);
}

TEST_F(PropertyManagerTest, CommitSendsOnlyWhatChanged) {
  auto properties = manager();
  properties->commit();
  void* const ring = properties->getPropertyPtr(kBufferAddress);
  ASSERT_EQ(vqsim_clearRequestLog(), 0);

  properties->commit();  // nothing set since
  EXPECT_EQ(vqsim_requestLogSize(), 0u);

  properties->setPropertyI32(kNumaNode, 0);  // a new node keeps the present buffer
  properties->commit();
  EXPECT_EQ(requests(configureFifoBuffer::kCode), 1u);
  EXPECT_EQ(requests(fifoCommand40::kCode), 0u);
  EXPECT_EQ(properties->getPropertyPtr(kBufferAddress), ring);

  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  properties->setPropertyI32(kBufferType, 1);  // asked for anew: a new allocation
  properties->commit();
  EXPECT_EQ(requests(fifoCommand40::kCode), 1u);
  EXPECT_EQ(requests(configureFifoBuffer::kCode), 1u);
  EXPECT_NE(properties->getPropertyPtr(kBufferAddress), nullptr);
  EXPECT_EQ(state(kUp).bufferAddress, reinterpret_cast<uintptr_t>(properties->getPropertyPtr(kBufferAddress)));
}

// A caller's buffer committed again after an allocated one: the caller's
// buffer is what the kernel is told, what attribute 6 reads back and what a
// start would run the ring on; the freed allocation is named nowhere, and
// a second commit has nothing to send. The same holds where the allocated
// buffer was only asked for (and read back) between the two.
TEST_F(PropertyManagerTest, BackToTheCallersBufferReadsTheCallersBuffer) {
  std::vector<uint32_t> callers(1024);
  for (const bool allocatedBetween : {true, false}) {
    SCOPED_TRACE(allocatedBetween ? "allocated buffer committed between" : "allocated buffer only asked for");
    auto properties = manager();
    properties->setPropertyI32(kBufferType, 2);
    properties->setPropertyPtr(kBufferAddress, callers.data());
    properties->setPropertyU64(kDepth, 1024);
    properties->commit();
    ASSERT_EQ(properties->getPropertyPtr(kBufferAddress), callers.data());
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
    properties->commit();  // the caller's buffer as it stands: nothing to send
    EXPECT_EQ(vqsim_requestLogSize(), 0u);

    properties->setPropertyI32(kBufferType, 1);
    if (allocatedBetween) {
      properties->commit();
      ASSERT_NE(properties->getPropertyPtr(kBufferAddress), nullptr);
      ASSERT_NE(properties->getPropertyPtr(kBufferAddress), callers.data());
    } else {
      ASSERT_EQ(properties->getPropertyPtr(kBufferAddress), nullptr);
    }

    properties->setPropertyI32(kBufferType, 2);
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
    properties->commit();
    EXPECT_EQ(requests(fifoCommand40::kCode), 1u);
    EXPECT_EQ(requests(configureFifoBuffer::kCode), 1u);
    EXPECT_EQ(state(kUp).bufferAddress, reinterpret_cast<uintptr_t>(callers.data()));
    EXPECT_EQ(state(kUp).bufferType, 2u);
    EXPECT_EQ(properties->getPropertyPtr(kBufferAddress), callers.data());

    ASSERT_EQ(vqsim_clearRequestLog(), 0);
    properties->commit();
    EXPECT_EQ(vqsim_requestLogSize(), 0u);
    EXPECT_EQ(properties->getPropertyPtr(kBufferAddress), callers.data());
  }
}

// The kernel refusing to drop the committed buffer: the commit fails with
// its status before the host frees anything, so the buffer stays the one in
// force, alive; the next commit replaces it as usual.
TEST_F(PropertyManagerTest, RefusedBufferDropKeepsTheCommittedBuffer) {
  auto properties = manager();
  properties->commit();
  auto* const ring = static_cast<uint32_t*>(properties->getPropertyPtr(kBufferAddress));
  ASSERT_NE(ring, nullptr);
  properties->setPropertyU64(kDepth, 4096);
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  ASSERT_EQ(vqsim_setKernelStatus(fifoCommand40::kCode, -52008), 0);
  EXPECT_EQ(vqtest::thrownCode([&] { properties->commit(); }), -52008);
  ASSERT_EQ(vqsim_setKernelStatus(fifoCommand40::kCode, 0), 0);
  EXPECT_EQ(requests(configureFifoBuffer::kCode), 0u);
  EXPECT_EQ(properties->getPropertyPtr(kBufferAddress), ring);
  ring[7] = 0x7777;
  EXPECT_EQ(ring[16384 + 7], 0x7777u);  // still the live, mirrored ring

  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  properties->commit();
  EXPECT_EQ(requests(fifoCommand40::kCode), 1u);
  EXPECT_EQ(requests(configureFifoBuffer::kCode), 1u);
  EXPECT_EQ(state(kUp).depthBytes, 16384u);
  EXPECT_EQ(state(kUp).bufferAddress, reinterpret_cast<uintptr_t>(properties->getPropertyPtr(kBufferAddress)));
}

TEST_F(PropertyManagerTest, FailedCommitIsTriedAgainByTheNextOne) {
  auto properties = manager();
  ASSERT_EQ(vqsim_setKernelStatus(configureFifoBuffer::kCode, -52008), 0);
  EXPECT_EQ(vqtest::thrownCode([&] { properties->commit(); }), -52008);
  EXPECT_EQ(properties->getPropertyPtr(kBufferAddress), nullptr);  // the allocation went with it

  ASSERT_EQ(vqsim_setKernelStatus(configureFifoBuffer::kCode, 0), 0);
  properties->commit();
  EXPECT_NE(properties->getPropertyPtr(kBufferAddress), nullptr);
  EXPECT_EQ(state(kUp).bufferAddress, reinterpret_cast<uintptr_t>(properties->getPropertyPtr(kBufferAddress)));
}

// The host ring's shared-memory file cannot be made while this lives: the
// ring's allocation fails (-52003) until it goes.
class RingsCannotBeMade {
 public:
  RingsCannotBeMade() {
    vqfpx::detail::memfdCreate = [](const char*, unsigned) {
      errno = EMFILE;
      return -1;
    };
  }
  ~RingsCannotBeMade() { vqfpx::detail::memfdCreate = saved; }
  RingsCannotBeMade(const RingsCannotBeMade&) = delete;
  RingsCannotBeMade& operator=(const RingsCannotBeMade&) = delete;

 private:
  vqfpx::detail::MemfdCreate saved = vqfpx::detail::memfdCreate;
};

TEST_F(PropertyManagerTest, FailedAllocationIsMadeAgainByTheNextCommit) {
  const struct {
    const char* what;
    bool committedBefore;  // a ring of 16384 elements was committed before
  } cases[] = {{"first commit", false}, {"replacing a committed ring", true}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    auto properties = manager();
    if (test.committedBefore) {
      properties->commit();
      ASSERT_NE(properties->getPropertyPtr(kBufferAddress), nullptr);
    }
    properties->setPropertyU64(kDepth, 4096);
    {
      const RingsCannotBeMade failing;
      EXPECT_EQ(vqtest::thrownCode([&] { properties->commit(); }), -52003);
    }
    EXPECT_EQ(properties->getPropertyPtr(kBufferAddress), nullptr);  // nothing lives there

    // The same settings again: a ring is made and the kernel is told about
    // it, never about the one freed before or about no ring at all.
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
    properties->commit();
    auto* ring = static_cast<uint32_t*>(properties->getPropertyPtr(kBufferAddress));
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(requests(configureFifoBuffer::kCode), 1u);
    const vqsim_DmaFifoState kernel = state(kUp);
    EXPECT_EQ(kernel.configured, 1u);
    EXPECT_EQ(kernel.bufferAddress, reinterpret_cast<uintptr_t>(ring));
    EXPECT_EQ(kernel.depthBytes, 16384u);
    EXPECT_EQ(kernel.mirrorBytes, 16384u);
    ring[5] = 0x5EED;
    EXPECT_EQ(ring[4096 + 5], 0x5EEDu);  // live, mirrored
  }
}

TEST_F(PropertyManagerTest, AfterAFailedAllocationAnotherRingDropsTheKernelsBufferAsUsual) {
  auto properties = manager();
  properties->commit();
  properties->setPropertyU64(kDepth, 4096);
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  {
    const RingsCannotBeMade failing;
    EXPECT_EQ(vqtest::thrownCode([&] { properties->commit(); }), -52003);
  }
  EXPECT_EQ(requests(fifoCommand40::kCode), 1u);
  EXPECT_EQ(requests(configureFifoBuffer::kCode), 0u);

  // Other settings: the replacement starts, as every one does while a
  // buffer address stands committed, by telling the kernel to drop it.
  properties->setPropertyU64(kDepth, 8192);
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  properties->commit();
  const std::vector<vqtest::LoggedRequest> sent = vqtest::loggedRequests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].code, fifoCommand40::kCode);
  EXPECT_EQ(sent[1].code, configureFifoBuffer::kCode);
  const vqsim_DmaFifoState kernel = state(kUp);
  EXPECT_EQ(kernel.bufferAddress, reinterpret_cast<uintptr_t>(properties->getPropertyPtr(kBufferAddress)));
  EXPECT_EQ(kernel.depthBytes, 32768u);
  EXPECT_EQ(kernel.mirrorBytes, 32768u);
}

TEST_F(PropertyManagerTest, AttributesAnswerOnlyTheirIdAndApiType) {
  auto properties = manager();
  strategy.count = 7;
  EXPECT_EQ(properties->getPropertyU64(kElementsAcquired), 7u);
  const struct {
    const char* what;
    std::function<void(vqfpx::FifoPropertyManager&)> call;
    int32_t code;
  } cases[] = {
      {"int64 get", [](auto& p) { p.getPropertyI64(kDepth); }, -63087},
      {"int64 set", [](auto& p) { p.setPropertyI64(kNumaNode, 0); }, -63087},
      {"u32 of the acquired count", [](auto& p) { p.getPropertyU32(kElementsAcquired); }, -63087},
      {"u32 of the depth", [](auto& p) { p.setPropertyU32(kDepth, 1); }, -63087},
      {"unknown id", [](auto& p) { p.getPropertyU32(11); }, -63196},
      {"bytes per element", [](auto& p) { p.setPropertyU32(kBytesPerElement, 4); }, -63193},
      {"acquired count", [](auto& p) { p.setPropertyU64(kElementsAcquired, 0); }, -63193},
      {"buffer type 3", [](auto& p) { p.setPropertyI32(kBufferType, 3); }, -52005},
      {"flow control 0", [](auto& p) { p.setPropertyI32(kFlowControl, 0); }, -52005},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(vqtest::thrownCode([&] { test.call(*properties); }), test.code) << test.what;
  }
  EXPECT_EQ(properties->getPropertyI32(kBufferType), 1);
}

TEST_F(PropertyManagerTest, ResetBringsTheDefaultsBackAndDropsTheBuffer) {
  auto properties = manager();
  properties->setPropertyU64(kDepth, 4096);
  properties->setPropertyU32(kRegionCapacity, 4);
  properties->commit();
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  properties->reset();
  EXPECT_EQ(requests(fifoCommand40::kCode), 1u);
  EXPECT_EQ(state(kUp).configured, 0u);
  EXPECT_EQ(properties->getPropertyU64(kDepth), 16384u);
  EXPECT_EQ(properties->getPropertyU32(kRegionCapacity), 512u);
  EXPECT_EQ(properties->getPropertyPtr(kBufferAddress), nullptr);
  properties->commit();  // everything anew
  EXPECT_EQ(state(kUp).depthBytes, 65536u);
}

TEST_F(PropertyManagerTest, ElementLargerThanAPageHasGranularityZero) {
  const auto elementSize = static_cast<uint32_t>(2 * pageSize);
  auto properties = manager(elementSize);
  EXPECT_EQ(properties->getPropertyU32(kGranularity), 0u);
  EXPECT_EQ(properties->getPropertyU64(kDepth), 0u);
  EXPECT_EQ(vqtest::thrownCode([&] { properties->commit(); }), -61072);
  // A granularity of its own makes the ring; no mirror, as no depth is a
  // multiple of 0 pages' worth of elements.
  properties->setPropertyU32(kGranularity, 1);
  properties->setPropertyU64(kDepth, 4);
  EXPECT_EQ(properties->getPropertyU64(kMirrorSize), 0u);
  properties->commit();
  EXPECT_EQ(state(kUp).depthBytes, 4 * uint64_t{elementSize});
}

}  // namespace
