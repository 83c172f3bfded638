// The composite reservation sessions when memory runs out part-way through a
// reservation: each of the composite's allocations fails in turn, over two
// sessions that keep who holds what without allocating themselves.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <new>

#include "reservation/ReservationHALImpl/CompositeReservationSession.h"
#include "reservation/ReservationHALImpl/CompositeReservationSession8415.h"
#include "tests/alloc/FailingAllocator.h"
#include "tests/reservation/ReservationTestSupport.h"

namespace {

namespace alloc = vqtest::alloc;

// A session whose policies are the IDs below 16, each free or held; it
// resolves nothing by descriptor and allocates nothing.
class HoldingSession final : public vqtest::ScriptedSession {
 public:
  void reserve(uint64_t count, const uint32_t* ids, int32_t* flags, uint64_t* /*info*/) override {
    for (uint64_t i = 0; i < count; ++i) {
      held[ids[i]] = true;
      flags[i] = dirtyFlag;
    }
    ++reserves;
  }
  void release(uint64_t count, const uint32_t* ids) override {
    for (uint64_t i = 0; i < count; ++i) held[ids[i]] = false;
  }
  void releaseIdleResources() override {}
  bool holdsAny() const {
    for (const bool one : held) {
      if (one) return true;
    }
    return false;
  }

  std::array<bool, 16> held{};
  int32_t dirtyFlag = 1;
  int reserves = 0;
};

class CompositeReservationMemoryTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // The look-ups go through the scripted descriptors of the base session.
    primary.policies = {{"IF0 Switch", 5}, {"A", 6}};
    secondary.policies = {{"IF0 Switch", 9}, {"B", 10}};
    if (GetParam()) {
      composite = std::make_unique<vq8217hal::CompositeReservationSession8415>(&primary, &secondary, 7);
    } else {
      composite = std::make_unique<reservationhal::CompositeReservationSession>(&primary, &secondary, 7);
    }
  }
  uint32_t token(const std::string& descriptor) {
    uint32_t id = 0;
    composite->findReservationPolicyID(descriptor.data(), descriptor.size(), &id);
    return id;
  }

  HoldingSession primary, secondary;
  std::unique_ptr<reservationhal::ReservationHALInterface> composite;
};

// A reservation refused for memory holds nothing on either side, whichever
// of its allocations failed; with memory to spare both sides hold their
// parts and the flags are merged.
TEST_P(CompositeReservationMemoryTest, AReservationRefusedForMemoryHoldsNothingOnEitherSide) {
  const uint32_t tokens[3] = {token(GetParam() ? "IF0 Switch" : "A"), token("IF0 Switch"),
                              token(GetParam() ? "IF0 Switch" : "B")};
  bool failedAfterThePrimaryReserved = false;
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    primary.held.fill(false);
    secondary.held.fill(false);
    primary.reserves = 0;
    int32_t flags[3] = {7, 7, 7};
    uint64_t info = 0;
    const bool refused = alloc::outOfMemoryAt(n, alloc::Scope::kThisThread,
                                              [&] { composite->reserve(3, tokens, flags, &info); });
    const bool fired = alloc::fired();
    ASSERT_EQ(refused, fired);
    if (!fired) {
      EXPECT_TRUE(primary.held[5] && secondary.held[9]);
      EXPECT_EQ(primary.held[6], !GetParam());
      EXPECT_EQ(secondary.held[10], !GetParam());
      EXPECT_EQ(flags[1], 1);
      break;
    }
    failedAfterThePrimaryReserved |= primary.reserves != 0;
    EXPECT_FALSE(primary.holdsAny()) << "the transceiver's part is held behind a refused reservation";
    EXPECT_FALSE(secondary.holdsAny());
  }
  EXPECT_FALSE(failedAfterThePrimaryReserved) << "an allocation came after the primary reserved";
}

INSTANTIATE_TEST_SUITE_P(BothVariants, CompositeReservationMemoryTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "SwitchModule" : "LOModule";
                         });

}  // namespace
