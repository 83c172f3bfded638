/*
 * Tests the registry that links stored class-name strings, numeric config data types and C++
 * record types. It checks the ConfigDataUtilities lookups, the global configDataClassMapping, and
 * fresh ConfigDataClassMapping objects built from tables. Each lookup works in both directions
 * and, depending on its raise flag, either returns an empty or invalid result or throws. A thrown
 * failure is caught by failureOf and checked for its code, its elaboration text and the source
 * site that raised it. Creator tests check whether an item takes over, copies or builds its byte
 * buffer, and registry tests check which repeated names and record types a mapping refuses.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "caldata/CalDataC/RawBytes.h"
#include "dataserver/DataServer/ConfigDataTestClass.h"
#include "dataserver/DataServer/ConfigDataUtilities.h"
#include "dataserver/DataServer/DynamicConfigDataProvider.h"
#include "tests/dataserver/DataServerTestSupport.h"

namespace {

using namespace SdiDataServer;
using dstest::contentsOf;
using dstest::elaboration;
using dstest::failureOf;
using dstest::usageNumber;
using dstest::usageString;
using Mapping = ConfigDataClassMapping;

// Shorthand for the raw-bytes record class keyed by a number, so RawBytes<128> is the record type
// that getTypeOf maps to 128.
template <int32_t N>
using RawBytes = CalDataC::RawBytes<ConfigDataType(N)>;

// Fourteen numbers whose registered names create raw-bytes items, including the two test class
// numbers 10014 and 10015.
constexpr int32_t kRawBytesTypes[] = {77, 78, 79, 80, 84, 89, 93, 94, 128, 131, 132, 134, 10014, 10015};

// Builds an element the way a partition stores one: instance, priority byte, payload bytes, and a
// UID made from id and index. The payload is copied into the element's own buffer, so tests can
// compare addresses to tell whether a creator took that buffer or copied it.
CalDataC::ConfigData storedElement(uint8_t dataInstance, uint8_t priority, const std::string& payload, uint16_t id,
                                   uint8_t index) {
  CalDataC::ConfigData element;
  element.dataInstance = dataInstance;
  element.priority = priority;
  element.payload.assignBytes(payload.data(), payload.size());
  element.uid = CalDataC::Uid(id, index);
  return element;
}

// For a registered number, getClassName returns the same name whether raise is set or not.
TEST(ClassLookups, ClassNameOfANumber) {
  const ConfigDataUtilities utilities;
  for (bool raise : {false, true}) {
    EXPECT_EQ(utilities.getClassName(ConfigDataType(128), raise), "Map Data.tbclass");
    EXPECT_EQ(utilities.getClassName(ConfigDataType(10014), raise), "ConfigDataTestClass.tbclass");
    EXPECT_EQ(utilities.getClassName(kConfigDataTypeRedirect, raise), "Redirect.tbclass");
  }
  // An unregistered number is handled in different ways. 10003 gets a generated name when raise is
  // set and an empty string otherwise. 1 gives an empty string without raise and a failure with
  // raise, and 9999 also throws with raise.
  EXPECT_EQ(utilities.getClassName(ConfigDataType(10003), true), "configDataType 10003");
  EXPECT_EQ(utilities.getClassName(ConfigDataType(10003), false), "");
  EXPECT_EQ(utilities.getClassName(ConfigDataType(1), false), "");
  // The failure records the looked-up number as a kUsageTypeValue usage, so the message shows
  // which value was missing.
  const auto failure = failureOf([&] { utilities.getClassName(ConfigDataType(1), true); });
  EXPECT_EQ(failure.code, -1074097800);
  EXPECT_TRUE(failure.has(elaboration("could not find data type") + "," + usageNumber("kUsageTypeValue", 1)));
  EXPECT_TRUE(failure.has(dstest::site("DataServer/ConfigDataUtilities", 397)));
  EXPECT_TRUE(failureOf([&] { utilities.getClassName(ConfigDataType(9999), true); }).thrown);
}

// getType matches the whole name exactly. Case, inner spacing, the .tbclass suffix and trailing
// spaces all count. So each near miss gives kConfigDataTypeInvalid, or with raise a failure that
// carries the text it searched for.
TEST(ClassLookups, NumberOfAClassNameIsAnExactMatch) {
  const ConfigDataUtilities utilities;
  EXPECT_EQ(utilities.getType("Map Data.tbclass", false), 128);
  EXPECT_EQ(utilities.getType("Map Data.tbclass", true), 128);
  for (const char* name : {"map data.tbclass", "Map Data", "Map  Data.tbclass", "Map Data.tbclass "}) {
    EXPECT_EQ(utilities.getType(name, false), kConfigDataTypeInvalid) << name;
    const auto failure = failureOf([&] { utilities.getType(name, true); });
    EXPECT_EQ(failure.code, -1074097800);
    EXPECT_TRUE(failure.has(elaboration("could not find class name") + "," + usageString("kUsageTypeValue", name)));
    EXPECT_TRUE(failure.has(dstest::site("DataServer/ConfigDataUtilities", 368)));
  }
}

// With a registered name, create moves the element's payload into the item and leaves the
// element's other fields as they were.
TEST(ClassLookups, CreateTakesTheElementsBytesOver) {
  const ConfigDataUtilities utilities;
  CalDataC::ConfigData element = storedElement(2, 5, "map bytes", 0x0102, 7);
  const char* storage = element.payload.data();
  const auto item = utilities.create("Map Data.tbclass", element, false);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->classType(), 128);
  EXPECT_TRUE(item->isRawBytes());
  EXPECT_EQ(item->uid(), ConfigDataUID(0x0102, 7, 0));
  EXPECT_EQ(item->dataInstance(), 2);
  // The item's priority is 0; the stored priority byte is only kept to be
  // written back.
  EXPECT_EQ(item->priority(), 0);
  EXPECT_EQ(item->storedPriority(), 5);
  // The item's buffer has the address the element's payload had, so the bytes were taken, not
  // copied, and the element is left with a null payload of length 0.
  EXPECT_EQ(item->bytes().data(), storage);
  EXPECT_EQ(element.payload.data(), nullptr);
  EXPECT_EQ(element.payload.length(), 0u);
  EXPECT_EQ(element.dataInstance, 2);
  EXPECT_EQ(element.uid.id, 0x0102);

  // An unknown name makes nothing and leaves the payload in the element, both when create returns
  // an empty pointer and when it throws.
  CalDataC::ConfigData unknown = storedElement(1, 0, "kept", 1, 1);
  EXPECT_FALSE(utilities.create("Unknown.tbclass", unknown, false));
  EXPECT_EQ(contentsOf(unknown.payload), "kept");
  const auto failure = failureOf([&] { utilities.create("Unknown.tbclass", unknown, true); });
  EXPECT_TRUE(
      failure.has(elaboration("could not find class name") + "," + usageString("kUsageTypeValue", "Unknown.tbclass")));
  EXPECT_TRUE(failure.has(dstest::site("DataServer/ConfigDataUtilities", 436)));
  EXPECT_EQ(contentsOf(unknown.payload), "kept");
}

// Items of a partition differ by UID, class type and data instance only: two
// stored elements that differ in the priority byte alone are one key.
TEST(ClassLookups, StoredElementsThatDifferOnlyInPriorityAreDuplicates) {
  // Partition 9 holds one Map Data group with two elements. They share UID (0x0102, 7) and
  // instance 1 and differ only in their priority bytes, 0 and 4.
  const dstest::Bytes partition = dstest::partitionBytes(
      9, {{"Map Data.tbclass", {{1, 0, "first", 0x0102, 7}, {1, 4, "second", 0x0102, 7}}, ""}});
  dstest::MemoryAccessor accessor;
  // Building a provider straight from these bytes fails during construction, and the failure
  // carries a Priority usage of 0.
  const auto failure = failureOf(
      [&] { DynamicConfigDataProvider provider(false, 9, accessor, std::span<const uint8_t>(partition), 1, nullptr); });
  EXPECT_EQ(failure.code, -1074097903);
  EXPECT_TRUE(failure.has(usageNumber("Priority", 0)));
}

TEST(ClassLookups, RecordTypeToNumber) {
  // getTypeOf looks up by std::type_info, so each RawBytes instantiation is its own key.
  // RawBytes<129> has no entry and makes the mapping throw.
  EXPECT_EQ(configDataClassMapping->getTypeOf(typeid(RawBytes<128>)), 128);
  EXPECT_EQ(configDataClassMapping->getTypeOf(typeid(CalDataC::Redirect)), kConfigDataTypeRedirect);
  // The test class and the raw-bytes class of its name share a number.
  EXPECT_EQ(configDataClassMapping->getTypeOf(typeid(SdiDataServer_test::ConfigDataTestClass)), 10014);
  EXPECT_EQ(configDataClassMapping->getTypeOf(typeid(RawBytes<10014>)), 10014);
  EXPECT_EQ(configDataClassMapping->getTypeOf(typeid(SdiDataServer_test::ConfigDataTestClass2)), 10015);
  const auto failure = failureOf([] { configDataClassMapping->getTypeOf(typeid(RawBytes<129>)); });
  EXPECT_EQ(failure.code, -1074097800);
  EXPECT_TRUE(failure.has(elaboration("could not find config data type")));
  EXPECT_TRUE(failure.has(dstest::site("DataServer/ConfigDataMapping", 20)));
}

// Walks every row span of the type table: each record-class part, then the raw-bytes rows, then
// the test rows. Each row must resolve both ways by name and number, and its creator must make
// items that report the row's number.
TEST(ClassLookups, EveryRowAgreesThroughNameNumberAndRecordType) {
  const ConfigDataUtilities utilities;
  const Mapping::Table& table = configDataTypeTable();
  std::vector<std::span<const Mapping::ClassRow>> parts(table.recordClasses.begin(), table.recordClasses.end());
  parts.insert(parts.end(), {table.rawBytesClasses, table.testClasses});
  size_t named = 0;
  for (auto rows : parts) {
    for (const Mapping::ClassRow& row : rows) {
      ++named;
      EXPECT_EQ(utilities.getType(row.name, true), row.type) << row.name;
      EXPECT_EQ(utilities.getClassName(row.type, true), row.name);
      // Each creator stamps its items with the number of its record type.
      const auto& record = configDataClassMapping->classNames().at(row.name);
      // Head 0x10001, instance 0 and no bytes are enough for a creator to make an item, so each
      // row can be checked without sample data.
      EXPECT_EQ(record.creator->create(0x10001u, 0, nullptr, 0)->classType(), row.type) << row.name;
    }
  }
  // The name map holds exactly one entry per row counted above. The type map holds that many plus
  // one per in-process type.
  EXPECT_EQ(configDataClassMapping->classNames().size(), named);
  EXPECT_EQ(configDataClassMapping->types().size(), named + table.inProcessTypes.size());
}

// Each raw-bytes number's name creates an item that is raw bytes and reports that number.
TEST(RawBytesCreators, AllFourteenTypesAreRawBytes) {
  const ConfigDataUtilities utilities;
  for (int32_t type : kRawBytesTypes) {
    const std::string name = utilities.getClassName(ConfigDataType(type), true);
    CalDataC::ConfigData element = storedElement(0, 0, "b", 1, 1);
    const auto item = utilities.create(name, element, true);
    EXPECT_TRUE(item->isRawBytes()) << type;
    EXPECT_EQ(item->classType(), type);
  }
  CalDataC::ConfigData element = storedElement(0, 0, "", 1, 1);
  // Redirect, created from an empty payload, is a parsed class, so its item is not raw bytes.
  EXPECT_FALSE(utilities.create("Redirect.tbclass", element, true)->isRawBytes());
}

TEST(RawBytesCreators, ThreeWaysToMakeAnItem) {
  // The same Map Data creator builds items from a const element, a non-const element, and a head
  // with a pointer and a length.
  const auto& creator = *configDataClassMapping->classNames().at("Map Data.tbclass").creator;

  const CalDataC::ConfigData element = storedElement(0xFF, 9, "copied", 0x0102, 7);
  // From a const element the creator copies the bytes. The contents match, the buffer is a
  // different one sized exactly to its length, and the element keeps its payload.
  const auto copied = creator.create(element);
  EXPECT_EQ(contentsOf(copied->bytes()), "copied");
  EXPECT_NE(copied->bytes().data(), element.payload.data());
  EXPECT_EQ(copied->bytes().capacity(), copied->bytes().length());
  EXPECT_EQ(contentsOf(element.payload), "copied");
  // Instance byte 0xFF reads back as 255. The priority byte 9 is kept only as storedPriority.
  EXPECT_EQ(copied->dataInstance(), 255);
  EXPECT_EQ(copied->priority(), 0);
  EXPECT_EQ(copied->storedPriority(), 9);
  EXPECT_EQ(copied->uid(), ConfigDataUID(0x0102, 7));

  CalDataC::ConfigData empty = storedElement(1, 0, "", 3, 4);
  // A non-const empty element is taken over, which leaves a null buffer, and the item starts
  // unparsed.
  const auto taken = creator.create(empty);
  EXPECT_EQ(taken->bytes().data(), nullptr);
  EXPECT_FALSE(taken->isParsed());

  // From a head the reserved byte stays; such an item has priority 0.
  const auto fromHead = creator.create(0x03020001u, 6, "xyz", 3);
  EXPECT_EQ(fromHead->uid(), ConfigDataUID(1, 2, 3));
  EXPECT_EQ(fromHead->dataInstance(), 6);
  EXPECT_EQ(fromHead->priority(), 0);
  EXPECT_EQ(contentsOf(fromHead->bytes()), "xyz");
  // A null pointer with length 0 gives an item with a null buffer rather than an empty allocation.
  EXPECT_EQ(creator.create(0x1u, 0, nullptr, 0)->bytes().data(), nullptr);
  // Bytes that cannot be held: an item whose buffer carries the failed flag.
  EXPECT_TRUE(creator.create(0x1u, 0, "x", UINT64_MAX)->bytes().failed());
}

TEST(RawBytesCreators, UnregisteredRecordTypeMakesNothingAndKeepsTheBytes) {
  // This creator's record type is not in the global mapping. The lookup throws before the bytes
  // are taken, so the non-const element keeps its payload.
  const Mapping::ConfigDataCreator<RawBytes<129>> creator;
  CalDataC::ConfigData element = storedElement(0, 0, "mine", 1, 1);
  const auto failure = failureOf([&] { creator.create(element); });
  EXPECT_TRUE(failure.has(elaboration("could not find config data type")));
  EXPECT_EQ(contentsOf(element.payload), "mine");
}

// Two distinct empty record types, so that insertType gets two separate type_info keys.
struct RecordA : CalDataC::CalDataCNoSerialize {};
struct RecordB : CalDataC::CalDataCNoSerialize {};
// A table with no rows, so each registry test's mapping holds only what that test registers.
constexpr Mapping::Table kEmptyTable{};

// Registering a second record type under an existing name throws and changes nothing. The entry
// keeps number 77 and the same creator object, and RawBytes<78> never enters the type map.
TEST(Registry, RepeatedNameIsRefusedAndTheFirstStays) {
  Mapping mapping(kEmptyTable);
  mapping.registerClass<RawBytes<77>>("Some.tbclass", ConfigDataType(77));
  const auto* firstCreator = mapping.classNames().at("Some.tbclass").creator.get();
  const auto failure = failureOf([&] { mapping.registerClass<RawBytes<78>>("Some.tbclass", ConfigDataType(78)); });
  EXPECT_EQ(failure.code, -1074097800);
  EXPECT_TRUE(failure.has(elaboration("duplicate class name") + "," + usageString("kUsageTypeValue", "Some.tbclass")));
  EXPECT_TRUE(failure.has("\"file\":\"DataServer/ConfigDataUtilities\",\"line\":343,"
                          "\"component\":\"internal_sdi_hal24u\""));
  EXPECT_EQ(mapping.classNames().at("Some.tbclass").type, 77);
  EXPECT_EQ(mapping.classNames().at("Some.tbclass").creator.get(), firstCreator);
  EXPECT_EQ(mapping.types().count(typeid(RawBytes<78>)), 0u);
}

// Reusing a record type under a new name still enters the new name with number 99 before the
// failure is raised. The type map keeps the first number, 77, for RawBytes<77>.
TEST(Registry, RepeatedRecordTypeIsRefusedAfterItsNameIsEntered) {
  Mapping mapping(kEmptyTable);
  mapping.registerClass<RawBytes<77>>("First.tbclass", ConfigDataType(77));
  const auto failure = failureOf([&] { mapping.registerClass<RawBytes<77>>("Second.tbclass", ConfigDataType(99)); });
  EXPECT_TRUE(
      failure.has(elaboration("duplicate class name") + "," + usageString("kUsageTypeValue", "Second.tbclass")));
  EXPECT_TRUE(failure.has("\"file\":\"DataServer/ConfigDataUtilities\",\"line\":353"));
  EXPECT_EQ(mapping.classNames().at("Second.tbclass").type, 99);
  EXPECT_EQ(mapping.types().at(typeid(RawBytes<77>)), 77);
}

// Names that differ only in case or spacing are separate keys, and several names may share one
// number.
TEST(Registry, NamesDifferInCaseAndSpacesAndNumbersMayRepeat) {
  Mapping mapping(kEmptyTable);
  mapping.registerClass<RawBytes<77>>("Map Data.tbclass", ConfigDataType(5));
  mapping.registerClass<RawBytes<78>>("map data.tbclass", ConfigDataType(5));
  mapping.registerClass<RawBytes<79>>("Map  Data.tbclass", ConfigDataType(5));
  EXPECT_EQ(mapping.classNames().size(), 3u);
  // insertType keeps the first number given for a type without throwing, so the later RecordA
  // insert with 10009 leaves 10002.
  mapping.insertType(typeid(RecordA), ConfigDataType(10002));
  mapping.insertType(typeid(RecordB), ConfigDataType(10002));
  mapping.insertType(typeid(RecordA), ConfigDataType(10009));
  EXPECT_EQ(mapping.getTypeOf(typeid(RecordA)), 10002);
  EXPECT_EQ(mapping.getTypeOf(typeid(RecordB)), 10002);
}

// Rows that repeat a name make the mapping's constructor fail, with the same duplicate-name
// elaboration that registerClass gives.
TEST(Registry, TableWithARepeatedRowFailsToBuild) {
  static constexpr Mapping::ClassRow rows[] = {
      Mapping::classRow<RawBytes<77>>("A.tbclass", ConfigDataType(77)),
      Mapping::classRow<RawBytes<78>>("A.tbclass", ConfigDataType(78)),
  };
  static constexpr std::span<const Mapping::ClassRow> parts[] = {rows};
  static constexpr Mapping::Table table{parts, {}, {}, {}};
  const auto failure = failureOf([] { Mapping mapping(table); });
  EXPECT_TRUE(failure.has(elaboration("duplicate class name")));
}

}  // namespace
