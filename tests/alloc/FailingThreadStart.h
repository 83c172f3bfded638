// Thread starts and thread keys as the test executable sees them: linked into
// a test executable, it stands in for the process's pthread_create (the one
// the C++ library's std::thread calls, in the library loaded with dlopen
// too), pthread_key_create and pthread_key_delete.
// - While told to, every thread start is refused with EAGAIN, starting
//   nothing, for tests of what the library does in a process at its thread
//   limit; otherwise the start is handed on.
// - The threads and the keys that the library scope's object makes
//   (FailingAllocator.h's useLibraryScope, told as its allocations are) are
//   noted, so that a test counts the library's own, whatever the C library
//   or a sanitizer's runtime start and make beside them.
#pragma once
#include <sys/types.h>

#include <cstddef>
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

// Whether the kernel shows the thread of the process still running: listed,
// and neither ending (PF_EXITING, set as a thread's end begins, before a
// join of it can return) nor ended. A thread that was joined is listed for
// a moment after its join, as ending.
bool threadRuns(pid_t thread);

// The library's threads that run: started (counted from the start on) and
// not yet ending (threadRuns).
size_t libraryThreads();
// Whether libraryThreads() is count now; false, with the ids of those that
// run reported, when it is not. Asked after the library's call or unload
// returned, no wait is needed: a thread that the call joined ends before.
bool libraryThreadsBackTo(size_t count);

// The thread keys that the library made and has not deleted.
size_t libraryKeys() noexcept;
// The keys that the library made since the process began.
uint64_t libraryKeysMade() noexcept;

}  // namespace vqtest::threads
