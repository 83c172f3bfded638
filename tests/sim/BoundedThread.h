// A test thread that cannot hang the test run: it is joined within a limit,
// and when it has not ended by then the test fails and the process ends.
#pragma once
#include <gtest/gtest.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <initializer_list>
#include <thread>

#include "tests/support/BlockedThread.h"

namespace vqtest {

// How long a test waits for a thread to get where it must get (a wait that a
// change or a stop ends, a body that returns): some thousand times what that
// takes on a loaded machine of two cores under ThreadSanitizer, so that only
// a thread that never gets there misses it.
inline constexpr std::chrono::seconds kThreadLimit{30};

class BoundedThread {
 public:
  explicit BoundedThread(std::function<void()> body)
      : done_(finished_.get_future()), thread_([this, body = std::move(body)] {
          id_.store(currentThreadId());
          try {
            body();
          } catch (...) {
            ADD_FAILURE() << "test thread ended by an exception";
          }
          finished_.set_value();
        }) {}

  ~BoundedThread() {
    if (!endsWithin(kThreadLimit)) {
      ADD_FAILURE() << "test thread still running after " << kThreadLimit.count() << " s";
      std::fflush(stdout);
      std::abort();
    }
    thread_.join();
  }

  BoundedThread(const BoundedThread&) = delete;
  BoundedThread& operator=(const BoundedThread&) = delete;

  // Whether the body has returned within the limit.
  bool endsWithin(std::chrono::milliseconds limit) {
    return done_.wait_for(limit) == std::future_status::ready;
  }

  // Whether the body's thread sleeps inside one of the system calls (see
  // tests/support/BlockedThread.h) within the limit: a check made after it
  // finds the body blocked there on a loaded machine too.
  bool blocksIn(std::initializer_list<long> calls) {
    const auto deadline = std::chrono::steady_clock::now() + kThreadLimit;
    while (id_.load() == 0) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::yield();
    }
    return waitUntilBlockedIn(id_.load(), calls);
  }

 private:
  std::atomic<pid_t> id_{0};
  std::promise<void> finished_;
  std::future<void> done_;
  std::thread thread_;
};

}  // namespace vqtest
