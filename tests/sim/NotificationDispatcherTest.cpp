// The device notification dispatcher over the simulated driver's node folder,
// watched with real inotify.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "status/vqapal/containers.h"
#include "status/vqapal/notificationDispatcher.h"
#include "tests/sim/BoundedThread.h"
#include "tests/sim/SimFixture.h"

namespace {

using namespace std::chrono_literals;
using nVQAPALS100::tStatus;
using sdihal::nVQAPAL000::kAllInterfaces;
using sdihal::nVQAPAL000::tBasicString;
using sdihal::nVQAPAL000::tNotificationDispatcher;

using vqtest::kTransceiver;

struct Change {
  bool changed = false;
  std::string device;
  std::string interfaceName;
  int created = -1;
  int64_t code = 0;
  // From the stop to the end of the wait it ended (waitThenStop).
  std::chrono::steady_clock::duration stopTook{};
};

class NotificationDispatcher : public vqtest::SimFixture {
 protected:
  std::filesystem::path nodeFolder() const { return std::filesystem::path(vqsim_rootDir()) / "dev" / "vq"; }

  void createNode(const std::string& name) const { std::ofstream(nodeFolder() / name).put('\n'); }
  void removeNode(const std::string& name) const { std::filesystem::remove(nodeFolder() / name); }

  // One wait, on a thread of its own. When nothing comes within the limit
  // the test fails and the dispatcher is stopped, which must end the wait.
  static Change waitFor(tNotificationDispatcher& dispatcher,
                        std::chrono::milliseconds limit = vqtest::kThreadLimit) {
    Change change;
    {
      vqtest::BoundedThread waiter([&] {
        bool changed = false;
        tBasicString device;
        tBasicString interfaceName;
        uint8_t created = 0xFF;
        tStatus status;
        dispatcher.waitForNotification(&changed, device, interfaceName, &created, status);
        change = {changed, device.c_str(), interfaceName.c_str(), created, status.code};
      });
      if (!waiter.endsWithin(limit)) {
        ADD_FAILURE() << "no change reported within " << limit.count() << " ms";
        dispatcher.stop();
      }
    }
    return change;
  }

