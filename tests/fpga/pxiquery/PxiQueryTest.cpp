// The PXI query library wrapper: loading by name and resolving the entry
// points (with the library present, absent, and lacking an entry point), and
// the item classes over the stand-in's simulated chassis.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "fpga/atomicfpxddk/pxiquery/PxiItems.h"
#include "fpga/atomicfpxddk/pxiquery/QPXILibrary.h"
#include "status/errors/Exception.h"
#include "tests/fpga/pxiquery/PxiStandIn.h"
#include "tests/fpga/support/FpgaTestSupport.h"
#include "vqsim.h"

namespace {

using vqqpxi::DeviceAddress;
using vqtest::PxiStandIn;
using vqtest::thrownCode;

constexpr int32_t kInvalid = -52005;
constexpr int32_t kNotFound = -52006;
constexpr size_t kEntryPoints = vqqpxi::DynamicQPXILibrary::kEntryPointCount;

std::string thrownText(const std::function<void()>& body) {
  try {
    body();
  } catch (const vqerr::ExceptionBase& error) {
    return error.status.text();
  }
  return {};
}

// The library found by name over the stand-in loaded into this process.
class PxiQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(standIn.ready()) << "PXI query stand-in not found in " << vqtest::pxiStandInDirectory()
                                 << " (build the target vqqpxi)";
    library = vqfpx::loadQPxiLibrary();
    ASSERT_TRUE(library->loaded);
    standIn.clearCallLog();
  }
  void TearDown() override {
    // Every item the wrapper opened has been closed, every container destroyed.
    if (standIn.ready()) {
      EXPECT_EQ(standIn.openHandleCount(), 0u);
    }
    library.reset();
  }

  vqqpxi::Session openSession() { return vqqpxi::Session(0, library.get()); }

  const PxiStandIn& standIn = PxiStandIn::present();
  std::unique_ptr<vqfpx::QPxiLibrary> library;
};

TEST_F(PxiQueryTest, LoadsByNameAndResolvesEveryEntryPoint) {
  for (size_t i = 0; i < kEntryPoints; ++i) EXPECT_TRUE(library->hasEntryPoint(i)) << i;
  EXPECT_FALSE(library->hasEntryPoint(kEntryPoints));
}

TEST_F(PxiQueryTest, WalksTheSimulatedChassis) {
  vqqpxi::Session session = openSession();
  EXPECT_NE(session.getU32Attribute(vqqpxi::kSessionIsCurrent), 0u);

  std::vector<vqqpxi::Chassis> chassis = session.getChassis();
  ASSERT_EQ(chassis.size(), 1u);
  EXPECT_EQ(chassis[0].getU32Attribute(vqqpxi::kChassisNumber), VQQPXISIM_CHASSIS_NUMBER);
  EXPECT_STREQ(chassis[0].getStringAttribute(1), "chassis 1");

  std::vector<vqqpxi::Slot> slots = chassis[0].getSlots();
  ASSERT_EQ(slots.size(), VQQPXISIM_SLOT_COUNT);
  for (uint32_t i = 0; i < slots.size(); ++i) EXPECT_EQ(slots[i].getU32Attribute(vqqpxi::kSlotNumber), i + 1);
  EXPECT_EQ(chassis[0].getTriggerBridges().size(), VQQPXISIM_TRIGGER_BRIDGE_COUNT);
  EXPECT_EQ(slots[0].openContainingChassis().getU32Attribute(vqqpxi::kChassisNumber), VQQPXISIM_CHASSIS_NUMBER);

  // The simulated platform's default device sits in slot 2, and only there.
  EXPECT_TRUE(slots[0].getDevices().empty());
  std::vector<vqqpxi::Device> devices = slots[VQQPXISIM_DEFAULT_SLOT - 1].getDevices();
  ASSERT_EQ(devices.size(), 1u);
  const DeviceAddress address = devices[0].getAddress();
  EXPECT_EQ(address.reserved, 0u);
  EXPECT_EQ(address.bus, VQSIM_DEFAULT_PCI_BUS);
  EXPECT_EQ(address.device, 0u);
  EXPECT_EQ(address.function, 0u);

  // Each container was destroyed once its items were copied out.
  EXPECT_EQ(standIn.callsOf("vqqpxi_getItemContainer").size(), standIn.callsOf("vqqpxi_destroyItemContainer").size());
}

