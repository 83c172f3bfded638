// The mutex and condition-variable calls of one thread, watched and steered
// by the test: linked into the FPGA kit's test executable, the functions of
// SyncCalls.cpp stand in for the process's pthread_mutex_init,
// pthread_cond_init, their destroy twins and pthread_mutex_lock, and hand
// every call on to the next definition (the sanitizer's in a sanitized
// executable, else the C library's). Only the thread that set a watch or a
// gate up is affected; every other call passes through unchanged.
#pragma once
#include <atomic>
#include <cerrno>
#include <vector>

namespace vqtest::sync {

enum class Call { mutexInit, conditionInit, mutexDestroy, conditionDestroy };

struct Record {
  Call call;
  const void* object;
  int result;  // what the call returned (the injected error for the failed one)
};

// While it lives, records the calling thread's initialisations and
// destructions of mutexes and condition variables, in order, and fails the
// chosen initialisation (without calling on): the failAt-th (from 1) call of
// kind failing, which is Call::mutexInit or Call::conditionInit; 0 fails none.
class SyncCallWatch {
 public:
  explicit SyncCallWatch(Call failing = Call::mutexInit, unsigned failAt = 0, int error = EAGAIN) noexcept;
  ~SyncCallWatch();
  SyncCallWatch(const SyncCallWatch&) = delete;
  SyncCallWatch& operator=(const SyncCallWatch&) = delete;

  std::vector<Record> records() const;
  // Whether the chosen initialisation was reached (and failed).
  bool injected() const noexcept { return injected_; }

  // Called from the stand-ins only.
  bool takeFailure(Call call, int& error) noexcept;
  void note(Call call, const void* object, int result) noexcept;

 private:
  static constexpr unsigned kCapacity = 64;
  Call failing_;
  unsigned failAt_;
  int error_;
  unsigned seen_ = 0;
  bool injected_ = false;
  unsigned count_ = 0;
  Record records_[kCapacity] = {};
  SyncCallWatch* outer_;
};

// Holds a thread right after its next pthread_mutex_lock has taken the mutex,
// until the test opens the gate: the thread then owns that mutex but has done
// nothing after it yet, which a loaded machine may also do to it. The armed
// thread must have passed the gate before the gate goes.
class LockGate {
 public:
  LockGate() noexcept = default;
  LockGate(const LockGate&) = delete;
  LockGate& operator=(const LockGate&) = delete;

  // Called by the thread to be held, right before the call that locks.
  void armForThisThread() noexcept;
  // True once the armed thread holds its mutex and waits at the gate.
  bool reached() const noexcept { return reached_.load(); }
  void open() noexcept { open_.store(true); }

  // Called from the stand-in only.
  void hold() noexcept;

 private:
  std::atomic<bool> reached_{false};
  std::atomic<bool> open_{false};
};

}  // namespace vqtest::sync
