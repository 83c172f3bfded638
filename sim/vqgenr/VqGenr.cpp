// libvqgenr.so stand-in: the generator driver over simulated driver
// sessions on the 8257 LO module (see README.md in this folder).
//
// Session handles are numbers from 1, keys of one table; nothing the caller
// passes is used as an address except the output arguments it names.
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "rfconfig/vqGENRSession/vqGENREntries.h"
#include "sim/src/CEntry.h"
#include "vqgenrsim.h"
#include "vqsim.h"
#include "vqsim_lib.h"

// Gives the entries C names with default visibility, so the library's callers find them by their
// plain names.
#define VQGENR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The attribute whose stored integer, when nonzero, lets settings fill configuration list steps;
// fillListStep reads it from the session's attribute map like any other attribute.
constexpr uint32_t kListsEnabled = 1100007;

// An attribute's value, one field per kind: the integer and boolean accessors share integer,
// ViReal64 uses real and strings use text. A value set as one kind reads as the other field, so
// after SetAttributeViReal64 of 2.5, GetAttributeViInt32 of the same attribute gives the integer
// field, 0 if never set.
struct Value {
  int64_t integer = 0;
  double real = 0.0;
  std::string text;
};

// A configuration list: the attributes named at its creation and its steps.
// CreateConfigurationListStep appends empty steps, and fillListStep only ever writes into the last
// one.
struct List {
  std::vector<ViAttr> attributes;
  std::vector<std::map<ViAttr, double>> steps;
};

// activeList is empty when no list is active. generating is set by Initiate and cleared by Abort,
// the resets and SelfCal. errorText holds the text of the last failure or warning taken, until
// ClearError.
struct Session {
  std::string resource;
  std::map<ViAttr, Value> attributes;
  std::map<std::string, List> lists;
  std::string activeList;
  bool generating = false;
  std::string errorText;
};

// A scripted failure for one entry: skip calls of it pass first, then the next call takes code and
// text. It is removed once taken, so it fires once.
struct Failure {
  uint32_t skip = 0;
  int32_t code = 0;
  std::string text;
};

// requestsBefore is the size of the simulator's request log when the call began, so tests can
// place each driver call among those requests.
struct LogLine {
  std::string text;
  size_t requestsBefore;
};

// Handles come from next, which only grows, so none is reused until vqgenrsim_reset sets it back
// to 1 and clears the sessions with it.
struct State {
  std::mutex mutex;
  std::map<ViSession, Session> sessions;
  ViSession next = 1;
  std::map<std::string, Failure> failures;
  std::vector<LogLine> log;
};

// Calls held back for a test (closes, attribute reads): a held call waits,
// before it does anything, while holding is on. Apart from the state's lock,
// so that other calls go on.
struct Hold {
  std::mutex mutex;
  std::condition_variable changed;
  bool holding = false;
  // How many held calls are parked now; waitForHeld wakes on it becoming nonzero.
  size_t waiting = 0;
};

// Closes and attribute reads have separate holds, so a test can park one kind of call while the
// other goes on.
Hold& closeHold() {
  static Hold* const instance = new Hold();  // never destroyed, as the state
  return *instance;
}

Hold& readHold() {
  static Hold* const instance = new Hold();  // never destroyed, as the state
  return *instance;
}

// Returns at once when holding is off. Otherwise the caller counts itself, wakes any waitForHeld,
// and sleeps until setHolding turns holding off. Callers run this before Call takes the state
// lock, so a parked call blocks no other entry.
void waitWhileHeld(Hold& hold) {
  std::unique_lock lock(hold.mutex);
  if (!hold.holding) return;
  ++hold.waiting;
  hold.changed.notify_all();
  hold.changed.wait(lock, [&] { return !hold.holding; });
  --hold.waiting;
}

