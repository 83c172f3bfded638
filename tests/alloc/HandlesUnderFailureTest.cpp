// The handle table's end when no memory can be had for its lists. At an
// unload, with no room for the list of what open handles keep, every handle
// is refused and what they keep stays as the host left it, exactly as when
// the list can be had. At the process's end, with no room for the list that
// watches what is open, nothing is refused: a session left open is still
// served, and its close lets go of it. Run in a child process: the end is
// for good.
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "status/errors/Boundary.h"
#include "status/errors/Handles.h"
#include "status/errors/HandlesAtUnload.h"
#include "tests/alloc/FailingAllocator.h"
#include "vq8217hal_wgen.h"

namespace {

using namespace vqerr::boundary;

struct KeptSession {};

// Exit codes of the child: 0 when everything held.
int endWithOneSessionOpen(bool failTheList) {
  bool destroyed = false;
  int object = 0;
  std::shared_ptr<void> keeper(new KeptSession, [&destroyed](KeptSession* session) {
    destroyed = true;
    delete session;
  });
  void* handle = openOwnedHandle(handleKind<KeptSession>(), &object, std::move(keeper));
  if (openHandleCount() != 1) return 10;
  vqtest::alloc::failAt(failTheList ? 1 : 0, vqtest::alloc::Scope::kThisThread);  // 0: nothing fails
  detail::refuseAllHandles();  // the library's end step at an unload
  const bool fired = vqtest::alloc::fired();
  vqtest::alloc::disarm();
  if (fired != failTheList) return 11;
  if (destroyed) return 12;                                      // the session stays
  if (openHandleCount() != 0) return 13;                         // refused
  if (closeHandle(handle, handleKind<KeptSession>())) return 14;  // refused
  detail::refuseAllHandles();  // the table's last step finds it as it is
  if (destroyed) return 15;
  return 0;
}

int endAtExitWithOneSessionOpen(bool failTheList) {
  bool destroyed = false;
  int object = 0;
  std::shared_ptr<void> keeper(new KeptSession, [&destroyed](KeptSession* session) {
    destroyed = true;
    delete session;
  });
  void* handle = openOwnedHandle(handleKind<KeptSession>(), &object, std::move(keeper));
  vqtest::alloc::failAt(failTheList ? 1 : 0, vqtest::alloc::Scope::kThisThread);  // 0: nothing fails
  detail::keepServingAtExit();  // the library's end step at exit
  const bool fired = vqtest::alloc::fired();
  vqtest::alloc::disarm();
  if (fired != failTheList) return 21;
  if (destroyed) return 22;                 // the session stays
  if (openHandleCount() != 1) return 23;    // and is served
  {
    CallScope call;
    if (objectFromHandle(handle, handleKind<KeptSession>()) != &object) return 24;
  }
  if (!closeHandle(handle, handleKind<KeptSession>())) return 25;
  if (!destroyed) return 26;                // closed: let go of
  return 0;
}

// Runs the end in a child of its own, with memory for the list of open
// sessions and without: the child's exit status 0 says all was as expected.
void runWithAndWithoutMemoryForTheList(int (*end)(bool failTheList)) {
  for (const bool failTheList : {false, true}) {
    SCOPED_TRACE(failTheList ? "no memory for the list" : "memory for the list");
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) _exit(end(failTheList));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

TEST(HandlesUnderFailure, TheEndKeepsEveryOpenSessionAlsoWithoutMemoryForItsList) {
  runWithAndWithoutMemoryForTheList(endWithOneSessionOpen);
}

TEST(HandlesUnderFailure, TheEndAtExitServesEveryOpenSessionAlsoWithoutMemoryForItsList) {
  runWithAndWithoutMemoryForTheList(endAtExitWithOneSessionOpen);
}

// The first call of a thread, with the first allocation of that thread
// failing: a null handle is refused (-52005) with nothing allocated, in both
// shapes of exported call and through a real export. A handle that is looked
// up needs the thread's block: once every block the table holds is taken (a
// host with more threads holding one at once than the table holds from its
// start) a new one is made, and without memory for it the call gives -52000
// and the object is not called; the thread's next call gets its block and
// reaches the object.
struct FirstCallFamily {
  int calls = 0;
};

enum class Shape { kCode, kStatus };

struct FirstCall {
  int32_t code = 1;
  bool allocationFailed = false;
  int32_t nextCode = 1;  // the same call again, with memory
};

int32_t callOnce(Shape shape, void* handle) {
  const auto call = [](FirstCallFamily& object) { ++object.calls; };
  if (shape == Shape::kCode) {
    return invoke<FirstCallFamily>(handle, call);
  }
  vqerr::Status status;
  invokeWithStatus<FirstCallFamily>(handle, &status, call);
  return status.code;
}

// Blocks of threads that are gone serve again: each fresh thread here keeps
// its block until the end of the test, so that a later fresh thread that
// needs one has to make it.
class FreshThreads {
 public:
  FreshThreads() = default;
  FreshThreads(const FreshThreads&) = delete;
  FreshThreads& operator=(const FreshThreads&) = delete;
  ~FreshThreads() {
    release_ = true;
    for (auto& thread : threads_) thread.join();
  }

  // Runs call on a new thread with that thread's first allocation failing;
  // whether it failed.
  template <class Call>
  bool runWithoutMemoryForABlock(Call&& call) {
    std::atomic<bool> done{false};
    bool allocationFailed = false;
    threads_.emplace_back([&] {
      vqtest::alloc::failAt(1, vqtest::alloc::Scope::kThisThread);
      call();
      allocationFailed = vqtest::alloc::fired();
      vqtest::alloc::disarm();
      done = true;
      while (!release_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!done.load()) std::this_thread::yield();
    return allocationFailed;
  }

  FirstCall firstCall(Shape shape, void* handle) {
    FirstCall result;
    result.allocationFailed = runWithoutMemoryForABlock([&] {
      result.code = callOnce(shape, handle);
      vqtest::alloc::disarm();
      result.nextCode = callOnce(shape, handle);
    });
    return result;
  }

 private:
  std::atomic<bool> release_{false};
  std::vector<std::thread> threads_;
};

TEST(HandlesUnderFailure, TheFirstCallOfAThreadChecksItsHandleBeforeItMakesTheThreadsBlock) {
  FirstCallFamily object;
  void* handle = openOwnedHandle(handleKind<FirstCallFamily>(), &object, std::shared_ptr<void>(&object, [](void*) {}));
  FreshThreads threads;
  for (const Shape shape : {Shape::kCode, Shape::kStatus}) {
    SCOPED_TRACE(shape == Shape::kCode ? "returned code" : "status argument");
    // The twin: a handle that is looked up, with the block's allocation
    // failing (a thread that found a free block keeps it, and the next tries,
    // until the blocks held from the start and those of earlier threads are
    // all taken).
    FirstCall valid;
    for (int attempt = 0; attempt < 1000 && !valid.allocationFailed; ++attempt) {
      const int before = object.calls;
      valid = threads.firstCall(shape, handle);
      if (valid.allocationFailed) {
        EXPECT_EQ(object.calls, before + 1);  // only the second call reached it
      }
    }
    ASSERT_TRUE(valid.allocationFailed);
    EXPECT_EQ(valid.code, -52000);
    EXPECT_EQ(valid.nextCode, 0);

    // A null handle, where the block would have to be made as above.
    const int before = object.calls;
    const FirstCall null = threads.firstCall(shape, nullptr);
    EXPECT_EQ(null.code, -52005);
    EXPECT_FALSE(null.allocationFailed);  // nothing was allocated
    EXPECT_EQ(null.nextCode, -52005);
    EXPECT_EQ(object.calls, before);
  }

  // A real export, on a fresh thread without a free block.
  vq8217hal_Status status{};
  EXPECT_FALSE(threads.runWithoutMemoryForABlock([&] { wgen_initiate(nullptr, &status); }));
  EXPECT_EQ(status.code, -52005);

  EXPECT_TRUE(closeHandle(handle, handleKind<FirstCallFamily>()));
}

}  // namespace
