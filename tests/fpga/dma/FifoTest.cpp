// The user-mode DMA FIFO over the simulated DMA engine: configure, start,
// stop, read, write, acquire and release with time-outs, a wrapped ring,
// regions, waits for releases and FPGA resets.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "tests/alloc/FailingAllocator.h"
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

// Every access writes its timed-out flag, and every acquisition its acquired
// count: a call without one is refused (-52005) where the output would be
// written, after the FIFO's own checks and its implicit start, and nothing is
// asked of the kernel, copied or acquired. The same call with its outputs
// then finds the elements where they were.
class FifoOutputsTest : public FifoTest {
 protected:
  enum class Kind { kRead, kWrite, kAcquire, kAcquireWrite, kRegion };
  // A FIFO with a ring of 1024 and, target-to-host, the values 0..19 fed.
  std::unique_ptr<vqfpx::Fifo> prepared(bool toTarget) {
    auto fifo = toTarget ? down() : up();
    fifo->configure(1024, nullptr, nullptr);
    if (!toTarget) feed(kUp, counting(0, 20));
    return fifo;
  }
  // The access of that kind: 10 elements, or one for a write.
  void access(Kind kind, vqfpx::Fifo& fifo, bool* flag, uint64_t* count) {
    switch (kind) {
      case Kind::kRead:
        fifo.read(u32, values.data(), values.size(), 1000, flag, nullptr, nullptr);
        break;
      case Kind::kWrite:
        fifo.write(u32, &seven, 1, 1000, flag, nullptr, nullptr);
        break;
      case Kind::kAcquire:
        fifo.acquireReadElements(u32, &elements, 10, 1000, flag, count, nullptr, nullptr);
        break;
      case Kind::kAcquireWrite:
        fifo.acquireWriteElements(u32, &elements, 10, 1000, flag, count, nullptr, nullptr);
        break;
      case Kind::kRegion:
        fifo.acquireReadRegion(u32, &region, &elements, 10, 1000, flag, count, nullptr, nullptr);
        break;
    }
  }

  std::vector<uint32_t> values = std::vector<uint32_t>(10, 0xFFFFFFFFu);
  const uint32_t seven = 7;
  void* elements = nullptr;
  void* region = nullptr;
};

TEST_F(FifoOutputsTest, AMissingFlagOrCountIsRefusedWhereItIsWrittenAndMovesNothing) {
  const struct {
    const char* what;
    Kind kind;
    bool missingFlag;  // else the acquired count is missing
  } cases[] = {
      {"read without flag", Kind::kRead, true},
      {"write without flag", Kind::kWrite, true},
      {"acquisition without flag", Kind::kAcquire, true},
      {"acquisition without count", Kind::kAcquire, false},
      {"write acquisition without count", Kind::kAcquireWrite, false},
      {"region acquisition without flag", Kind::kRegion, true},
      {"region acquisition without count", Kind::kRegion, false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    const bool toTarget = test.kind == Kind::kWrite || test.kind == Kind::kAcquireWrite;
    const bool acquisition = test.kind != Kind::kRead && test.kind != Kind::kWrite;
    auto fifo = prepared(toTarget);
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
    std::fill(values.begin(), values.end(), 0xFFFFFFFFu);
    elements = &values;
    region = nullptr;
    bool flag = true;
    uint64_t count = 99;
    EXPECT_EQ(thrownCode([&] {
                access(test.kind, *fifo, test.missingFlag ? nullptr : &flag, test.missingFlag ? &count : nullptr);
              }),
              -52005);
    EXPECT_EQ(requests(startFifo::kCode), 1u) << "the implicit start comes first";
    EXPECT_EQ(requests(acquireFifoElements::kCode), 0u);
    EXPECT_EQ(requests(releaseFifoElements::kCode), 0u);
    EXPECT_EQ(fifo->getPropertyU64(kElementsAcquired), 0u);
    EXPECT_EQ(values, std::vector<uint32_t>(10, 0xFFFFFFFFu));
    EXPECT_EQ(region, nullptr);
    if (acquisition) {
      EXPECT_EQ(elements, nullptr) << "the address is written before both";
    }
    if (test.missingFlag) {
      EXPECT_EQ(count, 99u);
    } else {
      EXPECT_FALSE(flag) << "the flag is written before the count";
    }

    // With its outputs the same call runs as the FIFO's operations say.
    flag = true;
    count = 99;
    access(test.kind, *fifo, &flag, &count);
    EXPECT_FALSE(flag);
    switch (test.kind) {
      case Kind::kRead:
        EXPECT_EQ(values, counting(0, 10));
        break;
      case Kind::kWrite:
        EXPECT_EQ(drain(kDown), std::vector<uint32_t>{7});
        break;
      case Kind::kAcquireWrite:
        EXPECT_EQ(count, 10u);
        EXPECT_NE(elements, nullptr);
        break;
      case Kind::kAcquire:
      case Kind::kRegion:
        EXPECT_EQ(count, 10u);
        ASSERT_NE(elements, nullptr);
        EXPECT_EQ(std::vector<uint32_t>(static_cast<uint32_t*>(elements), static_cast<uint32_t*>(elements) + 10),
                  counting(0, 10));
        EXPECT_EQ(region != nullptr, test.kind == Kind::kRegion);
        break;
    }
  }
}

// The checks that come before the flag is written keep their own codes.
TEST_F(FifoOutputsTest, ChecksBeforeTheFlagKeepTheirCodes) {
  auto fifo = prepared(false);
  void* elements = nullptr;
  uint64_t acquired = 0;
  fifo->acquireReadElements(u32, &elements, 5, 1000, &timedOut, &acquired, nullptr, nullptr);
  ASSERT_EQ(acquired, 5u);
  uint32_t value = 0;
  // A plain read while elements are held, a region acquisition while
  // elements acquired by count are held.
  EXPECT_EQ(thrownCode([&] { fifo->read(u32, &value, 1, 1000, nullptr, nullptr, nullptr); }), -63083);
  void* region = nullptr;
  EXPECT_EQ(thrownCode([&] {
              fifo->acquireReadRegion(u32, &region, &elements, 1, 1000, nullptr, nullptr, nullptr, nullptr);
            }),
            -63083);
  // A read of more than the ring, and a wrong type, before anything else.
  fifo->releaseElements(5);
  std::vector<uint32_t> many(2048);
  EXPECT_EQ(thrownCode([&] { fifo->read(u32, many.data(), many.size(), 1000, nullptr, nullptr, nullptr); }), -61073);
  EXPECT_EQ(thrownCode([&] { fifo->read(vqfpx::TypeI16(), &value, 1, 1000, nullptr, nullptr, nullptr); }), -52005);
  EXPECT_EQ(state(kUp).releasedBytes, 20u);
}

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

// A session detached while its own acquisition waits for a release is
// remembered again once that acquisition succeeds.
TEST_F(FifoTest, SessionDetachedDuringItsWaitIsRememberedByItsSuccess) {
  auto fifo = up();
  int session = 0;
  int other = 0;
  fifo->configure(1024, nullptr, &other);
  feed(kUp, counting(0, 1100));
  void* elements = nullptr;
  uint64_t held = 0;
  fifo->acquireReadElements(u32, &elements, 1000, 1000, &timedOut, &held, nullptr, &session);
  ASSERT_EQ(held, 1000u);

  auto releaser = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    fifo->detachSession(&session);  // another session stays: nothing stops
    fifo->releaseElements(1000);
  });
  uint64_t acquired = 0;
  fifo->acquireReadElements(u32, &elements, 100, 5000, &timedOut, &acquired, nullptr, &session);
  releaser.get();
  ASSERT_EQ(acquired, 100u);
  fifo->releaseElements(100);

  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  fifo->detachSession(&other);
  EXPECT_EQ(vqsim_requestLogSize(), 0u);
  fifo->detachSession(&session);
  EXPECT_EQ(requests(stopFifo::kCode), 1u);
  EXPECT_EQ(requests(fifoCommand45::kCode), 1u);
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