// The flag changes under the hold's lock, and the wake-up follows outside it; turning holding off
// releases every parked call together.
int32_t setHolding(Hold& hold, int32_t holding) {
  {
    std::lock_guard lock(hold.mutex);
    hold.holding = holding != 0;
  }
  hold.changed.notify_all();
  return 0;
}

// Waits up to timeoutMs for at least one call to be parked. A negative time-out counts as 0, which
// only checks. Returns 0, or -ETIMEDOUT; after a release the count falls again, so a late wait can
// time out.
int32_t waitForHeld(Hold& hold, int32_t timeoutMs) {
  std::unique_lock lock(hold.mutex);
  const bool held = hold.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                                          [&] { return hold.waiting > 0; });
  return held ? 0 : -ETIMEDOUT;
}

State& state() {
  static State* const instance = new State();  // never destroyed: late callers find it
  return *instance;
}

// Up to 15 significant digits with trailing zeros dropped: 2.5e9 logs as 2500000000 and 0.1 as
// 0.1.
std::string number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

// One entry point call: holds the lock, builds its log line, takes a pending
// failure or a script of the simulator's library log.
class Call {
 public:
  // The name loses its vqGENR_ prefix for the log, so vqGENR_close on handle 3 begins the line
  // "close s3". A script from the simulator's library log wins, and the failure table is then not
  // read, nor its skip counted down. Otherwise a table entry either spends one skip or becomes
  // pending and is erased.
  Call(const char* name, ViSession vi) : lock_(state().mutex) {
    line_ = std::strncmp(name, "vqGENR_", 7) == 0 ? name + 7 : name;
    requestsBefore_ = vqsim_requestLogSize();
    if (vi != 0) arg("s" + std::to_string(vi));
    if (int32_t code = 0; vqsim_libEnter("vqgenr", name, vi, &code) == 1) {
      pending_ = code;
      return;
    }
    auto& failures = state().failures;
    const auto found = failures.find(name);
    if (found == failures.end()) return;
    if (found->second.skip > 0) {
      --found->second.skip;
      return;
    }
    pending_ = found->second.code;
    text_ = found->second.text;
    failures.erase(found);
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  // Appends the call's result when nonzero, as in "Commit s2 -> 5". lock_ is destroyed after this
  // body, so the log is written under the state lock.
  ~Call() {
    vqsim::guardedEntry([&] {  // a line that cannot be kept is left out
      if (code_ != 0) line_ += " -> " + std::to_string(code_);
      state().log.push_back({std::move(line_), requestsBefore_});
    });
  }

  // Log arguments are separated by single spaces, in the order the entry adds them.
  Call& arg(const std::string& text) {
    line_ += ' ';
    line_ += text;
    return *this;
  }
  // A null string logs as "(null)" instead of being read.
  Call& arg(const char* text) { return arg(std::string(text != nullptr ? text : "(null)")); }

  // The session of a handle, or null (the call then reports an invalid session).
  Session* session(ViSession vi) {
    // The pointer stays valid for the call, since Call holds the state lock until it ends.
    const auto found = state().sessions.find(vi);
    return found != state().sessions.end() ? &found->second : nullptr;
  }

  // A pending failure: its code, with the work skipped; 0 otherwise. A
  // warning is reported by done() after the work.
  ViStatus failure(Session* session) {
    // A negative pending code is an error: it is returned so the entry stops before its work. Its
    // text becomes the session's error text, or is dropped when there is no session yet.
    if (pending_ < 0) {
      if (session != nullptr) session->errorText = text_;
      return code_ = pending_;
    }
    // A positive pending code is a warning: the text is kept now, the work still runs, and done()
    // returns the code.
    if (pending_ > 0 && session != nullptr) session->errorText = text_;
    return 0;
  }
  // The code also ends up on the log line, after " -> ".
  ViStatus fail(ViStatus code) { return code_ = code; }
  ViStatus done() { return code_ = pending_ > 0 ? pending_ : 0; }

 private:
  // Declared first so that it is locked before any other member is built and is released only
  // after the destructor has written the log line.
  std::unique_lock<std::mutex> lock_;
  std::string line_;
  size_t requestsBefore_ = 0;
  int32_t pending_ = 0;
  std::string text_;
  ViStatus code_ = 0;
};

// The common opening of an entry on an open session: the log line, the
// session, a pending failure.
#define VQGENR_ENTER(name, vi, ...)                            \
  Call call(#name, vi);                                        \
  __VA_OPT__(call __VA_ARGS__;)                                \
  Session* session = call.session(vi);                         \
  if (session == nullptr) return call.fail(VQGENRSIM_INVALID_SESSION); \
  if (ViStatus failed = call.failure(session)) return failed

// Sessions are compared by resource text. The map is ordered by handle and handles only grow, so
// the last match is the newest: with handles 1 and 3 on one resource, 3 is found.
Session* newestOn(const char* resource) {
  if (resource == nullptr) return nullptr;
  Session* found = nullptr;
  for (auto& [vi, session] : state().sessions) {
    if (session.resource == resource) found = &session;
  }
  return found;
}

// The buffer must hold the text and its NUL: "abc" needs 4, so capacity 3 gives -ENOBUFS. A null
// buffer is refused even for an empty text.
int32_t copyText(const std::string& text, char* buffer, size_t capacity) {
  if (buffer == nullptr) return -EINVAL;
  if (text.size() + 1 > capacity) return -ENOBUFS;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return 0;
}

// A setting fills the active list's last step when the attribute is one of
// the list's and lists are enabled; it is the session's value as well.
Value& store(Session& session, ViAttr attribute) { return session.attributes[attribute]; }

// Nothing is filled when no list is active, the active list has no step yet, or the lists-enabled
// integer is 0. Reading that attribute with operator[] inserts it as 0 when it was never set. The
// value lands only in the last step, and only for attributes the list names.
void fillListStep(Session& session, ViAttr attribute, double value) {
  const auto list = session.lists.find(session.activeList);
  if (list == session.lists.end() || list->second.steps.empty() ||
      session.attributes[kListsEnabled].integer == 0) {
    return;
  }
  for (ViAttr listed : list->second.attributes) {
    if (listed == attribute) list->second.steps.back()[attribute] = value;
  }
}

}  // namespace

// ---- the entries the library calls

VQGENR_EXPORT ViStatus vqGENR_InitWithOptions(ViConstString resourceName, ViBoolean idQuery, ViBoolean reset,
                                              ViConstString options, ViSession* vi) {
  // Opened with handle 0, so the log line carries no session until the new handle is known.
  return vqsim::guardedEntry(VQGENRSIM_MEMORY_FULL, VQGENRSIM_SOFTWARE_FAULT, [&]() -> ViStatus {
    Call call("vqGENR_InitWithOptions", 0);
    call.arg(resourceName);
    (void)idQuery;
    (void)reset;
    (void)options;
    // A pending failure has already been taken in Call's constructor, so when this check fails
    // that failure is used up without being reported.
    if (resourceName == nullptr || vi == nullptr) return call.fail(VQGENRSIM_INVALID_VALUE);
    // With no session yet, the failure's text is dropped.
    if (ViStatus failed = call.failure(nullptr)) return failed;
    // Everything that can fail comes before the session is kept.
    Session opened;
    opened.resource = resourceName;
    // The handle is read before the session is stored and next advances only after, so with
    // resource "dev" the first open logs "InitWithOptions dev s1".
    const ViSession handle = state().next;
    call.arg("s" + std::to_string(handle));
    state().sessions.emplace(handle, std::move(opened));
    ++state().next;
    *vi = handle;
    // A pending warning is returned even though the session is open and *vi is set.
    return call.done();
  });
}

VQGENR_EXPORT ViStatus vqGENR_close(ViSession vi) {
  // Waits outside guardedEntry and the state lock, so a held close leaves every other entry free
  // to run.
  waitWhileHeld(closeHold());
  return vqsim::guardedEntry(VQGENRSIM_MEMORY_FULL, VQGENRSIM_SOFTWARE_FAULT, [&]() -> ViStatus {
    VQGENR_ENTER(vqGENR_close, vi);
    // The session pointer from VQGENR_ENTER is not used after this erase.
    state().sessions.erase(vi);
    return call.done();
  });
}

VQGENR_EXPORT ViStatus vqGENR_ClearError(ViSession vi) {
  return vqsim::guardedEntry(VQGENRSIM_MEMORY_FULL, VQGENRSIM_SOFTWARE_FAULT, [&]() -> ViStatus {
    VQGENR_ENTER(vqGENR_ClearError, vi);
    session->errorText.clear();
    return call.done();
  });
}

// Defines an entry that takes only a handle; its work runs after the session and pending-failure
// checks and before done().
#define VQGENR_ACTION(name, work)                                                    \
  VQGENR_EXPORT ViStatus name(ViSession vi) {                                        \
    return vqsim::guardedEntry(VQGENRSIM_MEMORY_FULL, VQGENRSIM_SOFTWARE_FAULT, [&] { \
      VQGENR_ENTER(name, vi);                                                        \
      work;                                                                          \
      return call.done();                                                            \
    });                                                                              \
  }
// Commit only logs. reset and ResetDevice clear every attribute, the lists-enabled one too, but
// keep the lists and the active list.
VQGENR_ACTION(vqGENR_Commit, (void)session)
VQGENR_ACTION(vqGENR_Initiate, session->generating = true)
VQGENR_ACTION(vqGENR_Abort, session->generating = false)
VQGENR_ACTION(vqGENR_reset, (session->attributes.clear(), session->generating = false))
VQGENR_ACTION(vqGENR_ResetDevice, (session->attributes.clear(), session->generating = false))
VQGENR_ACTION(vqGENR_SelfCal, session->generating = false)
#undef VQGENR_ACTION

VQGENR_EXPORT ViStatus vqGENR_WaitUntilSettled(ViSession vi, ViInt32 timeLimitMs) {
  // Returns at once; the time limit is only logged.
  return vqsim::guardedEntry(VQGENRSIM_MEMORY_FULL, VQGENRSIM_SOFTWARE_FAULT, [&]() -> ViStatus {
    VQGENR_ENTER(vqGENR_WaitUntilSettled, vi, .arg(std::to_string(timeLimitMs)));
    return call.done();
  });
}

// Clears the attributes like reset, but leaves generating as it was.
VQGENR_EXPORT ViStatus vqGENR_ResetWithOption(ViSession vi, ViInt64 option) {
  return vqsim::guardedEntry(VQGENRSIM_MEMORY_FULL, VQGENRSIM_SOFTWARE_FAULT, [&]() -> ViStatus {
    VQGENR_ENTER(vqGENR_ResetWithOption, vi, .arg(std::to_string(option)));
    session->attributes.clear();
    return call.done();
  });
}

// Reports done (1) unless Initiate ran with no later Abort, reset, ResetDevice or SelfCal.
VQGENR_EXPORT ViStatus vqGENR_CheckGenerationStatus(ViSession vi, ViBoolean* done) {
  return vqsim::guardedEntry(VQGENRSIM_MEMORY_FULL, VQGENRSIM_SOFTWARE_FAULT, [&]() -> ViStatus {
    VQGENR_ENTER(vqGENR_CheckGenerationStatus, vi);
    if (done == nullptr) return call.fail(VQGENRSIM_INVALID_VALUE);
    *done = session->generating ? 0 : 1;
    return call.done();
  });
}

// Getters and setters of one value type: (suffix, C type, field, log text).
#define VQGENR_VALUE_TYPES(X)                                            \
  X(ViInt32, ViInt32, integer, std::to_string(value))                    \
  X(ViInt64, ViInt64, integer, std::to_string(value))                    \
  X(ViReal64, ViReal64, real, number(value))                             \
  X(ViBoolean, ViBoolean, integer, std::to_string(value))

// A getter parks on the read hold first. Through store, reading an attribute never set creates it
// with zero fields, so a later vqgenrsim_getInt64 finds it. A setter writes one field and hands
// the value as a double to fillListStep.
#define VQGENR_ACCESSORS(suffix, type, field, text)                                                           \
  VQGENR_EXPORT ViStatus vqGENR_GetAttribute##suffix(ViSession vi, ViConstString channel, ViAttr attribute,   \
                                                     type* value) {                                           \
    waitWhileHeld(readHold());                                                                                \
    return vqsim::guardedEntry(VQGENRSIM_MEMORY_FULL, VQGENRSIM_SOFTWARE_FAULT, [&]() -> ViStatus {           \
      VQGENR_ENTER(vqGENR_GetAttribute##suffix, vi, .arg(std::to_string(attribute)));                         \
      if (channel == nullptr || value == nullptr) return call.fail(VQGENRSIM_INVALID_VALUE);                  \
      *value = static_cast<type>(store(*session, attribute).field);                                           \
      return call.done();                                                                                     \
    });                                                                                                       \
  }                                                                                                           \
  VQGENR_EXPORT ViStatus vqGENR_SetAttribute##suffix(ViSession vi, ViConstString channel, ViAttr attribute,   \
                                                     type value) {                                            \
    return vqsim::guardedEntry(VQGENRSIM_MEMORY_FULL, VQGENRSIM_SOFTWARE_FAULT, [&]() -> ViStatus {           \
      VQGENR_ENTER(vqGENR_SetAttribute##suffix, vi, .arg(std::to_string(attribute)).arg(text));               \
      if (channel == nullptr) return call.fail(VQGENRSIM_INVALID_VALUE);                                      \
      store(*session, attribute).field = value;                                                               \
      fillListStep(*session, attribute, static_cast<double>(value));                                          \
      return call.done();                                                                                     \
    });                                                                                                       \
  }
// Expands to eight entries: a getter and a setter for each of the four value kinds.
VQGENR_VALUE_TYPES(VQGENR_ACCESSORS)
#undef VQGENR_ACCESSORS

// The size query (buffer size 0) answers the bytes needed, NUL included,
// or 0 for an empty text.
VQGENR_EXPORT ViStatus vqGENR_GetAttributeViString(ViSession vi, ViConstString channel, ViAttr attribute,
                                                   ViInt32 bufferSize, ViString buffer) {
  // String reads park on the same hold as the other attribute reads.
  waitWhileHeld(readHold());
  return vqsim::guardedEntry(VQGENRSIM_MEMORY_FULL, VQGENRSIM_SOFTWARE_FAULT, [&]() -> ViStatus {
    VQGENR_ENTER(vqGENR_GetAttributeViString, vi, .arg(std::to_string(attribute)).arg(std::to_string(bufferSize)));
    // A negative size is refused; size 0 is the size query and may pass a null buffer.
    if (channel == nullptr || bufferSize < 0 || (bufferSize > 0 && buffer == nullptr)) {
      return call.fail(VQGENRSIM_INVALID_VALUE);
    }
    const std::string& text = store(*session, attribute).text;
    // "abc" needs 4 bytes; an empty text answers 0, not 1.
    const auto needed = text.empty() ? 0 : static_cast<ViInt32>(text.size() + 1);
    // The size is the return value, while the log line records done()'s code, 0 or a pending
    // warning.
    if (bufferSize == 0) {
      call.done();
      return needed;
    }
    // Longer texts are cut to fit with no error: "abcdef" into 4 bytes gives "abc" and 0, and size
    // 1 gives an empty string.
    const size_t copied = std::min<size_t>(text.size(), static_cast<size_t>(bufferSize) - 1);
    std::memcpy(buffer, text.data(), copied);
    buffer[copied] = '\0';
    return call.done();
  });
}

// String settings fill no list step.
VQGENR_EXPORT ViStatus vqGENR_SetAttributeViString(ViSession vi, ViConstString channel, ViAttr attribute,
                                                   ViConstString value) {
  return vqsim::guardedEntry(VQGENRSIM_MEMORY_FULL, VQGENRSIM_SOFTWARE_FAULT, [&]() -> ViStatus {
    VQGENR_ENTER(vqGENR_SetAttributeViString, vi, .arg(std::to_string(attribute)).arg(value));
    if (channel == nullptr || value == nullptr) return call.fail(VQGENRSIM_INVALID_VALUE);
    store(*session, attribute).text = value;
    return call.done();
  });
}

// A new list with an existing name replaces it, steps included. Without setAsActive the active
// list stays as it was.
VQGENR_EXPORT ViStatus vqGENR_CreateConfigurationList(ViSession vi, ViConstString listName, uint32_t attributeCount,
                                                      const ViAttr* attributes, ViBoolean setAsActive) {
  return vqsim::guardedEntry(VQGENRSIM_MEMORY_FULL, VQGENRSIM_SOFTWARE_FAULT, [&]() -> ViStatus {
    VQGENR_ENTER(vqGENR_CreateConfigurationList, vi, .arg(listName));
    if (listName == nullptr || (attributeCount != 0 && attributes == nullptr)) {
      return call.fail(VQGENRSIM_INVALID_VALUE);
    }
    // Each listed attribute goes on the log line, then active or inactive.
    for (uint32_t index = 0; index < attributeCount; ++index) call.arg(std::to_string(attributes[index]));
    call.arg(setAsActive != 0 ? "active" : "inactive");
    List& list = session->lists[listName];
    list = List{std::vector<ViAttr>(attributes, attributes + attributeCount), {}};
    if (setAsActive != 0) session->activeList = listName;
    return call.done();
  });
}

// Adds an empty step to the active list; setAsActive is only logged. With no active list the call
// fails.
VQGENR_EXPORT ViStatus vqGENR_CreateConfigurationListStep(ViSession vi, ViBoolean setAsActive) {
  return vqsim::guardedEntry(VQGENRSIM_MEMORY_FULL, VQGENRSIM_SOFTWARE_FAULT, [&]() -> ViStatus {
    VQGENR_ENTER(vqGENR_CreateConfigurationListStep, vi, .arg(setAsActive != 0 ? "active" : "inactive"));
    const auto list = session->lists.find(session->activeList);
    if (list == session->lists.end()) return call.fail(VQGENRSIM_INVALID_VALUE);
    list->second.steps.emplace_back();
    return call.done();
  });
}

VQGENR_EXPORT ViStatus vqGENR_DeleteConfigurationList(ViSession vi, ViConstString listName) {
  return vqsim::guardedEntry(VQGENRSIM_MEMORY_FULL, VQGENRSIM_SOFTWARE_FAULT, [&]() -> ViStatus {
    VQGENR_ENTER(vqGENR_DeleteConfigurationList, vi, .arg(listName));
    // Deleting the active list also clears activeList, so later settings fill no step.
    if (listName == nullptr || session->lists.erase(listName) == 0) return call.fail(VQGENRSIM_INVALID_VALUE);
    if (session->activeList == listName) session->activeList.clear();
    return call.done();
  });
}

// Only checks the source and logs the call; the trigger is not modelled.
VQGENR_EXPORT ViStatus vqGENR_ConfigureDigitalEdgeConfigurationListStepTrigger(ViSession vi, ViConstString source,
                                                                               ViInt32 edge) {
  return vqsim::guardedEntry(VQGENRSIM_MEMORY_FULL, VQGENRSIM_SOFTWARE_FAULT, [&]() -> ViStatus {
    VQGENR_ENTER(vqGENR_ConfigureDigitalEdgeConfigurationListStepTrigger, vi, .arg(source).arg(std::to_string(edge)));
    if (source == nullptr) return call.fail(VQGENRSIM_INVALID_VALUE);
    return call.done();
  });
}

// ---- the other entries: present, logged, not modelled

#define VQGENR_PLAIN(name)                                                                     \
  VQGENR_EXPORT ViStatus name(void) {                                                          \
    return vqsim::guardedEntry(VQGENRSIM_MEMORY_FULL, VQGENRSIM_SOFTWARE_FAULT, []() -> ViStatus { \
      Call call(#name, 0);                                                                     \
      return call.fail(VQGENRSIM_UNSUPPORTED);                                                 \
    });                                                                                        \
  }
// Entries of this kind get no definition from this expansion.
#define VQGENR_CALLED(name)
// Pastes the kind onto VQGENR_, so a PLAIN entry becomes VQGENR_PLAIN(name) and a CALLED one
// expands to nothing.
#define VQGENR_DEFINE(name, kind) VQGENR_##kind(name)
// VQGENR_ENTRY_LIST applies VQGENR_DEFINE to each name and kind pair it lists.
VQGENR_ENTRY_LIST(VQGENR_DEFINE)
#undef VQGENR_DEFINE

// ---- control

extern "C" {

// Both holds are released first, so no call stays parked across a reset. Clearing sessions drops
// their lists too, and handles start again at 1.
int32_t vqgenrsim_reset(void) {
  vqgenrsim_holdCloses(0);
  vqgenrsim_holdReads(0);
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    std::lock_guard lock(state().mutex);
    state().sessions.clear();
    state().next = 1;
    state().failures.clear();
    state().log.clear();
    return 0;
  });
}

// Code 0 is refused because Call reads 0 as no failure. The name must be the full entry name, as
// in vqGENR_close. A later call for the same entry replaces the earlier one. With skip 2 the third
// call fails; a negative code skips the work, a positive one is a warning after it.
int32_t vqgenrsim_failCall(const char* entryPoint, uint32_t skip, int32_t code, const char* text) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (entryPoint == nullptr || code == 0) return -EINVAL;
    std::lock_guard lock(state().mutex);
    state().failures[entryPoint] = Failure{skip, code, text != nullptr ? text : ""};
    return 0;
  });
}

