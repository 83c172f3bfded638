// The device manager over the simulated driver's device tree: records,
// tokens and names, rescans, listeners, and the shared per-device resources.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/alloc/FailingAllocator.h"
#include "tests/fpga/support/FpgaTestSupport.h"
#include "status/errors/codes.h"
#include "status/vqapal/ErrnoStatus.h"
#include "tests/fpga/devicemanager/DeviceTestSupport.h"
#include "tests/fpga/pxiquery/PxiStandIn.h"
#include "fpga/atomicfpxddk/pxiquery/QPXILibrary.h"
#include "fpga/atomicfpxddk/user/devicelist/DeviceList.h"
#include "tests/status/vqjsonconfig/JsonConfigTestSupport.h"

namespace {

using vqtest::codeOf;
using vqtest::ScriptedPxiLibrary;
using vqtest::StandInFpga;
using vqtest::TestDeviceManager;

using vqtest::kIsInterfaceValid;

class ManagerListener final : public vqfpx::IChangeNotificationHandler {
 public:
  void notify() override {
    ++calls;
    if (fail) throw std::runtime_error("listener failed");
  }
  std::atomic<int> calls{0};
  bool fail = false;
};

// Whether a rescan of the manager ran out of memory (std::bad_alloc); other
// exceptions pass on.
template <class Manager>
bool rescanRunsOutOfMemory(Manager& devices) {
  try {
    devices.refreshDevices();
  } catch (const std::bad_alloc&) {
    return true;
  }
  return false;
}

class DeviceManagerTest : public vqtest::SimFixture {
 protected:
  void SetUp() override {
    SimFixture::SetUp();
    pxi.loaded = false;
  }
  void TearDown() override {
    manager.reset();
    SimFixture::TearDown();
  }
  TestDeviceManager& make() {
    manager = std::make_unique<TestDeviceManager>(vqtest::kSimInterface, atomicfpxhal::pciModelNameIdentifier(),
                                                  &pxi);
    return *manager;
  }
  void answerInterfaceValid(bool valid) {
    uint8_t reply[8] = {};
    reply[0] = valid ? 1 : 0;
    ASSERT_EQ(vqsim_queueReply(kIsInterfaceValid, reply, sizeof reply), 0);
  }

