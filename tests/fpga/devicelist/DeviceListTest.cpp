// The device list over a scripted device manager and alias manager: the
// snapshot and its generation, the device look-ups and their codes, the
// change handlers (also when one registration fails) and the token resolver.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <list>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "fpga/atomicfpxddk/bitfile/KitError.h"
#include "fpga/atomicfpxddk/user/devicelist/DeviceList.h"

namespace {

// Stands in for the device manager: hasChanged compares the caller's generation with generation,
// and getDevices builds new records from tokens on every call, so each refresh sees new objects.
class ScriptedDevices final : public vqfpx::IDeviceDiscoverer {
 public:
  bool hasChanged(uint64_t seen) override { return seen != generation; }
  std::vector<std::shared_ptr<vqfpx::DeviceInfo>> getDevices(uint64_t& seen) override {
    // The scripted failure runs before any record is made or seen is written, so a failing call
    // leaves the caller's generation as it was.
    if (failure) failure();
    std::vector<std::shared_ptr<vqfpx::DeviceInfo>> records;
    for (const std::string& token : tokens) {
      auto record = std::make_shared<vqfpx::DeviceInfo>();
      record->persistentToken = token;
      records.push_back(record);
    }
    seen = generation;
    return records;
  }
  void addChangeListener(vqfpx::IChangeNotificationHandler* handler) override { listeners.push_back(handler); }
  void removeChangeListener(vqfpx::IChangeNotificationHandler* handler) override {
    // Throws before removing, so a failed removal leaves the listener registered.
    if (failRemoval) vqfpx::throwError(-52008);
    listeners.remove(handler);
  }

  std::vector<std::string> tokens;
  // Tests raise it to make hasChanged report a change until the next getDevices.
  uint64_t generation = 1;
  std::function<void()> failure;
  bool failRemoval = false;
  std::list<vqfpx::IChangeNotificationHandler*> listeners;
};

class ScriptedAliases final : public vqfpx::IAliasManager {
 public:
  // The handler is recorded before the scripted failure, so a failed registration still leaves it
  // in handlers.
  void registerChangeHandler(vqfpx::IChangeNotificationHandler* handler) override {
    handlers.push_back(handler);
    if (failRegistration) vqfpx::throwError(-52008);
  }
  void unregisterChangeHandler(vqfpx::IChangeNotificationHandler* handler) override { handlers.remove(handler); }
  std::string getAlias(const vqfpx::DeviceInfo&) override { return ""; }
  void setAlias(const vqfpx::DeviceInfo&, const std::string&, int32_t, std::string&) override {}

