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
#include <string>
#include <thread>
#include <vector>

#include "status/errors/Boundary.h"
#include "status/errors/Handles.h"
#include "status/errors/HandlesAtUnload.h"
#include "tests/alloc/FailingAllocator.h"
#include "tests/support/ParkedThreads.h"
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
// failing, in both shapes of exported call: a null handle is refused
// (-52005), and a live handle reaches its object, with nothing allocated.
// Also once every block the table holds is taken (a host with more threads
// holding one at once than the table holds): the thread then calls without
// one, still with nothing allocated.
struct FirstCallFamily {
  int calls = 0;
};

enum class Shape { kCode, kStatus };

struct FirstCall {
  int32_t code = 1;
  bool allocationFailed = false;
  bool hadBlock = false;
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

// Runs call on a fresh thread, which stays parked with what the call left it
// (its block, if it got one) until the end of the test, with that thread's
// first allocation failing; whether it failed, and whether the thread then
// has a block.
template <class Call>
FirstCall firstCallOnAFreshThread(vqtest::ParkedThreads& threads, Call&& call) {
  FirstCall result;
  threads.run([&] {
    vqtest::alloc::failAt(1, vqtest::alloc::Scope::kThisThread);
    result.code = call();
    result.allocationFailed = vqtest::alloc::fired();
    vqtest::alloc::disarm();
    result.hadBlock = detail::threadBlock != nullptr;
  });
  return result;
}

TEST(HandlesUnderFailure, AThreadsFirstCallTakesNoMemoryAlsoBeyondTheBlocks) {
  FirstCallFamily object;
  void* handle = openOwnedHandle(handleKind<FirstCallFamily>(), &object, std::shared_ptr<void>(&object, [](void*) {}));
  vqtest::ParkedThreads threads;
  bool withoutABlock = false;
  for (size_t i = 0; i <= detail::kThreadBlocks + 2; ++i) {
    const Shape shape = i % 2 == 0 ? Shape::kCode : Shape::kStatus;
    SCOPED_TRACE("thread " + std::to_string(i) + (shape == Shape::kCode ? ", returned code" : ", status argument"));
    const int before = object.calls;
    const FirstCall live = firstCallOnAFreshThread(threads, [&] { return callOnce(shape, handle); });
    EXPECT_EQ(live.code, 0);
    EXPECT_FALSE(live.allocationFailed);
    EXPECT_EQ(object.calls, before + 1);
    withoutABlock |= !live.hadBlock;

    const FirstCall null = firstCallOnAFreshThread(threads, [&] { return callOnce(shape, nullptr); });
    EXPECT_EQ(null.code, -52005);
    EXPECT_FALSE(null.allocationFailed);
    EXPECT_EQ(object.calls, before + 1);
  }
  EXPECT_TRUE(withoutABlock);  // the last threads found every block taken

  // A real export, on a fresh thread.
  vq8217hal_Status status{};
  EXPECT_FALSE(firstCallOnAFreshThread(threads, [&] {
                 wgen_initiate(nullptr, &status);
                 return status.code;
               }).allocationFailed);
  EXPECT_EQ(status.code, -52005);

  EXPECT_TRUE(closeHandle(handle, handleKind<FirstCallFamily>()));
}

}  // namespace
