// Element types, resource descriptors and the byte message they go into.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fpga/atomicfpxddk/descriptors/Type.h"
#include "status/errors/codes.h"
#include "tests/alloc/FailingAllocator.h"

namespace {

using nVQAPALS100::tStatus;

std::string hex(const vqfpx::ByteMessage& message) {
  std::string text;
  char byte[4];
  for (uint64_t i = 0; i < message.size(); ++i) {
    std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", message.data()[i]);
    text += byte;
  }
  return text;
}

// The kit's component name, as far as the status record's field holds it.
const std::string kComponent = std::string("internal_sdi_hal24u").substr(0, tStatus::kComponentSize - 1);

std::string serialized(const vqfpx::ISerializable& record) {
  vqfpx::ByteMessage message;
  tStatus status;
  record.serialize(message, status);
  EXPECT_EQ(status.code, 0);
  return hex(message);
}

TEST(Descriptors, ScalarTypesCarryTheirFixedValues) {
  struct Row {
    const char* name;
    vqfpx::Type type;
    uint8_t element;
    uint32_t bits, bytes;
    uint8_t isSigned;
    int32_t integerBits;
  };
  const Row rows[] = {
      {"Boolean", vqfpx::TypeBoolean(), 1, 1, 1, 0, 1}, {"I8", vqfpx::TypeI8(), 2, 8, 1, 1, 8},
      {"U8", vqfpx::TypeU8(), 3, 8, 1, 0, 8},          {"I16", vqfpx::TypeI16(), 4, 16, 2, 1, 16},
      {"U16", vqfpx::TypeU16(), 5, 16, 2, 0, 16},      {"I32", vqfpx::TypeI32(), 6, 32, 4, 1, 32},
      {"U32", vqfpx::TypeU32(), 7, 32, 4, 0, 32},      {"I64", vqfpx::TypeI64(), 8, 64, 8, 1, 64},
      {"U64", vqfpx::TypeU64(), 9, 64, 8, 0, 64},      {"SGL", vqfpx::TypeSgl(), 11, 32, 4, 1, 32},
      {"DBL", vqfpx::TypeDbl(), 12, 64, 8, 1, 64},     {"none", vqfpx::Type(), 0, 0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.type.elementType, row.element);
    EXPECT_EQ(row.type.wordLength, row.bits);
    EXPECT_EQ(row.type.sizeInBytes, row.bytes);
    EXPECT_EQ(row.type.isSigned, row.isSigned);
    EXPECT_EQ(row.type.integerWordLength, row.integerBits);
  }
  const vqfpx::Composite composite(6);
  EXPECT_EQ(composite.elementType, 13);
  EXPECT_EQ(composite.wordLength, 48u);
  EXPECT_EQ(composite.sizeInBytes, 6u);
  EXPECT_EQ(composite.integerWordLength, 48);
  EXPECT_EQ(composite.isSigned, 0);
}

TEST(Descriptors, ByteForms) {
  EXPECT_EQ(serialized(vqfpx::TypeU16()), "05 10 00 00 00 02 00 00 00 00 10 00 00 00");
  EXPECT_EQ(serialized(vqfpx::FifoDescriptor(vqfpx::FifoKind::kPeerToPeerWriter, vqfpx::TypeI16())),
            "01 03 04 10 00 00 00 02 00 00 00 01 10 00 00 00");
  // A fixed-point type with a negative integer word length.
  EXPECT_EQ(serialized(vqfpx::Type(vqfpx::ElementType::kFixedPoint, 12, 2, true, -3)),
            "0A 0C 00 00 00 02 00 00 00 01 FD FF FF FF");
}

TEST(Descriptors, TheMessageGrowsByHalves) {
  vqfpx::ByteMessage message;
  tStatus status;
  std::vector<uint64_t> capacities;
  const vqfpx::ResourceDescriptor descriptor(2, 7, vqfpx::TypeDbl());
  for (int i = 0; i < 3; ++i) {
    descriptor.serialize(message, status);
    capacities.push_back(message.capacity());
  }
  EXPECT_EQ(message.size(), 48u);
  // 8 on the first field, then 12 and 18 (first record), 27 and 40 (second), 60 (third).
  EXPECT_EQ(capacities, (std::vector<uint64_t>{18, 40, 60}));
  EXPECT_EQ(status.code, 0);
}

TEST(Descriptors, AnErrorInTheStatusAppendsNothing) {
  vqfpx::ByteMessage message;
  tStatus status;
  status.setCode(-1, "caller", "caller.cpp", 1);
  vqfpx::FifoDescriptor(vqfpx::FifoKind::kHostToTarget, vqfpx::TypeU8()).serialize(message, status);
  EXPECT_EQ(message.size(), 0u);
  EXPECT_EQ(message.capacity(), 0u);
  EXPECT_EQ(status.code, -1);
}

TEST(Descriptors, InsertPlacesBytesAtAnyPosition) {
  vqfpx::ByteMessage message;
  tStatus status;
  const uint8_t outer[] = {1, 2, 5, 6};
  const uint8_t inner[] = {3, 4};
  message.insert(0, outer, outer + 4, status);
  message.insert(2, inner, inner + 2, status);
  EXPECT_EQ(hex(message), "01 02 03 04 05 06");
  message.insert(0, inner, inner + 1, status);  // grows, keeps both sides
  EXPECT_EQ(hex(message), "03 01 02 03 04 05 06");
  EXPECT_EQ(status.code, 0);
}

// Serializing a descriptor allocates only when the message grows: into an
// empty message on its first field (8 bytes), its fifth (12) and its seventh
// (18). Each of those allocations fails in turn: the status takes -52000 and
// the message stays exactly as it was before the failing field, bytes and
// capacity; the fields after it append nothing.
TEST(Descriptors, AFailedGrowthLeavesTheMessageAsItWasBeforeTheField) {
  namespace alloc = vqtest::alloc;
  const vqfpx::FifoDescriptor descriptor(vqfpx::FifoKind::kPeerToPeerWriter, vqfpx::TypeI16());
  const std::string whole = "01 03 04 10 00 00 00 02 00 00 00 01 10 00 00 00";
  struct Row {
    uint64_t failing;  // the n-th allocation of the serialization
    uint64_t size;     // what the message keeps: the fields before the failing one
    uint64_t capacity;
  };
  const Row rows[] = {{1, 0, 0}, {2, 7, 8}, {3, 12, 12}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.failing);
    vqfpx::ByteMessage message;
    tStatus status;
    alloc::failAt(row.failing, alloc::Scope::kThisThread, alloc::Family::kWithMalloc);
    descriptor.serialize(message, status);
    alloc::disarm();
    ASSERT_TRUE(alloc::fired());
    EXPECT_EQ(status.code, vqerr::vqapalerr_memoryFull);
    EXPECT_EQ(status.component, kComponent);
    EXPECT_EQ(message.size(), row.size);
    EXPECT_EQ(message.capacity(), row.capacity);
    EXPECT_EQ(hex(message), whole.substr(0, row.size == 0 ? 0 : row.size * 3 - 1));

    // The message stays usable: under a fresh status the record is appended
    // after what it kept.
    tStatus again;
    descriptor.serialize(message, again);
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(message.size(), row.size + 16);
    EXPECT_EQ(hex(message).substr(row.size * 3), whole);
  }
  // The nearest ordinary run: three allocations, none failing, the whole record.
  vqfpx::ByteMessage message;
  tStatus status;
  alloc::failAt(4, alloc::Scope::kThisThread, alloc::Family::kWithMalloc);
  descriptor.serialize(message, status);
  alloc::disarm();
  EXPECT_FALSE(alloc::fired());
  EXPECT_EQ(alloc::counted(), 3u);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(hex(message), whole);
}