  static void expectChange(const Change& change, const std::string& device, const std::string& interfaceName,
                           int created) {
    EXPECT_TRUE(change.changed);
    EXPECT_EQ(change.code, 0);
    EXPECT_EQ(change.device, device);
    EXPECT_EQ(change.interfaceName, interfaceName);
    EXPECT_EQ(change.created, created);
  }
};

TEST_F(NotificationDispatcher, PresentNodesAreNotReportedLaterChangesAre) {
  const char* names[] = {kTransceiver};
  tStatus status;
  tNotificationDispatcher dispatcher(names, status);
  ASSERT_EQ(status.code, 0);

  // The default device's node was there before: the first report is the new one.
  ASSERT_EQ(vqsim_addDevice("vqsim1", 7), 0);
  expectChange(waitFor(dispatcher), "vqsim1", kTransceiver, 1);
  ASSERT_EQ(vqsim_removeDevice("vqsim1"), 0);
  expectChange(waitFor(dispatcher), "vqsim1", kTransceiver, 0);
}

TEST_F(NotificationDispatcher, OnlyWatchedInterfacesAreReported) {
  const char* names[] = {kTransceiver};
  tStatus status;
  tNotificationDispatcher dispatcher(names, status);
  ASSERT_EQ(status.code, 0);
  for (const char* ignored : {"vqsim5\\vq8217k_other\\0", "plain", "one\\vq8217k_vq8217k", "..x"}) {
    createNode(ignored);
  }
  createNode("vqsim6\\vq8217k_vq8217k\\0");
  expectChange(waitFor(dispatcher), "vqsim6", kTransceiver, 1);

  // Several names, given in any order, to a dispatcher that a failed status
  // left without anything set up.
  tStatus failed;
  failed.code = -1;
  tNotificationDispatcher several(names, failed);
  const char* two[] = {"zeta_iface", "alpha_iface"};
  tStatus again;
  several.initialise(two, 2, again);
  ASSERT_EQ(again.code, 0);
  createNode("d1\\beta_iface\\0");
  createNode("d2\\zeta_iface\\0");
  createNode("d3\\alpha_iface\\0");
  expectChange(waitFor(several), "d2", "zeta_iface", 1);
  expectChange(waitFor(several), "d3", "alpha_iface", 1);
}

TEST_F(NotificationDispatcher, AllInterfacesReportsNodesOfAnyForm) {
  const char* names[] = {kAllInterfaces};
  tStatus status;
  tNotificationDispatcher dispatcher(names, status);
  ASSERT_EQ(status.code, 0);

  struct Case {
    const char* node;
    const char* device;
    const char* interfaceName;
  };
  const Case cases[] = {
      {"a\\b\\c", "a", "b"},
      {"plain", "", "plain"},        // no backslash: its own name
      {"dev\\rest", "", "dev"},      // one backslash: cut there
  };
  for (const Case& c : cases) {
    createNode(c.node);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    expectChange(waitFor(dispatcher), c.device, c.interfaceName, 1);
  }
  // An entry made in the parent folder matches like one in the node folder.
  const std::filesystem::path parentEntry = nodeFolder().parent_path() / "p\\q\\r";
  std::ofstream(parentEntry).put('\n');
  expectChange(waitFor(dispatcher), "p", "q", 1);

  // A node folder made anew is scanned: watching every interface, each of
  // its entries is reported, "." and ".." included.
  std::filesystem::remove_all(nodeFolder());
  std::filesystem::create_directory(nodeFolder());
  std::set<std::string> created;
  for (int i = 0; i < 20 && (created.count(".") == 0 || created.count("..") == 0); ++i) {
    const Change change = waitFor(dispatcher);
    ASSERT_TRUE(change.changed);
    if (change.created == 1 && change.device.empty()) created.insert(change.interfaceName);
  }
  EXPECT_EQ(created.count("."), 1u);
  EXPECT_EQ(created.count(".."), 1u);

  // An empty text that is not the constant itself is an ordinary name.
  const char* empty[] = {""};
  tStatus named;
  tNotificationDispatcher byName(empty, named);
  createNode("x\\vq8217k_vq8217k\\0");
  createNode("y\\\\0");
  expectChange(waitFor(byName), "y", "", 1);
  // (vqsim_reset() makes the node folder anew, not its parent.)
  std::filesystem::remove(parentEntry);
}

TEST_F(NotificationDispatcher, ChangesReadTogetherComeOutInOrder) {
  const char* names[] = {kTransceiver};
  tStatus status;
  tNotificationDispatcher dispatcher(names, status);
  createNode("n1\\vq8217k_vq8217k\\0");
  createNode("n2\\vq8217k_vq8217k\\0");
  removeNode("n1\\vq8217k_vq8217k\\0");
  expectChange(waitFor(dispatcher), "n1", kTransceiver, 1);
  expectChange(waitFor(dispatcher), "n2", kTransceiver, 1);
  expectChange(waitFor(dispatcher), "n1", kTransceiver, 0);

  // More changes than nodes kept for reuse, then a few more.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 12; ++i) {
      createNode("m" + std::to_string(i) + "\\vq8217k_vq8217k\\0");
    }
    for (int i = 0; i < 12; ++i) {
      expectChange(waitFor(dispatcher), "m" + std::to_string(i), kTransceiver, 1);
    }
    for (int i = 0; i < 12; ++i) {
      removeNode("m" + std::to_string(i) + "\\vq8217k_vq8217k\\0");
      expectChange(waitFor(dispatcher), "m" + std::to_string(i), kTransceiver, 0);
    }
  }
}

TEST_F(NotificationDispatcher, WatchIsRestoredWhenTheNodeFolderIsMadeAgain) {
  const char* names[] = {kTransceiver};
  tStatus status;
  tNotificationDispatcher dispatcher(names, status);
  ASSERT_EQ(status.code, 0);

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // All of this happens before the dispatcher reads: the node made in the
    // new folder is found by the scan that follows the folder's creation.
    std::filesystem::remove_all(nodeFolder());
    std::filesystem::create_directory(nodeFolder());
    createNode("vqsim0\\vq8217k_vq8217k\\0");
    expectChange(waitFor(dispatcher), "vqsim0", kTransceiver, 0);  // went with the old folder
    expectChange(waitFor(dispatcher), "vqsim0", kTransceiver, 1);  // found in the new one
    // The new folder is watched.
    ASSERT_EQ(vqsim_addDevice("vqsim1", 7), 0);
    expectChange(waitFor(dispatcher), "vqsim1", kTransceiver, 1);
    ASSERT_EQ(vqsim_removeDevice("vqsim1"), 0);
    expectChange(waitFor(dispatcher), "vqsim1", kTransceiver, 0);
  }
}

