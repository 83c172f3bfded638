// The RFConfigV1_ family of a device with an auxiliary switch module: which
// requests reach the transceiver's file and which the switch module's, in
// which order and with which items; and the transceiver alone without one.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/rfconfig/ConfigHost.h"
#include "vq8217hal_rfconfig.h"

namespace vqtest {
namespace {

// Request codes compared with the simulator's request log. The wrapper sends each of them to the
// transceiver's file, to the switch module's file, or to both.
constexpr uint32_t kSendRfMessage = 0xC0205701;
constexpr uint32_t kSetRfSwitches = 0xC0205702;
constexpr uint32_t kSetRfGains = 0xC0205704;
constexpr uint32_t kSetRfSettlingAfterIO = 0xC0205709;
constexpr uint32_t kSetRfReservableSwitches = 0xC0205715;
// A driver status the simulator is told to answer with, so that one side of an operation fails.
constexpr int32_t kDriverFault = -1074118002;

// One request as a test reads it: its code, the file it reached, and the
// items its address field carried.
struct Sent {
  uint32_t code;
  // True when the request reached the switch module's path. sent() fails the test for any path
  // other than the two known ones.
  bool toSwitch;
  // Raw bytes read through the named address field; empty when sent() is given no field.
  std::vector<uint8_t> items;
  // Defaulted equality lets a whole vector of Sent be compared in one expectation.
  bool operator==(const Sent&) const = default;
};

// Copies the items' bytes in order, so that an expected list of records compares with what the
// driver read through the request's address. The memcpy is skipped for an empty list, whose data()
// need not point anywhere.
template <class Item>
std::vector<uint8_t> itemBytes(std::initializer_list<Item> items) {
  std::vector<uint8_t> bytes(items.size() * sizeof(Item));
  if (!bytes.empty()) {
    std::memcpy(bytes.data(), items.begin(), bytes.size());
  }
  return bytes;
}

// The driver's 8-byte item record: value, component, reserved 0.
RFConfigItem itemRecord(uint32_t value, uint16_t type, uint8_t index) { return RFConfigItem{value, type, index, 0}; }

class RFDispatchTest : public ConfigHost {
 protected:
  void SetUp() override {
    ConfigHost::SetUp();
    char path[512] = {};
    // The simulator adds a switch module named vqswitch0 and writes its interface path into the
    // buffer. That path is how sent() tells the switch side from the transceiver.
    ASSERT_EQ(vqsim_addAuxSwitch("vqswitch0", path, sizeof path), 0);
    switchPath = path;
  }

  void* rf(bool withSwitch) {
    // The auxSwitch object is added to the context JSON only when asked for; without it the
    // context has no companion module. The path is quoted through jsonText.
    const std::string extra = withSwitch ? ", \"auxSwitch\": {\"deviceInterfacePath\": " + jsonText(switchPath) +
                                               ", \"resourceName\": \"vqswitch0\", \"pid\": \"27491\"}"
                                         : "";
    void* interfacePointer = context("ao/0", DEVICE_CONTEXT_RF_CONFIG, false, extra);
    EXPECT_EQ(lastCode, 0);
    void* handle = nullptr;
    EXPECT_EQ(RFConfigV1_open(nullptr, interfacePointer, &handle), 0);
    // Clears the requests made while the context was built and opened, so sent() sees only what
    // the test's own calls send.
    vqsim_clearRequestLog();
    return handle;
  }

  // Every logged request; items read from field (when given).
  std::vector<Sent> sent(const char* field = nullptr) const {
    std::vector<Sent> all;
    const auto log = requests();
    for (size_t i = 0; i < log.size(); ++i) {
      const std::string path = requestPath(i);
      EXPECT_TRUE(path == switchPath || path == devicePath) << path;
      // Items are read only when a field is named, because requests without that field have
      // nothing to read there.
      all.push_back(Sent{log[i].code, path == switchPath, field != nullptr ? pointee(i, field) : std::vector<uint8_t>{}});
    }
    return all;
  }