size_t vqgenrsim_callLogSize(void) {
  return vqsim::guardedEntry<size_t>(0, 0, [&]() -> size_t {
    std::lock_guard lock(state().mutex);
    return state().log.size();
  });
}

// requestsBefore may be null. The line is copied whole or not at all.
int32_t vqgenrsim_callLogEntry(size_t index, char* line, size_t capacity, size_t* requestsBefore) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    std::lock_guard lock(state().mutex);
    if (index >= state().log.size()) return -ERANGE;
    if (requestsBefore != nullptr) *requestsBefore = state().log[index].requestsBefore;
    return copyText(state().log[index].text, line, capacity);
  });
}

int32_t vqgenrsim_clearCallLog(void) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    std::lock_guard lock(state().mutex);
    state().log.clear();
    return 0;
  });
}

// A nonzero hold parks the closes that come after; 0 releases the closes parked now.
int32_t vqgenrsim_holdCloses(int32_t hold) { return setHolding(closeHold(), hold); }

// A test holds closes, starts a close on another thread, and waits here until that close is
// parked.
int32_t vqgenrsim_waitForHeldClose(int32_t timeoutMs) { return waitForHeld(closeHold(), timeoutMs); }

int32_t vqgenrsim_holdReads(int32_t hold) { return setHolding(readHold(), hold); }