  ScriptedPxiLibrary pxi;
  std::unique_ptr<TestDeviceManager> manager;
};

// A driver folder that cannot be read lists no devices, without an error:
// the rescan drops the devices, and a listing that works finds them again.
TEST_F(DeviceManagerTest, AnUnreadableDriverFolderListsNoDevices) {
  TestDeviceManager& devices = make();
  ManagerListener listener;
  devices.addChangeListener(&listener);
  devices.refreshDevices();
  ASSERT_EQ(listener.calls.load(), 1);
  uint64_t generation = 0;
  ASSERT_EQ(devices.getDevices(generation).size(), 1u);

  ASSERT_EQ(vqsim_injectEnumerationErrno(EIO), 0);
  EXPECT_EQ(codeOf([&] { devices.refreshDevices(); }), 0);
  EXPECT_EQ(devices.getDevices(generation).size(), 0u);
  EXPECT_EQ(listener.calls.load(), 2);
  ASSERT_EQ(vqsim_injectEnumerationErrno(0), 0);
  devices.refreshDevices();
  EXPECT_EQ(devices.getDevices(generation).size(), 1u);
  EXPECT_EQ(listener.calls.load(), 3);
}

TEST_F(DeviceManagerTest, TheRecordOfADeviceOutsideAChassis) {
  TestDeviceManager& devices = make();
  devices.refreshDevices();
  const vqfpx::DeviceInfo device = vqtest::onlyDevice(devices);
  // The simulated transceiver identifies itself as the hardware does.
  EXPECT_EQ(device.persistentToken, "Model=VQ PXIe-8217;PCISlotPath=0000:04:00.0");
  EXPECT_EQ(device.deviceName, "");
  EXPECT_EQ(device.locationCode, 0x1004FF00u);
  EXPECT_EQ(device.interfacePath, devicePath);
  EXPECT_STREQ(device.interfaceName, vqtest::kSimInterface);
}

TEST_F(DeviceManagerTest, ModelNamesTokensAndNamesFollowTheIdentityAndThePxiLibrary) {
  struct Case {
    const char* what;
    uint32_t deviceId;
    uint32_t subsystemId;
    bool loaded;
    int placement;  // 0 none, 1 chassis 1 slot 2, 2 look-up throws
    const char* token;
    const char* name;
  };
  const Case cases[] = {
      {"8217 outside a chassis", 0x6BB8, 0x6B96, false, 1, "Model=VQ PXIe-8217;PCISlotPath=0000:04:00.0", ""},
      {"8237 in chassis 1 slot 2", 0x6BB8, 0x6BA7, true, 1, "Model=VQ PXIe-8237;Chassis=1;Slot=2", "PXI1Slot2"},
      {"other family", 0x1234, 0x6B96, true, 1, "Model=Unknown device;Chassis=1;Slot=2", "PXI1Slot2"},
      {"unknown to the library", 0x6BB8, 0x6B96, true, 0, "Model=VQ PXIe-8217;PCISlotPath=0000:04:00.0", ""},
      {"library look-up fails", 0x6BB8, 0x6B96, true, 2, "Model=VQ PXIe-8217;PCISlotPath=0000:04:00.0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(vqsim_reset(), 0);
    vqtest::writeDeviceU32(resourceName, "busProperties/pciDeviceID", c.deviceId);
    vqtest::writeDeviceU32(resourceName, "busProperties/pciSubsystemID", c.subsystemId);
    ScriptedPxiLibrary library;
    library.loaded = c.loaded;
    if (c.placement == 1) library.place(VQSIM_DEFAULT_PCI_BUS, 1, 2);
    if (c.placement == 2) library.failOn(VQSIM_DEFAULT_PCI_BUS);
    TestDeviceManager devices(vqtest::kSimInterface, atomicfpxhal::pciModelNameIdentifier(), &library);
    devices.refreshDevices();
    const vqfpx::DeviceInfo device = vqtest::onlyDevice(devices);
    EXPECT_EQ(device.persistentToken, c.token);
    EXPECT_EQ(device.deviceName, c.name);
  }
}

TEST_F(DeviceManagerTest, DevicesComeAndGoWithEveryRescanAndListenersHearOfIt) {
  TestDeviceManager& devices = make();
  ManagerListener first;
  ManagerListener second;
  devices.addChangeListener(&first);
  devices.addChangeListener(&second);
  devices.addChangeListener(nullptr);

  devices.refreshDevices();
  uint64_t generation = 0;
  EXPECT_EQ(devices.getDevices(generation).size(), 1u);
  EXPECT_EQ(generation, 1u);
  EXPECT_FALSE(devices.hasChanged(generation));

  ASSERT_EQ(vqsim_addDevice("vqsim3", 3), 0);
  devices.refreshDevices();
  EXPECT_TRUE(devices.hasChanged(generation));
  const auto both = vqtest::devicesByToken(devices);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both.at("Model=VQ PXIe-8217;PCISlotPath=0000:03:00.0").locationCode, 0x1003FF00u);

  ASSERT_EQ(vqsim_removeDevice("vqsim3"), 0);
  devices.refreshDevices();
  EXPECT_EQ(devices.getDevices(generation).size(), 1u);
  EXPECT_EQ(generation, 3u);
  EXPECT_EQ(first.calls.load(), 3);
  EXPECT_EQ(second.calls.load(), 3);

  devices.removeChangeListener(&first);
  devices.refreshDevices();
  EXPECT_EQ(first.calls.load(), 3);
  EXPECT_EQ(second.calls.load(), 4);

  // A listener that throws ends the round: the rescan stands, the exception
  // passes on, and the listeners after it are not told.
  ManagerListener failing;
  failing.fail = true;
  ManagerListener last;
  devices.addChangeListener(&failing);
  devices.addChangeListener(&last);
  EXPECT_THROW(devices.refreshDevices(), std::runtime_error);
  EXPECT_EQ(second.calls.load(), 5);
  EXPECT_EQ(failing.calls.load(), 1);
  EXPECT_EQ(last.calls.load(), 0);
  devices.getDevices(generation);
  EXPECT_EQ(generation, 5u);
  devices.removeChangeListener(&failing);
  devices.removeChangeListener(&last);
}

// A 4-byte property is read with a 4-byte buffer: a shorter file gives its
// bytes, a longer one cannot be read and leaves its device out.
TEST_F(DeviceManagerTest, ADeviceWhosePropertiesCannotBeReadIsLeftOut) {
  ASSERT_EQ(vqsim_addDevice("vqsim3", 3), 0);
  const uint64_t longValue = 3;
  ASSERT_EQ(vqsim_writeDeviceFile("vqsim3", "busProperties/pciBusNumber", &longValue, sizeof longValue), 0);
  TestDeviceManager& devices = make();
  devices.refreshDevices();
  EXPECT_EQ(vqtest::onlyDevice(devices).interfacePath, devicePath);

  const uint16_t shortValue = 7;
  ASSERT_EQ(vqsim_writeDeviceFile("vqsim3", "busProperties/pciBusNumber", &shortValue, sizeof shortValue), 0);
  devices.refreshDevices();
  const auto both = vqtest::devicesByToken(devices);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both.at("Model=VQ PXIe-8217;PCISlotPath=0000:03:00.0").locationCode, 0x1007FF00u);
}

