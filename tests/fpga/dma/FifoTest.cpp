// The user-mode DMA FIFO over the simulated DMA engine: configure, start,
// stop, read, write, acquire and release with time-outs, a wrapped ring,
// regions, waits for releases and FPGA resets.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "tests/fpga/dma/DmaFixture.h"
#include "vqsim.h"

namespace {

using namespace vqfpx::fifoattribute;
using namespace vqtest::fiforequest;
using vqtest::thrownCode;

class FifoTest : public vqtest::DmaFixture {
 protected:
  std::vector<uint32_t> read(vqfpx::Fifo& fifo, size_t count, int32_t timeoutMs = 1000) {
    std::vector<uint32_t> values(count, 0xFFFFFFFFu);
    fifo.read(u32, values.data(), count, timeoutMs, &timedOut, nullptr, nullptr);
    return values;
  }
  uint32_t* acquireRead(vqfpx::Fifo& fifo, uint64_t count, uint64_t* acquired, int32_t timeoutMs = 1000) {
    void* elements = nullptr;
    fifo.acquireReadElements(u32, &elements, count, timeoutMs, &timedOut, acquired, nullptr, nullptr);
    return static_cast<uint32_t*>(elements);
  }
  void* acquireRegion(vqfpx::Fifo& fifo, uint64_t count) {
    void* region = nullptr;
    void* elements = nullptr;
    uint64_t acquired = 0;
    fifo.acquireReadRegion(u32, &region, &elements, count, 1000, &timedOut, &acquired, nullptr, nullptr);
    return region;
  }
  // Amounts of the release requests in the driver's log, in bytes.
  static std::vector<uint64_t> releasedAmounts() {
    std::vector<uint64_t> amounts;
    for (const vqtest::LoggedRequest& request : vqtest::loggedRequests()) {
      if (request.code == releaseFifoElements::kCode) amounts.push_back(request.field<uint64_t>(16));
    }
    return amounts;
  }
};

TEST_F(FifoTest, FirstReadCommitsStartsAndReads) {
  auto fifo = up();
  feed(kUp, counting(0, 100));
  std::vector<uint32_t> values(100);
  uint64_t remaining = 99;
  int session = 0;
  fifo->read(u32, values.data(), values.size(), 1000, &timedOut, &remaining, &session);
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(values, counting(0, 100));
  EXPECT_EQ(remaining, 0u);
  EXPECT_EQ(requests(configureFifoBuffer::kCode), 1u);
  EXPECT_EQ(requests(startFifo::kCode), 1u);
  EXPECT_EQ(state(kUp).started, 1u);
  EXPECT_EQ(state(kUp).releasedBytes, 400u);  // read elements go straight back
}

TEST_F(FifoTest, TimedOutReadMovesNothing) {
  auto fifo = up();
  fifo->configure(1024, nullptr, nullptr);
  feed(kUp, counting(0, 5));
  EXPECT_EQ(read(*fifo, 10, 20), std::vector<uint32_t>(10, 0xFFFFFFFFu));
  EXPECT_TRUE(timedOut);
  feed(kUp, counting(5, 5));
  EXPECT_EQ(read(*fifo, 10), counting(0, 10));
  EXPECT_FALSE(timedOut);
}

TEST_F(FifoTest, WrappedRingIsContiguousThroughItsMirror) {
  for (const bool mirrored : {true, false}) {
    SCOPED_TRACE(mirrored);
    ASSERT_EQ(vqsim_dmaDeclareFifo(resourceName.c_str(), kUp, VQSIM_DMA_TARGET_TO_HOST), 0);
    auto fifo = up();
    if (!mirrored) fifo->setPropertyU64(kMirrorSize, 0);
    uint64_t depth = 0;
    fifo->configure(1024, &depth, nullptr);
    ASSERT_EQ(depth, 1024u);
    EXPECT_EQ(fifo->getPropertyU64(kMirrorSize), mirrored ? 1024u : 0u);

    feed(kUp, counting(0, 1100));
    ASSERT_EQ(read(*fifo, 1000), counting(0, 1000));
    uint64_t acquired = 0;
    const uint32_t* elements = acquireRead(*fifo, 100, &acquired);
    ASSERT_EQ(acquired, mirrored ? 100u : 24u);  // without a mirror it stops at the ring's end
    EXPECT_EQ(std::vector<uint32_t>(elements, elements + acquired), counting(1000, acquired));
    EXPECT_EQ(fifo->getPropertyU64(kElementsAcquired), acquired);
    fifo->releaseElements(acquired);
    EXPECT_EQ(fifo->getPropertyU64(kElementsAcquired), 0u);
    // The rest follows from the ring's start.
    EXPECT_EQ(read(*fifo, 100 - acquired), counting(1000 + static_cast<uint32_t>(acquired), 100 - acquired));
  }
}

TEST_F(FifoTest, WrittenElementsReachTheFpgaAndRoomIsWaitedFor) {
  auto fifo = down();
  fifo->configure(1024, nullptr, nullptr);
  const std::vector<uint32_t> first = counting(0, 1024);
  fifo->write(u32, first.data(), first.size(), 1000, &timedOut, nullptr, nullptr);
  ASSERT_FALSE(timedOut);

  const uint32_t next = 1024;
  fifo->write(u32, &next, 1, 20, &timedOut, nullptr, nullptr);  // the FPGA has not taken anything yet
  EXPECT_TRUE(timedOut);
  EXPECT_EQ(drain(kDown, 10), counting(0, 10));
  fifo->write(u32, &next, 1, 20, &timedOut, nullptr, nullptr);
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(drain(kDown), counting(10, 1015));
}

TEST_F(FifoTest, AcquiredWriteElementsAreCommittedByTheirRelease) {
  auto fifo = down();
  fifo->configure(1024, nullptr, nullptr);
  void* region = nullptr;
  void* elements = nullptr;
  uint64_t acquired = 0;
  fifo->acquireWriteRegion(u32, &region, &elements, 8, 1000, &timedOut, &acquired, nullptr, nullptr);
  ASSERT_EQ(acquired, 8u);
  const std::vector<uint32_t> values = counting(50, 8);
  std::memcpy(elements, values.data(), 32);
  EXPECT_TRUE(drain(kDown).empty());
  fifo->releaseRegion(region);
  EXPECT_EQ(drain(kDown), values);
}

// A host may pass no timed-out flag and no acquired count: the access runs
// as with them, and only the missing outputs are not written.
class FifoOutputsTest : public FifoTest {
 protected:
  void runAccesses(bool withOutputs) {
    auto upFifo = up();
    upFifo->configure(1024, nullptr, nullptr);
    feed(kUp, counting(0, 20));
    bool flag = true;
    uint64_t count = 99;
    bool* const flagOut = withOutputs ? &flag : nullptr;
    uint64_t* const countOut = withOutputs ? &count : nullptr;

    std::vector<uint32_t> values(10);
    upFifo->read(u32, values.data(), values.size(), 1000, flagOut, nullptr, nullptr);
    EXPECT_EQ(values, counting(0, 10));
    EXPECT_EQ(flag, !withOutputs);
    void* elements = nullptr;
    upFifo->acquireReadElements(u32, &elements, 5, 1000, flagOut, countOut, nullptr, nullptr);
    ASSERT_NE(elements, nullptr);
    EXPECT_EQ(static_cast<const uint32_t*>(elements)[0], 10u);
    EXPECT_EQ(count, withOutputs ? 5u : 99u);
    upFifo->releaseElements(5);
    void* region = nullptr;
    upFifo->acquireReadRegion(u32, &region, &elements, 5, 1000, flagOut, countOut, nullptr, nullptr);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(*static_cast<const uint64_t*>(region), 5u);
    EXPECT_EQ(static_cast<const uint32_t*>(elements)[0], 15u);
    upFifo->releaseRegion(region);
    EXPECT_EQ(state(kUp).releasedBytes, 80u);
    // A timed-out region acquisition hands out no region.
    region = nullptr;
    upFifo->acquireReadRegion(u32, &region, &elements, 5, 20, flagOut, countOut, nullptr, nullptr);
    EXPECT_EQ(region, nullptr);
    EXPECT_TRUE(flag);
    EXPECT_EQ(count, withOutputs ? 0u : 99u);

    auto downFifo = down();
    downFifo->configure(1024, nullptr, nullptr);
    const uint32_t value = 7;
    downFifo->write(u32, &value, 1, 1000, flagOut, nullptr, nullptr);
    EXPECT_EQ(drain(kDown), std::vector<uint32_t>{7});
    EXPECT_EQ(flag, !withOutputs);
  }
};

TEST_F(FifoOutputsTest, AccessWithoutTimedOutOrAcquiredOutputs) { runAccesses(false); }
TEST_F(FifoOutputsTest, AccessWithTimedOutAndAcquiredOutputs) { runAccesses(true); }

TEST_F(FifoTest, RegionsGoBackInAcquisitionOrder) {
  auto fifo = up();
  fifo->setPropertyU32(kRegionCapacity, 4);
  fifo->configure(1024, nullptr, nullptr);
  feed(kUp, counting(0, 100));
  void* regions[3];
  for (void*& region : regions) {
    region = acquireRegion(*fifo, 10);
    ASSERT_NE(region, nullptr);
  }
  EXPECT_EQ(thrownCode([&] { acquireRegion(*fifo, 10); }), -63088);  // three is all a ring of 4 holds
  uint64_t acquired = 0;
  EXPECT_EQ(thrownCode([&] { acquireRead(*fifo, 1, &acquired); }), -63083);
  // Missing outputs do not change what the FIFO's own checks answer.
  EXPECT_EQ(thrownCode([&] {
              fifo->acquireReadRegion(u32, nullptr, nullptr, 10, 1000, &timedOut, &acquired, nullptr, nullptr);
            }),
            -63088);
  EXPECT_EQ(thrownCode([&] {
              fifo->acquireReadElements(u32, nullptr, 1, 1000, &timedOut, &acquired, nullptr, nullptr);
            }),
            -63083);
  EXPECT_EQ(fifo->getPropertyU64(kElementsAcquired), 30u);

  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  fifo->releaseRegion(regions[1]);
  fifo->releaseRegion(regions[2]);
  EXPECT_TRUE(releasedAmounts().empty());
  fifo->releaseRegion(regions[0]);
  EXPECT_EQ(releasedAmounts(), std::vector<uint64_t>{120});  // 30 elements at once
  EXPECT_EQ(fifo->getPropertyU64(kElementsAcquired), 0u);

  // Where the FIFO's checks pass, a missing address output is refused before
  // anything is acquired.
  EXPECT_EQ(thrownCode([&] {
              fifo->acquireReadElements(u32, nullptr, 1, 1000, &timedOut, &acquired, nullptr, nullptr);
            }),
            -52005);
  EXPECT_EQ(fifo->getPropertyU64(kElementsAcquired), 0u);
}

// A missing region output is refused where the handle would be written: the
// elements are acquired and stay so, as with a ring found full there, and no
// region is recorded.
TEST_F(FifoTest, AMissingRegionOutputIsRefusedWhereTheHandleIsWritten) {
  auto fifo = up();
  fifo->configure(1024, nullptr, nullptr);
  feed(kUp, counting(0, 100));
  void* elements = nullptr;
  uint64_t acquired = 0;
  EXPECT_EQ(thrownCode([&] {
              fifo->acquireReadRegion(u32, nullptr, &elements, 10, 1000, &timedOut, &acquired, nullptr, nullptr);
            }),
            -52005);
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(acquired, 10u);
  EXPECT_EQ(fifo->getPropertyU64(kElementsAcquired), 10u);
  // Held by count now: a region acquisition is refused until they go back.
  EXPECT_EQ(thrownCode([&] { acquireRegion(*fifo, 1); }), -63083);
  fifo->releaseElements(10);
  void* region = acquireRegion(*fifo, 5);
  ASSERT_NE(region, nullptr);
  fifo->releaseRegion(region);
}

// Before that point nothing needs the handle: a time-out returns normally
// with the FIFO started, and a failing acquisition gives its own code.
TEST_F(FifoTest, AMissingRegionOutputIsNotNeededBeforeTheHandleIsWritten) {
  auto fifo = up();
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  void* elements = nullptr;
  uint64_t acquired = 0;
  fifo->acquireReadRegion(u32, nullptr, &elements, 4, 0, &timedOut, &acquired, nullptr, nullptr);
  EXPECT_TRUE(timedOut);
  EXPECT_EQ(acquired, 0u);
  EXPECT_EQ(requests(startFifo::kCode), 1u);
  EXPECT_EQ(fifo->getPropertyU64(kElementsAcquired), 0u);
  EXPECT_EQ(thrownCode([&] {
              fifo->acquireReadRegion(u32, nullptr, &elements, uint64_t{1} << 40, 1000, &timedOut, &acquired, nullptr,
                                      nullptr);
            }),
            -61073);
  EXPECT_EQ(fifo->getPropertyU64(kElementsAcquired), 0u);
}

// A missing address output is refused where the strategy would write the
// address: after the implicit start, before anything is acquired.
TEST_F(FifoTest, AMissingAddressOutputIsRefusedWhereTheAddressIsWritten) {
  const std::function<void(vqfpx::Fifo&, uint64_t*)> acquisitions[] = {
      [&](vqfpx::Fifo& fifo, uint64_t* acquired) {
        fifo.acquireReadElements(u32, nullptr, 10, 1000, &timedOut, acquired, nullptr, nullptr);
      },
      [&](vqfpx::Fifo& fifo, uint64_t* acquired) {
        void* region = nullptr;
        fifo.acquireReadRegion(u32, &region, nullptr, 10, 1000, &timedOut, acquired, nullptr, nullptr);
        EXPECT_EQ(region, nullptr);
      },
  };
  for (const auto& acquire : acquisitions) {
    for (const bool startedBefore : {false, true}) {
      SCOPED_TRACE(startedBefore ? "started FIFO" : "never-started FIFO");
      ASSERT_EQ(vqsim_dmaDeclareFifo(resourceName.c_str(), kUp, VQSIM_DMA_TARGET_TO_HOST), 0);
      auto fifo = up();
      feed(kUp, counting(0, 100));
      if (startedBefore) fifo->start(nullptr);
      ASSERT_EQ(vqsim_clearRequestLog(), 0);
      uint64_t acquired = 0;
      EXPECT_EQ(thrownCode([&] { acquire(*fifo, &acquired); }), -52005);
      EXPECT_EQ(requests(startFifo::kCode), startedBefore ? 0u : 1u) << "started first";
      EXPECT_EQ(requests(acquireFifoElements::kCode), 0u);
      EXPECT_EQ(acquired, 0u);
      EXPECT_EQ(fifo->getPropertyU64(kElementsAcquired), 0u);
      // Nothing is held: the data is still there for a read.
      EXPECT_EQ(read(*fifo, 100), counting(0, 100));
    }
  }
}

// A FIFO whose implicit start fails answers with the start's failure, with or
// without an address output.
TEST_F(FifoTest, AFailedImplicitStartComesBeforeTheAddressOutput) {
  struct Case {
    const char* name;
    std::function<void(vqfpx::Fifo&)> prepare;
    int32_t code;
  };
  const Case cases[] = {
      {"kernel refuses the start",
       [](vqfpx::Fifo&) { ASSERT_EQ(vqsim_setKernelStatus(startFifo::kCode, -52008), 0); }, -52008},
      {"caller's buffer without an address",
       [](vqfpx::Fifo& fifo) {
         fifo.setPropertyI32(kBufferType, 2);
         fifo.setPropertyU64(kDepth, 1024);
       },
       -63081},
  };
  for (const Case& c : cases) {
    for (const bool byRegion : {false, true}) {
      for (const bool withOutput : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (byRegion ? ", region" : ", elements") +
                     (withOutput ? ", address output" : ", no address output"));
        auto fifo = up();
        c.prepare(*fifo);
        void* elements = nullptr;
        void** output = withOutput ? &elements : nullptr;
        void* region = nullptr;
        uint64_t acquired = 0;
        EXPECT_EQ(thrownCode([&] {
                    if (byRegion) {
                      fifo->acquireReadRegion(u32, &region, output, 10, 1000, &timedOut, &acquired, nullptr, nullptr);
                    } else {
                      fifo->acquireReadElements(u32, output, 10, 1000, &timedOut, &acquired, nullptr, nullptr);
                    }
                  }),
                  c.code);
        EXPECT_EQ(elements, nullptr);
        EXPECT_EQ(region, nullptr);
        EXPECT_EQ(fifo->getPropertyU64(kElementsAcquired), 0u);
        ASSERT_EQ(vqsim_setKernelStatus(startFifo::kCode, 0), 0);
      }
    }
  }
}

