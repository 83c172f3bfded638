// The RF platform session over the simulated driver: the component table,
// the listing and flash operations, identity, revisions and firmware, and
// temperatures, power, self test and reset.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/RFPlatImpl/RFPlatSession.h"
#include "tests/platform/PlatformTestSupport.h"

namespace {

using rfplat::ComponentDescriptor;
using rfplat::RFPlatSession;
using namespace vqtest;

using vqtest::kInvalidParameter;
constexpr int32_t kResourceNotFound = -52006;
constexpr int32_t kSoftwareFault = -52003;

// Builds one driver component record; a default-constructed descriptor serves as the root, with id
// 0 and parent 0.
ComponentDescriptor component(uint64_t id, uint8_t kind, uint8_t flash, uint64_t parentId, uint8_t parentKind) {
  ComponentDescriptor descriptor;
  descriptor.id = id;
  descriptor.kind = kind;
  descriptor.hasFlash = flash;
  descriptor.parentId = parentId;
  descriptor.parentKind = parentKind;
  return descriptor;
}

// The session under test and the simulated device's resource name come from the shared platform
// fixture; these helpers only load component tables into the simulator.
class RFPlatSessionTest : public PlatformFixture {
 protected:
  // ASSERT inside a void helper only ends this helper, so the calling test keeps running after a
  // failed load.
  void setComponents(const std::vector<ComponentDescriptor>& list) {
    ASSERT_EQ(vqsim_rfplatSetComponents(resourceName.c_str(), list.data(), static_cast<uint32_t>(list.size())), 0);
  }
  // The default descriptor as root, a child "b" with flash, "a" without.
  std::unique_ptr<vqtest::NamingSession> namedTree() {
    // The default descriptor is the root that "b" (id 7) hangs from; "a" (id 8) has parent id 7 of
    // kind 2, matching b's own kind.
    const ComponentDescriptor root;
    const std::vector<ComponentDescriptor> list = {root, component(7, 2, 1, 0, 0), component(8, 3, 0, 7, 2)};
    setComponents(list);
    // A naming session names components from its own map instead of asking the driver, so the
    // tests choose each name.
    auto named = std::make_unique<vqtest::NamingSession>(openKernel(devicePath), "");
    named->names = {{7, "b"}, {8, "a"}};
    return named;
  }
};

// With an empty driver list the session makes up one entry for the module itself: id 0, with
// flash, named "". The same entry is the only flash device, and no ports are reported.
TEST_F(RFPlatSessionTest, ADriverWithoutComponentsGivesTheModuleItself) {
  setComponents({});
  EXPECT_EQ(session->getFlashDevices(), rfplat::NameList{""});
  const auto devices = session->getConnectedDevices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].id, 0u);
  EXPECT_EQ(devices[0].hasFlash, 1);
  EXPECT_STREQ(devices[0].name, "");
  EXPECT_TRUE(session->getAvailablePorts().empty());
}

// Null and "" both name the session's own component, so the two serial calls return the same text.
TEST_F(RFPlatSessionTest, TheTableIsLoadedOnceAndNullNamesTheSessionsComponent) {
  setComponents({ComponentDescriptor()});
  EXPECT_EQ(session->getSerialNumber2(0, nullptr), session->getSerialNumber2(0, ""));
  const size_t loads = requestCount(rq::kComponents);
  // Loading takes one request for the count and one for the list. It happens once per session, so
  // the list reloaded below into the simulator is never asked for.
  EXPECT_EQ(loads, 2u);  // the count, then the list
  setComponents({});
  EXPECT_EQ(session->getFlashDevices(), rfplat::NameList{""});
  EXPECT_EQ(requestCount(rq::kComponents), loads);
  EXPECT_EQ(codeOf([&] { session->getSerialNumber2(0, "other"); }), kInvalidParameter);
}

// An "rmm0" session accepts any name containing "rf0" as its own, and null as well; "rf1" has no
// such fallback.
TEST_F(RFPlatSessionTest, NamesHoldingRf0FallBackToRmm0) {
  RFPlatSession rmm(openKernel(devicePath), "rmm0");
  EXPECT_EQ(codeOf([&] { rmm.selfTest("rf0switch0"); }), 0);
  EXPECT_EQ(codeOf([&] { rmm.selfTest(nullptr); }), 0);
  EXPECT_EQ(codeOf([&] { rmm.selfTest("rf1"); }), kInvalidParameter);
  EXPECT_EQ(codeOf([&] { session->selfTest("xrf0x"); }), kInvalidParameter);  // no "rmm0" entry
}

