/*
 * Tests CalDataStructWrapper items over a raw-bytes record and a redirect record. The copying
 * constructor allocates its own buffer, and the taking constructor moves the caller's tBasicString
 * in. Construction with an invalid class type throws, and allocation failure leaves an empty
 * buffer flagged as failed. A raw-bytes item never parses and writes back its stored bytes. A
 * typed item parses once, releases its bytes, then writes the parsed record, but any failure while
 * reading leaves it unparsed with its bytes intact.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "caldata/CalDataC/RawBytes.h"
#include "caldata/CalDataC/Redirect.h"
#include "dataserver/DataServer/CalDataStructWrapper.h"
#include "dataserver/DataServer/ConfigData.h"
#include "tests/dataserver/DataServerTestSupport.h"

namespace {

using namespace SdiDataServer;
using dstest::kMapData;
using dstest::contentsOf;
using dstest::elaboration;
using dstest::failureOf;
using sdihal::nVQAPAL000::tBasicString;

using MapItem = CalDataStructWrapper<CalDataC::RawBytes<ConfigDataType(128)>>;
using RedirectItem = CalDataStructWrapper<CalDataC::Redirect>;


// Builds a buffer with the exact length of `text`, embedded bytes included.
tBasicString bufferOf(const std::string& text) {
  tBasicString buffer;
  buffer.assignBytes(text.data(), text.size());
  return buffer;
}

// The copy gets its own allocation with capacity equal to length and a terminating zero after the
// last byte. A new item is unparsed with priority 0.
TEST(ConfigDataItem, CopyingConstructorHoldsItsOwnCopy) {
  const char source[] = "abcde";
  MapItem item(kMapData, ConfigDataUID(0x8000, 77), 3, source, 5);
  ASSERT_NE(item.bytes().data(), nullptr);
  EXPECT_NE(item.bytes().data(), source);
  EXPECT_EQ(item.bytes().length(), 5u);
  EXPECT_EQ(item.bytes().capacity(), 5u);
  EXPECT_EQ(item.bytes().data()[5], '\0');
  EXPECT_EQ(contentsOf(item.bytes()), "abcde");
  EXPECT_EQ(item.classType(), kMapData);
  EXPECT_EQ(item.dataInstance(), 3);
  EXPECT_EQ(item.priority(), 0);
  EXPECT_FALSE(item.isParsed());

  // A null source of length zero allocates nothing and is not a failure.
  MapItem empty(kMapData, ConfigDataUID(1, 1), 0, nullptr, 0);
  EXPECT_EQ(empty.bytes().data(), nullptr);
  EXPECT_EQ(empty.bytes().length(), 0u);
  EXPECT_FALSE(empty.bytes().failed());
}

// The taking constructor keeps the caller's storage pointer and leaves the caller's buffer empty
// and not failed. Its last argument, 7, becomes the priority.
TEST(ConfigDataItem, TakingConstructorTakesTheBufferOver) {
  tBasicString bytes = bufferOf("payload");
  const char* storage = bytes.data();
  MapItem item(kMapData, ConfigDataUID(2, 4), 1, bytes, 7);
  EXPECT_EQ(item.bytes().data(), storage);
  EXPECT_EQ(item.priority(), 7);
  EXPECT_EQ(bytes.data(), nullptr);
  EXPECT_EQ(bytes.length(), 0u);
  EXPECT_FALSE(bytes.failed());
}

// Both constructors refuse kConfigDataTypeInvalid with a software fault that names each
// constructor's own site. The taking form leaves the caller's bytes untouched.
TEST(ConfigDataItem, ClassTypeZeroIsRefusedAndTheCallerKeepsItsBytes) {
  const auto copying = failureOf([] { MapItem item(kConfigDataTypeInvalid, ConfigDataUID(1, 1), 0, "ab", 2); });
  tBasicString bytes = bufferOf("keep");
  const auto taking = failureOf([&] { MapItem item(kConfigDataTypeInvalid, ConfigDataUID(1, 1), 0, bytes); });
  const std::pair<dstest::Failure, int> failures[] = {{copying, 16}, {taking, 30}};
  for (const auto& [failure, line] : failures) {
    EXPECT_EQ(failure.code, -1074097800);
    EXPECT_TRUE(failure.has("\"error_constant\":\"vqmxl::kErrorSoftwareFault\""));
    EXPECT_TRUE(failure.has(dstest::site("DataServer/ConfigData", line))) << failure.json;
    EXPECT_TRUE(failure.has(elaboration("data type is invalid")));
  }
  EXPECT_EQ(contentsOf(bytes), "keep");
}

// Bytes that cannot be held leave the item empty with the failed flag set,
// without an error; the unparsed item then writes back no bytes at all.
TEST(ConfigDataItem, BytesThatCannotBeHeldAreFlaggedAndWrittenBackEmpty) {
  // Three ways to lose the bytes: a refused 6-byte allocation (five bytes plus terminator), a
  // length of UINT64_MAX, or a buffer that has already failed.
  tBasicString failed;
  failed.reserve(UINT64_MAX);
  ASSERT_TRUE(failed.failed());
  std::unique_ptr<MapItem> refusedCopy;
  {
    const dstest::RefuseAllocation refuse(6);
    refusedCopy = std::make_unique<MapItem>(kMapData, ConfigDataUID(1, 1), 0, "12345", 5);
  }
  MapItem allOnes(kMapData, ConfigDataUID(1, 1), 0, "x", UINT64_MAX);
  MapItem taken(kMapData, ConfigDataUID(1, 1), 0, failed);
  EXPECT_FALSE(failed.failed());  // the flag went with the buffer
  for (const MapItem* item : {refusedCopy.get(), &allOnes, &taken}) {
    EXPECT_TRUE(item->bytes().failed());
    EXPECT_EQ(item->bytes().length(), 0u);
    tBasicString written;
    written.assignBytes("old", 3);
    // Serializing an unparsed failed item replaces the old output with nothing and does not fail
    // the output.
    item->serialize(written);
    EXPECT_EQ(written.length(), 0u);
    EXPECT_FALSE(written.failed());
  }
  // The largest length is never copied, so no byte address is needed for it.
  MapItem noAddress(kMapData, ConfigDataUID(1, 1), 0, nullptr, UINT64_MAX);
  EXPECT_TRUE(noAddress.bytes().failed());
  EXPECT_EQ(noAddress.bytes().data(), nullptr);
}

// getInfo writes a fixed placeholder value and copies dataInstance, priority and UID. matches
// needs the full UID, device descriptor included, and the same class type.
TEST(ConfigDataItem, InfoAndMatching) {
  MapItem item(kMapData, ConfigDataUID(0x8000, 79, 0, ""), 4, "z", 1, 2);
  ConfigDataInfo info;
  EXPECT_STREQ(item.getInfo(info), "no value, see getConfigDataCluster");
  EXPECT_STREQ(info.value, "no value, see getConfigDataCluster");
  EXPECT_EQ(info.dataInstance, 4);
  EXPECT_EQ(info.priority, 2);
  EXPECT_EQ(info.uid, ConfigDataUID(0x8000, 79));

  EXPECT_TRUE(item.matches(ConfigDataKey{{0x8000, 79}, kMapData}));
  EXPECT_FALSE(item.matches(ConfigDataKey{{0x8000, 79, 0, "dev"}, kMapData}));
  EXPECT_FALSE(item.matches(ConfigDataKey{{0x8000, 79}, ConfigDataType(129)}));
}

// Raw-bytes items fail every deserialize with the same code and usage details, and stay unparsed,
// so repeated attempts behave alike.
TEST(RawBytesItem, NeverParsesAndAlwaysGivesItsBytesBack) {
  const std::string stored("\x00\x01garbage\xff", 10);
  MapItem item(kMapData, ConfigDataUID(0x10, 2), 0, stored.data(), stored.size());
  EXPECT_TRUE(item.isRawBytes());
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto failure = failureOf([&] { item.deserialize(); });
    EXPECT_EQ(failure.code, -1074097903);
    EXPECT_TRUE(failure.has(elaboration("unknown failure at device data deserialization.")));
    EXPECT_TRUE(failure.has("{\"type\":\"usage\",\"usage\":\"DataType\",\"value\":128,\"value_type\":\"int32_t\"}"));
    EXPECT_TRUE(failure.has(dstest::usageString("key", "UID type 0x10 instance 2 Device Descriptor \\\"\\\"")));
    EXPECT_FALSE(item.isParsed());
  }
  tBasicString output = bufferOf("previous contents");
  // Serializing replaces the output with the stored bytes unchanged, zero and 0xff included; an
  // empty item leaves the output empty.
  item.serialize(output);
  EXPECT_EQ(contentsOf(output), stored);

  MapItem empty(kMapData, ConfigDataUID(1, 1), 0, nullptr, 0);
  empty.serialize(output);
  EXPECT_EQ(output.length(), 0u);
}

// The bare record refuses read with a software fault before it consumes any byte of the reader.
TEST(RawBytesRecord, RefusesToReadOrWrite) {
  CalDataC::RawBytes<ConfigDataType(77)> record;
  EXPECT_EQ(record.kTypeNumber, 77);
  EXPECT_STREQ(record.getClassName(), "RawBytesBase");
  const char bytes[] = "abc";
  sdiSerialization::tDataReader reader(bytes, 3);
  const auto failure = failureOf([&] { record.read(reader); });
  EXPECT_EQ(failure.code, -1074097800);
  EXPECT_TRUE(failure.has(elaboration("this function should not be called")));
  EXPECT_EQ(reader.position(), 0u);
}

// Parsing releases the stored bytes (data() is null) and fills the entries. Serializing the parsed
// record reproduces the stored bytes.
TEST(TypedItem, ParsesOnceThenWritesTheRecord) {
  const std::string stored = dstest::redirectPayload({{0x20, 1, "Map Data.tbclass"}, {0x21, 0, "x"}});
  RedirectItem item(kConfigDataTypeRedirect, ConfigDataUID(0x8000, 1), 0, stored.data(), stored.size());
  EXPECT_FALSE(item.isRawBytes());
  item.deserialize();
  EXPECT_TRUE(item.isParsed());
  EXPECT_EQ(item.bytes().data(), nullptr);
  ASSERT_EQ(item.data().entries.size(), 2u);
  EXPECT_EQ(item.data().entries[0].uid.id, 0x20);
  EXPECT_EQ(contentsOf(item.data().entries[0].className), "Map Data.tbclass");
  EXPECT_EQ(item.data().entries[1].uid.id, 0x21);
  item.deserialize();  // nothing more to do

  tBasicString output;
  item.serialize(output);
  EXPECT_EQ(contentsOf(output), stored);
}

// Each failure leaves the item unparsed, with its original bytes still available for writing back.
TEST(TypedItem, UnreadableBytesLeaveTheItemUnparsed) {
  struct Case {
    std::string bytes;
    int32_t code;
    const char* piece;
  };
  const std::string complete = dstest::redirectPayload({{0x20, 1, "Map Data.tbclass"}});
  const Case cases[] = {
      // Cut inside the second entry's text.
      {dstest::redirectPayload({{1, 1, "a"}, {2, 2, "bbbb"}}).substr(0, 3 + 4 + 3 + 5 + 3 + 6), -1074097903,
       "unknown failure at device data deserialization."},
      // A newer format than this code reads.
      {dstest::redirectPayload({}, {2, 2, 2}), -1074097903, "unknown failure at device data deserialization."},
      // Bytes left after the record.
      {complete + "xy", -1074097800, "unexpected remaining data after deserialization: bytes"},
  };
  for (const Case& c : cases) {
    RedirectItem item(kConfigDataTypeRedirect, ConfigDataUID(3, 3), 0, c.bytes.data(), c.bytes.size());
    const auto failure = failureOf([&] { item.deserialize(); });
    EXPECT_EQ(failure.code, c.code);
    EXPECT_TRUE(failure.has(elaboration(c.piece))) << failure.json;
    EXPECT_FALSE(item.isParsed());
    EXPECT_EQ(contentsOf(item.bytes()), c.bytes);
  }
  // Built from complete+"xy", the usage reports 2, the count of bytes left after the record.
  RedirectItem leftOver(kConfigDataTypeRedirect, ConfigDataUID(3, 3), 0, (complete + "xy").data(), complete.size() + 2);
  EXPECT_TRUE(failureOf([&] {
                leftOver.deserialize();
              }).has("{\"type\":\"usage\",\"usage\":\"kUsageTypeValue\",\"value\":\"2\",\"value_type\":\"uint64_t\"}"));
}

// A record whose read runs out of memory.
struct OutOfMemoryRecord {
  void read(sdiSerialization::tDataReader& /*reader*/) { throw std::bad_alloc(); }
  void write(sdiSerialization::tDataWriter& /*writer*/) const {}
};

