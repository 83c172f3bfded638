#include "sim/src/CEntry.h"
#include "sim/src/SimClock.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

#include "vqsim.h"

namespace vqsim {

namespace {

constexpr uint64_t kNsPerS = 1000000000;

// How simulated delays and the simulated platform's wait limits behave.
std::atomic<uint32_t> gTimeMode{VQSIM_TIME_SCRIPTED};

uint64_t realNs() noexcept {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * kNsPerS + static_cast<uint64_t>(now.tv_nsec);
}

// simulated = real + skew. Between sleeps the simulated clock runs at real
// speed; a sleep lasts 1/factor of the asked time and then moves the clock on
// by the rest, so that it has advanced by the whole asked time. A process
// that is held up between two polls therefore never sees its time limit run
// out factor times faster than the polls it was given.
struct tClock {
  std::mutex mutex;
  uint64_t skew = 0;
  uint32_t factor = 1;

  static tClock& instance() {
    static tClock* const clock = new tClock();
    return *clock;
  }
  uint64_t nowLocked(uint64_t real) const noexcept { return real + skew; }
  void rescale(uint32_t newFactor) {
    std::lock_guard lock(mutex);
    factor = newFactor;
  }
  uint32_t currentFactor() {
    std::lock_guard lock(mutex);
    return factor;
  }
  void advance(uint64_t ns) {
    std::lock_guard lock(mutex);
    skew += ns;
  }
  // false, and no change, when the clock would pass the end of its range.
  bool advanceWithin(uint64_t ns, uint64_t real) {
    std::lock_guard lock(mutex);
    if (ns > UINT64_MAX - nowLocked(real)) return false;
    skew += ns;
    return true;
  }
};

timespec fromNs(uint64_t ns) noexcept {
  return timespec{static_cast<time_t>(ns / kNsPerS), static_cast<long>(ns % kNsPerS)};
}
uint64_t toNs(const timespec& t) noexcept {
  return static_cast<uint64_t>(t.tv_sec) * kNsPerS + static_cast<uint64_t>(t.tv_nsec);
}

}  // namespace

int simMonotonicTime(timespec* now) {
  if (now == nullptr) {
    errno = EFAULT;
    return -1;
  }
  tClock& clock = tClock::instance();
  std::lock_guard lock(clock.mutex);
  *now = fromNs(clock.nowLocked(realNs()));
  return 0;
}

int simNanosleep(const timespec* request, timespec* remaining) {
  if (request == nullptr || request->tv_nsec < 0 || request->tv_nsec >= static_cast<long>(kNsPerS) ||
      request->tv_sec < 0) {
    errno = request == nullptr ? EFAULT : EINVAL;
    return -1;
  }
  const uint32_t factor = tClock::instance().currentFactor();
  const uint64_t asked = toNs(*request);
  const uint64_t realAsked = (asked + factor - 1) / factor;
  const timespec real = fromNs(realAsked);
  timespec left{};
  const int result = ::nanosleep(&real, &left);
  if (result != 0) {
    if (remaining != nullptr) {
      *remaining = fromNs(toNs(left) * factor);
    }
    return result;
  }
  if (factor > 1) {
    tClock::instance().advance(asked - realAsked);
  }
  return result;
}

void resetTimeScale() noexcept {
  tClock::instance().rescale(1);
  gTimeMode = VQSIM_TIME_SCRIPTED;
}

}  // namespace vqsim

extern "C" {

VQSIM_API int32_t vqsim_setClock(uint32_t mode, uint32_t factor) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (mode > VQSIM_TIME_NEVER || factor == 0) {
      return -EINVAL;
    }
    vqsim::tClock::instance().rescale(factor);
    vqsim::gTimeMode = mode;
    return 0;
  });
}

VQSIM_API int32_t vqsim_advanceClock(uint64_t ns) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return vqsim::tClock::instance().advanceWithin(ns, vqsim::realNs()) ? 0 : -ERANGE;
  });
}

VQSIM_API int32_t vqsim_clock(uint32_t* mode, uint32_t* factor) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (mode != nullptr) *mode = vqsim::gTimeMode.load();
    if (factor != nullptr) *factor = vqsim::tClock::instance().currentFactor();
    return 0;
  });
}

}  // extern "C"