// Boolean, fixed-point, SGL and DBL FIFOs take another element type (the
// ring's element size is 8 bytes for fixed point, whatever its word
// length): its elements are copied and handed out as they are. Only what
// would reach past a buffer is refused, before anything moves: a copy for a
// caller whose elements are narrower than the ring's (its buffer would be
// overrun, or read past its end), and an acquisition for a caller whose
// elements are wider (it would reach past the acquired elements).
TEST_F(FifoTest, OtherElementTypesAreRefusedOnlyWhereTheyWouldReachPastABuffer) {
  const vqfpx::Type fixedPoint(vqfpx::ElementType::kFixedPoint, 12, 2, true, 4);
  const vqfpx::Type u8 = vqfpx::TypeU8(), i16 = vqfpx::TypeI16(), u32 = vqfpx::TypeU32(), u64 = vqfpx::TypeU64();
  const struct {
    const char* what;
    vqfpx::Type channel;
    uint32_t ringSize;              // bytes of one element in the ring
    vqfpx::Type same;               // another type of that size
    const vqfpx::Type* narrower;    // a narrower type, where there is one
    const vqfpx::Type* wider;       // a wider type, where there is one
  } cases[] = {
      {"Boolean", vqfpx::TypeBoolean(), 1, vqfpx::TypeU8(), nullptr, &u32},
      {"fixed point", fixedPoint, 8, vqfpx::TypeU64(), &i16, nullptr},
      {"SGL", vqfpx::TypeSgl(), 4, vqfpx::TypeU32(), &u8, &u64},
      {"DBL", vqfpx::TypeDbl(), 8, vqfpx::TypeI64(), &u32, nullptr},
  };
  constexpr uint32_t kTypedUp = 3;
  constexpr uint32_t kTypedDown = 4;
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    ASSERT_EQ(vqsim_dmaDeclareFifo(resourceName.c_str(), kTypedUp, VQSIM_DMA_TARGET_TO_HOST), 0);
    ASSERT_EQ(vqsim_dmaDeclareFifo(resourceName.c_str(), kTypedDown, VQSIM_DMA_HOST_TO_TARGET), 0);
    auto upFifo = make(kTypedUp, vqfpx::FifoKind::kTargetToHost, test.channel);
    auto downFifo = make(kTypedDown, vqfpx::FifoKind::kHostToTarget, test.channel);
    std::vector<uint8_t> sent(4 * test.ringSize);
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>(0x40 + i);
    ASSERT_EQ(vqsim_dmaFeed(resourceName.c_str(), kTypedUp, sent.data(), sent.size()), 0);

    // What would reach past a buffer: refused, the caller's bytes untouched
    // and nothing taken from the FIFO or sent to it.
    std::vector<uint8_t> buffer(4 * 8 + 16, 0xEE);
    void* elements = &buffer;
    void* region = nullptr;
    uint64_t acquired = 99;
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
    if (test.narrower != nullptr) {
      EXPECT_EQ(thrownCode([&] { upFifo->read(*test.narrower, buffer.data(), 4, 1000, &timedOut, nullptr, nullptr); }),
                -52005);
      EXPECT_EQ(thrownCode([&] {
                  downFifo->write(*test.narrower, buffer.data(), 4, 1000, &timedOut, nullptr, nullptr);
                }),
                -52005);
    }
    if (test.wider != nullptr) {
      EXPECT_EQ(thrownCode([&] {
                  upFifo->acquireReadElements(*test.wider, &elements, 4, 1000, &timedOut, &acquired, nullptr, nullptr);
                }),
                -52005);
      EXPECT_EQ(thrownCode([&] {
                  downFifo->acquireWriteRegion(*test.wider, &region, &elements, 4, 1000, &timedOut, &acquired, nullptr,
                                               nullptr);
                }),
                -52005);
    }
    EXPECT_EQ(buffer, std::vector<uint8_t>(buffer.size(), 0xEE));
    EXPECT_EQ(elements, &buffer);
    EXPECT_EQ(region, nullptr);
    EXPECT_EQ(acquired, 99u);
    EXPECT_EQ(vqsim_requestLogSize(), 0u);

    // The same count of the type of the ring's size: the elements as they are.
    std::vector<uint8_t> received(4 * test.ringSize + 16, 0xEE);
    upFifo->read(test.same, received.data(), 2, 1000, &timedOut, nullptr, nullptr);
    ASSERT_FALSE(timedOut);
    upFifo->acquireReadElements(test.same, &elements, 2, 1000, &timedOut, &acquired, nullptr, nullptr);
    ASSERT_EQ(acquired, 2u);
    std::memcpy(received.data() + 2 * test.ringSize, elements, 2 * test.ringSize);
    upFifo->releaseElements(2);
    EXPECT_EQ(std::vector<uint8_t>(received.begin(), received.begin() + sent.size()), sent);
    EXPECT_EQ(received.back(), 0xEE);

    downFifo->write(test.same, sent.data(), 2, 1000, &timedOut, nullptr, nullptr);
    downFifo->acquireWriteRegion(test.same, &region, &elements, 2, 1000, &timedOut, &acquired, nullptr, nullptr);
    ASSERT_EQ(acquired, 2u);
    std::memcpy(elements, sent.data() + 2 * test.ringSize, 2 * test.ringSize);
    downFifo->releaseRegion(region);
    std::vector<uint8_t> drained(sent.size() + 16);
    size_t size = 0;
    ASSERT_EQ(vqsim_dmaDrain(resourceName.c_str(), kTypedDown, drained.data(), drained.size(), &size), 0);
    drained.resize(size);
    EXPECT_EQ(drained, sent);

    // The nearest ordinary calls, as the channel takes them: a wider caller's
    // copy moves one ring element to or from the front of its buffer, and a
    // narrower caller is handed the acquired element, each exactly as a type
    // of the ring's size would be.
    if (test.wider != nullptr) {
      ASSERT_EQ(vqsim_dmaFeed(resourceName.c_str(), kTypedUp, sent.data(), test.ringSize), 0);
      std::vector<uint8_t> wide(4 * test.wider->sizeInBytes, 0xEE);
      upFifo->read(*test.wider, wide.data(), 1, 1000, &timedOut, nullptr, nullptr);
      ASSERT_FALSE(timedOut);
      EXPECT_EQ(std::vector<uint8_t>(wide.begin(), wide.begin() + test.ringSize),
                std::vector<uint8_t>(sent.begin(), sent.begin() + test.ringSize));
      EXPECT_EQ(wide[test.ringSize], 0xEE);
      downFifo->write(*test.wider, wide.data(), 1, 1000, &timedOut, nullptr, nullptr);
      std::vector<uint8_t> one(64);
      ASSERT_EQ(vqsim_dmaDrain(resourceName.c_str(), kTypedDown, one.data(), one.size(), &size), 0);
      one.resize(size);
      EXPECT_EQ(one, std::vector<uint8_t>(sent.begin(), sent.begin() + test.ringSize));
    }
    if (test.narrower != nullptr) {
      ASSERT_EQ(vqsim_dmaFeed(resourceName.c_str(), kTypedUp, sent.data(), test.ringSize), 0);
      upFifo->acquireReadElements(*test.narrower, &elements, 1, 1000, &timedOut, &acquired, nullptr, nullptr);
      ASSERT_EQ(acquired, 1u);
      EXPECT_EQ(std::memcmp(elements, sent.data(), test.ringSize), 0);
      upFifo->releaseElements(1);
    }
  }
}