  bool failRegistration = false;
  std::list<vqfpx::IChangeNotificationHandler*> handlers;
};

// Any session request throws std::bad_alloc; no test here opens a session.
class NoSessions final : public vqfpx::ISessionFactory {
 public:
  vqfpx::user::Session* createSession(const std::shared_ptr<vqfpx::DeviceInfo>&, const char*, const char*,
                                      int32_t) override {
    throw std::bad_alloc();
  }
  vqfpx::FpgaSessionTraditional* createTraditionalSession(const std::shared_ptr<vqfpx::DeviceInfo>&) override {
    throw std::bad_alloc();
  }
};

class Handler final : public vqfpx::IChangeNotificationHandler {
 public:
  // notify does nothing: the tests only compare handler pointers.
  void notify() override {}
};

class DeviceListTest : public ::testing::Test {
 protected:
  ScriptedDevices devices;
  ScriptedAliases aliases;
  NoSessions sessions;
  // Declared last, the list is destroyed first, before the fakes it points at.
  vqfpx::DeviceList list{&devices, &sessions, &aliases};
};

// Walks indices from 0 up to the count with interface version 0 and collects each device's token;
// a non-zero status fails the test.
std::vector<std::string> tokensOf(vqfpx::DeviceList& list) {
  std::vector<std::string> tokens;
  for (uint32_t i = 0; i < list.getDeviceCount(); ++i) {
    nVQAPALS100::tStatus status;
    tokens.push_back(list.getDevice(i, 0, &status)->getPersistentToken(0));
    EXPECT_EQ(status.code, 0);
  }
  return tokens;
}

TEST_F(DeviceListTest, SnapshotFollowsTheManagerAndItsGeneration) {
  EXPECT_EQ(list.getInterfaceVersion(), 0);
  EXPECT_EQ(list.hasChanged(), 1) << "a list never refreshed reports a change";
  EXPECT_EQ(list.getDeviceCount(), 0u);

  devices.tokens = {"Model=A;PCISlotPath=1", "Model=B;PCISlotPath=2"};
  nVQAPALS100::tStatus status;
  list.refresh(&status);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(tokensOf(list), devices.tokens);
  EXPECT_EQ(list.hasChanged(), 0);

  // One device went, another came: a new snapshot of new objects.
  devices.tokens = {"Model=B;PCISlotPath=2", "Model=C;PCISlotPath=3", "Model=D;PCISlotPath=4"};
  // Raising the generation makes hasChanged report 1 until the next refresh reads it.
  devices.generation = 2;
  EXPECT_EQ(list.hasChanged(), 1);
  list.refresh(&status);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(tokensOf(list), devices.tokens);
  EXPECT_EQ(list.hasChanged(), 0);
}

TEST_F(DeviceListTest, GetDeviceRefusesOtherVersionsAndIndicesBeyondTheList) {
  devices.tokens = {"Model=A;PCISlotPath=1"};
  nVQAPALS100::tStatus status;
  list.refresh(&status);
  struct Case {
    uint32_t index;
    int32_t version;
    int64_t code;
  };
  // Any version other than 0 yields -63193, even for the valid index 0, and it is checked before
  // the index: index 5 with version 1 gives -63193 too. With version 0, index 1 (one past the only
  // device) and 0xFFFFFFFF give -52005.
  for (const Case& c : {Case{0, 1, -63193}, Case{5, 1, -63193}, Case{0, -1, -63193}, Case{1, 0, -52005},
                        Case{0xFFFFFFFFu, 0, -52005}}) {
    nVQAPALS100::tStatus lookUp;
    EXPECT_EQ(list.getDevice(c.index, c.version, &lookUp), nullptr) << c.index << "/" << c.version;
    EXPECT_EQ(lookUp.code, c.code) << c.index << "/" << c.version;
  }
  nVQAPALS100::tStatus lookUp;
  EXPECT_EQ(list.getDevice(0, 0, &lookUp)->getPersistentToken(0), devices.tokens[0]);
  // A null status is accepted, and the same index yields the same object each time; out of range
  // the result is null.
  EXPECT_EQ(list.getDevice(0, 0, nullptr), list.getDevice(0, 0, &lookUp));
  EXPECT_EQ(list.getDevice(1, 0, nullptr), nullptr);
}

TEST_F(DeviceListTest, FailedRefreshLeavesAnEmptyListThatStillReportsAChange) {
  devices.tokens = {"Model=A;PCISlotPath=1"};
  nVQAPALS100::tStatus status;
  list.refresh(&status);
  ASSERT_EQ(list.getDeviceCount(), 1u);
  devices.generation = 2;

  struct Case {
    std::function<void()> failure;
    int64_t code;
  };
  // Each kind of failure maps to its code: a kit error keeps -52006, std::bad_alloc gives -52000,
  // std::invalid_argument -52005 and a thrown int -52003. Every failure empties the list.
  for (const Case& c : {Case{[] { vqfpx::throwError(-52006); }, -52006}, Case{[] { throw std::bad_alloc(); }, -52000},
                        Case{[] { throw std::invalid_argument("x"); }, -52005}, Case{[] { throw 7; }, -52003}}) {
    devices.failure = c.failure;
    nVQAPALS100::tStatus failed;
    list.refresh(&failed);
    EXPECT_EQ(failed.code, c.code);
    EXPECT_EQ(list.getDeviceCount(), 0u);
    EXPECT_EQ(list.hasChanged(), 1);
  }
  // The mapping's own codes carry the list's location.
  devices.failure = [] { throw std::bad_alloc(); };
  nVQAPALS100::tStatus failed;
  list.refresh(&failed);
  EXPECT_STREQ(failed.file, "atomicfpxddk/user/devicelist/DeviceList");
  EXPECT_EQ(failed.line, 42u);

  // With the failure cleared, the next refresh rebuilds the one-device snapshot and reads the
  // change.
  devices.failure = nullptr;
  list.refresh(&status);
  EXPECT_EQ(list.getDeviceCount(), 1u);
  EXPECT_EQ(list.hasChanged(), 0);
}

// A host that passes no status gets the same refresh, its failure dropped.
TEST_F(DeviceListTest, RefreshWithoutAStatusRebuildsTheSameSnapshot) {
  devices.tokens = {"Model=A;PCISlotPath=1", "Model=B;PCISlotPath=2"};
  list.refresh(nullptr);
  EXPECT_EQ(tokensOf(list), devices.tokens);
  EXPECT_EQ(list.hasChanged(), 0);

  devices.generation = 2;
  devices.failure = [] { vqfpx::throwError(-52006); };
  // With no status to hold it, the failure is dropped, yet the list is still emptied and keeps
  // reporting a change.
  list.refresh(nullptr);
  EXPECT_EQ(list.getDeviceCount(), 0u);
  EXPECT_EQ(list.hasChanged(), 1);

  devices.failure = nullptr;
  list.refresh(nullptr);
  EXPECT_EQ(tokensOf(list), devices.tokens);
  EXPECT_EQ(list.hasChanged(), 0);
}

TEST_F(DeviceListTest, ChangeHandlersReachBothManagersAndLeaveBoth) {
  Handler handler;
  nVQAPALS100::tStatus status;
  // A null handler is refused with -52005 and reaches neither manager.
  list.registerChangeHandler(nullptr, &status);
  EXPECT_EQ(status.code, -52005);
  EXPECT_TRUE(devices.listeners.empty());

  // A status that already failed registers nothing.
  list.registerChangeHandler(&handler, &status);
  EXPECT_TRUE(devices.listeners.empty());
  EXPECT_TRUE(aliases.handlers.empty());

  nVQAPALS100::tStatus fresh;
  list.registerChangeHandler(&handler, &fresh);
  EXPECT_EQ(fresh.code, 0);
  EXPECT_EQ(devices.listeners, std::list<vqfpx::IChangeNotificationHandler*>{&handler});
  EXPECT_EQ(aliases.handlers, std::list<vqfpx::IChangeNotificationHandler*>{&handler});

  list.unregisterChangeHandler(&handler);
  list.unregisterChangeHandler(nullptr);
  EXPECT_TRUE(devices.listeners.empty());
  EXPECT_TRUE(aliases.handlers.empty());
}

// Without a status there is nothing to report to: nothing is registered,
// the handler neither. The same handler with a status is registered with
// both managers.
TEST_F(DeviceListTest, RegistrationWithoutAStatusRegistersNothing) {
  Handler handler;
  list.registerChangeHandler(nullptr, nullptr);
  list.registerChangeHandler(&handler, nullptr);
  EXPECT_TRUE(devices.listeners.empty());
  EXPECT_TRUE(aliases.handlers.empty());

  nVQAPALS100::tStatus status;
  list.registerChangeHandler(&handler, &status);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(devices.listeners, std::list<vqfpx::IChangeNotificationHandler*>{&handler});
  EXPECT_EQ(aliases.handlers, std::list<vqfpx::IChangeNotificationHandler*>{&handler});
}

// A removal that throws is dropped and ends the unregistration: the alias
// manager is not asked after the device manager failed.
TEST_F(DeviceListTest, UnregistrationStopsAtAFailingDeviceManager) {
  Handler handler;
  nVQAPALS100::tStatus status;
  list.registerChangeHandler(&handler, &status);
  ASSERT_EQ(status.code, 0);
  devices.failRemoval = true;
  list.unregisterChangeHandler(&handler);
  EXPECT_EQ(devices.listeners, std::list<vqfpx::IChangeNotificationHandler*>{&handler});
  EXPECT_EQ(aliases.handlers, std::list<vqfpx::IChangeNotificationHandler*>{&handler});
}

// A failed registration is taken back from the device manager only: what
// the alias manager registered stays, and so does an earlier registration.
TEST_F(DeviceListTest, FailedRegistrationIsTakenBackFromTheDeviceManagerOnly) {
  Handler handler;
  nVQAPALS100::tStatus first;
  list.registerChangeHandler(&handler, &first);
  ASSERT_EQ(first.code, 0);
  aliases.failRegistration = true;
  nVQAPALS100::tStatus status;
  // The same handler is registered again; the alias manager records it before throwing -52008.
  list.registerChangeHandler(&handler, &status);
  EXPECT_EQ(status.code, -52008);
  // std::list::remove drops every equal element, so taking the handler back from the device
  // manager also removes the entry of the first registration.
  EXPECT_TRUE(devices.listeners.empty());
  // The alias manager keeps both entries: the first registration and the one made before it threw.
  EXPECT_EQ(aliases.handlers, (std::list<vqfpx::IChangeNotificationHandler*>{&handler, &handler}));
}

TEST_F(DeviceListTest, ResolverMatchesWholeTokensWithoutCaseOfAsciiLetters) {
  // Two tokens of the same model that differ after the model part.
  devices.tokens = {"Model=VQ PXIe-8217;PCISlotPath=4,0", "Model=VQ PXIe-8217;Chassis=1;Slot=2"};
  nVQAPALS100::tStatus status;
  list.refresh(&status);
  vqfpx::IDeviceResolver& resolver = list.resolver();
  nVQAPALS100::tStatus lookUp;
  vqfpx::IDevice* second = list.getDevice(1, 0, &lookUp);
  struct Case {
    const char* text;
    vqfpx::IDevice* device;
  };
  // Matching ignores ASCII letter case but needs the whole token: a token cut short by one
  // character or lengthened by one, and the empty text, resolve to null.
  for (const Case& c : {Case{"Model=VQ PXIe-8217;Chassis=1;Slot=2", second},
                        Case{"model=vq pxie-8217;CHASSIS=1;slot=2", second},
                        Case{"Model=VQ PXIe-8217;Chassis=1;Slot=", nullptr},
                        Case{"Model=VQ PXIe-8217;Chassis=1;Slot=22", nullptr}, Case{"", nullptr}}) {
    EXPECT_EQ(resolver.resolve(c.text), c.device) << c.text;
  }
  // An all-uppercase token resolves to the first device, the same object getDevice returns.
  EXPECT_EQ(resolver.resolve("MODEL=VQ PXIE-8217;PCISLOTPATH=4,0"), list.getDevice(0, 0, &lookUp));
}

}  // namespace