// A model-name identifier that fails on request: with a status exception (a
// device that cannot be read) or for want of memory.
class FailingIdentifier final : public vqfpx::IPciModelNameIdentifier {
 public:
  enum Failure { kNone, kUnreadable, kOutOfMemory };
  std::string getModelName(uint32_t vendorId, uint32_t deviceId, uint32_t subsystemId) const override {
    if (failure == kUnreadable) vqfpx::throwErrorCode(-50103);
    if (failure == kOutOfMemory) throw std::bad_alloc();
    return atomicfpxhal::pciModelNameIdentifier().getModelName(vendorId, deviceId, subsystemId);
  }
  Failure failure = kNone;
};

// A device that cannot be read is left out of the rescan, and dropped from
// the records. Running out of memory while a device is read is no such
// device: the rescan fails as a whole, before any listener hears of it, and
// the records, their generation and the device's token stay as they were.
TEST_F(DeviceManagerTest, RunningOutOfMemoryWhileADeviceIsReadFailsTheRescanAndKeepsTheRecords) {
  const std::string pxiToken = "Model=VQ PXIe-8217;Chassis=1;Slot=2";
  const std::string pciToken = "Model=VQ PXIe-8217;PCISlotPath=0000:04:00.0";
  struct Case {
    const char* what;
    FailingIdentifier::Failure identifier;
    int lookUp;  // 0 answers, 1 fails, 2 runs out of memory
    bool rescanFails;
    const char* tokenAfterwards;  // null: no record
  };
  const Case cases[] = {
      {"an unreadable model name leaves the device out", FailingIdentifier::kUnreadable, 0, false, nullptr},
      {"memory out while the model is named", FailingIdentifier::kOutOfMemory, 0, true, pxiToken.c_str()},
      {"a failing PXI look-up gives the PCI token", FailingIdentifier::kNone, 1, false, pciToken.c_str()},
      {"memory out in the PXI look-up", FailingIdentifier::kNone, 2, true, pxiToken.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FailingIdentifier identifier;
    ScriptedPxiLibrary library;
    library.place(VQSIM_DEFAULT_PCI_BUS, 1, 2);
    TestDeviceManager devices(vqtest::kSimInterface, identifier, &library);
    ManagerListener listener;
    devices.addChangeListener(&listener);
    devices.refreshDevices();
    uint64_t generation = 0;
    ASSERT_EQ(vqtest::onlyDevice(devices).persistentToken, pxiToken);
    devices.getDevices(generation);

    identifier.failure = c.identifier;
    if (c.lookUp == 1) library.failOn(VQSIM_DEFAULT_PCI_BUS);
    if (c.lookUp == 2) library.runOutOfMemoryOn(VQSIM_DEFAULT_PCI_BUS);
    const bool outOfMemory = rescanRunsOutOfMemory(devices);
    EXPECT_EQ(outOfMemory, c.rescanFails);
    EXPECT_EQ(listener.calls.load(), c.rescanFails ? 1 : 2);
    EXPECT_EQ(devices.hasChanged(generation), !c.rescanFails);
    // getDevices rescans (the PXI session is gone) only where it did before.
    identifier.failure = FailingIdentifier::kNone;
    library.runOutOfMemoryOn(VQSIM_DEFAULT_PCI_BUS, false);
    uint64_t after = 0;
    const auto records = devices.getDevices(after);
    if (c.tokenAfterwards == nullptr) {
      EXPECT_TRUE(records.empty());
    } else {
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records.front()->persistentToken, c.tokenAfterwards);
    }
  }
}

