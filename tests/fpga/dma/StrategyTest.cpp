// The data-access strategy over a scripted kernel side: clipping at the ring's
// end, the cached running total, the checks and the copies.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include "fpga/atomicfpxddk/dma/FifoDataAccessStrategy.h"
#include "status/errors/codes.h"

namespace {

// The kernel side: reports `total` bytes available (all of it unless told
// to hold back) and records what it is asked.
class ScriptedKernel : public vqfpx::IFifoAcquirerReleaser {
 public:
  // Returns zero without recording anything when the status already carries an error; otherwise it
  // records the requested bytes and the time-out. It then either sets failWith as the status code,
  // or returns the whole total and flags a time-out when more was wanted. For example, a total of
  // 400 and a request for 40 gives 400 with timedOut false.
  uint64_t acquire(uint64_t wanted, uint32_t timeoutMs, bool* timedOut, nVQAPALS100::tStatus* status) override {
    if (status->isError()) return 0;
    acquires.push_back(wanted);
    lastTimeout = timeoutMs;
    if (failWith != 0) {
      status->setCode(failWith, "test", "kernel", 1);
      return 0;
    }
    *timedOut = wanted > total;
    return total;
  }
  // Records a release only while the status holds no error, so a release the strategy refuses
  // leaves this list empty.
  void release(uint64_t bytes, nVQAPALS100::tStatus* status) override {
    if (status->isError()) return;
    releases.push_back(bytes);
  }

  // Bytes the kernel reports as available; tests add to it to make data appear, and acquire
  // returns it unchanged however much was asked.
  uint64_t total = 0;
  // When nonzero, the next acquire sets this as the status code and returns zero.
  int32_t failWith = 0;
  uint32_t lastTimeout = 0;
  std::vector<uint64_t> acquires;
  std::vector<uint64_t> releases;
};

// Ring depth in elements; the ring vector holds twice this, so a mirror of kDepth elements past
// the end still lies inside it.
constexpr uint64_t kDepth = 1024;

class StrategyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kernel = std::make_shared<ScriptedKernel>();
    // Element size is 4 bytes, so every byte count the kernel sees is four times an element count.
    strategy = std::make_unique<vqfpx::FifoDataAccessStrategyVorn>(kernel, sizeof(uint32_t));
    ring.resize(2 * kDepth);
    // Each ring element holds its own index, so copied values show which positions they came from,
    // e.g. ring[1000] is 1000.
    std::iota(ring.begin(), ring.end(), 0u);
  }

  // Points the strategy at the ring with depth kDepth; mirror is 0 or kDepth in these tests.
  void configure(uint64_t mirror) {
    strategy->configure(reinterpret_cast<uintptr_t>(ring.data()), kDepth, mirror);
  }

  // Moves the position on by reading count elements the kernel has.
  void readAhead(uint64_t count) {
    std::vector<uint32_t> sink(count);
    // The kernel's total grows by exactly the bytes read, so afterwards the position and the total
    // agree.
    kernel->total += count * sizeof(uint32_t);
    read(sink.data(), count);
    ASSERT_EQ(status.code, 0);
  }

  // Uses a 100 ms time-out and writes the pointer, acquired count and time-out flag into the
  // fixture; remaining is passed only when a test asks for it.
  void acquire(uint64_t count, uint64_t* remaining = nullptr) {
    strategy->acquire(&elements, count, 100, &timedOut, &acquired, remaining, status, nullptr);
  }
  void read(void* buffer, uint64_t count) { strategy->read(buffer, count, 100, &timedOut, nullptr, status, nullptr); }

  std::shared_ptr<ScriptedKernel> kernel;
  std::unique_ptr<vqfpx::FifoDataAccessStrategyVorn> strategy;
  std::vector<uint32_t> ring;
  nVQAPALS100::tStatus status;
  void* elements = nullptr;
  bool timedOut = false;
  uint64_t acquired = 0;
};

// The position is 1000 and 100 elements are available. Without a mirror the ring ends 24 elements
// on (1024 - 1000), so only 24 are handed out. A mirror of kDepth lets all 100 be addressed
// contiguously.
TEST_F(StrategyTest, AcquisitionStopsAtTheRingEndUnlessTheMirrorCoversIt) {
  for (const uint64_t mirror : {uint64_t{0}, kDepth}) {
    SCOPED_TRACE(mirror);
    kernel->total = 0;
    configure(mirror);
    readAhead(1000);
    kernel->total += 100 * sizeof(uint32_t);
    acquire(100);
    ASSERT_EQ(status.code, 0);
    EXPECT_EQ(elements, ring.data() + 1000);
    EXPECT_EQ(acquired, mirror == 0 ? 24u : 100u);
    EXPECT_EQ(strategy->getAcquiredCount(), acquired);
    // Releasing here leaves nothing held when the next pass reconfigures.
    strategy->release(acquired, status);
  }
}