// A call made with the library's n-th allocation failing: whether it threw
// std::bad_alloc, the code of the library's error it threw (0 for none), and
// whether the n-th allocation was reached at all. (A template: wrapping the
// call would allocate.)
struct FailedAllocationRun {
  bool outOfMemory = false;
  int32_t code = 0;
  bool fired = false;
};
template <class Call>
FailedAllocationRun callWithAllocationFailing(uint64_t n, Call&& call) {
  namespace alloc = vqtest::alloc;
  FailedAllocationRun run;
  alloc::failAt(n, alloc::Scope::kLibrary);
  try {
    call();
  } catch (const std::bad_alloc&) {
    run.outOfMemory = true;
  } catch (const vqerr::ExceptionBase& error) {
    run.code = error.status.code;
  }
  alloc::disarm();
  run.fired = alloc::fired();
  return run;
}

// The kit's strategy, noting the ring it was last configured with (no
// allocation: the tests below fail the allocations of this executable).
class NotedStrategy : public vqfpx::IFifoDataAccessStrategy {
 public:
  struct Ring {
    uint64_t address = 0;
    uint64_t depth = 0;
    uint64_t mirror = 0;
    bool operator==(const Ring&) const = default;
  };
  explicit NotedStrategy(std::shared_ptr<vqfpx::IFifoDataAccessStrategy> kit) : kit_(std::move(kit)) {}
  void configure(uint64_t address, uint64_t depth, uint64_t mirror) override {
    ring = {address, depth, mirror};
    kit_->configure(address, depth, mirror);
  }
  uint64_t getAcquiredCount() override { return kit_->getAcquiredCount(); }
  void read(void* buffer, uint64_t n, uint32_t timeoutMs, bool* timedOut, uint64_t* remaining,
            nVQAPALS100::tStatus& status, vqfpx::IFifoBeforeMove* beforeMove) override {
    kit_->read(buffer, n, timeoutMs, timedOut, remaining, status, beforeMove);
  }
  void write(const void* buffer, uint64_t n, uint32_t timeoutMs, bool* timedOut, uint64_t* remaining,
             nVQAPALS100::tStatus& status, vqfpx::IFifoBeforeMove* beforeMove) override {
    kit_->write(buffer, n, timeoutMs, timedOut, remaining, status, beforeMove);
  }
  void acquire(void** elements, uint64_t n, uint32_t timeoutMs, bool* timedOut, uint64_t* acquired,
               uint64_t* remaining, nVQAPALS100::tStatus& status, vqfpx::IFifoBeforeMove* beforeMove) override {
    kit_->acquire(elements, n, timeoutMs, timedOut, acquired, remaining, status, beforeMove);
  }
  void release(uint64_t n, nVQAPALS100::tStatus& status) override { kit_->release(n, status); }

