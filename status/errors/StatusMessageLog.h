// Status message log: collects statuses that an operation must not stop at
// (errors and warnings in separate first-in-first-out queues) and later hands
// them one by one to a reporter, errors before warnings, each kind in the
// order it was posted. A log is used by the thread that built it.
#pragma once
#include "status/errors/Status.h"

namespace sdiStatusHandling {

class iStatusMessage;

// Receives reported messages; implemented by the code that drains a log. It
// reads each message through the message's status.
class iStatusMessageReporter {
 public:
  virtual void report(const iStatusMessage& message) = 0;

 protected:
  ~iStatusMessageReporter() = default;
};

class StatusMessageQueue;

// One queued message. It links to the next message of its queue, so it is in
// at most one queue at a time.
class iStatusMessage {
 public:
  iStatusMessage() noexcept = default;
  virtual ~iStatusMessage() = default;
  iStatusMessage(const iStatusMessage&) = delete;
  iStatusMessage& operator=(const iStatusMessage&) = delete;

  virtual bool isSuccess() const noexcept = 0;
  virtual bool isWarning() const noexcept = 0;
  virtual bool isError() const noexcept = 0;
  // Hands this message to the reporter.
  virtual void report(iStatusMessageReporter& reporter) const = 0;
  // The status the message carries.
  virtual const vqerr::Status& status() const noexcept = 0;

 private:
  friend class StatusMessageQueue;
  iStatusMessage* next_ = nullptr;
};

namespace err {

// A message holding a copy of a posted status.
class StatusMessage : public iStatusMessage {
 public:
  StatusMessage() noexcept = default;
  ~StatusMessage() override = default;

  bool isSuccess() const noexcept override { return status_.code == 0; }
  bool isWarning() const noexcept override { return status_.code > 0; }
  bool isError() const noexcept override { return status_.code < 0; }
  void report(iStatusMessageReporter& reporter) const override { reporter.report(*this); }
  const vqerr::Status& status() const noexcept override { return status_; }
  vqerr::Status& status() noexcept { return status_; }

 private:
  vqerr::Status status_;
};

}  // namespace err

// Intrusive first-in-first-out queue of messages; it does not own them.
class StatusMessageQueue {
 public:
  StatusMessageQueue() noexcept = default;
  virtual ~StatusMessageQueue() = default;
  StatusMessageQueue(const StatusMessageQueue&) = delete;
  StatusMessageQueue& operator=(const StatusMessageQueue&) = delete;

  // Appends at the tail; the message's link is cleared first.
  void push(iStatusMessage* message) noexcept;
  // Removes and returns the head, or null when empty.
  iStatusMessage* pop() noexcept;
  iStatusMessage* front() const noexcept { return head_; }
  bool isEmpty() const noexcept { return head_ == nullptr; }

 private:
  iStatusMessage* head_ = nullptr;
  iStatusMessage* tail_ = nullptr;
};

class iStatusMessageLog {
 public:
  virtual ~iStatusMessageLog() = default;
  // Takes ownership of an accepted message (one made with new); true when
  // accepted. A refused message stays with the caller.
  virtual bool addMessage(iStatusMessage* message) noexcept = 0;
  virtual bool isEmpty() const noexcept = 0;
};

class iStatusMessageLogReporting {
 public:
  virtual ~iStatusMessageLogReporting() = default;
  virtual bool isEmpty() const noexcept = 0;
  // Reports and destroys every queued message: errors first, then warnings.
  virtual void reportAll(iStatusMessageReporter& reporter) = 0;
  // Reports and destroys the oldest error, or else the oldest warning.
  virtual void reportOne(iStatusMessageReporter& reporter) = 0;
};

// The log owns the messages it accepted; messages still queued when it is
// destroyed are destroyed with it.
class StatusMessageLog : public iStatusMessageLog, public iStatusMessageLogReporting {
 public:
  StatusMessageLog() noexcept = default;
  ~StatusMessageLog() override;
  StatusMessageLog(const StatusMessageLog&) = delete;
  StatusMessageLog& operator=(const StatusMessageLog&) = delete;

  // Null: false. An error or a warning is queued (true); a success message
  // is destroyed at once (true); a message that is none of these is refused.
  bool addMessage(iStatusMessage* message) noexcept override;
  bool isEmpty() const noexcept override;
  void reportAll(iStatusMessageReporter& reporter) override;
  void reportOne(iStatusMessageReporter& reporter) override;

 private:
  // Reports the head of queue, then removes and destroys it. If the reporter
  // throws, the message stays queued.
  static void reportHead(StatusMessageQueue& queue, iStatusMessageReporter& reporter);

  StatusMessageQueue errors_;
  StatusMessageQueue warnings_;
};

// Posts a copy of status (code and text) to the log without throwing.
// Returns what addMessage answered; false as well when the message cannot be
// allocated (the status is then lost to the log).
bool postStatusMessage(iStatusMessageLog& log, const vqerr::Status& status) noexcept;

}  // namespace sdiStatusHandling
