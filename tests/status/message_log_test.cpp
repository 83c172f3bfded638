/*
 * Tests for StatusMessageLog and StatusMessageQueue: the order in which queued messages are
 * reported, who deletes a message in each case, and that a posted message keeps its own copy of
 * the status. RecordingReporter collects the code and text of each message passed to reportAll or
 * reportOne. CountedMessage bumps a shared counter from its destructor, so a test can see whether
 * the log, the queue or the caller destroyed it. The post helper builds a Status holding only a
 * code and hands it to postStatusMessage.
 */
#include "status/errors/StatusMessageLog.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using sdiStatusHandling::iStatusMessage;
using sdiStatusHandling::iStatusMessageLog;
using sdiStatusHandling::iStatusMessageReporter;
using sdiStatusHandling::postStatusMessage;
using sdiStatusHandling::StatusMessageLog;
using sdiStatusHandling::StatusMessageQueue;

// Records what it is given: each message's code and text.
class RecordingReporter final : public iStatusMessageReporter {
 public:
  // Code and text are stored as values, so entries stay readable after the log destroys the
  // reported message.
  void report(const iStatusMessage& message) override {
    reported.emplace_back(message.status().code, message.status().text());
  }
  std::vector<std::pair<int32_t, std::string>> reported;

  // Projects the recorded pairs onto their codes, so a whole reporting order can be compared in
  // one expectation.
  std::vector<int32_t> codes() const {
    std::vector<int32_t> result;
    for (const auto& entry : reported) result.push_back(entry.first);
    return result;
  }
};

// As the tests below show, the log drops code 0 as a success, treats positive codes as warnings
// and treats negative codes as errors.
bool post(iStatusMessageLog& log, int32_t code) {
  vqerr::Status status;
  status.setCode(code);
  return postStatusMessage(log, status);
}

// A message that counts its destruction and answers as configured.
class CountedMessage final : public iStatusMessage {
 public:
  // The counter is owned by the test and must outlive the message.
  CountedMessage(int32_t code, int* destroyed) : destroyed_(destroyed) { status_.code = code; }
  ~CountedMessage() override { ++*destroyed_; }
  // An undecided message answers false to all three kind checks, which is how the test at 113
  // builds a message of no kind.
  bool isSuccess() const noexcept override { return !undecided_ && status_.code == 0; }
  bool isWarning() const noexcept override { return !undecided_ && status_.code > 0; }
  bool isError() const noexcept override { return !undecided_ && status_.code < 0; }
  void report(iStatusMessageReporter& reporter) const override { reporter.report(*this); }
  const vqerr::Status& status() const noexcept override { return status_; }
  void makeUndecided() { undecided_ = true; }

 private:
  vqerr::Status status_;
  int* destroyed_;
  bool undecided_ = false;
};

TEST(StatusMessageLog, ReportAllGivesErrorsFirstThenWarningsInPostingOrder) {
  StatusMessageLog log;
  EXPECT_TRUE(post(log, 11));
  EXPECT_TRUE(post(log, -21));
  EXPECT_TRUE(post(log, 12));
  EXPECT_TRUE(post(log, -22));
  EXPECT_FALSE(log.isEmpty());

  RecordingReporter reporter;
  log.reportAll(reporter);
  // Errors come first in posting order (-21 then -22), then warnings in posting order (11 then
  // 12).
  EXPECT_EQ(reporter.codes(), (std::vector<int32_t>{-21, -22, 11, 12}));
  EXPECT_TRUE(log.isEmpty());

  // The first reportAll emptied the log, so this call adds nothing and the count stays at 4.
  log.reportAll(reporter);  // nothing left
  EXPECT_EQ(reporter.reported.size(), 4u);
}

TEST(StatusMessageLog, ReportOneTakesTheOldestErrorElseTheOldestWarning) {
  StatusMessageLog log;
  RecordingReporter reporter;
  log.reportOne(reporter);
  EXPECT_TRUE(reporter.reported.empty());

  post(log, 1);
  post(log, 2);
  post(log, -1);
  std::vector<int32_t> expected;
  // -1 was posted last but is the only error, so it comes out first; then warnings 1 and 2 follow
  // in posting order.
  for (int32_t code : {-1, 1, 2}) {
    log.reportOne(reporter);
    expected.push_back(code);
    EXPECT_EQ(reporter.codes(), expected);
  }
  EXPECT_TRUE(log.isEmpty());
  log.reportOne(reporter);
  EXPECT_EQ(reporter.codes(), expected);
}

TEST(StatusMessageLog, SuccessIsAcceptedAndDroppedNullIsRefused) {
  StatusMessageLog log;
  EXPECT_TRUE(post(log, 0));
  EXPECT_TRUE(log.isEmpty());
  EXPECT_FALSE(log.addMessage(nullptr));
  EXPECT_TRUE(log.isEmpty());

  int destroyed = 0;
  // A success is accepted (true) but deleted at once, so the counter is already 1.
  EXPECT_TRUE(log.addMessage(new CountedMessage(0, &destroyed)));
  EXPECT_EQ(destroyed, 1);
}

