// The data-access session and its exports: accessor indices, descriptors,
// the flash accessor over the simulated device's flash, and partitions in
// flash and in files through da_ with their sequence numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/DataAccessHALImpl/DataAccessHALSession.h"
#include "platform/DataAccessHALImpl/FileDataAccessor.h"
#include "platform/DataAccessHALImpl/FlashDataAccessor.h"
#include "tests/platform/PlatformTestSupport.h"
#include "tests/support/ContextOwner.h"
#include "vq8217hal_da.h"

namespace {

using namespace vqtest;

using vqtest::kBufferTooSmallForString;
using vqtest::kDataAccessSoftwareFault;
using vqtest::kInvalidParameter;
using vqtest::kReadBufferTooSmall;
using vqtest::kStaleSequence;

// A device's table: its own files, the "Common" files, its flash device.
class DataAccessTest : public PlatformFixture {
 protected:
  // The order of the added accessors sets their indices, which every test relies on: 0 is the
  // device's own file folder with an empty name, 1 is the "Common" folder, and 2 is the flash
  // accessor over the platform session. The session reaches da_open as its interface pointer
  // through the ContextOwner, and the new handle goes into `handle`. The open must report code 0,
  // or no test can run.
  void SetUp() override {
    PlatformFixture::SetUp();
    data.addAccessor(std::make_unique<dataaccesshal::FileDataAccessor>((folder / "device").string(), ""));
    data.addAccessor(std::make_unique<dataaccesshal::FileDataAccessor>((folder / "common").string(), "Common"));
    data.addAccessor(std::make_unique<dataaccesshal::FlashDataAccessor>(session.get(), ""));
    HostStatusRecord opened;
    da_open(nullptr, owner.hand(static_cast<dataaccesshal::DataAccessHALInterface*>(&data)), &handle, &opened.record);
    ASSERT_EQ(opened.record.code, 0);
  }
  void TearDown() override {
    da_close(handle);
    PlatformFixture::TearDown();
  }

