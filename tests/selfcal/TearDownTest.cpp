// What the library's tear-down leaves at process exit, looked at from an
// exit handler that runs after it (as one that a host or the engine
// registered before the library started does): the table of opened
// calibration libraries lets go of its entries without closing the
// libraries, also when the engine calls its clean-up only then; the task
// queue runs what was queued and joins its workers, and a self-calibration
// asked for after that is refused; and a child made by fork() ends without
// waiting for workers it does not have.
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "selfcal/SelfCalHALImpl/TaskQueue.h"
#include "tests/selfcal/SelfCalTestSupport.h"
#include "tests/support/ThreadEnd.h"

namespace vqtest {
namespace {

// What the late exit handler checks in the process that is about to exit.
enum AfterTearDown : int {
  kCheckNothing = 0,
  kCheckLibrariesStayOpen,     // the tear-down closed no library
  kCheckLateEngineCleanup,     // the engine's clean-up, called only now
  kCheckQueueRanAndJoined,     // the queued tasks ran, the workers ended
  kCheckLateSelfCalibration,   // a self-calibration asked for now is refused
};

std::atomic<int> gAfterTearDown{kCheckNothing};
void* gLateHandle = nullptr;
std::atomic<int> gTearDownTasksDone{0};
std::atomic<pid_t> gTearDownWorkers[2] = {0, 0};

std::string standInPath(const char* file) { return std::string(VQ_SELFCAL_STANDINS) + "/" + file; }

// Whether anything but the test's own reference (taken when the stand-in
// was preloaded by path) still holds the file open. The test's own is
// dropped on the way.
bool heldBeyondThePreload(const char* file) {
  const std::string path = standInPath(file);
  void* own = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (own == nullptr) return false;
  dlclose(own);
  dlclose(own);
  return dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD) != nullptr;
}

bool stillLoaded(const char* file) {
  void* probe = dlopen(standInPath(file).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (probe == nullptr) return false;
  dlclose(probe);
  return true;
}

// 0 when what was asked for holds, else the failed step.
int checkAfterTearDown(int what) {
  switch (what) {
    case kCheckLibrariesStayOpen:
      if (!stillLoaded("libvqtbrtsimrte.so")) return 2;  // the engine's handle was not closed either
      return heldBeyondThePreload("vqtrxgroupbselfcal.so") ? 0 : 3;
    case kCheckLateEngineCleanup:
      if (vqsim_selfcalRunEngineCleanup() != 1) return 4;
      if (stillLoaded("libvqtbrtsimrte.so")) return 5;  // the clean-up closed the engine's handle
      // The table had let go of its entries: the clean-up found no library to close.
      return heldBeyondThePreload("vqtrxgroupbselfcal.so") ? 0 : 6;
    case kCheckQueueRanAndJoined:
      if (gTearDownTasksDone.load() != 2) return 7;
      for (const auto& worker : gTearDownWorkers) {
        // Joined: ended, or ending in the kernel's view, as the tear-down
        // returned (not left to end on its own time).
        if (worker.load() == 0 || !threadEndedOrEnding(worker.load())) return 8;
      }
      return 0;
    case kCheckLateSelfCalibration: {
      // The queue went as described: the call is refused as without a
      // queue, and the library is not asked.
      const size_t asked = vqsim_selfcalCallCount();
      if (selfcal_selfCalibrate(gLateHandle, "R") != -52003) return 9;
      return vqsim_selfcalCallCount() == asked ? 0 : 10;
    }
    default:
      return 0;
  }
}

void checkAfterTheLibrarysTearDown() {
  const int what = gAfterTearDown.load();
  if (what != kCheckNothing) _exit(checkAfterTearDown(what));
}

// Registered before any static object of the process is built: exit
// handlers run in reverse order, so this one runs after the library's
// tear-down, while a library can still be unloaded.
__attribute__((constructor(101))) void registerTheCheckAfterTearDown() {
  std::atexit(&checkAfterTheLibrarysTearDown);
}

// Waits up to a minute for the child; one that is still running then is
// killed. The child's wait status, or -1 when it had to be killed.
int statusOfChild(pid_t child) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    int status = 0;
    const pid_t ended = waitpid(child, &status, WNOHANG);
    if (ended == child) return status;
    if (ended == -1 || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return -1;
}

// A task that holds its worker for a while, then counts itself done.
void queueSlowTask(int slot) {
  auto cells = std::make_shared<selfcalhal::CallCells>();
  selfcalhal::TaskHolder task(std::make_unique<selfcalhal::FunctorTaskWithReturn<std::function<int32_t()>>>(
      cells, [slot] {
        gTearDownWorkers[slot].store(gettid());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        gTearDownTasksDone.fetch_add(1);
        return 0;
      }));
  selfcalhal::selfCalTaskQueue().enqueue(task);
}

class SelfCalTearDown : public SelfCalFixture {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SelfCalFixture::SetUp();
    device = openDevice(options());
    handle = openHandle(*device);
  }
  void TearDown() override {
    selfcal_close(handle);
    device.reset();
    SelfCalFixture::TearDown();
  }

  // Opens the group library through the table (a fresh process opens the
  // engine too and registers the clean-up with it), then ends the process
  // the ordinary way with the late exit handler's check armed.
  [[noreturn]] void useTheLibraryAndExit(int check) {
    if (selfcal_selfCalibrate(handle, "R") != 0) _exit(20);
    if (!stillLoaded("libvqtbrtsimrte.so")) _exit(21);
    gLateHandle = handle;
    gAfterTearDown.store(check);
    std::exit(0);
  }

  std::unique_ptr<vq8217hal::DeviceSession> device;
  void* handle = nullptr;
};

// The tear-down closes none of the libraries that the table lists (nor the
// engine's handle).
TEST_F(SelfCalTearDown, TheTearDownClosesNoLibraryOfTheTable) {
  EXPECT_EXIT(useTheLibraryAndExit(kCheckLibrariesStayOpen), ::testing::ExitedWithCode(0), "");
}

// The engine may call its clean-up when it closes, which at process exit
// can come after the library's tear-down: the clean-up then finds the table
// empty, since the tear-down let go of its entries, and closes only the
// engine's handle.
TEST_F(SelfCalTearDown, AnEngineCleanupAfterTheTearDownFindsTheTableEmpty) {
  EXPECT_EXIT(useTheLibraryAndExit(kCheckLateEngineCleanup), ::testing::ExitedWithCode(0), "");
}

// A self-calibration asked for from an exit handler that runs after the
// tear-down, on a session the host never closed, finds the queue gone (the
// same call before the end ran): it is refused as when the queue could not
// be built (-52003), and the library is not called.
TEST_F(SelfCalTearDown, ASelfCalibrationAfterTheTearDownIsRefused) {
  EXPECT_EXIT(useTheLibraryAndExit(kCheckLateSelfCalibration), ::testing::ExitedWithCode(0), "");
}

// A child that a process forks after the queue started its workers has
// none of them: it ends the ordinary way, without waiting for them.
TEST_F(SelfCalTearDown, AForkedChildEndsWithoutWaitingForWorkersItDoesNotHave) {
  ASSERT_GE(selfcalhal::selfCalTaskQueue().workerCount(), 1u);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) std::exit(0);  // every exit handler runs, the library's among them
  const int status = statusOfChild(child);
  ASSERT_NE(status, -1) << "the child did not end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The process that forked still stops its own queue at exit: the tasks
// queued before run to their end, and the workers are joined.
TEST_F(SelfCalTearDown, TheForkingProcessRunsQueuedTasksAndJoinsItsWorkersAtExit) {
  const auto run = [] {
    const pid_t child = fork();
    if (child == -1) _exit(30);
    if (child == 0) std::exit(0);
    const int status = statusOfChild(child);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) _exit(31);
    queueSlowTask(0);
    // The first worker is busy: a second one starts for this task.
    while (gTearDownWorkers[0].load() == 0) std::this_thread::yield();
    queueSlowTask(1);
    gAfterTearDown.store(kCheckQueueRanAndJoined);
    std::exit(0);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vqtest