TEST_F(NotificationDispatcher, NodeFolderMadeAfterTheStart) {
  std::filesystem::remove_all(nodeFolder());
  const char* names[] = {kTransceiver};
  tStatus status;
  tNotificationDispatcher dispatcher(names, status);
  EXPECT_EQ(status.code, 0);  // a missing folder is no error

  ASSERT_EQ(vqsim_addDevice("vqsim3", 9), 0);  // makes the folder and its node
  expectChange(waitFor(dispatcher), "vqsim3", kTransceiver, 1);
  ASSERT_EQ(vqsim_removeDevice("vqsim3"), 0);
  // The node can have been seen twice (by the scan and by its own event).
  Change change = waitFor(dispatcher);
  if (change.created == 1) {
    change = waitFor(dispatcher);
  }
  expectChange(change, "vqsim3", kTransceiver, 0);
}

// A wait with nothing to hand out: once waiting, it ends when the dispatcher
// is stopped. What it gave back, and how long after the stop it ended. A wait
// over an intact wake-up pipe sleeps in its poll, where the stop finds it; one
// over a hung-up pipe polls on without sleeping, and is given 200 ms to begin.
Change waitThenStop(tNotificationDispatcher& dispatcher, bool sleeps = true) {
  Change change;
  change.changed = true;
  vqtest::BoundedThread waiter([&] {
    bool changed = true;
    tStatus waitStatus;
    dispatcher.waitForChange(&changed, waitStatus);
    change.changed = changed;
    change.code = waitStatus.code;
  });
  if (sleeps) {
    EXPECT_TRUE(waiter.blocksIn({vqtest::kPollCall}));
    EXPECT_FALSE(waiter.endsWithin(0ms));  // nothing was handed out
  } else {
    EXPECT_FALSE(waiter.endsWithin(200ms));  // still waiting
  }
  const auto stopped = std::chrono::steady_clock::now();
  dispatcher.stop();
  // (The limit is for a hang; how soon the wait ended is the caller's check.)
  EXPECT_TRUE(waiter.endsWithin(vqtest::kThreadLimit));
  change.stopTook = std::chrono::steady_clock::now() - stopped;
  return change;
}

// A stop wakes a waiting wait at once: the quickest of several stops, each of
// a dispatcher of its own (a stop is for good), ends its wait well within a
// second. A stop that wrote its wake-up byte late, or a wait that looked at
// the stop only between polls of a second, would take a second in each.
TEST_F(NotificationDispatcher, StopWakesAWaitAtOnceAndEndsEveryLaterOne) {
  const char* names[] = {kTransceiver};
  auto quickest = std::chrono::steady_clock::duration::max();
  for (int trial = 0; trial < vqtest::kWakeUpTrials; ++trial) {
    SCOPED_TRACE(trial);
    tStatus status;
    tNotificationDispatcher dispatcher(names, status);
    ASSERT_EQ(status.code, 0);

    const Change change = waitThenStop(dispatcher);
    EXPECT_FALSE(change.changed);
    EXPECT_EQ(change.code, 0);
    quickest = std::min(quickest, change.stopTook);
    if (trial != 0) continue;

    // Stopped for good: a change made now is not handed out; a second stop is harmless.
    createNode("late\\vq8217k_vq8217k\\0");
    dispatcher.stop();
    const Change later = waitFor(dispatcher);
    EXPECT_FALSE(later.changed);
    EXPECT_EQ(later.code, 0);
  }
  EXPECT_LT(quickest, vqtest::kQuickestWakeUp) << "the quickest stop ended its wait after " << vqtest::millisecondsText(quickest);
}

