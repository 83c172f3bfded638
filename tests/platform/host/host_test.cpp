// A host of the shared library: it loads the simulated platform and then
// libvq8217hal.so.1 with dlopen, and reaches the RF platform and data-access
// families through the exports only.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/HalLibrary.h"
#include "tests/support/HostStatus.h"
#include "vq8217hal_da.h"
#include "vq8217hal_rfplat.h"
#include "vqsim.h"
#include "vqsim_rfplat.h"

namespace {

// The status code every export in both families returns, or records, for an invalid argument.
constexpr int32_t kInvalidParameter = VQ8217HAL_ERROR_INVALID_PARAMETER;

using vqtest::HostStatus;


// Each test starts from a reset simulator and the simulator's default device. Calls go through the
// symbols looked up in the two dynamically loaded libraries.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(vqtest::simLibrary(), nullptr) << dlerror();
    ASSERT_NE(vqtest::halLibrary(), nullptr) << dlerror();
    // Resetting clears the simulated device state left by earlier tests, since both libraries stay
    // loaded across tests.
    ASSERT_EQ(SIM(vqsim_reset)(), 0);
    char name[64];
    char path[512];
    ASSERT_EQ(SIM(vqsim_defaultDevice)(name, sizeof name, path, sizeof path), 0);
    resourceName = name;
    devicePath = path;
  }
  void TearDown() override {
    // Problems the simulated driver records are turned into test failures, so misuse shows up even
    // when the return codes look fine.
    for (size_t i = 0; i < SIM(vqsim_failureCount)(); ++i) {
      char text[512];
      SIM(vqsim_failureText)(i, text, sizeof text);
      ADD_FAILURE() << "simulated driver: " << text;
    }
  }
  std::string resourceName;
  std::string devicePath;
  // A small object owned by the test, used as a value that no device session ever handed out.
  char text_[8] = {};
};

TEST_F(HostTest, ThePlatformOfTheSimulatedDeviceAnswers) {
  void* platform = nullptr;
  ASSERT_EQ(HAL(rfplat_open)(devicePath.c_str(), nullptr, &platform), 0);
  ASSERT_NE(platform, nullptr);

  ASSERT_EQ(SIM(vqsim_rfplatSetSerialNumber)(resourceName.c_str(), 0x1A2B3C), 0);
  char text[64];
  // 0x1A2B3C comes back as upper-case hex through the caller's fixed-size buffer.
  EXPECT_EQ(HAL(rfplat_getSerialNumber)(platform, 0, text, sizeof text), 0);
  EXPECT_STREQ(text, "1A2B3C");

  ASSERT_EQ(SIM(vqsim_rfplatSetModuleRevision)(resourceName.c_str(), 0, 11), 0);
  // The size is passed in as the buffer's capacity and updated by the call, so it is reset before
  // each text request.
  uint32_t size = sizeof text;
  EXPECT_EQ(HAL(rfplat_getModuleRev)(platform, "module", text, &size), 0);
  EXPECT_STREQ(text, "B");
  size = sizeof text;
  EXPECT_EQ(HAL(rfplat_getFirmwareRev)(platform, "", text, &size), 0);
  EXPECT_STREQ(text, "18.3.0f10");
  size = sizeof text;
  EXPECT_EQ(HAL(rfplat_getOldestCompatibleFirmwareRev)(platform, "", "", text, &size), 0);
  EXPECT_STREQ(text, "1.0.0d1");

  double value = 0;
  // The simulator keeps "fpga" as sensor 4; -405 / 10 gives -40.5.
  ASSERT_EQ(SIM(vqsim_rfplatSetTemperature)(resourceName.c_str(), 4, -405, 10), 0);
  EXPECT_EQ(HAL(rfplat_getTemperature)(platform, "fpga", 0, &value), 0);
  EXPECT_DOUBLE_EQ(value, -40.5);
  // "rfIn" was never set, so this is the simulator's unset reading.
  EXPECT_EQ(HAL(rfplat_getTemperature)(platform, "rfIn", 0, &value), 0);
  EXPECT_DOUBLE_EQ(value, 25.0);
  ASSERT_EQ(SIM(vqsim_rfplatSetPower)(resourceName.c_str(), 9750), 0);
  EXPECT_EQ(HAL(rfplat_getModulePowerConsumption)(platform, &value), 0);
  EXPECT_DOUBLE_EQ(value, 9.75);

  HAL(rfplat_close)(platform);
}

