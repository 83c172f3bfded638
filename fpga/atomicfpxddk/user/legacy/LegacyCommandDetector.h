// Watches the character-coded requests of a traditional FPGA session (queries
// by one character, commands by kind, settings of a code to a value) and
// latches once the sequence of an older host has been seen:
//
//   command 6, setting (23, 2), command 1, query ':', query '0'
//
// with commands 4 and 6 and queries 'R' allowed before the setting, commands
// 6 before and commands 1 after the command 1, and queries 'R' anywhere after
// the first command. Any other request on the way starts over.
#pragma once
#include <atomic>
#include <cstdint>

#include "fpga/atomicfpxddk/user/sync/ReaderWriterLock.h"

namespace vqfpx {

class LegacyCommandDetector {
 public:
  static constexpr int32_t kIdle = 0;
  static constexpr int32_t kDetected = 5;

  // Throws -52003 when the mutex cannot be set up (not while another
  // exception unwinds; the detector then works without its lock).
  LegacyCommandDetector();
  LegacyCommandDetector(const LegacyCommandDetector&) = delete;
  LegacyCommandDetector& operator=(const LegacyCommandDetector&) = delete;

  void noteCommand(int32_t kind) noexcept;
  void noteSetting(int32_t code, uint32_t value) noexcept;
  void noteQuery(int32_t code) noexcept;
  bool isDetected() const noexcept { return state_.load() == kDetected; }
  int32_t state() const noexcept { return state_.load(); }

 private:
  // Applies next(state) under the lock unless the state is final (or idle,
  // when idleIgnores).
  template <class Next>
  void transition(bool idleIgnores, Next&& next) noexcept;

  std::atomic<int32_t> state_{kIdle};
  sync::RecursiveMutex lock_;
};

}  // namespace vqfpx