  Ring ring;

 private:
  std::shared_ptr<vqfpx::IFifoDataAccessStrategy> kit_;
};

// Each allocation of a start without a session failing in turn. The region
// ring is made last, after the kernel's start and the strategy's
// configuration: its failure leaves the kernel running the FIFO, the
// strategy configured with the committed ring, and the FIFO counted stopped
// (a commit is taken). From there a stop sends the kernel's stop and
// unconfigures the strategy, and a start sends the kernel's start again and
// then reads what the FPGA sends. Without a failure the start sends the
// kernel's start alone and reads as usual.
TEST_F(FifoTest, RunningOutOfMemoryForTheRegionRingLeavesTheKernelsFifoRunning) {
  namespace alloc = vqtest::alloc;
  // The FIFO's allocations are those of code of this executable; the
  // simulated driver is an object of its own.
  alloc::useLibraryScope(reinterpret_cast<const void*>(&vqfpx::getPageSize));
  const auto countedStopped = [](vqfpx::Fifo& fifo) {
    return thrownCode([&] { fifo.commitConfiguration(nullptr); }) == 0;
  };
  for (const bool stopFirst : {false, true}) {
    SCOPED_TRACE(stopFirst ? "stopped, then started" : "started again");
    size_t failedAfterTheKernelsStart = 0;
    for (uint64_t n = 1;; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n));
      ASSERT_EQ(vqsim_dmaDeclareFifo(resourceName.c_str(), kUp, VQSIM_DMA_TARGET_TO_HOST), 0);
      auto strategy = std::make_shared<NotedStrategy>(std::make_shared<vqfpx::FifoDataAccessStrategyVorn>(
          std::make_shared<vqfpx::FifoAcquirerReleaserInterfaceProxy>(fifoInterface, &context, kUp), 4));
      vqfpx::Fifo fifo(vqtest::channel(kUp, vqfpx::FifoKind::kTargetToHost, u32), fifoInterface, strategy,
                       reinterpret_cast<uintptr_t>(&context), -1, -1);
      fifo.configure(1024, nullptr, nullptr);
      const NotedStrategy::Ring committed{reinterpret_cast<uintptr_t>(fifo.getPropertyPtr(kBufferAddress)), 1024,
                                          fifo.getPropertyU64(kMirrorSize)};
      strategy->ring = {};
      ASSERT_EQ(vqsim_clearRequestLog(), 0);

      const auto [outOfMemory, code, fired] = callWithAllocationFailing(n, [&] { fifo.start(nullptr); });
      if (!fired) {
        // The ordinary start.
        ASSERT_EQ(code, 0);
        const std::vector<vqtest::LoggedRequest> sent = vqtest::loggedRequests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].code, startFifo::kCode);
        EXPECT_EQ(state(kUp).started, 1u);
        EXPECT_EQ(strategy->ring, committed);
        EXPECT_EQ(thrownCode([&] { fifo.commitConfiguration(nullptr); }), -63086);
        feed(kUp, counting(0, 4));
        EXPECT_EQ(read(fifo, 4), counting(0, 4));
        EXPECT_FALSE(timedOut);
        break;
      }
      EXPECT_TRUE(outOfMemory || code == -52000) << "code " << code << " at " << alloc::failureSite();
      EXPECT_TRUE(countedStopped(fifo)) << "a failed start counts the FIFO started";
      if (requests(startFifo::kCode) == 0) {
        EXPECT_EQ(state(kUp).started, 0u);
        EXPECT_EQ(strategy->ring, NotedStrategy::Ring{});
        continue;
      }
      ++failedAfterTheKernelsStart;
      EXPECT_EQ(state(kUp).started, 1u);
      EXPECT_EQ(strategy->ring, committed) << "the strategy is not configured before the ring is made";

      ASSERT_EQ(vqsim_clearRequestLog(), 0);
      if (stopFirst) {
        fifo.stop();
        EXPECT_EQ(requests(stopFifo::kCode), 1u);
        EXPECT_EQ(state(kUp).started, 0u);
        EXPECT_EQ(strategy->ring, NotedStrategy::Ring{});
        EXPECT_TRUE(countedStopped(fifo));
      }
      fifo.start(nullptr);
      EXPECT_EQ(requests(startFifo::kCode), 1u) << "the start made again does not ask the kernel";
      EXPECT_EQ(state(kUp).started, 1u);
      EXPECT_EQ(strategy->ring, committed);
      EXPECT_FALSE(countedStopped(fifo));
      feed(kUp, counting(0, 4));
      EXPECT_EQ(read(fifo, 4), counting(0, 4));
      EXPECT_FALSE(timedOut);
    }
    EXPECT_GT(failedAfterTheKernelsStart, 0u) << "the region ring is made before the kernel's start";
  }
}

