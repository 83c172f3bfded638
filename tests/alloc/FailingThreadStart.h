// Thread starts that fail, for tests of what the library does in a process
// at its thread limit: linked into a test executable, it stands in for the
// process's pthread_create (the one the C++ library's std::thread calls, in
// the library loaded with dlopen too) and, while told to, refuses every
// start with EAGAIN, starting nothing; otherwise it hands the start on.
#pragma once
#include <cstdint>

namespace vqtest::threads {

// Whether thread starts fail from now on.
void failThreadStarts(bool fail) noexcept;
// The starts refused since the process began.
uint64_t refusedThreadStarts() noexcept;

// Refuses every thread start while it lives.
class ThreadStartsFail {
 public:
  ThreadStartsFail() noexcept { failThreadStarts(true); }
  ~ThreadStartsFail() { failThreadStarts(false); }
  ThreadStartsFail(const ThreadStartsFail&) = delete;
  ThreadStartsFail& operator=(const ThreadStartsFail&) = delete;
};

}  // namespace vqtest::threads
