#include "routing/vqarkra/ThreadedIONotificationReader.h"

#include <sched.h>
#include <sys/prctl.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "status/errors/HandlesAtUnload.h"
#include "status/errors/codes.h"
#include "status/vqapal/trace.h"

namespace sdihal::nVQAPAL000 {

tThreadedIONotificationReader::tThreadedIONotificationReader(uint64_t expectedMessages,
                                                             nVQAPALS100::tStatus& status) noexcept
    : tIONotificationReader(expectedMessages, status) {}

tThreadedIONotificationReader::~tThreadedIONotificationReader() {
  if (!abandoned_.load()) stopAndJoin();
}

void tThreadedIONotificationReader::start(tDispatch dispatch, const char* name, nVQAPALS100::tStatus& status) noexcept {
  if (status.isError()) return;
  running_.store(false);
  joinable_ = false;
  dispatch_.store(dispatch);
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    VQ_SET_STATUS(status, vqerr::vqapalerr_osFault);
    return;
  }
  sched_param parameters{};
  parameters.sched_priority = 0;
  if (pthread_attr_setschedpolicy(&attributes, SCHED_OTHER) != 0 ||
      pthread_attr_setschedparam(&attributes, &parameters) != 0 ||
      pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED) != 0) {
    pthread_attr_destroy(&attributes);
    VQ_SET_STATUS(status, vqerr::vqapalerr_osFault);
    return;
  }
  nameCopy_ = name != nullptr ? strdup(name) : nullptr;
  const int created = pthread_create(&thread_, &attributes, &threadMain, this);
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    std::free(nameCopy_);
    nameCopy_ = nullptr;
    VQ_SET_STATUS(status, vqerr::vqapalerr_osFault);
    return;
  }
  running_.store(true);
  joinable_ = true;
}

void tThreadedIONotificationReader::stopAndJoin() noexcept {
  if (!joinable_) return;
  nVQAPALS100::tStatus ignored;
  stop(ignored);
  pthread_join(thread_, nullptr);
  running_.store(false);
  thread_ = {};
  joinable_ = false;
}

bool tThreadedIONotificationReader::isReaderThread() const noexcept {
  return joinable_ && pthread_equal(thread_, pthread_self()) != 0;
}

namespace {

// Readers abandoned by their owners, until their threads are joined. The
// list goes when the library is unloaded; at the process's end it stays, as
// a host's exit handler that runs after the library's tear-down may still
// let go of a session from within its reader's dispatch.
struct AbandonedReaders {
  std::mutex mutex;
  std::vector<std::unique_ptr<tThreadedIONotificationReader>> readers;
};
const vqerr::boundary::KeptAtExit<AbandonedReaders> abandonedReaderList;
AbandonedReaders& abandonedReaders = *abandonedReaderList;
// Set once the readers were reaped at the library's end: nothing joins a
// reader abandoned after it (a host's exit handler letting go of a session).
std::atomic<bool> reapedAtEnd{false};

// At unload or exit, before the list may go: no reader thread may outlive
// the library's code.
struct ReapAtEnd {
  ~ReapAtEnd() {
    reapedAtEnd.store(true);
    tThreadedIONotificationReader::reapAbandoned(true);
  }
} reapAtEnd;

}  // namespace

void tThreadedIONotificationReader::abandonToThread(std::unique_ptr<tThreadedIONotificationReader> self) noexcept {
  dispatch_.store(nullptr);
  abandoned_.store(true);
  nVQAPALS100::tStatus ignored;
  stop(ignored);
  reapAbandoned(false);
  // After the library's end no one would join it: it is not kept.
  if (!reapedAtEnd.load()) {
    try {
      const std::lock_guard lock(abandonedReaders.mutex);
      abandonedReaders.readers.push_back(std::move(self));
      return;
    } catch (...) {
      VQ_TRACE(kDiagnosticTraceLevel, "notification reader: an abandoned reader could not be kept");
    }
  }
  // Not kept: the thread ends after the current dispatch and deletes the
  // reader itself.
  pthread_detach(thread_);
  joinable_ = false;
  deleteOnExit_.store(true);
  self.release();
}

void tThreadedIONotificationReader::reapAbandoned(bool all) noexcept {
  std::vector<std::unique_ptr<tThreadedIONotificationReader>> ended;
  {
    const std::lock_guard lock(abandonedReaders.mutex);
    auto& readers = abandonedReaders.readers;
    for (auto reader = readers.begin(); reader != readers.end();) {
      // Never the calling thread's own reader: it is still in its dispatch.
      const bool own = pthread_equal((*reader)->thread_, pthread_self()) != 0;
      if (!own && (all || pthread_tryjoin_np((*reader)->thread_, nullptr) == 0)) {
        if (all) pthread_join((*reader)->thread_, nullptr);
        (*reader)->joinable_ = false;
        ended.push_back(std::move(*reader));
        reader = readers.erase(reader);
      } else {
        ++reader;
      }
    }
  }
  // Deleted without the mutex; their threads have ended.
}

void* tThreadedIONotificationReader::threadMain(void* argument) noexcept {
  auto* reader = static_cast<tThreadedIONotificationReader*>(argument);
  if (reader->nameCopy_ != nullptr) {
    prctl(PR_SET_NAME, reader->nameCopy_, 0, 0, 0);
    std::free(reader->nameCopy_);
    reader->nameCopy_ = nullptr;
  }
  readLoop(reader);
  if (reader->deleteOnExit_.load()) {
    delete reader;
  }
  return nullptr;
}

void tThreadedIONotificationReader::readLoop(tThreadedIONotificationReader* reader) noexcept {
  for (;;) {
    int32_t kind = 0;
    uint32_t length = 0;
    uint8_t payload[kNotificationDataSize] = {};
    nVQAPALS100::tStatus status;
    tIONotification* target = reader->read(&kind, payload, &length, status, -1);
    if (kind == kIONotificationKindStop && status.isNotError()) return;
    if (reader->abandoned_.load()) return;
    if (const tDispatch dispatch = reader->dispatch_.load(); dispatch != nullptr) {
      try {
        dispatch(static_cast<uint32_t>(kind), target, payload, length, status);
      } catch (...) {
        VQ_TRACE(kDiagnosticTraceLevel, "notification reader: a dispatch failed");
      }
    }
    if (reader->abandoned_.load()) return;
  }
}

}  // namespace sdihal::nVQAPAL000
