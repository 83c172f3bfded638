// Threads that each run one call and then stay parked, with what the call
// left them (a thread's block of the handle table, say), until the object
// goes.
#pragma once
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace vqtest {

class ParkedThreads {
 public:
  ParkedThreads() = default;
  ParkedThreads(const ParkedThreads&) = delete;
  ParkedThreads& operator=(const ParkedThreads&) = delete;
  ~ParkedThreads() {
    release_ = true;
    for (std::thread& thread : threads_) thread.join();
  }

  // Runs call on a new thread and returns once it has run; the thread stays.
  template <class Call>
  void run(Call&& call) {
    std::atomic<bool> done{false};
    threads_.emplace_back([&] {
      call();
      done = true;
      while (!release_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!done.load()) std::this_thread::yield();
  }

 private:
  std::atomic<bool> release_{false};
  std::vector<std::thread> threads_;
};

}  // namespace vqtest