// The listing comes back sorted by name, not by id: "b" has id 7 but comes after "a" (id 8).
TEST_F(RFPlatSessionTest, ListingIsSortedAndOnlyFlashComponentsAreFlashDevices) {
  auto named = namedTree();
  EXPECT_EQ(named->getFlashDevices(), (rfplat::NameList{"", "b"}));
  const auto devices = named->getConnectedDevices();
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_STREQ(devices[0].name, "");
  EXPECT_STREQ(devices[1].name, "a");
  EXPECT_EQ(devices[1].parentId, 7u);
  EXPECT_EQ(devices[1].parentKind, 2);
  EXPECT_EQ(devices[1].hasFlash, 0);
  EXPECT_STREQ(devices[2].name, "b");
  // A component without flash is no flash device.
  uint32_t count = 0;
  // The refusal happens before any partition request reaches the driver, because "a" has no flash.
  EXPECT_EQ(codeOf([&] { named->getPartitionList(nullptr, &count, "a"); }), kInvalidParameter);
  EXPECT_EQ(requestCount(rq::kPartitionList), 0u);
}

// 127 characters is the longest name the connected-device listing accepts; one more makes the
// whole listing fail.
TEST_F(RFPlatSessionTest, ANameOf128CharactersFailsTheConnectedDeviceList) {
  auto named = namedTree();
  named->names[8] = std::string(128, 'n');
  EXPECT_EQ(codeOf([&] { named->getConnectedDevices(); }), kInvalidParameter);
  auto fits = namedTree();
  fits->names[8] = std::string(127, 'n');
  // The long name sorts after "" and "b", so it comes third.
  EXPECT_EQ(fits->getConnectedDevices()[2].name, std::string(127, 'n'));  // after "" and "b"
}

// A parent id that no listed component has makes the whole load fail, so no partial table is kept.
TEST_F(RFPlatSessionTest, BrokenComponentListsAreRefused) {
  // A child whose parent is not listed: nothing enters the table.
  setComponents({ComponentDescriptor(), component(7, 2, 1, 9, 9)});
  auto named = std::make_unique<vqtest::NamingSession>(openKernel(devicePath), "");
  named->names = {{7, "b"}};
  EXPECT_EQ(codeOf([&] { named->getFlashDevices(); }), kResourceNotFound);
  // The driver's count changes between the two requests.
  vqsim_clearRequestLog();
  uint8_t reply[8] = {};
  reply[0] = 1;
  // Only the first reply byte is set, so the count is 1 in the first answer and 2 in the second.
  // The list request then disagrees with the count already used.
  ASSERT_EQ(vqsim_queueReply(rq::kComponents, reply, sizeof reply), 0);
  reply[0] = 2;
  ASSERT_EQ(vqsim_queueReply(rq::kComponents, reply, sizeof reply), 0);
  EXPECT_EQ(codeOf([&] { session->getFlashDevices(); }), kSoftwareFault);
}

TEST_F(RFPlatSessionTest, AComponentCountWhoseListCannotTravelIsRefusedBeforeTheList) {
  // A count whose list of 32-byte descriptors does not fit the request's
  // 32-bit size: refused on the count alone, without building the list or
  // asking for it.
  constexpr uint32_t kTooMany = UINT32_MAX / 32 + 1;
  uint8_t reply[8] = {};
  std::memcpy(reply, &kTooMany, sizeof kTooMany);
  vqsim_clearRequestLog();
  ASSERT_EQ(vqsim_queueReply(rq::kComponents, reply, sizeof reply), 0);
  EXPECT_EQ(codeOf([&] { session->getFlashDevices(); }), kSoftwareFault);
  EXPECT_EQ(requestCount(rq::kComponents), 1u);
  // Nothing was kept: the next operation loads the driver's real list.
  setComponents({ComponentDescriptor()});
  EXPECT_EQ(session->getFlashDevices(), rfplat::NameList{""});
  // Three requests in all: the refused count request, then the count and the list of the fresh
  // load.
  EXPECT_EQ(requestCount(rq::kComponents), 3u);
}

