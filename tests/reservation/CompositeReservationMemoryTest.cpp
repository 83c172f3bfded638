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
  void reserve(uint64_t count, const uint32_t* ids, int32_t* flags, uint64_t* info) override {
    ++reserves;
    if (refuses) {
      *info = refusalInfo;
      VQERR_THROW_CODE(failure, "scripted");
    }
    for (uint64_t i = 0; i < count; ++i) {
      held[ids[i]] = true;
      flags[i] = dirtyFlag;
    }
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
  // A refusing session writes refusalInfo and throws `failure`.
  bool refuses = false;
  uint64_t refusalInfo = 0;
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

// Each session's dirty-flag list is made right before that session
// reserves. Memory running out before the primary reserved leaves both
// sides as they were; the secondary's list failing once the primary has
// reserved leaves the primary's part held (only a refusal by the secondary
// session is rolled back) and asks the secondary nothing. With memory to
// spare both sides hold their parts and the flags are merged.
TEST_P(CompositeReservationMemoryTest, EachSessionsFlagListIsMadeRightBeforeItReserves) {
  const uint32_t tokens[3] = {token(GetParam() ? "IF0 Switch" : "A"), token("IF0 Switch"),
                              token(GetParam() ? "IF0 Switch" : "B")};
  bool failedAfterThePrimaryReserved = false;
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    primary.held.fill(false);
    secondary.held.fill(false);
    primary.reserves = 0;
    secondary.reserves = 0;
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
    EXPECT_EQ(secondary.reserves, 0) << "the secondary was asked by a reservation refused for memory";
    EXPECT_FALSE(secondary.holdsAny());
    if (primary.reserves == 0) {
      EXPECT_FALSE(primary.holdsAny());
      continue;
    }
    failedAfterThePrimaryReserved = true;
    EXPECT_TRUE(primary.held[5]) << "the primary's part was given back";
  }
  EXPECT_TRUE(failedAfterThePrimaryReserved) << "the secondary's flag list was made before the primary reserved";
}

// A reservation that the secondary refuses: its error information is
// rewritten into the composite's token before the holder is recorded, so
// memory running out while the holder is recorded still hands the caller
// the token (-52000, the holder not recorded); with memory to spare the
// holder is recorded and can be described.
TEST_P(CompositeReservationMemoryTest, ARefusalsErrorInformationIsInTokensBeforeItsHolderIsRecorded) {
  const uint32_t onModule = token(GetParam() ? "IF0 Switch" : "B");
  const uint32_t tokens[1] = {onModule};
  secondary.refuses = true;
  secondary.refusalInfo = reservationhal::makeReserveErrorInfo(GetParam() ? 9 : 10, 33);
  const uint64_t translated = reservationhal::makeReserveErrorInfo(onModule, 33);
  bool refusedWhileRecording = false;
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    secondary.reserves = 0;
    int32_t flags[1] = {7};
    uint64_t info = 0;
    int32_t code = 0;
    const bool refused = alloc::outOfMemoryAt(n, alloc::Scope::kThisThread, [&] {
      try {
        composite->reserve(1, tokens, flags, &info);
      } catch (const vqerr::ExceptionBase& error) {
        code = error.status.code;
      }
    });
    if (!alloc::fired()) {
      EXPECT_EQ(code, secondary.failure);
      EXPECT_EQ(info, translated);
      char name[8];
      uint64_t size = sizeof name;
      EXPECT_EQ(vqtest::codeOf([&] { composite->findReservationClientIDDescriptor(33, name, &size); }), 0);
      break;
    }
    if (!refused || secondary.reserves == 0 || info != translated) continue;
    refusedWhileRecording = true;
    char name[8];
    uint64_t size = sizeof name;
    EXPECT_EQ(vqtest::codeOf([&] { composite->findReservationClientIDDescriptor(33, name, &size); }),
              vqtest::kSoftwareFault)
        << "a holder was recorded by a reservation refused for memory";
  }
  EXPECT_TRUE(refusedWhileRecording) << "no run ran out of memory after the token was written";
}

INSTANTIATE_TEST_SUITE_P(BothVariants, CompositeReservationMemoryTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "SwitchModule" : "LOModule";
                         });

}  // namespace