TEST_F(HostTest, FlashPartitionsAreListedReadWrittenAndDeleted) {
  void* platform = nullptr;
  ASSERT_EQ(HAL(rfplat_open)(devicePath.c_str(), nullptr, &platform), 0);

  uint32_t count = 0;
  // A null name array with zero name size only reports the count: here 1, the module itself.
  ASSERT_EQ(HAL(rfplat_getFlashDevices)(platform, nullptr, &count, 0), 0);
  ASSERT_EQ(count, 1u);
  char flash[32];
  char* names[1] = {flash};
  // Each name is written into the caller's buffer of the given size; the only flash device has the
  // empty name.
  ASSERT_EQ(HAL(rfplat_getFlashDevices)(platform, names, &count, sizeof flash), 0);
  EXPECT_STREQ(flash, "");

  int32_t size = 0;
  int32_t sequence = 0;
  ASSERT_EQ(HAL(rfplat_readPartition2)(platform, 0x60005, nullptr, &size, flash, &sequence), 0);
  EXPECT_EQ(size, 0);
  const int32_t read = sequence;
  const char data[] = "lo input power";
  ASSERT_EQ(HAL(rfplat_writePartition2)(platform, 0x60005, data, sizeof data, true, flash, &sequence), 0);
  EXPECT_EQ(sequence, read + 1);
  int32_t stale = read;
  // The partition's sequence has moved past the value first read, so a write that still carries it
  // is refused.
  EXPECT_EQ(HAL(rfplat_writePartition2)(platform, 0x60005, "x", 1, true, flash, &stale), -1074098143);

  uint32_t ids[4] = {};
  count = 4;
  ASSERT_EQ(HAL(rfplat_getPartitionList)(platform, ids, &count, flash), 0);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(ids[0], 0x60005u);

  char back[32] = {};
  size = sizeof back;
  ASSERT_EQ(HAL(rfplat_readPartition2)(platform, 0x60005, back, &size, flash, &sequence), 0);
  EXPECT_EQ(size, static_cast<int32_t>(sizeof data));
  EXPECT_STREQ(back, data);

  ASSERT_EQ(HAL(rfplat_deletePartition2)(platform, 0x60005, flash, &sequence), 0);
  size = 0;
  // After the delete the partition reports size 0 through the older, sequence-free export.
  ASSERT_EQ(HAL(rfplat_getPartitionSize)(platform, 0x60005, &size), 0);
  EXPECT_EQ(size, 0);
  HAL(rfplat_close)(platform);
}