// Each allocation of a rescan that adds devices failing in turn: the rescan
// fails before any listener hears of it and leaves the generation as it was,
// so a list refreshed earlier sees a change only once a rescan succeeds. The
// device in the records stays there with its token; of the new devices,
// those whose entries were made before the failure are there. Without a
// failure the new records come at the next generation, and the device in use
// keeps its proxy and FPGA object.
TEST_F(DeviceManagerTest, RunningOutOfMemoryAnywhereInARescanKeepsTheGenerationAndTheDeviceInUse) {
  namespace alloc = vqtest::alloc;
  // The manager's allocations are those made by code of this executable; the
  // simulated driver is an object of its own, whose memory does not run out.
  alloc::useLibraryScope(reinterpret_cast<const void*>(&vqfpx::detail::locationCode));
  TestDeviceManager& devices = make();
  devices.setFpgaBuilder([](const std::shared_ptr<vqtest::KitProxyHolder>& proxy) {
    return std::make_shared<StandInFpga>(StandInFpga{proxy});
  });
  ManagerListener listener;
  devices.addChangeListener(&listener);
  devices.refreshDevices();
  const auto held = devices.getDeviceResources(devicePath);
  uint64_t before = 0;
  const auto records = devices.getDevices(before);
  ASSERT_EQ(records.size(), 1u);
  ASSERT_EQ(vqsim_addDevice("vqsim3", 3), 0);
  ASSERT_EQ(vqsim_addDevice("vqsim5", 5), 0);

  bool failed = true;
  uint64_t n = 1;
  for (; failed; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    alloc::failAt(n, alloc::Scope::kLibrary);
    int code = 0;
    bool outOfMemory = false;
    try {
      devices.refreshDevices();
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
    } catch (const vqerr::ExceptionBase& error) {
      code = error.status.code;
    }
    alloc::disarm();
    failed = alloc::fired();
    if (!failed) break;
    EXPECT_TRUE(outOfMemory || code == vqerr::vqapalerr_memoryFull) << "code " << code;
    EXPECT_EQ(listener.calls.load(), 1);
    EXPECT_FALSE(devices.hasChanged(before));
    uint64_t generation = 0;
    const auto now = devices.getDevices(generation);
    EXPECT_EQ(generation, before);
    ASSERT_GE(now.size(), 1u);
    ASSERT_LE(now.size(), 3u);
    EXPECT_EQ(vqtest::devicesByToken(devices).count(records.front()->persistentToken), 1u);
  }
  EXPECT_GT(n, 1u) << "the rescan allocates";

  EXPECT_EQ(listener.calls.load(), 2);
  EXPECT_TRUE(devices.hasChanged(before));
  uint64_t generation = 0;
  EXPECT_EQ(devices.getDevices(generation).size(), 3u);
  EXPECT_EQ(generation, before + 1);
  const auto tokens = vqtest::devicesByToken(devices);
  EXPECT_EQ(tokens.count("Model=VQ PXIe-8217;PCISlotPath=0000:03:00.0"), 1u);
  EXPECT_EQ(tokens.count("Model=VQ PXIe-8217;PCISlotPath=0000:05:00.0"), 1u);
  answerInterfaceValid(true);
  const auto again = devices.getDeviceResources(devicePath);
  EXPECT_EQ(again.first, held.first);
  EXPECT_EQ(again.second, held.second);
  devices.removeChangeListener(&listener);
}

// A manager whose enumeration gives the records the test sets; with a plan,
// the n-th allocation of this thread past the enumeration fails (the
// rescan's own steps).
class ScriptedManager final : public vqfpx::DeviceManagerTemplate<vqtest::KitProxyType, StandInFpga> {
 public:
  ScriptedManager() : DeviceManagerTemplate(vqtest::kSimInterface) {}
  std::vector<std::shared_ptr<DeviceEntry>> enumerateDevices() override {
    std::vector<std::shared_ptr<DeviceEntry>> copies;
    for (const DeviceEntry& record : records) copies.push_back(std::make_shared<DeviceEntry>(record));
    if (failPastTheEnumeration != 0) {
      vqtest::alloc::failAt(failPastTheEnumeration, vqtest::alloc::Scope::kThisThread);
    }
    return copies;
  }
  static DeviceEntry record(const std::string& slotPath, const std::string& interfacePath, uint32_t code) {
    return DeviceEntry{"Model=VQ PXIe-8217;PCISlotPath=" + slotPath, "", code, interfacePath, vqtest::kSimInterface,
                       {}, {}};
  }
  std::vector<DeviceEntry> records;
  uint64_t failPastTheEnumeration = 0;
};

