// The LO daisy-chain alignment: arguments pass through to the group
// library's entry, results map to codes, and a late alignment is waited for
// and then reported as a time-out.
#include <future>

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

TEST_F(Alignment, ALateAlignmentIsWaitedForThenTimesOut) {
  ASSERT_EQ(vqsim_selfcalHold(kAlign), 0);
  ASSERT_EQ(vqsim_setClock(VQSIM_TIME_SCRIPTED, 100000), 0);  // 600 s in 6 ms
  auto call = std::async(std::launch::async, [] { return AlignLODaisyChain8217(0, nullptr, nullptr, 0, nullptr, 0, 0); });
  ASSERT_EQ(vqsim_selfcalWaitForCalls(1, 5000), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // well past the simulated limit
  EXPECT_EQ(call.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);  // still waiting for it
  ASSERT_EQ(vqsim_selfcalRelease(kAlign), 0);
  EXPECT_EQ(call.get(), -52007);
}

}  // namespace
}  // namespace vqtest
