// The block rules that every request table is checked against, and the string
// record as requests carry it.
#include <gtest/gtest.h>

#include <cstring>

#include "proxies/RequestBlock.h"

namespace {

using sdihal::requests::isValidBlock;
using sdihal::requests::tField;
using sdihal::requests::tFieldRole;
using sdihal::requests::tFieldType;

// tField's aggregate order is offset, size, alignment, type, role, name; these helpers fill it for
// the shapes the tests need.
constexpr tField u32(uint32_t offset, const char* name, tFieldRole role = tFieldRole::kIn) {
  return {offset, 4, 4, tFieldType::kUint32, role, name};
}
// Every status field has the fixed name "status"; a block may hold exactly one of them.
constexpr tField status(uint32_t offset) { return {offset, 4, 4, tFieldType::kInt32, tFieldRole::kStatus, "status"}; }
constexpr tField u64(uint32_t offset) { return {offset, 8, 8, tFieldType::kUint64, tFieldRole::kIn, "wide"}; }
// The size varies but the alignment stays 8, so a record may end short of its aligned place.
constexpr tField record(uint32_t offset, uint32_t size) {
  return {offset, size, 8, tFieldType::kRecord, tFieldRole::kIn, "record"};
}

// Compile-time: the shapes the tables need.
constexpr tField kPlain[] = {u32(0, "a"), status(4)};
// The third argument is true for output blocks and false for input blocks: a u32 at 0 and a status
// at 4 fill exactly 8 bytes.
static_assert(isValidBlock(kPlain, 8, false));
constexpr tField kPadded[] = {u64(0), status(8)};
// The fields end at 12, and the 8-byte alignment of the u64 rounds that up to 16.
static_assert(isValidBlock(kPadded, 16, false));       // rounded up to the 8-byte alignment
// 12 ends right at the status field's end.
static_assert(isValidBlock(kPadded, 12, false));       // a table may stop short of the rounding
// 24 runs past the rounding to 16.
static_assert(!isValidBlock(kPadded, 24, false));      // never longer
// 11 ends inside the status field, which spans bytes 8 to 11.
static_assert(!isValidBlock(kPadded, 11, false));      // nor cut into a field
constexpr tField kShortRecord[] = {record(0, 61), status(64)};
// The record spans 0 to 60, the status takes the next aligned place at 64 to 67, and the block
// rounds up to 72.
static_assert(isValidBlock(kShortRecord, 72, false));  // a 61-byte record in a 64-byte place

TEST(RequestBlockRules, BrokenBlocksAreRefused) {
  struct Case {
    const char* what;
    tField fields[3];
    uint32_t size;
    bool output;
  };
  // The cases break, in order: overlap (b at 2 inside a), alignment (b at 6), the single status,
  // the required status, the input role, the result coming first, the output role, and ascending
  // offsets.
  const Case cases[] = {
      {"overlap", {u32(0, "a"), u32(2, "b"), status(8)}, 12, false},
      {"misaligned", {u32(0, "a"), u32(6, "b"), status(12)}, 16, false},
      {"two status fields", {u32(0, "a"), status(4), status(8)}, 12, false},
      {"no status field", {u32(0, "a"), u32(4, "b"), u32(8, "c")}, 12, false},
      {"returned value in an input block", {u32(0, "a"), u32(4, "b", tFieldRole::kOut), status(8)}, 12, false},
      {"result not first", {u32(0, "a", tFieldRole::kOut), u32(4, "r", tFieldRole::kResult), status(8)}, 12, true},
      {"argument sent in an output block", {u32(0, "a", tFieldRole::kIn), u32(4, "b", tFieldRole::kOut), status(8)},
       12, true},
      {"out of order", {u32(4, "a"), u32(0, "b"), status(8)}, 12, false},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(isValidBlock(c.fields, c.size, c.output)) << c.what;
  }
  // The valid output block: the result at 0, an in/out argument (which an output block allows,
  // unlike kIn) and the status.
  const tField good[3] = {u32(0, "r", tFieldRole::kResult), u32(4, "b", tFieldRole::kInOut), status(8)};
  EXPECT_TRUE(isValidBlock(good, 12, true));
}

TEST(RequestBlockRules, StringRecordIsAddressCapacityLengthAndFlag) {
  nVQAPALS100::tStatus status;
  const sdihal::nVQAPAL000::tBasicString text("rf0", status);
  sdihal::requests::tBlock<40> block;
  // 0xFF sentinels around a zeroed 32-byte slot at offset 4 make any write outside the record show
  // at bytes 3 and 36.
  std::memset(block.bytes, 0xFF, sizeof block.bytes);
  std::memset(block.bytes + 4, 0, 32);
  sdihal::requests::putString(block.at(4), text);
  uint64_t words[3];
  std::memcpy(words, block.at(4), sizeof words);
  // The first three words are the text's address, its capacity and its length, 3 for "rf0".
  EXPECT_EQ(words[0], reinterpret_cast<uintptr_t>(text.data()));
  EXPECT_EQ(words[1], text.capacity());
  EXPECT_EQ(words[2], 3u);
  // The flag byte at 24 and the padding after it stay zero here.
  for (int i = 24; i < 32; ++i) {
    EXPECT_EQ(block.bytes[4 + i], 0) << "flag and padding";
  }
  EXPECT_EQ(block.bytes[3], 0xFF);
  EXPECT_EQ(block.bytes[36], 0xFF);
}

}  // namespace
