// A test thread that cannot hang the test run: it is joined within a limit,
// and when it has not ended by then the test fails and the process ends.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

namespace vqtest {

inline constexpr std::chrono::seconds kThreadLimit{10};

class BoundedThread {
 public:
  explicit BoundedThread(std::function<void()> body)
      : done_(finished_.get_future()), thread_([this, body = std::move(body)] {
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

 private:
  std::promise<void> finished_;
  std::future<void> done_;
  std::thread thread_;
};

}  // namespace vqtest
