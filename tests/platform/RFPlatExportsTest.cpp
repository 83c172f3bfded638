// The rfplat_ exports: argument checks before the handle, the copy rules of
// texts, name lists and records, and the partition shortcuts.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/platform/PlatformTestSupport.h"
#include "vq8217hal_rfplat.h"

namespace {

using namespace vqtest;

using vqtest::kInvalidParameter;
// Returned when a caller's buffer cannot hold the text with its NUL.
constexpr int32_t kBufferTooSmall = -52019;

// Each test gets its own handle from rfplat_open on the default simulated device, closed again in
// TearDown.
class RFPlatExportsTest : public SimFixture {
 protected:
  void SetUp() override {
    SimFixture::SetUp();
    ASSERT_EQ(rfplat_open(devicePath.c_str(), nullptr, &handle), 0);
  }
  void TearDown() override {
    rfplat_close(handle);
    SimFixture::TearDown();
  }
  void* handle = nullptr;
};

// Every export is expected to answer kInvalidParameter for a null handle even though its other
// arguments are usable, and the empty request log at the end shows none of them reached the
// driver.
TEST_F(RFPlatExportsTest, EveryExportRefusesANullHandle) {
  char text[64];
  uint32_t size = sizeof text;
  uint32_t word = 0;
  int32_t value = 0;
  int32_t sequence = 0;
  double number = 0;
  char* names[1] = {text};
  uint32_t count = 1;
  // Pairing a label with each call lets a failing expectation name the export it came from.
  const std::vector<std::pair<const char*, std::function<int32_t()>>> calls = {
      {"resetDevice", [&] { return rfplat_resetDevice(nullptr); }},
      {"checkInitializationStatus", [&] { return rfplat_checkInitializationStatus(nullptr, ""); }},
      {"reserve", [&] { return rfplat_reserveDeviceForFirmwareUpdate(nullptr); }},
      {"unreserve", [&] { return rfplat_unreserveDeviceAfterFirmwareUpdate(nullptr); }},
      {"programFirmwareRevisions", [&] { return rfplat_programFirmwareRevisions(nullptr, "", "", 1, 1); }},
      {"getSerialNumber2", [&] { return rfplat_getSerialNumber2(nullptr, 0, text, sizeof text, ""); }},
      {"getSerialNumber", [&] { return rfplat_getSerialNumber(nullptr, 0, text, sizeof text); }},
      {"getModulePowerConsumption", [&] { return rfplat_getModulePowerConsumption(nullptr, &number); }},
      {"getTemperature", [&] { return rfplat_getTemperature(nullptr, "fpga", 0, &number); }},
      {"readPartitionTable2", [&] { return rfplat_readPartitionTable2(nullptr, text, sizeof text, true, ""); }},
      {"readPartitionTable", [&] { return rfplat_readPartitionTable(nullptr, text, sizeof text, true); }},
      {"getDriverInterfaceVersion", [&] { return rfplat_getDriverInterfaceVersion(nullptr, &word); }},
      {"getSiloVariant", [&] { return rfplat_getSiloVariant(nullptr, "", &word); }},
      {"getModuleRev", [&] { return rfplat_getModuleRev(nullptr, "", text, &size); }},
      {"getModulePartNumber", [&] { return rfplat_getModulePartNumber(nullptr, "", 0, &word); }},
      {"getModuleAssemblyNumber", [&] { return rfplat_getModuleAssemblyNumber(nullptr, "", text, &size); }},
      {"getPartitionList", [&] { return rfplat_getPartitionList(nullptr, &word, &count, ""); }},
      {"getFirmwareRev2", [&] { return rfplat_getFirmwareRev2(nullptr, "", "", text, &size); }},
      {"getFirmwareRev", [&] { return rfplat_getFirmwareRev(nullptr, "", text, &size); }},
      {"getOldestCompatibleFirmwareRev",
       [&] { return rfplat_getOldestCompatibleFirmwareRev(nullptr, "", "", text, &size); }},
      {"getDriverAttribute", [&] { return rfplat_getDriverAttribute(nullptr, "", 0, text, &size); }},
      {"getFlashDeviceInfo2", [&] { return rfplat_getFlashDeviceInfo2(nullptr, &word, &word, &word, ""); }},
      {"getFlashDeviceInfo", [&] { return rfplat_getFlashDeviceInfo(nullptr, &word, &word, &word); }},
      {"readPartition2", [&] { return rfplat_readPartition2(nullptr, 1, nullptr, &value, "", &sequence); }},
      {"readPartition", [&] { return rfplat_readPartition(nullptr, 1, 0, text, sizeof text, true); }},
      {"getPartitionSize", [&] { return rfplat_getPartitionSize(nullptr, 1, &value); }},
      {"writePartition2", [&] { return rfplat_writePartition2(nullptr, 1, text, 1, true, "", &sequence); }},
      {"writePartition", [&] { return rfplat_writePartition(nullptr, 1, 0, text, 1, true); }},
      {"deletePartition2", [&] { return rfplat_deletePartition2(nullptr, 1, "", &sequence); }},
      {"deletePartition", [&] { return rfplat_deletePartition(nullptr, 1, true); }},
      {"getAvailablePorts", [&] { return rfplat_getAvailablePorts(nullptr, names, &count, sizeof text); }},
      {"getFlashDevices", [&] { return rfplat_getFlashDevices(nullptr, names, &count, sizeof text); }},
  };
  vqsim_clearRequestLog();
  for (const auto& [name, call] : calls) {
    EXPECT_EQ(call(), kInvalidParameter) << name;
  }
  // These two return nothing and report through the status record instead.
  HostStatusRecord status;
  rfplat_selfTest(nullptr, "", &status.record);
  EXPECT_EQ(status.record.code, kInvalidParameter);
  HostStatusRecord listStatus;
  rfplat_getConnectedDevices(nullptr, nullptr, &count, &listStatus.record);
  EXPECT_EQ(listStatus.record.code, kInvalidParameter);
  // Nothing read is no storage, also when the read itself failed.
  EXPECT_EQ(rfplat_readPartition(nullptr, 1, 0, nullptr, 0, true), vqmxl::kErrorInvalidStorage);
  EXPECT_EQ(vqsim_requestLogSize(), 0u);
  // Closing a null handle must simply return.
  rfplat_close(nullptr);
  // Creating and resizing a partition report success whatever the handle.
  EXPECT_EQ(rfplat_createPartition(nullptr, 1, 2), 0);
  EXPECT_EQ(rfplat_resizePartition(nullptr, 1, 2), 0);
}

TEST_F(RFPlatExportsTest, OpenNeedsAnEmptyHandleVariable) {
  void* second = handle;
  // Open refuses a handle variable that already holds a handle and leaves it as it was.
  EXPECT_EQ(rfplat_open(devicePath.c_str(), nullptr, &second), kInvalidParameter);
  EXPECT_EQ(second, handle);
  EXPECT_EQ(rfplat_open(devicePath.c_str(), nullptr, nullptr), kInvalidParameter);
  second = nullptr;
  // A deviceInterfacePath that is not a string is refused, and the handle variable stays null.
  EXPECT_EQ(rfplat_open("{\"deviceInterfacePath\": 1}", nullptr, &second), kInvalidParameter);
  EXPECT_EQ(second, nullptr);
}

TEST_F(RFPlatExportsTest, TextsReportTheSizeTheyNeed) {
  // Revision 11 is expected to read back as "B"; the part number words at indexes 0 and 1 are set
  // here for the assembly number read at the end.
  ASSERT_EQ(vqsim_rfplatSetModuleRevision(resourceName.c_str(), 0, 11), 0);
  ASSERT_EQ(vqsim_rfplatSetPartNumber(resourceName.c_str(), 0, 0, 123456), 0);
  ASSERT_EQ(vqsim_rfplatSetPartNumber(resourceName.c_str(), 0, 1, 3), 0);
  uint32_t size = 0;
  // A null buffer is a size query: success, with the size set to what the text needs, 2 for "B"
  // plus its NUL.
  EXPECT_EQ(rfplat_getModuleRev(handle, "module", nullptr, &size), 0);
  EXPECT_EQ(size, 2u);  // "B"
  char text[16] = "unchanged";
  size = 1;
  // Size 1 is too small: the needed 2 is written back and the buffer is left untouched, so a retry
  // with the updated size succeeds.
  EXPECT_EQ(rfplat_getModuleRev(handle, "module", text, &size), kBufferTooSmall);
  EXPECT_EQ(size, 2u);
  EXPECT_STREQ(text, "unchanged");
  EXPECT_EQ(rfplat_getModuleRev(handle, "module", text, &size), 0);
  EXPECT_STREQ(text, "B");
  EXPECT_EQ(rfplat_getModuleRev(handle, "module", text, nullptr), kInvalidParameter);

  size = sizeof text;
  EXPECT_EQ(rfplat_getFirmwareRev(handle, "", text, &size), 0);
  EXPECT_STREQ(text, "18.3.0f10");
  size = sizeof text;
  // The expected assembly text carries the part number 123456, the revision letter and the second
  // word 3 written as "03".
  EXPECT_EQ(rfplat_getModuleAssemblyNumber(handle, "", text, &size), 0);
  EXPECT_STREQ(text, "123456B-03L");
}

TEST_F(RFPlatExportsTest, SerialNumberNeedsABufferThatHoldsIt) {
  // The serial number 0xABCDEF reads back as the six upper-case hex digits "ABCDEF", so it needs 7
  // bytes with the NUL.
  ASSERT_EQ(vqsim_rfplatSetSerialNumber(resourceName.c_str(), 0xABCDEF), 0);
  vqsim_clearRequestLog();
  char text[8] = {};
  // A zero size or null buffer is refused before any request is sent, as the empty log shows.
  EXPECT_EQ(rfplat_getSerialNumber(handle, 0, text, 0), kInvalidParameter);
  EXPECT_EQ(rfplat_getSerialNumber(handle, 0, nullptr, 8), kInvalidParameter);
  EXPECT_EQ(vqsim_requestLogSize(), 0u);
  EXPECT_EQ(rfplat_getSerialNumber(handle, 0, text, 6), kBufferTooSmall);
  EXPECT_EQ(rfplat_getSerialNumber(handle, 0, text, 7), 0);
  EXPECT_STREQ(text, "ABCDEF");
  // Only serial number index 0 is accepted.
  EXPECT_EQ(rfplat_getSerialNumber(handle, 1, text, 7), kInvalidParameter);
}

TEST_F(RFPlatExportsTest, NameListsAreCopiedOnlyIntoAnArrayOfTheRightCount) {
  uint32_t count = 0;
  // A null name array asks for the count only; the simulated device has a single flash device,
  // named "".
  EXPECT_EQ(rfplat_getFlashDevices(handle, nullptr, &count, 0), 0);
  EXPECT_EQ(count, 1u);
  char first[4] = "xyz";
  char* names[1] = {first};
  count = 0;
  // An array whose count differs from the list's is refused without writing into any buffer.
  EXPECT_EQ(rfplat_getFlashDevices(handle, names, &count, sizeof first), kInvalidParameter);
  EXPECT_STREQ(first, "xyz");
  count = 1;
  EXPECT_EQ(rfplat_getFlashDevices(handle, names, &count, 0), kBufferTooSmall);  // "" needs its NUL
  EXPECT_EQ(rfplat_getFlashDevices(handle, names, &count, 1), 0);
  EXPECT_STREQ(first, "");
  count = 5;
  // With no ports the count is set to 0 even though it was given as 5.
  EXPECT_EQ(rfplat_getAvailablePorts(handle, nullptr, &count, 0), 0);
  EXPECT_EQ(count, 0u);
}

// A null buffer in an array of the right count is refused when its name
// comes to be copied: the names before it stay copied and the count stays
// as given, as with a buffer that is too small; the same array with every
// buffer present gets every name.
TEST_F(RFPlatExportsTest, ANullBufferInTheNameArrayStopsTheCopyAtItsName) {
  // A second simulated device is added; its path is the default device's path with the resource
  // name swapped.
  ASSERT_EQ(vqsim_addDevice("vqsimlo", 9), 0);
  const std::string loPath = devicePath.substr(0, devicePath.find(resourceName)) + "vqsimlo" +
                             devicePath.substr(devicePath.find(resourceName) + resourceName.size());
  // Escapes backslash and double quote so a path can sit inside a JSON string.
  const auto quoted = [](const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
      if (c == '\\' || c == '"') out += '\\';
      out += c;
    }
    return out + "\"";
  };
  // The lo member makes the handle a dispatch over both devices, with the flash device list "" and
  // "<associated_LO>".
  const std::string options = "{\"deviceInterfacePath\": " + quoted(devicePath) +
                              ", \"lo\": {\"RESOURCENAME\": \"vqsimlo\", \"pid\": \"27474\", "
                              "\"deviceInterfacePath\": " + quoted(loPath) + "}}";
  void* withLo = nullptr;
  ASSERT_EQ(rfplat_open(options.c_str(), nullptr, &withLo), 0) << options;
  uint32_t count = 0;
  ASSERT_EQ(rfplat_getFlashDevices(withLo, nullptr, &count, 0), 0);
  ASSERT_EQ(count, 2u);

