// The device notification dispatcher when memory runs out, over the
// simulated driver's node folder (watched with real inotify): a dispatcher
// that could not take its names still opens inotify, stays stopped and
// closes it when destroyed; a change whose strings cannot grow is reported
// as -52000 and still handed out by the next wait.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "status/vqapal/containers.h"
#include "status/vqapal/notificationDispatcher.h"
#include "tests/alloc/FailingAllocator.h"
#include "tests/sim/BoundedThread.h"
#include "tests/sim/SimFixture.h"

namespace {

namespace alloc = vqtest::alloc;
namespace fs = std::filesystem;
using nVQAPALS100::tStatus;
using sdihal::nVQAPAL000::tBasicString;
using sdihal::nVQAPAL000::tNotificationDispatcher;
using vqtest::kTransceiver;

constexpr int64_t kMemoryFull = -52000;

// Container allocations of this thread refused: the n-th from when it is
// set (0: none). Other threads are not touched.
thread_local uint64_t refuseContainerAllocation = 0;

bool containerGate(uint64_t /*bytes*/) noexcept {
  if (refuseContainerAllocation == 0) return true;
  return --refuseContainerAllocation != 0;
}

class GateInstalled {
 public:
  GateInstalled() { sdihal::nVQAPAL000::containerAllocationGate = &containerGate; }
  ~GateInstalled() { sdihal::nVQAPAL000::containerAllocationGate = nullptr; }
};

// The inotify descriptors this process holds.
int inotifyDescriptors() {
  int count = 0;
  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd", ignored)) {
    if (fs::read_symlink(entry.path(), ignored).string() == "anon_inode:inotify") ++count;
  }
  return count;
}

struct Handed {
  bool changed = false;
  std::string device;
  std::string interfaceName;
  bool deviceFailed = false;
  bool interfaceFailed = false;
  int created = -1;
  int64_t code = 0;
};

class NotificationUnderFailure : public vqtest::SimFixture {
 protected:
  static fs::path nodePath(const std::string& name) { return fs::path(vqsim_rootDir()) / "dev" / "vq" / name; }
  static void createNode(const std::string& name) { std::ofstream(nodePath(name)).put('\n'); }
  static void removeNode(const std::string& name) { fs::remove(nodePath(name)); }

  // One wait on a thread of its own, whose n-th container allocation is
  // refused (0: none). Each wait here has a change already queued by the
  // kernel, or a stopped dispatcher, and returns without sleeping: a wait
  // that the kernel shows asleep in its poll has nothing to hand out, and
  // fails the test at once (it is stopped to end it). The time limit only
  // keeps a wait that neither ends nor sleeps from hanging the run.
  static Handed waitFor(tNotificationDispatcher& dispatcher, uint64_t refuse = 0) {
    Handed handed;
    std::atomic<pid_t> waiterId{0};
    {
      vqtest::BoundedThread waiter([&] {
        waiterId.store(vqtest::currentThreadId());
        tBasicString device;
        tBasicString interfaceName;
        uint8_t created = 0xFF;
        tStatus status;
        refuseContainerAllocation = refuse;
        dispatcher.waitForNotification(&handed.changed, device, interfaceName, &created, status);
        refuseContainerAllocation = 0;
        handed.device = device.c_str();
        handed.interfaceName = interfaceName.c_str();
        handed.deviceFailed = device.failed();
        handed.interfaceFailed = interfaceName.failed();
        handed.created = created;
        handed.code = status.code;
      });
      const auto deadline = std::chrono::steady_clock::now() + vqtest::kThreadLimit;
      while (!waiter.endsWithin(std::chrono::milliseconds(1))) {
        const pid_t id = waiterId.load();
        if (id != 0 && vqtest::blockedIn(id, {vqtest::kPollCall})) {
          ADD_FAILURE() << "the wait sleeps in its poll with nothing to hand out";
          dispatcher.stop();
          break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
          ADD_FAILURE() << "the wait did not end";
          dispatcher.stop();
          break;
        }
      }
    }
    return handed;
  }

