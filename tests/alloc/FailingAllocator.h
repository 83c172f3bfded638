// A replacement of the global operator new (every form, the nothrow ones
// included) that fails one chosen allocation, for tests of what the library
// does when memory runs out. Linked into a test executable it serves the
// whole process: the test code, the library's components or the library
// loaded with dlopen, and the simulated platform. In the sanitized twin it
// also stands in for the sanitizer's operator new; its memory comes from
// malloc, which the sanitizer still checks and leak-checks.
//
// Counting starts when a plan is armed and ends when its allocation has
// failed (or the plan is disarmed). The N-th counted allocation from then on
// is the first candidate; it fails when the plan's scope takes it, else the
// next counted allocation that the scope takes fails instead.
#pragma once
#include <cstdint>

namespace vqtest::alloc {

enum class Scope {
  // Every allocation of the thread that armed the plan.
  kThisThread,
  // Allocations made on behalf of the library loaded with
  // useLibraryScope(), on any thread: the innermost caller that lies in an
  // object of the build tree (the library, the simulated platform and its
  // stand-ins, the test executable) is the library. The simulated platform
  // stands for the kernel and the platform's own libraries, whose memory is
  // not the library's to run out of; test code runs out of nothing.
  kLibrary,
};

// The library scope's object: the one holding this address (any function of
// the library, a resolved export for instance).
void useLibraryScope(const void* addressInLibrary);

// Counts allocations from now; the n-th (1 = the next one) is the first
// candidate to fail. n = 0 disarms.
void failAt(uint64_t n, Scope scope);
void disarm();
// Whether the armed plan's allocation failed (stays true until the next failAt).
bool fired();
// Allocations counted since the plan was armed (all threads for kLibrary).
uint64_t counted();

// Allocations made through operator new and not yet given back.
int64_t liveAllocations();

}  // namespace vqtest::alloc