TEST_F(FifoTest, RegionHandlesAreChecked) {
  auto fifo = up();
  fifo->configure(1024, nullptr, nullptr);
  feed(kUp, counting(0, 100));
  uint64_t foreign = 0;
  EXPECT_EQ(thrownCode([&] { fifo->releaseRegion(&foreign); }), -61073);  // nothing outstanding

  void* older = acquireRegion(*fifo, 10);
  void* newer = acquireRegion(*fifo, 10);
  fifo->releaseRegion(newer);
  const struct {
    const char* what;
    void* handle;
  } refused[] = {{"released twice", newer}, {"null", nullptr}, {"foreign", &foreign},
                 {"free slot", static_cast<uint64_t*>(newer) + 1},
                 // Inside an outstanding region's slot but not at its start: marking it
                 // through this handle would write across two slots.
                 {"inside a slot", static_cast<char*>(older) + 4}};
  for (const auto& test : refused) {
    EXPECT_EQ(thrownCode([&] { fifo->releaseRegion(test.handle); }), -52005) << test.what;
  }
  fifo->releaseRegion(older);  // its slot was left whole by the refusals
  EXPECT_EQ(thrownCode([&] { fifo->releaseRegion(older); }), -61073);  // the ring is empty again

  uint64_t acquired = 0;
  acquireRead(*fifo, 5, &acquired);  // by count: regions must wait
  EXPECT_EQ(thrownCode([&] { acquireRegion(*fifo, 1); }), -63083);
}