// Each export is called with a null handle and otherwise valid arguments, so the handle check
// alone decides the result.
TEST_F(HostTest, EveryExportOfBothFamiliesRefusesANullHandle) {
  char text[64];
  uint32_t word = 0;
  uint32_t count = 1;
  uint64_t wide = 1;
  int32_t value = 0;
  int32_t sequence = 0;
  int32_t type = 0;
  double number = 0;
  char* names[1] = {text};
  // Exports that return their status code directly.
  const std::vector<std::pair<const char*, std::function<int32_t()>>> rfplat = {
      {"resetDevice", [&] { return HAL(rfplat_resetDevice)(nullptr); }},
      {"checkInitializationStatus", [&] { return HAL(rfplat_checkInitializationStatus)(nullptr, ""); }},
      {"reserve", [&] { return HAL(rfplat_reserveDeviceForFirmwareUpdate)(nullptr); }},
      {"unreserve", [&] { return HAL(rfplat_unreserveDeviceAfterFirmwareUpdate)(nullptr); }},
      {"program", [&] { return HAL(rfplat_programFirmwareRevisions)(nullptr, "", "", 1, 1); }},
      {"serial2", [&] { return HAL(rfplat_getSerialNumber2)(nullptr, 0, text, sizeof text, ""); }},
      {"serial", [&] { return HAL(rfplat_getSerialNumber)(nullptr, 0, text, sizeof text); }},
      {"power", [&] { return HAL(rfplat_getModulePowerConsumption)(nullptr, &number); }},
      {"temperature", [&] { return HAL(rfplat_getTemperature)(nullptr, "fpga", 0, &number); }},
      {"table2", [&] { return HAL(rfplat_readPartitionTable2)(nullptr, text, sizeof text, true, ""); }},
      {"table", [&] { return HAL(rfplat_readPartitionTable)(nullptr, text, sizeof text, true); }},
      {"interface", [&] { return HAL(rfplat_getDriverInterfaceVersion)(nullptr, &word); }},
      {"silo", [&] { return HAL(rfplat_getSiloVariant)(nullptr, "", &word); }},
      {"moduleRev", [&] { return HAL(rfplat_getModuleRev)(nullptr, "", text, &word); }},
      {"partNumber", [&] { return HAL(rfplat_getModulePartNumber)(nullptr, "", 0, &word); }},
      {"assembly", [&] { return HAL(rfplat_getModuleAssemblyNumber)(nullptr, "", text, &word); }},
      {"list", [&] { return HAL(rfplat_getPartitionList)(nullptr, &word, &count, ""); }},
      {"firmware2", [&] { return HAL(rfplat_getFirmwareRev2)(nullptr, "", "", text, &word); }},
      {"firmware", [&] { return HAL(rfplat_getFirmwareRev)(nullptr, "", text, &word); }},
      {"oldest", [&] { return HAL(rfplat_getOldestCompatibleFirmwareRev)(nullptr, "", "", text, &word); }},
      {"attribute", [&] { return HAL(rfplat_getDriverAttribute)(nullptr, "", 0, text, &word); }},
      {"info2", [&] { return HAL(rfplat_getFlashDeviceInfo2)(nullptr, &word, &word, &word, ""); }},
      {"info", [&] { return HAL(rfplat_getFlashDeviceInfo)(nullptr, &word, &word, &word); }},
      {"read2", [&] { return HAL(rfplat_readPartition2)(nullptr, 1, nullptr, &value, "", &sequence); }},
      {"read", [&] { return HAL(rfplat_readPartition)(nullptr, 1, 0, text, sizeof text, true); }},
      {"size", [&] { return HAL(rfplat_getPartitionSize)(nullptr, 1, &value); }},
      {"write2", [&] { return HAL(rfplat_writePartition2)(nullptr, 1, text, 1, true, "", &sequence); }},
      {"write", [&] { return HAL(rfplat_writePartition)(nullptr, 1, 0, text, 1, true); }},
      {"delete2", [&] { return HAL(rfplat_deletePartition2)(nullptr, 1, "", &sequence); }},
      {"delete", [&] { return HAL(rfplat_deletePartition)(nullptr, 1, true); }},
      {"ports", [&] { return HAL(rfplat_getAvailablePorts)(nullptr, names, &count, sizeof text); }},
      {"flash", [&] { return HAL(rfplat_getFlashDevices)(nullptr, names, &count, sizeof text); }},
  };
  for (const auto& [name, call] : rfplat) {
    EXPECT_EQ(call(), kInvalidParameter) << "rfplat " << name;
  }
  // Exports that return nothing and report only through a status record.
  const std::vector<std::pair<const char*, std::function<void(vq8217hal_Status*)>>> withStatus = {
      {"rfplat selfTest", [&](vq8217hal_Status* s) { HAL(rfplat_selfTest)(nullptr, "", s); }},
      {"rfplat connected", [&](vq8217hal_Status* s) { HAL(rfplat_getConnectedDevices)(nullptr, nullptr, &count, s); }},
      {"da getAccessors", [&](vq8217hal_Status* s) { HAL(da_getAccessors)(nullptr, nullptr, &wide, s); }},
      {"da descriptor",
       [&](vq8217hal_Status* s) { HAL(da_getAccessorDescriptor)(nullptr, 0, &type, nullptr, &wide, s); }},
      {"da list", [&](vq8217hal_Status* s) { HAL(da_getPartitionList)(nullptr, 0, nullptr, &wide, s); }},
      {"da path", [&](vq8217hal_Status* s) { HAL(da_getPartitionPath)(nullptr, 0, 1, nullptr, &wide, s); }},
      {"da read", [&](vq8217hal_Status* s) { HAL(da_readPartition)(nullptr, 0, 1, nullptr, &wide, &word, s); }},
      {"da write", [&](vq8217hal_Status* s) { HAL(da_writePartition)(nullptr, 0, 1, true, text, 1, &word, s); }},
      {"da flush", [&](vq8217hal_Status* s) { HAL(da_flushPartition)(nullptr, 0, 1, s); }},
      {"da delete", [&](vq8217hal_Status* s) { HAL(da_deletePartition)(nullptr, 0, 1, &word, s); }},
  };
  for (const auto& [name, call] : withStatus) {
    HostStatus status;
    call(&status.record);
    EXPECT_EQ(status.record.code, kInvalidParameter) << name;
    // With a null status record the call must still return quietly, with nothing written anywhere.
    call(nullptr);  // no status: nothing at all
  }
  // Closing a null handle of either family is accepted.
  HAL(rfplat_close)(nullptr);
  HAL(da_close)(nullptr);
}

TEST_F(HostTest, DataAccessHandlesFollowTheOpenRules) {
  HostStatus status;
  // A null place to store the handle is refused, whatever object is passed.
  HAL(da_open)(nullptr, text_, nullptr, &status.record);
  EXPECT_EQ(status.record.code, kInvalidParameter);
  void* handle = text_;
  HostStatus taken;
  // Passing the fixture object is refused, and the caller's handle variable keeps its previous
  // value.
  HAL(da_open)(nullptr, this, &handle, &taken.record);
  EXPECT_EQ(taken.record.code, kInvalidParameter);
  EXPECT_EQ(handle, text_);
  // An object that no device session handed out is refused; nothing is
  // stored.
  handle = nullptr;
  HostStatus opened;
  HAL(da_open)(nullptr, text_, &handle, &opened.record);
  EXPECT_EQ(opened.record.code, kInvalidParameter);
  EXPECT_EQ(handle, nullptr);
  HAL(da_close)(handle);
  HostStatus closed;
  uint64_t count = 0;
  // The refused open stored nothing, so the still-null handle is refused by later calls too.
  HAL(da_getAccessors)(handle, nullptr, &count, &closed.record);
  EXPECT_EQ(closed.record.code, kInvalidParameter);
}

}  // namespace