// Each allocation of an access operation called by a session failing in
// turn: the call fails before anything moved (no element read, sent or
// acquired, no handle written) and does not remember the session, or it
// succeeds and remembers it. The FIFO's implicit start comes first and stays
// done: the session's node is made once the FIFO runs, before any element
// moves. Remembering the session last, as the other operations do, would
// take the elements out of the ring, or leave them acquired with no address
// handed out, and then report -52000: the data would be lost to the caller.
// A session remembered before stays remembered. A failure of the start's
// region ring leaves the kernel running the FIFO, which counts stopped; the
// host's start then asks the kernel again. Called again without a failure,
// the operation moves what the FPGA sends from the state left.
TEST_F(FifoTest, RunningOutOfMemoryInASessionsOperationMovesNothing) {
  namespace alloc = vqtest::alloc;
  alloc::useLibraryScope(reinterpret_cast<const void*>(&vqfpx::getPageSize));
  int session = 0;
  std::vector<uint32_t> buffer;
  const std::vector<uint32_t> sent = counting(100, 4);
  void* region = nullptr;
  void* elements = nullptr;
  uint64_t acquired = 0;
  const auto acquiredNow = [](vqfpx::Fifo& fifo) { return fifo.getPropertyU64(kElementsAcquired); };
  const struct Operation {
    const char* what;
    bool toTarget;
    std::function<void(vqfpx::Fifo&)> call;
    std::function<void(vqfpx::Fifo&)> untouched;  // after a failure
    std::function<void(vqfpx::Fifo&)> done;       // after a success
  } operations[] = {
      {"read", false,
       [&](vqfpx::Fifo& fifo) { fifo.read(u32, buffer.data(), 10, 1000, &timedOut, nullptr, &session); },
       [&](vqfpx::Fifo&) {
         EXPECT_EQ(buffer, std::vector<uint32_t>(10, 0xFFFFFFFFu));
         EXPECT_EQ(state(kUp).releasedBytes, 0u);
       },
       [&](vqfpx::Fifo&) {
         EXPECT_EQ(buffer, counting(0, 10));
         EXPECT_EQ(state(kUp).releasedBytes, 40u);
       }},
      {"write", true,
       [&](vqfpx::Fifo& fifo) { fifo.write(u32, sent.data(), 4, 1000, &timedOut, nullptr, &session); },
       [&](vqfpx::Fifo&) { EXPECT_TRUE(drain(kDown).empty()); },
       [&](vqfpx::Fifo&) { EXPECT_EQ(drain(kDown), sent); }},
      {"acquireReadElements", false,
       [&](vqfpx::Fifo& fifo) {
         fifo.acquireReadElements(u32, &elements, 10, 1000, &timedOut, &acquired, nullptr, &session);
       },
       [&](vqfpx::Fifo& fifo) {
         EXPECT_EQ(elements, nullptr);
         EXPECT_EQ(acquiredNow(fifo), 0u);
       },
       [&](vqfpx::Fifo& fifo) {
         EXPECT_EQ(acquired, 10u);
         EXPECT_EQ(acquiredNow(fifo), 10u);
       }},
      {"acquireReadRegion", false,
       [&](vqfpx::Fifo& fifo) {
         fifo.acquireReadRegion(u32, &region, &elements, 10, 1000, &timedOut, &acquired, nullptr, &session);
       },
       [&](vqfpx::Fifo& fifo) {
         EXPECT_EQ(region, nullptr);
         EXPECT_EQ(acquiredNow(fifo), 0u);
       },
       [&](vqfpx::Fifo& fifo) {
         EXPECT_NE(region, nullptr);
         EXPECT_EQ(acquiredNow(fifo), 10u);
         fifo.releaseRegion(region);
         EXPECT_EQ(state(kUp).releasedBytes, 40u);
       }},
  };

  // Whether the FIFO remembers the session: detaching the only one it
  // remembers lets the kernel's FIFO go.
  const auto remembered = [&](vqfpx::Fifo& fifo) {
    EXPECT_EQ(vqsim_clearRequestLog(), 0);
    fifo.detachSession(&session);
    return requests(fifoCommand45::kCode) == 1;
  };
  for (const Operation& operation : operations) {
    for (const bool rememberedBefore : {false, true}) {
      SCOPED_TRACE(std::string(operation.what) + (rememberedBefore ? ", session remembered before" : ""));
      bool outOfMemoryOnce = false;
      bool startedBeforeTheNode = false;
      for (uint64_t n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        ASSERT_EQ(vqsim_dmaDeclareFifo(resourceName.c_str(), kUp, VQSIM_DMA_TARGET_TO_HOST), 0);
        ASSERT_EQ(vqsim_dmaDeclareFifo(resourceName.c_str(), kDown, VQSIM_DMA_HOST_TO_TARGET), 0);
        auto fifo = operation.toTarget ? down() : up();
        fifo->configure(1024, nullptr, nullptr);
        if (rememberedBefore) fifo->commitConfiguration(&session);
        feed(kUp, counting(0, 10));
        buffer.assign(10, 0xFFFFFFFFu);
        region = nullptr;
        elements = nullptr;
        acquired = 0;
        ASSERT_EQ(vqsim_clearRequestLog(), 0);

        const auto [outOfMemory, code, fired] = callWithAllocationFailing(n, [&] { operation.call(*fifo); });
        if (!fired) {
          // The ordinary call.
          ASSERT_EQ(code, 0);
          EXPECT_FALSE(timedOut);
          operation.done(*fifo);
          EXPECT_TRUE(remembered(*fifo));
          break;
        }
        outOfMemoryOnce = true;
        EXPECT_TRUE(outOfMemory || code == -52000) << "code " << code << " at " << alloc::failureSite();
        operation.untouched(*fifo);
        EXPECT_EQ(remembered(*fifo), rememberedBefore);
        if (rememberedBefore) continue;  // detached above
        if (state(operation.toTarget ? kDown : kUp).started == 1) {
          if (thrownCode([&] { fifo->commitConfiguration(nullptr); }) == 0) {
            // The region ring failed: the FIFO counts stopped.
            ASSERT_EQ(vqsim_clearRequestLog(), 0);
            fifo->start(nullptr);
            EXPECT_EQ(requests(startFifo::kCode), 1u) << "the start made again does not ask the kernel";
            feed(kUp, counting(0, 10));
          } else {
            startedBeforeTheNode = true;
          }
        }
        // Called again, the operation does what it does on untouched state.
        buffer.assign(10, 0xFFFFFFFFu);
        ASSERT_EQ(vqsim_clearRequestLog(), 0);
        ASSERT_EQ(thrownCode([&] { operation.call(*fifo); }), 0);
        EXPECT_FALSE(timedOut);
        operation.done(*fifo);
        EXPECT_TRUE(remembered(*fifo));
      }
      // A session not yet remembered takes memory at least for that, once
      // the FIFO's implicit start is done.
      EXPECT_TRUE(outOfMemoryOnce || rememberedBefore) << "the operation allocates";
      EXPECT_TRUE(startedBeforeTheNode || rememberedBefore) << "the session's node is made before the FIFO's start";
    }
  }
}

