#include "status/atut/Poller.h"

#include <cerrno>
#include <ctime>
#include <limits>

#include "status/vqapal/PlatformPort.h"

namespace atut {

namespace {

using sdihal::nVQAPAL000::platformPort;

constexpr uint64_t kPsPerNs = 1000;
constexpr uint64_t kNsPerMs = 1000000;
constexpr uint64_t kNsPerS = 1000000000;

// ns x 1000 plus one 1 ns tick, saturated at 64 bits.
uint64_t limitInPs(uint64_t ns) noexcept {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  if (ns > (kMax - kPsPerNs) / kPsPerNs) {
    return kMax;
  }
  return ns * kPsPerNs + kPsPerNs;
}

uint64_t monotonicNs() noexcept {
  timespec now{};
  if (platformPort().monotonicTime(&now) != 0) {
    return 0;
  }
  return static_cast<uint64_t>(now.tv_sec) * kNsPerS + static_cast<uint64_t>(now.tv_nsec);
}

// One sleep of the remaining time: whole milliseconds while at least one is
// left, the rest exactly, so that the last step does not spin. An interrupted
// sleep goes on with what it reports as left; any other failure returns and
// lets the caller look at the clock again.
void sleepOnce(uint64_t remainingNs) noexcept {
  const uint64_t step = remainingNs >= kNsPerMs ? remainingNs - remainingNs % kNsPerMs : remainingNs;
  timespec request{static_cast<time_t>(step / kNsPerS), static_cast<long>(step % kNsPerS)};
  timespec left{};
  while (platformPort().nanosleep(&request, &left) != 0 && errno == EINTR) {
    request = left;
  }
}

}  // namespace

Poller::Poller(uint64_t limitNs, bool sleepOutRemainder) noexcept
    : limitPs_(limitInPs(limitNs)), sleepOutRemainder_(sleepOutRemainder) {
  start();
}

Poller::~Poller() {
  if (sleepOutRemainder_) {
    sleepUntilDeadline();
  }
}

uint64_t Poller::nowPs() noexcept { return monotonicNs() * kPsPerNs; }

uint64_t Poller::nowNs() noexcept { return monotonicNs(); }

void Poller::start() noexcept {
  if (!running_) {
    startPs_ = nowPs();
    running_ = true;
  }
}

void Poller::stop() noexcept {
  if (running_) {
    accumulatedPs_ = elapsedPs();
    running_ = false;
  }
}

uint64_t Poller::elapsedPs() const noexcept {
  if (!running_) {
    return accumulatedPs_;
  }
  // The difference of two readings is the time between them also when the
  // picosecond clock has wrapped in between.
  return accumulatedPs_ + (nowPs() - startPs_);
}

uint64_t Poller::remainingNs() const noexcept {
  const uint64_t elapsed = elapsedPs();
  return elapsed >= limitPs_ ? 0 : (limitPs_ - elapsed) / kPsPerNs;
}

void Poller::sleepUntilDeadline() const noexcept {
  for (uint64_t left = remainingNs(); !timedOut(); left = remainingNs()) {
    sleepOnce(left == 0 ? 1 : left);
  }
}

void Poller::sleepFor(uint64_t durationNs) noexcept {
  const uint64_t start = monotonicNs();
  for (uint64_t passed = 0; passed <= durationNs; passed = monotonicNs() - start) {
    sleepOnce(durationNs - passed + 1);
  }
}

}  // namespace atut