// With 4096 entries the whole list must go in one second request rather than in pieces.
TEST_F(RFPlatSessionTest, ALongComponentListIsAskedForWholeInTheSecondRequest) {
  constexpr uint32_t kCount = 4096;
  std::vector<ComponentDescriptor> list = {ComponentDescriptor()};
  auto named = std::make_unique<vqtest::NamingSession>(openKernel(devicePath), "");
  for (uint32_t id = 1; id < kCount; ++id) {
    list.push_back(component(id, 2, id % 2, 0, 0));
    named->names[id] = "c" + std::to_string(10000 + id);
  }
  setComponents(list);
  vqsim_clearRequestLog();
  const auto devices = named->getConnectedDevices();
  ASSERT_EQ(requestCount(rq::kComponents), 2u);
  const std::vector<uint8_t> second = lastInput(rq::kComponents);
  // The second request carries a buffer address at offset 0 and its byte size at offset 8: 4096 ×
  // 32 = 131072.
  EXPECT_NE(fieldAt<uint64_t>(second, 0), 0u);
  EXPECT_EQ(fieldAt<uint32_t>(second, 8), kCount * 32);
  ASSERT_EQ(devices.size(), kCount);
  EXPECT_STREQ(devices[0].name, "");
  // The names "c10001" to "c14095" all have the same length, so sorting by name keeps id order and
  // id 4095 comes last.
  EXPECT_STREQ(devices[kCount - 1].name, "c14095");
  EXPECT_EQ(devices[kCount - 1].id, 4095u);
  EXPECT_EQ(devices[kCount - 1].hasFlash, 1);
  EXPECT_EQ(devices[kCount - 2].hasFlash, 0);
  // Odd ids have flash: 2048 of them, plus the root, gives 4096 / 2 + 1 = 2049 flash devices.
  EXPECT_EQ(named->getFlashDevices().size(), kCount / 2 + 1);
}

TEST_F(RFPlatSessionTest, AComponentThatCannotBeNamedLeavesTheOnesBefore) {
  setComponents({ComponentDescriptor(), component(7, 2, 1, 0, 0)});
  // The plain session has no name for component 7, so the call fails after the root is already
  // named.
  EXPECT_EQ(codeOf([&] { session->getFlashDevices(); }), kInvalidParameter);
  const size_t loads = requestCount(rq::kComponents);
  // The root that was named before the failure stays loaded, and no new table request is made.
  EXPECT_EQ(session->getFlashDevices(), rfplat::NameList{""});
  EXPECT_EQ(requestCount(rq::kComponents), loads);
}

TEST_F(RFPlatSessionTest, PartitionListSendsTheArraySizeAndReturnsTheDriversCount) {
  for (uint32_t id = 1; id <= 7; ++id) {
    ASSERT_EQ(vqsim_rfplatWriteFlash(resourceName.c_str(), nullptr, id, "x", 1), 0);
  }
  uint32_t ids[5] = {};
  uint32_t count = 5;
  session->getPartitionList(ids, &count, "");
  // The size field holds the caller's capacity in bytes: 5 ids × 4 = 20.
  EXPECT_EQ(fieldAt<uint32_t>(lastInput(rq::kPartitionList), 8), 20u);
  // The count returned is the driver's full count of 7, even though only 5 ids fit in the array.
  EXPECT_EQ(count, 7u);
  EXPECT_EQ(ids[0], 1u);
  EXPECT_EQ(ids[4], 5u);
  // A capacity whose size in bytes does not fit the request's field goes
  // as the size's low 32 bits; the driver fills no more than that.
  count = 0x40000001;
  session->getPartitionList(nullptr, &count, "");
  // 0x40000001 × 4 = 0x100000004, and its low 32 bits are 4, so the driver is allowed exactly one
  // id.
  EXPECT_EQ(fieldAt<uint32_t>(lastInput(rq::kPartitionList), 8), 4u);
  EXPECT_EQ(count, 7u);
  uint32_t one[2] = {0, 0xA5A5A5A5u};
  count = 0x40000001;
  session->getPartitionList(one, &count, "");
  EXPECT_EQ(fieldAt<uint32_t>(lastInput(rq::kPartitionList), 8), 4u);
  EXPECT_EQ(count, 7u);
  EXPECT_EQ(one[0], 1u);
  EXPECT_EQ(one[1], 0xA5A5A5A5u) << "the driver wrote past the size it was given";
}

