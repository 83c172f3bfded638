// LO input power device data when its partition file misbehaves: a read
// that ends early fails and hands out nothing, a write that fails keeps the
// stored table, and another writer that gets in between a write's version
// query and its flush makes that write fail without losing the other
// writer's table.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include "fpga/HALUtilities/CalibrationPaths.h"
#include "vq8217hal_loinpower.h"
#include "vqsim.h"
#include "vqsim_files.h"
#include "vqsim_rfplat.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kFaultProduct = 0x7A1C;
constexpr int32_t kFaultSoftwareFault = -1074097800;
constexpr int32_t kFaultStaleSequence = -1074098143;

fs::path faultFolder() { return vq8217hal::buildCalibrationFilePath(kFaultProduct, "RevB", "00001A2B"); }

std::string faultFileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class LOInPowerFileFault : public ::testing::Test {
 protected:
  void SetUp() override {
    vqsim_reset();
    fs::remove_all(faultFolder());
  }
  void TearDown() override {
    vqsim_clearFileFaults();
    fs::remove_all(faultFolder());
  }

  static int32_t write(double value, double first) {
    const double array1[] = {first, first + 1};
    const double array2[] = {first + 2, first + 3};
    return vq8217_WriteLOInPowerDeviceData(kFaultProduct, "1A2B", 1, value, 7, array1, array2, 2);
  }

  // The table as a read hands it out; fields the read leaves alone keep
  // what they held before it (-1 throughout).
  struct Table {
    int32_t code = 0;
    int32_t exists = -1;
    double value = -1;
    int64_t integer = -1;
    uint64_t count = 99;
    std::vector<double> array1 = std::vector<double>(2, -1.0);
    std::vector<double> array2 = std::vector<double>(2, -1.0);
  };
  static Table readTable() {
    Table table;
    table.code = vq8217_ReadLOInPowerDeviceData(kFaultProduct, "1A2B", 1, &table.exists, &table.value, &table.integer,
                                                table.array1.data(), table.array2.data(), 2, &table.count);
    return table;
  }
};

TEST_F(LOInPowerFileFault, AShortReadOfThePartitionIsAnErrorAndHandsOutNothing) {
  ASSERT_EQ(write(2.5, 1.0), 0);
  const fs::path data = faultFolder() / "00050060.bin";
  const std::string stored = faultFileText(data);
  const std::string sequence = faultFileText(faultFolder() / "seq_00050060");
  ASSERT_GT(stored.size(), 16u);

  for (const int error : {VQSIM_SHORT_READ, EIO}) {
    SCOPED_TRACE(error);
    ASSERT_EQ(vqsim_injectFileReadFailure(data.c_str(), 16, error), 0);
    const Table failed = readTable();
    EXPECT_EQ(failed.code, kFaultSoftwareFault);
    EXPECT_EQ(failed.exists, 1);  // found before the read
    EXPECT_EQ(failed.value, -1);
    EXPECT_EQ(failed.integer, -1);
    EXPECT_EQ(failed.count, 99u);
    EXPECT_EQ(failed.array1, std::vector<double>(2, -1.0));
    EXPECT_EQ(failed.array2, std::vector<double>(2, -1.0));
    EXPECT_EQ(faultFileText(data), stored);
    EXPECT_EQ(faultFileText(faultFolder() / "seq_00050060"), sequence);
  }
  // Without the fault the table reads back whole.
  const Table table = readTable();
  ASSERT_EQ(table.code, 0);
  EXPECT_EQ(table.value, 2.5);
  EXPECT_EQ(table.count, 2u);
}

// A write of the table that fails part-way, before its first byte, at the
// cut of the data file or at the sequence number leaves the stored table
// and its sequence number as they were, and reports the failure; the same
// write without a fault replaces the table.
TEST_F(LOInPowerFileFault, AFailedWriteKeepsTheStoredTable) {
  ASSERT_EQ(write(2.5, 1.0), 0);
  const fs::path data = faultFolder() / "00050060.bin";
  const fs::path sequenceFile = faultFolder() / "seq_00050060";
  const std::string stored = faultFileText(data);
  const std::string sequence = faultFileText(sequenceFile);
  ASSERT_GT(stored.size(), 200u);
  const struct {
    const char* name;
    std::function<int32_t()> inject;
    int32_t code;
    uint64_t count = 1;  // values written: fewer than stored give a shorter partition
  } cases[] = {
      // Past the partition's header, which the new table shares.
      {"the write fails after 200 bytes", [] { return vqsim_injectFileWriteFailure(200, EIO); }, kFaultSoftwareFault},
      {"the write fails before its first byte", [] { return vqsim_injectFileWriteFailure(0, ENOSPC); },
       kFaultSoftwareFault},
      {"the data file cannot be cut",
       [&] { return vqsim_injectFileStepFailure(VQSIM_FILE_TRUNCATE, data.c_str(), EIO); }, kFaultSoftwareFault},
      // As many values as stored: the partition takes as many bytes.
      {"the sequence number cannot be written", [&] { return vqsim_injectFileWriteFailure(stored.size(), EIO); },
       -52012, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.inject(), 0);
    const double values[] = {9.0, 9.5};
    EXPECT_EQ(vq8217_WriteLOInPowerDeviceData(kFaultProduct, "1A2B", 1, 5.0, 7, values, values, c.count), c.code);
    vqsim_clearFileFaults();
    ASSERT_EQ(vqsim_injectFileWriteFailure(0, 0), 0);
    EXPECT_EQ(faultFileText(data), stored);
    EXPECT_EQ(faultFileText(sequenceFile), sequence);
    const Table table = readTable();
    ASSERT_EQ(table.code, 0);
    EXPECT_EQ(table.value, 2.5);
    EXPECT_EQ(table.array1, (std::vector<double>{1.0, 2.0}));
  }
  ASSERT_EQ(write(3.5, 10.0), 0);
  const Table table = readTable();
  ASSERT_EQ(table.code, 0);
  EXPECT_EQ(table.value, 3.5);
  EXPECT_EQ(table.array1, (std::vector<double>{10.0, 11.0}));
}

TEST_F(LOInPowerFileFault, AWriterBetweenTheVersionQueryAndTheFlushWinsAndTheHeldWriteFails) {
  ASSERT_EQ(write(1.0, 1.0), 0);
  const fs::path sequenceFile = faultFolder() / "seq_00050060";
  // The held write opens the sequence file twice: for its version query,
  // then for its flush. The second open waits.
  ASSERT_EQ(vqsim_holdFileOperation(VQSIM_FILE_OPEN, sequenceFile.c_str(), 1), 0);
  auto held = std::async(std::launch::async, [] { return write(2.0, 10.0); });
  ASSERT_EQ(vqsim_waitForHeldFileOperation(10000), 0);
  EXPECT_EQ(write(3.0, 20.0), 0);  // the other writer
  ASSERT_EQ(vqsim_releaseFileOperation(), 0);
  EXPECT_EQ(held.get(), kFaultStaleSequence);

  const Table table = readTable();
  ASSERT_EQ(table.code, 0);
  EXPECT_EQ(table.value, 3.0);
  EXPECT_EQ(table.array1[0], 20.0);
  EXPECT_EQ(table.array2[1], 23.0);
}

}  // namespace