// A request above the depth is refused with the expected code and source position. A second
// acquisition while 1000 are held is refused too: it clears the output pointer and count and keeps
// the 1000 held.
TEST_F(StrategyTest, AcquisitionBeyondTheDepthOrBesideHeldElementsIsRefused) {
  configure(kDepth);
  kernel->total = 4 * kDepth;
  acquire(kDepth + 1);
  EXPECT_EQ(status.code, -61073);
  EXPECT_EQ(std::string(status.file), "atomicfpxddk/shared/FifoDataAccessStrategyVorn");
  EXPECT_EQ(status.line, 214u);

  status = {};
  acquire(1000);
  ASSERT_EQ(status.code, 0);
  acquire(25);
  EXPECT_EQ(status.code, -61219);
  EXPECT_EQ(status.line, 217u);
  EXPECT_EQ(elements, nullptr);
  EXPECT_EQ(acquired, 0u);
  EXPECT_EQ(strategy->getAcquiredCount(), 1000u);
}

// The strategy keeps the kernel's last total. The first 10-element request sends 40 bytes and
// learns of 400. The second is covered by that total, so the kernel is not called. Passing
// remaining forces a call, and remaining comes out as the 100 reported less the 30 now acquired,
// 70.
TEST_F(StrategyTest, KernelIsAskedOnlyWhenItsTotalDoesNotCoverTheRequest) {
  configure(kDepth);
  kernel->total = 100 * sizeof(uint32_t);
  acquire(10);
  ASSERT_EQ(kernel->acquires.size(), 1u);
  EXPECT_EQ(kernel->acquires[0], 10 * sizeof(uint32_t));  // a running total in bytes
  acquire(10);
  EXPECT_EQ(kernel->acquires.size(), 1u);  // covered by the 100 reported
  uint64_t remaining = 0;
  acquire(10, &remaining);  // a remaining count asks again
  EXPECT_EQ(kernel->acquires.size(), 2u);
  EXPECT_EQ(remaining, 70u);
  EXPECT_EQ(strategy->getAcquiredCount(), 30u);
}

// With a total of zero the scripted kernel reports a time-out. The strategy still returns success,
// with a null pointer and a zero count, and passes on the 100 ms time-out.
TEST_F(StrategyTest, TimedOutAcquisitionHandsOutNothing) {
  configure(kDepth);
  acquire(10);
  EXPECT_EQ(status.code, 0);
  EXPECT_TRUE(timedOut);
  EXPECT_EQ(elements, nullptr);
  EXPECT_EQ(acquired, 0u);
  EXPECT_EQ(strategy->getAcquiredCount(), 0u);
  EXPECT_EQ(kernel->lastTimeout, 100u);
}

// Releasing zero with nothing held succeeds without a kernel call, as the empty release list later
// shows. Releasing 9 of 8 held is refused before the kernel and leaves 8 held. Releasing exactly 8
// sends 32 bytes.
TEST_F(StrategyTest, ReleaseChecksTheHeldCountBeforeAskingTheKernel) {
  configure(kDepth);
  kernel->total = kDepth * sizeof(uint32_t);
  strategy->release(0, status);
  acquire(8);
  strategy->release(9, status);
  EXPECT_EQ(status.code, -61073);
  EXPECT_EQ(status.line, 297u);
  EXPECT_TRUE(kernel->releases.empty());
  EXPECT_EQ(strategy->getAcquiredCount(), 8u);

  status = {};
  strategy->release(8, status);
  EXPECT_EQ(kernel->releases, std::vector<uint64_t>{8 * sizeof(uint32_t)});
  EXPECT_EQ(strategy->getAcquiredCount(), 0u);
}

// Without a mirror, reading 100 from position 1000 crosses the ring end: the first 24 values come
// from ring[1000..1023] and the rest from ring[0..75], hence (1000 + i) % kDepth. The read
// acquires and releases by itself, so nothing stays held and the kernel sees one 400-byte release.
TEST_F(StrategyTest, PlainReadCopiesAcrossTheRingEndAndReturnsTheElements) {
  configure(0);
  readAhead(1000);
  kernel->total += 100 * sizeof(uint32_t);
  std::vector<uint32_t> buffer(100);
  read(buffer.data(), buffer.size());
  ASSERT_EQ(status.code, 0);
  for (size_t i = 0; i < buffer.size(); ++i) {
    ASSERT_EQ(buffer[i], (1000 + i) % kDepth) << i;
  }
  EXPECT_EQ(strategy->getAcquiredCount(), 0u);
  EXPECT_EQ(kernel->releases.back(), 100 * sizeof(uint32_t));
}

