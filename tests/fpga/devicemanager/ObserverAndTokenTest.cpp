// The device notification observer keeping the manager current, and the
// persistent tokens of the device iterators. Threads here end by themselves
// within a time limit.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fpga/atomicfpxddk/pxiquery/QPXILibrary.h"
#include "fpga/atomicfpxddk/user/devicemanager/DeviceNotificationObserver.h"
#include "fpga/atomicfpxddk/user/devicemanager/PersistentToken.h"
#include "status/errors/codes.h"
#include "status/vqapal/ErrnoStatus.h"
#include "status/vqapal/PlatformPort.h"
#include "status/vqapal/trace.h"
#include "status/vqjsonconfig/APALDeviceIterator.h"
#include "tests/alloc/FailingAllocator.h"
#include "tests/fpga/devicemanager/DeviceTestSupport.h"
#include "tests/fpga/pxiquery/PxiStandIn.h"
#include "tests/support/BlockedThread.h"
#include "tests/support/ThreadEnd.h"
#include "tests/status/vqjsonconfig/JsonConfigTestSupport.h"

namespace {

using vqtest::codeOf;
using vqtest::eventually;
using vqtest::ScriptedPxiLibrary;
using vqtest::TestDeviceManager;

class CountingListener final : public vqfpx::IChangeNotificationHandler {
 public:
  void notify() override {
    const int call = ++calls;
    if (call <= failFirst) throw std::runtime_error("listener failed");
  }
  std::atomic<int> calls{0};
  int failFirst = 0;
};

class ObserverTest : public vqtest::SimFixture {};

// Trace lines that name the listener's failure.
std::atomic<int> rescanTraces{0};
int countRescanTraces(const char* text) {
  if (std::strstr(text, "listener failed") != nullptr) ++rescanTraces;
  return 0;
}

TEST_F(ObserverTest, TheManagerFollowsDevicesThatComeAndGo) {
  const sdihal::nVQAPAL000::tTraceSink savedSink = sdihal::nVQAPAL000::traceSink;
  sdihal::nVQAPAL000::traceSink = &countRescanTraces;
  rescanTraces = 0;
  ScriptedPxiLibrary pxi;
  pxi.loaded = false;
  TestDeviceManager manager(vqtest::kSimInterface, atomicfpxhal::pciModelNameIdentifier(), &pxi);
  CountingListener listener;
  // A listener's failure passes on to the caller of the rescan; on the
  // observer's thread it does not end the watching.
  listener.failFirst = 2;
  manager.addChangeListener(&listener);
  EXPECT_THROW(manager.refreshDevices(), std::runtime_error);
  manager.notificationObserver().start(&manager);

  ASSERT_EQ(vqsim_addDevice("vqsim7", 7), 0);
  EXPECT_TRUE(eventually([&] { return vqtest::devicesByToken(manager).size() == 2; }));
  EXPECT_TRUE(eventually([&] { return listener.calls.load() >= 2; }));

  const int before = listener.calls.load();
  ASSERT_EQ(vqsim_removeDevice("vqsim7"), 0);
  EXPECT_TRUE(eventually([&] { return vqtest::devicesByToken(manager).size() == 1; }));
  EXPECT_TRUE(eventually([&] { return listener.calls.load() > before; }));
  // The failure swallowed on the observer's thread is the library's own
  // diagnostic: silent at the default threshold.
  sdihal::nVQAPAL000::traceSink = savedSink;
  EXPECT_EQ(rescanTraces.load(), 0);
}

// Destroying an observer, never started or waiting for a change, ends it by
// itself and at once: nothing has to happen in the device folder first. The
// started observer's thread is found asleep in its wait before the
// destruction, and is ending or gone when it returns. "At once" is the
// quickest of several trials, each well within a second: a stop that wakes
// the wait late, or a wait that looks at the stop only between polls of a
// second, takes a second in each. The destructions run on a thread of their
// own; one that still waits after a minute (only a destruction that waits for
// something else takes that long) is let go by a device change, so that the
// case fails instead of hanging.
TEST_F(ObserverTest, DestroyingEndsTheThreadAtOnceStartedOrNot) {
  using Clock = std::chrono::steady_clock;
  auto quickestIdle = Clock::duration::max();
  auto quickestStarted = Clock::duration::max();
  for (int trial = 0; trial < vqtest::kWakeUpTrials; ++trial) {
    SCOPED_TRACE(trial);
    auto idle = std::make_unique<vqfpx::DeviceNotificationObserver>(vqtest::kSimInterface);
    ScriptedPxiLibrary pxi;
    auto manager =
        std::make_unique<TestDeviceManager>(vqtest::kSimInterface, atomicfpxhal::pciModelNameIdentifier(), &pxi);
    const std::vector<pid_t> before = vqtest::threadIdsNamed(vqfpx::DeviceNotificationObserver::kThreadName);
    manager->notificationObserver().start(manager.get());
    pid_t observerThread = 0;
    for (const pid_t thread : vqtest::threadIdsNamed(vqfpx::DeviceNotificationObserver::kThreadName)) {
      if (std::find(before.begin(), before.end(), thread) == before.end()) observerThread = thread;
    }
    ASSERT_NE(observerThread, 0) << "no thread of the started observer";
    EXPECT_TRUE(vqtest::waitUntilBlockedIn(observerThread, {vqtest::kPollCall}));

    Clock::duration idleTook{};
    Clock::duration startedTook{};
    std::future<void> destroyed = std::async(std::launch::async, [&] {
      const auto started = Clock::now();
      idle.reset();
      const auto idleEnded = Clock::now();
      manager.reset();
      idleTook = idleEnded - started;
      startedTook = Clock::now() - idleEnded;
    });
    const bool ended = destroyed.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
    if (!ended) {
      EXPECT_EQ(vqsim_addDevice("vqsim7", 7), 0);
    }
    destroyed.get();
    ASSERT_TRUE(ended) << "the destruction waited for a device change";
    EXPECT_TRUE(vqtest::threadEndedOrEnding(observerThread)) << "the observer's thread outlived its destruction";
    quickestIdle = std::min(quickestIdle, idleTook);
    quickestStarted = std::min(quickestStarted, startedTook);
  }
  EXPECT_LT(quickestIdle, vqtest::kQuickestWakeUp)
      << "the quickest destruction of an observer never started took " << vqtest::millisecondsText(quickestIdle);
  EXPECT_LT(quickestStarted, vqtest::kQuickestWakeUp)
      << "the quickest destruction of a waiting observer took " << vqtest::millisecondsText(quickestStarted);
}

// A device change arriving while the plug-in finalizes: the rescan it set
// off is inside a PXI look-up when the manager is destroyed. The rescan
// finishes on a live session, and only then does the session go.
TEST_F(ObserverTest, FinalizingLetsARescanInProgressFinishOnALiveSession) {
  ScriptedPxiLibrary pxi;
  pxi.place(VQSIM_DEFAULT_PCI_BUS, 1, 2);
  auto manager = std::make_unique<TestDeviceManager>(vqtest::kSimInterface, atomicfpxhal::pciModelNameIdentifier(),
                                                     &pxi);
  manager->refreshDevices();
  manager->notificationObserver().start(manager.get());
  pxi.holdLookUps();
  ASSERT_EQ(vqsim_addDevice("vqsim7", 7), 0);
  ASSERT_TRUE(pxi.lookUpHeld());

  std::atomic<pid_t> finalizerThread{0};
  std::thread finalizer([&] {
    finalizerThread = vqtest::currentThreadId();
    manager.reset();
  });
  // The finalizer gets as far as it can while the look-up waits: it waits
  // for the rescan to end (or, had it destroyed the session first, for the
  // observer's thread).
  EXPECT_TRUE(eventually([&] { return finalizerThread.load() != 0; }));
  EXPECT_TRUE(vqtest::waitUntilBlockedIn(finalizerThread.load(), {vqtest::kFutexCall}));
  pxi.releaseLookUps();
  finalizer.join();
  EXPECT_FALSE(pxi.lookUpOutlivedSession.load());
  EXPECT_EQ(pxi.liveSessions.load(), 0);
}

// A dispatcher that cannot be set up (here: no interface name to watch)
// makes start throw its code; the thread has ended by then.
TEST_F(ObserverTest, AFailedSetUpIsThrownByStart) {
  class Never final : public vqfpx::ICallbackVoid {
    void call() override { ADD_FAILURE() << "no change can be reported"; }
  } never;
  // The device-node folder cannot be watched while its parent is a file.
  char parent[512];
  ASSERT_GE(sdihal::nVQAPAL000::systemPath("/dev", parent, sizeof parent), 0);
  ASSERT_STRNE(parent, "/dev") << "runs only under the simulated platform's root";
  const std::string saved = std::string(parent) + ".saved";
  ASSERT_EQ(std::rename(parent, saved.c_str()), 0);
  std::FILE* file = std::fopen(parent, "w");
  int32_t code = 0;
  if (file != nullptr) {
    std::fclose(file);
    vqfpx::DeviceNotificationObserver observer("vq8217k_atomicfpxddktrx");
    code = codeOf([&] { observer.start(&never); });
    std::remove(parent);
  }
  ASSERT_EQ(std::rename(saved.c_str(), parent), 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(code, sdihal::nVQAPAL000::statusFromErrno(ENOTDIR));
}

// A listener that counts its calls and lets a test wait for the next one.
class SignallingListener final : public vqfpx::ICallbackVoid {
 public:
  void call() override {
    std::lock_guard lock(mutex_);
    ++calls_;
    changed_.notify_all();
  }
  // False only when no call comes (the limit is for a hang).
  bool waitForMoreThan(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return calls_ > count; });
  }
  int calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int calls_ = 0;
};

