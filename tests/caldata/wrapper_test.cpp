// A record through the configuration data store: found and parsed by its
// typed item, changed, and written back into the partition.
#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <stdexcept>
#include <sstream>
#include <string>

#include "caldata/CalDataC/KeyValues.h"
#include "caldata/CalDataC/RawBytes.h"
#include "caldata/CalDataC/SettlingTime.h"
#include "dataserver/DataServer/CalDataStructWrapper.h"
#include "dataserver/DataServer/ConfigDataUtilities.h"
#include "dataserver/DataServer/DynamicConfigDataProvider.h"
#include "dataserver/DataServer/SdiDataServerUtilities.h"
#include "tests/caldata/Fixtures.h"
#include "tests/dataserver/DataServerTestSupport.h"

namespace {

using namespace SdiDataServer;
using caldatatest::Bytes;
using KeyValuesItem = CalDataStructWrapper<CalDataC::KeyValues>;

constexpr ConfigDataType kKeyValuesType = ConfigDataType(51);
constexpr const char* kKeyValuesName = "Key Values Config Data.tbclass";

using caldatatest::hexBytes;

std::string keyValuesPayload(const std::string& doubleValue) {
  Bytes bytes;
  for (const char* group :
       {"010101", "00000001 00000001 6B 00000001 76", "00000001 00000001 61 FFFFFFFE",
        "00000001 00000001 62 8000000000000001", "00000001 00000001 63", doubleValue.c_str(), "00000000"}) {
    std::istringstream words(group);
    std::string word;
    while (words >> word) {
      caldatatest::appendHex(word, bytes);
    }
  }
  return std::string(bytes.begin(), bytes.end());
}

// A partition holding one key-value item of data instance 2 and priority 5
// owned by (0x0102, 7), beside a group that the registry does not know.
Bytes partitionWith(const std::string& doubleValue) {
  return dstest::partitionBytes(
      9, {{kKeyValuesName, {{2, 5, keyValuesPayload(doubleValue), 0x0102, 7}}, ""},
          {"Unknown Class.tbclass", {{1, 1, "kept as stored", 0x0001, 1}}, "group block"}});
}

TEST(TypedItem, FindsReadsAndWritesARecordThroughTheStore) {
  dstest::MemoryAccessor accessor;
  const Bytes stored = partitionWith("3FF0000000000000");
  DynamicConfigDataProvider provider(false, 9, accessor, std::span<const uint8_t>(stored), 1, nullptr);

  ConfigDataProvider::ItemList found;
  provider.find(ConfigDataKey{ConfigDataUID(0x0102, 7), kKeyValuesType}, found);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0]->isParsed());
  EXPECT_EQ(found[0]->dataInstance(), 2);
  EXPECT_EQ(found[0]->priority(), 0);
  auto& record = downcastData<KeyValuesItem>(*found[0]).data();
  ASSERT_EQ(record.lists.texts.size(), 1u);
  EXPECT_EQ(std::string(record.lists.texts[0].value.c_str()), "v");
  EXPECT_EQ(record.lists.int32s.at(0).value, -2);
  EXPECT_EQ(record.lists.int64s.at(0).value, INT64_MIN + 1);
  EXPECT_EQ(record.lists.doubles.at(0).value, 1.0);

  std::vector<uint8_t> written;
  provider.getPartitionBytes(written);
  EXPECT_EQ(written, stored) << "a parsed record and a foreign group write back byte for byte";

  record.lists.doubles[0].value = 2.0;
  provider.markModified();
  provider.getPartitionBytes(written);
  EXPECT_EQ(written, partitionWith("4000000000000000"));
}

// The copy into the caller's string reports a failed allocation through
// that string's failed flag; the writer's own vector through -52000.
TEST(TypedItem, OutputThatCannotBeHeldIsReportedToTheCaller) {
  const std::string payload = keyValuesPayload("3FF0000000000000");
  KeyValuesItem item(kKeyValuesType, ConfigDataUID(0x0102, 7), 0, payload.data(), payload.size());
  item.deserialize();
  sdihal::nVQAPAL000::tBasicString out;
  {
    const dstest::RefuseAllocation refuse(payload.size() + 1);
    EXPECT_FALSE(dstest::failureOf([&] { item.serialize(out); }).thrown);
    EXPECT_TRUE(out.failed());
  }
  sdihal::nVQAPAL000::tBasicString kept;
  kept.assignBytes("old", 3);
  const dstest::RefuseAllocation refuse(sizeof(CalDataC::KeyValues));
  const auto failure = dstest::failureOf([&] { item.serialize(kept); });
  EXPECT_EQ(failure.code, -52000);
  EXPECT_TRUE(failure.has(R"("file":"protons/status/stlStatus")")) << failure.json;
  EXPECT_EQ(std::string(kept.c_str()), "old");
}

