/*
 * Tests the key types: the text form and 32-bit packing of a ConfigDataUID, the ordering and
 * equality of UIDs and full keys, the hash of a ConfigDataKey, and how a partition id packs a
 * class field and an index. Each test builds values directly and checks the result of one free
 * function or operator, so the tests share no state.
 */
#include <gtest/gtest.h>

#include <string>

#include "caldata/CalDataC/Partition.h"
#include "caldata/CalDataC/Redirect.h"
#include "dataserver/DataServer/ConfigDataKey.h"

namespace {

using namespace SdiDataServer;

TEST(ConfigDataUID, TextForm) {
  struct Case {
    ConfigDataUID uid;
    const char* text;
  };
  // The type prints in hex without padding and the instance in decimal. The reserved part appears
  // only when it is nonzero, and quotes inside the descriptor are copied without escaping.
  const Case cases[] = {
      {{0x8000, 77}, "UID type 0x8000 instance 77 Device Descriptor \"\""},
      {{0x8000, 77, 3, "dev"}, "UID type 0x8000 instance 77 reserved: 3 Device Descriptor \"dev\""},
      {{165, 0}, "UID type 0xa5 instance 0 Device Descriptor \"\""},
      {{0, 255, 255, "a \"b\""}, "UID type 0x0 instance 255 reserved: 255 Device Descriptor \"a \"b\"\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.uid.toString(), c.text);
  }
}

TEST(ConfigDataUID, HeadPacksTypeInstanceReserved) {
  // The head holds type in bits 0-15, instance in bits 16-23 and reserved in bits 24-31, so
  // 0x03020001 splits into 1, 2 and 3.
  const ConfigDataUID uid(0x03020001u);
  EXPECT_EQ(uid.type, 1);
  EXPECT_EQ(uid.instance, 2);
  EXPECT_EQ(uid.reserved, 3);
  EXPECT_TRUE(uid.deviceDescriptor.empty());
  EXPECT_EQ(ConfigDataUID(0xFFFF, 0x80, 0x7F).head(), 0x7F80FFFFu);

  const CalDataC::Uid stored(0x0102, 7);
  // The stored Uid packs like a head with reserved zero: instance 7 shifted by 16, OR type 0x0102,
  // gives 0x00070102.
  EXPECT_EQ(toShortUid(stored), 0x00070102u);
  EXPECT_EQ(ConfigDataUID(stored), ConfigDataUID(0x0102, 7));
}

TEST(ConfigDataUID, OrderIsNumbersThenDescriptorBytes) {
  const ConfigDataUID a{1, 2, 0, "a"};
  const ConfigDataUID b{1, 2, 0, "b"};
  const ConfigDataUID empty{1, 2, 0, ""};
  const ConfigDataUID nextInstance{1, 3, 0, ""};
  EXPECT_TRUE(a < b);
  EXPECT_TRUE(empty < b);
  // The instance is compared before the descriptor, so "b" at instance 2 still sorts before "" at
  // instance 3.
  EXPECT_TRUE(b < nextInstance);
  EXPECT_FALSE(b < a);
  EXPECT_FALSE(a < a);
  // Numbers and descriptor bytes compare unsigned; a prefix sorts first.
  EXPECT_TRUE(ConfigDataUID(1, 0) < ConfigDataUID(0xFFFF, 0));
  EXPECT_TRUE(ConfigDataUID(1, 0, 0x7F) < ConfigDataUID(1, 0, 0x80));
  EXPECT_TRUE((ConfigDataUID{1, 0, 0, "z"} < ConfigDataUID{1, 0, 0, "\xff"}));
  EXPECT_TRUE((ConfigDataUID{1, 0, 0, "ab"} < ConfigDataUID{1, 0, 0, "abc"}));
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a == (ConfigDataUID{1, 2, 0, "a"}));
}

TEST(ConfigDataKey, HashIgnoresDescriptorAndEqualityDoesNot) {
  const ConfigDataKey plain{{5, 1, 0, ""}, ConfigDataType(73)};
  const ConfigDataKey named{{5, 1, 0, "x"}, ConfigDataType(73)};
  EXPECT_EQ(hashOf(plain), hashOf(named));
  EXPECT_FALSE(plain == named);
  EXPECT_TRUE(plain == (ConfigDataKey{{5, 1, 0, ""}, ConfigDataType(73)}));
  EXPECT_FALSE(plain == (ConfigDataKey{{5, 1, 0, ""}, ConfigDataType(74)}));
  // Instance in bits 0-7, type in bits 8-23, reserved in bits 24-31, then
  // the class type.
  EXPECT_EQ(hashOf(ConfigDataKey{{0x1234, 0x56, 0x78, ""}, ConfigDataType(0x9A)}), 0x78123456u ^ 0x9Au);
  // A class type of -1 XORs in as all ones, which sets every bit of the hash.
  EXPECT_EQ(hashOf(ConfigDataKey{{0, 0, 0, ""}, ConfigDataType(-1)}), 0xFFFFFFFFu);
}

TEST(ConfigDataFullKey, OrderIsUidClassTypeDataInstancePriority) {
  const ConfigDataUID uid{7, 1};
  const auto key = [&](int32_t type, uint16_t dataInstance, uint16_t priority) {
    return ConfigDataFullKey{uid, ConfigDataType(type), dataInstance, priority};
  };
  EXPECT_TRUE(key(5, 1, 0) < key(5, 1, 1));
  EXPECT_TRUE(key(5, 1, 9) < key(5, 2, 0));
  // The class type compares signed and before the data instance and priority, so -3 sorts first
  // despite 9, 9.
  EXPECT_TRUE(key(-3, 9, 9) < key(5, 0, 0));
  // The UID is compared first, with its type ahead of its instance, so type 6 with instance 9
  // sorts before type 7 with instance 1.
  EXPECT_TRUE((ConfigDataFullKey{{6, 9}, ConfigDataType(99), 9, 9}) < key(1, 0, 0));
  EXPECT_FALSE(key(5, 1, 1) < key(5, 1, 1));
  EXPECT_TRUE(key(5, 1, 1) == key(5, 1, 1));
}

TEST(PartitionId, PacksClassFieldAndIndex) {
  const uint32_t id = makePartitionId(96, 5);
  // The index sits in the high 16 bits and the class field in the low 16, so (96, 5) gives
  // 0x00050060.
  EXPECT_EQ(id, 0x00050060u);
  EXPECT_EQ(partitionClassOf(id), 96);
  EXPECT_EQ(partitionIndexOf(id), 5);
  EXPECT_EQ(makePartitionId(0x12345, 1), 0x00012345u);

  struct Case {
    uint16_t field;
    uint16_t partitionClass;
  };
  // The table shows which field values keep their own value as the class, which become 1, and
  // which become 0.
  const Case cases[] = {{0, 1},     {15, 1},    {16, 16},   {17, 1},    {64, 1},     {65, 0},         {80, 80},
                        {96, 96},   {112, 112}, {128, 128}, {144, 144}, {148, 148},  {149, 0},        {160, 160},
                        {176, 176}, {192, 192}, {200, 0},   {208, 208}, {0xFFFE, 0}, {0xFFFF, 0xFFFF}};
  for (const Case& c : cases) {
    EXPECT_EQ(partitionClassOf(makePartitionId(c.field, 3)), c.partitionClass) << c.field;
  }
}

TEST(PartitionLocation, Names) {
  EXPECT_STREQ(partitionLocationName(kPartitionLocationFlash), "Flash");
  EXPECT_STREQ(partitionLocationName(kPartitionLocationFile), "File");
  EXPECT_STREQ(partitionLocationName(kPartitionLocationStatic), "Static");
  EXPECT_STREQ(partitionLocationName(kPartitionLocationKernel), "Kernel");
  EXPECT_STREQ(partitionLocationName(kPartitionLocationAny), "Any");
  EXPECT_STREQ(partitionLocationName(5), "Unknown");
  EXPECT_STREQ(partitionLocationName(-1), "Unknown");
}

}  // namespace