TEST(StatusMessageLog, AMessageOfNoKindStaysWithTheCaller) {
  int destroyed = 0;
  {
    StatusMessageLog log;
    // The message lives on the stack, so if the log deleted it the destructor would run twice and
    // the count would be 2.
    CountedMessage message(-5, &destroyed);
    message.makeUndecided();
    EXPECT_FALSE(log.addMessage(&message));
    EXPECT_TRUE(log.isEmpty());
  }
  EXPECT_EQ(destroyed, 1);  // by its owner only
}

TEST(StatusMessageLog, QueuedMessagesAreDestroyedWithTheLog) {
  int destroyed = 0;
  {
    StatusMessageLog log;
    log.addMessage(new CountedMessage(-1, &destroyed));
    log.addMessage(new CountedMessage(3, &destroyed));
    log.addMessage(new CountedMessage(-2, &destroyed));
    RecordingReporter reporter;
    log.reportOne(reporter);
    EXPECT_EQ(destroyed, 1);  // a reported message goes at once
    post(log, 4);             // and a posted one is freed too (leak check)
  }
  // The reported -1 plus the two still queued (3 and -2), which the log's destructor deleted.
  EXPECT_EQ(destroyed, 3);
}

TEST(StatusMessageLog, PostedMessageCarriesItsOwnCopyOfTheStatus) {
  StatusMessageLog log;
  std::string original;
  {
    vqerr::Status status;
    status.setCodeWithLocation(-52005, VQERR_LOCATION(vqapalerr_invalidParameter));
    original = status.text();
    ASSERT_TRUE(postStatusMessage(log, status));
    // Changing the caller's status after posting must not reach the queued copy, whose text still
    // equals original.
    status.setJson("{\"changed\":true}");
  }
  RecordingReporter reporter;
  log.reportAll(reporter);
  ASSERT_EQ(reporter.reported.size(), 1u);
  EXPECT_EQ(reporter.reported[0].first, -52005);
  EXPECT_EQ(reporter.reported[0].second, original);
  EXPECT_NE(original.find("vqapalerr_invalidParameter"), std::string::npos);
}

TEST(StatusMessageLog, MessageRefusedByTheLogIsDestroyedByPost) {
  class RefusingLog final : public iStatusMessageLog {
   public:
    // Refuses every message, so the copy made by postStatusMessage stays with it and must be freed
    // there.
    bool addMessage(iStatusMessage*) noexcept override { return false; }
    bool isEmpty() const noexcept override { return true; }
  } log;
  vqerr::Status status;
  status.setCodeWithLocation(-1, VQERR_LOCATION(vqmxl_kErrorSoftwareFault));
  EXPECT_FALSE(postStatusMessage(log, status));  // the leak checker sees a kept message
}

TEST(StatusMessageLog, ReportingInterfaceReachesTheSameLog) {
  StatusMessageLog log;
  // The same object is used through its reporting base, and changes made through either view show
  // in the other.
  sdiStatusHandling::iStatusMessageLogReporting& reporting = log;
  EXPECT_TRUE(reporting.isEmpty());
  post(log, 7);
  EXPECT_FALSE(reporting.isEmpty());
  RecordingReporter reporter;
  reporting.reportAll(reporter);
  EXPECT_EQ(reporter.codes(), (std::vector<int32_t>{7}));
  EXPECT_TRUE(log.isEmpty());
}

TEST(StatusMessageQueue, FirstInFirstOut) {
  int destroyed = 0;
  CountedMessage a(1, &destroyed), b(2, &destroyed), c(3, &destroyed);
  StatusMessageQueue queue;
  EXPECT_TRUE(queue.isEmpty());
  // Popping an empty queue gives nullptr instead of failing.
  EXPECT_EQ(queue.pop(), nullptr);

  queue.push(&a);
  queue.push(&b);
  EXPECT_EQ(queue.front(), &a);
  EXPECT_EQ(queue.pop(), &a);
  EXPECT_EQ(queue.pop(), &b);
  EXPECT_TRUE(queue.isEmpty());

  // After running empty the tail is gone too: a new push starts afresh.
  queue.push(&c);
  EXPECT_EQ(queue.front(), &c);
  EXPECT_EQ(queue.pop(), &c);
  EXPECT_EQ(queue.pop(), nullptr);

  // Pushing clears the message's link: a message still linked in another
  // queue brings nothing along.
  StatusMessageQueue first, second;
  first.push(&a);
  first.push(&b);
  // a is still linked to b in first, but pushing it resets that link, so second pops only a; the
  // queue never deletes anything.
  second.push(&a);
  EXPECT_EQ(second.pop(), &a);
  EXPECT_EQ(second.pop(), nullptr);
  EXPECT_EQ(destroyed, 0);
}

}  // namespace
