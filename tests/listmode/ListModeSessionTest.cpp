// The list-mode session's rules: tickets, the snooping state, deploying and
// initiating, and its refusals, through the listmode_ family.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/listmode/ListModeTestSupport.h"
#include "vqsim.h"

namespace {

constexpr int32_t kNotFound = -52006;
constexpr int32_t kInvalid = -52005;
constexpr int32_t kEmptyList = -1074097818;

class ListModeSessionTest : public vqtest::ListModeHostFixture {
 protected:
  void SetUp() override {
    ListModeHostFixture::SetUp();
    declareListFifo();
    ASSERT_NO_FATAL_FAILURE(open());
  }
  uint32_t create() {
    uint32_t ticket = 99;
    EXPECT_EQ(listmode_createConfigurationList(list, &ticket), 0);
    return ticket;
  }
};

TEST_F(ListModeSessionTest, TicketsCountUpAndReuseOnlyTheHighest) {
  EXPECT_EQ(create(), 0u);
  EXPECT_EQ(create(), 1u);
  EXPECT_EQ(create(), 2u);
  ASSERT_EQ(listmode_deleteConfigurationList(list, 2), 0);
  EXPECT_EQ(create(), 2u);
  ASSERT_EQ(listmode_deleteConfigurationList(list, 0), 0);
  EXPECT_EQ(create(), 3u);
  EXPECT_EQ(listmode_deleteConfigurationList(list, 0), kNotFound);
}

TEST_F(ListModeSessionTest, OnlyTheSnoopedTicketIsActive) {
  for (int i = 0; i < 6; ++i) create();
  EXPECT_EQ(listmode_stopCommitSnooping(list, 3), kInvalid);  // nothing snooped
  ASSERT_EQ(listmode_startCommitSnooping(list, 3), 0);
  EXPECT_EQ(listmode_startCommitSnooping(list, 5), kInvalid);
  EXPECT_EQ(listmode_startCommitSnooping(list, 9), kNotFound);  // existence first
  EXPECT_EQ(listmode_stopCommitSnooping(list, 5), kInvalid);
  EXPECT_EQ(listmode_setListStepUnderCompile(list, 5, 1), kInvalid);
  EXPECT_EQ(listmode_generateListEvent(list, 5, true), kInvalid);
  EXPECT_EQ(listmode_deleteConfigurationList(list, 3), -52031);
  EXPECT_EQ(listmode_deleteConfigurationList(list, 5), 0);
  ASSERT_EQ(listmode_stopCommitSnooping(list, 3), 0);
  EXPECT_EQ(listmode_deleteConfigurationList(list, 3), 0);
}

TEST_F(ListModeSessionTest, DeployAndInitiateNeedAListWithWords) {
  const uint32_t empty = create();
  EXPECT_EQ(listmode_deployList(list, empty), kEmptyList);
  EXPECT_EQ(listmode_deployList(list, 77), kNotFound);
  EXPECT_EQ(listmode_initiate(list), kEmptyList);

  const uint32_t ticket = recordList(3);
  ASSERT_EQ(listmode_deployList(list, ticket), 0);
  ASSERT_EQ(listmode_initiate(list), 0);
  // Deleting the deployed list withdraws it.
  ASSERT_EQ(listmode_deleteConfigurationList(list, ticket), 0);
  EXPECT_EQ(listmode_initiate(list), kEmptyList);

  // A FIFO that cannot take exactly the list's length is refused (the
  // simulated FIFO grants whole multiples of 8 elements).
  const uint32_t odd = create();
  const uint64_t words[3] = {1, 2, 3};
  ASSERT_EQ(listmode_debugSetConfigurationList(list, odd, words, 3), 0);
  EXPECT_EQ(listmode_deployList(list, odd), -52003);
}

TEST_F(ListModeSessionTest, ZeroCompiledWordsEmptyTheListWithoutAWordsRequest) {
  const uint32_t ticket = create();
  const uint64_t words[2] = {5, 6};
  ASSERT_EQ(listmode_debugSetConfigurationList(list, ticket, words, 2), 0);
  ASSERT_EQ(listmode_startCommitSnooping(list, ticket), 0);
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  ASSERT_EQ(listmode_stopCommitSnooping(list, ticket), 0);
  EXPECT_TRUE(listOf(ticket).empty());
  for (size_t i = 0; i < vqsim_requestLogSize(); ++i) {
    uint32_t code = 0;
    ASSERT_EQ(vqsim_requestLogEntry(i, &code, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_NE(code, 0x205209u);
  }
}

// The driver's word count sizes the list: the words request asks for exactly
// that many, into the list's storage.
TEST_F(ListModeSessionTest, TheListTakesTheDriversWordCount) {
  const uint32_t ticket = create();
  const uint64_t words[2] = {5, 6};
  ASSERT_EQ(listmode_debugSetConfigurationList(list, ticket, words, 2), 0);
  ASSERT_EQ(listmode_startCommitSnooping(list, ticket), 0);
  ASSERT_EQ(listmode_setListStepUnderCompile(list, ticket, 0), 0);
  ASSERT_EQ(listmode_commit(list), 0);
  const uint32_t counted[2] = {3, 0};
  ASSERT_EQ(vqsim_queueReply(0x205208, counted, sizeof counted), 0);
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  ASSERT_EQ(listmode_stopCommitSnooping(list, ticket), 0);
  EXPECT_EQ(listOf(ticket).size(), 3u);
  std::vector<uint32_t> codes;
  for (size_t i = 0; i < vqsim_requestLogSize(); ++i) {
    uint32_t code = 0;
    uint8_t in[16] = {};
    size_t inSize = 0;
    ASSERT_EQ(vqsim_requestLogEntry(i, &code, in, sizeof in, &inSize, nullptr), 0);
    codes.push_back(code);
    if (code == 0x205209u) {
      uint32_t requested = 0;
      std::memcpy(&requested, in + 8, sizeof requested);
      EXPECT_EQ(requested, 3u);
    }
  }
  EXPECT_EQ(codes, (std::vector<uint32_t>{0x205207, 0x205208, 0x205209}));
}

// Once the driver stopped, the snooping is over also when the count or the
// words cannot be read: a second stop is refused and sends nothing.
TEST_F(ListModeSessionTest, AFailedWordCountStillEndsTheSnooping) {
  const uint32_t ticket = create();
  const uint64_t words[2] = {5, 6};
  ASSERT_EQ(listmode_debugSetConfigurationList(list, ticket, words, 2), 0);
  const uint32_t counted[2] = {3, 0};
  for (const uint32_t failing : {0x205208u, 0x205209u}) {
    SCOPED_TRACE(failing);
    ASSERT_EQ(listmode_startCommitSnooping(list, ticket), 0);
    ASSERT_EQ(listmode_setListStepUnderCompile(list, ticket, 0), 0);
    ASSERT_EQ(listmode_commit(list), 0);
    if (failing == 0x205209u) {
      ASSERT_EQ(vqsim_queueReply(0x205208, counted, sizeof counted), 0);
    }
    ASSERT_EQ(vqsim_setKernelStatus(failing, -52008), 0);
    EXPECT_EQ(listmode_stopCommitSnooping(list, ticket), -52008);
    ASSERT_EQ(vqsim_setKernelStatus(failing, 0), 0);
    // A failed count leaves the list as it was; failed words leave it at
    // the driver's count.
    EXPECT_EQ(listOf(ticket).size(), failing == 0x205208u ? 2u : 3u);
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
    EXPECT_EQ(listmode_stopCommitSnooping(list, ticket), kInvalid);
    EXPECT_EQ(listmode_setListStepUnderCompile(list, ticket, 1), kInvalid);
    EXPECT_EQ(vqsim_requestLogSize(), 0u);
  }
  EXPECT_EQ(listmode_startCommitSnooping(list, ticket), 0);  // idle again
  // A kernel refusal of the start leaves the session idle.
  ASSERT_EQ(listmode_stopCommitSnooping(list, ticket), 0);
  ASSERT_EQ(vqsim_setKernelStatus(0x205205, -52010), 0);
  EXPECT_EQ(listmode_startCommitSnooping(list, ticket), -52010);
  EXPECT_EQ(listmode_stopCommitSnooping(list, ticket), kInvalid);
}

// The list takes the driver's word count before the words are asked for,
// and the driver writes them into it: a words request that fails leaves the
// list at that count, its earlier words kept up to it, new words 0, and what
// the driver wrote before it failed. The same request answered with success
// leaves the compiled words.
TEST_F(ListModeSessionTest, AFailedWordsRequestLeavesTheListAtTheDriversCount) {
  const uint64_t committed = vqtest::listWord(VQSIM_LIST_WORD_COMMIT, 0, false, 0);
  struct Case {
    uint32_t count;  // the driver's answer to the count request
    int32_t wordsStatus;
    std::vector<uint64_t> list;
  };
  // With a count beyond the words it compiled the driver writes none.
  for (const Case& c : {Case{9, -52008, {5, 6, 0, 0, 0, 0, 0, 0, 0}}, Case{1, -52008, {committed}},
                        Case{1, 0, {committed}}}) {
    SCOPED_TRACE(std::to_string(c.count) + " words, status " + std::to_string(c.wordsStatus));
    const uint32_t ticket = create();
    const uint64_t words[2] = {5, 6};
    ASSERT_EQ(listmode_debugSetConfigurationList(list, ticket, words, 2), 0);
    ASSERT_EQ(listmode_startCommitSnooping(list, ticket), 0);
    ASSERT_EQ(listmode_setListStepUnderCompile(list, ticket, 0), 0);
    ASSERT_EQ(listmode_commit(list), 0);
    const uint32_t counted[2] = {c.count, 0};
    ASSERT_EQ(vqsim_queueReply(0x205208, counted, sizeof counted), 0);
    ASSERT_EQ(vqsim_setKernelStatus(0x205209, c.wordsStatus), 0);
    EXPECT_EQ(listmode_stopCommitSnooping(list, ticket), c.wordsStatus);
    ASSERT_EQ(vqsim_setKernelStatus(0x205209, 0), 0);
    EXPECT_EQ(listOf(ticket), c.list);
    ASSERT_EQ(listmode_deleteConfigurationList(list, ticket), 0);
  }
}

TEST_F(ListModeSessionTest, DebugListCopiesFollowTheCountRules) {
  const uint32_t ticket = create();
  const uint64_t words[3] = {10, 20, 30};
  ASSERT_EQ(listmode_debugSetConfigurationList(list, ticket, words, 3), 0);
  uint64_t buffer[4] = {0, 0, 0, 99};
  uint64_t count = 0;
  ASSERT_EQ(listmode_debugGetConfigurationList(list, ticket, buffer, &count), 0);  // count 0: asks
  EXPECT_EQ(count, 3u);
  count = 2;
  EXPECT_EQ(listmode_debugGetConfigurationList(list, ticket, buffer, &count), -52019);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(buffer[0], 0u);
  count = 4;
  ASSERT_EQ(listmode_debugGetConfigurationList(list, ticket, buffer, &count), 0);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(std::vector<uint64_t>(buffer, buffer + 4), (std::vector<uint64_t>{10, 20, 30, 99}));
  ASSERT_EQ(listmode_debugSetConfigurationList(list, ticket, words, 0), 0);
  EXPECT_TRUE(listOf(ticket).empty());
  EXPECT_EQ(listmode_debugSetConfigurationList(list, ticket, nullptr, 0), kInvalid);
}

TEST_F(ListModeSessionTest, AStandaloneSessionTakesOnlyTheNoneScheme) {
  const ListModeScheme none{LISTMODE_SCHEME_NONE};
  const ListModeScheme composite{LISTMODE_SCHEME_COMPOSITE_1};
  EXPECT_EQ(listmode_deployCompositeListModeScheme(list, &none), 0);
  EXPECT_EQ(listmode_deployCompositeListModeScheme(list, &composite), -52002);
  EXPECT_EQ(listmode_deployCompositeListModeScheme(list, nullptr), kInvalid);
  EXPECT_EQ(listmode_sendMessage(list, 0, 4), 0);
  EXPECT_EQ(listmode_sendExternalDeviceListCompileControlMessage(list, 1), 0);
}

TEST_F(ListModeSessionTest, HandlesAndPointersAreCheckedFirst) {
  void* occupied = list;
  void* context = nullptr;
  ASSERT_EQ(device_getContext(device, DEVICE_CONTEXT_LIST_MODE, 0, &context), 0);
  EXPECT_EQ(listmode_open(nullptr, context, &occupied), kInvalid);
  EXPECT_EQ(occupied, list);
  EXPECT_EQ(listmode_open(nullptr, context, nullptr), kInvalid);

  uint64_t value = 7;
  bool flag = true;
  uint32_t ticket = 7;
  ListModeTraits traits{7, 7};
  EXPECT_EQ(listmode_readStepInProgress(nullptr, &value), kInvalid);
  EXPECT_EQ(listmode_createConfigurationList(nullptr, &ticket), kInvalid);
  EXPECT_EQ(listmode_getTraits(nullptr, &traits), kInvalid);
  EXPECT_EQ(value, 7u);
  EXPECT_EQ(ticket, 7u);
  EXPECT_EQ(traits.limit, 7);
  EXPECT_EQ(listmode_readListIsDone(list, nullptr), kInvalid);
  EXPECT_EQ(listmode_readIsFifoUnderflow(list, nullptr), kInvalid);
  EXPECT_EQ(listmode_createConfigurationList(list, nullptr), kInvalid);
  EXPECT_EQ(listmode_getTraits(list, nullptr), kInvalid);
  EXPECT_EQ(listmode_deployListSettings(list, nullptr), kInvalid);
  EXPECT_EQ(listmode_debugGetConfigurationList(list, 0, nullptr, nullptr), kInvalid);
  uint32_t word = 0;
  EXPECT_EQ(listmode_readDeviceStatus(list, &word, &value, nullptr), kInvalid);
  EXPECT_EQ(listmode_initiate(nullptr), kInvalid);
  ASSERT_EQ(listmode_readIsFifoUnderflow(list, &flag), 0);
  EXPECT_FALSE(flag);

  // The object has one handle; a close leaves it working until the device
  // session closes.
  void* second = nullptr;
  ASSERT_EQ(listmode_open(nullptr, context, &second), 0);
  EXPECT_EQ(second, list);
  listmode_close(second);
  EXPECT_EQ(listmode_commit(second), 0);
  EXPECT_EQ(listmode_commit(list), 0);
  listmode_close(nullptr);
}

}  // namespace
