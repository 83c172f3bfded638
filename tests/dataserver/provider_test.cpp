#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "dataserver/DataServer/CalDataStructWrapper.h"
#include "dataserver/DataServer/ConfigDataProvider.h"
#include "tests/dataserver/DataServerTestSupport.h"

namespace {

using namespace SdiDataServer;
using dstest::kMapData;
using dstest::found;
using dstest::elaboration;
using dstest::failureOf;
using dstest::usageNumber;
using dstest::usageString;
using sdihal::nVQAPAL000::tBasicString;

using MapItem = CalDataStructWrapper<CalDataC::RawBytes<ConfigDataType(128)>>;
using RedirectItem = CalDataStructWrapper<CalDataC::Redirect>;
using ItemList = ConfigDataProvider::ItemList;

const ConfigDataUID kA(0x8000, 1);
const ConfigDataUID kB(0x8000, 2);
const ConfigDataUID kC(0x8000, 3);

class TestProvider : public ConfigDataProvider {
 public:
  explicit TestProvider(uint16_t partitionClass = 96, std::string descriptor = "", bool deviceIndependent = false)
      : ConfigDataProvider(deviceIndependent, makePartitionId(partitionClass, 1),
                           PartitionSource{kPartitionLocationFile, std::move(descriptor)}, nullptr) {}
  PartitionDescription describePartition() override { return {}; }
  void markModified() override { ++modifications; }
  int modifications = 0;
};

// An item of any class type whose parse is counted and may fail.
class TestItem : public ConfigData {
 public:
  TestItem(int32_t type, const ConfigDataUID& uid, uint16_t dataInstance, uint16_t priority = 0)
      : ConfigData(ConfigDataType(type), uid, dataInstance, "t", 1, priority) {}
  void deserialize() override {
    ++parses;
    if (failParse) {
      VQERR_THROW(vqapalerr_resourceNotFound);
    }
    parsed_ = true;
  }
  void serialize(tBasicString& output) const override { output.assignBytes(bytes_.data(), bytes_.length()); }
  int parses = 0;
  bool failParse = false;
};

std::shared_ptr<MapItem> mapItem(const ConfigDataUID& uid, uint16_t dataInstance, const std::string& bytes = "m",
                                 uint16_t priority = 0) {
  return std::make_shared<MapItem>(kMapData, uid, dataInstance, bytes.data(), bytes.size(), priority);
}

std::shared_ptr<RedirectItem> redirectItem(const ConfigDataUID& uid, const std::vector<dstest::RedirectEntry>& entries,
                                           uint16_t dataInstance = 0) {
  const std::string bytes = dstest::redirectPayload(entries);
  return std::make_shared<RedirectItem>(kConfigDataTypeRedirect, uid, dataInstance, bytes.data(), bytes.size());
}

CalDataC::Partition emptyRecord(uint32_t partitionId) {
  CalDataC::Partition record;
  record.header.version = record.header.minReadVersion = record.header.minWriteVersion = 2;
  record.key.partitionId = partitionId;
  return record;
}

dstest::Bytes bytesOf(const ConfigDataProvider::ByteVector& vector) {
  return dstest::Bytes(vector.begin(), vector.end());
}

TEST(ProviderFind, AllItemsOfAKeyInFullKeyOrder) {
  TestProvider provider;
  const auto second = mapItem(kA, 2);
  const auto firstLate = mapItem(kA, 1, "m", 3);
  const auto first = mapItem(kA, 1);
  provider.add(second);
  provider.add(firstLate);
  provider.add(first);
  provider.add(mapItem(kB, 0));
  provider.add(std::make_shared<TestItem>(5, kA, 0));

  ItemList output{mapItem(kC, 9)};
  provider.find(ConfigDataKey{kA, kMapData}, output);
  EXPECT_EQ(output, (ItemList{first, firstLate, second}));
  EXPECT_TRUE(found(provider, kC).empty());
}

TEST(ProviderFind, DeviceDescriptorOfTheKey) {
  struct Case {
    uint16_t partitionClass;
    const char* sourceDescriptor;
    bool deviceIndependent;
    const char* keyDescriptor;
    bool finds;
  };
  const Case cases[] = {
      {96, "", false, "", true},          {96, "", false, "other", false},    {96, "dev", false, "dev", true},
      {96, "dev", false, "other", false}, {0xFFFF, "", false, "other", true}, {96, "", true, "other", true},
  };
  for (const Case& c : cases) {
    TestProvider provider(c.partitionClass, c.sourceDescriptor, c.deviceIndependent);
    provider.add(mapItem(kA, 0));
    ConfigDataUID uid = kA;
    uid.deviceDescriptor = c.keyDescriptor;
    EXPECT_EQ(found(provider, uid).size(), c.finds ? 1u : 0u) << c.partitionClass << " " << c.keyDescriptor;
  }
}

TEST(ProviderFind, ParsesEachItemOnFirstUseButNeverRawBytes) {
  TestProvider provider;
  const auto typed = std::make_shared<TestItem>(5, kA, 0);
  provider.add(typed);
  const auto raw = mapItem(kA, 0);
  provider.add(raw);
  EXPECT_EQ(found(provider, kA, ConfigDataType(5)).size(), 1u);
  EXPECT_EQ(found(provider, kA, ConfigDataType(5)).size(), 1u);
  EXPECT_EQ(typed->parses, 1);
  EXPECT_EQ(found(provider, kA).size(), 1u);
  EXPECT_FALSE(raw->isParsed());

  const auto failing = std::make_shared<TestItem>(6, kB, 0);
  failing->failParse = true;
  provider.add(failing);
  ItemList output;
  EXPECT_EQ(failureOf([&] { provider.find(ConfigDataKey{kB, ConfigDataType(6)}, output); }).code, -52006);
  EXPECT_EQ(output, ItemList{failing});
}

TEST(ProviderInsert, RepeatedFullKeyIsRefusedUnlessReplacing) {
  TestProvider provider;
  const auto original = mapItem(kA, 4, "old", 2);
  provider.add(original);
  EXPECT_EQ(provider.modifications, 1);

  const auto replacement = mapItem(kA, 4, "new", 2);
  const auto failure = failureOf([&] { provider.add(replacement); });
  EXPECT_EQ(failure.code, -1074097903);
  EXPECT_TRUE(failure.has(
      elaboration("A data component with that UID, class type, data priority, data instance already exists in this "
                  "partition.") +
      "," + usageString("Key", "UID type 0x8000 instance 1 Device Descriptor \\\"\\\"") + "," +
      usageNumber("Data Instance", 4) + "," + usageNumber("Priority", 2)));
  EXPECT_TRUE(failure.has(dstest::site("DataServer/ConfigDataProvider", 98)));
  EXPECT_EQ(provider.modifications, 1);
  EXPECT_EQ(found(provider, kA), ItemList{original});

  provider.insert(replacement, ConfigDataProvider::kReplace);
  EXPECT_EQ(provider.modifications, 2);
  EXPECT_EQ(found(provider, kA), ItemList{replacement});

  provider.clear();
  EXPECT_EQ(provider.modifications, 3);
  EXPECT_TRUE(found(provider, kA).empty());
}

// A stored element keeps the data instance and the priority in one byte
// each: larger values are taken and written as their low 8 bits.
TEST(ProviderSerialize, DataInstanceAndPriorityAreWrittenAsTheirLowByte) {
  TestProvider provider;
  provider.add(mapItem(kA, 300, "w", 0x107));
  EXPECT_EQ(provider.modifications, 1);
  CalDataC::Partition record = emptyRecord(0x11);
  std::unique_ptr<ConfigDataProvider::ByteVector> holder;
  provider.serializePartition(0, record, holder);
  ASSERT_TRUE(holder);
  EXPECT_EQ(bytesOf(*holder), dstest::partitionBytes(0x11, {{"Map Data.tbclass", {{44, 7, "w", 0x8000, 1}}, ""}}));
}

TEST(ProviderRedirect, FollowsRedirectItemsWhenNothingIsFound) {
  struct Case {
    const char* name;
    std::vector<dstest::RedirectEntry> entries;
    std::vector<ConfigDataUID> expectedOwners;
  };
  const Case cases[] = {
      {"to B", {{0x8000, 2, "Map Data.tbclass"}}, {kB, kB}},
      {"other class only", {{0x8000, 2, "LO Gain Meas Data.tbclass"}}, {}},
      {"the last matching entry wins", {{0x8000, 2, "Map Data.tbclass"}, {0x8000, 3, "Map Data.tbclass"}}, {kC}},
      {"last leads nowhere", {{0x8000, 3, "Map Data.tbclass"}, {0x8000, 9, "Map Data.tbclass"}}, {}},
  };
  for (const Case& c : cases) {
    TestProvider provider;
    provider.add(mapItem(kB, 0));
    provider.add(mapItem(kB, 1));
    provider.add(mapItem(kC, 0));
    const auto redirect = redirectItem(kA, c.entries);
    provider.add(redirect);
    const ItemList output = found(provider, kA);
    ASSERT_EQ(output.size(), c.expectedOwners.size()) << c.name;
    for (size_t k = 0; k < output.size(); ++k) {
      EXPECT_EQ(output[k]->uid(), c.expectedOwners[k]) << c.name;
    }
    EXPECT_TRUE(redirect->isParsed());
  }
}

TEST(ProviderRedirect, OwnItemsComeFirstAndRedirectsChain) {
  TestProvider provider;
  const auto own = mapItem(kA, 0);
  provider.add(own);
  provider.add(redirectItem(kA, {{0x8000, 2, "Map Data.tbclass"}}));
  provider.add(redirectItem(kB, {{0x8000, 3, "Map Data.tbclass"}}));
  const auto far = mapItem(kC, 0);
  provider.add(far);
  EXPECT_EQ(found(provider, kA), ItemList{own});
  EXPECT_EQ(found(provider, kB), ItemList{far});
}

// A redirect that leads back to an owner whose search is still running
// finds nothing there instead of searching forever.
TEST(ProviderRedirect, CyclesFindNothing) {
  {
    TestProvider provider;
    provider.add(redirectItem(kA, {{0x8000, 1, "Map Data.tbclass"}}));
    EXPECT_TRUE(found(provider, kA).empty());
  }
  {
    TestProvider provider;
    provider.add(redirectItem(kA, {{0x8000, 2, "Map Data.tbclass"}}));
    provider.add(redirectItem(kB, {{0x8000, 1, "Map Data.tbclass"}}));
    EXPECT_TRUE(found(provider, kA).empty());
    EXPECT_TRUE(found(provider, kB).empty());
  }
  {
    TestProvider provider;
    provider.add(redirectItem(kA, {{0x8000, 2, "Map Data.tbclass"}}));
    provider.add(redirectItem(kB, {{0x8000, 1, "Map Data.tbclass"}, {0x8000, 3, "Map Data.tbclass"}}));
    const auto target = mapItem(kC, 0);
    provider.add(target);
    EXPECT_EQ(found(provider, kA), ItemList{target});
  }
}

// An owner reached twice over different redirects: the Part's result is
// that of the last redirected find that ran, whichever way it was reached.
TEST(ProviderRedirect, OwnersReachedTwiceGiveTheSameResultEachTime) {
  const ConfigDataUID kD(0x8000, 4);
  const ConfigDataUID kE(0x8000, 5);
  const dstest::RedirectEntry toB{0x8000, 2, "Map Data.tbclass"};
  const dstest::RedirectEntry toC{0x8000, 3, "Map Data.tbclass"};
  const dstest::RedirectEntry toD{0x8000, 4, "Map Data.tbclass"};
  const dstest::RedirectEntry toE{0x8000, 5, "Map Data.tbclass"};
  struct Case {
    const char* name;
    std::vector<dstest::RedirectEntry> fromC;
    bool eHoldsItems;
    std::vector<ConfigDataUID> expectedOwners;
  };
  const Case cases[] = {
      {"both ways end at D", {toD}, false, {kD}},
      {"C ends at D after E", {toE, toD}, true, {kD}},
      {"C ends at E, which is empty", {toD, toE}, false, {}},
      {"C ends at E", {toD, toE}, true, {kE}},
      {"C leads to the finished B", {toB}, false, {kD}},
  };
  for (const Case& c : cases) {
    TestProvider provider;
    provider.add(redirectItem(kA, {toB, toC}));
    provider.add(redirectItem(kB, {toD}));
    provider.add(redirectItem(kC, c.fromC));
    provider.add(mapItem(kD, 0));
    if (c.eHoldsItems) provider.add(mapItem(kE, 0));
    const ItemList output = found(provider, kA);
    ASSERT_EQ(output.size(), c.expectedOwners.size()) << c.name;
    for (size_t k = 0; k < output.size(); ++k) {
      EXPECT_EQ(output[k]->uid(), c.expectedOwners[k]) << c.name;
    }
  }
}

// UID number k of the long structures below.
ConfigDataUID nthUid(uint32_t k) { return ConfigDataUID(static_cast<uint16_t>(0x100 + (k >> 8)), k & 0xFF); }
dstest::RedirectEntry toNth(uint32_t k, const char* className = "Map Data.tbclass") {
  const ConfigDataUID uid = nthUid(k);
  return dstest::RedirectEntry{uid.type, uid.instance, className};
}

// A stored chain of redirects as long as the partition holds is followed to
// its end without a call nested for each link; the same chain closed into a
// loop finds nothing, and a short chain gives its end's items as well.
TEST(ProviderRedirect, ChainsOfAnyLengthAreFollowedToTheirEnd) {
  for (const uint32_t links : {2u, 100000u}) {
    SCOPED_TRACE(links);
    TestProvider provider;
    for (uint32_t k = 0; k < links; ++k) {
      provider.add(redirectItem(nthUid(k), {toNth(k + 1)}));
    }
    const auto first = mapItem(nthUid(links), 0);
    const auto second = mapItem(nthUid(links), 1);
    provider.add(second);
    provider.add(first);
    EXPECT_EQ(found(provider, nthUid(0)), (ItemList{first, second}));
    EXPECT_EQ(found(provider, nthUid(links / 2)), (ItemList{first, second}));

    // The last link now leads back to the first.
    provider.insert(redirectItem(nthUid(links - 1), {toNth(0)}), ConfigDataProvider::kReplace);
    EXPECT_TRUE(found(provider, nthUid(0)).empty());
    EXPECT_TRUE(found(provider, nthUid(links / 2)).empty());
  }
}

// Each level's redirect names the next level's owner many times over: every
// owner's redirected find runs once, so the find ends at once with the last
// level's items, as a small fan-out does.
TEST(ProviderRedirect, FanOutIsFollowedOncePerOwner) {
  struct Case {
    uint32_t levels;
    uint32_t entries;
  };
  for (const Case c : {Case{2, 3}, Case{5, 200}}) {
    SCOPED_TRACE(c.entries);
    TestProvider provider;
    for (uint32_t level = 0; level < c.levels; ++level) {
      provider.add(redirectItem(nthUid(level), std::vector<dstest::RedirectEntry>(c.entries, toNth(level + 1))));
    }
    const auto target = mapItem(nthUid(c.levels), 0);
    provider.add(target);
    EXPECT_EQ(found(provider, nthUid(0)), ItemList{target});
  }
}

// Redirects that never lead back give what following every matching entry in
// turn gives, each redirected find emptying the output first, whatever the
// depth and the width: owners that hold items, owners with no redirect,
// several redirect items of one owner (the most recently added read first),
// entries of another class, and owners reached over several ways. Each
// structure links owner k only to owners after it, up to forty levels deep.
TEST(ProviderRedirect, StructuresWithoutALoopGiveWhatFollowingEveryEntryGives) {
  constexpr uint32_t kOwners = 40;
  struct Owner {
    std::vector<std::shared_ptr<MapItem>> items;                  // by data instance
    std::vector<std::vector<std::pair<uint32_t, bool>>> records;  // in the order added: target, of the class
  };
  std::mt19937 random(8217);
  const auto chance = [&](uint32_t percent) { return random() % 100 < percent; };
  for (int structure = 0; structure < 300; ++structure) {
    SCOPED_TRACE(structure);
    const uint32_t reach = structure % 3 == 0 ? 1 : structure % 3 == 1 ? 3 : 12;
    std::vector<Owner> owners(kOwners);
    TestProvider provider;
    for (uint32_t k = 0; k < kOwners; ++k) {
      Owner& owner = owners[k];
      if (k + 1 == kOwners || chance(15)) {
        const uint16_t count = static_cast<uint16_t>(1 + random() % 3);
        for (uint16_t instance = 0; instance < count; ++instance) owner.items.push_back(mapItem(nthUid(k), instance));
        for (uint16_t instance = count; instance-- > 0;) provider.add(owner.items[instance]);
      }
      if (k + 1 == kOwners || chance(10)) continue;
      const uint32_t records = 1 + random() % 2;
      for (uint16_t r = 0; r < records; ++r) {
        std::vector<std::pair<uint32_t, bool>>& record = owner.records.emplace_back();
        std::vector<dstest::RedirectEntry> entries;
        const uint32_t count = random() % 4;
        for (uint32_t e = 0; e < count; ++e) {
          const uint32_t target = std::min(kOwners - 1, k + 1 + static_cast<uint32_t>(random() % reach));
          const bool ofTheClass = !chance(20);
          record.emplace_back(target, ofTheClass);
          entries.push_back(toNth(target, ofTheClass ? "Map Data.tbclass" : "LO Gain Meas Data.tbclass"));
        }
        provider.add(redirectItem(nthUid(k), entries, r));
      }
    }
    // Owner k's result: its items, else the last matching entry's result, else nothing.
    std::vector<std::optional<uint32_t>> result(kOwners);
    for (uint32_t k = kOwners; k-- > 0;) {
      if (!owners[k].items.empty()) {
        result[k] = k;
        continue;
      }
      for (auto record = owners[k].records.rbegin(); record != owners[k].records.rend(); ++record) {
        for (const auto& [target, ofTheClass] : *record) {
          if (ofTheClass) result[k] = result[target];
        }
      }
    }
    for (uint32_t k = 0; k < kOwners; ++k) {
      const ItemList expected = result[k] ? ItemList(owners[*result[k]].items.begin(), owners[*result[k]].items.end())
                                          : ItemList{};
      EXPECT_EQ(found(provider, nthUid(k)), expected) << "owner " << k;
    }
  }
}

// A redirected find that fails ends the whole find; the output holds what
// that find had reached: the result of its last redirected find that ran,
// nothing when none ran yet (it emptied the output first, after an earlier
// one had filled it), the items it had appended when one of its own items
// does not parse.
TEST(ProviderRedirect, AFailedRedirectedFindLeavesWhatItReached) {
  const dstest::RedirectEntry toB{0x8000, 2, "Map Data.tbclass"};
  const dstest::RedirectEntry unknown{0x8000, 2, "Nope.tbclass"};
  struct Case {
    const char* name;
    std::vector<dstest::RedirectEntry> fromC;
    size_t expectedCount;
  };
  const Case cases[] = {
      {"C fails first", {unknown, toB}, 0},
      {"C fails after B's find", {toB, unknown}, 1},
  };
  for (const Case& c : cases) {
    TestProvider provider;
    provider.add(redirectItem(kA, {toB, {0x8000, 3, "Map Data.tbclass"}}));
    const auto b = mapItem(kB, 0);
    provider.add(b);
    provider.add(redirectItem(kC, c.fromC));
    ItemList output;
    const auto failure = failureOf([&] { provider.find(ConfigDataKey{kA, kMapData}, output); });
    EXPECT_TRUE(failure.has(elaboration("could not find class name"))) << c.name;
    EXPECT_EQ(output, ItemList(c.expectedCount, b)) << c.name;
  }
  {
    TestProvider provider;
    provider.add(redirectItem(kA, {{0x8000, 3, "Map Data.tbclass"}, {0x8000, 2, "Map Data.tbclass"}}));
    provider.add(mapItem(kC, 0));
    const auto bad = std::make_shared<TestItem>(128, kB, 0);
    bad->failParse = true;
    const auto good = std::make_shared<TestItem>(128, kB, 1);
    provider.add(bad);
    provider.add(good);  // found first: the most recently added
    ItemList output;
    EXPECT_EQ(failureOf([&] { provider.find(ConfigDataKey{kA, kMapData}, output); }).code, -52006);
    EXPECT_EQ(output, (ItemList{good, bad}));
  }
}

TEST(ProviderRedirect, BadRedirectsAreErrors) {
  TestProvider provider;
  provider.add(mapItem(kB, 0));
  provider.add(redirectItem(kA, {{0x8000, 2, "Nope.tbclass"}, {0x8000, 2, "Map Data.tbclass"}}));
  const auto unknown = failureOf([&] { found(provider, kA); });
  EXPECT_EQ(unknown.code, -1074097800);
  EXPECT_TRUE(
      unknown.has(elaboration("could not find class name") + "," + usageString("kUsageTypeValue", "Nope.tbclass")));
  EXPECT_TRUE(unknown.has(dstest::site("DataServer/ConfigDataUtilities", 368)));

  provider.add(std::make_shared<TestItem>(kConfigDataTypeRedirect, kC, 0));
  const auto wrongClass = failureOf([&] { found(provider, kC); });
  EXPECT_EQ(wrongClass.code, -1074097800);
  EXPECT_TRUE(wrongClass.has(elaboration("could not downcast data")));
  EXPECT_TRUE(wrongClass.has(dstest::site("DataServer/SdiDataServerUtilities", 29)));
}

TEST(ProviderSerialize, WritesStoredItemsIntoTheirGroupsAndSkipsInProcessTypes) {
  TestProvider provider;
  provider.add(mapItem(kB, 1, "second"));
  provider.add(mapItem(kA, 0, std::string("\0first", 6), 7));
  provider.add(std::make_shared<TestItem>(10014, kA, 0));
  CalDataC::Partition record = emptyRecord(0x11);
  CalDataC::ConfigDataGroupElement& kept = record.groups.emplace_back();
  kept.className.assignBytes("Unknown.tbclass", 15);
  kept.elements.emplace_back().uid = CalDataC::Uid(9, 9);

  const dstest::TraceCapture trace;
  std::unique_ptr<ConfigDataProvider::ByteVector> holder;
  provider.serializePartition(0, record, holder);
  ASSERT_TRUE(holder);
  const dstest::Bytes expected = dstest::partitionBytes(
      0x11, {{"Unknown.tbclass", {{0, 0, "", 9, 9}}, ""},
             {"Map Data.tbclass", {{0, 7, std::string("\0first", 6), 0x8000, 1}, {1, 0, "second", 0x8000, 2}}, ""}});
  EXPECT_EQ(bytesOf(*holder), expected);
  EXPECT_TRUE(trace.has("ConfigDataProvider|"));
  EXPECT_TRUE(
      trace.has("317] Data type 10014 skipped deserialization. UID type 0x8000 instance 1 Device Descriptor \"\""));

  // The registered group stays, without elements; the other keeps its own.
  ASSERT_EQ(record.groups.size(), 2u);
  EXPECT_TRUE(record.groups[1].elements.empty());
  EXPECT_EQ(record.groups[0].elements.size(), 1u);
  std::unique_ptr<ConfigDataProvider::ByteVector> again;
  provider.serializePartition(100, record, again);
  EXPECT_EQ(bytesOf(*again), expected);
}

// The last stored class type is 9999: an item of that type is serialized
// (here it has no class name, so the write fails); from 10000 on it is
// skipped with its trace line.
TEST(ProviderSerialize, ClassTypesFrom10000OnAreSkipped) {
  for (const int32_t type : {9999, 10000}) {
    SCOPED_TRACE(type);
    TestProvider provider;
    provider.add(std::make_shared<TestItem>(type, kA, 0));
    CalDataC::Partition record = emptyRecord(0x11);
    std::unique_ptr<ConfigDataProvider::ByteVector> holder;
    const dstest::TraceCapture trace;
    const bool refused = failureOf([&] { provider.serializePartition(0, record, holder); }).thrown;
    EXPECT_EQ(refused, type == 9999);
    EXPECT_EQ(trace.has("317] Data type " + std::to_string(type) + " skipped deserialization."), type == 10000);
  }
}

// A serialization that fails part way leaves no elements behind that the
// next one would write a second time; the holder has the new vector in
// place of the previous one.
TEST(ProviderSerialize, FailureLeavesTheRecordAsItWas) {
  TestProvider provider;
  const auto map = mapItem(kA, 0, "once");
  provider.add(map);
  provider.add(std::make_shared<TestItem>(5000, kB, 0));  // no class name
  CalDataC::Partition record = emptyRecord(0x11);
  std::unique_ptr<ConfigDataProvider::ByteVector> holder;
  const auto failure = failureOf([&] { provider.serializePartition(0, record, holder); });
  EXPECT_TRUE(failure.has(elaboration("could not find data type")));
  EXPECT_TRUE(holder);
  for (const auto& group : record.groups) {
    EXPECT_TRUE(group.elements.empty());
  }

  provider.clear();
  provider.add(map);
  provider.serializePartition(0, record, holder);
  ASSERT_TRUE(holder);
  EXPECT_EQ(bytesOf(*holder), dstest::partitionBytes(0x11, {{"Map Data.tbclass", {{0, 0, "once", 0x8000, 1}}, ""}}));
}

TEST(ProviderSerialize, MemoryFailureIsMemoryFull) {
  TestProvider provider;
  const std::string large(1000, 'x');
  provider.add(mapItem(kA, 0, large));
  CalDataC::Partition record = emptyRecord(0x11);
  std::unique_ptr<ConfigDataProvider::ByteVector> holder;
  {
    // Copying the item's bytes out.
    const dstest::RefuseAllocation refuse(large.size() + 1);
    EXPECT_EQ(failureOf([&] { provider.serializePartition(0, record, holder); }).code, -52000);
  }
  {
    // The class name of the item's new group: the group goes again, for a
    // group whose name was never held would make every later write fail.
    const dstest::RefuseAllocation refuse(std::string("Map Data.tbclass").size() + 1);
    EXPECT_EQ(failureOf([&] { provider.serializePartition(0, record, holder); }).code, -52000);
    EXPECT_TRUE(record.groups.empty());
  }
  {
    // The output of the size asked for.
    const dstest::RefuseAllocation refuse(777);
    const auto failure = failureOf([&] { provider.serializePartition(777, record, holder); });
    EXPECT_EQ(failure.code, -52000);
    EXPECT_TRUE(failure.has(dstest::site("protons/status/stlStatus", 34))) << failure.json;
  }
  ASSERT_TRUE(holder);
  EXPECT_TRUE(holder->failed());
  for (const auto& group : record.groups) {
    EXPECT_TRUE(group.elements.empty());
  }

  // With the memory there, the same provider writes the item whole, once.
  provider.serializePartition(777, record, holder);
  ASSERT_TRUE(holder);
  EXPECT_EQ(bytesOf(*holder), dstest::partitionBytes(0x11, {{"Map Data.tbclass", {{0, 0, large, 0x8000, 1}}, ""}}));
}

TEST(ProviderBase, GivesNoPartitionBytes) {
  TestProvider provider(96, "PXI1Slot2");
  std::vector<uint8_t> output;
  const auto failure = failureOf([&] { provider.getPartitionBytes(output); });
  EXPECT_EQ(failure.code, -1074097800);
  EXPECT_TRUE(failure.has(elaboration("Unexpected call, Could not read partition in binary format.") + "," +
                          usageString("Partition Location", "File") + "," +
                          usageString("Device Descriptor", "PXI1Slot2")));
  EXPECT_TRUE(failure.has(dstest::site("DataServer/ConfigDataProvider", 75)));
}

}  // namespace
