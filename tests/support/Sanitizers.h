// Whether a sanitizer's runtime is in the process, asked at run time: a test
// executable's sources are compiled once, and the same objects are linked
// with and without the sanitizer runtimes.
#pragma once

extern "C" {
void __asan_init() __attribute__((weak));
void __tsan_init() __attribute__((weak));
void __lsan_disable() __attribute__((weak));
void __lsan_enable() __attribute__((weak));
}

namespace vqtest {

// AddressSanitizer's or ThreadSanitizer's allocator serves the process (it
// stops the process on impossible sizes instead of failing the allocation).
inline bool underSanitizerAllocator() { return __asan_init != nullptr || __tsan_init != nullptr; }

// ThreadSanitizer's runtime is in the process.
inline bool underThreadSanitizer() { return __tsan_init != nullptr; }

// Leaks made while one lives are not reported (allocations the C library
// keeps for the process's life).
class LeakCheckPause {
 public:
  LeakCheckPause() {
    if (__lsan_disable != nullptr) __lsan_disable();
  }
  ~LeakCheckPause() {
    if (__lsan_enable != nullptr) __lsan_enable();
  }
  LeakCheckPause(const LeakCheckPause&) = delete;
  LeakCheckPause& operator=(const LeakCheckPause&) = delete;
};

}  // namespace vqtest
