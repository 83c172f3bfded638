// Element types, resource descriptors and the byte message they go into.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fpga/atomicfpxddk/descriptors/Type.h"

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

}  // namespace