  char first[32] = "xyz";
  char second[32] = "xyz";
  char* gap[2] = {first, nullptr};
  // The first name is copied into first before the null second buffer is reached, and the count
  // stays 2.
  EXPECT_EQ(rfplat_getFlashDevices(withLo, gap, &count, sizeof first), kInvalidParameter);
  EXPECT_STREQ(first, "");
  EXPECT_EQ(count, 2u);

  char* full[2] = {first, second};
  std::strcpy(first, "xyz");
  EXPECT_EQ(rfplat_getFlashDevices(withLo, full, &count, sizeof first), 0);
  EXPECT_STREQ(first, "");
  EXPECT_STREQ(second, "<associated_LO>");
  EXPECT_EQ(count, 2u);
  rfplat_close(withLo);
}

TEST_F(RFPlatExportsTest, ConnectedDevicesAreWholeRecords) {
  uint32_t count = 0;
  // Without a status record the call does nothing at all, not even writing the count.
  rfplat_getConnectedDevices(handle, nullptr, &count, nullptr);  // no status: nothing at all
  EXPECT_EQ(count, 0u);
  HostStatusRecord status;
  rfplat_getConnectedDevices(handle, nullptr, &count, &status.record);
  EXPECT_EQ(status.record.code, 0);
  ASSERT_EQ(count, 1u);
  rfplat_ConnectedDeviceInfo devices[2];
  // Filling with 0xEE shows whether a refused call wrote anything into the records.
  std::memset(devices, 0xEE, sizeof devices);
  count = 2;
  // Count 2 differs from the one connected device, so it is refused and the records stay
  // untouched.
  rfplat_getConnectedDevices(handle, devices, &count, &status.record);
  EXPECT_EQ(status.record.code, kInvalidParameter);
  EXPECT_EQ(devices[0].hasFlash, 0xEE);
  HostStatusRecord exact;
  count = 1;
  rfplat_getConnectedDevices(handle, devices, &count, &exact.record);
  EXPECT_EQ(exact.record.code, 0);
  EXPECT_EQ(devices[0].hasFlash, 1);
  EXPECT_STREQ(devices[0].name, "");
}

