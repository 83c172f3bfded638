// The dispatch session: which module each operation reaches and with which
// name, the merged flash-device list, and the order modules go in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/RFPlatImpl/RFPlatDispatchSession.h"
#include "tests/platform/PlatformTestSupport.h"

namespace {

using rfplat::RFPlatDispatchSession;
using rfplat::RFPlatInterface;
using ::testing::_;
using ::testing::Return;
using ::testing::StrEq;
using ::testing::Throw;
using vqtest::codeOf;

// Each operation of RFPlatInterface is a gmock method here, so the dispatch tests can see which
// module a call reaches and with which name; the optional callback runs from the destructor so a
// test can record the order modules are destroyed in.
class MockPlatform : public RFPlatInterface {
 public:
  explicit MockPlatform(std::function<void()> onDestroy = {}) : onDestroy_(std::move(onDestroy)) {}
  ~MockPlatform() override {
    if (onDestroy_) onDestroy_();
  }
  MOCK_METHOD(std::string, getSerialNumber2, (uintptr_t, const char*), (override));
  MOCK_METHOD(std::string, getFirmwareRev2, (const char*, const char*), (override));
  MOCK_METHOD(void, programFirmwareRevisions, (const char*, const char*, uint32_t, uint32_t), (override));
  MOCK_METHOD(std::string, getOldestCompatibleFirmwareRev, (const char*, const char*), (override));
  MOCK_METHOD(rfplat::NameList, getFlashDevices, (), (override));
  MOCK_METHOD(void, getFlashDeviceInfo2, (uint32_t*, uint32_t*, uint32_t*, const char*), (override));
  MOCK_METHOD(void, getPartitionList, (uint32_t*, uint32_t*, const char*), (override));
  MOCK_METHOD(void, readPartitionTable2, (void*, uint32_t, bool, const char*), (override));
  MOCK_METHOD(void, readPartition2, (uint32_t, void*, int32_t*, const char*, int32_t*), (override));
  MOCK_METHOD(void, writePartition2, (uint32_t, const void*, uint32_t, bool, const char*, int32_t*), (override));
  MOCK_METHOD(void, deletePartition2, (uint32_t, const char*, int32_t*), (override));
  MOCK_METHOD(std::string, getModuleRev, (const char*), (override));
  MOCK_METHOD(void, checkInitializationStatus, (const char*), (override));
  MOCK_METHOD(double, getTemperature, (const char*, int32_t), (override));
  MOCK_METHOD(double, getModulePowerConsumption, (), (override));
  MOCK_METHOD(uint32_t, getModulePartNumber, (const char*, int32_t), (override));
  MOCK_METHOD(std::string, getModuleAssemblyNumber, (const char*), (override));
  MOCK_METHOD(void, resetDevice, (), (override));
  MOCK_METHOD(rfplat::NameList, getAvailablePorts, (), (override));
  MOCK_METHOD(std::vector<rfplat::ConnectedDeviceInfo>, getConnectedDevices, (), (override));
  MOCK_METHOD(void, selfTest, (), (override));
  // Two selfTest overloads are mocked; the dispatch's no-argument selfTest is expected to reach
  // each module through the named one with an empty name.
  MOCK_METHOD(void, selfTest, (const char*), (override));
  MOCK_METHOD(uint32_t, getDriverInterfaceVersion, (), (override));
  MOCK_METHOD(uint32_t, getSiloVariant, (const char*), (override));
  MOCK_METHOD(void, reserveDeviceForFirmwareUpdate, (), (override));
  MOCK_METHOD(void, unreserveDeviceAfterFirmwareUpdate, (), (override));
  MOCK_METHOD(std::string, getDriverAttribute, (const char*, int32_t), (override));

 private:
  std::function<void()> onDestroy_;
};

// Gives a mock something to Throw: an Exception that carries only the given code, which codeOf
// then reads back from the dispatch.
vqerr::Exception failure(int32_t code) {
  vqerr::Exception error;
  error.status.setCode(code);
  return error;
}

// The mocks are owned by the dispatch session; the fixture keeps raw pointers to them, which stay
// usable only while dispatch is alive.
class RFPlatDispatchTest : public ::testing::Test {
 protected:
  // A dispatch over a device, an LO and, when asked, a switch.
  void build(bool withSwitch = false) {
    // Each callback appends its module's label to destroyed, so the test can check the order in
    // which the session destroys its modules.
    auto d = std::make_unique<MockPlatform>([this] { destroyed.push_back("device"); });
    auto l = std::make_unique<MockPlatform>([this] { destroyed.push_back("lo"); });
    std::unique_ptr<RFPlatInterface> s;
    // The raw pointers are taken before the unique_ptrs are moved into the session, since after
    // the move d and l are null.
    device = d.get();
    lo = l.get();
    if (withSwitch) {
      auto made = std::make_unique<MockPlatform>([this] { destroyed.push_back("switch"); });
      auxSwitch = made.get();
      s = std::move(made);
    }
    // The third module slot is always null here, so only device, LO and the optional switch can
    // answer.
    dispatch = std::make_unique<RFPlatDispatchSession>(std::move(d), std::move(l), nullptr, std::move(s));
  }