TEST_F(RFPlatSessionTest, PartitionsStoreBytesWithSequenceNumbers) {
  int32_t size = 0;
  int32_t sequence = 0;
  // A read with a null buffer sends a zero address at offset 8 and a zero size at offset 16. An
  // empty partition answers size 0 and sequence 1.
  session->readPartition2(26, nullptr, &size, "", &sequence);
  const auto input = lastInput(rq::kReadPartition);
  EXPECT_EQ(fieldAt<uint64_t>(input, 8), 0u);
  EXPECT_EQ(fieldAt<int32_t>(input, 16), 0);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(sequence, 1);

  const char data[] = "calibration";
  // A write must carry the current sequence number, and on success it returns the next one, here 1
  // to 2.
  session->writePartition2(26, data, sizeof data, true, "", &sequence);
  EXPECT_EQ(sequence, 2);
  int32_t stale = 1;
  // The stored sequence is now 2, so a write that still carries 1 is refused with this driver
  // code.
  EXPECT_EQ(codeOf([&] { session->writePartition2(26, "new", 3, true, "", &stale); }), -1074098143);

  char back[32] = {};
  size = sizeof back;
  session->readPartition2(26, back, &size, "", &sequence);
  EXPECT_EQ(size, static_cast<int32_t>(sizeof data));
  EXPECT_STREQ(back, data);

  uint32_t words[3] = {};
  // The second word reports the bytes held (sizeof data, which counts the terminator) and the
  // third reports one partition.
  session->getFlashDeviceInfo2(&words[0], &words[1], &words[2], "");
  EXPECT_EQ(words[1], sizeof data);
  EXPECT_EQ(words[2], 1u);
  EXPECT_EQ(codeOf([&] { session->getFlashDeviceInfo2(&words[0], nullptr, &words[2], ""); }), kInvalidParameter);

  // Deleting also advances the sequence, and the simulator shows zero bytes stored with sequence
  // 3.
  session->deletePartition2(26, "", &sequence);
  EXPECT_EQ(sequence, 3);
  size_t stored = 0;
  uint32_t storedSequence = 0;
  ASSERT_EQ(vqsim_rfplatReadFlash(resourceName.c_str(), nullptr, 26, nullptr, 0, &stored, &storedSequence), 0);
  EXPECT_EQ(stored, 0u);
  EXPECT_EQ(storedSequence, 3u);
}

TEST_F(RFPlatSessionTest, SerialNumberIsUpperCaseHexadecimal) {
  ASSERT_EQ(vqsim_rfplatSetSerialNumber(resourceName.c_str(), 6699), 0);
  // 6699 is 0x1A2B, printed in upper case and without leading zeros.
  EXPECT_EQ(session->getSerialNumber2(0, ""), "1A2B");
  // An unknown component is refused before the serial request, so the driver still sees only the
  // first one.
  EXPECT_EQ(codeOf([&] { session->getSerialNumber2(1, "unknown"); }), kInvalidParameter);
  EXPECT_EQ(requestCount(rq::kSerialNumber), 1u);
}

TEST_F(RFPlatSessionTest, ModuleRevisionAppendsAClearDotRevisionOfAtLeast100) {
  struct Case {
    uint32_t dot;
    int32_t dotStatus;
    const char* text;
  };
  // Each reading takes two replies: revision 11, which gives "B", then the dot revision with its
  // status. ".100" is appended only when that status is 0 and the dot revision is at least 100.
  for (const Case& c : {Case{100, 0, "B.100"}, Case{99, 0, "B"}, Case{150, 1, "B"}, Case{150, -5, "B"}}) {
    const uint32_t first[2] = {11, 0};
    const uint32_t second[2] = {c.dot, static_cast<uint32_t>(c.dotStatus)};
    ASSERT_EQ(vqsim_queueReply(rq::kModuleRev, first, sizeof first), 0);
    ASSERT_EQ(vqsim_queueReply(rq::kModuleRev, second, sizeof second), 0);
    EXPECT_EQ(session->getModuleRev("module"), c.text) << c.dot << " " << c.dotStatus;
  }
  vqsim_clearRequestLog();
  ASSERT_EQ(vqsim_rfplatSetModuleRevision(resourceName.c_str(), 3, 712), 0);
  // "rmm0" is module 3. Revision 712 has no letters, so the first reply fails the call and no
  // second request is made.
  EXPECT_EQ(codeOf([&] { session->getModuleRev("rmm0"); }), kSoftwareFault);
  EXPECT_EQ(requestCount(rq::kModuleRev), 1u);
  EXPECT_EQ(fieldAt<uint32_t>(lastInput(rq::kModuleRev), 0), 3u);
}