// A rescan that finds the same two devices again updates their entries in
// place: past the enumeration it makes no allocation, so memory running out
// there cannot fail it. It steps the generation and tells the listeners.
TEST_F(DeviceManagerTest, AnUnchangedRescanAllocatesNothingPastTheEnumeration) {
  namespace alloc = vqtest::alloc;
  ScriptedManager devices;
  devices.records = {ScriptedManager::record("0000:03:00.0", "/dev/vq/three", 0x1003FF00),
                     ScriptedManager::record("0000:05:00.0", "/dev/vq/five", 0x1005FF00)};
  ManagerListener listener;
  devices.addChangeListener(&listener);
  devices.refreshDevices();
  uint64_t before = 0;
  const auto first = devices.getDevices(before);
  ASSERT_EQ(first.size(), 2u);

  devices.failPastTheEnumeration = 1;
  const int32_t code = codeOf([&] { devices.refreshDevices(); });
  const bool fired = alloc::fired();
  const uint64_t counted = alloc::counted();
  alloc::disarm();
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(fired) << alloc::failureSite();
  EXPECT_EQ(counted, 0u) << "allocations past the enumeration";
  EXPECT_EQ(listener.calls.load(), 2);
  uint64_t after = 0;
  const auto second = devices.getDevices(after);
  EXPECT_EQ(after, before + 1);
  ASSERT_EQ(second.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(second[i]->persistentToken, first[i]->persistentToken);
    EXPECT_EQ(second[i]->interfacePath, first[i]->interfacePath);
    EXPECT_EQ(second[i]->locationCode, first[i]->locationCode);
  }
  devices.removeChangeListener(&listener);
}

// Past the enumeration a rescan drops the entries whose token is gone,
// updates those listed again and adds the new ones, one by one, and then
// steps the generation. Each allocation there failing in turn: the rescan
// fails before the generation step and any listener, with the gone device
// dropped, the device listed again updated and the new devices added up to
// the one whose entry could not be made. A rescan made again lists them all
// at the next generation.
TEST_F(DeviceManagerTest, RunningOutOfMemoryPastTheEnumerationLeavesWhatTheRescanDidSoFar) {
  namespace alloc = vqtest::alloc;
  const auto gone = ScriptedManager::record("0000:02:00.0", "/dev/vq/two", 0x1002FF00);
  const auto kept = ScriptedManager::record("0000:03:00.0", "/dev/vq/three", 0x1003FF00);
  auto moved = kept;
  moved.locationCode = 0x1003FE00;
  const std::vector<ScriptedManager::DeviceEntry> added = {
      ScriptedManager::record("0000:07:00.0", "/dev/vq/seven", 0x1007FF00),
      ScriptedManager::record("0000:05:00.0", "/dev/vq/five", 0x1005FF00)};
  bool failed = true;
  for (uint64_t n = 1; failed; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    ASSERT_LT(n, 100u);
    ScriptedManager devices;
    devices.records = {gone, kept};
    ManagerListener listener;
    devices.addChangeListener(&listener);
    devices.refreshDevices();
    uint64_t before = 0;
    devices.getDevices(before);

    devices.records = {moved, added[0], added[1]};
    devices.failPastTheEnumeration = n;
    const bool outOfMemory = rescanRunsOutOfMemory(devices);
    alloc::disarm();
    failed = alloc::fired();
    devices.failPastTheEnumeration = 0;
    const auto byToken = vqtest::devicesByToken(devices);
    uint64_t generation = 0;
    devices.getDevices(generation);
    if (failed) {
      EXPECT_TRUE(outOfMemory);
      EXPECT_EQ(listener.calls.load(), 1);
      EXPECT_EQ(generation, before);
      EXPECT_EQ(byToken.count(gone.persistentToken), 0u) << "the gone device was not dropped";
      ASSERT_EQ(byToken.count(kept.persistentToken), 1u);
      EXPECT_EQ(byToken.at(kept.persistentToken).locationCode, moved.locationCode) << "not updated";
      // The new devices in record order, up to the failure.
      const bool first = byToken.count(added[0].persistentToken) == 1;
      const bool second = byToken.count(added[1].persistentToken) == 1;
      EXPECT_FALSE(second && !first);
      EXPECT_FALSE(second) << "the last entry was made, yet the rescan failed";
      devices.refreshDevices();
      devices.getDevices(generation);
    } else {
      EXPECT_FALSE(outOfMemory);
      EXPECT_GT(n, 1u) << "adding devices allocates";
    }
    EXPECT_EQ(generation, before + 1);
    EXPECT_EQ(listener.calls.load(), 2);
    const auto all = vqtest::devicesByToken(devices);
    EXPECT_EQ(all.size(), 3u);
    EXPECT_EQ(all.count(gone.persistentToken), 0u);
    devices.removeChangeListener(&listener);
  }
}