// A session's first access to a FIFO that another session configured (depth
// 2048) and started, each allocation of the call failing in turn. What the
// element bookkeeping refuses needs no memory: more elements than the ring
// holds, a copy while elements are held, an acquisition that the held
// elements leave no room for (with no time to wait). The call gives that code
// in every run and does not remember the session: once the other session
// has let go of its elements and detaches, the kernel's FIFO goes.
TEST_F(FifoTest, RefusalsOfTheElementBookkeepingNeedNoMemory) {
  namespace alloc = vqtest::alloc;
  alloc::useLibraryScope(reinterpret_cast<const void*>(&vqfpx::getPageSize));
  int other = 0;
  int session = 0;
  std::vector<uint32_t> buffer(4096, 0);
  void* region = nullptr;
  void* elements = nullptr;
  uint64_t acquired = 0;
  enum class Held { kNothing, kByCount, kInARegion };
  const struct Case {
    const char* what;
    bool toTarget;
    Held held;  // 2 elements acquired by the other session
    std::function<void(vqfpx::Fifo&)> call;
    int32_t code;
  } cases[] = {
      {"read of 4096", false, Held::kNothing,
       [&](vqfpx::Fifo& fifo) { fifo.read(u32, buffer.data(), 4096, 0, &timedOut, nullptr, &session); }, -61073},
      {"write of 4096", true, Held::kNothing,
       [&](vqfpx::Fifo& fifo) { fifo.write(u32, buffer.data(), 4096, 0, &timedOut, nullptr, &session); }, -61073},
      {"acquireReadElements of 4096", false, Held::kNothing,
       [&](vqfpx::Fifo& fifo) {
         fifo.acquireReadElements(u32, &elements, 4096, 0, &timedOut, &acquired, nullptr, &session);
       },
       -61073},
      {"acquireWriteRegion of 4096", true, Held::kNothing,
       [&](vqfpx::Fifo& fifo) {
         fifo.acquireWriteRegion(u32, &region, &elements, 4096, 0, &timedOut, &acquired, nullptr, &session);
       },
       -61073},
      {"read of 8, 2 held", false, Held::kByCount,
       [&](vqfpx::Fifo& fifo) { fifo.read(u32, buffer.data(), 8, 0, &timedOut, nullptr, &session); }, -63083},
      {"write of 8, 2 held", true, Held::kByCount,
       [&](vqfpx::Fifo& fifo) { fifo.write(u32, buffer.data(), 8, 0, &timedOut, nullptr, &session); }, -63083},
      {"acquireWriteElements of 2047, 2 held", true, Held::kByCount,
       [&](vqfpx::Fifo& fifo) {
         fifo.acquireWriteElements(u32, &elements, 2047, 0, &timedOut, &acquired, nullptr, &session);
       },
       -61219},
      {"acquireReadRegion of 2047, 2 held in a region", false, Held::kInARegion,
       [&](vqfpx::Fifo& fifo) {
         fifo.acquireReadRegion(u32, &region, &elements, 2047, 0, &timedOut, &acquired, nullptr, &session);
       },
       -61219},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    for (uint64_t n = 1;; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n));
      ASSERT_LT(n, 100u);
      ASSERT_EQ(vqsim_dmaDeclareFifo(resourceName.c_str(), kUp, VQSIM_DMA_TARGET_TO_HOST), 0);
      ASSERT_EQ(vqsim_dmaDeclareFifo(resourceName.c_str(), kDown, VQSIM_DMA_HOST_TO_TARGET), 0);
      auto fifo = test.toTarget ? down() : up();
      fifo->configure(2048, nullptr, &other);
      fifo->start(&other);
      feed(kUp, counting(0, 16));
      void* heldRegion = nullptr;
      if (test.held == Held::kByCount) {
        void* held = nullptr;
        test.toTarget ? fifo->acquireWriteElements(u32, &held, 2, 1000, &timedOut, &acquired, nullptr, &other)
                      : fifo->acquireReadElements(u32, &held, 2, 1000, &timedOut, &acquired, nullptr, &other);
        ASSERT_EQ(acquired, 2u);
      } else if (test.held == Held::kInARegion) {
        void* held = nullptr;
        fifo->acquireReadRegion(u32, &heldRegion, &held, 2, 1000, &timedOut, &acquired, nullptr, &other);
        ASSERT_NE(heldRegion, nullptr);
      }

      const auto [outOfMemory, code, fired] = callWithAllocationFailing(n, [&] { test.call(*fifo); });
      EXPECT_FALSE(outOfMemory) << alloc::failureSite();
      EXPECT_EQ(code, test.code) << (fired ? alloc::failureSite() : std::string("no failure"));
      EXPECT_EQ(fifo->getPropertyU64(kElementsAcquired), test.held == Held::kNothing ? 0u : 2u);

      if (test.held == Held::kByCount) fifo->releaseElements(2);
      if (test.held == Held::kInARegion) fifo->releaseRegion(heldRegion);
      ASSERT_EQ(vqsim_clearRequestLog(), 0);
      fifo->detachSession(&other);
      EXPECT_EQ(requests(fifoCommand45::kCode), 1u) << "the refused session was remembered";
      if (!fired) break;
    }
  }
}