  GateInstalled gate;
};

// Taking the names fails (the room for them, or the copy of one): -52000,
// and inotify is opened all the same; the dispatcher is stopped and keeps
// the descriptor until it is destroyed, which closes it. Without a failure
// the same descriptor is opened and closed, and the dispatcher runs.
TEST_F(NotificationUnderFailure, InotifyIsOpenedAfterAFailedNameAndClosedWithTheDispatcher) {
  enum class Fail { kNothing, kRoomForNames, kNameCopy };
  struct Case {
    const char* what;
    Fail fail;
    int64_t code;
  };
  const Case cases[] = {
      {"ordinary", Fail::kNothing, 0},
      {"no room for the names", Fail::kRoomForNames, kMemoryFull},
      {"no copy of the name", Fail::kNameCopy, kMemoryFull},
  };
  const char* names[] = {kTransceiver};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = inotifyDescriptors();
    {
      tStatus status;
      if (c.fail == Fail::kRoomForNames) refuseContainerAllocation = 1;
      if (c.fail == Fail::kNameCopy) alloc::failAt(1, alloc::Scope::kThisThread);
      tNotificationDispatcher dispatcher(names, status);
      refuseContainerAllocation = 0;
      if (c.fail == Fail::kNameCopy) {
        EXPECT_TRUE(alloc::fired());
      }
      alloc::disarm();
      EXPECT_EQ(status.code, c.code);
      EXPECT_EQ(inotifyDescriptors(), before + 1);

      createNode("n1\\vq8217k_vq8217k\\0");
      const Handed handed = waitFor(dispatcher);
      EXPECT_EQ(handed.changed, c.code == 0);  // a stopped dispatcher hands out nothing
      EXPECT_EQ(handed.code, 0);
    }
    EXPECT_EQ(inotifyDescriptors(), before);
    removeNode("n1\\vq8217k_vq8217k\\0");
  }
}

// A change whose interface name (or device part) cannot grow: that wait
// reports -52000 and hands out nothing, and the change stays queued: the
// next wait hands it out, the string that could not grow empty (what the
// fresh node held) and marked failed, the other one whole. Changes after it
// come out whole.
TEST_F(NotificationUnderFailure, AChangeWhoseStringCannotGrowIsStillHandedOut) {
  struct Case {
    const char* what;
    uint64_t refuse;  // the container allocation of the wait that is refused
    const char* device;
    const char* interfaceName;
  };
  const Case cases[] = {
      {"ordinary", 0, "d1", kTransceiver},
      {"interface name", 1, "d1", ""},
      {"device part", 2, "", kTransceiver},
  };
  const char* names[] = {kTransceiver};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    removeNode("d1\\vq8217k_vq8217k\\0");
    removeNode("d2\\vq8217k_vq8217k\\0");
    tStatus status;
    tNotificationDispatcher dispatcher(names, status);
    ASSERT_EQ(status.code, 0);
    createNode("d1\\vq8217k_vq8217k\\0");
    if (c.refuse != 0) {
      const Handed failed = waitFor(dispatcher, c.refuse);
      EXPECT_FALSE(failed.changed);
      EXPECT_EQ(failed.code, kMemoryFull);
    }
    const Handed handed = waitFor(dispatcher);
    EXPECT_TRUE(handed.changed);
    EXPECT_EQ(handed.code, 0);
    EXPECT_EQ(handed.created, 1);
    EXPECT_EQ(handed.device, c.device);
    EXPECT_EQ(handed.interfaceName, c.interfaceName);
    EXPECT_EQ(handed.interfaceFailed, c.refuse == 1);
    EXPECT_EQ(handed.deviceFailed, c.refuse == 2);

    createNode("d2\\vq8217k_vq8217k\\0");
    const Handed next = waitFor(dispatcher);
    EXPECT_TRUE(next.changed);
    EXPECT_EQ(next.device, "d2");
    EXPECT_EQ(next.interfaceName, kTransceiver);
  }
}

}  // namespace
