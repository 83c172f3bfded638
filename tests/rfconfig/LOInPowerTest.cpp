// LO input power device data: real partition files in the simulated
// calibration-file folder, written, read and deleted through the exports.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "caldata/CalDataC/TargetPowerTable.h"
#include "caldata/Serialization/DataSerializer.h"
#include "dataserver/DataServer/ConfigDataKey.h"
#include "fpga/HALUtilities/CalibrationPaths.h"
#include "vq8217hal_loinpower.h"
#include "vqsim.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kLoPowerProduct = 0x7A1B;
constexpr int32_t kNullPtr = -1074098093;
constexpr int32_t kTooSmall = -1074097936;
constexpr int32_t kCorrupt = -1074097804;
constexpr int32_t kInvalidParameter = -52005;

std::string loPowerFolder(const char* paddedSerial) {
  return vq8217hal::buildCalibrationFilePath(kLoPowerProduct, "RevB", paddedSerial);
}

std::vector<char> fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t sequenceOf(const fs::path& path) {
  const std::vector<char> bytes = fileBytes(path);
  return bytes.empty() ? 0u : static_cast<uint32_t>(std::stoul(std::string(bytes.data())));
}

class LOInPower : public ::testing::Test {
 protected:
  void SetUp() override {
    vqsim_reset();
    fs::remove_all(loPowerFolder("00001A2B"));
  }
  void TearDown() override { fs::remove_all(loPowerFolder("00001A2B")); }

  int32_t read(int32_t selector, uint64_t capacity) {
    array1.assign(std::max<uint64_t>(capacity, 1), -1.0);
    array2.assign(std::max<uint64_t>(capacity, 1), -1.0);
    return vq8217_ReadLOInPowerDeviceData(kLoPowerProduct, "1A2B", selector, &exists, &value, &integer,
                                          array1.data(), array2.data(), capacity, &count);
  }

  int32_t exists = -1;
  double value = -1;
  int64_t integer = -1;
  uint64_t count = 99;
  std::vector<double> array1;
  std::vector<double> array2;
};

