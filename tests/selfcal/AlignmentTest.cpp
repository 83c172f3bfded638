// The LO daisy-chain alignment: arguments pass through to the group
// library's entry, results map to codes, an alignment that ends within the
// limit gives its result, and a late one is waited for and then reported as
// a time-out. The limit is read from the simulated monotonic clock, which the
// tests move on.
#include <chrono>
#include <future>
#include <thread>

#include "tests/selfcal/SelfCalTestSupport.h"

namespace vqtest {
namespace {

constexpr const char* kAlign = "vqTRX2Cal_ExtLoAlignment";

class Alignment : public SelfCalFixture {};

TEST_F(Alignment, ArgumentsPassThroughAndResultsMapToCodes) {
  int a = 0;
  int b = 0;
  int c = 0;
  struct Case {
    int32_t result;
    int32_t expected;
  };
  for (const Case& r : {Case{0, 0}, Case{5, 0}, Case{-1, -1}}) {
    vqsim_reset();
    vqsim_selfcalSetResult(kAlign, r.result);
    EXPECT_EQ(AlignLODaisyChain8217(1, &a, &b, 3, &c, 2.5, -1e9), r.expected);
    const auto made = calls(kAlign);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_STREQ(made[0].library, "vqTRXGroupBSelfCal");
    EXPECT_EQ(made[0].flag, 1);
    EXPECT_EQ(made[0].pointers[0], reinterpret_cast<uintptr_t>(&a));
    EXPECT_EQ(made[0].pointers[1], reinterpret_cast<uintptr_t>(&b));
    EXPECT_EQ(made[0].pointers[2], reinterpret_cast<uintptr_t>(&c));
    EXPECT_EQ(made[0].steps, 3);
    EXPECT_EQ(made[0].values[0], 2.5);
    EXPECT_EQ(made[0].values[1], -1e9);
  }
}

TEST_F(Alignment, FailuresOfTheEntry) {
  vqsim_selfcalThrow(kAlign, 1);
  EXPECT_EQ(AlignLODaisyChain8217(0, nullptr, nullptr, 0, nullptr, 0, 0), -52003);
  vqsim_selfcalThrow(kAlign, 0);
  ASSERT_EQ(vqsim_libRemoveEntry("vqTRXGroupBSelfCal", kAlign), 0);
  EXPECT_EQ(AlignLODaisyChain8217(0, nullptr, nullptr, 0, nullptr, 0, 0), -52005);
  EXPECT_EQ(calls().size(), 1u);  // only the first
}

// Starts a call on a thread of its own and waits until it has reached the
// entry.
std::future<int32_t> startHeldCall() {
  auto call = std::async(std::launch::async, [] { return AlignLODaisyChain8217(0, nullptr, nullptr, 0, nullptr, 0, 0); });
  EXPECT_EQ(vqsim_selfcalWaitForCalls(1, kCallWaitMs), 0);
  return call;
}

// Many of the call's 5 ms slices of real time, so that it has looked at the
// clock again before the test goes on.
void letTheCallLookAtTheClock() { std::this_thread::sleep_for(std::chrono::milliseconds(500)); }

TEST_F(Alignment, ALateAlignmentIsWaitedForThenTimesOut) {
  ASSERT_EQ(vqsim_selfcalHold(kAlign), 0);
  vqsim_selfcalSetResult(kAlign, 5);
  auto call = startHeldCall();
  ASSERT_EQ(vqsim_advanceClock(601000000000ull), 0);  // the 600 s have passed
  letTheCallLookAtTheClock();
  EXPECT_EQ(call.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);  // still waiting for it
  ASSERT_EQ(vqsim_selfcalRelease(kAlign), 0);
  EXPECT_EQ(call.get(), -52007);
}

// Whether or not the call looked at the clock between the limit and the
// entry's return, an entry that returned after the limit is late.
TEST_F(Alignment, AnAlignmentEndingAfterTheLimitIsLateWhenEverTheCallLooks) {
  ASSERT_EQ(vqsim_selfcalHold(kAlign), 0);
  vqsim_selfcalSetResult(kAlign, 5);
  auto call = startHeldCall();
  ASSERT_EQ(vqsim_advanceClock(601000000000ull), 0);
  ASSERT_EQ(vqsim_selfcalRelease(kAlign), 0);
  EXPECT_EQ(call.get(), -52007);
}

TEST_F(Alignment, AnAlignmentEndingWithinTheLimitGivesItsResult) {
  for (const int32_t result : {5, -1}) {
    SCOPED_TRACE(result);
    vqsim_reset();
    ASSERT_EQ(vqsim_selfcalHold(kAlign), 0);
    vqsim_selfcalSetResult(kAlign, result);
    auto call = startHeldCall();
    ASSERT_EQ(vqsim_advanceClock(540000000000ull), 0);  // a minute short of the 600 s
    letTheCallLookAtTheClock();
    EXPECT_EQ(call.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    ASSERT_EQ(vqsim_selfcalRelease(kAlign), 0);
    EXPECT_EQ(call.get(), result < 0 ? result : 0);
  }
}

}  // namespace
}  // namespace vqtest