  std::string switchPath;
};

TEST_F(RFDispatchTest, GainsAndSettlingAreSplitByComponentTransceiverFirst) {
  void* h = rf(true);
  // Items whose component goes to the switch and items that stay on the transceiver are
  // interleaved. Every reserved byte is 0xEE, to show the wrapper sends 0 there and copies the
  // caller's array instead of zeroing it in place.
  const RFConfigItem gains[4] = {{1, 1, 200, 0xEE}, {2, 2, 200, 0xEE}, {3, 128, 255, 0xEE}, {4, 1, 199, 0xEE}};
  ASSERT_EQ(RFConfigV1_setGains(h, gains, 4), 0);
  // The transceiver's request is logged first, then the switch's. Each side gets only its own
  // items, in the caller's order, with reserved 0: {2,2,200} and {4,1,199} go to the transceiver,
  // {1,1,200} and {3,128,255} go to the switch.
  EXPECT_EQ(sent("gains"),
            (std::vector<Sent>{{kSetRfGains, false, itemBytes({itemRecord(2, 2, 200), itemRecord(4, 1, 199)})},
                               {kSetRfGains, true, itemBytes({itemRecord(1, 1, 200), itemRecord(3, 128, 255)})}}));
  EXPECT_EQ(gains[0].reserved, 0xEE) << "the caller's items are untouched";
  EXPECT_EQ(gains[1].value, 2u);

  vqsim_clearRequestLog();
  const RFSettlingItem settling[3] = {{1, 1, 128, 200, 0}, {2, 2, 5, 250, 0}, {3, 3, 1, 201, 0}};
  ASSERT_EQ(RFConfigV1_setSettlingAfterIO(h, settling, 3), 0);
  // Settling items are split the same way. The transceiver gets the single item {2,2,5,250}; the
  // switch side is checked only by the size of what it read.
  const auto settled = sent("items");
  ASSERT_EQ(settled.size(), 2u);
  EXPECT_EQ(settled[0], (Sent{kSetRfSettlingAfterIO, false, itemBytes({settling[1]})}));
  EXPECT_EQ(settled[1].toSwitch, true);
  EXPECT_EQ(settled[1].items.size(), 24u);

  struct OneSide {
    const char* what;
    std::vector<RFConfigItem> items;
    bool toSwitch;
  };
  // When all items belong to one side, exactly one request is sent. The other side gets no empty
  // request.
  for (const OneSide& c : {OneSide{"companion items only", {{1, 1, 200, 0}, {2, 128, 201, 0}}, true},
                           OneSide{"device items only", {{1, 1, 199, 0}, {2, 127, 250, 0}}, false}}) {
    vqsim_clearRequestLog();
    ASSERT_EQ(RFConfigV1_setGains(h, c.items.data(), static_cast<uint32_t>(c.items.size())), 0) << c.what;
    const auto one = sent();
    ASSERT_EQ(one.size(), 1u) << c.what;
    EXPECT_EQ(one[0].toSwitch, c.toSwitch) << c.what;
  }
}

TEST_F(RFDispatchTest, OperationsReachTheirSidesInOrder) {
  void* h = rf(true);
  const RFConfigItem items[1] = {{1, 1, 200, 0}};
  const uint8_t message[4] = {1, 2, 3, 4};
  struct Case {
    const char* what;
    std::function<int32_t()> call;
    std::vector<std::pair<uint32_t, bool>> expected;  // (code, to the switch)
  };
  // With the switch attached, sendMessage reaches both sides, transceiver first. Switches stay on
  // the transceiver and reservable switches go only to the switch. Zero counts return 0 and send
  // nothing, where the transceiver-only handle in RFConfigTest refuses zero gains and zero
  // reservable switches.
  const std::vector<Case> cases = {
      {"sendMessage reaches both", [&] { return RFConfigV1_sendMessage(h, message, 4, 1); },
       {{kSendRfMessage, false}, {kSendRfMessage, true}}},
      {"setSwitches stays on the transceiver", [&] { return RFConfigV1_setSwitches(h, items, 1); },
       {{kSetRfSwitches, false}}},
      {"setReservableSwitches goes to the switch", [&] { return RFConfigV1_setReservableSwitches(h, items, 1, 3); },
       {{kSetRfReservableSwitches, true}}},
      {"setReservableSwitches without items sends nothing",
       [&] { return RFConfigV1_setReservableSwitches(h, items, 0, 3); }, {}},
      {"setGains without items sends nothing", [&] { return RFConfigV1_setGains(h, items, 0); }, {}},
      {"setSettlingAfterIO without items sends nothing", [&] { return RFConfigV1_setSettlingAfterIO(h, nullptr, 0); },
       {}},
  };
  for (const Case& c : cases) {
    vqsim_clearRequestLog();
    EXPECT_EQ(c.call(), 0) << c.what;
    std::vector<std::pair<uint32_t, bool>> got;
    for (const Sent& s : sent()) {
      got.emplace_back(s.code, s.toSwitch);
    }
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

TEST_F(RFDispatchTest, NullItemsAreRefusedBeforeAnyRequest) {
  void* h = rf(true);
  // Null items are refused with two different codes depending on the export. An empty log shows
  // that neither side was reached.
  EXPECT_EQ(RFConfigV1_setGains(h, nullptr, 2), kNullForCApi);
  EXPECT_EQ(RFConfigV1_setSettlingAfterIO(h, nullptr, 2), kInvalidParameter);
  EXPECT_EQ(vqsim_requestLogSize(), 0u);
}

TEST_F(RFDispatchTest, AFailingFirstSideEndsTheOperation) {
  void* h = rf(true);
  const RFConfigItem gains[2] = {{1, 2, 3, 0}, {2, 1, 200, 0}};
  const uint8_t message[4] = {};
  // Every request with these codes now fails, so the transceiver's request, which goes first,
  // fails. The switch is never asked.
  ASSERT_EQ(vqsim_setKernelStatus(kSetRfGains, kDriverFault), 0);
  ASSERT_EQ(vqsim_setKernelStatus(kSendRfMessage, kDriverFault), 0);
  EXPECT_EQ(RFConfigV1_setGains(h, gains, 2), kDriverFault);
  EXPECT_EQ(RFConfigV1_sendMessage(h, message, 4, 1), kDriverFault);
  EXPECT_EQ(sent(), (std::vector<Sent>{{kSetRfGains, false, {}}, {kSendRfMessage, false, {}}}));

  // The switch failing leaves the transceiver's part applied.
  ASSERT_EQ(vqsim_setKernelStatus(kSetRfGains, 0), 0);
  // Queued replies are used in order. The transceiver's request gets 0 and the switch's gets the
  // fault, which is returned. Nothing undoes the gains already applied on the transceiver.
  const int32_t answers[2] = {0, kDriverFault};
  for (int32_t answer : answers) {
    ASSERT_EQ(vqsim_queueReply(kSetRfGains, &answer, sizeof answer), 0);
  }
  vqsim_clearRequestLog();
  EXPECT_EQ(RFConfigV1_setGains(h, gains, 2), kDriverFault);
  EXPECT_EQ(sent(), (std::vector<Sent>{{kSetRfGains, false, {}}, {kSetRfGains, true, {}}}));
}

TEST_F(RFDispatchTest, WithoutTheSwitchTheTransceiverTakesEverything) {
  // Without the auxSwitch object in the context, every request goes to the transceiver.
  void* h = rf(false);
  const RFConfigItem gains[2] = {{1, 1, 200, 0}, {2, 2, 3, 0}};
  const uint8_t message[4] = {};
  ASSERT_EQ(RFConfigV1_setGains(h, gains, 2), 0);
  ASSERT_EQ(RFConfigV1_sendMessage(h, message, 4, 1), 0);
  ASSERT_EQ(RFConfigV1_setReservableSwitches(h, gains, 2, 0), 0);
  const auto all = sent();
  ASSERT_EQ(all.size(), 3u);
  for (const Sent& s : all) {
    EXPECT_FALSE(s.toSwitch);
  }
  // Item {1,1,200} would go to the switch if one were attached. Here it stays in the transceiver's
  // record, ahead of {2,2,3}.
  EXPECT_EQ(pointee(0, "gains"), itemBytes({itemRecord(1, 1, 200), itemRecord(2, 2, 3)}));
}

}  // namespace
}  // namespace vqtest