// A device's entry is made once the device is read, after the PXI step:
// with the entry's allocation failing, the stale PXI session has been
// replaced by a new one and the device was looked up, and the rescan fails
// for memory with the records as they were; so does every allocation after
// the look-up. Without a failure the same rescan lists the device by its
// chassis and slot. Where a failure falls is told by what the test sees,
// never by the names of the functions that allocate (an optimiser folds
// them into their callers): the look-up's end by the scripted library, the
// entry's allocation by its size, the block make_shared takes for an entry.
TEST_F(DeviceManagerTest, ADevicesEntryIsMadeAfterThePxiStep) {
  namespace alloc = vqtest::alloc;
  size_t entrySize = 0;
  alloc::failAt(1, alloc::Scope::kThisThread);
  try {
    (void)std::make_shared<TestDeviceManager::DeviceEntry>();
  } catch (const std::bad_alloc&) {
    entrySize = alloc::failedAllocationSize();
  }
  alloc::disarm();
  ASSERT_GT(entrySize, 0u);

  pxi.loaded = true;
  pxi.place(VQSIM_DEFAULT_PCI_BUS, 1, 2);
  TestDeviceManager& devices = make();
  devices.refreshDevices();
  uint64_t before = 0;
  devices.getDevices(before);
  ASSERT_EQ(vqtest::onlyDevice(devices).deviceName, "PXI1Slot2");
  // The allocations the rescan had made when the look-up ended.
  bool lookedUp = false;
  uint64_t lookedUpAt = 0;
  pxi.afterLookUp = [&] {
    lookedUp = true;
    lookedUpAt = alloc::counted();
  };

  size_t entryFailures = 0;
  size_t failuresAfterTheLookUp = 0;
  bool failed = true;
  for (uint64_t n = 1; failed; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    ASSERT_LT(n, 1000u);
    pxi.sessionsValid = false;
    const int opened = pxi.sessionsOpened;
    lookedUp = false;
    alloc::failAt(n, alloc::Scope::kThisThread);
    const bool outOfMemory = rescanRunsOutOfMemory(devices);
    alloc::disarm();
    failed = alloc::fired();
    pxi.sessionsValid = true;
    if (!failed) {
      EXPECT_FALSE(outOfMemory);
      EXPECT_TRUE(lookedUp);
      EXPECT_EQ(pxi.sessionsOpened.load(), opened + 1);
      EXPECT_EQ(vqtest::onlyDevice(devices).deviceName, "PXI1Slot2");
      break;
    }
    const bool entry = alloc::failedAllocationSize() == entrySize;
    if (entry) {
      ++entryFailures;
      EXPECT_TRUE(lookedUp) << "the entry was made before the PXI step";
    }
    if (!lookedUp) continue;
    EXPECT_LT(lookedUpAt, n);
    ++failuresAfterTheLookUp;
    EXPECT_TRUE(outOfMemory);
    EXPECT_EQ(pxi.sessionsOpened.load(), opened + 1) << "the session was not replaced";
    EXPECT_EQ(pxi.liveSessions.load(), 1);
    uint64_t generation = 0;
    devices.getDevices(generation);
    EXPECT_EQ(generation, before);
    EXPECT_EQ(vqtest::onlyDevice(devices).deviceName, "PXI1Slot2");
  }
  EXPECT_EQ(entryFailures, 1u);
  EXPECT_GT(failuresAfterTheLookUp, 0u);
  pxi.afterLookUp = nullptr;
}

// A new interface path with the same token adds a record; the old one stays
// until its token is gone.
TEST_F(DeviceManagerTest, AMovedInterfaceWithTheSameTokenAddsARecord) {
  TestDeviceManager& devices = make();
  devices.refreshDevices();
  const std::string moved = devicePath + "-moved";
  vqtest::writeText(moved, "");
  ASSERT_EQ(vqsim_writeDeviceFile(resourceName.c_str(), "deviceInterfaces/vq8217k_vq8217k\\0/interfacePath",
                                  moved.data(), moved.size()),
            0);
  devices.refreshDevices();
  uint64_t generation = 0;
  const auto records = devices.getDevices(generation);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]->persistentToken, records[1]->persistentToken);
  std::remove(moved.c_str());
}