// Configure, commit and start remember their session at their end. Each
// allocation of the call failing in turn: the one that remembers the session
// is the call's last, and its failure gives -52000 with the operation done
// (the depth set and committed, the FIFO started) and the session not
// remembered; made again, the call does what it does on such a FIFO (no
// second start or commit request) and remembers the session. A start's
// region ring comes before, after the kernel's start: its failure leaves
// the kernel running the FIFO while it counts stopped (followed in
// RunningOutOfMemoryForTheRegionRingLeavesTheKernelsFifoRunning); every other
// failure leaves the library and the kernel agreeing on whether it runs.
TEST_F(FifoTest, RunningOutOfMemoryWhileRememberingASessionLeavesTheOperationDone) {
  namespace alloc = vqtest::alloc;
  alloc::useLibraryScope(reinterpret_cast<const void*>(&vqfpx::getPageSize));
  int session = 0;
  uint64_t actual = 0;
  const struct Operation {
    const char* what;
    std::function<void(vqfpx::Fifo&)> before;  // not under the failure
    std::function<void(vqfpx::Fifo&)> call;
    std::function<bool()> done;  // the operation has reached the kernel
    uint32_t notSentAgain;       // the request the call made again does not repeat
  } operations[] = {
      {"start", [](vqfpx::Fifo&) {}, [&](vqfpx::Fifo& fifo) { fifo.start(&session); },
       [&] { return state(kUp).started == 1; }, startFifo::kCode},
      {"commitConfiguration", [](vqfpx::Fifo& fifo) { fifo.setPropertyU64(kDepth, 2048); },
       [&](vqfpx::Fifo& fifo) { fifo.commitConfiguration(&session); },
       [&] { return state(kUp).depthBytes == 2048u * 4; }, configureFifoBuffer::kCode},
      {"configure of a started FIFO", [](vqfpx::Fifo& fifo) { fifo.start(nullptr); },
       [&](vqfpx::Fifo& fifo) { fifo.configure(2048, &actual, &session); },
       [&] { return state(kUp).depthBytes == 2048u * 4 && state(kUp).started == 0 && actual == 2048; },
       configureFifoBuffer::kCode},
  };
  const auto remembered = [&](vqfpx::Fifo& fifo) {
    EXPECT_EQ(vqsim_clearRequestLog(), 0);
    fifo.detachSession(&session);
    return requests(fifoCommand45::kCode) == 1;
  };
  for (const Operation& operation : operations) {
    SCOPED_TRACE(operation.what);
    size_t doneBeforeTheFailure = 0;
    size_t ringAfterTheKernelsStart = 0;
    for (uint64_t n = 1;; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n));
      ASSERT_EQ(vqsim_dmaDeclareFifo(resourceName.c_str(), kUp, VQSIM_DMA_TARGET_TO_HOST), 0);
      auto fifo = up();
      fifo->configure(1024, nullptr, nullptr);
      operation.before(*fifo);
      actual = 0;
      ASSERT_EQ(vqsim_clearRequestLog(), 0);

      const auto [outOfMemory, code, fired] = callWithAllocationFailing(n, [&] { operation.call(*fifo); });
      if (!fired) {
        // The ordinary call.
        ASSERT_EQ(code, 0);
        EXPECT_TRUE(operation.done());
        EXPECT_TRUE(remembered(*fifo));
        break;
      }
      EXPECT_TRUE(outOfMemory || code == -52000) << "code " << code << " at " << alloc::failureSite();
      const bool done = operation.done();
      const bool countedStarted = thrownCode([&] { fifo->commitConfiguration(nullptr); }) == -63086;
      if (state(kUp).started == 1 && !countedStarted) {
        ++ringAfterTheKernelsStart;
        EXPECT_FALSE(remembered(*fifo)) << "a failed call remembered its session";
        continue;
      }
      EXPECT_EQ(countedStarted, state(kUp).started == 1)
          << "the library and the kernel disagree on whether the FIFO runs";
      if (!done) continue;
      ++doneBeforeTheFailure;
      EXPECT_FALSE(remembered(*fifo)) << "a failed call remembered its session";
      ASSERT_EQ(vqsim_clearRequestLog(), 0);
      ASSERT_EQ(thrownCode([&] { operation.call(*fifo); }), 0);
      EXPECT_TRUE(operation.done());
      EXPECT_EQ(requests(operation.notSentAgain), 0u);
      EXPECT_TRUE(remembered(*fifo));
    }
    EXPECT_EQ(doneBeforeTheFailure, 1u) << "the session is not remembered last, by one allocation";
    EXPECT_EQ(ringAfterTheKernelsStart != 0, operation.notSentAgain == startFifo::kCode)
        << "only a start makes its region ring, after the kernel's start";
  }
}

