// The state behind the calibration-library and run-time engine stand-ins:
// their call record, scripted results, held entries, the self-test's
// output and the engine's registered clean-ups.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sim/src/CEntry.h"
#include "sim/src/SimControl.h"
#include "vqsim_selfcal.h"

namespace vqsim {

namespace {

// Shared by every entry point below and guarded by its one mutex. changed is notified when a call
// is recorded, a hold is released or the state is reset, which wakes vqsim_selfcalWaitForCalls and
// blocked vqsim_selfcalEnter calls.
struct tSelfCalState {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<vqsim_SelfCalCall> calls;
  std::map<std::string, int32_t> results;
  // (entry, option text) -> result; before the entry's own result.
  std::map<std::pair<std::string, std::string>, int32_t> resultsFor;
  // Throw kind per entry, from 0 to 2, handed back through vqsim_selfcalEnter's throwKind.
  std::map<std::string, int32_t> throws;
  // Entries whose vqsim_selfcalEnter blocks until they are released or the state is reset.
  std::set<std::string> held;
  int32_t selfTestResult = 0;
  // Set only when a message was given, so a null message stays distinct from an empty one.
  bool hasMessage = false;
  std::string message;
  // (procedure, data) pairs in registration order; duplicates are kept.
  std::vector<std::pair<int32_t (*)(void*), void*>> cleanups;
  // Running sum of the deltas given to vqsim_selfcalCountEngineHandle; it may go negative.
  int64_t engineHandles = 0;
  vqsim_SelfCalEngine engine{};
  // Reset generation. A blocked vqsim_selfcalEnter compares it with the value it saw, so it
  // returns after a reset even while its entry is still held.
  uint64_t resets = 0;

  static tSelfCalState& instance() {
    static tSelfCalState* const state = new tSelfCalState();  // late callers find it
    return *state;
  }
};

}  // namespace

// Clears calls, scripting, holds, the self-test and the engine, but keeps registered clean-ups and
// the handle count. The notify releases every held caller.
void resetSelfCal() noexcept {
  tSelfCalState& state = tSelfCalState::instance();
  std::lock_guard lock(state.mutex);
  state.calls.clear();
  state.results.clear();
  state.resultsFor.clear();
  state.throws.clear();
  state.held.clear();
  state.selfTestResult = 0;
  state.hasMessage = false;
  state.message.clear();
  state.engine = vqsim_SelfCalEngine{};
  ++state.resets;
  state.changed.notify_all();
}

}  // namespace vqsim

using vqsim::tSelfCalState;

extern "C" {

size_t vqsim_selfcalCallCount(void) {
  return vqsim::guardedEntry<size_t>(0, 0, [&]() -> size_t {
    tSelfCalState& state = tSelfCalState::instance();
    std::lock_guard lock(state.mutex);
    return state.calls.size();
  });
}

int32_t vqsim_selfcalCall(size_t index, vqsim_SelfCalCall* call) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (call == nullptr) return -EINVAL;
    tSelfCalState& state = tSelfCalState::instance();
    std::lock_guard lock(state.mutex);
    if (index >= state.calls.size()) return -ERANGE;
    *call = state.calls[index];
    return 0;
  });
}

int32_t vqsim_selfcalWaitForCalls(size_t count, int32_t timeoutMs) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    tSelfCalState& state = tSelfCalState::instance();
    std::unique_lock lock(state.mutex);
    // Returns 0 as soon as at least count calls are recorded, at once if they already are. Returns
    // -ETIMEDOUT when the wait ends first.
    return state.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return state.calls.size() >= count; })
               ? 0
               : -ETIMEDOUT;
  });
}

int32_t vqsim_selfcalSetResult(const char* function, int32_t result) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (function == nullptr) return -EINVAL;
    tSelfCalState& state = tSelfCalState::instance();
    std::lock_guard lock(state.mutex);
    state.results[function] = result;
    return 0;
  });
}

int32_t vqsim_selfcalSetResultFor(const char* function, const char* options, int32_t result) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (function == nullptr || options == nullptr) return -EINVAL;
    tSelfCalState& state = tSelfCalState::instance();
    std::lock_guard lock(state.mutex);
    // Matches only when both the entry name and its option text are equal to the ones given.
    state.resultsFor[{function, options}] = result;
    return 0;
  });
}

int32_t vqsim_selfcalSetSelfTest(int32_t selfTestResult, const char* message) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    tSelfCalState& state = tSelfCalState::instance();
    std::lock_guard lock(state.mutex);
    state.selfTestResult = selfTestResult;
    state.hasMessage = message != nullptr;
    state.message = message != nullptr ? message : "";
    return 0;
  });
}

int32_t vqsim_selfcalHold(const char* function) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (function == nullptr) return -EINVAL;
    tSelfCalState& state = tSelfCalState::instance();
    std::lock_guard lock(state.mutex);
    state.held.insert(function);
    return 0;
  });
}

int32_t vqsim_selfcalRelease(const char* function) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (function == nullptr) return -EINVAL;
    tSelfCalState& state = tSelfCalState::instance();
    std::lock_guard lock(state.mutex);
    state.held.erase(function);
    // Wakes blocked callers so they check the hold again. Releasing an entry that is not held
    // changes nothing.
    state.changed.notify_all();
    return 0;
  });
}