TEST_F(LOInPower, WrittenTableReadsBackFromItsPartitionFile) {
  const double first[] = {1.0, 2.0};
  const double second[] = {3.0, 4.0};
  ASSERT_EQ(vq8217_WriteLOInPowerDeviceData(kLoPowerProduct, "1A2B", 1, 2.5, 1000, first, second, 2), 0);
  const fs::path folder = loPowerFolder("00001A2B");
  EXPECT_EQ(folder.filename(), "00001A2B");
  EXPECT_TRUE(fs::is_regular_file(folder / "00050060.bin"));
  EXPECT_FALSE(fs::exists(folder / "00060060.bin"));

  ASSERT_EQ(read(1, 2), 0);
  EXPECT_EQ(exists, 1);
  EXPECT_EQ(value, 2.5);
  EXPECT_EQ(integer, 1000);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(array1, (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(array2, (std::vector<double>{3.0, 4.0}));

  // The other selector's table was never written.
  value = -1;
  ASSERT_EQ(read(0, 2), 0);
  EXPECT_EQ(exists, 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(value, -1);
}

TEST_F(LOInPower, StoredRecordHoldsTheFilledAndDefaultTargets) {
  const double first[] = {5.0};
  const double second[] = {6.0};
  ASSERT_EQ(vq8217_WriteLOInPowerDeviceData(kLoPowerProduct, "1A2B", 0, -3.0, -7, first, second, 1), 0);
  // Written by the store: one group of one item whose payload is the record.
  const std::vector<char> file = fileBytes(loPowerFolder("00001A2B") + "/00060060.bin");
  CalDataC::TargetPowerTable expected;
  expected.header = {};
  expected.table.data.first.first = {5.0};
  expected.table.data.first.second = {6.0};
  expected.table.data.first.third = {1.0};
  expected.table.data.second.first = {50000000.0, 3000000000.0, 4000000000.0, 7000000000.0};
  expected.table.data.second.second = {3.0, 3.0, 4.0, 4.0};
  expected.table.data.second.third = {1.0, 1.0, 1.5, 1.5};
  expected.table.value = -3.0;
  expected.table.stamp.high = static_cast<uint64_t>(int64_t{-7});
  nVQAPALS100::tStatus status;
  sdihal::nVQAPAL000::tVector<char> record(64, status);
  sdiSerialization::tDataWriter writer(record);
  expected.write(writer);
  const std::string payload(record.data(), record.size());
  EXPECT_EQ(payload.substr(0, 3), std::string("\x01\x01\x01", 3));
  const std::string stored(file.begin(), file.end());
  // Key bytes (data instance, priority), the payload, then the owner 0x8000 / 79.
  const std::string element = std::string("\0\0", 2) + std::string("\0\0\0", 3) +
                              static_cast<char>(payload.size()) + payload + std::string("\x80\x00\x4F", 3);
  EXPECT_NE(stored.find(element), std::string::npos);
  EXPECT_NE(stored.find("Target Power Data.tbclass"), std::string::npos);
}

TEST_F(LOInPower, EachWriteReplacesThePartitionAndAdvancesItsSequence) {
  const double a[] = {1.0, 2.0, 3.0};
  const fs::path folder = loPowerFolder("00001A2B");
  ASSERT_EQ(vq8217_WriteLOInPowerDeviceData(kLoPowerProduct, "1A2B", 1, 1.0, 1, a, a, 3), 0);
  const uint32_t afterFirst = sequenceOf(folder / "seq_00050060");
  ASSERT_EQ(vq8217_WriteLOInPowerDeviceData(kLoPowerProduct, "1A2B", 1, 2.0, 2, a, a, 0), 0);
  EXPECT_EQ(sequenceOf(folder / "seq_00050060"), afterFirst + 1);
  ASSERT_EQ(read(1, 4), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(value, 2.0);
  EXPECT_EQ(array1[0], -1.0);
}

TEST_F(LOInPower, CountQueryAndTooSmallBuffer) {
  const double a[] = {1.0, 2.0, 3.0};
  ASSERT_EQ(vq8217_WriteLOInPowerDeviceData(kLoPowerProduct, "1A2B", 1, 1.0, 1, a, a, 3), 0);
  EXPECT_EQ(read(1, 0), 0);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(array1[0], -1.0);
  count = 0;
  EXPECT_EQ(read(1, 2), kTooSmall);
  EXPECT_EQ(count, 3u);  // set before the capacity is found too small
  EXPECT_EQ(array1[0], -1.0);
  EXPECT_EQ(vq8217_ReadLOInPowerDeviceData(kLoPowerProduct, "1A2B", 1, &exists, &value, &integer, nullptr, nullptr,
                                           3, &count),
            kNullPtr);
  EXPECT_EQ(vq8217_ReadLOInPowerDeviceData(kLoPowerProduct, "1A2B", 1, nullptr, &value, &integer, nullptr, nullptr,
                                           3, &count),
            kNullPtr);
  EXPECT_EQ(vq8217_ReadLOInPowerDeviceData(kLoPowerProduct, "1A2B", 1, &exists, &value, &integer, nullptr, nullptr,
                                           0, nullptr),
            kNullPtr);
}

TEST_F(LOInPower, PartitionWithoutTheTableIsCorrupt) {
  const double a[] = {1.0};
  // A table stored under the other selector's owner, moved to this file.
  ASSERT_EQ(vq8217_WriteLOInPowerDeviceData(kLoPowerProduct, "1A2B", 0, 1.0, 1, a, a, 1), 0);
  const fs::path folder = loPowerFolder("00001A2B");
  fs::copy_file(folder / "00060060.bin", folder / "00050060.bin");
  EXPECT_EQ(read(1, 1), kCorrupt);
  EXPECT_EQ(exists, 1);
}

TEST_F(LOInPower, StoredFractionIsRoundedHalfToEven) {
  struct Case {
    int64_t whole;
    uint64_t fraction;
    int64_t expected;
  };
  const Case cases[] = {
      {7, uint64_t{1} << 63, 8},       {6, uint64_t{1} << 63, 6},        {6, (uint64_t{1} << 63) + 1, 7},
      {6, (uint64_t{1} << 63) - 1, 6}, {-3, uint64_t{1} << 63, -2},      {-2, uint64_t{1} << 63, -2},
  };
  const fs::path folder = loPowerFolder("00001A2B");
  for (const Case& c : cases) {
    const double a[] = {1.0};
    ASSERT_EQ(vq8217_WriteLOInPowerDeviceData(kLoPowerProduct, "1A2B", 1, 1.0, c.whole, a, a, 1), 0);
    // Put the fraction in place of the stored zero: the 16 bytes after the
    // table value, high half (the whole part) first.
    std::vector<char> file = fileBytes(folder / "00050060.bin");
    std::string bytes(file.begin(), file.end());
    std::string stamp(16, '\0');
    for (int k = 0; k < 8; ++k) {
      stamp[k] = static_cast<char>(static_cast<uint64_t>(c.whole) >> (56 - 8 * k));
    }
    const size_t at = bytes.find(stamp);
    ASSERT_NE(at, std::string::npos);
    for (int k = 0; k < 8; ++k) {
      bytes[at + 8 + k] = static_cast<char>(c.fraction >> (56 - 8 * k));
    }
    std::ofstream(folder / "00050060.bin", std::ios::binary | std::ios::trunc) << bytes;
    ASSERT_EQ(read(1, 1), 0);
    EXPECT_EQ(integer, c.expected) << c.whole << " " << c.fraction;
  }
}

TEST_F(LOInPower, DeleteRemovesTheDataFileOnly) {
  const double a[] = {1.0};
  ASSERT_EQ(vq8217_WriteLOInPowerDeviceData(kLoPowerProduct, "1A2B", 1, 1.0, 1, a, a, 1), 0);
  const fs::path folder = loPowerFolder("00001A2B");
  EXPECT_EQ(vq8217_DeleteLOInPowerDeviceData(kLoPowerProduct, "1A2B", 1, nullptr), kNullPtr);
  EXPECT_TRUE(fs::exists(folder / "00050060.bin"));
  int32_t deleted = -1;
  EXPECT_EQ(vq8217_DeleteLOInPowerDeviceData(kLoPowerProduct, "1A2B", 1, &deleted), 0);
  EXPECT_EQ(deleted, 1);
  EXPECT_FALSE(fs::exists(folder / "00050060.bin"));
  EXPECT_TRUE(fs::exists(folder / "seq_00050060"));
  EXPECT_EQ(vq8217_DeleteLOInPowerDeviceData(kLoPowerProduct, "1A2B", 1, &deleted), 0);
  EXPECT_EQ(deleted, 0);
}

// Delete of a data file that is not there: a missing serial folder and a
// regular file in the serial folder's place both mean there is no such file
// (deleted 0, success), as the read finds no file there either. Any other
// failure to remove it (the data file's name holds a folder that is not
// empty) is write-protected and leaves the flag unwritten.
TEST_F(LOInPower, DeleteOfADataFileThatIsNotThereSucceeds) {
  constexpr int32_t kWriteProtected = -1074098160;
  const fs::path folder = loPowerFolder("00001A2B");
  struct Case {
    const char* name;
    std::function<void()> arrange;
    int32_t code;
    int32_t deleted;
  };
  const Case cases[] = {
      {"no serial folder", [] {}, 0, 0},
      {"a file in the serial folder's place",
       [&] {
         fs::create_directories(folder.parent_path());
         std::ofstream(folder) << "x";
       },
       0, 0},
      {"a folder in the data file's place", [&] { fs::create_directories(folder / "00050060.bin" / "x"); },
       kWriteProtected, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    c.arrange();
    int32_t deleted = -1;
    EXPECT_EQ(vq8217_DeleteLOInPowerDeviceData(kLoPowerProduct, "1A2B", 1, &deleted), c.code);
    EXPECT_EQ(deleted, c.deleted);
    if (c.code == 0) {
      EXPECT_EQ(read(1, 1), 0);
      EXPECT_EQ(exists, 0);
    }
  }
}

TEST_F(LOInPower, SerialNamesOneFolderInsideTheDeviceFolder) {
  const double a[] = {1.0};
  int32_t flag = 0;
  // Refused: no text, and a text whose padded form climbs out through a ".."
  // component.
  for (const char* serial : {static_cast<const char*>(nullptr), "../../../../../../tmp/lo", "12345678/..",
                             "abcdefgh/../../x"}) {
    EXPECT_EQ(vq8217_WriteLOInPowerDeviceData(kLoPowerProduct, serial, 1, 1.0, 1, a, a, 1), kInvalidParameter);
    EXPECT_EQ(vq8217_ReadLOInPowerDeviceData(kLoPowerProduct, serial, 1, &exists, &value, &integer, nullptr,
                                             nullptr, 0, &count),
              kInvalidParameter);
    EXPECT_EQ(vq8217_DeleteLOInPowerDeviceData(kLoPowerProduct, serial, 1, &flag), kInvalidParameter);
    // A missing flag is found before the folder is built.
    EXPECT_EQ(vq8217_ReadLOInPowerDeviceData(kLoPowerProduct, serial, 1, nullptr, &value, &integer, nullptr, nullptr,
                                             0, &count),
              kNullPtr);
    EXPECT_EQ(vq8217_DeleteLOInPowerDeviceData(kLoPowerProduct, serial, 1, nullptr), kNullPtr);
  }
  // Any other text is padded to 8 characters and names a folder of its own.
  struct Case {
    const char* serial;
    const char* folder;
  };
  // A '/' that stays inside names a folder below it, the padding included:
  // "../x" becomes "0000../x", whose first component is not "..".
  for (const Case& c : {Case{"", "00000000"}, Case{".", "0000000."}, Case{"..", "000000.."},
                        Case{"ab\ncd", "000ab\ncd"}, Case{"a/b", "00000a/b"}, Case{"../x", "0000../x"},
                        Case{"/abcdefgh", "/abcdefgh"}, Case{"12345678/..x", "12345678/..x"}}) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(vq8217_WriteLOInPowerDeviceData(kLoPowerProduct, c.serial, 1, 1.0, 1, a, a, 1), 0);
    EXPECT_TRUE(fs::exists(loPowerFolder(c.folder) + "/00050060.bin"));
    EXPECT_EQ(vq8217_DeleteLOInPowerDeviceData(kLoPowerProduct, c.serial, 1, &flag), 0);
    EXPECT_EQ(flag, 1);
    fs::remove_all(loPowerFolder(c.folder));
  }
  // A longer serial is used as it is; missing arrays with values to write are refused.
  EXPECT_EQ(vq8217_WriteLOInPowerDeviceData(kLoPowerProduct, "1A2B", 1, 1.0, 1, nullptr, a, 1), kInvalidParameter);
  EXPECT_EQ(vq8217_WriteLOInPowerDeviceData(kLoPowerProduct, "1A2B", 1, 1.0, 1, nullptr, nullptr, 0), 0);
  EXPECT_EQ(vq8217_WriteLOInPowerDeviceData(kLoPowerProduct, "123456789", 1, 1.0, 1, a, a, 1), 0);
  EXPECT_TRUE(fs::exists(loPowerFolder("123456789") + "/00050060.bin"));
  fs::remove_all(loPowerFolder("123456789"));
  const std::string longest(255, '7');
  EXPECT_EQ(vq8217_WriteLOInPowerDeviceData(kLoPowerProduct, longest.c_str(), 1, 1.0, 1, a, a, 1), 0);
  EXPECT_EQ(vq8217_ReadLOInPowerDeviceData(kLoPowerProduct, longest.c_str(), 1, &exists, &value, &integer, nullptr,
                                           nullptr, 0, &count),
            0);
  EXPECT_EQ(exists, 1);
  EXPECT_EQ(vq8217_DeleteLOInPowerDeviceData(kLoPowerProduct, longest.c_str(), 1, &flag), 0);
  EXPECT_EQ(flag, 1);
  fs::remove_all(loPowerFolder(longest.c_str()));
}

TEST_F(LOInPower, WriteFillsTheRecordBeforeItUsesTheSerial) {
  const double a[] = {1.0};
  constexpr int32_t kMemoryFull = -52000;
  struct Case {
    const char* serial;
    const double* array1;
    const double* array2;
    uint64_t count;
    int32_t code;
  };
  // A count whose byte size cannot be allocated is out of memory while the
  // record is filled, before a missing array would be read or the serial
  // would name a folder; with a count that fits, a missing array or a serial
  // that would climb out of the device folder is refused where it is used.
  const Case cases[] = {
      {"1A2B", a, a, uint64_t{1} << 60, kMemoryFull},
      {"1A2B", a, a, uint64_t{1} << 61, kMemoryFull},
      {"1A2B", a, a, UINT64_MAX, kMemoryFull},
      {"1A2B", nullptr, a, UINT64_MAX, kMemoryFull},
      {"1A2B", a, nullptr, uint64_t{1} << 60, kMemoryFull},
      {"1A2B", nullptr, nullptr, uint64_t{1} << 61, kMemoryFull},
      {nullptr, a, a, UINT64_MAX, kMemoryFull},
      {"../../../../../../tmp/lo", a, a, uint64_t{1} << 60, kMemoryFull},
      {"1A2B", nullptr, a, 1, kInvalidParameter},
      {"1A2B", a, nullptr, 1, kInvalidParameter},
      {nullptr, a, a, 1, kInvalidParameter},
      {"../../../../../../tmp/lo", a, a, 1, kInvalidParameter},
      {nullptr, nullptr, a, 1, kInvalidParameter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.serial != nullptr ? c.serial : "(null)") << " " << c.array1 << " "
                                      << c.array2 << " " << c.count);
    EXPECT_EQ(vq8217_WriteLOInPowerDeviceData(kLoPowerProduct, c.serial, 1, 1.0, 1, c.array1, c.array2, c.count),
              c.code);
    EXPECT_FALSE(fs::exists(loPowerFolder("00001A2B")));
  }
}

}  // namespace
