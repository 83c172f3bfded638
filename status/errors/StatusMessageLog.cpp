/*
 * Implements the log's two intrusive queues and their draining: addMessage sorts each message by
 * its kind, and the report methods hand each queue head to the reporter before destroying it.
 * postStatusMessage wraps a copy of a status in a new message.
 */
#include "status/errors/StatusMessageLog.h"

#include <initializer_list>
#include <new>

namespace sdiStatusHandling {

void StatusMessageQueue::push(iStatusMessage* message) noexcept {
  // The link is cleared first, so a message never brings a stale next into this queue.
  message->next_ = nullptr;
  if (tail_ != nullptr) {
    tail_->next_ = message;
  } else {
    head_ = message;
  }
  tail_ = message;
}

iStatusMessage* StatusMessageQueue::pop() noexcept {
  iStatusMessage* message = head_;
  if (message == nullptr) {
    return nullptr;
  }
  head_ = message->next_;
  // Popping the last message also clears the tail, so the next push sets the head again.
  if (head_ == nullptr) {
    tail_ = nullptr;
  }
  message->next_ = nullptr;
  return message;
}

StatusMessageLog::~StatusMessageLog() {
  for (StatusMessageQueue* queue : {&errors_, &warnings_}) {
    while (iStatusMessage* message = queue->pop()) {
      delete message;
    }
  }
}

bool StatusMessageLog::addMessage(iStatusMessage* message) noexcept {
  if (message == nullptr) {
    return false;
  }
  if (message->isError()) {
    errors_.push(message);
    return true;
  }
  if (message->isWarning()) {
    warnings_.push(message);
    return true;
  }
  if (message->isSuccess()) {
    delete message;
    return true;
  }
  return false;
}

bool StatusMessageLog::isEmpty() const noexcept { return errors_.isEmpty() && warnings_.isEmpty(); }

void StatusMessageLog::reportHead(StatusMessageQueue& queue, iStatusMessageReporter& reporter) {
  queue.front()->report(reporter);
  delete queue.pop();
}

void StatusMessageLog::reportAll(iStatusMessageReporter& reporter) {
  while (!errors_.isEmpty()) {
    reportHead(errors_, reporter);
  }
  while (!warnings_.isEmpty()) {
    reportHead(warnings_, reporter);
  }
}

void StatusMessageLog::reportOne(iStatusMessageReporter& reporter) {
  if (!errors_.isEmpty()) {
    reportHead(errors_, reporter);
  } else if (!warnings_.isEmpty()) {
    reportHead(warnings_, reporter);
  }
}

bool postStatusMessage(iStatusMessageLog& log, const vqerr::Status& status) noexcept {
  auto* message = new (std::nothrow) err::StatusMessage();
  if (message == nullptr) {
    // A failed allocation is still passed on as null, so the log gives the answer;
    // StatusMessageLog answers false.
    return log.addMessage(nullptr);
  }
  // Merging into the fresh code 0 takes any nonzero code; a status with code 0 leaves a success
  // message, which StatusMessageLog accepts and destroys.
  message->status().merge(status);
  const bool accepted = log.addMessage(message);
  if (!accepted) {
    delete message;
  }
  return accepted;
}

}  // namespace sdiStatusHandling