int32_t vqsim_selfcalThrow(const char* function, int32_t kind) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (function == nullptr || kind < 0 || kind > 2) return -EINVAL;
    tSelfCalState& state = tSelfCalState::instance();
    std::lock_guard lock(state.mutex);
    // A kind of 0 is stored, and it has the same outcome as no entry.
    state.throws[function] = kind;
    return 0;
  });
}

int32_t vqsim_selfcalSetEngine(const vqsim_SelfCalEngine* engine) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    tSelfCalState& state = tSelfCalState::instance();
    std::lock_guard lock(state.mutex);
    // A null engine restores the zero-initialized one.
    state.engine = engine != nullptr ? *engine : vqsim_SelfCalEngine{};
    return 0;
  });
}

void vqsim_selfcalEngine(vqsim_SelfCalEngine* engine) {
  vqsim::guardedEntry([&] {
    if (engine == nullptr) return;
    tSelfCalState& state = tSelfCalState::instance();
    std::lock_guard lock(state.mutex);
    *engine = state.engine;
  });
}

int32_t vqsim_selfcalRunEngineCleanup(void) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    std::vector<std::pair<int32_t (*)(void*), void*>> procs;
    {
      tSelfCalState& state = tSelfCalState::instance();
      std::lock_guard lock(state.mutex);
      // The list is swapped out under the lock and run after the lock is released, so procedures
      // may call back into these entries. A clean-up registered meanwhile lands in the new list
      // and waits for the next run. Each procedure's own result is ignored, and the number run is
      // returned.
      procs.swap(state.cleanups);
    }
    for (const auto& [proc, data] : procs) proc(data);
    return static_cast<int32_t>(procs.size());
  });
}

int64_t vqsim_selfcalOpenEngineHandles(void) {
  return vqsim::guardedEntry<int64_t>(0, 0, [&]() -> int64_t {
    tSelfCalState& state = tSelfCalState::instance();
    std::lock_guard lock(state.mutex);
    return state.engineHandles;
  });
}

int32_t vqsim_selfcalEnter(const vqsim_SelfCalCall* call, int32_t* throwKind) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (call == nullptr) return -EINVAL;
    tSelfCalState& state = tSelfCalState::instance();
    std::unique_lock lock(state.mutex);
    // The call is recorded and waiters are woken before any hold applies, so a test can see a call
    // that is still blocked.
    state.calls.push_back(*call);
    state.changed.notify_all();
    const std::string function = call->function;
    const uint64_t resets = state.resets;
    // Waits while the entry is held, unless a reset happens meanwhile. After a reset the cleared
    // scripting makes both the throw kind and the result 0.
    state.changed.wait(lock, [&] { return state.held.count(function) == 0 || state.resets != resets; });
    // The throw kind and result are looked up after the wait, so scripting changed during a hold
    // applies.
    if (throwKind != nullptr) {
      const auto kind = state.throws.find(function);
      *throwKind = kind != state.throws.end() ? kind->second : 0;
    }
    // Looked up only when a test scripted one: the look-up builds its key.
    if (!state.resultsFor.empty()) {
      // A result for (entry, options) wins over the entry's own result, which wins over the
      // default 0.
      const auto forOptions = state.resultsFor.find({function, call->options});
      if (forOptions != state.resultsFor.end()) return forOptions->second;
    }
    const auto result = state.results.find(function);
    return result != state.results.end() ? result->second : 0;
  });
}

void vqsim_selfcalSelfTest(int32_t* result, const char** message) {
  vqsim::guardedEntry([&] {
    tSelfCalState& state = tSelfCalState::instance();
    std::lock_guard lock(state.mutex);
    // The message points into the stored string. It stays valid only until the next
    // vqsim_selfcalSetSelfTest or resetSelfCal.
    if (result != nullptr) *result = state.selfTestResult;
    if (message != nullptr) *message = state.hasMessage ? state.message.c_str() : nullptr;
  });
}

int32_t vqsim_selfcalRegisterCleanup(int32_t (*proc)(void*), void* data) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (proc == nullptr) return -EINVAL;
    tSelfCalState& state = tSelfCalState::instance();
    std::lock_guard lock(state.mutex);
    state.cleanups.emplace_back(proc, data);
    return 0;
  });
}

int32_t vqsim_selfcalWithdrawCleanup(int32_t (*proc)(void*), void* data) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    tSelfCalState& state = tSelfCalState::instance();
    std::lock_guard lock(state.mutex);
    // Removes only the first pair that matches both the procedure and the data.
    const auto found = std::find(state.cleanups.begin(), state.cleanups.end(), std::make_pair(proc, data));
    if (found == state.cleanups.end()) return -ENOENT;
    state.cleanups.erase(found);
    return 0;
  });
}

void vqsim_selfcalCountEngineHandle(int32_t delta) {
  vqsim::guardedEntry([&] {
    tSelfCalState& state = tSelfCalState::instance();
    std::lock_guard lock(state.mutex);
    state.engineHandles += delta;
  });
}

}  // extern "C"