// A failed parse leaves the item unparsed with its bytes; the record keeps
// what was read, and the next parse reads again from the first byte.
TEST(TypedItem, FailedParseKeepsWhatWasReadAndReadsAgainFromTheStart) {
  const std::string longer = keyValuesPayload("3FF0000000000000") + "xyz";
  KeyValuesItem item(kKeyValuesType, ConfigDataUID(0x0102, 7), 0, longer.data(), longer.size());
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto failure = dstest::failureOf([&] { item.deserialize(); });
    EXPECT_EQ(failure.code, -1074097800);
    EXPECT_TRUE(failure.has(R"("usage":"kUsageTypeValue","value":"3")")) << failure.json;
    EXPECT_FALSE(item.isParsed());
    ASSERT_EQ(item.data().lists.doubles.size(), 1u);
    EXPECT_EQ(item.data().lists.doubles[0].value, 1.0);
    EXPECT_EQ(item.bytes().length(), longer.size());
  }
}

// Settling points out of order whose y values run out before the x values
// cannot be paired: the read fails with the standard out-of-range error,
// which the typed item reports as unreadable data. The points are ordered
// right after they are read, also when the input ends inside them.
TEST(TypedItem, SettlingPointsOutOfOrderWithoutEveryYValueDoNotRead) {
  const struct {
    const char* name;
    const char* stored;
  } cases[] = {
      {"one y value for two x values",
       "010101 0001 0000000000000000 0000000000000000 0000000000000000 "
       "00000002 4008000000000000 3FF0000000000000 00000001 403E000000000000 00000000"},
      {"input ends before the y values",
       "010101 0001 0000000000000000 0000000000000000 0000000000000000 "
       "00000002 4008000000000000 3FF0000000000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes stored = hexBytes(c.stored);
    CalDataC::SettlingTime record;
    sdiSerialization::tDataReader reader(stored.data(), stored.size());
    EXPECT_THROW(record.read(reader), std::out_of_range);

    CalDataStructWrapper<CalDataC::SettlingTime> item(ConfigDataType(19), ConfigDataUID(1, 1), 0,
                                                       reinterpret_cast<const char*>(stored.data()), stored.size());
    EXPECT_EQ(dstest::failureOf([&] { item.deserialize(); }).code, -1074097903);
    EXPECT_FALSE(item.isParsed());
  }
}

// Failures of the typed item and of the opaque records name the places that
// readers of these codes know them by.
TEST(TypedItem, FailuresNameTheirKnownLocations) {
  const std::string payload = keyValuesPayload("3FF0000000000000");
  const std::string truncated = payload.substr(0, payload.size() - 1);
  const std::string longer = payload + "x";
  KeyValuesItem unreadable(kKeyValuesType, ConfigDataUID(0x0102, 7), 0, truncated.data(), truncated.size());
  KeyValuesItem leftOver(kKeyValuesType, ConfigDataUID(0x0102, 7), 0, longer.data(), longer.size());
  CalDataC::RawBytes<77> opaque;
  sdiSerialization::tDataReader reader(payload.data(), payload.size());
  nVQAPALS100::tStatus status;
  sdihal::nVQAPAL000::tVector<char> output(8, status);
  sdiSerialization::tDataWriter writer(output);
  const struct {
    std::function<void()> action;
    int32_t code;
    const char* location;
  } cases[] = {
      {[&] { unreadable.deserialize(); }, -1074097903, R"("file":"DataServer/CalDataStructWrapper","line":86)"},
      {[&] { leftOver.deserialize(); }, -1074097800, R"("file":"DataServer/CalDataStructWrapper","line":94)"},
      {[&] { opaque.read(reader); }, -1074097800, R"("file":"CalDataC/CalDataCRawBytes","line":24)"},
      {[&] { opaque.write(writer); }, -1074097800, R"("file":"CalDataC/CalDataCRawBytes","line":37)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    const auto failure = dstest::failureOf(c.action);
    EXPECT_EQ(failure.code, c.code);
    EXPECT_TRUE(failure.has(c.location)) << failure.json;
  }
}

}  // namespace