TEST_F(RFPlatExportsTest, SelfTestReportsIntoTheStatus) {
  // A null status record must be tolerated.
  rfplat_selfTest(handle, "", nullptr);
  HostStatusRecord status;
  rfplat_selfTest(handle, nullptr, &status.record);
  EXPECT_EQ(status.record.code, kInvalidParameter);
  HostStatusRecord failed;
  // The kernel is made to fail the self-test request; the code comes back in the status and its
  // text names vq8217hal.
  ASSERT_EQ(vqsim_setKernelStatus(rq::kSelfTest, -1074097000), 0);
  rfplat_selfTest(handle, "", &failed.record);
  EXPECT_EQ(failed.record.code, -1074097000);
  EXPECT_NE(failed.text().find("vq8217hal"), std::string::npos);
}

TEST_F(RFPlatExportsTest, ValuesAndTemperatures) {
  double value = 0;
  // The value -275 with 10 is expected to read back through "fpga" as -27.5; the same pair of
  // arguments gives -15.0 in the factory test.
  ASSERT_EQ(vqsim_rfplatSetTemperature(resourceName.c_str(), 4, -275, 10), 0);
  EXPECT_EQ(rfplat_getTemperature(handle, "fpga", 0, &value), 0);
  EXPECT_DOUBLE_EQ(value, -27.5);
  EXPECT_EQ(rfplat_getTemperature(handle, nullptr, 0, &value), kInvalidParameter);
  EXPECT_EQ(rfplat_getTemperature(handle, "fpga", 0, nullptr), kInvalidParameter);
  // An unknown sensor name is an invalid parameter.
  EXPECT_EQ(rfplat_getTemperature(handle, "nothing", 0, &value), kInvalidParameter);
  EXPECT_EQ(rfplat_getModulePowerConsumption(handle, &value), 0);
  EXPECT_DOUBLE_EQ(value, 12.5);
  uint32_t word = 0;
  ASSERT_EQ(vqsim_rfplatSetPartNumber(resourceName.c_str(), 0, 0, 123456), 0);
  EXPECT_EQ(rfplat_getModulePartNumber(handle, "module", 0, &word), 0);
  EXPECT_EQ(word, 123456u);
  ASSERT_EQ(vqsim_rfplatSetDriverInterfaceVersion(resourceName.c_str(), 3), 0);
  EXPECT_EQ(rfplat_getDriverInterfaceVersion(handle, &word), 0);
  EXPECT_EQ(word, 3u);
  uint32_t words[3] = {};
  // Every output pointer is required.
  EXPECT_EQ(rfplat_getFlashDeviceInfo(handle, &words[0], &words[1], nullptr), kInvalidParameter);
  EXPECT_EQ(rfplat_getFlashDeviceInfo(handle, &words[0], &words[1], &words[2]), 0);
  EXPECT_GT(words[0], 0u);
}