// A range whose length would take the message's size past 2^64 - 1 is
// refused with -52000 before anything is allocated or copied; the message is
// unchanged. One that fits in the capacity is inserted.
TEST(Descriptors, InsertRefusesASizeThatWouldOverflow) {
  namespace alloc = vqtest::alloc;
  vqfpx::ByteMessage message;
  tStatus status;
  uint8_t bytes[16];
  for (uint8_t i = 0; i < 16; ++i) bytes[i] = i;
  message.insert(0, bytes, bytes + 16, status);
  ASSERT_EQ(status.code, 0);
  const uint64_t capacity = message.capacity();
  const std::string before = hex(message);

  // last before first: the length taken as unsigned is 2^64 - 8, and
  // 16 + 2^64 - 8 does not fit in 64 bits.
  alloc::failAt(1, alloc::Scope::kThisThread, alloc::Family::kWithMalloc);
  message.insert(8, bytes + 8, bytes, status);
  alloc::disarm();
  EXPECT_EQ(alloc::counted(), 0u) << "nothing is allocated";
  EXPECT_EQ(status.code, vqerr::vqapalerr_memoryFull);
  EXPECT_EQ(status.component, kComponent);
  EXPECT_EQ(message.size(), 16u);
  EXPECT_EQ(message.capacity(), capacity);
  EXPECT_EQ(hex(message), before);

  tStatus clean;
  message.insert(16, bytes, bytes + 2, clean);
  EXPECT_EQ(clean.code, 0);
  EXPECT_EQ(message.size(), 18u);
  EXPECT_EQ(hex(message), before + " 00 01");
}

}  // namespace