TEST_F(FifoTest, AcquisitionBeyondTheRoomLeftWaitsForAnotherThreadsRelease) {
  auto fifo = up();
  fifo->configure(1024, nullptr, nullptr);
  feed(kUp, counting(0, 1100));
  uint64_t held = 0;
  acquireRead(*fifo, 1000, &held);
  ASSERT_EQ(held, 1000u);

  auto releaser = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    fifo->releaseElements(1000);
  });
  uint64_t acquired = 0;
  const uint32_t* elements = acquireRead(*fifo, 100, &acquired, 5000);
  releaser.get();
  ASSERT_EQ(acquired, 100u);
  EXPECT_EQ(elements[0], 1000u);

  // Nobody releases now: the time-out ends the wait.
  EXPECT_EQ(thrownCode([&] { acquireRead(*fifo, 1000, &acquired, 30); }), -61219);
  EXPECT_EQ(fifo->getPropertyU64(kElementsAcquired), 100u);
}

TEST_F(FifoTest, FpgaResetEndsAWaitingTransfer) {
  auto fifo = up();
  fifo->configure(1024, nullptr, nullptr);
  auto reader = std::async(std::launch::async, [&] {
    bool waitTimedOut = false;
    std::vector<uint32_t> values(10);
    return thrownCode([&] { fifo->read(u32, values.data(), 10, 5000, &waitTimedOut, nullptr, nullptr); });
  });
  ASSERT_EQ(vqsim_dmaWaitForWaiters(resourceName.c_str(), kUp, 1, 5000), 0);
  ASSERT_EQ(vqsim_dmaResetFifos(resourceName.c_str()), 0);
  EXPECT_EQ(reader.get(), -50405);

  fifo->setPropertyU32(kRegionCapacity, 512);  // stopped again: properties may change
  feed(kUp, counting(7, 10));
  EXPECT_EQ(read(*fifo, 10), counting(7, 10));
  EXPECT_EQ(state(kUp).starts, 2u);
}