TEST_F(DeviceManagerTest, ResourcesAreSharedWhileHeldAndRebuiltAfterwards) {
  const size_t openBefore = vqsim_openFileCount();
  TestDeviceManager& devices = make();
  devices.refreshDevices();
  EXPECT_EQ(codeOf([&] { devices.getDeviceResources("/no/such/path"); }), vqerr::vqapalerr_resourceNotFound);
  EXPECT_EQ(codeOf([&] { devices.getDeviceResources(devicePath); }), vqerr::vqapalerr_resourceNotInitialized);

  int built = 0;
  devices.setFpgaBuilder([&](const std::shared_ptr<vqtest::KitProxyHolder>& proxy) {
    ++built;
    return std::make_shared<StandInFpga>(StandInFpga{proxy});
  });
  auto first = devices.getDeviceResources(devicePath);
  ASSERT_NE(first.first, nullptr);
  EXPECT_EQ(first.second->proxy, first.first);

  // A rescan keeps the entry and what it refers to.
  devices.refreshDevices();
  answerInterfaceValid(true);
  auto second = devices.getDeviceResources(devicePath);
  EXPECT_EQ(second.first, first.first);
  EXPECT_EQ(second.second, first.second);
  EXPECT_EQ(built, 1);

  // A proxy that reports its interface invalid is replaced.
  answerInterfaceValid(false);
  auto third = devices.getDeviceResources(devicePath);
  EXPECT_NE(third.first, first.first);
  EXPECT_EQ(third.second->proxy, third.first);
  EXPECT_EQ(built, 2);

  // Once nobody holds them, both are made anew.
  first = {};
  second = {};
  third = {};
  EXPECT_EQ(vqsim_openFileCount(), openBefore) << "the manager keeps no device open by itself";
  auto fourth = devices.getDeviceResources(devicePath);
  EXPECT_NE(fourth.second.get(), nullptr);
  EXPECT_EQ(built, 3);
  EXPECT_EQ(vqsim_openFileCount(), openBefore + 1);
}

TEST_F(DeviceManagerTest, AnInvalidPxiSessionCountsAsAChangeAndIsReplaced) {
  pxi.loaded = true;
  pxi.place(VQSIM_DEFAULT_PCI_BUS, 1, 2);
  TestDeviceManager& devices = make();
  devices.refreshDevices();
  uint64_t generation = 0;
  devices.getDevices(generation);
  EXPECT_FALSE(devices.hasChanged(generation));

  pxi.sessionsValid = false;
  EXPECT_TRUE(devices.hasChanged(generation));
  const int opened = pxi.sessionsOpened;
  uint64_t after = 0;
  EXPECT_EQ(devices.getDevices(after).front()->deviceName, "PXI1Slot2");
  EXPECT_NE(after, generation) << "getDevices rescans when the PXI session is gone";
  EXPECT_GT(pxi.sessionsOpened.load(), opened);
}

// With the library loaded the manager opens its PXI session when it is
// built; a session that cannot be opened fails the construction. Without the
// library no session is asked for.
TEST_F(DeviceManagerTest, ASessionThatFailsToOpenFailsTheConstructionWhenTheLibraryIsLoaded) {
  pxi.openFailure = -52008;
  pxi.loaded = true;
  EXPECT_EQ(codeOf([&] { make(); }), -52008);
  EXPECT_EQ(manager, nullptr);

  pxi.loaded = false;
  make().refreshDevices();
  EXPECT_EQ(pxi.sessionsOpened.load(), 0);
}

// Over the PXI query library's stand-in: chassis 1, the simulated device in
// slot 2. The session's validity query is its 32-bit attribute 0, the first
// attribute the manager reads in each of these operations.
class PxiStandInManagerTest : public DeviceManagerTest {
 protected:
  void SetUp() override {
    DeviceManagerTest::SetUp();
    ASSERT_TRUE(standIn.ready()) << "PXI query stand-in not found in " << vqtest::pxiStandInDirectory();
    library = vqfpx::loadQPxiLibrary();
    ASSERT_TRUE(library->loaded);
    manager = std::make_unique<TestDeviceManager>(vqtest::kSimInterface, atomicfpxhal::pciModelNameIdentifier(),
                                                  library.get());
  }
  void TearDown() override {
    manager.reset();
    if (standIn.ready()) {
      EXPECT_EQ(standIn.openHandleCount(), 0u);
    }
    library.reset();
    DeviceManagerTest::TearDown();
  }
  void failNextValidityQuery() { ASSERT_EQ(standIn.failCall("vqqpxi_getU32Attribute", 0, -52003), 0); }
  size_t sessionsOpened() const { return standIn.callsOf("vqqpxi_openPXISession").size(); }

  const vqtest::PxiStandIn& standIn = vqtest::PxiStandIn::present();
  std::unique_ptr<vqfpx::QPxiLibrary> library;
};