int32_t vqgenrsim_waitForHeldRead(int32_t timeoutMs) { return waitForHeld(readHold(), timeoutMs); }

size_t vqgenrsim_openSessionCount(void) {
  return vqsim::guardedEntry<size_t>(0, 0, [&]() -> size_t {
    std::lock_guard lock(state().mutex);
    return state().sessions.size();
  });
}

// Writes only the real field of the newest session on the resource, creating the attribute if
// needed, so a later GetAttributeViReal64 reads it. Not logged and never failed.
int32_t vqgenrsim_setReal64(const char* resourceName, uint32_t attribute, double value) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    std::lock_guard lock(state().mutex);
    Session* session = newestOn(resourceName);
    if (session == nullptr) return -ENOENT;
    session->attributes[attribute].real = value;
    return 0;
  });
}

// -ENOENT for an unknown resource or an attribute never stored, -EINVAL for a null value. An
// attribute created by a driver getter counts as stored.
#define VQGENRSIM_READ(function, type, field)                                                    \
  int32_t function(const char* resourceName, uint32_t attribute, type* value) {                  \
    return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {                                 \
      std::lock_guard lock(state().mutex);                                                       \
      Session* session = newestOn(resourceName);                                                 \
      if (session == nullptr || value == nullptr) return session == nullptr ? -ENOENT : -EINVAL; \
      const auto found = session->attributes.find(attribute);                                    \
      if (found == session->attributes.end()) return -ENOENT;                                    \
      *value = found->second.field;                                                              \
      return 0;                                                                                  \
    });                                                                                          \
  }