TEST_F(RFPlatExportsTest, PartitionShortcutsReadTheSequenceFirst) {
  // The shortcuts accept only offset 0 and, for reads and deletes, only a true last flag.
  EXPECT_EQ(rfplat_readPartition(handle, 9, 1, nullptr, 0, true), kInvalidParameter);
  char buffer[8] = {};
  EXPECT_EQ(rfplat_readPartition(handle, 9, 0, buffer, sizeof buffer, false), kInvalidParameter);
  vqsim_clearRequestLog();
  // The huge size goes to the driver as its raw 32 bits at byte 16 of the 64-byte input block;
  // partition 9 holds nothing yet, so the read answers kErrorInvalidStorage.
  EXPECT_EQ(rfplat_readPartition(handle, 9, 0, buffer, 0x80000000u, true), vqmxl::kErrorInvalidStorage);
  const std::vector<uint8_t> sent = lastInput(rq::kReadPartition);
  ASSERT_EQ(sent.size(), 64u);
  uint32_t sentSize = 0;
  std::memcpy(&sentSize, sent.data() + 16, 4);
  EXPECT_EQ(sentSize, 0x80000000u);  // the size's 32 bits, as given
  EXPECT_EQ(rfplat_readPartition(handle, 9, 0, buffer, sizeof buffer, true), vqmxl::kErrorInvalidStorage);

  EXPECT_EQ(rfplat_writePartition(handle, 9, 1, "abc", 3, true), kInvalidParameter);
  EXPECT_EQ(rfplat_writePartition(handle, 9, 0, "abc", 3, true), 0);
  // The shortcut writes need no sequence from the caller, and a second write replaces the first,
  // leaving size 4.
  EXPECT_EQ(rfplat_writePartition(handle, 9, 0, "abcd", 4, true), 0);
  int32_t size = -1;
  EXPECT_EQ(rfplat_getPartitionSize(handle, 9, &size), 0);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(rfplat_readPartition(handle, 9, 0, buffer, sizeof buffer, true), 0);
  // The read fills 4 of 8 zeroed bytes, so the text ends at the zero after "abcd".
  EXPECT_STREQ(buffer, "abcd");
  // A null buffer goes to the driver as it is, which answers the size only.
  EXPECT_EQ(rfplat_readPartition(handle, 9, 0, nullptr, sizeof buffer, true), 0);
  // A stale sequence number through the full form is refused.
  int32_t stale = 1;
  // The full form with a caller-given sequence of 1 gets kStaleSequence instead.
  EXPECT_EQ(rfplat_writePartition2(handle, 9, "x", 1, true, "", &stale), -1074098143);

  uint32_t ids[4] = {};
  uint32_t count = 4;
  EXPECT_EQ(rfplat_getPartitionList(handle, ids, &count, ""), 0);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(ids[0], 9u);
  // A null flash name is refused by the partition list.
  EXPECT_EQ(rfplat_getPartitionList(handle, ids, &count, nullptr), kInvalidParameter);

  EXPECT_EQ(rfplat_deletePartition(handle, 9, false), kInvalidParameter);
  EXPECT_EQ(rfplat_deletePartition(handle, 9, true), 0);
  // Deleting a partition that is already gone answers -52006, and its size then reads as 0.
  EXPECT_EQ(rfplat_deletePartition(handle, 9, true), -52006);
  EXPECT_EQ(rfplat_getPartitionSize(handle, 9, &size), 0);
  EXPECT_EQ(size, 0);
}

}  // namespace