TEST_F(RFPlatSessionTest, PartAndAssemblyNumbers) {
  ASSERT_EQ(vqsim_rfplatSetModuleRevision(resourceName.c_str(), 0, 11), 0);
  ASSERT_EQ(vqsim_rfplatSetPartNumber(resourceName.c_str(), 0, 0, 123456), 0);
  ASSERT_EQ(vqsim_rfplatSetPartNumber(resourceName.c_str(), 0, 1, 3), 0);
  // Revision 11 gives "B" and part-number index 1 holds 3, which is printed as two digits:
  // "123456B-03L".
  EXPECT_EQ(session->getModuleAssemblyNumber("module"), "123456B-03L");
  ASSERT_EQ(vqsim_rfplatSetPartNumber(resourceName.c_str(), 1, 1, 42), 0);
  EXPECT_EQ(session->getModulePartNumber("basecard", 1), 42u);
  vqsim_clearRequestLog();
  // An index of 2, an unknown module or a negative index are all refused before any part-number
  // request.
  EXPECT_EQ(codeOf([&] { session->getModulePartNumber("basecard", 2); }), kInvalidParameter);
  EXPECT_EQ(codeOf([&] { session->getModulePartNumber("nothing", 2); }), kInvalidParameter);
  EXPECT_EQ(codeOf([&] { session->getModulePartNumber("module", -1); }), kInvalidParameter);
  EXPECT_EQ(requestCount(rq::kPartNumber), 0u);
}

TEST_F(RFPlatSessionTest, FirmwareRevisionsAreVersionTextsAndCanBeProgrammed) {
  EXPECT_EQ(session->getFirmwareRev2(nullptr, ""), "18.3.0f10");
  EXPECT_EQ(session->getOldestCompatibleFirmwareRev("", ""), "1.0.0d1");
  session->programFirmwareRevisions("", "", 0x02104001, 0);
  EXPECT_EQ(session->getFirmwareRev2("", ""), "2.1.0a1");
  // The oldest compatible revision was programmed as 0, which formats as an empty text.
  EXPECT_EQ(session->getOldestCompatibleFirmwareRev("", ""), "");
  EXPECT_EQ(codeOf([&] { session->getFirmwareRev2("fpga", ""); }), kInvalidParameter);
  EXPECT_EQ(codeOf([&] { session->programFirmwareRevisions("fpga", "", 1, 1); }), kInvalidParameter);
}

TEST_F(RFPlatSessionTest, FirmwareUpdateReservationFollowsTheSessionsOwnRequests) {
  // Unreserving without a successful reserve by this session is refused with this code.
  EXPECT_EQ(codeOf([&] { session->unreserveDeviceAfterFirmwareUpdate(); }), -1074098122);
  session->reserveDeviceForFirmwareUpdate();
  EXPECT_EQ(vqsim_rfplatIsReserved(resourceName.c_str()), 1);
  // This session's own flag refuses a second reserve, so the request count stays at 1.
  EXPECT_EQ(codeOf([&] { session->reserveDeviceForFirmwareUpdate(); }), -1074097852);
  EXPECT_EQ(requestCount(rq::kReserve), 1u);
  // Another session over the same device keeps its own flag; the driver refuses it.
  RFPlatSession other(openKernel(devicePath), "");
  EXPECT_EQ(codeOf([&] { other.reserveDeviceForFirmwareUpdate(); }), -1074097852);
  session->unreserveDeviceAfterFirmwareUpdate();
  EXPECT_EQ(vqsim_rfplatIsReserved(resourceName.c_str()), 0);
  // A failed request leaves the flag as it was.
  ASSERT_EQ(vqsim_setKernelStatus(rq::kReserve, -52008), 0);
  EXPECT_EQ(codeOf([&] { session->reserveDeviceForFirmwareUpdate(); }), -52008);
  // The reserve request failed, so the flag stays clear and unreserving is refused again.
  EXPECT_EQ(codeOf([&] { session->unreserveDeviceAfterFirmwareUpdate(); }), -1074098122);
}