TEST_F(FifoTest, ResetThatNobodyWaitedOnRestartsTheFifo) {
  auto fifo = up();
  fifo->configure(1024, nullptr, nullptr);
  feed(kUp, counting(0, 10));
  ASSERT_EQ(read(*fifo, 10), counting(0, 10));
  ASSERT_EQ(vqsim_dmaResetFifos(resourceName.c_str()), 0);

  feed(kUp, counting(10, 10));
  EXPECT_EQ(read(*fifo, 10), counting(10, 10));  // the kernel lost the FIFO: started again
  EXPECT_EQ(state(kUp).starts, 2u);
}

TEST_F(FifoTest, ReadWithoutTimeLimitWaitsForData) {
  auto fifo = up();
  fifo->configure(1024, nullptr, nullptr);
  auto feeder = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    feed(kUp, counting(3, 4));
  });
  EXPECT_EQ(read(*fifo, 4, -1), counting(3, 4));
  feeder.get();
  EXPECT_FALSE(timedOut);
}

TEST_F(FifoTest, ConfigureStopsCommitsAndLeavesTheFifoStopped) {
  auto fifo = up();
  EXPECT_EQ(thrownCode([&] { fifo->configure(0, nullptr, nullptr); }), -61072);
  EXPECT_EQ(vqsim_requestLogSize(), 0u);

  fifo->start(nullptr);
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  uint64_t depth = 0;
  fifo->configure(2000, &depth, nullptr);
  EXPECT_EQ(depth, 2048u);
  EXPECT_EQ(requests(stopFifo::kCode), 1u);
  EXPECT_EQ(requests(configureFifoBuffer::kCode), 1u);
  EXPECT_EQ(state(kUp).started, 0u);
  EXPECT_EQ(state(kUp).depthBytes, 2048u * 4);

  feed(kUp, counting(0, 5));
  uint64_t acquired = 0;
  acquireRead(*fifo, 5, &acquired);
  EXPECT_EQ(thrownCode([&] { fifo->configure(1024, nullptr, nullptr); }), -63083);
}

