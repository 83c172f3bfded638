// The simulated DMA engine as the kit's FIFO requests see it: the checks of
// the driver, the running totals and the ways the FPGA produces and consumes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/fpga/dma/DmaFixture.h"
#include "vqsim.h"

namespace {

constexpr uint64_t kContext = 0x5151;

class DmaEngineTest : public vqtest::DmaFixture {
 protected:
  // Packs the 32-byte buffer record in host byte order: the buffer's address at byte 0, its depth
  // in bytes at 8, a zero mirror at 16, type 2 at 24 and the flow control at 28 (2 unless a case
  // asks for another). Answers the status code the configure request left.
  int32_t configureBuffer(uint32_t fifo, const void* address, uint64_t depthBytes, uint32_t flowControl = 2) {
    sdihal::FifoBufferRecord record{};
    const auto where = reinterpret_cast<uintptr_t>(address);
    const uint64_t mirror = 0;
    const uint32_t type = 2;
    std::memcpy(record.bytes, &where, 8);
    std::memcpy(record.bytes + 8, &depthBytes, 8);
    std::memcpy(record.bytes + 16, &mirror, 8);
    std::memcpy(record.bytes + 24, &type, 4);
    std::memcpy(record.bytes + 28, &flowControl, 4);
    nVQAPALS100::tStatus status;
    fifoInterface->configureFifoBuffer(kContext, fifo, record, status);
    return static_cast<int32_t>(status.code);
  }
  int32_t start(uint32_t fifo) {
    nVQAPALS100::tStatus status;
    fifoInterface->startFifo(kContext, fifo, status);
    return static_cast<int32_t>(status.code);
  }
  // {status, total, timed out}
  struct Answer {
    int32_t status;
    uint64_t total;
    bool timedOut;
  };
  // The total is the request's return value, and the flag is the byte the request writes. A
  // timeout of 0 asks without waiting.
  Answer acquire(uint32_t fifo, uint64_t amount, uint32_t timeoutMs = 0) {
    nVQAPALS100::tStatus status;
    uint8_t timedOutByte = 0;
    const uint64_t total = fifoInterface->acquireFifoElements(kContext, fifo, amount, timeoutMs, &timedOutByte, status);
    return {static_cast<int32_t>(status.code), total, timedOutByte != 0};
  }
  int32_t release(uint32_t fifo, uint64_t amount) {
    nVQAPALS100::tStatus status;
    fifoInterface->releaseFifoElements(kContext, fifo, amount, status);
    return static_cast<int32_t>(status.code);
  }