// Time-out 0 is enough because the total already covers the three elements.
TEST_F(StrategyTest, PlainWriteCopiesIntoTheRing) {
  configure(0);
  kernel->total = kDepth * sizeof(uint32_t);
  const std::vector<uint32_t> data = {7, 8, 9};
  strategy->write(data.data(), data.size(), 0, &timedOut, nullptr, status, nullptr);
  ASSERT_EQ(status.code, 0);
  EXPECT_EQ(ring[0], 7u);
  EXPECT_EQ(ring[2], 9u);
  EXPECT_EQ(kernel->releases, std::vector<uint64_t>{3 * sizeof(uint32_t)});
}

// Reading kDepth + 1 is refused outright. With one element held, a plain read is refused with
// another code and leaves timedOut as the test set it.
TEST_F(StrategyTest, PlainTransfersAreRefusedWhileElementsAreHeldOrTooMany) {
  configure(kDepth);
  kernel->total = kDepth * sizeof(uint32_t);
  std::vector<uint32_t> buffer(kDepth + 1);
  read(buffer.data(), kDepth + 1);
  EXPECT_EQ(status.code, -61073);
  EXPECT_EQ(status.line, 139u);

  status = {};
  acquire(1);
  timedOut = true;  // a refused transfer does not get as far as the wait
  read(buffer.data(), 1);
  EXPECT_EQ(status.code, -63083);
  EXPECT_EQ(status.line, 136u);
  EXPECT_TRUE(timedOut);
}

// A null buffer stops a transfer only where the copy would run: a transfer
// refused or timed out before it ends as it would with a buffer.
TEST_F(StrategyTest, NullBufferIsRefusedOnlyWhereTheCopyWouldRun) {
  struct Case {
    const char* what;
    bool holdElements;
    uint64_t available;  // elements the kernel reports
    uint64_t count;
    int32_t code;
    bool timedOut;
  };
  // Only the first case reaches the copy and gets the invalid-parameter code; the others end as
  // they would with a real buffer.
  const Case cases[] = {
      {"elements there", false, 4, 1, vqerr::vqapalerr_invalidParameter, false},
      {"elements held", true, 4, 1, -63083, false},
      {"above the depth", false, 4, kDepth + 1, -61073, false},
      {"wait times out", false, 0, 1, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    configure(kDepth);
    kernel->total = c.available * sizeof(uint32_t);
    kernel->releases.clear();
    status = {};
    timedOut = false;
    if (c.holdElements) acquire(1);
    // Taken before the read so the test can check that no refused read changes the held count.
    const uint64_t held = strategy->getAcquiredCount();
    read(nullptr, c.count);
    EXPECT_EQ(status.code, c.code);
    EXPECT_EQ(timedOut, c.timedOut);
    EXPECT_TRUE(kernel->releases.empty());
    EXPECT_EQ(strategy->getAcquiredCount(), held);
    if (c.code == vqerr::vqapalerr_invalidParameter) {
      // Nothing was taken: the next read still starts at element 0.
      status = {};
      uint32_t first = 99;
      read(&first, 1);
      EXPECT_EQ(first, ring[0]);
    }
  }
}

// After reading 10, a kernel total of 5 elements is behind the position. The remaining count is 5
// - 10 in unsigned arithmetic, which wraps to a large value. The request times out because 44
// bytes are wanted and only 20 are reported.
TEST_F(StrategyTest, RemainingCountIsTheKernelsTotalLessThePosition) {
  configure(kDepth);
  readAhead(10);
  kernel->total = 5 * sizeof(uint32_t);  // a total behind the position is passed on as it is
  uint64_t remaining = 0;
  acquire(1, &remaining);
  EXPECT_TRUE(timedOut);
  EXPECT_EQ(remaining, uint64_t{5} - 10);
}

// A failed kernel acquire leaves nothing held, and once the failure is cleared the next acquire
// still starts at ring element 0.
TEST_F(StrategyTest, KernelFailureLeavesTheCountsAlone) {
  configure(kDepth);
  kernel->failWith = -52010;
  acquire(5);
  EXPECT_EQ(status.code, -52010);
  EXPECT_EQ(strategy->getAcquiredCount(), 0u);
  kernel->failWith = 0;
  status = {};
  kernel->total = 5 * sizeof(uint32_t);
  acquire(5);
  EXPECT_EQ(elements, ring.data());  // the position did not move
}

}  // namespace
