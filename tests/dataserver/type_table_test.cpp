// The type table against the stored names and numbers, written out here
// letter for letter, and every typed item through the store: a partition
// that holds one item of every record class is found, parsed and written
// back byte for byte.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <span>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "caldata/CalDataC/InProcessTypes.h"
#include "caldata/CalDataC/RecordClasses.h"
#include "caldata/Serialization/DataSerializer.h"
#include "dataserver/DataServer/CalDataStructWrapper.h"
#include "dataserver/DataServer/ConfigDataTestClass.h"
#include "dataserver/DataServer/ConfigDataUtilities.h"
#include "dataserver/DataServer/DynamicConfigDataProvider.h"
#include "tests/caldata/support/RecordClassOps.h"
#include "tests/dataserver/DataServerTestSupport.h"

namespace {

using namespace SdiDataServer;
using dstest::failureOf;

// One expected row: a number and the exact class-name text stored for it.
struct StoredName {
  int32_t type;
  const char* text;
};

// Every stored class-name text with its number, as partitions spell them.
constexpr StoredName kStoredNames[] = {
    {122, "Absolute Reflectometer Cal Coefficients.tbclass"},
    {116, "Absolute Reflectometer Cal Config Data.tbclass"},
    {111, "Absolute Reflectometer Cal Meas Data.tbclass"},
    {76, "ADC Input Buffer Current Data.tbclass"},
    {75, "ADC Predistortion Meas Data.tbclass"},
    {14, "Basecard Cal Data.tbclass"},
    {66, "Calibration Info.tbclass"},
    {74, "Cal Procedure Data.tbclass"},
    {5, "Cascade Factory Data.tbclass"},
    {4, "Component Class ID Data.tbclass"},
    {2, "Component Factory Config Data.tbclass"},
    {9, "Common Mode DAC Config Data.tbclass"},
    {71, "Common Mode IQ In Config Data.tbclass"},
    {72, "Common Mode IQ Out Config Data.tbclass"},
    {17, "DAC38j84 Component Config Data.tbclass"},
    {12, "Digital Potentiometer Common Mode Element Config Data.tbclass"},
    {86, "DMM Cal Data.tbclass"},
    {83, "DMM Config Data.tbclass"},
    {88, "DMM UID Table Config Data.tbclass"},
    {130, "Eq Creation Parameters.tbclass"},
    {102, "EQ Filter Map Config Table.tbclass"},
    {97, "Filter Band Info Data.tbclass"},
    {3, "Filter Element Config Data.tbclass"},
    {106, "Filter Gain At Offset.tbclass"},
    {21, "Frequency Settling Config Data.tbclass"},
    {22, "Gain Config Data.tbclass"},
    {37, "Gain Meas Table Data.tbclass"},
    {95, "Gain States Data Distribution Table.tbclass"},
    {121, "Gain States Definition Config Data.tbclass"},
    {129, "GenericDSA.tbclass"},
    {119, "HMC703 Settings Config Data.tbclass"},
    {98, "IF Offsets Map Config Table Data.tbclass"},
    {18, "Instruction Scripts Config Data.tbclass"},
    {68, "IQ AC Gain Cal Data.tbclass"},
    {81, "IQ ADC Input Buffer Meas Data.tbclass"},
    {60, "IQ Config Policy Data.tbclass"},
    {85, "IQ Common Mode Cal Data.tbclass"},
    {69, "IQ DC Offset Cal Data.tbclass"},
    {67, "IQ Gain Config Data.tbclass"},
    {34, "IQ Impairments Config Table.tbclass"},
    {82, "IQ Impdeance Cal Data.tbclass"},
    {40, "IQ In Vertical Range Config Data.tbclass"},
    {41, "IQ Out Vertical Range Config Data.tbclass"},
    {70, "IQ WB Eq Cal Data.tbclass"},
    {103, "JsonText Config Data.tbclass"},
    {51, "Key Values Config Data.tbclass"},
    {57, "Leakage Config Table Data.tbclass"},
    {39, "Leakage Meas Table Data.tbclass"},
    {63, "LF Flatness Meas Data.tbclass"},
    {100, "LMX2592 Config Table.tbclass"},
    {46, "LO Gain Config Data.tbclass"},
    {105, "LO In Power Config Data.tbclass"},
    {65, "LO In Power System Cal Data.tbclass"},
    {56, "LO Out Meas Data.tbclass"},
    {8, "LO Path Selector Config Data.tbclass"},
    {47, "LO Power Sensor Meas Data.tbclass"},
    {15, "LTC5587 Config Data.tbclass"},
    {124, "Mismatch Config Table.tbclass"},
    {7, "Mixer Element Config Data.tbclass"},
    {108, "vq8277 DDS DLL Settings Config Data.tbclass"},
    {120, "vq8277 DDS DLL Temperature Config Data.tbclass"},
    {104, "vq8277 Frequency Plan Config Data.tbclass"},
    {24, "RF In Out Path Selector Data.tbclass"},
    {10, "vqTRX Group B Basecard Config Data.tbclass"},
    {44, "Power Constraints Data.tbclass"},
    {92, "Power Detector Config Data.tbclass"},
    {31, "Power Detector Dynamic Data.tbclass"},
    {30, "Power Detector Static Data.tbclass"},
    {26, "Power Sensor Gain Config Data.tbclass"},
    {73, "Redirect.tbclass"},
    {127, "Receiver Mismatch Collect Config Data.tbclass"},
    {123, "Receiver Mismatch Meas Table.tbclass"},
    {43, "Ref Clock Meas Data.tbclass"},
    {117, "Reflectometer Gain Cal Coefficients.tbclass"},
    {118, "Reflectometer Gain Cal Config Data.tbclass"},
    {107, "Reflectometer Gain Cal Meas Data.tbclass"},
    {11, "Related Component Data.tbclass"},
    {91, "Related Components Tree Data.tbclass"},
    {113, "Relative Reflectometer Cal Coefficients.tbclass"},
    {114, "Relative Reflectometer Cal Config Data.tbclass"},
    {109, "Relative Reflectometer Cal Meas Data.tbclass"},
    {36, "RF Flatness Config Data.tbclass"},
    {101, "RF Gain at Offset Config Table.tbclass"},
    {48, "RF Gain Config Data.tbclass"},
    {49, "RF In Gain Meas Data.tbclass"},
    {58, "RF In Leakage Meas Data.tbclass"},
    {61, "RF In LF Gain Meas Data.tbclass"},
    {53, "RF In Wideband EQ Meas Data.tbclass"},
    {50, "RF Out Gain Meas Data.tbclass"},
    {59, "RF Out Leakage Meas Data.tbclass"},
    {62, "RF Out LF Gain Meas Data.tbclass"},
    {54, "RF Out Wideband EQ Meas Data.tbclass"},
    {19, "Settling Time Config Data.tbclass"},
    {90, "Settling Time Delta Config Data.tbclass"},
    {64, "Signal Path Delay Data.tbclass"},
    {126, "Source Mismatch Collect Config Data.tbclass"},
    {125, "Source Mismatch Meas Table.tbclass"},
    {28, "S-Params Config Data.tbclass"},
    {25, "Switch Handler Config Data.tbclass"},
    {45, "Target Power Data.tbclass"},
    {55, "Temperature Correction Config Data.tbclass"},
    {133, "TemperatureCorrectionV2.tbclass"},
    {115, "Two Port Reflectometer Cal Config Data.tbclass"},
    {112, "Two Port Reflectometer Cal Meas Data.tbclass"},
    {35, "Synthesizer Config Data.tbclass"},
    {96, "Wideband EQ Aux Selection Data.tbclass"},
    {33, "Virtual Synth Group B Config Data.tbclass"},
    {52, "Wideband EQ Config Data.tbclass"},
    {42, "Wideband Eq Meas Table.tbclass"},
    {110, "Wideband EQ Scaling Factors.tbclass"},
    {99, "Wideband Frequency Response.tbclass"},
    {84, "Gain Distribution Table Config Data.tbclass"},
    {94, "Flatness Measure.tbclass"},
    {93, "LO Gain Meas Data.tbclass"},
    {77, "IQ Equalization Meas Data.tbclass"},
    {79, "IQ Flatness Result Data.tbclass"},
    {80, "AC Gain Meas Data.tbclass"},
    {89, "IQ DC Offset Meas Table.tbclass"},
    {78, "IQ Equalization Meas Result Data.tbclass"},
    {128, "Map Data.tbclass"},
    {131, "Gain Measurement Data V2.tbclass"},
    {132, "Flatness Meas Data V2.tbclass"},
    {134, "Gain Measurement Data V3.tbclass"},
    {10014, "ConfigDataTestClass.tbclass"},
    {10015, "ConfigDataTestClass2.tbclass"},
};

// Number of types registered by identity only, with no stored name. The type map must hold this
// many entries beyond the named ones.
constexpr size_t kInProcessTypeCount = 33;

// Every stored class: every top-level record class but the partition.
std::vector<const caldatatest::RecordClassOps*> everyStoredRecordClass() {
  std::vector<const caldatatest::RecordClassOps*> classes;
  for (const caldatatest::RecordClassOps& ops : caldatatest::everyRecordClass()) {
    // Only top-level record classes are kept, and the partition record class is excluded, so each
    // remaining class can be placed as one element of a partition.
    if (ops.topLevel && *ops.type != typeid(CalDataC::Partition)) {
      classes.push_back(&ops);
    }
  }
  return classes;
}

// The typed item class of every stored class, by the class's type.
std::map<std::type_index, std::type_index> itemClassOfEveryStoredClass() {
  std::map<std::type_index, std::type_index> items;
  // forEach calls the templated lambda once per top-level record class. Each class is mapped to
  // CalDataStructWrapper<T>, the dynamic type its creator's items are checked against.
  CalDataC::TopLevelRecordClasses::forEach([&]<class T>() {
    items.emplace(typeid(T), typeid(CalDataStructWrapper<T>));
  });
  return items;
}

// A record of the class filled from a seed, in its stored form.
std::string sampledStoredForm(const caldatatest::RecordClassOps& ops, uint64_t seed, uint32_t maxCount) {
  // Fills a record from the seed and writes it through a tDataWriter. The bytes it returns are the
  // form a partition stores, and an item's serialize must reproduce them.
  const auto record = caldatatest::sampledRecord(ops, seed, maxCount);
  nVQAPALS100::tStatus status;
  sdihal::nVQAPAL000::tVector<char> bytes(64, status);
  sdiSerialization::tDataWriter writer(bytes);
  record->write(writer);
  return std::string(bytes.data(), bytes.size());
}

// Each stored name resolves to its number without raise, and back to the same text with raise.
TEST(TypeTable, EveryNameAndNumberResolvesBothWays) {
  const ConfigDataUtilities utilities;
  for (const StoredName& row : kStoredNames) {
    EXPECT_EQ(utilities.getType(row.text, false), row.type) << row.text;
    EXPECT_EQ(utilities.getClassName(ConfigDataType(row.type), true), row.text);
  }
  // Equal counts show that the registry holds no name outside this list, and that the type map
  // adds exactly kInProcessTypeCount unnamed entries.
  EXPECT_EQ(configDataClassMapping->classNames().size(), std::size(kStoredNames));
  EXPECT_EQ(configDataClassMapping->types().size(), std::size(kStoredNames) + kInProcessTypeCount);
}

// The rows are registered in the order of the stored names above: the
// parsed record classes, the raw-bytes classes, then the test classes.
TEST(TypeTable, RowsAreRegisteredInTableOrder) {
  const ConfigDataClassMapping::Table& table = configDataTypeTable();
  std::vector<std::string> registered;
  // Flattens the table in registration order: each record-class part, then the raw-bytes rows,
  // then the test rows. Comparing with kStoredNames row by row makes any reordering on either side
  // fail.
  for (std::span<const ConfigDataClassMapping::ClassRow> part : table.recordClasses) {
    for (const auto& row : part) registered.emplace_back(row.name);
  }
  for (const auto& row : table.rawBytesClasses) registered.emplace_back(row.name);
  for (const auto& row : table.testClasses) registered.emplace_back(row.name);
  std::vector<std::string> expected;
  for (const StoredName& row : kStoredNames) expected.emplace_back(row.text);
  EXPECT_EQ(registered, expected);
}

TEST(TypeTable, EveryRecordClassHasTheNumberOfItsName) {
  std::map<int32_t, std::string> names;
  // Indexes the expected texts by number, so a record type's number leads back to the name whose
  // creator is checked.
  for (const StoredName& row : kStoredNames) names[row.type] = row.text;
  const auto itemClasses = itemClassOfEveryStoredClass();
  for (const caldatatest::RecordClassOps* ops : everyStoredRecordClass()) {
    // Each stored record class must map to a number that has a stored name, otherwise the ASSERT
    // stops the loop at that class.
    const int32_t type = configDataClassMapping->getTypeOf(*ops->type);
    ASSERT_TRUE(names.count(type)) << ops->name << " " << type;
    // Its name's creator makes items of this very class.
    const auto& record = configDataClassMapping->classNames().at(names[type]);
    const auto item = record.creator->create(0x10001u, 0, nullptr, 0);
    // typeid on the dereferenced item gives its dynamic class, so the check compares the object
    // actually made, not the pointer's static type.
    const auto& made = *item;
    EXPECT_EQ(std::type_index(typeid(made)), itemClasses.at(*ops->type)) << ops->name;
    EXPECT_FALSE(item->isRawBytes());
  }
}

// Stored texts resolve only as spelled in the table, including the spelling "Impdeance".
TEST(TypeTable, NearMissesOfStoredNamesAreNotRegistered) {
  const ConfigDataUtilities utilities;
  EXPECT_EQ(utilities.getType("Redirect.tbclass", false), 73);
  EXPECT_EQ(utilities.getType("IQ Impdeance Cal Data.tbclass", false), 82);
  // A change of case, suffix, word spelling or capitalization gives kConfigDataTypeInvalid, even
  // when only one letter differs from a stored name.
  for (const char* text : {"redirect.tbclass", "Redirect", "IQ Impedance Cal Data.tbclass",
                           "Dac38j84 Component Config Data.tbclass", "Wideband EQ Meas Table.tbclass"}) {
    EXPECT_EQ(utilities.getType(text, false), kConfigDataTypeInvalid) << text;
  }
  // Numbers without a name.
  for (int32_t type : {1, 6, 13, 16, 20, 23, 27, 29, 32, 38, 87}) {
    EXPECT_EQ(utilities.getClassName(ConfigDataType(type), false), "");
    EXPECT_EQ(failureOf([&] { utilities.getClassName(ConfigDataType(type), true); }).code, -1074097800);
  }
  // 10001 has no stored name, yet with raise it gets a generated name instead of a failure.
  EXPECT_EQ(utilities.getClassName(ConfigDataType(10001), true), "configDataType 10001");
}

TEST(TypeTable, InProcessTypesAreKnownByIdentityOnly) {
  struct Case {
    const std::type_info& type;
    int32_t number;
  };
  // Several in-process types may share a number, as VectorOfContexts and StringLiteral share
  // 10002. The test class and its raw-bytes class also share 10014.
  const Case cases[] = {
      {typeid(CalDataC::VectorOfContexts), 10002},     {typeid(CalDataC::StringLiteral), 10002},
      {typeid(CalDataC::RfPathSelectorData), 10001},   {typeid(CalDataC::PulseModulationDelayData), 10031},
      {typeid(CalDataC::DeviceTopologyInformationMcTRX), 10032},
      {typeid(SdiDataServer_test::ConfigDataTestClass), 10014},
      {typeid(CalDataC::RawBytes<ConfigDataType(10014)>), 10014},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(configDataClassMapping->getTypeOf(c.type), c.number) << c.type.name();
  }
  // Every number from 10001 to 10032 belongs to some type.
  std::vector<bool> seen(33, false);
  for (const auto& [type, number] : configDataClassMapping->types()) {
    if (number > 10000 && number <= 10032) seen[number - 10000] = true;
  }
  for (int32_t number = 10001; number <= 10032; ++number) EXPECT_TRUE(seen[number - 10000]) << number;
}

TEST(TypedItems, PartitionOfEveryClassIsFoundParsedAndWrittenBackByteForByte) {
  const ConfigDataUtilities utilities;
  // Each stored class gets one group holding a single element with instance 1, priority byte 2,
  // and UID (owner, 3).
  const uint32_t partitionId = makePartitionId(96, 7);
  std::vector<dstest::Group> groups;
  struct Expected {
    ConfigDataKey key;
    std::string stored;
  };
  std::vector<Expected> expected;
  // owner starts at 0x100 and rises by one per class, so every key is different. It also serves as
  // the seed, so each class gets its own sample.
  uint16_t owner = 0x100;
  for (const caldatatest::RecordClassOps* ops : everyStoredRecordClass()) {
    const std::string stored = sampledStoredForm(*ops, owner, 3);
    const ConfigDataType type = configDataClassMapping->getTypeOf(*ops->type);
    // The element fields follow storedElement's order: instance, priority, payload, id, index.
    groups.push_back({utilities.getClassName(type, true), {{1, 2, stored, owner, 3}}, "block"});
    expected.push_back({ConfigDataKey{ConfigDataUID(owner, 3), type}, stored});
    ++owner;
  }
  const dstest::Bytes partition = dstest::partitionBytes(partitionId, groups);

  dstest::MemoryAccessor accessor;
  // The partition bytes are placed in the accessor under the partition id before the provider is
  // built.
  accessor.partitions[partitionId].bytes = partition;
  DynamicConfigDataProvider provider(false, partitionId, accessor, 1, nullptr);
  for (const Expected& e : expected) {
    ConfigDataProvider::ItemList items;
    // Exactly one item per key comes back, already parsed, with instance 1. Its priority is 0 even
    // though the stored priority byte was 2.
    provider.find(e.key, items);
    ASSERT_EQ(items.size(), 1u) << e.key.classType;
    EXPECT_TRUE(items[0]->isParsed());
    EXPECT_EQ(items[0]->dataInstance(), 1);
    EXPECT_EQ(items[0]->priority(), 0);
    sdihal::nVQAPAL000::tBasicString output;
    // Serializing the parsed record must give back the sampled bytes exactly, so parsing and
    // writing lose nothing for any class.
    items[0]->serialize(output);
    EXPECT_EQ(dstest::contentsOf(output), e.stored) << e.key.classType;
  }
  // Every item parsed, the partition is written again as it was stored.
  provider.markModified();
  provider.flush(true);
  EXPECT_EQ(accessor.partitions[partitionId].bytes, partition);
}

// An item of every class written by the store through its typed item
// (made by the class's creator and parsed) comes back from a new provider
// with the same record.
TEST(TypedItems, EveryClassIsWrittenThroughTheStoreAndReadBack) {
  const uint32_t partitionId = makePartitionId(96, 8);
  dstest::MemoryAccessor accessor;
  std::vector<std::pair<ConfigDataKey, std::string>> written;
  {
    const ConfigDataUtilities utilities;
    // The first provider starts from an empty byte span. It is closed at the end of this block,
    // after its flush, before a second provider rereads the same accessor.
    DynamicConfigDataProvider provider(false, partitionId, accessor, dstest::Bytes{}, 1, nullptr);
    uint16_t owner = 0x200;
    for (const caldatatest::RecordClassOps* ops : everyStoredRecordClass()) {
      const ConfigDataType type = configDataClassMapping->getTypeOf(*ops->type);
      // The seed is owner + 1000, so these samples differ from the ones in the previous test.
      const std::string stored = sampledStoredForm(*ops, owner + 1000u, 2);
      const auto& record = configDataClassMapping->classNames().at(utilities.getClassName(type, true));
      // ConfigDataUID(owner, 0).head() packs the UID into the head form a creator takes. The item
      // is then built from the pointer and length and parsed before it is added.
      const auto item = record.creator->create(ConfigDataUID(owner, 0).head(), 0, stored.data(), stored.size());
      item->deserialize();
      ASSERT_TRUE(item->isParsed()) << ops->name;
      provider.add(item);
      written.push_back({ConfigDataKey{ConfigDataUID(owner, 0), type}, stored});
      ++owner;
    }
    // flush(true) writes every added item to the accessor under partitionId, where the reread
    // provider finds them.
    provider.flush(true);
  }
  // A fresh provider reads only what the accessor now holds. Finding each key with its exact bytes
  // shows that the written partition round-trips.
  DynamicConfigDataProvider reread(false, partitionId, accessor, 1, nullptr);
  for (const auto& [key, stored] : written) {
    ConfigDataProvider::ItemList items;
    reread.find(key, items);
    ASSERT_EQ(items.size(), 1u) << key.classType;
    sdihal::nVQAPAL000::tBasicString output;
    items[0]->serialize(output);
    EXPECT_EQ(dstest::contentsOf(output), stored) << key.classType;
  }
}

}  // namespace
