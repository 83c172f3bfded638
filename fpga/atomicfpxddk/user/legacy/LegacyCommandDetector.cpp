/*
 * Drives the detector's state through two transition tables and one setting rule. Each step is
 * decided under the recursive mutex whenever that mutex was set up. State 5 is final, and most
 * requests that do not fit the expected sequence return the state to 0. For example, the sequence
 * command 6, setting (23, 2), command 1, query ':', query '0' moves the state 0, 1, 2, 3, 4, 5.
 */
#include "fpga/atomicfpxddk/user/legacy/LegacyCommandDetector.h"

#include <exception>

#include "status/errors/Exception.h"
#include "status/errors/codes.h"

namespace vqfpx {

namespace {

// Where the platform's mutex set-up failure is reported.
constexpr vqerr::ErrorLocation kDetectorMutexFailure{"vqapal/quarks/synchronization", 588, "internal_sdi_hal24u",
                                             "vqapalerr_softwareFaultAPALInternalUseOnly"};

// Next state by current state (0 to 4) and request.
enum CommandColumn { kKind1, kKind4, kKind6, kOtherKind };
// Rows are states 0 to 4. In state 0 only command 6 starts a sequence (to 1). In state 2 a command
// 1 moves on to 3, and in state 4 every command resets to 0.
constexpr int32_t kAfterCommand[5][4] = {
    {0, 0, 1, 0},
    {0, 1, 1, 0},
    {3, 0, 2, 0},
    {3, 0, 0, 0},
    {0, 0, 0, 0},
};

// Query row 3 holds state 4, where '0' reaches 5 and 'R' stays at 4.
enum QueryColumn { kColon, kZero, kR, kOtherCode };
// Rows are states 1 to 4; queries in state 0 change nothing.
constexpr int32_t kAfterQuery[4][4] = {
    {0, 0, 1, 0},
    {0, 0, 2, 0},
    {4, 0, 3, 0},
    {0, 5, 4, 0},
};

// A setting moves the state from 1 to 2 only when both this code and this value match.
constexpr int32_t kSettingCode = 23;
constexpr uint32_t kSettingValue = 2;

}  // namespace

LegacyCommandDetector::LegacyCommandDetector() {
  nVQAPALS100::tStatus status;
  lock_.initialise(status);
  // During unwinding, no exception is thrown and the lock stays uninitialised; transition then
  // runs without locking.
  if (status.isError() && std::uncaught_exceptions() == 0) {
    vqerr::throwCode(vqerr::vqapalerr_softwareFaultAPALInternalUseOnly, &kDetectorMutexFailure);
  }
}

template <class Next>
void LegacyCommandDetector::transition(bool idleIgnores, Next&& next) noexcept {
  // Commands pass false, so a command can start a sequence from idle, while settings and queries
  // in idle are ignored.
  const auto ignored = [idleIgnores](int32_t state) {
    return state == kDetected || (idleIgnores && state == kIdle);
  };
  // This is an unlocked fast path: once the state reaches 5 it never changes again, so no lock is
  // needed to see it.
  if (ignored(state_.load())) return;
  const bool locked = lock_.initialised();
  if (locked) lock_.lock();
  // Decided again under the lock: another thread may have moved on.
  const int32_t state = state_.load();
  // The range test keeps every table index in bounds. Queries reach this point only from states 1
  // to 4, so state - 1 stays within 0..3.
  if (!ignored(state) && state >= kIdle && state < kDetected) state_.store(next(state));
  if (locked) lock_.unlock();
}

void LegacyCommandDetector::noteCommand(int32_t kind) noexcept {
  // Kinds other than 1, 4 and 6 fall into the last column, which leads to 0 from every state.
  const int column = kind == 1 ? kKind1 : kind == 4 ? kKind4 : kind == 6 ? kKind6 : kOtherKind;
  transition(false, [column](int32_t state) { return kAfterCommand[state][column]; });
}

void LegacyCommandDetector::noteSetting(int32_t code, uint32_t value) noexcept {
  transition(true, [code, value](int32_t state) {
    // Any setting other than (23, 2) in state 1, and any setting in states 2 to 4, resets to idle.
    return state == 1 && code == kSettingCode && value == kSettingValue ? 2 : kIdle;
  });
}

void LegacyCommandDetector::noteQuery(int32_t code) noexcept {
  // Codes are compared as character values, so only ':', '0' and 'R' have their own columns.
  const int column = code == ':' ? kColon : code == '0' ? kZero : code == 'R' ? kR : kOtherCode;
  transition(true, [column](int32_t state) { return kAfterQuery[state - 1][column]; });
}

}  // namespace vqfpx