  std::vector<std::string> destroyed;
  MockPlatform* device = nullptr;
  MockPlatform* lo = nullptr;
  MockPlatform* auxSwitch = nullptr;
  std::unique_ptr<RFPlatDispatchSession> dispatch;
};

// A missing device or LO makes the constructor throw -52005, and a module that was handed over is
// destroyed rather than left with the caller.
TEST_F(RFPlatDispatchTest, DeviceAndLoAreRequiredAndWhatWasGivenIsDestroyed) {
  std::unique_ptr<RFPlatInterface> none;
  std::unique_ptr<RFPlatInterface> onlyDevice =
      std::make_unique<MockPlatform>([this] { destroyed.push_back("device"); });
  // The session is a temporary inside the lambda, so by the time codeOf returns, the given device
  // must already have been destroyed, which the next line checks.
  EXPECT_EQ(codeOf([&] { RFPlatDispatchSession(std::move(onlyDevice), nullptr, nullptr, nullptr); }), -52005);
  EXPECT_EQ(destroyed, std::vector<std::string>{"device"});
  // The caller's pointer is null afterwards: ownership passed even though construction failed.
  EXPECT_EQ(onlyDevice, nullptr);
  EXPECT_EQ(codeOf([&] { RFPlatDispatchSession(nullptr, std::make_unique<MockPlatform>(), nullptr, nullptr); }),
            -52005);
}

TEST_F(RFPlatDispatchTest, ModulesGoSwitchFirstDeviceLast) {
  build(true);
  // Resetting the session destroys the mocks; the expected order is switch, then LO, then device.
  dispatch.reset();
  EXPECT_EQ(destroyed, (std::vector<std::string>{"switch", "lo", "device"}));
}

TEST_F(RFPlatDispatchTest, FlashNamesWithAMarkerReachTheirModuleCut) {
  build();
  int32_t size = 0;
  int32_t sequence = 0;
  // Both calls below must reach the LO with "flash0": the marker and anything after it are cut
  // off. The pointer arguments are matched by identity.
  EXPECT_CALL(*lo, readPartition2(5, nullptr, &size, StrEq("flash0"), &sequence)).Times(2);
  dispatch->readPartition2(5, nullptr, &size, "flash0<associated_LO>", &sequence);
  dispatch->readPartition2(5, nullptr, &size, "flash0<associated_LO>tail", &sequence);
  EXPECT_CALL(*device, deletePartition2(5, StrEq("flash0"), &sequence));
  dispatch->deletePartition2(5, "flash0", &sequence);
  // The last marker cuts.
  EXPECT_CALL(*lo, getSerialNumber2(0, StrEq("a<associated_LO>b"))).WillOnce(Return("1"));
  // With two markers, only the text from the last one on is cut, so
  // "a<associated_LO>b<associated_LO>" reaches the LO as "a<associated_LO>b".
  EXPECT_EQ(dispatch->getSerialNumber2(0, "a<associated_LO>b<associated_LO>"), "1");
  // Modules that are absent.
  EXPECT_EQ(codeOf([&] { dispatch->deletePartition2(5, "x<associated_LO1>", &sequence); }), -52005);
  EXPECT_EQ(codeOf([&] { dispatch->getFirmwareRev2("", "x<associated_Switch>"); }), -52005);
  // A null name cannot be looked into for a marker: a software fault, and no module is asked.
  EXPECT_EQ(codeOf([&] { dispatch->getFirmwareRev2("", nullptr); }), -52003);
  EXPECT_EQ(codeOf([&] { dispatch->readPartition2(5, nullptr, &size, nullptr, &sequence); }), -52003);
}

TEST_F(RFPlatDispatchTest, FlashDevicesAreMergedOnceWithMarkers) {
  build();
  // WillOnce gives each module exactly one expected call, so the second getFlashDevices below
  // shows the merged list is built once and kept. The LO's one name "" comes back as the bare
  // marker appended to it, after the device's names in their given order.
  EXPECT_CALL(*device, getFlashDevices()).WillOnce(Return(rfplat::NameList{"b", "a"}));
  EXPECT_CALL(*lo, getFlashDevices()).WillOnce(Return(rfplat::NameList{""}));
  const rfplat::NameList expected{"b", "a", "<associated_LO>"};
  EXPECT_EQ(dispatch->getFlashDevices(), expected);
  EXPECT_EQ(dispatch->getFlashDevices(), expected);
}

TEST_F(RFPlatDispatchTest, SensorsAndPartsOfTheAssociatedModules) {
  build();
  // Sensor names go whole to their module: "rxLo" to the LO, while "RXLO" in other letter case
  // reaches the device, so the match is case-sensitive.
  EXPECT_CALL(*lo, getTemperature(StrEq("rxLo"), 2)).WillOnce(Return(-4.5));
  EXPECT_DOUBLE_EQ(dispatch->getTemperature("rxLo", 2), -4.5);
  EXPECT_CALL(*device, getTemperature(StrEq("RXLO"), 0)).WillOnce(Return(30.0));
  EXPECT_DOUBLE_EQ(dispatch->getTemperature("RXLO", 0), 30.0);
  // Sensors and the daughtercard of the absent second LO and switch answer -52005.
  EXPECT_EQ(codeOf([&] { dispatch->getTemperature("dds0LO1", 0); }), -52005);
  EXPECT_EQ(codeOf([&] { dispatch->getTemperature("auxSwitchTxInt0", 0); }), -52005);
  EXPECT_EQ(codeOf([&] { dispatch->getModuleRev("auxSwitch_daughtercard"); }), -52005);
  // A null module name goes to the device unchanged.
  EXPECT_CALL(*device, getModuleRev(nullptr)).WillOnce(Return("A"));
  EXPECT_EQ(dispatch->getModuleRev(nullptr), "A");
}

TEST_F(RFPlatDispatchTest, TheSwitchAnswersForItsDaughtercard) {
  build(true);
  // The switch gets the module name with its "auxSwitch_" prefix stripped, but its temperature
  // sensor name keeps the full text.
  EXPECT_CALL(*auxSwitch, getModuleRev(StrEq("daughtercard"))).WillOnce(Return("C"));
  EXPECT_EQ(dispatch->getModuleRev("auxSwitch_daughtercard"), "C");
  EXPECT_CALL(*auxSwitch, getTemperature(StrEq("auxSwitchRxInt1"), 0)).WillOnce(Return(1.0));
  EXPECT_DOUBLE_EQ(dispatch->getTemperature("auxSwitchRxInt1", 0), 1.0);
}

TEST_F(RFPlatDispatchTest, SelfTestVisitsEveryModuleAndStopsAtTheFirstFailure) {
  build(true);
  // Modules are visited device, LO, switch; the LO's failure ends the visit with its own code, so
  // the switch is never asked.
  EXPECT_CALL(*device, selfTest(StrEq("")));
  EXPECT_CALL(*lo, selfTest(StrEq(""))).WillOnce(Throw(failure(-52002)));
  EXPECT_CALL(*auxSwitch, selfTest(_)).Times(0);
  EXPECT_EQ(codeOf([&] { dispatch->selfTest(); }), -52002);
  // Unlike selfTest, each of the three modules gets checkInitializationStatus with the name
  // unchanged.
  EXPECT_CALL(*device, checkInitializationStatus(StrEq("basecard")));
  EXPECT_CALL(*lo, checkInitializationStatus(StrEq("basecard")));
  EXPECT_CALL(*auxSwitch, checkInitializationStatus(StrEq("basecard")));
  dispatch->checkInitializationStatus("basecard");
}

TEST_F(RFPlatDispatchTest, DeviceOnlyOperations) {
  build();
  EXPECT_CALL(*device, getModulePowerConsumption()).WillOnce(Return(12.5));
  // These operations reach only the device, and a marker in the name is passed through rather than
  // routed to the LO.
  EXPECT_CALL(*device, getSiloVariant(StrEq("x<associated_LO>"))).WillOnce(Return(2u));
  EXPECT_CALL(*device, reserveDeviceForFirmwareUpdate());
  EXPECT_CALL(*lo, getModulePowerConsumption()).Times(0);
  EXPECT_DOUBLE_EQ(dispatch->getModulePowerConsumption(), 12.5);
  EXPECT_EQ(dispatch->getSiloVariant("x<associated_LO>"), 2u);
  dispatch->reserveDeviceForFirmwareUpdate();
}

}  // namespace
