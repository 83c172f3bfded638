// The deadline poller of the settle waits: limits, elapsed and remaining
// time, pausing, and sleeps that last at least what they were asked, on the
// platform's monotonic clock (here the simulated one, at real speed or
// faster).
#include <gtest/gtest.h>

#include <chrono>

#include "status/atut/Poller.h"
#include "tests/support/ClockWrap.h"
#include "tests/sim/SimFixture.h"
#include "vqsim.h"

namespace vqtest {
namespace {

constexpr uint64_t kMs = 1000000;

class PollerTest : public SimFixture {
 protected:
  void TearDown() override {
    vqsim_setClock(VQSIM_TIME_SCRIPTED, 1);
    SimFixture::TearDown();
  }
};

TEST_F(PollerTest, LimitElapsedAndRemainingFollowTheClock) {
  // A limit well beyond the 5 ms slept. What a reading may be is bounded by
  // the time this thread saw pass on the same clock, which a loaded machine
  // stretches.
  constexpr uint64_t kLimit = 200 * kMs;
  const uint64_t before = atut::Poller::nowNs();
  atut::Poller poller(kLimit);
  const bool timedOutAtOnce = poller.timedOut();
  const uint64_t remaining = poller.remainingNs();
  const uint64_t passed = atut::Poller::nowNs() - before;
  if (passed < kLimit) {
    EXPECT_FALSE(timedOutAtOnce);
  }
  EXPECT_LE(remaining, kLimit);
  EXPECT_GE(remaining + passed, kLimit) << passed << " ns passed";
  atut::Poller::sleepFor(5 * kMs);
  EXPECT_GE(poller.elapsedNs(), 5 * kMs);
  poller.stop();
  const uint64_t paused = poller.elapsedNs();
  atut::Poller::sleepFor(30 * kMs);
  EXPECT_EQ(poller.elapsedNs(), paused) << "a stopped poller does not age";
  EXPECT_EQ(poller.timedOut(), paused >= kLimit) << paused << " ns elapsed";
  poller.start();
  poller.sleepUntilDeadline();
  EXPECT_TRUE(poller.timedOut());
  EXPECT_EQ(poller.remainingNs(), 0u);
  EXPECT_GE(poller.elapsedNs(), kLimit);
}

TEST_F(PollerTest, SleepsLastAtLeastTheAskedTime) {
  for (uint64_t ns : {uint64_t{0}, uint64_t{300000}, 3 * kMs + 1}) {
    const uint64_t before = atut::Poller::nowPs();
    atut::Poller::sleepFor(ns);
    EXPECT_GT(atut::Poller::nowPs() - before, ns * 1000) << ns;
  }
}

TEST_F(PollerTest, AFasterSimulatedClockShortensTheWaits) {
  ASSERT_EQ(vqsim_setClock(VQSIM_TIME_SCRIPTED, 1000), 0);
  const auto start = std::chrono::steady_clock::now();
  atut::Poller poller(10000 * kMs, true);  // ten seconds, slept out when it ends
  atut::Poller::sleepFor(2000 * kMs);
  EXPECT_GE(poller.elapsedNs(), 2000 * kMs);
  poller.sleepUntilDeadline();
  EXPECT_TRUE(poller.timedOut());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(vqsim_setClock(VQSIM_TIME_SCRIPTED, 0), -EINVAL);
}

// A poller started 5 ms before the picosecond clock reading wraps measures
// the time since its start across the wrap: it runs out after its 20 ms, not
// never (in a child process: the simulated clock is not moved back).
TEST_F(PollerTest, APollerStartedJustBeforeThePicosecondClockWrapsRunsOut) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto child = []() -> std::string {
    if (!moveClockBeforePicosecondWrap(5 * kMs)) return "the clock was not moved\n";
    const auto start = std::chrono::steady_clock::now();
    atut::Poller poller(20 * kMs);
    std::string problems;
    if (poller.timedOut() || poller.remainingNs() < 10 * kMs) problems += "ran out at once\n";
    while (!poller.timedOut() && std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
      atut::Poller::sleepFor(kMs);
    }
    if (atut::Poller::nowNs() < kPicosecondWrapNs) problems += "the wrap was not passed\n";
    if (!poller.timedOut() || poller.elapsedNs() < 20 * kMs || poller.remainingNs() != 0) {
      problems += "timed out " + std::to_string(poller.timedOut()) + ", elapsed " +
                  std::to_string(poller.elapsedNs()) + " ns\n";
    }
    return problems;
  };
  EXPECT_EXIT(exitWithProblems(child()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vqtest
