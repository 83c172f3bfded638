// A driver-notification reader with its own thread: the thread waits for
// notifications without a time limit and hands each one to a dispatch
// callback, until the reader is stopped.
#pragma once
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "status/vqapal/ioNotification.h"

namespace sdihal::nVQAPAL000 {

class tThreadedIONotificationReader : public tIONotificationReader {
 public:
  // Called on the reader thread for every notification read and for every
  // failed read (with its status).
  using tDispatch = void (*)(uint32_t kind, tIONotification* target, const void* payload, uint32_t length,
                             const nVQAPALS100::tStatus& status);

  // Makes the reader (room for expectedMessages + 1 messages); failures go
  // into the status.
  tThreadedIONotificationReader(uint64_t expectedMessages, nVQAPALS100::tStatus& status) noexcept;
  // Stops and joins a thread that still runs.
  ~tThreadedIONotificationReader() override;

  // Starts the reader thread, named name, under SCHED_OTHER with priority 0
  // and explicit scheduling. -52008 when the attributes or the thread cannot
  // be set up.
  void start(tDispatch dispatch, const char* name, nVQAPALS100::tStatus& status) noexcept;
  // Stops the thread (the wake-up byte; its failure is ignored) and waits
  // for it to end.
  void stopAndJoin() noexcept;
  // For a reader whose owner goes away on the reader thread itself (from
  // within a dispatch): stops the loop after the current dispatch and drops
  // every later notification. The thread cannot wait for itself, so the
  // reader is kept until its thread has ended: it is joined and deleted by a
  // later abandon or when the library is unloaded, never left running. The
  // caller must not touch the reader afterwards.
  void abandonToThread(std::unique_ptr<tThreadedIONotificationReader> self) noexcept;
  // Joins and deletes the abandoned readers whose threads have ended, or
  // all of them (waiting for each) when all is true.
  static void reapAbandoned(bool all) noexcept;

  bool isRunning() const noexcept { return running_.load(); }
  // True on the reader thread.
  bool isReaderThread() const noexcept;

  // The thread body: reads until a stop.
  static void readLoop(tThreadedIONotificationReader* reader) noexcept;

 private:
  static void* threadMain(void* reader) noexcept;

  std::atomic<tDispatch> dispatch_{nullptr};
  pthread_t thread_{};
  char* nameCopy_ = nullptr;
  std::atomic<bool> running_{false};
  bool joinable_ = false;
  std::atomic<bool> abandoned_{false};
  std::atomic<bool> deleteOnExit_{false};  // detached: the thread deletes the reader
};

}  // namespace sdihal::nVQAPAL000
