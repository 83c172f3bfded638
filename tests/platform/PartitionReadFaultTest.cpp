// Stored partition files that cannot be read whole: a read that ends early
// or fails reaches the caller of da_readPartition as an error, and leaves
// the caller's outputs and the stored partition as they were.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/DataAccessHALImpl/DataAccessHALSession.h"
#include "platform/DataAccessHALImpl/FileDataAccessor.h"
#include "tests/platform/PlatformTestSupport.h"
#include "tests/support/ContextOwner.h"
#include "vq8217hal_da.h"
#include "vqsim_files.h"

namespace {

using namespace vqtest;

constexpr uint32_t kFaultPartition = 0x60007;

class PartitionReadFault : public PlatformFixture {
 protected:
  void SetUp() override {
    PlatformFixture::SetUp();
    data.addAccessor(std::make_unique<dataaccesshal::FileDataAccessor>((folder / "device").string(), ""));
    HostStatusRecord opened;
    da_open(nullptr, owner.hand(static_cast<dataaccesshal::DataAccessHALInterface*>(&data)), &handle, &opened.record);
    ASSERT_EQ(opened.record.code, 0);
  }
  void TearDown() override {
    vqsim_clearFileFaults();
    da_close(handle);
    PlatformFixture::TearDown();
  }

  std::string dataPath() {
    char path[512] = {};
    uint64_t length = sizeof path;
    HostStatusRecord status;
    da_getPartitionPath(handle, 0, kFaultPartition, path, &length, &status.record);
    EXPECT_EQ(status.record.code, 0);
    return path;
  }

  // Writes "abc" as the partition's content, after the read that learns its
  // sequence number; the sequence number it then has.
  uint32_t writeSmallPartition() {
    HostStatusRecord status;
    uint64_t size = 0;
    uint32_t sequence = 0;
    da_readPartition(handle, 0, kFaultPartition, nullptr, &size, &sequence, &status.record);
    da_writePartition(handle, 0, kFaultPartition, true, "abc", 3, &sequence, &status.record);
    EXPECT_EQ(status.record.code, 0) << status.text();
    return sequence;
  }

  dataaccesshal::DataAccessHALSession data;
  vqtest::ContextOwner owner;
  void* handle = nullptr;
};

TEST_F(PartitionReadFault, AReadThatEndsEarlyOrFailsIsAnErrorAndChangesNothing) {
  HostStatusRecord status;
  uint64_t size = 0;
  uint32_t sequence = 0;
  da_readPartition(handle, 0, kFaultPartition, nullptr, &size, &sequence, &status.record);
  const char stored[] = "calibration that cannot be remade";
  da_writePartition(handle, 0, kFaultPartition, true, stored, sizeof stored, &sequence, &status.record);
  ASSERT_EQ(status.record.code, 0) << status.text();
  const uint32_t written = sequence;

  struct Fault {
    const char* what;
    uint64_t delivered;
    int error;
  };
  for (const Fault& fault : {Fault{"ends after 10 bytes", 10, VQSIM_SHORT_READ}, Fault{"ends at once", 0, VQSIM_SHORT_READ},
                             Fault{"fails after 10 bytes", 10, EIO}}) {
    SCOPED_TRACE(fault.what);
    ASSERT_EQ(vqsim_injectFileReadFailure(dataPath().c_str(), fault.delivered, fault.error), 0);
    char back[64];
    std::memset(back, 0x5A, sizeof back);
    uint64_t backSize = sizeof back;
    uint32_t backSequence = 77;
    HostStatusRecord failed;
    da_readPartition(handle, 0, kFaultPartition, back, &backSize, &backSequence, &failed.record);
    EXPECT_EQ(failed.record.code, kDataAccessSoftwareFault) << failed.text();
    EXPECT_NE(std::string(failed.text()).find("File Read failure: "), std::string::npos) << failed.text();
    EXPECT_EQ(backSize, sizeof back);  // neither a size nor a sequence number handed out
    EXPECT_EQ(backSequence, 77u);

    // The partition is as it was: same bytes, same sequence number.
    std::memset(back, 0, sizeof back);
    backSize = sizeof back;
    HostStatusRecord again;
    da_readPartition(handle, 0, kFaultPartition, back, &backSize, &backSequence, &again.record);
    ASSERT_EQ(again.record.code, 0) << again.text();
    EXPECT_EQ(backSize, sizeof stored);
    EXPECT_STREQ(back, stored);
    EXPECT_EQ(backSequence, written);
  }
}

// A sequence file whose read fails starts the partition again at 1, as an
// empty or unreadable one does, also when the read fails part-way through
// its first block, and so does one whose reads end before its length: the
// bytes they gave ("0000") are not taken for the number. Reads that end
// where the file ends are the ordinary read: the number stands.
TEST_F(PartitionReadFault, ASequenceFileReadFailureOrEarlyEndStartsAgainAtOne) {
  const std::string sequencePath = (folder / "device" / "seq_00060007").string();
  struct Fault {
    const char* what;
    uint64_t delivered;
    int error;
    bool startsAgain;
  };
  for (const Fault& fault : {Fault{"fails at once", 0, EIO, true}, Fault{"fails after 5 bytes", 5, EIO, true},
                            Fault{"ends after 4 bytes", 4, VQSIM_SHORT_READ, true},
                            Fault{"ends at once", 0, VQSIM_SHORT_READ, true},
                            Fault{"ends where the file ends", 11, VQSIM_SHORT_READ, false}}) {
    SCOPED_TRACE(fault.what);
    HostStatusRecord status;
    uint64_t size = 0;
    uint32_t sequence = writeSmallPartition();
    ASSERT_GT(sequence, 1u);
    std::string before;
    {
      std::ifstream stored(sequencePath, std::ios::binary);
      before.assign(std::istreambuf_iterator<char>(stored), {});
    }

    ASSERT_EQ(vqsim_injectFileReadFailure(sequencePath.c_str(), fault.delivered, fault.error), 0);
    size = 0;
    const uint32_t stored = sequence;
    da_readPartition(handle, 0, kFaultPartition, nullptr, &size, &sequence, &status.record);
    EXPECT_EQ(status.record.code, 0) << status.text();
    EXPECT_EQ(sequence, fault.startsAgain ? 1u : stored);
    std::ifstream file(sequencePath, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}),
              fault.startsAgain ? std::string("0000000001", 11) : before);
    vqsim_clearFileFaults();
  }
}

TEST_F(PartitionReadFault, AFaultOnAnotherFileLeavesThisOneAlone) {
  HostStatusRecord status;
  uint64_t size = 0;
  uint32_t sequence = writeSmallPartition();
  ASSERT_EQ(vqsim_injectFileReadFailure((folder / "elsewhere.bin").c_str(), 0, EIO), 0);
  char back[8] = {};
  size = sizeof back;
  da_readPartition(handle, 0, kFaultPartition, back, &size, &sequence, &status.record);
  EXPECT_EQ(status.record.code, 0) << status.text();
  EXPECT_EQ(std::string(back, size), "abc");
}

}  // namespace