// Enumeration: a valid session is kept, a stale one replaced; a validity
// query that fails gives the device no PXI location (PCI token, no name)
// and leaves the session as it is.
TEST_F(PxiStandInManagerTest, EnumerationKeepsReplacesOrGivesUpOnTheSession) {
  const std::string pciToken = "Model=VQ PXIe-8217;PCISlotPath=0000:04:00.0";
  ASSERT_EQ(sessionsOpened(), 1u);

  manager->refreshDevices();
  EXPECT_EQ(vqtest::onlyDevice(*manager).deviceName, "PXI1Slot2");
  EXPECT_EQ(sessionsOpened(), 1u);

  failNextValidityQuery();
  manager->refreshDevices();
  vqfpx::DeviceInfo device = vqtest::onlyDevice(*manager);
  EXPECT_EQ(device.persistentToken, pciToken);
  EXPECT_EQ(device.deviceName, "");
  EXPECT_EQ(sessionsOpened(), 1u) << "a failed validity query opens no session";

  // The same session serves the next rescan.
  manager->refreshDevices();
  device = vqtest::onlyDevice(*manager);
  EXPECT_EQ(device.persistentToken, "Model=VQ PXIe-8217;Chassis=1;Slot=2");
  EXPECT_EQ(device.deviceName, "PXI1Slot2");
  EXPECT_EQ(sessionsOpened(), 1u);

  ASSERT_EQ(standIn.invalidateSessions(), 0);
  manager->refreshDevices();
  EXPECT_EQ(vqtest::onlyDevice(*manager).deviceName, "PXI1Slot2");
  EXPECT_EQ(sessionsOpened(), 2u) << "a stale session is replaced";
}

// hasChanged: an unchanged generation asks the session; its failure passes
// on to the caller. A changed generation answers without asking.
TEST_F(PxiStandInManagerTest, HasChangedPassesAFailingValidityQueryOn) {
  manager->refreshDevices();
  uint64_t generation = 0;
  manager->getDevices(generation);
  EXPECT_FALSE(manager->hasChanged(generation));

  failNextValidityQuery();
  EXPECT_TRUE(manager->hasChanged(generation + 1));
  EXPECT_EQ(codeOf([&] { manager->hasChanged(generation); }), -52003);
  EXPECT_FALSE(manager->hasChanged(generation));

  ASSERT_EQ(standIn.invalidateSessions(), 0);
  EXPECT_TRUE(manager->hasChanged(generation));
}

// getDevices: a failing validity query passes on without a rescan; the
// device list maps it into the status of its refresh and keeps reporting a
// change.
TEST_F(PxiStandInManagerTest, GetDevicesPassesAFailingValidityQueryOn) {
  manager->refreshDevices();
  uint64_t generation = 0;
  manager->getDevices(generation);

  failNextValidityQuery();
  uint64_t after = 0;
  EXPECT_EQ(codeOf([&] { manager->getDevices(after); }), -52003);
  EXPECT_EQ(vqtest::onlyDevice(*manager).deviceName, "PXI1Slot2");
  uint64_t unchanged = 0;
  manager->getDevices(unchanged);
  EXPECT_EQ(unchanged, generation) << "a valid session needs no rescan";

  vqfpx::DeviceList list(manager.get(), nullptr, nullptr);
  failNextValidityQuery();
  nVQAPALS100::tStatus status;
  list.refresh(&status);
  EXPECT_EQ(status.code, -52003);
  EXPECT_EQ(list.getDeviceCount(), 0u);
  EXPECT_EQ(list.hasChanged(), 1);

  ASSERT_EQ(standIn.invalidateSessions(), 0);
  manager->getDevices(after);
  EXPECT_EQ(after, generation + 1) << "a stale session makes getDevices rescan";
}

// Finalizing with the observer started and no notification: the PXI session
// is closed, nothing else of the library is called, and no listener is told.
TEST_F(PxiStandInManagerTest, FinalizingClosesTheSessionAndTellsNoOne) {
  ManagerListener listener;
  manager->addChangeListener(&listener);
  manager->refreshDevices();
  manager->notificationObserver().start(manager.get());
  const std::vector<uint64_t> lookUps = standIn.callsOf("vqqpxi_openDeviceByAddr");
  ASSERT_EQ(lookUps.size(), 1u);
  const uint64_t session = lookUps.front();
  standIn.clearCallLog();

  manager.reset();
  const auto calls = standIn.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls.front().name, "vqqpxi_close");
  EXPECT_EQ(calls.front().handle, session);
  EXPECT_EQ(listener.calls.load(), 1);
}

}  // namespace