TEST_F(FifoTest, DepthTheRingCannotHaveIsRefused) {
  auto fifo = make(2, vqfpx::FifoKind::kTargetToHost, vqfpx::TypeU64());
  // Flow control keeps a ring of 8-byte elements below 2^29 elements.
  EXPECT_EQ(thrownCode([&] { fifo->configure(uint64_t{1} << 30, nullptr, nullptr); }), -61072);
  EXPECT_EQ(fifo->getPropertyU64(kDepth), (uint64_t{1} << 29) - vqfpx::getPageSize() / 8);
}

TEST_F(FifoTest, StartedFifoRefusesSettingsButAnswersReads) {
  auto fifo = up();
  fifo->start(nullptr);
  EXPECT_EQ(thrownCode([&] { fifo->setPropertyU64(kDepth, 4096); }), -63086);
  EXPECT_EQ(thrownCode([&] { fifo->setPropertyI32(kNumaNode, 0); }), -63086);
  EXPECT_EQ(thrownCode([&] { fifo->commitConfiguration(nullptr); }), -63086);
  EXPECT_EQ(fifo->getPropertyU64(kDepth), 16384u);
}

TEST_F(FifoTest, StopWaitsUntilNothingIsAcquired) {
  auto fifo = up();
  feed(kUp, counting(0, 5));
  uint64_t acquired = 0;
  acquireRead(*fifo, 5, &acquired);
  EXPECT_EQ(thrownCode([&] { fifo->stop(); }), -63083);
  EXPECT_EQ(state(kUp).started, 1u);
  fifo->releaseElements(5);
  fifo->stop();
  EXPECT_EQ(state(kUp).started, 0u);
}