// What each open descriptor names (the target of /proc/self/fd/N).
std::map<int, std::string> openDescriptors() {
  std::map<int, std::string> named;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    named[std::stoi(entry.path().filename().string())] = std::filesystem::read_symlink(entry.path(), error).string();
  }
  return named;
}

// The write end of each pipe made since `before` was listed: a pipe that no
// descriptor named then, both of whose ends this process holds now, as it
// holds a pipe it made itself.
std::vector<int> newPipeWriteEnds(const std::map<int, std::string>& before) {
  std::set<std::string> known;
  for (const auto& named : before) known.insert(named.second);
  const std::map<int, std::string> now = openDescriptors();
  std::vector<int> found;
  for (const auto& named : now) {
    if (named.second.rfind("pipe:", 0) != 0 || known.count(named.second) != 0) continue;
    const auto samePipe = [&](const std::pair<const int, std::string>& other) { return other.second == named.second; };
    if (std::count_if(now.begin(), now.end(), samePipe) == 2 && (fcntl(named.first, F_GETFL) & O_ACCMODE) == O_WRONLY) {
      found.push_back(named.first);
    }
  }
  return found;
}

// A wake-up pipe whose write end is gone reads as readable with no byte: the
// wait goes on, changes are still handed out, and only stop ends it, over an
// intact pipe and a hung-up one alike at once (the quickest of several stops,
// each of a dispatcher of its own).
TEST_F(NotificationDispatcher, HungUpWakePipeKeepsTheWaitGoing) {
  for (const bool hungUp : {false, true}) {
    SCOPED_TRACE(hungUp ? "wake-up pipe hung up" : "wake-up pipe intact");
    auto quickest = std::chrono::steady_clock::duration::max();
    for (int trial = 0; trial < vqtest::kWakeUpTrials; ++trial) {
      SCOPED_TRACE(trial);
      const std::map<int, std::string> before = openDescriptors();
      const char* names[] = {kTransceiver};
      tStatus status;
      tNotificationDispatcher dispatcher(names, status);
      ASSERT_EQ(status.code, 0);
      if (hungUp) {
        const std::vector<int> writeEnds = newPipeWriteEnds(before);
        ASSERT_EQ(writeEnds.size(), 1u);
        // The pipe's write end is closed; its number stays open (on /dev/null)
        // for the dispatcher's own stop and close.
        const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ASSERT_NE(sink, -1);
        ASSERT_EQ(::dup2(sink, writeEnds[0]), writeEnds[0]);
        ::close(sink);
      }
      const std::string device = std::string("h") + (hungUp ? "1" : "0") + "t" + std::to_string(trial);
      createNode(device + "\\vq8217k_vq8217k\\0");
      expectChange(waitFor(dispatcher), device, kTransceiver, 1);

      const Change change = waitThenStop(dispatcher, !hungUp);
      EXPECT_FALSE(change.changed);
      EXPECT_EQ(change.code, 0);
      quickest = std::min(quickest, change.stopTook);
    }
    EXPECT_LT(quickest, vqtest::kQuickestWakeUp) << "the quickest stop ended its wait after " << vqtest::millisecondsText(quickest);
  }
}

TEST_F(NotificationDispatcher, StopBeforeAnyWait) {
  const char* names[] = {kTransceiver};
  tStatus status;
  tNotificationDispatcher dispatcher(names, status);
  createNode("early\\vq8217k_vq8217k\\0");  // pending, never handed out
  dispatcher.stop();
  const Change change = waitFor(dispatcher);
  EXPECT_FALSE(change.changed);
  EXPECT_EQ(change.code, 0);
}

TEST_F(NotificationDispatcher, WaitWithAFailedStatusReturnsAtOnce) {
  const char* names[] = {kTransceiver};
  tStatus status;
  tNotificationDispatcher dispatcher(names, status);
  createNode("n\\vq8217k_vq8217k\\0");
  bool changed = true;
  tStatus failed;
  failed.code = -3;
  dispatcher.waitForChange(&changed, failed);
  EXPECT_FALSE(changed);
  EXPECT_EQ(failed.code, -3);
  // The change is still there for a healthy wait.
  Change change = waitFor(dispatcher);
  EXPECT_TRUE(change.changed);
}

}  // namespace