  dataaccesshal::DataAccessHALSession data;
  vqtest::ContextOwner owner;
  void* handle = nullptr;
};

// The count doubles as the array's capacity on the way in and as the number of accessors on the
// way out. A null array with a count of 0 only asks for the size, here 3.
TEST_F(DataAccessTest, AccessorIndicesComeWithTheArraysCapacity) {
  HostStatusRecord status;
  uint64_t count = 0;
  da_getAccessors(handle, nullptr, &count, &status.record);
  EXPECT_EQ(status.record.code, 0);
  EXPECT_EQ(count, 3u);

  uint64_t indices[5] = {9, 9, 9, 9, 9};
  for (uint64_t* array : {static_cast<uint64_t*>(nullptr), indices}) {
    HostStatusRecord small;
    count = 2;
    // A capacity of 2 is one short of the three accessors, so the call refuses with or without an
    // array. The count is left at the caller's 2 rather than set to the 3 needed.
    da_getAccessors(handle, array, &count, &small.record);
    EXPECT_EQ(small.record.code, kReadBufferTooSmall);
    EXPECT_EQ(count, 2u);
  }
  // An array with a count of 0 has no room: nothing is written.
  HostStatusRecord none;
  count = 0;
  da_getAccessors(handle, indices, &count, &none.record);
  EXPECT_EQ(none.record.code, kReadBufferTooSmall);
  EXPECT_EQ(indices[0], 9u);

  HostStatusRecord room;
  count = 5;
  da_getAccessors(handle, indices, &count, &room.record);
  EXPECT_EQ(room.record.code, 0);
  EXPECT_EQ(count, 3u);
  // A capacity of 5 takes all three indices. The fourth slot still holds 9, which shows that only
  // `count` entries are written.
  EXPECT_EQ(std::vector<uint64_t>(indices, indices + 4), (std::vector<uint64_t>{0, 1, 2, 9}));
}

TEST_F(DataAccessTest, DescriptorsNameTheAccessors) {
  HostStatusRecord status;
  int32_t type = -1;
  uint64_t length = 0;
  // The length counts the terminator: "Common" has six characters, so it needs 7. A null name with
  // a length of 0 only asks for that size.
  da_getAccessorDescriptor(handle, 1, &type, nullptr, &length, &status.record);
  EXPECT_EQ(status.record.code, 0);
  EXPECT_EQ(length, 7u);
  EXPECT_EQ(type, DA_ACCESSOR_FILE);

  char name[8] = "xxxxxxx";
  HostStatusRecord small;
  length = 6;
  // Six is one short of the 7 needed, so the call refuses with its own string code. The name
  // buffer and the caller's length are both left as they were.
  da_getAccessorDescriptor(handle, 1, &type, name, &length, &small.record);
  EXPECT_EQ(small.record.code, kBufferTooSmallForString);
  EXPECT_EQ(length, 6u);
  EXPECT_STREQ(name, "xxxxxxx");
  HostStatusRecord noType;
  length = sizeof name;
  // A missing type pointer is refused even when the name would fit.
  da_getAccessorDescriptor(handle, 1, nullptr, name, &length, &noType.record);
  EXPECT_EQ(noType.record.code, kInvalidParameter);

  HostStatusRecord own;
  length = 1;
  // An empty name still needs a length of 1 for its terminator.
  da_getAccessorDescriptor(handle, 0, &type, name, &length, &own.record);
  EXPECT_EQ(own.record.code, 0);
  EXPECT_EQ(length, 1u);
  EXPECT_STREQ(name, "");

  HostStatusRecord flash;
  length = sizeof name;
  da_getAccessorDescriptor(handle, 2, &type, name, &length, &flash.record);
  EXPECT_EQ(type, DA_ACCESSOR_FLASH);
  EXPECT_EQ(length, 1u);
}

// Index 3 is one past the three accessors of the table.
TEST_F(DataAccessTest, EveryPerAccessorCallRefusesAnIndexBeyondTheTable) {
  uint64_t amount = 0;
  uint32_t sequence = 0;
  int32_t type = 0;
  const std::vector<std::pair<const char*, std::function<void(vq8217hal_Status*)>>> calls = {
      {"descriptor", [&](vq8217hal_Status* s) { da_getAccessorDescriptor(handle, 3, &type, nullptr, &amount, s); }},
      {"list", [&](vq8217hal_Status* s) { da_getPartitionList(handle, 3, nullptr, &amount, s); }},
      {"path", [&](vq8217hal_Status* s) { da_getPartitionPath(handle, 3, 1, nullptr, &amount, s); }},
      {"read", [&](vq8217hal_Status* s) { da_readPartition(handle, 3, 1, nullptr, &amount, &sequence, s); }},
      {"write", [&](vq8217hal_Status* s) { da_writePartition(handle, 3, 1, true, "x", 1, &sequence, s); }},
      {"flush", [&](vq8217hal_Status* s) { da_flushPartition(handle, 3, 1, s); }},
      {"delete", [&](vq8217hal_Status* s) { da_deletePartition(handle, 3, 1, &sequence, s); }},
  };
  for (const auto& [name, call] : calls) {
    HostStatusRecord status;
    call(&status.record);
    EXPECT_EQ(status.record.code, kInvalidParameter) << name;
  }
  // An accessor entry that holds nothing.
  data.addAccessor(nullptr);
  HostStatusRecord empty;
  da_flushPartition(handle, 3, 1, &empty.record);
  EXPECT_EQ(empty.record.code, kDataAccessSoftwareFault);
  EXPECT_NE(empty.text().find("mxlator_vq8217HAL"), std::string::npos);
}

TEST_F(DataAccessTest, FlushIsRefusedByEveryAccessor) {
  for (uint64_t accessor = 0; accessor < 3; ++accessor) {
    HostStatusRecord status;
    da_flushPartition(handle, accessor, 5, &status.record);
    EXPECT_EQ(status.record.code, kDataAccessSoftwareFault) << accessor;
  }
}

// The flash path is the empty string, and like the empty accessor names it needs a length of 1.
TEST_F(DataAccessTest, FlashPartitionsHaveAnEmptyPath) {
  HostStatusRecord status;
  uint64_t length = 0;
  da_getPartitionPath(handle, 2, 7, nullptr, &length, &status.record);
  EXPECT_EQ(length, 1u);
  char path[4] = "abc";
  HostStatusRecord none;
  length = 0;
  da_getPartitionPath(handle, 2, 7, path, &length, &none.record);
  EXPECT_EQ(none.record.code, kReadBufferTooSmall);
  HostStatusRecord room;
  length = sizeof path;
  da_getPartitionPath(handle, 2, 7, path, &length, &room.record);
  EXPECT_EQ(room.record.code, 0);
  EXPECT_STREQ(path, "");
  EXPECT_EQ(length, 1u);
}

TEST_F(DataAccessTest, OpenAndStatusRules) {
  // The output already holds a handle, so the open is refused and the variable keeps its handle.
  void* second = handle;
  HostStatusRecord taken;
  da_open(nullptr, &data, &second, &taken.record);
  EXPECT_EQ(taken.record.code, kInvalidParameter);
  EXPECT_EQ(second, handle);

  // Required pointers first, before anything is read.
  uint64_t size = 0;
  HostStatusRecord noSequence;
  // The null sequence pointer is refused before the file accessor is touched. The device folder
  // still does not exist afterwards.
  da_readPartition(handle, 0, 26, nullptr, &size, nullptr, &noSequence.record);
  EXPECT_EQ(noSequence.record.code, kInvalidParameter);
  EXPECT_FALSE(std::filesystem::exists(folder / "device"));

  // Without a status nothing at all happens.
  uint32_t sequence = 77;
  size = 0;
  // With a null status the call returns without writing the sequence and without touching the
  // device folder.
  da_readPartition(handle, 0, 26, nullptr, &size, &sequence, nullptr);
  EXPECT_EQ(sequence, 77u);
  EXPECT_FALSE(std::filesystem::exists(folder / "device"));

  // A caller's error stays; what the call raises does not replace it.
  HostStatusRecord earlier;
  // A flush would raise a software fault, as the flush test shows, but the caller's -1 is kept.
  earlier.record.code = -1;
  da_flushPartition(handle, 0, 1, &earlier.record);
  EXPECT_EQ(earlier.record.code, -1);
}

TEST_F(DataAccessTest, FlashTakesOnly32BitSizesAndCounts) {
  // A partition to write that 32 bits cannot hold is refused: cut, it
  // would be stored short and reported written.
  const uint64_t tooLarge = uint64_t{1} << 32;
  uint32_t sequence = 0;
  char byte = 0;
  HostStatusRecord write;
  // The refusal comes before the driver: no write request is logged.
  da_writePartition(handle, 2, 5, true, &byte, tooLarge, &sequence, &write.record);
  EXPECT_EQ(write.record.code, kInvalidParameter);
  EXPECT_EQ(requestCount(rq::kWritePartition), 0u);

  // Capacities go as their low 32 bits, never more than the buffer holds.
  uint64_t count = tooLarge + 1;
  uint32_t ids[1];
  HostStatusRecord list;
  da_getPartitionList(handle, 2, ids, &count, &list.record);
  EXPECT_EQ(list.record.code, 0) << list.text();
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(fieldAt<uint32_t>(lastInput(rq::kPartitionList), 8), 4u);

  // The data address of a flash write goes to the driver, which checks it.
  HostStatusRecord nullData;
  // The write request count rises to 1, so the driver received the null address and refused it
  // itself.
  da_writePartition(handle, 2, 5, true, nullptr, 1, &sequence, &nullData.record);
  EXPECT_EQ(nullData.record.code, kInvalidParameter);
  EXPECT_EQ(requestCount(rq::kWritePartition), 1u);

  // Any 32-bit capacity goes to the driver as its 32 bits, beside the
  // caller's sequence number.
  uint64_t size = tooLarge | 0x80000000u;
  sequence = 0x1234;
  HostStatusRecord wide;
  da_readPartition(handle, 2, 5, &byte, &size, &sequence, &wide.record);
  EXPECT_EQ(wide.record.code, 0) << wide.text();
  EXPECT_EQ(size, 0u);
  const std::vector<uint8_t> input = lastInput(rq::kReadPartition);
  ASSERT_EQ(input.size(), 64u);
  uint32_t sentSize = 0;
  uint32_t sentSequence = 0;
  std::memcpy(&sentSize, input.data() + 16, 4);
  std::memcpy(&sentSequence, input.data() + 56, 4);
  EXPECT_EQ(sentSize, 0x80000000u);
  EXPECT_EQ(sentSequence, 0x1234u);
}

// The same round trip in flash and in files: read the sequence, write,
// refuse a stale write, read back, list, delete.
TEST_F(DataAccessTest, PartitionsRoundTripWithStaleSequenceProtection) {
  // Accessor 0 keeps partitions as files in the device folder, and accessor 2 keeps them in flash.
  for (uint64_t accessor : {uint64_t{0}, uint64_t{2}}) {
    SCOPED_TRACE(accessor);
    HostStatusRecord status;
    uint64_t size = 0;
    uint32_t sequence = 0;
    // A null buffer with a size of 0 only returns the size and the current sequence number. The
    // partition does not exist yet, so the size is 0.
    da_readPartition(handle, accessor, 0x60005, nullptr, &size, &sequence, &status.record);
    ASSERT_EQ(status.record.code, 0) << status.text();
    EXPECT_EQ(size, 0u);
    const uint32_t first = sequence;

    const char data[] = "calibration that cannot be remade";
    // A write with the current sequence number succeeds and advances the number by one.
    da_writePartition(handle, accessor, 0x60005, true, data, sizeof data, &sequence, &status.record);
    ASSERT_EQ(status.record.code, 0) << status.text();
    EXPECT_EQ(sequence, first + 1);

    HostStatusRecord stale;
    uint32_t old = first;
    // `first` was current before the write, so it is now stale and the write of "other" is
    // refused.
    da_writePartition(handle, accessor, 0x60005, true, "other", 5, &old, &stale.record);
    EXPECT_EQ(stale.record.code, kStaleSequence);
    // Flash hands back the driver's current number with its refusal; files leave it.
    EXPECT_EQ(old, accessor == 2 ? first + 1 : first);

    char back[64] = {};
    size = sizeof back;
    da_readPartition(handle, accessor, 0x60005, back, &size, &sequence, &status.record);
    EXPECT_EQ(size, sizeof data);
    EXPECT_STREQ(back, data);
    EXPECT_EQ(sequence, first + 1);

    HostStatusRecord small;
    // The capacity is one byte short of the 34 bytes stored, terminator included, so the read
    // fails.
    size = sizeof data - 1;
    da_readPartition(handle, accessor, 0x60005, back, &size, &sequence, &small.record);
    EXPECT_NE(small.record.code, 0);

    uint32_t ids[2] = {};
    uint64_t count = 2;
    da_getPartitionList(handle, accessor, ids, &count, &status.record);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(ids[0], 0x60005u);

    // A delete also advances the sequence number, to first + 2. A later read finds the partition
    // gone, with a size of 0.
    da_deletePartition(handle, accessor, 0x60005, &sequence, &status.record);
    ASSERT_EQ(status.record.code, 0) << status.text();
    EXPECT_EQ(sequence, first + 2);
    size = 0;
    da_readPartition(handle, accessor, 0x60005, nullptr, &size, &sequence, &status.record);
    EXPECT_EQ(size, 0u);
  }
}

TEST_F(DataAccessTest, AFlashListLargerThanTheArrayFillsTheArrayAndCountsThemAll) {
  // The three partitions are written into the simulated flash directly, without going through da_.
  for (uint32_t id = 1; id <= 3; ++id) {
    ASSERT_EQ(vqsim_rfplatWriteFlash(resourceName.c_str(), nullptr, id, "x", 1), 0);
  }
  uint32_t ids[3] = {0, 0, 0xEEEEEEEEu};
  // A capacity of 2 is smaller than the 3 stored partitions, yet the call succeeds. It fills both
  // slots and reports the full count of 3.
  uint64_t count = 2;
  HostStatusRecord status;
  da_getPartitionList(handle, 2, ids, &count, &status.record);
  EXPECT_EQ(status.record.code, 0);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(ids[0], 1u);
  EXPECT_EQ(ids[1], 2u);
  EXPECT_EQ(ids[2], 0xEEEEEEEEu);  // nothing beyond the capacity given
}

}  // namespace