VQGENRSIM_READ(vqgenrsim_getReal64, double, real)
VQGENRSIM_READ(vqgenrsim_getInt64, int64_t, integer)
#undef VQGENRSIM_READ

int32_t vqgenrsim_getText(const char* resourceName, uint32_t attribute, char* text, size_t capacity) {
  // A null text is found only after the session and attribute are, as copyText's -EINVAL.
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    std::lock_guard lock(state().mutex);
    Session* session = newestOn(resourceName);
    if (session == nullptr) return -ENOENT;
    const auto found = session->attributes.find(attribute);
    if (found == session->attributes.end()) return -ENOENT;
    return copyText(found->second.text, text, capacity);
  });
}

// The text comes from the last failure or warning taken on the newest session, until ClearError;
// an empty text copies only its NUL.
int32_t vqgenrsim_errorText(const char* resourceName, char* text, size_t capacity) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    std::lock_guard lock(state().mutex);
    Session* session = newestOn(resourceName);
    if (session == nullptr) return -ENOENT;
    return copyText(session->errorText, text, capacity);
  });
}

int32_t vqgenrsim_listStepCount(const char* resourceName, const char* listName, size_t* count) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    std::lock_guard lock(state().mutex);
    Session* session = newestOn(resourceName);
    // An unknown resource gives -EINVAL here, not the -ENOENT of the other readers.
    if (session == nullptr || listName == nullptr || count == nullptr) return -EINVAL;
    const auto list = session->lists.find(listName);
    if (list == session->lists.end()) return -ENOENT;
    *count = list->second.steps.size();
    return 0;
  });
}

int32_t vqgenrsim_listStepValue(const char* resourceName, const char* listName, size_t step, uint32_t attribute,
                                double* value) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    std::lock_guard lock(state().mutex);
    Session* session = newestOn(resourceName);
    if (session == nullptr || listName == nullptr || value == nullptr) return -EINVAL;
    const auto list = session->lists.find(listName);
    if (list == session->lists.end()) return -ENOENT;
    // -ERANGE past the last step. -ENOENT when the step lacks the attribute, because it was not
    // set while that step was last or lists were disabled then.
    if (step >= list->second.steps.size()) return -ERANGE;
    const auto found = list->second.steps[step].find(attribute);
    if (found == list->second.steps[step].end()) return -ENOENT;
    *value = found->second;
    return 0;
  });
}

}  // extern "C"