TEST_F(PxiQueryTest, FindsADeviceByAddressAndItsContainers) {
  ASSERT_EQ(standIn.placeDevice(5, 0, 0, 3), 0);
  vqqpxi::Session session = openSession();
  vqqpxi::Device device = session.openDeviceByAddr(DeviceAddress{0, 5, 0, 0});
  const DeviceAddress address = device.getAddress();
  EXPECT_EQ(address.reserved, 0u);
  EXPECT_EQ(address.bus, 5u);
  EXPECT_EQ(address.device, 0u);
  EXPECT_EQ(address.function, 0u);
  EXPECT_EQ(device.getU32Attribute(vqqpxi::kSlotNumber), 3u);
  EXPECT_EQ(device.openContainingSlot().getU32Attribute(vqqpxi::kSlotNumber), 3u);
  EXPECT_EQ(device.openContainingChassis().getU32Attribute(vqqpxi::kChassisNumber), VQQPXISIM_CHASSIS_NUMBER);
  EXPECT_EQ(session.openChassisByNumber(1).getU32Attribute(vqqpxi::kChassisNumber), 1u);

  // A device that is not in the chassis, and a chassis that does not exist.
  EXPECT_EQ(thrownCode([&] { session.openDeviceByAddr(DeviceAddress{0, 9, 0, 0}); }), kNotFound);
  EXPECT_EQ(thrownCode([&] { session.openChassisByNumber(7); }), kNotFound);
}

TEST_F(PxiQueryTest, FailedCallsThrowTheLibrarysCodeAndElaboration) {
  vqqpxi::Session session = openSession();
  ASSERT_EQ(standIn.failCall("vqqpxi_getU32Attribute", 0, -52010), 0);
  const std::string text = thrownText([&] { session.getU32Attribute(vqqpxi::kSessionIsCurrent); });
  EXPECT_NE(text.find("\"vqqpxi_debug\""), std::string::npos) << text;
  EXPECT_NE(text.find("vqqpxi_getU32Attribute"), std::string::npos) << text;

  ASSERT_EQ(standIn.failCall("vqqpxi_getU32Attribute", 0, -52010), 0);
  EXPECT_EQ(thrownCode([&] { session.getU32Attribute(vqqpxi::kSessionIsCurrent); }), -52010);
  EXPECT_EQ(thrownCode([&] { session.getStringAttribute(77); }), kInvalid);

  // A session that cannot be opened leaves no handle behind.
  ASSERT_EQ(standIn.failCall("vqqpxi_openPXISession", 0, -52008), 0);
  EXPECT_EQ(thrownCode([&] { vqqpxi::Session failed(0, library.get()); }), -52008);
}

TEST_F(PxiQueryTest, CopiesDuplicateHandlesAndEveryItemIsClosed) {
  {
    // A zero handle is copied without the library and still closed.
    const vqqpxi::Item none(0, library.get());
    const vqqpxi::Item copy(none);
    EXPECT_EQ(copy.handle(), 0u);
  }
  EXPECT_TRUE(standIn.callsOf("vqqpxi_duplicate").empty());
  EXPECT_EQ(standIn.callsOf("vqqpxi_close"), (std::vector<uint64_t>{0, 0}));

  standIn.clearCallLog();
  vqqpxi::Session session = openSession();
  {
    vqqpxi::Session copy(session);
    EXPECT_NE(copy.handle(), session.handle());
    EXPECT_NE(copy.getU32Attribute(vqqpxi::kSessionIsCurrent), 0u);
    EXPECT_EQ(standIn.callsOf("vqqpxi_duplicate"), (std::vector<uint64_t>{session.handle()}));
  }
  EXPECT_EQ(standIn.openHandleCount(), 1u);

  ASSERT_EQ(standIn.failCall("vqqpxi_duplicate", 0, -52000), 0);
  EXPECT_EQ(thrownCode([&] { const vqqpxi::Session copy(session); }), -52000);
  EXPECT_EQ(standIn.openHandleCount(), 1u);
}