TEST_F(FifoTest, DirectionAndElementTypeAreChecked) {
  ASSERT_EQ(vqsim_dmaDeclareFifo(resourceName.c_str(), 3, VQSIM_DMA_TARGET_TO_HOST), 0);
  auto upFifo = up();
  auto downFifo = down();
  auto single = make(3, vqfpx::FifoKind::kTargetToHost, vqfpx::TypeSgl());
  uint32_t value = 0;
  void* elements = nullptr;
  const struct {
    const char* what;
    std::function<void()> call;
  } refused[] = {
      {"read of a host-to-target FIFO", [&] { downFifo->read(u32, &value, 1, 0, &timedOut, nullptr, nullptr); }},
      {"write of a target-to-host FIFO", [&] { upFifo->write(u32, &value, 1, 0, &timedOut, nullptr, nullptr); }},
      {"write acquisition of a target-to-host FIFO",
       [&] { upFifo->acquireWriteElements(u32, &elements, 1, 0, &timedOut, nullptr, nullptr, nullptr); }},
      {"I16 from a U32 FIFO",
       [&] { upFifo->read(vqfpx::TypeI16(), &value, 1, 0, &timedOut, nullptr, nullptr); }},
  };
  for (const auto& test : refused) {
    EXPECT_EQ(thrownCode(test.call), -52005) << test.what;
  }
  const float sample = 1.5f;
  ASSERT_EQ(vqsim_dmaFeed(resourceName.c_str(), 3, &sample, sizeof sample), 0);
  single->read(u32, &value, 1, 1000, &timedOut, nullptr, nullptr);  // any type of a single's width
  EXPECT_EQ(std::memcmp(&value, &sample, 4), 0);

  // A time-out below -1 is a long finite wait (the host's unsigned value),
  // not a refusal: elements that are there are read at once.
  const uint32_t word = 0x1234;
  ASSERT_EQ(vqsim_dmaFeed(resourceName.c_str(), kUp, &word, sizeof word), 0);
  upFifo->read(u32, &value, 1, -2, &timedOut, nullptr, nullptr);
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(value, word);
}

