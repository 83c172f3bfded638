// A list of any length can be deployed when the list FIFO grants exactly the
// depth asked for (vqsim_fifoSetDepthQuantum): the deploy asks for the list's
// word count and refuses any other depth. The list of 4 words comes from the
// driver's word count and word requests, scripted with their pointed-to bytes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "tests/listmode/ListModeTestSupport.h"
#include "vqsim.h"

namespace {

using vqtest::listWord;

constexpr uint32_t kSnoopedWordCount = 0x00205208;
constexpr uint32_t kReadSnoopedWords = 0x00205209;

class ListModeExactDepthTest : public vqtest::ListModeHostFixture {
 protected:
  // Everything the FPGA finds in the list FIFO (up to 8 words), without waiting.
  std::vector<uint64_t> fifoContents() const {
    std::vector<uint64_t> words(8);
    size_t taken = 0;
    const int32_t result =
        vqsim_fifoTake(resourceName.c_str(), vqtest::kListFifo, words.data(), words.size(), 0, &taken);
    EXPECT_TRUE(result == 0 || result == -ETIMEDOUT) << result;
    words.resize(taken);
    return words;
  }

  // A list whose compiled words the driver hands out as they are (no padding).
  uint32_t compiledList(const std::vector<uint64_t>& words) {
    const uint32_t count[2] = {static_cast<uint32_t>(words.size()), 0};  // result, kernel status
    EXPECT_EQ(vqsim_queueReply(kSnoopedWordCount, count, sizeof count), 0);
    const vqsim_PointeeBytes pointees[] = {{"words", words.data(), words.size() * sizeof(uint64_t)}};
    const int32_t status = 0;
    EXPECT_EQ(vqsim_queueReplyWithPointees(kReadSnoopedWords, &status, sizeof status, pointees, 1), 0);
    uint32_t ticket = 99;
    EXPECT_EQ(listmode_createConfigurationList(list, &ticket), 0);
    EXPECT_EQ(listmode_startCommitSnooping(list, ticket), 0);
    EXPECT_EQ(listmode_stopCommitSnooping(list, ticket), 0);
    EXPECT_EQ(listOf(ticket), words);
    return ticket;
  }

  const std::vector<uint64_t> fourWords{listWord(VQSIM_LIST_WORD_COMMIT, 0, false, 0),
                                        listWord(VQSIM_LIST_WORD_EVENT, 0, true, 1),
                                        listWord(VQSIM_LIST_WORD_COMMIT, 1, false, 2),
                                        listWord(VQSIM_LIST_WORD_WAIT_TRIGGER, 1, false, 3)};
};

TEST_F(ListModeExactDepthTest, AListOfFourWordsIsDeployedAndInitiatedOnAnExactDepthFifo) {
  declareListFifo();
  ASSERT_EQ(vqsim_fifoSetDepthQuantum(vqtest::kListFifo, 1), 0);
  ASSERT_NO_FATAL_FAILURE(open());
  const uint32_t ticket = compiledList(fourWords);

  ASSERT_EQ(listmode_deployList(list, ticket), 0);
  EXPECT_EQ(fifoContents(), fourWords) << "the four words, nothing more";
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(listmode_initiate(list), 0);
    EXPECT_EQ(fifoContents(), fourWords) << "the same host buffer handed over again";
  }
}

TEST_F(ListModeExactDepthTest, TheDepthQuantumDecidesWhetherTheDeployIsRefused) {
  // With the default quantum of 8, four words get a FIFO of 8: refused, nothing written.
  declareListFifo();
  ASSERT_NO_FATAL_FAILURE(open());
  const uint32_t ticket = compiledList(fourWords);
  EXPECT_EQ(listmode_deployList(list, ticket), -52003);
  EXPECT_TRUE(fifoContents().empty());

  // The quantum applies to the configures that follow.
  ASSERT_EQ(vqsim_fifoSetDepthQuantum(vqtest::kListFifo, 1), 0);
  ASSERT_EQ(listmode_deployList(list, ticket), 0);
  EXPECT_EQ(fifoContents(), fourWords);

  EXPECT_EQ(vqsim_fifoSetDepthQuantum("no such fifo", 1), -ENOENT);
  EXPECT_EQ(vqsim_fifoSetDepthQuantum(vqtest::kListFifo, 0), -EINVAL);
  EXPECT_EQ(vqsim_fifoSetDepthQuantum(nullptr, 1), -EINVAL);
}

}  // namespace
