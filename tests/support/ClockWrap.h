// Waits that run across the wrap of the picosecond clock reading
// (atut::Poller::nowPs: monotonic nanoseconds x 1000 in 64 bits, which wraps
// after about 213.5 days of uptime), on the simulated platform's clock.
//
// Moving the simulated clock on cannot be undone, so a case runs in a child
// process of its own:
//
//   GTEST_FLAG_SET(death_test_style, "threadsafe");
//   EXPECT_EXIT(vqtest::exitWithProblems([] { ...; return problems; }()),
//               ::testing::ExitedWithCode(0), "");
//
// The body collects what went wrong as text; the child prints it and exits
// with 1, or exits with 0 when it is empty.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "status/atut/Poller.h"
#include "vqsim.h"

namespace vqtest {

// The first nanosecond reading whose picosecond reading wraps.
inline constexpr uint64_t kPicosecondWrapNs = UINT64_MAX / 1000 + 1;

// Moves the simulated monotonic clock on to aheadNs nanoseconds before the
// wrap; false when the clock is already past that point or cannot be moved.
inline bool moveClockBeforePicosecondWrap(uint64_t aheadNs) {
  const uint64_t now = atut::Poller::nowNs();
  if (now + aheadNs >= kPicosecondWrapNs) return false;
  return vqsim_advanceClock(kPicosecondWrapNs - aheadNs - now) == 0;
}

[[noreturn]] inline void exitWithProblems(const std::string& problems) {
  if (!problems.empty()) std::fputs(problems.c_str(), stderr);
  ::_exit(problems.empty() ? 0 : 1);
}

}  // namespace vqtest