// A FIFO holds its property manager in place: building one takes the
// allocations of its channel record's copy and of its property manager, and
// nothing more that could run out.
TEST_F(FifoTest, AFifoHoldsItsPropertiesInPlace) {
  namespace alloc = vqtest::alloc;
  using alloc::allocationsOf;
  const vqfpx::NamedFifo record = vqtest::channel(kUp, vqfpx::FifoKind::kTargetToHost, u32);
  auto strategy = std::make_shared<vqfpx::FifoDataAccessStrategyVorn>(
      std::make_shared<vqfpx::FifoAcquirerReleaserInterfaceProxy>(fifoInterface, &context, kUp), 4);
  std::optional<vqfpx::NamedFifo> copy;
  std::optional<vqfpx::FifoPropertyManager> properties;
  std::optional<vqfpx::Fifo> fifo;
  const uint64_t parts = allocationsOf([&] {
    copy.emplace(record);
    properties.emplace(fifoInterface, reinterpret_cast<uintptr_t>(&context), kUp, 4, 1024, 16384, ~uint64_t{0}, -1,
                       -1, 512, *strategy);
  });
  const uint64_t whole =
      allocationsOf([&] { fifo.emplace(record, fifoInterface, strategy, reinterpret_cast<uintptr_t>(&context), -1, -1); });
  EXPECT_EQ(whole, parts);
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

// A region that cannot be recorded, because the ring is full by the time its
// elements are acquired or no place for its handle is given, is refused with
// its elements acquired, before the session would be remembered: only the
// implicit start takes memory.
TEST_F(FifoTest, ARegionThatCannotBeRecordedTakesNoMemoryForItsSession) {
  namespace alloc = vqtest::alloc;
  alloc::useLibraryScope(reinterpret_cast<const void*>(&vqfpx::getPageSize));
  // A ring of one slot holds no region, and is made by the start.
  uint64_t startFailures = 0;
  for (uint64_t n = 1;; ++n) {
    ASSERT_LT(n, 100u);
    ASSERT_EQ(vqsim_dmaDeclareFifo(resourceName.c_str(), kUp, VQSIM_DMA_TARGET_TO_HOST), 0);
    auto fifo = up();
    fifo->setPropertyU32(kRegionCapacity, 1);
    if (!callWithAllocationFailing(n, [&] { fifo->start(nullptr); }).fired) break;
    ++startFailures;
  }
  int session = 0;
  void* region = nullptr;
  const struct Case {
    const char* what;
    void** handle;
    int32_t code;
  } cases[] = {{"ring full", &region, -63088}, {"no place for the handle", nullptr, -52005}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    uint64_t failures = 0;
    for (uint64_t n = 1;; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n));
      ASSERT_LT(n, 100u);
      ASSERT_EQ(vqsim_dmaDeclareFifo(resourceName.c_str(), kUp, VQSIM_DMA_TARGET_TO_HOST), 0);
      auto fifo = up();
      fifo->setPropertyU32(kRegionCapacity, test.handle == nullptr ? 4 : 1);
      feed(kUp, counting(0, 16));
      void* elements = nullptr;
      uint64_t acquired = 0;
      const auto [outOfMemory, code, fired] = callWithAllocationFailing(n, [&] {
        fifo->acquireReadRegion(u32, test.handle, &elements, 2, 1000, &timedOut, &acquired, nullptr, &session);
      });
      if (!fired) {
        EXPECT_EQ(code, test.code);
        EXPECT_EQ(fifo->getPropertyU64(kElementsAcquired), 2u);
        fifo->releaseElements(2);
        break;
      }
      EXPECT_TRUE(outOfMemory) << code;
      ++failures;
    }
    EXPECT_EQ(failures, startFailures) << "memory taken beyond the implicit start";
  }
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
