// List mode of a transceiver with the 8277 LO module (a composite over both
// modules) and with the 8257 LO module (the null object).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "status/errors/HandleConverters.h"
#include "tests/support/ContextOwner.h"
#include "listmode/ListModeHALImpl/ListModeHALInterface.h"
#include "tests/listmode/ListModeTestSupport.h"
#include "tests/routing/RouteStandIn.h"
#include "vqsim.h"

namespace {

// The companion's name; it is also the device name in the request log and in the simulator calls.
constexpr const char* kLoName = "vqsimlo0";

class ListModeCompanionTest : public vqtest::ListModeHostFixture {
 protected:
  void openWithLo() {
    ASSERT_TRUE(vqtest::RouteStandIn::present().ready());
    char lo[2048] = {};
    ASSERT_EQ(vqsim_addCompanion(VQSIM_COMPANION_LO_8277, kLoName, 9, lo, sizeof lo), 0);
    ASSERT_NO_FATAL_FAILURE(open(std::string(", ") + lo));
  }
  // The devices that got the request code, in order.
  static std::vector<std::string> devicesOf(uint32_t wanted) {
    // Keeps, in log order, the device name of each logged request whose code matches.
    std::vector<std::string> devices;
    for (size_t i = 0; i < vqsim_requestLogSize(); ++i) {
      uint32_t code = 0;
      char name[64] = {};
      EXPECT_EQ(vqsim_requestLogEntry(i, &code, nullptr, 0, nullptr, nullptr), 0);
      EXPECT_EQ(vqsim_requestLogDevice(i, name, sizeof name), 0);
      if (code == wanted) devices.emplace_back(name);
    }
    return devices;
  }
};

TEST_F(ListModeCompanionTest, AListRunsOnTheTransceiverAndThe8277Together) {
  declareListFifo();
  ASSERT_NO_FATAL_FAILURE(openWithLo());
  // The LO module's traits change only after the sessions were built.
  ASSERT_EQ(vqsim_listModeSetTraits(kLoName, 100, 1), 0);
  ListModeTraits traits{};
  ASSERT_EQ(listmode_getTraits(list, &traits), 0);
  EXPECT_EQ(traits.limit, 5000);  // read when the sessions were built
  EXPECT_EQ(traits.isPresent, 1u);

  const uint32_t ticket = recordList(2);
  // This request reached the transceiver, then the LO module, twice over.
  EXPECT_EQ(devicesOf(0x205204), (std::vector<std::string>{resourceName, kLoName, resourceName, kLoName}));
  const std::vector<uint64_t> words = {vqtest::listWord(VQSIM_LIST_WORD_COMMIT, 0, false, 0),
                                       vqtest::listWord(VQSIM_LIST_WORD_COMMIT, 1, false, 1), 0, 0, 0, 0, 0, 0};
  const uint64_t s = ~uint64_t{0};
  // Each module's 8 padded words are followed by two all-ones separators, making 20 words in all.
  std::vector<uint64_t> joined = words;
  joined.insert(joined.end(), {s, s});
  joined.insert(joined.end(), words.begin(), words.end());
  joined.insert(joined.end(), {s, s});
  EXPECT_EQ(listOf(ticket), joined);

  ASSERT_EQ(listmode_deployList(list, ticket), 0);
  // The deploy writes the same words into both modules' list FIFOs.
  EXPECT_EQ(takeFromFifo(resourceName, 8), words);
  EXPECT_EQ(takeFromFifo(kLoName, 8), words);
  // Clearing the log makes `devicesOf` below see only the initiate's requests.
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  ASSERT_EQ(listmode_initiate(list), 0);
  // The LO module is reached first, as in the composite's fan-out.
  EXPECT_EQ(devicesOf(0x205201), (std::vector<std::string>{kLoName, resourceName}));
  EXPECT_EQ(takeFromFifo(kLoName, 8), words);

  bool done = true;
  ASSERT_EQ(vqsim_listModeAdvance(resourceName.c_str(), 2), 0);
  ASSERT_EQ(listmode_readListIsDone(list, &done), 0);
  // The transceiver has run its two steps, but the pair is done only once both members are done.
  EXPECT_FALSE(done);  // the LO module's list still runs
  ASSERT_EQ(vqsim_listModeAdvance(kLoName, 2), 0);
  ASSERT_EQ(listmode_readListIsDone(list, &done), 0);
  EXPECT_TRUE(done);

  const ListModeScheme scheme{LISTMODE_SCHEME_COMPOSITE_2};
  ASSERT_EQ(listmode_deployCompositeListModeScheme(list, &scheme), 0);
  EXPECT_EQ(listmode_sendMessage(list, ticket, 0), 0);  // records the routes between the modules
  // The scheme has already been deployed, so a second deploy is refused.
  EXPECT_EQ(listmode_deployCompositeListModeScheme(list, &scheme), -1074097800);
  uint32_t word = 0;
  uint64_t value = 0;
  // Device status is refused on the pair.
  EXPECT_EQ(listmode_readDeviceStatus(list, &word, &value, &value), -1074097800);
}

TEST_F(ListModeCompanionTest, WithoutTheListFifoThe8277PairIsNotPresent) {
  // Adding the LO companion does not make up for the missing list FIFO.
  ASSERT_NO_FATAL_FAILURE(openWithLo());
  ListModeTraits traits{7, 7};
  ASSERT_EQ(listmode_getTraits(list, &traits), 0);
  EXPECT_EQ(traits.isPresent, 0u);
}

// The 8257 LO module has no list mode: its null object answers an idle,
// finished list and succeeds without touching the hardware.
TEST(ListModeNullTest, The8257ObjectSucceedsWithoutEffect) {
  vq8217hal::ListModeHALForNotSupportedWith8257 object;
  vqtest::ContextOwner owner;
  void* handle = nullptr;
  // Opens a list-mode handle over the null object, with the context held by `owner`.
  ASSERT_EQ(listmode_open(nullptr, owner.hand(static_cast<listmodehal::ListModeHALInterface*>(&object)), &handle), 0);
  ListModeTraits traits{};
  ASSERT_EQ(listmode_getTraits(handle, &traits), 0);
  EXPECT_EQ(traits.limit, 1);
  EXPECT_EQ(traits.isPresent, 1u);
  uint32_t ticket = 9;
  // The ticket is overwritten with 0, not kept at 9.
  ASSERT_EQ(listmode_createConfigurationList(handle, &ticket), 0);
  EXPECT_EQ(ticket, 0u);
  bool done = false;
  ASSERT_EQ(listmode_readListIsDone(handle, &done), 0);
  EXPECT_TRUE(done);
  uint64_t step = 9;
  ASSERT_EQ(listmode_readStepInProgress(handle, &step), 0);
  EXPECT_EQ(step, 0u);
  uint32_t word = 9;
  uint64_t first = 9;
  uint64_t second = 9;
  ASSERT_EQ(listmode_readDeviceStatus(handle, &word, &first, &second), 0);
  EXPECT_EQ(word, 9u);  // left unwritten
  uint64_t count = 9;
  ASSERT_EQ(listmode_debugGetConfigurationList(handle, 0, nullptr, &count), 0);
  // The count keeps its 9: nothing is written back.
  EXPECT_EQ(count, 9u);
  // Each call is made once, and every one succeeds.
  for (int32_t code : {listmode_initiate(handle), listmode_abort(handle), listmode_startCommitSnooping(handle, 3),
                       listmode_stopCommitSnooping(handle, 3), listmode_deployList(handle, 3),
                       listmode_sendMessage(handle, 3, 4)}) {
    EXPECT_EQ(code, 0);
  }
  listmode_close(handle);
}

}  // namespace
