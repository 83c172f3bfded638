#include "tests/alloc/FailingThreadStart.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>

namespace vqtest::threads {
namespace {

std::atomic<bool> failing{false};
std::atomic<uint64_t> refused{0};

using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// The start that this one stands in front of: the next in the lookup order
// (the sanitizer's in the sanitized twin, which links it, else the C
// library's).
Create next() noexcept {
  static const Create found = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  return found;
}

}  // namespace

void failThreadStarts(bool fail) noexcept { failing.store(fail, std::memory_order_release); }

uint64_t refusedThreadStarts() noexcept { return refused.load(std::memory_order_acquire); }

}  // namespace vqtest::threads

extern "C" __attribute__((visibility("default"))) int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                                                                     void* (*start)(void*), void* argument) noexcept {
  using namespace vqtest::threads;
  if (failing.load(std::memory_order_acquire)) {
    refused.fetch_add(1, std::memory_order_acq_rel);
    return EAGAIN;
  }
  const Create create = next();
  return create != nullptr ? create(thread, attributes, start, argument) : EAGAIN;
}