// A wait that fails (here the device folder comes back as a link to itself,
// which cannot be watched, and every later entry in its parent fails the wait
// again) calls the listener once more, and the observer waits again at once.
// Once a wait has failed, every later pass rescans once more.
TEST_F(ObserverTest, AFailedWaitIsFollowedByTheNextWaitAtOnce) {
  SignallingListener listener;
  vqfpx::DeviceNotificationObserver observer(vqtest::kSimInterface);
  observer.start(&listener);
  const std::string parent = std::string(vqsim_rootDir()) + "/dev";
  const std::string folder = parent + "/vq";

  ASSERT_EQ(vqsim_removeDevice(resourceName.c_str()), 0);
  ASSERT_TRUE(listener.waitForMoreThan(0));
  EXPECT_EQ(listener.calls(), 1);

  std::filesystem::remove_all(folder);
  ASSERT_EQ(symlink("vq", folder.c_str()), 0);
  ASSERT_TRUE(listener.waitForMoreThan(1));

  // Each further entry fails a wait and is answered by one call; none is
  // held up. A pause after each failure (100 ms, say) delays every answer,
  // whereas a loaded machine delays some: the quickest of 30 answers comes
  // within 50 ms (without a pause it comes in well under a millisecond).
  constexpr int kFailures = 30;
  auto quickest = std::chrono::steady_clock::duration::max();
  for (int i = 0; i < kFailures; ++i) {
    const int before = listener.calls();
    const std::string entry = parent + "/entry" + std::to_string(i);
    const auto asked = std::chrono::steady_clock::now();
    std::FILE* file = std::fopen(entry.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    ASSERT_TRUE(listener.waitForMoreThan(before));
    quickest = std::min(quickest, std::chrono::steady_clock::now() - asked);
    std::remove(entry.c_str());
  }
  EXPECT_LT(quickest, std::chrono::milliseconds(50));

  // The folder comes back and a device with it: the change is reported, and
  // the rescan that every pass now ends with follows.
  ASSERT_EQ(std::remove(folder.c_str()), 0);
  std::filesystem::create_directory(folder);
  const int before = listener.calls();
  ASSERT_EQ(vqsim_addDevice("vqsim5", 5), 0);
  EXPECT_TRUE(vqtest::eventually([&] { return listener.calls() >= before + 2; }));
}

// ------------------------------------------------------------------ tokens

class TokenTest : public vqtest::SimFixture {
 protected:
  std::string tokenOf(vqfpx::IPersistentTokenGenerator& generator) {
    vqjsonconfig::internal::APALDeviceIteratorPCI iterator(vqtest::kSimInterface);
    EXPECT_FALSE(iterator.atEnd());
    return iterator.atEnd() ? std::string() : generator.generate(iterator);
  }
  const vqfpx::IPciModelNameIdentifier& identifier = atomicfpxhal::pciModelNameIdentifier();
};

TEST_F(TokenTest, GeneratorsGiveTheManagersTokens) {
  vqtest::writeDeviceU32(resourceName, "busProperties/pciDeviceID", 0x6BB8);
  ScriptedPxiLibrary pxi;
  vqfpx::PersistentTokenGeneratorPci pci(identifier);
  vqfpx::PersistentTokenGeneratorPxi viaPxi(identifier, &pxi);
  vqfpx::PersistentTokenGeneratorPxi withoutLibrary(identifier, nullptr);
  const std::string pciToken = "Model=VQ PXIe-8217;PCISlotPath=0000:04:00.0";

  EXPECT_EQ(tokenOf(pci), pciToken);
  EXPECT_EQ(tokenOf(withoutLibrary), pciToken);
  EXPECT_EQ(tokenOf(viaPxi), pciToken) << "a device the library does not know";
  pxi.place(VQSIM_DEFAULT_PCI_BUS, 1, 2);
  EXPECT_EQ(tokenOf(viaPxi), "Model=VQ PXIe-8217;Chassis=1;Slot=2");
  pxi.loaded = false;
  EXPECT_EQ(tokenOf(viaPxi), pciToken);
  pxi.loaded = true;
  pxi.failOn(VQSIM_DEFAULT_PCI_BUS);
  EXPECT_EQ(tokenOf(viaPxi), pciToken);
  // Running out of memory in the look-up gives no token at all: the PCI one
  // would key the device's aliases under another name.
  ScriptedPxiLibrary starved;
  starved.place(VQSIM_DEFAULT_PCI_BUS, 1, 2);
  starved.runOutOfMemoryOn(VQSIM_DEFAULT_PCI_BUS);
  vqfpx::PersistentTokenGeneratorPxi viaStarved(identifier, &starved);
  EXPECT_THROW(tokenOf(viaStarved), std::bad_alloc);

  // The manager names the same device the same way.
  ScriptedPxiLibrary placed;
  placed.place(VQSIM_DEFAULT_PCI_BUS, 1, 2);
  TestDeviceManager manager(vqtest::kSimInterface, identifier, &placed);
  manager.refreshDevices();
  vqfpx::PersistentTokenGeneratorPxi same(identifier, &placed);
  EXPECT_EQ(vqtest::onlyDevice(manager).persistentToken, tokenOf(same));
}

// The PXI form over the query library's stand-in (the device in chassis 1,
// slot 2) opens its session, reads the location and closes the session
// before the kit's first allocation for the token. With each of those
// allocations failing in turn the session was opened and every handle is
// closed again, and running out of memory passes on (no PCI token in the
// PXI token's place). Without a failure the token has the PXI form.
TEST_F(TokenTest, ThePxiSessionIsOpenedAndClosedBeforeTheTokenAllocates) {
  namespace alloc = vqtest::alloc;
  const vqtest::PxiStandIn& standIn = vqtest::PxiStandIn::present();
  ASSERT_TRUE(standIn.ready()) << "PXI query stand-in not found in " << vqtest::pxiStandInDirectory();
  const std::unique_ptr<vqfpx::QPxiLibrary> library = vqfpx::loadQPxiLibrary();
  ASSERT_TRUE(library->loaded);
  vqtest::writeDeviceU32(resourceName, "busProperties/pciDeviceID", 0x6BB8);
  vqfpx::PersistentTokenGeneratorPxi generator(identifier, library.get());
  vqjsonconfig::internal::APALDeviceIteratorPCI iterator(vqtest::kSimInterface);
  ASSERT_FALSE(iterator.atEnd());
  // The kit's allocations are those of this executable's code; the stand-in
  // and the simulated driver are objects of their own.
  alloc::useLibraryScope(reinterpret_cast<const void*>(&vqfpx::makePxiToken));
  bool failed = true;
  for (uint64_t n = 1; failed; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    ASSERT_LT(n, 100u);
    ASSERT_EQ(standIn.clearCallLog(), 0);
    std::string token;
    bool outOfMemory = false;
    alloc::failAt(n, alloc::Scope::kLibrary);
    try {
      token = generator.generate(iterator);
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
    }
    alloc::disarm();
    failed = alloc::fired();
    EXPECT_EQ(standIn.callsOf("vqqpxi_openPXISession").size(), 1u) << "the failure came before the session";
    EXPECT_EQ(standIn.openHandleCount(), 0u);
    if (failed) {
      EXPECT_TRUE(outOfMemory) << token;
    } else {
      EXPECT_EQ(token, "Model=VQ PXIe-8217;Chassis=1;Slot=2");
    }
  }
}

TEST_F(TokenTest, TheBusTokenNeedsEveryPropertyItNames) {
  vqjsonconfig::internal::APALDeviceIteratorPCI iterator(vqtest::kSimInterface);
  EXPECT_EQ(iterator.getPersistentToken(), "PCI:VEN_F3A1&DEV_6BB8&SUBSYS_F3A16B96&REV_00/0000:04:00.0");
  vqtest::writeDeviceU32(resourceName, "busProperties/pciRevision", 0x1);
  EXPECT_EQ(iterator.getPersistentToken(), "PCI:VEN_F3A1&DEV_6BB8&SUBSYS_F3A16B96&REV_01/0000:04:00.0");
  const std::string revision =
      std::string(vqsim_rootDir()) + "/proc/driver/vq/" + resourceName + "/busProperties/pciRevision";
  ASSERT_EQ(std::remove(revision.c_str()), 0);
  EXPECT_EQ(codeOf([&] { iterator.getPersistentToken(); }), vqerr::vqapalerr_resourceNotFound)
      << "a device without a revision";
}

// A text property is read whole and loses its last byte, the driver's NUL,
// in the getters and in the bus token alike: a text without one loses its
// last character, an empty one stays empty.
TEST_F(TokenTest, TextPropertiesLoseTheirLastByte) {
  vqjsonconfig::internal::APALDeviceIteratorPCI iterator(vqtest::kSimInterface);
  std::string text = "<unset>";
  iterator.getBusPropertyString("pciSlotPath", text);
  EXPECT_EQ(text, "0000:04:00.0");
  const std::string busToken = "PCI:VEN_F3A1&DEV_6BB8&SUBSYS_F3A16B96&REV_00/";
  EXPECT_EQ(iterator.getPersistentToken(), busToken + "0000:04:00.0");
  const auto write = [&](const char* relativePath, const std::string& bytes) {
    ASSERT_EQ(vqsim_writeDeviceFile(resourceName.c_str(), relativePath, bytes.data(), bytes.size()), 0);
  };
  write("busProperties/pciSlotPath", "0000:04:00.1");
  iterator.getBusPropertyString("pciSlotPath", text);
  EXPECT_EQ(text, "0000:04:00.");
  EXPECT_EQ(iterator.getPersistentToken(), busToken + "0000:04:00.");
  write("deviceProperties/serialNumber", std::string("1A2B\0", 5));
  iterator.getDevicePropertyString("serialNumber", text);
  EXPECT_EQ(text, "1A2B");
  write("deviceProperties/serialNumber", "");
  iterator.getDevicePropertyString("serialNumber", text);
  EXPECT_EQ(text, "");
}

TEST_F(TokenTest, TheIteratorWalksThePresentInterfacesAndReadsTheirProperties) {
  ASSERT_EQ(vqsim_addDevice("vqsim9", 9), 0);
  vqjsonconfig::internal::APALDeviceIteratorPCI iterator(vqtest::kSimInterface);
  std::vector<std::string> serials;
  for (; !iterator.atEnd(); iterator.next()) {
    std::string serial;
    iterator.getDevicePropertyString("serialNumber", serial);
    serials.push_back(serial);
  }
  EXPECT_EQ(serials, (std::vector<std::string>{"VQSIM-vqsim0", "VQSIM-vqsim9"}));

  vqjsonconfig::internal::APALDeviceIteratorPCI first(vqtest::kSimInterface);
  EXPECT_EQ(first.getInterfacePath(), devicePath);
  // The current interface's folder name: the interface name, a backslash
  // and the driver's instance part.
  EXPECT_EQ(first.getInterfaceName(), std::string(vqtest::kSimInterface) + "\\0");
  uint32_t bus = 0;
  first.getBusPropertyU32("pciBusNumber", bus);
  EXPECT_EQ(bus, VQSIM_DEFAULT_PCI_BUS);
  EXPECT_EQ(codeOf([&] { first.getBusPropertyU32("pciSlotPath", bus); }), vqerr::vqapalerr_bufferTooSmall);

  vqjsonconfig::internal::APALDeviceIteratorPCI none("vq8217k_nothing");
  EXPECT_TRUE(none.atEnd());
}

}  // namespace
