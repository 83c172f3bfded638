#include "tests/alloc/FailingThreadStart.h"

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/alloc/FailingAllocator.h"
#include "tests/support/ThreadEnd.h"

// What the stand-ins hand on to: the sanitizer's thread start where its
// runtime is linked into the executable (the executable's own pthread_create
// stands in front of it, and the next in the lookup order is the C
// library's), and the C library's key creation, reached by its own name, as
// a sanitizer's runtime makes a key while it starts, before anything can be
// looked up.
extern "C" {
int __interceptor_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) noexcept
    __attribute__((weak));
int __pthread_key_create(pthread_key_t*, void (*)(void*)) noexcept;
}

namespace vqtest::threads {
namespace {

std::atomic<bool> failing{false};
std::atomic<uint64_t> refused{0};

using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
using DeleteKey = int (*)(pthread_key_t);

Create nextCreate() noexcept {
  static const Create found = __interceptor_pthread_create != nullptr
                                  ? &__interceptor_pthread_create
                                  : reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  return found;
}

DeleteKey nextDeleteKey() noexcept {
  static const DeleteKey found = reinterpret_cast<DeleteKey>(dlsym(RTLD_NEXT, "pthread_key_delete"));
  return found;
}

// A thread that the library started: its word is 0 while the record is
// free, kTaken while the thread starts, and kTaken with the thread's id once
// it runs. A record goes back once the kernel no longer lists its thread.
constexpr uint64_t kTaken = uint64_t{1} << 32;
struct Started {
  std::atomic<uint64_t> word{0};
  void* (*start)(void*) = nullptr;
  void* argument = nullptr;
};
constexpr size_t kRecords = 256;
Started started[kRecords];

pid_t idOf(uint64_t word) { return static_cast<pid_t>(word & (kTaken - 1)); }

bool listed(uint64_t word) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d", static_cast<int>(idOf(word)));
  return access(path, F_OK) == 0;
}

// Lets go of the records of threads that the kernel no longer lists; the
// library's threads that still run (a thread that starts counts; one that
// ends does not), with their ids into `ids` when given.
size_t stillRunning(std::string* ids = nullptr) {
  size_t running = 0;
  for (Started& record : started) {
    uint64_t word = record.word.load(std::memory_order_acquire);
    if (word == 0) continue;
    if (word == kTaken || threadRuns(idOf(word))) {
      ++running;
      if (ids != nullptr) *ids += word == kTaken ? " (starting)" : " " + std::to_string(idOf(word));
      continue;
    }
    if (!listed(word)) record.word.compare_exchange_strong(word, 0, std::memory_order_acq_rel);
  }
  return running;
}

Started* takeRecord() {
  for (int attempt = 0; attempt < 2; ++attempt) {
    for (Started& record : started) {
      uint64_t free = 0;
      if (record.word.compare_exchange_strong(free, kTaken, std::memory_order_acq_rel)) return &record;
    }
    stillRunning();
  }
  std::fprintf(stderr, "more than %zu threads of the library at once\n", kRecords);
  std::abort();
}

void* startNoted(void* argument) {
  Started& record = *static_cast<Started*>(argument);
  void* (*const start)(void*) = record.start;
  void* const startArgument = record.argument;
  record.word.store(kTaken | static_cast<uint32_t>(gettid()), std::memory_order_release);
  return start(startArgument);
}

// The keys the library made (a key is below PTHREAD_KEYS_MAX).
constexpr size_t kKeys = 1024;
std::atomic<bool> libraryKey[kKeys];
std::atomic<uint64_t> keysMade{0};

}  // namespace

void failThreadStarts(bool fail) noexcept { failing.store(fail, std::memory_order_release); }

uint64_t refusedThreadStarts() noexcept { return refused.load(std::memory_order_acquire); }

bool threadRuns(pid_t thread) { return !vqtest::threadEndedOrEnding(thread); }

size_t libraryThreads() { return stillRunning(); }

bool libraryThreadsBackTo(size_t count) {
  std::string ids;
  const size_t running = stillRunning(&ids);
  if (running == count) return true;
  std::fprintf(stderr, "%zu threads of the library run, not %zu:%s\n", running, count, ids.c_str());
  return false;
}

size_t libraryKeys() noexcept {
  size_t live = 0;
  for (const std::atomic<bool>& key : libraryKey) live += key.load(std::memory_order_acquire) ? 1 : 0;
  return live;
}

uint64_t libraryKeysMade() noexcept { return keysMade.load(std::memory_order_acquire); }

}  // namespace vqtest::threads

extern "C" __attribute__((visibility("default"))) int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                                                                     void* (*start)(void*), void* argument) noexcept {
  using namespace vqtest::threads;
  if (failing.load(std::memory_order_acquire)) {
    refused.fetch_add(1, std::memory_order_acq_rel);
    return EAGAIN;
  }
  const Create create = nextCreate();
  if (create == nullptr) return EAGAIN;
  if (!vqtest::alloc::calledForLibrary(__builtin_frame_address(0), __builtin_return_address(0))) {
    return create(thread, attributes, start, argument);
  }
  Started* record = takeRecord();
  record->start = start;
  record->argument = argument;
  const int created = create(thread, attributes, &startNoted, record);
  if (created != 0) record->word.store(0, std::memory_order_release);
  return created;
}

extern "C" __attribute__((visibility("default"))) int pthread_key_create(pthread_key_t* key,
                                                                         void (*destructor)(void*)) noexcept {
  using namespace vqtest::threads;
  const int made = __pthread_key_create(key, destructor);
  if (made == 0 && *key < kKeys &&
      vqtest::alloc::calledForLibrary(__builtin_frame_address(0), __builtin_return_address(0))) {
    libraryKey[*key].store(true, std::memory_order_release);
    keysMade.fetch_add(1, std::memory_order_acq_rel);
  }
  return made;
}

extern "C" __attribute__((visibility("default"))) int pthread_key_delete(pthread_key_t key) noexcept {
  using namespace vqtest::threads;
  // Before the key is free to be made again.
  if (key < kKeys) libraryKey[key].store(false, std::memory_order_release);
  const DeleteKey next = nextDeleteKey();
  return next != nullptr ? next(key) : EINVAL;
}
