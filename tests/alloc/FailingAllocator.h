// A replacement of the global operator new (every form, the nothrow ones
// included) that fails one chosen allocation, for tests of what the library
// does when memory runs out. Linked into a test executable it serves the
// whole process: the test code, the library's components or the library
// loaded with dlopen, and the simulated platform. In the sanitized twin it
// also stands in for the sanitizer's operator new; its memory comes from
// malloc, which the sanitizer still checks and leak-checks.
//
// A plan counts the allocations its scope takes from when it is armed; the
// n-th fails (operator new throws std::bad_alloc, the nothrow forms give
// null), and the plan is spent.
//
// A plan may count malloc, calloc and realloc as well (the process's own,
// which the test executable replaces with forwarders): C libraries that the
// library calls, an interpreter on its default allocator or the C library's
// own files and directories, take their memory there. A failing one gives
// null with errno ENOMEM. A realloc that does not grow its block is no
// allocation: it is not counted and never fails.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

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
// The library scope's object named by the path it is (or will be) opened
// with, for allocations made while it loads and unloads: the object whose
// loaded name is that path, wherever and however often it is mapped. Call
// again after each dlopen or dlclose of it, so that where it lies is known.
void useLibraryScope(const char* path);

// What a plan counts.
enum class Family {
  kOperatorNew,  // the forms of operator new (and cMalloc below)
  kWithMalloc,   // those, and malloc, calloc and realloc
};

// Arms a plan: the n-th allocation from now that the scope takes fails.
// n = 0 arms nothing.
void failAt(uint64_t n, Scope scope, Family family = Family::kOperatorNew);
// Arms a plan that counts only operator new's allocations of at least that
// many bytes: the first of them fails.
void failFirstOfAtLeast(size_t bytes, Scope scope);
void disarm();

// Calls call with the n-th allocation of the scope failing, then disarms;
// whether call threw std::bad_alloc (fired() tells whether the plan's
// allocation failed). Other exceptions pass on, the plan disarmed. (A
// template: wrapping the call would allocate.)
template <class Call>
bool outOfMemoryAt(uint64_t n, Scope scope, Call&& call) {
  struct Disarm {
    ~Disarm() { disarm(); }
  } disarmed;
  failAt(n, scope);
  try {
    call();
  } catch (const std::bad_alloc&) {
    return true;
  }
  return false;
}
// Whether the armed plan's allocation failed (stays true until the next failAt).
bool fired();
// Allocations the plan counted since it was armed.
uint64_t counted();
// The allocations this thread makes in call, none failing.
template <class Call>
uint64_t allocationsOf(Call&& call) {
  failAt(UINT64_MAX, Scope::kThisThread);
  call();
  const uint64_t made = counted();
  disarm();
  return made;
}
// Plans armed so far (failAt calls).
uint64_t planNumber();
// The size the failed allocation asked for (0 when none failed): what it
// was for, told by what it is rather than by where it was made.
size_t failedAllocationSize();
// Whether the failed allocation was made on the calling thread.
bool failedOnThisThread();

// The size std::make_shared<T> asks for, whatever T's constructors: its
// block holds a T's bytes, placed by their size and alignment alone, and
// the counts. An object made that way is told by it among the allocations
// of a call (failedAllocationSize), where no optimiser can hide it.
template <class T>
size_t sharedBlockSize() {
  struct Same {
    alignas(T) unsigned char bytes[sizeof(T)];
  };
  size_t size = 0;
  failAt(1, Scope::kThisThread);
  try {
    (void)std::make_shared<Same>();
  } catch (const std::bad_alloc&) {
    size = failedAllocationSize();
  }
  disarm();
  return size;
}

// malloc and free for the allocation hooks of a C library that the library
// calls (cJSON's): an allocation there counts, and fails, as one made by the
// code that called into the C library, and a failure sets errno to ENOMEM
// as malloc's does. Blocks of cMalloc go back through cFree only.
void* cMalloc(size_t size);
void cFree(void* block);

// The library scope's allocations not yet given back.
int64_t liveLibraryAllocations();

// Whether a function of the test executable that stands in for one of the C
// library's (a thread's start, a thread key's creation) was called on behalf
// of the library scope's object, told as an allocation is (Scope::kLibrary).
// The stand-in passes its own __builtin_frame_address(0) and
// __builtin_return_address(0).
bool calledForLibrary(void* frameAddress, void* returnAddress);

// The functions of the library scope's object that the failed allocation
// was made in, innermost first, by their (mangled) names in the object's
// symbol table; empty when the library's file has none. For failure
// messages only: an optimiser folds functions into their callers, so which
// names show depends on the build, and no test decides anything by them
// (where a failure fell is told by what the test sees: the calls around it,
// the state it left, the failed allocation's size).
std::vector<std::string> failedInLibrary();
// The same, demangled, one per line: where the failure happened.
std::string failureSite();

}  // namespace vqtest::alloc