TEST_F(RFPlatSessionTest, DriverAttributesInterfaceVersionAndSiloVariant) {
  ASSERT_EQ(vqsim_rfplatSetDriverAttribute(resourceName.c_str(), 2, 1, 0x01000001), 0);
  // Daughtercard is module 2; attribute 1 holds 0x01000001, which is formatted as the version
  // "1.0.0d1".
  EXPECT_EQ(session->getDriverAttribute("daughtercard", 1), "1.0.0d1");
  EXPECT_EQ(codeOf([&] { session->getDriverAttribute("nothing", 2); }), kInvalidParameter);
  EXPECT_EQ(requestCount(rq::kDriverAttribute), 1u);
  ASSERT_EQ(vqsim_rfplatSetDriverInterfaceVersion(resourceName.c_str(), 0x80000001u), 0);
  EXPECT_EQ(session->getDriverInterfaceVersion(), 0x80000001u);
  ASSERT_EQ(vqsim_rfplatSetSiloVariant(resourceName.c_str(), 3), 0);
  EXPECT_EQ(session->getSiloVariant(nullptr), 3u);
}

// The driver reports numerator and denominator, and the session divides them, giving 0.0 when the
// denominator is 0; for example, -200 / 10 gives -20.0.
TEST_F(RFPlatSessionTest, TemperaturesAreSignedQuotients) {
  struct Case {
    const char* sensor;
    uint32_t number;
    int32_t numerator;
    int32_t denominator;
    double celsius;
  };
  const Case cases[] = {
      {"rfIn", 1, 4550, 100, 45.5},     {"rxLo", 1, 4550, 100, 45.5},   {"dds0LO1", 24, -200, 10, -20.0},
      {"rmm0Lo", 48, 7, 0, 0.0},         {"conv2", 73, 1, 4, 0.25},      {"rmm1RfSenA", 100, -1, 1, -1.0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(vqsim_rfplatSetTemperature(resourceName.c_str(), c.number, c.numerator, c.denominator), 0);
    EXPECT_DOUBLE_EQ(session->getTemperature(c.sensor, -3), c.celsius) << c.sensor;
    const auto input = lastInput(rq::kTemperature);
    EXPECT_EQ(fieldAt<uint32_t>(input, 0), c.number) << c.sensor;
    // The sensor number goes at offset 0 and the caller's second argument, passed through
    // unchanged, goes at offset 4.
    EXPECT_EQ(fieldAt<int32_t>(input, 4), -3) << c.sensor;
  }
  vqsim_clearRequestLog();
  // An unknown or null sensor name sends no temperature request.
  EXPECT_EQ(codeOf([&] { session->getTemperature("RFIN", 0); }), kInvalidParameter);
  EXPECT_EQ(codeOf([&] { session->getTemperature(nullptr, 0); }), kInvalidParameter);
  EXPECT_EQ(requestCount(rq::kTemperature), 0u);
}

TEST_F(RFPlatSessionTest, PowerIsMilliwattsAsWatts) {
  for (const auto& [milliwatts, watts] : {std::pair{12500, 12.5}, std::pair{-1, -0.001}}) {
    ASSERT_EQ(vqsim_rfplatSetPower(resourceName.c_str(), milliwatts), 0);
    // Milliwatts are divided by 1000: 12500 gives 12.5 W and -1 gives -0.001 W.
    EXPECT_DOUBLE_EQ(session->getModulePowerConsumption(), watts);
  }
}

TEST_F(RFPlatSessionTest, HealthRequestsReportOnlyTheirStatus) {
  session->checkInitializationStatus("basecard");
  // "basecard" is sent as module number 1.
  EXPECT_EQ(fieldAt<uint32_t>(lastInput(rq::kInitialization), 0), 1u);
  vqsim_clearRequestLog();
  EXPECT_EQ(codeOf([&] { session->checkInitializationStatus("cardbase"); }), kInvalidParameter);
  EXPECT_EQ(requestCount(rq::kInitialization), 0u);

  // A kernel warning is not passed on; a kernel error is, with its location.
  ASSERT_EQ(vqsim_setKernelStatus(rq::kSelfTest, 7), 0);
  EXPECT_EQ(codeOf([&] { session->selfTest(); }), 0);
  ASSERT_EQ(vqsim_setKernelStatus(rq::kSelfTest, -1074097000), 0);
  EXPECT_EQ(codeOf([&] { session->selfTest(""); }), -1074097000);
  // The error text carries a JSON field naming the component that reported it.
  EXPECT_NE(textOf([&] { session->selfTest(""); }).find("\"component\":\"vq8217hal\""), std::string::npos);
  session->resetDevice();
}

}  // namespace