  // The 64-byte ring the engine writes into and reads from, zeroed. It is a fixture member, so its
  // address stays valid for the whole case.
  std::vector<uint8_t> ring = std::vector<uint8_t>(64);
};

TEST_F(DmaEngineTest, DriverRefusesBuffersItCannotUse) {
  // Until a buffer is configured, start and the element requests answer -52010.
  EXPECT_EQ(start(kUp), -52010);  // no buffer yet
  EXPECT_EQ(configureBuffer(kUp, nullptr, 64), -52005);
  EXPECT_EQ(configureBuffer(kUp, ring.data(), 0), -52005);
  // A depth of 1 << 32 is refused under the default flow control 2, yet accepted with flow control
  // 1 on the next line.
  EXPECT_EQ(configureBuffer(kUp, ring.data(), uint64_t{1} << 32), -52005);  // flow control on
  EXPECT_EQ(configureBuffer(kUp, ring.data(), uint64_t{1} << 32, 1), 0);
  EXPECT_EQ(configureBuffer(kUp, ring.data(), 64), 0);
  EXPECT_EQ(acquire(kUp, 4).status, -52010);  // not started
  EXPECT_EQ(release(kUp, 4), -52010);
  // The engine keeps the context the configure request carried.
  EXPECT_EQ(state(kUp).context, kContext);
}

TEST_F(DmaEngineTest, TargetToHostProducesFedBytesIntoFreeRoom) {
  ASSERT_EQ(configureBuffer(kUp, ring.data(), 64), 0);
  // Each fed byte holds its own index, so a ring byte shows which fed byte landed there.
  std::vector<uint8_t> fed(100);
  for (size_t i = 0; i < fed.size(); ++i) fed[i] = static_cast<uint8_t>(i);
  ASSERT_EQ(vqsim_dmaFeed(resourceName.c_str(), kUp, fed.data(), fed.size()), 0);
  ASSERT_EQ(start(kUp), 0);

  // Only 64 of the 100 fed bytes fit in the ring, so asking for 80 within 10 ms times out with a
  // total of 64.
  const Answer full = acquire(kUp, 80, 10);  // only a ring's worth is produced
  EXPECT_EQ(full.status, 0);
  EXPECT_EQ(full.total, 64u);
  EXPECT_TRUE(full.timedOut);
  EXPECT_EQ(release(kUp, 65), -52005);  // more than was available
  ASSERT_EQ(release(kUp, 20), 0);
  // Releasing 20 frees 20 bytes of room, so fed bytes 64 to 83 are produced: 64 + 20 = 84.
  EXPECT_EQ(acquire(kUp, 80).total, 84u);
  EXPECT_EQ(ring[0], 64);  // wrapped onto the ring's start
  EXPECT_EQ(ring[19], 83);
  // 100 fed - 84 produced = 16 bytes still waiting.
  EXPECT_EQ(state(kUp).pendingBytes, 16u);
}

TEST_F(DmaEngineTest, UnlimitedSourceKeepsTheRingFullWithoutWriting) {
  ASSERT_EQ(vqsim_dmaSetMode(resourceName.c_str(), kUp, VQSIM_DMA_SOURCE_UNLIMITED), 0);
  ASSERT_EQ(configureBuffer(kUp, ring.data(), 64), 0);
  ASSERT_EQ(start(kUp), 0);
  EXPECT_EQ(acquire(kUp, 64).total, 64u);
  ASSERT_EQ(release(kUp, 64), 0);
  EXPECT_EQ(acquire(kUp, 128).total, 128u);
  // The totals keep climbing (64, then 128 after releasing 64), yet no byte of the ring is ever
  // written.
  EXPECT_EQ(ring, std::vector<uint8_t>(64));
}

TEST_F(DmaEngineTest, HostToTargetConsumesAsTheModeSays) {
  const struct {
    uint32_t mode;
    uint64_t pending;
    size_t drained;
  } cases[] = {{VQSIM_DMA_SINK_HOLD, 8, 8}, {VQSIM_DMA_SINK_CAPTURE, 0, 8}, {VQSIM_DMA_SINK_DISCARD, 0, 0}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.mode);
    // Declaring and configuring kDown again in each case starts its totals over, as the 64
    // expected next shows.
    ASSERT_EQ(vqsim_dmaDeclareFifo(resourceName.c_str(), kDown, VQSIM_DMA_HOST_TO_TARGET), 0);
    ASSERT_EQ(vqsim_dmaSetMode(resourceName.c_str(), kDown, test.mode), 0);
    ASSERT_EQ(configureBuffer(kDown, ring.data(), 64), 0);
    ASSERT_EQ(start(kDown), 0);
    EXPECT_EQ(acquire(kDown, 64).total, 64u);  // the room of an empty ring
    for (size_t i = 0; i < 8; ++i) ring[i] = static_cast<uint8_t>(0xA0 + i);
    ASSERT_EQ(release(kDown, 8), 0);
    EXPECT_EQ(state(kDown).pendingBytes, test.pending);
    // Consumed bytes free their room. Under hold nothing is consumed, so the total stays 64 + 8 -
    // 8 = 64; under the other two it is 72.
    EXPECT_EQ(acquire(kDown, 0).total, 64 + 8 - test.pending);

    std::vector<uint8_t> drained(16);
    size_t size = 0;
    ASSERT_EQ(vqsim_dmaDrain(resourceName.c_str(), kDown, drained.data(), drained.size(), &size), 0);
    ASSERT_EQ(size, test.drained);
    for (size_t i = 0; i < size; ++i) EXPECT_EQ(drained[i], 0xA0 + i);
    // After the drain all three cases reach 72: under hold the drained 8 bytes free their room
    // only now.
    EXPECT_EQ(acquire(kDown, 0).total, 72u);  // drained bytes free their room
  }
}

TEST_F(DmaEngineTest, UndeclaredFifoGetsTheDefaultAnswerAndControlCallsAreChecked) {
  // FIFO 7 was never declared, so the acquire gets status 0, a total of 0 and no timeout, even
  // with a 10 ms timeout.
  const Answer answer = acquire(7, 64, 10);
  EXPECT_EQ(answer.status, 0);
  EXPECT_EQ(answer.total, 0u);
  EXPECT_FALSE(answer.timedOut);
  size_t size = 0;
  uint8_t byte = 0;
  // The control calls answer negative errno values: -ENOENT for an undeclared FIFO, and -EINVAL
  // for a call that does not fit the FIFO's direction or for direction 2.
  EXPECT_EQ(vqsim_dmaFeed(resourceName.c_str(), 7, &byte, 1), -ENOENT);
  EXPECT_EQ(vqsim_dmaFeed(resourceName.c_str(), kDown, &byte, 1), -EINVAL);
  EXPECT_EQ(vqsim_dmaDrain(resourceName.c_str(), kUp, &byte, 1, &size), -EINVAL);
  EXPECT_EQ(vqsim_dmaSetMode(resourceName.c_str(), kUp, VQSIM_DMA_SINK_DISCARD), -EINVAL);
  EXPECT_EQ(vqsim_dmaDeclareFifo(resourceName.c_str(), 7, 2), -EINVAL);
  // No request waits on kUp, so waiting 10 ms for one waiter times out.
  EXPECT_EQ(vqsim_dmaWaitForWaiters(resourceName.c_str(), kUp, 1, 10), -ETIMEDOUT);
}

}  // namespace
