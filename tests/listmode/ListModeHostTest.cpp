// A host runs whole lists on the simulated transceiver through device_open,
// device_getContext (22) and the listmode_ family.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/listmode/ListModeTestSupport.h"
#include "vqsim.h"

namespace {

using vqtest::listWord;

class ListModeHostTest : public vqtest::ListModeHostFixture {};

TEST_F(ListModeHostTest, RecordsDeploysAndStepsAWholeList) {
  // Declaring the list FIFO before open is what makes list mode present.
  declareListFifo();
  ASSERT_NO_FATAL_FAILURE(open());
  ListModeTraits traits{};
  ASSERT_EQ(listmode_getTraits(list, &traits), 0);
  EXPECT_EQ(traits.limit, 5000);
  EXPECT_EQ(traits.isPresent, 1u);

  uint32_t ticket = 99;
  ASSERT_EQ(listmode_createConfigurationList(list, &ticket), 0);
  // The first list takes ticket 0.
  EXPECT_EQ(ticket, 0u);
  ASSERT_EQ(listmode_startCommitSnooping(list, ticket), 0);
  // Step 0 commits and then raises an event; step 1 waits for a trigger and then commits. The
  // compiled words keep this call order.
  ASSERT_EQ(listmode_setListStepUnderCompile(list, ticket, 0), 0);
  ASSERT_EQ(listmode_commit(list), 0);
  ASSERT_EQ(listmode_generateListEvent(list, ticket, true), 0);
  ASSERT_EQ(listmode_setListStepUnderCompile(list, ticket, 1), 0);
  ASSERT_EQ(listmode_waitForListTrigger(list, ticket, false), 0);
  ASSERT_EQ(listmode_commit(list), 0);
  ASSERT_EQ(listmode_stopCommitSnooping(list, ticket), 0);

  // The compiled words, padded to the FIFO's granule of 8.
  const std::vector<uint64_t> expected{listWord(VQSIM_LIST_WORD_COMMIT, 0, false, 0),
                                       listWord(VQSIM_LIST_WORD_EVENT, 0, true, 1),
                                       listWord(VQSIM_LIST_WORD_WAIT_TRIGGER, 1, false, 2),
                                       listWord(VQSIM_LIST_WORD_COMMIT, 1, false, 3),
                                       0, 0, 0, 0};
  EXPECT_EQ(listOf(ticket), expected);

  // The deploy itself writes the 8 words into the FIFO.
  ASSERT_EQ(listmode_deployList(list, ticket), 0);
  EXPECT_EQ(takeFromFifo(resourceName, 8), expected);  // deployed in order

  // Each initiate hands the same words to the FPGA again.
  for (uint64_t iteration = 1; iteration <= 2; ++iteration) {
    ASSERT_EQ(listmode_initiate(list), 0);
    EXPECT_EQ(takeFromFifo(resourceName, 8), expected);
    bool done = true;
    ASSERT_EQ(listmode_readListIsDone(list, &done), 0);
    // A freshly initiated list is not done before the simulator advances.
    EXPECT_FALSE(done);
    // One step forward leaves the list on step 1; a second step finishes it.
    ASSERT_EQ(vqsim_listModeAdvance(resourceName.c_str(), 1), 0);
    uint64_t step = 0;
    ASSERT_EQ(listmode_readStepInProgress(list, &step), 0);
    EXPECT_EQ(step, 1u);
    ASSERT_EQ(vqsim_listModeAdvance(resourceName.c_str(), 1), 0);
    ASSERT_EQ(listmode_readListIsDone(list, &done), 0);
    EXPECT_TRUE(done);
    uint64_t iterations = 0;
    ASSERT_EQ(listmode_readIterationInProgress(list, &iterations), 0);
    // The iteration count rises by one per initiate, so it is 1 and then 2.
    EXPECT_EQ(iterations, iteration);
  }

  uint32_t word = 7;
  uint64_t first = 7;
  uint64_t second = 7;
  // Read after the two runs; every output starts at 7, so each is shown to be overwritten.
  ASSERT_EQ(listmode_readDeviceStatus(list, &word, &first, &second), 0);
  EXPECT_EQ(word, 0u);
  EXPECT_EQ(first, 2u);
  EXPECT_EQ(second, 2u);

  ListSettings settings{};
  // Fills the settings with 0xA0 to 0xAF, so each byte can be told apart.
  for (uint8_t i = 0; i < 16; ++i) settings.bytes[i] = static_cast<uint8_t>(0xA0 + i);
  ASSERT_EQ(listmode_deployListSettings(list, &settings), 0);
  vqsim_ListModeState state{};
  ASSERT_EQ(vqsim_listModeState(resourceName.c_str(), &state), 0);
  // The simulator holds exactly the 16 bytes deployed.
  EXPECT_EQ(0, std::memcmp(state.settings, settings.bytes, 16));

  // abort keeps the deployed list: initiate runs again without a deploy.
  ASSERT_EQ(listmode_abort(list), 0);
  // No deploy comes in between, yet the FIFO again gets the same 8 words.
  ASSERT_EQ(listmode_initiate(list), 0);
  EXPECT_EQ(takeFromFifo(resourceName, 8), expected);
}

TEST_F(ListModeHostTest, ListFifoPropertiesAreSetAndTheOpeningPathIsSent) {
  declareListFifo();
  ASSERT_NO_FATAL_FAILURE(open());
  // The path request named the device's interface (2401 for "ai/0") and the list-mode block.
  bool found = false;
  for (size_t i = 0; i < vqsim_requestLogSize(); ++i) {
    uint32_t code = 0;
    ASSERT_EQ(vqsim_requestLogEntry(i, &code, nullptr, 0, nullptr, nullptr), 0);
    // Only entries with the path request's code are checked; the others are skipped.
    if (code != 0x205203) continue;
    uint8_t ids[8] = {};
    size_t size = 0;
    // Reads back the bytes the request pointed to under "ids".
    ASSERT_EQ(vqsim_requestLogPointee(i, "ids", ids, sizeof ids, &size), 0);
    const uint8_t expected[8] = {0x61, 0x09, 0, 0, 0x64, 0x09, 0, 0};
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(0, std::memcmp(ids, expected, 8));
    found = true;
  }
  EXPECT_TRUE(found);
}

TEST_F(ListModeHostTest, WithoutAListFifoListModeIsNotPresent) {
  ASSERT_NO_FATAL_FAILURE(open());
  ListModeTraits traits{7, 7};
  ASSERT_EQ(listmode_getTraits(list, &traits), 0);
  EXPECT_EQ(traits.limit, 0);
  // Without a list FIFO, the limit is 0 and list mode is absent.
  EXPECT_EQ(traits.isPresent, 0u);
  uint32_t ticket = 42;
  EXPECT_EQ(listmode_createConfigurationList(list, &ticket), -1074100464);
  // The refused create leaves the ticket untouched.
  EXPECT_EQ(ticket, 42u);
  EXPECT_EQ(listmode_initiate(list), -1074100464);
  const ListModeScheme none{0};
  // Deploying scheme 0 still succeeds when list mode is absent.
  EXPECT_EQ(listmode_deployCompositeListModeScheme(list, &none), 0);
}

TEST_F(ListModeHostTest, TheGenerationSideUsesItsOwnListFifo) {
  declareListFifo();  // the acquisition side's FIFO only
  ASSERT_NO_FATAL_FAILURE(open("", "ao/0"));
  ListModeTraits traits{};
  ASSERT_EQ(listmode_getTraits(list, &traits), 0);
  // The acquisition FIFO alone does not serve the generation device.
  EXPECT_EQ(traits.isPresent, 0u);
  // The list and the device are closed and cleared before the same members are reopened.
  listmode_close(list);
  list = nullptr;
  device_close(device);
  device = nullptr;

  // Declares the generation side's own list FIFO, from host to target, with a depth of 8.
  ASSERT_EQ(vqsim_fifoDeclare("list mode.gen.fifo 0", 7, VQSIM_FIFO_HOST_TO_TARGET, 8), 0);
  ASSERT_NO_FATAL_FAILURE(open("", "ao/0"));
  ASSERT_EQ(listmode_getTraits(list, &traits), 0);
  EXPECT_EQ(traits.isPresent, 1u);
}

TEST_F(ListModeHostTest, PresenceComesFromTheKernelTraits) {
  declareListFifo();
  ASSERT_EQ(vqsim_listModeSetTraits(resourceName.c_str(), 12, 0), 0);
  ASSERT_NO_FATAL_FAILURE(open());
  ListModeTraits traits{};
  ASSERT_EQ(listmode_getTraits(list, &traits), 0);
  EXPECT_EQ(traits.limit, 12);
  // The kernel traits give a limit of 12 but mark list mode absent, and the handle follows them.
  EXPECT_EQ(traits.isPresent, 0u);
  // With list mode absent, commit is refused with the same code as the other refused calls.
  EXPECT_EQ(listmode_commit(list), -1074100464);
}

}  // namespace