// Memory running out during parsing is reported with the same unreadable-data code, and the stored
// bytes are kept.
TEST(TypedItem, MemoryRunningOutWhileParsingIsUnreadableData) {
  const std::string stored = dstest::redirectPayload({{1, 1, "a"}});
  CalDataStructWrapper<OutOfMemoryRecord> item(kConfigDataTypeRedirect, ConfigDataUID(3, 3), 0, stored.data(),
                                               stored.size());
  const auto failure = failureOf([&] { item.deserialize(); });
  EXPECT_EQ(failure.code, -1074097903);
  EXPECT_TRUE(failure.has(elaboration("unknown failure at device data deserialization."))) << failure.json;
  EXPECT_FALSE(item.isParsed());
  EXPECT_EQ(contentsOf(item.bytes()), stored);
}

TEST(TypedItem, ParsedHeaderIsWrittenForThisVersion) {
  // A stored header newer than this code but readable by it keeps its
  // version; the minimum read version is this code's.
  const std::string stored = dstest::redirectPayload({{1, 1, "a"}}, {3, 0, 0});
  RedirectItem item(kConfigDataTypeRedirect, ConfigDataUID(3, 3), 0, stored.data(), stored.size());
  item.deserialize();
  tBasicString output;
  item.serialize(output);
  // Only the first three header bytes change; everything after them is written as stored.
  EXPECT_EQ(contentsOf(output).substr(0, 3), std::string("\x03\x01\x01", 3));
  EXPECT_EQ(contentsOf(output).substr(3), stored.substr(3));
}

}  // namespace