// A library that hands out a handle together with a failure: from
// duplicate (when told to), and from the second item of a container.
class HandlesWithFailures final : public vqqpxi::DynamicQPXILibrary {
 public:
  HandlesWithFailures() : DynamicQPXILibrary(notLoading()) {}
  vqqpxi::Handle duplicate(vqqpxi::Handle item, vqerr::Status* status) override {
    duplicated.push_back(item);
    if (failDuplicate) status->setCode(-52000);
    return item + 100;
  }
  void close(vqqpxi::Handle item) override { closed.push_back(item); }
  uint64_t getItemContainer(vqqpxi::Handle, uint32_t, vqerr::Status*) override { return 1; }
  uint64_t ItemIterator_begin(uint64_t, vqerr::Status*) override { return 0; }
  uint64_t ItemIterator_end(uint64_t, vqerr::Status*) override { return 2; }
  vqqpxi::Handle ItemIterator_nextItem(uint64_t, uint64_t* iterator, vqerr::Status* status) override {
    if (++*iterator == 2) status->setCode(-52007);
    return 40 + *iterator;
  }
  void destroyItemContainer(uint64_t) override { ++destroyed; }

  bool failDuplicate = false;
  std::vector<uint64_t> duplicated;
  std::vector<uint64_t> closed;
  int destroyed = 0;

 private:
  // A status that already failed: the base loads nothing.
  static vqerr::Status* notLoading() {
    static vqerr::Status failed;
    failed.setCode(-52010);
    return &failed;
  }
};

TEST(PxiItemHandles, AFailedDuplicateIsThrownWithoutClosingWhatItReturned) {
  HandlesWithFailures library;
  library.failDuplicate = true;
  {
    const vqqpxi::Item item(5, &library);
    EXPECT_EQ(thrownCode([&] { const vqqpxi::Item copy(item); }), -52000);
    EXPECT_TRUE(library.closed.empty());
  }
  EXPECT_EQ(library.closed, (std::vector<uint64_t>{5}));
}

// The item whose call failed is still copied into the result (and closed
// with it) before the failure is thrown.
TEST(PxiItemHandles, AnItemWhoseCallFailedIsCopiedBeforeTheFailureIsThrown) {
  HandlesWithFailures library;
  {
    vqqpxi::Item chassis(5, &library);
    EXPECT_EQ(thrownCode([&] { chassis.getItems(vqqpxi::kSlotsOfChassis); }), -52007);
  }
  EXPECT_EQ(library.duplicated, (std::vector<uint64_t>{41, 42}));
  EXPECT_EQ(library.destroyed, 1);
  for (const uint64_t handle : {41u, 42u, 141u, 142u, 5u}) {
    EXPECT_EQ(std::count(library.closed.begin(), library.closed.end(), handle), 1) << handle;
  }
}

TEST_F(PxiQueryTest, ContainerIsDestroyedWhenAnItemCallFails) {
  vqqpxi::Session session = openSession();
  vqqpxi::Chassis chassis = session.openChassisByNumber(1);
  struct Case {
    const char* entryPoint;
    uint32_t skip;
  };
  // The second item, the end check after the first item, and the start.
  for (const Case& failure : {Case{"vqqpxi_ItemIterator_nextItem", 1}, Case{"vqqpxi_ItemIterator_end", 1},
                              Case{"vqqpxi_ItemIterator_begin", 0}}) {
    SCOPED_TRACE(failure.entryPoint);
    standIn.clearCallLog();
    ASSERT_EQ(standIn.failCall(failure.entryPoint, failure.skip, -52007), 0);
    EXPECT_EQ(thrownCode([&] { chassis.getSlots(); }), -52007);
    const std::vector<uint64_t> made = standIn.callsOf("vqqpxi_getItemContainer");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(standIn.callsOf("vqqpxi_destroyItemContainer").size(), 1u);
    EXPECT_EQ(standIn.openHandleCount(), 2u);  // the session and the chassis
  }
  // A container that cannot be made is not destroyed.
  standIn.clearCallLog();
  ASSERT_EQ(standIn.failCall("vqqpxi_getItemContainer", 0, -52007), 0);
  EXPECT_EQ(thrownCode([&] { chassis.getTriggerBridges(); }), -52007);
  EXPECT_TRUE(standIn.callsOf("vqqpxi_destroyItemContainer").empty());
}

TEST_F(PxiQueryTest, ItemsOfAnyKindComeInTheLibrarysOrder) {
  ASSERT_EQ(standIn.placeDevice(7, 0, 0, 2), 0);
  ASSERT_EQ(standIn.placeDevice(6, 1, 0, 2), 0);
  vqqpxi::Session session = openSession();
  vqqpxi::Slot slot = session.openDeviceByAddr(DeviceAddress{0, 7, 0, 0}).openContainingSlot();
  std::vector<vqqpxi::Item> items = slot.getItems(vqqpxi::kDevicesOfSlot);
  ASSERT_EQ(items.size(), 3u);
  const char* expected[] = {"device 4:0.0", "device 6:1.0", "device 7:0.0"};
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_STREQ(items[i].getStringAttribute(1), expected[i]);
  }
  EXPECT_EQ(thrownCode([&] { slot.getItems(0x1234); }), kInvalid);
}

