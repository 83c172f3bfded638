// The FIFO factory and the kernel side of the data-access strategy.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fpga/atomicfpxddk/dma/FifoFactory.h"
#include "tests/fpga/dma/DmaFixture.h"
#include "vqsim.h"

namespace {

using namespace vqtest::fiforequest;
using vqtest::thrownCode;

class FactoryTest : public vqtest::DmaFixture {};

// Three requests are logged: the two configurations and the start of the up FIFO. So the numbers
// run kUp, kDown, kUp, while the context field stays the same.
TEST_F(FactoryTest, FifosOfOneFactorySendTheirOwnNumbersWithTheSameContext) {
  auto upFifo = up();
  auto downFifo = down();
  upFifo->commitConfiguration(nullptr);
  downFifo->commitConfiguration(nullptr);
  upFifo->start(nullptr);
  std::vector<uint32_t> numbers;
  for (const vqtest::LoggedRequest& request : vqtest::loggedRequests()) {
    EXPECT_EQ(request.field<uint64_t>(0), reinterpret_cast<uintptr_t>(&context));
    numbers.push_back(request.field<uint32_t>(8));
  }
  EXPECT_EQ(numbers, (std::vector<uint32_t>{kUp, kDown, kUp}));
}

TEST_F(FactoryTest, RefusedChannelsLeaveNothingBehind) {
  // Each refused creation has to give its share of the proxy back and send no request.
  const long shares = proxy.use_count();
  const vqfpx::Type untyped;
  EXPECT_EQ(thrownCode([&] { make(4, vqfpx::FifoKind::kTargetToHost, untyped); }), -52003);
  EXPECT_EQ(thrownCode([&] { make(4, vqfpx::FifoKind::kPeerToPeerReader); }), -52005);
  EXPECT_EQ(proxy.use_count(), shares);
  EXPECT_EQ(vqsim_requestLogSize(), 0u);
}

TEST_F(FactoryTest, AcquirerReleaserForwardsOneRequestEach) {
  vqfpx::FifoAcquirerReleaserInterfaceProxy kernel(fifoInterface, &context, 9);
  // Given a status that has already failed, acquire answers 0 and release does nothing. Neither
  // sends a request nor touches the flag.
  nVQAPALS100::tStatus failed;
  failed.setCode(-52005, "test", "here", 1);
  bool timedOut = true;
  EXPECT_EQ(kernel.acquire(64, 10, &timedOut, &failed), 0u);
  kernel.release(64, &failed);
  EXPECT_TRUE(timedOut);  // untouched
  EXPECT_EQ(vqsim_requestLogSize(), 0u);

  nVQAPALS100::tStatus status;
  kernel.acquire(64, 10, &timedOut, &status);  // FIFO 9 is not declared: the default answer
  kernel.release(32, &status);
  EXPECT_EQ(status.code, 0);
  EXPECT_FALSE(timedOut);
  const auto logged = vqtest::loggedRequests();
  ASSERT_EQ(logged.size(), 2u);
  // The layout the log reads: the FIFO number at offset 8, the amount at 16 and the timeout at 24.
  EXPECT_EQ(logged[0].code, acquireFifoElements::kCode);
  EXPECT_EQ(logged[0].field<uint32_t>(8), 9u);
  EXPECT_EQ(logged[0].field<uint64_t>(16), 64u);
  EXPECT_EQ(logged[0].field<uint32_t>(24), 10u);
  EXPECT_EQ(logged[1].code, releaseFifoElements::kCode);
  EXPECT_EQ(logged[1].field<uint64_t>(16), 32u);

  // A failing kernel still hands back its amount and its flag.
  const uint8_t reply[16] = {48, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0x83, 0x34, 0xFF, 0xFF};  // status -52093
  // The queued reply answers the next acquire request. The kernel still returns the amount and the
  // flag the reply carries, alongside its failing status.
  ASSERT_EQ(vqsim_queueReply(acquireFifoElements::kCode, reply, sizeof reply), 0);
  nVQAPALS100::tStatus refused;
  timedOut = false;
  EXPECT_EQ(kernel.acquire(64, 10, &timedOut, &refused), 48u);
  EXPECT_EQ(refused.code, -52093);
  EXPECT_TRUE(timedOut);
}

}  // namespace