TEST_F(FifoTest, RegionRingWithoutSlotsIsAlwaysFull) {
  auto fifo = up();
  fifo->setPropertyU32(kRegionCapacity, 0);
  fifo->start(nullptr);
  EXPECT_EQ(requests(startFifo::kCode), 1u);
  feed(kUp, counting(0, 4));
  EXPECT_EQ(read(*fifo, 2), counting(0, 2));  // transfers do not need the ring
  EXPECT_EQ(thrownCode([&] { acquireRegion(*fifo, 1); }), -63088);
  // A count of 0 writes no handle, so none need be given.
  void* elements = nullptr;
  uint64_t acquired = 0;
  fifo->acquireReadRegion(u32, nullptr, &elements, 0, 1000, &timedOut, &acquired, nullptr, nullptr);
  EXPECT_EQ(acquired, 0u);
}

TEST_F(FifoTest, TimedOutRegionAcquisitionLeavesTheHandleAlone) {
  auto fifo = up();
  int marker = 0;
  void* region = &marker;
  void* elements = nullptr;
  uint64_t acquired = 0;
  fifo->acquireReadRegion(u32, &region, &elements, 4, 0, &timedOut, &acquired, nullptr, nullptr);
  EXPECT_TRUE(timedOut);
  EXPECT_EQ(region, &marker);
}

TEST_F(FifoTest, LastSessionToDetachStopsAndResetsTheFifo) {
  auto fifo = up();
  int first = 0;
  int second = 0;
  int stranger = 0;
  fifo->configure(4096, nullptr, &first);
  fifo->start(&second);
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  fifo->detachSession(&stranger);
  fifo->detachSession(&first);
  EXPECT_EQ(vqsim_requestLogSize(), 0u);

  fifo->detachSession(&second);
  EXPECT_EQ(requests(stopFifo::kCode), 1u);
  EXPECT_EQ(requests(fifoCommand40::kCode), 1u);
  EXPECT_EQ(requests(fifoCommand45::kCode), 1u);
  EXPECT_EQ(state(kUp).configured, 0u);
  EXPECT_EQ(fifo->getPropertyU64(kDepth), 16384u);
  fifo->detachSession(&second);  // no session left: nothing
  EXPECT_EQ(requests(fifoCommand45::kCode), 1u);
}

TEST_F(FifoTest, UnconfigureAndDestructionLetTheKernelGo) {
  auto fifo = up();
  fifo->start(nullptr);
  ASSERT_EQ(vqsim_setKernelStatus(fifoCommand45::kCode, -52008), 0);
  EXPECT_EQ(thrownCode([&] { fifo->unconfigure(); }), -52008);
  EXPECT_EQ(state(kUp).started, 0u);
  ASSERT_EQ(vqsim_setKernelStatus(fifoCommand45::kCode, 0), 0);

  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  fifo.reset();
  EXPECT_EQ(requests(fifoCommand45::kCode), 1u);
}

}  // namespace