TEST_F(PxiQueryTest, SessionTellsWhenItsTopologyIsStale) {
  vqqpxi::Session session = openSession();
  EXPECT_EQ(session.waitForInvalidation(0), 0u);

  // A waiter is released by a cancel from another thread.
  auto cancelled = std::async(std::launch::async, [&] { return session.waitForInvalidation(0xFFFFFFFFu); });
  while (standIn.callsOf("vqqpxi_waitForSessionInvalidation").size() < 2) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(cancelled.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  session.cancelWaitForInvalidation();
  EXPECT_EQ(cancelled.get(), 0u);

  ASSERT_EQ(standIn.invalidateSessions(), 0);
  EXPECT_EQ(session.getU32Attribute(vqqpxi::kSessionIsCurrent), 0u);
  EXPECT_EQ(session.waitForInvalidation(0xFFFFFFFFu), 1u);
  EXPECT_NE(openSession().getU32Attribute(vqqpxi::kSessionIsCurrent), 0u);
}

// In a fresh process: the stand-in is not loaded there, and the executable's
// run path does not reach it.
class PxiQueryLoadingTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Failed checks of a child, as bits of its exit code.
enum ChildCheck : int {
  kReachable = 1,     // the environment provides the library by name
  kStatus = 2,        // the construction status
  kPointers = 4,      // which entry points were resolved
  kLoadedFlag = 8,    // the kit's loaded flag
  kStandIn = 16,      // the stand-in variant could not be loaded by path
};
constexpr const char* kChildCheckBits =
    "exit code bits: 1 the library is reachable by name in this environment (LD_LIBRARY_PATH?), "
    "2 construction status, 4 resolved entry points, 8 loaded flag, 16 stand-in variant not found";

int checkAbsentLibrary() {
  int failed = 0;
  if (vqtest::pxiLibraryReachable()) return kReachable;
  vqerr::Status status;
  {
    const vqqpxi::DynamicQPXILibrary library(&status);
    if (status.code != kInvalid || std::strstr(status.text(), "vqdynlib_debug") == nullptr) failed |= kStatus;
    if (library.isLoaded()) failed |= kPointers;
    for (size_t i = 0; i < kEntryPoints; ++i) {
      if (library.hasEntryPoint(i)) failed |= kPointers;
    }
  }
  if (vqfpx::loadQPxiLibrary()->loaded) failed |= kLoadedFlag;
  // A status that already holds an error loads nothing.
  vqerr::Status failedBefore;
  failedBefore.setCode(-52000);
  if (vqqpxi::DynamicQPXILibrary(&failedBefore).isLoaded() || failedBefore.code != -52000) failed |= kStatus;
  return failed;
}

int checkLibraryWithoutNinthEntryPoint() {
  if (vqtest::pxiLibraryReachable()) return kReachable;
  // Loaded by path, the variant answers to the library's name.
  if (PxiStandIn::load("libvqqpxi_partial.so").handle == nullptr) return kStandIn;
  int failed = 0;
  vqerr::Status status;
  {
    const vqqpxi::DynamicQPXILibrary library(&status);
    if (status.code != kInvalid || std::strstr(status.text(), "\"vqqpxi_duplicateItemContainer\"") == nullptr) {
      failed |= kStatus;
    }
    if (!library.isLoaded()) failed |= kPointers;
    for (size_t i = 0; i < kEntryPoints; ++i) {
      if (library.hasEntryPoint(i) != (i < 8)) failed |= kPointers;
    }
  }
  if (vqfpx::loadQPxiLibrary()->loaded) failed |= kLoadedFlag;
  return failed;
}

TEST_F(PxiQueryLoadingTest, AbsentLibraryLeavesEverythingUnresolved) {
  EXPECT_EXIT(std::exit(checkAbsentLibrary()), ::testing::ExitedWithCode(0), "") << kChildCheckBits;
}

TEST_F(PxiQueryLoadingTest, MissingEntryPointStopsTheResolution) {
  EXPECT_EXIT(std::exit(checkLibraryWithoutNinthEntryPoint()), ::testing::ExitedWithCode(0), "") << kChildCheckBits;
}

}  // namespace
