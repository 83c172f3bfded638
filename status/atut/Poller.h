// A deadline poller on the monotonic clock of the platform port: hardware
// waits start one with a time limit, poll the device, sleep between polls
// and ask whether the limit has been reached.
//
// Durations are given in nanoseconds. Inside, time is kept in picoseconds
// (the clock's nanoseconds x 1000), and every limit is lengthened by one
// clock tick (1 ns) so that a wait never ends before the time it was given.
#pragma once
#include <cstdint>

namespace atut {

class Poller {
 public:
  // Starts at once. With sleepOutRemainder, the destructor sleeps until the
  // limit has been reached.
  explicit Poller(uint64_t limitNs, bool sleepOutRemainder = false) noexcept;
  ~Poller();
  Poller(const Poller&) = delete;
  Poller& operator=(const Poller&) = delete;

  // Starting again keeps the time accumulated so far; stopping adds the
  // time of the current run to it.
  void start() noexcept;
  void stop() noexcept;
  bool running() const noexcept { return running_; }

  uint64_t elapsedNs() const noexcept { return elapsedPs() / kPsPerNs; }
  // The limit minus the elapsed time, 0 once it has passed.
  uint64_t remainingNs() const noexcept;
  bool timedOut() const noexcept { return elapsedPs() >= limitPs_; }

  // Sleeps until the limit has been reached (returns at once when it has).
  void sleepUntilDeadline() const noexcept;

  // Sleeps at least durationNs on the monotonic clock; an interrupted sleep
  // goes on with the time that is left.
  static void sleepFor(uint64_t durationNs) noexcept;
  // The monotonic clock in picoseconds: nanoseconds x 1000, modulo 2^64, so
  // it wraps about every 213 days of uptime. Compare two readings only by
  // their difference (later - earlier), which stays right across a wrap.
  static uint64_t nowPs() noexcept;
  // The same clock in nanoseconds (no wrap within any real uptime); deadlines
  // kept as points in time are kept on this one.
  static uint64_t nowNs() noexcept;

 private:
  static constexpr uint64_t kPsPerNs = 1000;
  uint64_t elapsedPs() const noexcept;

  uint64_t startPs_ = 0;
  uint64_t accumulatedPs_ = 0;
  bool running_ = false;
  uint64_t limitPs_;
  bool sleepOutRemainder_;
};

}  // namespace atut
