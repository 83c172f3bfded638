// libvqrocoapi.so.1 stand-in: the route library over one simulated chassis
// (see README.md in this folder).
//
// Every session, container and attributes object handed out is an entry of
// one table, keyed by its handle value; nothing the caller passes is ever
// used as an address. Routes live in their session, numbered from 1.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "routing/RoutingHALImpl/RoCoApi.h"
#include "sim/src/CEntry.h"
#include "vqrocosim.h"
#include "vqsim_lib.h"
#include "vqsim_routing.h"

// Every entry point leaves the library; the variant built without
// vqrocoapi_showRoute keeps that one local.
#define VQROCO_DECLARE(result, name, parameters, arguments) \
  extern "C" VQROCOSIM_API result vqrocoapi_##name parameters;
// Expands the entry list into one extern "C" declaration per entry point, so each definition below
// gets C linkage and the exported visibility of VQROCOSIM_API.
VQROCOAPI_ENTRIES(VQROCO_DECLARE)
#undef VQROCO_DECLARE

namespace {

// Terminal names repeated under each subsystem of every device; with kSubsystems and the four PFI
// lines, a device lists 4 + 2 × 42 = 88 terminals.
constexpr const char* kTerminalNames[] = {
    "StartTrigger", "ReferenceTrigger", "RecordAdvanceTrigger", "TimerStartTrigger", "SyncPulseDestination",
    "SyncPulseSource", "Krel", "UserSource0", "UserSource1", "UserSource2", "UserSource3", "UserSource4",
    "UserSource5", "UserSource6", "UserSource7", "UserDestination0", "UserDestination1", "UserDestination2",
    "UserDestination3", "UserDestination4", "UserDestination5", "UserDestination6", "UserDestination7",
    "ScriptTrigger0", "ScriptTrigger1", "ScriptTrigger2", "ScriptTrigger3", "Marker0Event", "Marker1Event",
    "Marker2Event", "Marker3Event", "ConfigurationListStepTrigger", "ConfigurationListTrigger1",
    "ConfigurationSettledEvent", "ConfigurationListEvent1", "ReadyForStartEvent", "ReadyForReferenceEvent",
    "ReadyForAdvanceEvent", "EndOfRecordEvent", "StartedEvent", "DoneEvent", "TxBlank"};
// Subsystem prefixes; each terminal name above is listed once per prefix, for example
// "ai/0/StartTrigger" and "ao/0/StartTrigger".
constexpr const char* kSubsystems[] = {"ai/0", "ao/0"};
// Upper bound on the null-ended attribute name list of
// vqrocoapi_getTerminalNamesAndAttributesForDevice: 64 names pass, a 65th non-null entry is
// refused.
constexpr size_t kMaxAttributeNames = 64;

// ASCII-only lower casing that does not depend on the locale; every device, terminal and route key
// comparison in this file goes through it, which makes names case-insensitive, so "/Dev1/PFI0" and
// "/dev1/pfi0" give the same key.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

// A device of the chassis, found by its lower-cased name in State::devices; name keeps the
// spelling it was added with.
struct Device {
  std::string name;
  std::vector<std::string> terminals;  // device-relative, as listed
};

// A route as calculateRoute records it: source and destination keep the caller's spelling for
// messages, the keys are the lower-cased full names used for identity and conflicts, and the
// device fields let a device reset or removal find the route.
struct Route {
  std::string source;
  std::string destination;
  std::string sourceKey;
  std::string destinationKey;
  std::string sourceDevice;       // lower case
  std::string destinationDevice;  // lower case
  // Every route starts calculated; calculateRoute sets programmed directly only for attributes
  // with target state 2.
  int32_t state = VQROCOSIM_CALCULATED;
};

// The value is both the top bits of a handle (shifted by 24) and the index into State::counters,
// so each kind numbers its objects separately.
enum class Kind : uintptr_t { kSession = 1, kContainer = 2, kAttributes = 3 };

// One record for every kind of table entry; only the fields marked with its kind are used, and the
// rest keep their defaults.
struct Object {
  Kind kind = Kind::kSession;
  // Per-kind serial number from State::add; it is the number the call log shows, as in "s1" or
  // "c3".
  uint32_t number = 0;
  std::map<uint32_t, Route> routes;    // session
  // Next route id; it only grows, so a destroyed route's id is never given out again within the
  // session.
  uint32_t nextRoute = 1;              // session
  std::vector<std::string> names;      // container
  // Target state from setCalculationTargetState, 0 to 2; only 2 changes what calculateRoute does.
  uint32_t targetState = 0;            // attributes
};

// A failure scripted by vqrocosim_failCall for one entry point: the next `skip` calls pass, the
// one after takes `code`, and the record is then dropped.
struct PendingFailure {
  uint32_t skip = 0;
  int32_t code = 0;
};

// A string attribute read answered with a null text (vqrocosim_answerNullText).
struct PendingNullText {
  // Set by vqrocosim_answerNullText and cleared when the null answer is given.
  bool pending = false;
  uint32_t skip = 0;
  // Zero answers null without touching the status; a positive value is also reported as a warning.
  int32_t code = 0;
};

// All state of the library, guarded by mutex: Call holds it for every entry point, and the control
// functions lock it themselves.
struct State {
  std::mutex mutex;
  std::map<std::string, Device> devices;  // by lower-case name
  std::map<uintptr_t, Object> objects;
  // One counter per Kind value 1 to 3; slot 0 stays unused. Reset zeroes them, so numbering and
  // handles restart after vqrocosim_reset.
  uint32_t counters[4] = {};
  std::map<std::string, PendingFailure> failures;
  PendingNullText nullText;
  // Finished log lines, each the entry name without its "vqrocoapi_" prefix, then its arguments,
  // then " -> code" when a code was reported.
  std::vector<std::string> log;

  // Drops every object, route, pending script and log line, then puts back the default device, so
  // the fresh state has exactly one device.
  void reset() {
    devices.clear();
    objects.clear();
    std::fill(std::begin(counters), std::end(counters), 0u);
    failures.clear();
    nullText = {};
    log.clear();
    addDevice(VQROCOSIM_DEFAULT_DEVICE);
  }

  // Builds the terminal list PFI0 to PFI3 followed by every subsystem/name pair; a name that
  // lowers to an existing key replaces that device and its list, while routes already made on it
  // stay.
  void addDevice(const std::string& name) {
    Device device{name, {}};
    for (int pfi = 0; pfi < 4; ++pfi) {
      device.terminals.push_back("PFI" + std::to_string(pfi));
    }
    for (const char* subsystem : kSubsystems) {
      for (const char* terminal : kTerminalNames) {
        device.terminals.push_back(std::string(subsystem) + "/" + terminal);
      }
    }
    devices[lower(name)] = std::move(device);
  }

  // Makes a new table entry and returns its handle; the first session is (1 << 24) | 1 =
  // 0x1000001, the second container (2 << 24) | 2 = 0x2000002.
  uintptr_t add(Kind kind) {
    const uint32_t number = ++counters[static_cast<size_t>(kind)];
    const uintptr_t handle = (static_cast<uintptr_t>(kind) << 24) | number;
    Object& object = objects[handle];
    object.kind = kind;
    object.number = number;
    return handle;
  }

  // Looks the caller's pointer up as a number only; an unknown value, a null pointer or an entry
  // of another kind all give null, so a container passed as a session is refused.
  Object* find(const void* handle, Kind kind) {
    const auto entry = objects.find(reinterpret_cast<uintptr_t>(handle));
    return entry != objects.end() && entry->second.kind == kind ? &entry->second : nullptr;
  }

  // Visits the routes of every session in the table, in handle order and then route id order;
  // containers and attributes have no routes and add nothing.
  template <class Visit>
  void forEachRoute(Visit&& visit) {
    for (auto& [handle, object] : objects) {
      for (auto& [id, route] : object.routes) {
        visit(route);
      }
    }
  }
};

// Created on first use and never deleted; static initialisation makes the creation happen once
// even when threads race, and reset gives it the default device before any call sees it.
State& state() {
  static State* const instance = [] {
    auto* made = new State;
    made->reset();
    return made;
  }();
  return *instance;
}

void appendEscaped(std::string& json, const std::string& text) {
  json += '"';
  // Iterating as unsigned char keeps bytes of 0x80 and above out of the control-character branch,
  // where a signed char would compare as negative.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      json += '\\';
      json += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      json += escape;
    } else {
      json += static_cast<char>(c);
    }
  }
  json += '"';
}

// Sets code and elaboration into the caller's status unless it holds an
// error already. The text goes into a buffer sized by the status's own
// callback, ending in the sentinel byte the caller's format expects.
void report(RoCoStatus* status, int32_t code, const char* function, const char* message, const std::string& name) {
  // An earlier error in the status wins: a negative code stays with its text, while a positive
  // code (a warning) is overwritten.
  if (status == nullptr || status->code < 0) return;
  status->code = code;
  std::string json = "{\"vqroco_debug\":{\"function\":";
  appendEscaped(json, function);
  json += ",\"message\":";
  appendEscaped(json, message);
  if (!name.empty()) {
    json += ",\"name\":";
    appendEscaped(json, name);
  }
  json += "}}";
  // Room for the JSON, its terminating zero and the sentinel byte; for a 40-byte JSON text, needed
  // is 42.
  const auto needed = static_cast<uint32_t>(json.size() + 2);
  // When the callback is missing, refuses, or leaves too little room, the code stays set but no
  // text is written.
  if (status->reallocate == nullptr || !status->reallocate(status, needed) || status->json == nullptr ||
      status->capacity < needed) {
    return;
  }
  // Clears all but the last byte, so whatever room lies between the copied text and the sentinel
  // reads as zeros.
  std::memset(status->json, 0, status->capacity - 1);
  std::memcpy(status->json, json.c_str(), json.size() + 1);
  status->json[status->capacity - 1] = 'J';
}

// One entry point call: holds the lock, builds its log line, and takes a
// scripted failure when one is due.
class Call {
 public:
  // Members are initialised in declaration order, so the lock is taken before the log line is
  // built; name + 10 skips the ten characters of "vqrocoapi_", so "vqrocoapi_reserveRoute" logs as
  // "reserveRoute".
  Call(const char* name, RoCoStatus* status, bool logged = true)
      : name_(name), status_(status), logged_(logged), lock_(state().mutex), line_(name + 10) {
    // The simulator's log of every stand-in library; its script comes first.
    if (int32_t code = 0; logged && vqsim_libEnter("vqrocoapi", name, 0, &code) == 1) {
      scripted_ = code;
      return;
    }
    auto& failures = state().failures;
    const auto pending = failures.find(name);
    if (pending == failures.end()) return;
    // With skip 2, the first two calls only count down and the third takes the code; a failure
    // fires once and is then erased.
    if (pending->second.skip > 0) {
      --pending->second.skip;
      return;
    }
    scripted_ = pending->second.code;
    failures.erase(pending);
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  // The line is kept only for logged calls, and only when the Call ends, so every argument added
  // meanwhile and the last reported code are in it.
  ~Call() {
    if (!logged_) return;
    vqsim::guardedEntry([&] {  // a line that cannot be kept is left out
      if (code_ != 0) line_ += " -> " + std::to_string(code_);
      state().log.push_back(std::move(line_));
    });
  }

  // Arguments appear in the order they are added, so each entry adds its handle first and its
  // other arguments after.
  Call& arg(const std::string& text) {
    line_ += ' ';
    line_ += text;
    return *this;
  }
  Call& arg(const char* text) { return arg(std::string(text != nullptr ? text : "(null)")); }
  // An unknown object is logged as the letter with "?", for example "s?" for a session handle not
  // in the table.
  Call& object(char letter, const Object* object) {
    return arg(object != nullptr ? letter + std::to_string(object->number) : std::string(1, letter) + "?");
  }

  // True (and the status filled) when this call was scripted to fail. A
  // scripted warning is reported and the call goes on.
  bool scripted() {
    // Must be called after the log arguments are added and before any work, since a negative
    // scripted code stops the entry and a positive one only leaves its warning behind.
    if (scripted_ > 0) {
      code_ = scripted_;
      report(status_, scripted_, name_, "scripted warning", std::string());
      return false;
    }
    if (scripted_ == 0) return false;
    fail(scripted_, "scripted failure");
    return true;
  }
  // Reports the code; returns false so that callers can `return call.fail(...)`-style bail out.
  bool fail(int32_t code, const char* message, const std::string& name = std::string()) {
    code_ = code;
    report(status_, code, name_, message, name);
    return false;
  }

 private:
  const char* name_;
  RoCoStatus* status_;
  bool logged_;
  // Held from construction to destruction, so each entry point runs alone and its log line is
  // appended before the next entry starts.
  std::unique_lock<std::mutex> lock_;
  std::string line_;
  int32_t scripted_ = 0;
  int32_t code_ = 0;
};

// The answer of an entry that ended on an exception: the memory-full (or
// software-fault) code in the caller's status, unless it holds an error
// already, and a zero result.
template <class Result>
auto failed(RoCoStatus* status) {
  // The handler vqsim::guarded calls when the body ends on an exception, with true for an
  // out-of-memory exception; a status already holding an error keeps it.
  return [status](bool outOfMemory) -> Result {
    if (status != nullptr && status->code >= 0) {
      status->code = outOfMemory ? VQROCOSIM_MEMORY_FULL : VQROCOSIM_SOFTWARE_FAULT;
    }
    return vqsim::none<Result>();
  };
}

// A new object of the table, taken back unless the entry hands it out.
class NewObject {
 public:
  // Adds the entry at once, under the Call lock the caller already holds; if the entry returns or
  // throws before handOut, the destructor removes it again.
  explicit NewObject(Kind kind) : handle_(state().add(kind)) {}
  NewObject(const NewObject&) = delete;
  NewObject& operator=(const NewObject&) = delete;
  ~NewObject() {
    if (handle_ != 0) state().objects.erase(handle_);
  }
  // Valid only while the handle is still owned here, that is, before handOut.
  Object& object() { return state().objects.find(handle_)->second; }
  // Gives up ownership: the handle is zeroed, so the destructor leaves the entry in the table.
  void* handOut() { return reinterpret_cast<void*>(std::exchange(handle_, 0)); }

 private:
  uintptr_t handle_;
};

// A name the caller gives: not null, not empty, not too long.
bool checkName(Call& call, const char* name) {
  if (name == nullptr) return call.fail(VQROCOSIM_INVALID_PARAMETER, "no name given");
  // Reads at most one byte past the limit, so an unended or huge name is never measured in full.
  const size_t length = strnlen(name, VQROCOSIM_MAX_NAME + 1);
  if (length == 0) return call.fail(VQROCOSIM_BAD_NAME, "empty name");
  if (length > VQROCOSIM_MAX_NAME) {
    // The message names only the first VQROCOSIM_MAX_NAME bytes followed by "...".
    return call.fail(VQROCOSIM_BAD_NAME, "name too long", std::string(name, VQROCOSIM_MAX_NAME) + "...");
  }
  return true;
}

// "/<device>/<terminal>" of a device in the chassis; the device part (lower
// case) and the whole name's key.
bool findTerminal(Call& call, const char* name, std::string& device, std::string& key) {
  // A terminal name must start with "/" and have a second "/" after the device part;
  // "/Dev1/ai/0/StartTrigger" gives device "dev1" and terminal "ai/0/starttrigger", which matches
  // the listed "ai/0/StartTrigger". checkName guarantees at least one byte, so text[0] exists.
  if (!checkName(call, name)) return false;
  const std::string text = name;
  const size_t slash = text.find('/', 1);
  if (text[0] == '/' && slash != std::string::npos) {
    device = lower(text.substr(1, slash - 1));
    const auto found = state().devices.find(device);
    const std::string terminal = lower(text.substr(slash + 1));
    if (found != state().devices.end()) {
      for (const std::string& candidate : found->second.terminals) {
        if (lower(candidate) == terminal) {
          key = lower(text);
          return true;
        }
      }
    }
    // Checked only when the device lacks the terminal or does not exist; the device part is still
    // set from the name, so a declared terminal on an unknown device keeps its lower-cased device
    // part.
    if (vqsim_routeTerminalDeclared(name) == 1) {  // a terminal the test declared (vqsim_routing.h)
      key = lower(text);
      return true;
    }
  }
  // Every other shape, including a name with no second slash such as "/Dev1", ends here with the
  // whole name in the message.
  return call.fail(VQROCOSIM_UNKNOWN_TERMINAL, "no such terminal", text);
}

// The caller chooses the unknown-device code: device reset passes VQROCOSIM_NOT_ROUTABLE, and the
// terminal listing passes VQROCOSIM_UNKNOWN_DEVICE.
bool findDevice(Call& call, const char* name, int32_t unknownCode) {
  if (!checkName(call, name)) return false;
  if (state().devices.count(lower(name)) == 0) return call.fail(unknownCode, "no such device", name);
  return true;
}

// Logs the session as "s<n>" or "s?" before judging it, so even a refused call shows what it was
// given.
Object* findSession(Call& call, void* session) {
  Object* object = state().find(session, Kind::kSession);
  call.object('s', object);
  if (object == nullptr) call.fail(VQROCOSIM_INVALID_PARAMETER, "unknown session");
  return object;
}

// Whether another reserved or programmed route drives the route's destination.
bool conflicts(const Route& route) {
  // Looks across every session, not just the route's own: a route sharing the destination is a
  // conflict only if it is at least reserved and comes from a different source, so two routes from
  // one source to one destination coexist.
  bool driven = false;
  state().forEachRoute([&](const Route& other) {
    // The address test skips the route itself when it is already stored; a route still being
    // calculated is a local and never matches.
    if (&other != &route && other.state >= VQROCOSIM_RESERVED && other.destinationKey == route.destinationKey &&
        other.sourceKey != route.sourceKey) {
      driven = true;
    }
  });
  return driven;
}

// A step of a route's life: from state `from` (any when 0) to `to` (0 destroys it).
void step(const char* name, void* session, uint32_t id, RoCoStatus* status, int32_t from, int32_t to) {
  // The route id is logged even when the session is unknown, and the scripted check comes after,
  // so a scripted failure still logs the full line.
  Call call(name, status);
  Object* owner = findSession(call, session);
  call.arg("r" + std::to_string(id));
  if (owner == nullptr || call.scripted()) return;
  const auto route = owner->routes.find(id);
  if (route == owner->routes.end()) {
    call.fail(VQROCOSIM_INVALID_PARAMETER, "unknown route");
    return;
  }
  if (from != 0 && route->second.state != from) {
    call.fail(VQROCOSIM_WRONG_STATE, "the route is not in the state this step needs");
    return;
  }
  // Only reserving from calculated checks for conflicts; programming a reserved route, or going
  // back down, never does.
  if (to == VQROCOSIM_RESERVED && from == VQROCOSIM_CALCULATED && conflicts(route->second)) {
    call.fail(VQROCOSIM_ROUTE_CONFLICT, "the destination is driven from another source", route->second.destination);
    return;
  }
  // Destroy passes from 0, so it removes a route in any state.
  if (to == 0) {
    owner->routes.erase(route);
  } else {
    route->second.state = to;
  }
}

// A new library session, logged under the entry that made it.
void* createSessionNamed(const char* name, RoCoStatus* status) {
  // The script is checked before the object is made, so a scripted failure uses no counter number
  // and leaves nothing in the table.
  Call call(name, status);
  if (call.scripted()) return nullptr;
  NewObject session(Kind::kSession);
  call.object('s', &session.object());
  return session.handOut();
}

// Both reset steps check the session, the script and the device; only the initiate step (release
// true) changes routes, and it does so across every session.
void resetStep(const char* name, void* session, const char* device, RoCoStatus* status, bool release) {
  Call call(name, status);
  Object* owner = findSession(call, session);
  call.arg(device);
  // The order of the checks decides which error the status gets when several apply: unknown
  // session, then scripted failure, then unknown device.
  if (owner == nullptr || call.scripted() || !findDevice(call, device, VQROCOSIM_NOT_ROUTABLE) || !release) return;
  // The device's routes lose their reservations; they stay calculated.
  const std::string key = lower(device);
  state().forEachRoute([&](Route& route) {
    if (route.sourceDevice == key || route.destinationDevice == key) {
      route.state = VQROCOSIM_CALCULATED;
    }
  });
}

// Entries the stand-in does not model.
void unsupported(const char* name, RoCoStatus* status) {
  // Always reports VQROCOSIM_UNSUPPORTED, unless the status already holds an error; the entry's
  // own arguments are neither checked nor logged.
  Call call(name, status);
  call.fail(VQROCOSIM_UNSUPPORTED, "not modelled by the stand-in");
}

// An iterator is a 1-based position in the container's names: 1 is the first name, and 0 or any
// value past the end gives null. An empty container therefore ends at once.
const std::string* iterated(void* container, void* iterator) {
  Object* object = state().find(container, Kind::kContainer);
  const auto index = reinterpret_cast<uintptr_t>(iterator);
  if (object == nullptr || index == 0 || index > object->names.size()) return nullptr;
  return &object->names[index - 1];
}

}  // namespace

// ---- sessions and routes

void* vqrocoapi_createSession(RoCoStatus* status) {
  // vqsim::guarded runs the body and, when it throws, returns what the failed handler gives; every
  // vqrocoapi_ entry below is wrapped this way.
  return vqsim::guarded([&]() -> void* {
    return createSessionNamed("vqrocoapi_createSession", status);
  }, failed<void*>(status));
}

void* vqrocoapi_createImmediateSession(RoCoStatus* status) {
  return vqsim::guarded([&]() -> void* {
    return createSessionNamed("vqrocoapi_createImmediateSession", status);
  }, failed<void*>(status));
}

// The remote address argument is ignored; the call only reports the unsupported code.
void* vqrocoapi_createRemoteSession(const char*, RoCoStatus* status) {
  return vqsim::guarded([&]() -> void* {
    unsupported("vqrocoapi_createRemoteSession", status);
    return nullptr;
  }, failed<void*>(status));
}

// Takes no status, so an unknown session or a scripted failure shows only in the call log.
void vqrocoapi_destroySession(void* session) {
  return vqsim::guarded([&]() -> void {
    Call call("vqrocoapi_destroySession", nullptr);
    if (findSession(call, session) != nullptr && !call.scripted()) {
      // The session's routes go with it, so they stop counting in conflicts for other sessions.
      state().objects.erase(reinterpret_cast<uintptr_t>(session));
    }
  }, failed<void>(nullptr));
}

// Returns the new route id, counted from 1, or 0 when nothing was made; no route is stored before
// all checks pass.
uint32_t vqrocoapi_calculateRoute(void* session, const char* source, const char* destination, void* attributes,
                                  RoCoStatus* status) {
  return vqsim::guarded([&]() -> uint32_t {
    Call call("vqrocoapi_calculateRoute", status);
    Object* owner = findSession(call, session);
    call.arg(source).arg(destination);
    // An attributes handle that is not in the table is only noted here; it is refused after the
    // terminal checks, so a bad terminal is reported first.
    Object* options = attributes != nullptr ? state().find(attributes, Kind::kAttributes) : nullptr;
    if (attributes != nullptr) call.object('a', options);
    if (owner == nullptr || call.scripted()) return 0;
    Route route;
    if (!findTerminal(call, source, route.sourceDevice, route.sourceKey) ||
        !findTerminal(call, destination, route.destinationDevice, route.destinationKey)) {
      return 0;
    }
    // Compared by key, so case differences do not make two terminals; a route from "/Dev1/PFI0" to
    // "/dev1/pfi0" is refused.
    if (route.sourceKey == route.destinationKey) {
      call.fail(VQROCOSIM_SAME_TERMINAL, "source and destination are one terminal", source);
      return 0;
    }
    if (attributes != nullptr && options == nullptr) {
      call.fail(VQROCOSIM_INVALID_PARAMETER, "unknown route attributes");
      return 0;
    }
    route.source = source;
    route.destination = destination;
    // Target state 2: reserved and programmed in the same call.
    if (options != nullptr && options->targetState == 2) {
      if (conflicts(route)) {
        call.fail(VQROCOSIM_ROUTE_CONFLICT, "the destination is driven from another source", destination);
        return 0;
      }
      route.state = VQROCOSIM_PROGRAMMED;
    }
    // The id is taken only now, after every check, so a refused calculation leaves no gap in the
    // numbering.
    const uint32_t id = owner->nextRoute;
    call.arg("r" + std::to_string(id));
    if (route.state == VQROCOSIM_PROGRAMMED) call.arg("programmed");
    owner->routes.emplace(id, std::move(route));
    ++owner->nextRoute;
    return id;
  }, failed<uint32_t>(status));
}

// Calculated to reserved, refused when another source already drives the destination.
void vqrocoapi_reserveRoute(void* session, uint32_t route, RoCoStatus* status) {
  return vqsim::guarded([&]() -> void {
    step("vqrocoapi_reserveRoute", session, route, status, VQROCOSIM_CALCULATED, VQROCOSIM_RESERVED);
  }, failed<void>(status));
}
// Reserved to programmed, with no second conflict check.
void vqrocoapi_programRoute(void* session, uint32_t route, RoCoStatus* status) {
  return vqsim::guarded([&]() -> void {
    step("vqrocoapi_programRoute", session, route, status, VQROCOSIM_RESERVED, VQROCOSIM_PROGRAMMED);
  }, failed<void>(status));
}
// Programmed back to reserved.
void vqrocoapi_unprogramRoute(void* session, uint32_t route, RoCoStatus* status) {
  return vqsim::guarded([&]() -> void {
    step("vqrocoapi_unprogramRoute", session, route, status, VQROCOSIM_PROGRAMMED, VQROCOSIM_RESERVED);
  }, failed<void>(status));
}
// Reserved back to calculated; a programmed route must be unprogrammed first.
void vqrocoapi_unreserveRoute(void* session, uint32_t route, RoCoStatus* status) {
  return vqsim::guarded([&]() -> void {
    step("vqrocoapi_unreserveRoute", session, route, status, VQROCOSIM_RESERVED, VQROCOSIM_CALCULATED);
  }, failed<void>(status));
}
// Removes the route whatever its state.
void vqrocoapi_destroyRoute(void* session, uint32_t route, RoCoStatus* status) {
  return vqsim::guarded([&]() -> void {
    step("vqrocoapi_destroyRoute", session, route, status, 0, 0);
  }, failed<void>(status));
}

// Immediate routes are not kept at all, so each of these entries only reports the unsupported
// code.
void vqrocoapi_destroyImmediateRoute(void*, const char*, const char*, RoCoStatus* status) {
  return vqsim::guarded([&]() -> void {
    unsupported("vqrocoapi_destroyImmediateRoute", status);
  }, failed<void>(status));
}
void vqrocoapi_destroyAllImmediateRoutes(void*, RoCoStatus* status) {
  return vqsim::guarded([&]() -> void {
    unsupported("vqrocoapi_destroyAllImmediateRoutes", status);
  }, failed<void>(status));
}
void vqrocoapi_destroyImmediateRoutesOnDevice(void*, const char*, RoCoStatus* status) {
  return vqsim::guarded([&]() -> void {
    unsupported("vqrocoapi_destroyImmediateRoutesOnDevice", status);
  }, failed<void>(status));
}
void vqrocoapi_destroyImmediateRoutesFromSource(void*, const char*, RoCoStatus* status) {
  return vqsim::guarded([&]() -> void {
    unsupported("vqrocoapi_destroyImmediateRoutesFromSource", status);
  }, failed<void>(status));
}
void vqrocoapi_destroyImmediateRoutesToDest(void*, const char*, RoCoStatus* status) {
  return vqsim::guarded([&]() -> void {
    unsupported("vqrocoapi_destroyImmediateRoutesToDest", status);
  }, failed<void>(status));
}
// Returns no text; vqrocoapi_destroyString accepts any pointer and does nothing.
char* vqrocoapi_showRoute(void*, const char*, const char*, RoCoStatus* status) {
  return vqsim::guarded([&]() -> char* {
    unsupported("vqrocoapi_showRoute", status);
    return nullptr;
  }, failed<char*>(status));
}
char* vqrocoapi_getRouteInfo(void*, uint32_t, RoCoStatus* status) {
  return vqsim::guarded([&]() -> char* {
    unsupported("vqrocoapi_getRouteInfo", status);
    return nullptr;
  }, failed<char*>(status));
}

// ---- devices (not modelled: an empty walk)

void* vqrocoapi_DeviceContainer_begin(void*) {
  // No device list exists: begin gives a null iterator and isEnd always answers true, so a walk
  // ends before its first step.
  return vqsim::guarded([&]() -> void* {
    return nullptr;
  }, failed<void*>(nullptr));
}
// Does nothing and logs nothing, like the other no-status functions in this section.
void vqrocoapi_DeviceIterator_next(void**) {
  return vqsim::guarded([&]() -> void {

  }, failed<void>(nullptr));
}
void* vqrocoapi_DeviceIterator_getTerminalContainer(void*, void*, RoCoStatus* status) {
  return vqsim::guarded([&]() -> void* {
    unsupported("vqrocoapi_DeviceIterator_getTerminalContainer", status);
    return nullptr;
  }, failed<void*>(status));
}
const char* vqrocoapi_DeviceIterator_getDeviceName(void*, void*, RoCoStatus* status) {
  return vqsim::guarded([&]() -> const char* {
    unsupported("vqrocoapi_DeviceIterator_getDeviceName", status);
    return nullptr;
  }, failed<const char*>(status));
}
bool vqrocoapi_DeviceIterator_isEnd(void*, void*) {
  return vqsim::guarded([&]() -> bool {
    return true;
  }, failed<bool>(nullptr));
}
void vqrocoapi_DeviceContainer_destroy(void*) {
  return vqsim::guarded([&]() -> void {

  }, failed<void>(nullptr));
}
// Unsupported and returns 0, so no change number can be compared.
uint64_t vqrocoapi_getSystemChangeNumber(void*, RoCoStatus* status) {
  return vqsim::guarded([&]() -> uint64_t {
    unsupported("vqrocoapi_getSystemChangeNumber", status);
    return 0;
  }, failed<uint64_t>(status));
}
int32_t vqrocoapi_hasTerminalInformationChanged(void*, uint64_t, RoCoStatus* status) {
  return vqsim::guarded([&]() -> int32_t {
    unsupported("vqrocoapi_hasTerminalInformationChanged", status);
    return 0;
  }, failed<int32_t>(status));
}
void* vqrocoapi_getRoutableDevices(void*, RoCoStatus* status) {
  return vqsim::guarded([&]() -> void* {
    unsupported("vqrocoapi_getRoutableDevices", status);
    return nullptr;
  }, failed<void*>(status));
}
// Frees nothing; no entry here hands out string arrays.
void vqrocoapi_destroyStringArray(char**) {
  return vqsim::guarded([&]() -> void {

  }, failed<void>(nullptr));
}
void vqrocoapi_destroyString(char*) {
  return vqsim::guarded([&]() -> void {

  }, failed<void>(nullptr));
}

// ---- terminals

void* vqrocoapi_getTerminalNamesAndAttributesForDevice(void* session, const char* device,
                                                       const char* const* attributeNames, RoCoStatus* status) {
  // Checks the session, the script and the device first; the attribute names are then checked only
  // for shape and never read further.
  return vqsim::guarded([&]() -> void* {
    Call call("vqrocoapi_getTerminalNamesAndAttributesForDevice", status);
    Object* owner = findSession(call, session);
    call.arg(device);
    if (owner == nullptr || call.scripted() || !findDevice(call, device, VQROCOSIM_UNKNOWN_DEVICE)) return nullptr;
    size_t count = 0;
    while (attributeNames != nullptr && count <= kMaxAttributeNames && attributeNames[count] != nullptr) ++count;
    // With 64 names and then null, count is 64 and passes; with 65 non-null entries, the count
    // reaches 65 and the call is refused.
    if (attributeNames == nullptr || count > kMaxAttributeNames) {
      call.fail(VQROCOSIM_INVALID_PARAMETER, "attribute names missing or not ended by a null pointer");
      return nullptr;
    }
    NewObject container(Kind::kContainer);
    // The container takes a copy of the device's list at this moment, so adding or removing the
    // device later does not change an open container.
    container.object().names = state().devices[lower(device)].terminals;
    call.object('c', &container.object());
    return container.handOut();
  }, failed<void*>(status));
}

// Returns iterator 1 for a known container and null otherwise; the Call is unlogged and is used
// for its lock.
void* vqrocoapi_TerminalContainer_begin(void* container) {
  return vqsim::guarded([&]() -> void* {
    Call call("vqrocoapi_TerminalContainer_begin", nullptr, false);
    return reinterpret_cast<void*>(uintptr_t{state().find(container, Kind::kContainer) != nullptr ? 1u : 0u});
  }, failed<void*>(nullptr));
}

// A null iterator stays null; any other moves one position and eventually runs past the end, where
// isEnd answers true.
void vqrocoapi_TerminalIterator_next(void** iterator) {
  return vqsim::guarded([&]() -> void {
    Call call("vqrocoapi_TerminalIterator_next", nullptr, false);
    if (iterator != nullptr && *iterator != nullptr) {
      *iterator = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(*iterator) + 1);
    }
  }, failed<void>(nullptr));
}

// Also true for an unknown container, so a walk over a destroyed container simply stops.
bool vqrocoapi_TerminalIterator_isEnd(void* container, void* iterator) {
  return vqsim::guarded([&]() -> bool {
    Call call("vqrocoapi_TerminalIterator_isEnd", nullptr, false);
    return iterated(container, iterator) == nullptr;
  }, failed<bool>(nullptr));
}

// An unknown container is logged as "c?" and otherwise ignored.
void vqrocoapi_TerminalContainer_destroy(void* container) {
  return vqsim::guarded([&]() -> void {
    Call call("vqrocoapi_TerminalContainer_destroy", nullptr);
    Object* object = state().find(container, Kind::kContainer);
    call.object('c', object);
    if (object != nullptr) state().objects.erase(reinterpret_cast<uintptr_t>(container));
  }, failed<void>(nullptr));
}

// Unlogged; the checks run in this order: scripted failure, scripted null text, container and
// iterator, then attribute name. Only "name" is known.
const char* vqrocoapi_TerminalIterator_getStringAttribute(void* container, void* iterator, const char* attribute,
                                                          RoCoStatus* status) {
  return vqsim::guarded([&]() -> const char* {
    Call call("vqrocoapi_TerminalIterator_getStringAttribute", status, false);
    if (call.scripted()) return nullptr;
    // A pending null answer lets `skip` reads through and answers null on the next one, once.
    if (PendingNullText& nullText = state().nullText; nullText.pending) {
      if (nullText.skip > 0) {
        --nullText.skip;
      } else {
        nullText.pending = false;
        if (nullText.code > 0) call.fail(nullText.code, "scripted null text");  // a warning
        return nullptr;
      }
    }
    const std::string* name = iterated(container, iterator);
    if (name == nullptr) {
      call.fail(VQROCOSIM_INVALID_PARAMETER, "unknown container or iterator");
      return nullptr;
    }
    if (attribute == nullptr || std::strcmp(attribute, "name") != 0) {
      call.fail(VQROCOSIM_INVALID_PARAMETER, "unknown attribute", attribute != nullptr ? attribute : "");
      return nullptr;
    }
    // The pointer is into the container's stored copy and stays valid until
    // vqrocoapi_TerminalContainer_destroy removes that container.
    return name->c_str();
  }, failed<const char*>(status));
}

// No boolean attribute exists, so every call reports an invalid parameter and returns 0.
int32_t vqrocoapi_TerminalIterator_getBoolAttribute(void*, void*, const char* attribute, RoCoStatus* status) {
  return vqsim::guarded([&]() -> int32_t {
    Call call("vqrocoapi_TerminalIterator_getBoolAttribute", status, false);
    call.fail(VQROCOSIM_INVALID_PARAMETER, "unknown attribute", attribute != nullptr ? attribute : "");
    return 0;
  }, failed<int32_t>(status));
}

// Only validates the session, the terminal and the reset state; "default", in any case, is the
// only reset state accepted, and no route or terminal changes.
void vqrocoapi_resetTerminal(void* session, const char* terminal, const char* resetState, RoCoStatus* status) {
  return vqsim::guarded([&]() -> void {
    Call call("vqrocoapi_resetTerminal", status);
    Object* owner = findSession(call, session);
    call.arg(terminal).arg(resetState);
    std::string device;
    std::string key;
    if (owner == nullptr || call.scripted() || !findTerminal(call, terminal, device, key)) return;
    if (resetState == nullptr || lower(resetState) != "default") {
      call.fail(VQROCOSIM_INVALID_PARAMETER, "unknown reset state", resetState != nullptr ? resetState : "");
    }
  }, failed<void>(status));
}

uint32_t vqrocoapi_calculateResetTerminal(void*, const char*, const char*, RoCoStatus* status) {
  return vqsim::guarded([&]() -> uint32_t {
    unsupported("vqrocoapi_calculateResetTerminal", status);
    return 0;
  }, failed<uint32_t>(status));
}
uint32_t vqrocoapi_validateTerminalURI(void*, const char*, RoCoStatus* status) {
  return vqsim::guarded([&]() -> uint32_t {
    unsupported("vqrocoapi_validateTerminalURI", status);
    return 0;
  }, failed<uint32_t>(status));
}
uint32_t vqrocoapi_areTerminalURIsEqual(void*, const char*, const char*, RoCoStatus* status) {
  return vqsim::guarded([&]() -> uint32_t {
    unsupported("vqrocoapi_areTerminalURIsEqual", status);
    return 0;
  }, failed<uint32_t>(status));
}

// ---- route attributes

void* vqrocoapi_RouteAttributes_new(RoCoStatus* status) {
  // The script is checked first, so a scripted failure makes no attributes object; a new object
  // starts with target state 0.
  return vqsim::guarded([&]() -> void* {
    Call call("vqrocoapi_RouteAttributes_new", status);
    if (call.scripted()) return nullptr;
    NewObject attributes(Kind::kAttributes);
    call.object('a', &attributes.object());
    return attributes.handOut();
  }, failed<void*>(status));
}

// Unknown handles are ignored; routes calculated with these attributes keep their state, since no
// route refers back to the object.
void vqrocoapi_RouteAttributes_destroy(void* attributes) {
  return vqsim::guarded([&]() -> void {
    Call call("vqrocoapi_RouteAttributes_destroy", nullptr);
    Object* object = state().find(attributes, Kind::kAttributes);
    call.object('a', object);
    if (object != nullptr) state().objects.erase(reinterpret_cast<uintptr_t>(attributes));
  }, failed<void>(nullptr));
}

// The object is looked up before the script, so the log shows "a<n>" or "a?" and the target;
// values above 2 are refused.
void vqrocoapi_RouteAttributes_setCalculationTargetState(void* attributes, uint32_t target, RoCoStatus* status) {
  return vqsim::guarded([&]() -> void {
    Call call("vqrocoapi_RouteAttributes_setCalculationTargetState", status);
    Object* object = state().find(attributes, Kind::kAttributes);
    call.object('a', object).arg(std::to_string(target));
    if (call.scripted()) return;
    if (object == nullptr || target > 2) {
      call.fail(VQROCOSIM_INVALID_PARAMETER, "unknown route attributes or target state");
      return;
    }
    object->targetState = target;
  }, failed<void>(status));
}

// Each generated getter ignores its argument, reports unsupported and returns null.
#define VQROCO_UNSUPPORTED_GETTER(name)                                     \
  void* vqrocoapi_##name(void*, RoCoStatus* status) {                       \
    return vqsim::guarded([&]() -> void* {                                  \
      unsupported("vqrocoapi_" #name, status);                              \
      return nullptr;                                                       \
    }, failed<void*>(status));                                              \
  }
VQROCO_UNSUPPORTED_GETTER(RouteAttributes_getConstraints)
VQROCO_UNSUPPORTED_GETTER(RouteAttributes_getSourceConstraints)
VQROCO_UNSUPPORTED_GETTER(RouteAttributes_getDestinationConstraints)
VQROCO_UNSUPPORTED_GETTER(RouteAttributes_getOptionalModifiers)
VQROCO_UNSUPPORTED_GETTER(RouteAttributes_getRequiredModifiers)
VQROCO_UNSUPPORTED_GETTER(RouteAttributes_getDestinationRequiredModifiers)
#undef VQROCO_UNSUPPORTED_GETTER

void vqrocoapi_RouteAttributes_setLifetime(void*, uint32_t, RoCoStatus* status) {
  // Route attributes other than the target state are not kept; each setter below only reports
  // unsupported.
  return vqsim::guarded([&]() -> void {
    unsupported("vqrocoapi_RouteAttributes_setLifetime", status);
  }, failed<void>(status));
}
void vqrocoapi_RouteAttributes_setForceMultiDeviceRoute(void*, bool, RoCoStatus* status) {
  return vqsim::guarded([&]() -> void {
    unsupported("vqrocoapi_RouteAttributes_setForceMultiDeviceRoute", status);
  }, failed<void>(status));
}
void vqrocoapi_RouteAttributes_setOwnerName(void*, const char*, RoCoStatus* status) {
  return vqsim::guarded([&]() -> void {
    unsupported("vqrocoapi_RouteAttributes_setOwnerName", status);
  }, failed<void>(status));
}
void vqrocoapi_RouteConstraints_setBoolConstraint(void*, const char*, bool, RoCoStatus* status) {
  return vqsim::guarded([&]() -> void {
    unsupported("vqrocoapi_RouteConstraints_setBoolConstraint", status);
  }, failed<void>(status));
}
void vqrocoapi_RouteConstraints_setStringConstraint(void*, const char*, const char*, RoCoStatus* status) {
  return vqsim::guarded([&]() -> void {
    unsupported("vqrocoapi_RouteConstraints_setStringConstraint", status);
  }, failed<void>(status));
}
void vqrocoapi_RouteModifiers_setBoolModifier(void*, const char*, bool, RoCoStatus* status) {
  return vqsim::guarded([&]() -> void {
    unsupported("vqrocoapi_RouteModifiers_setBoolModifier", status);
  }, failed<void>(status));
}
void vqrocoapi_RouteModifiers_setStringModifier(void*, const char*, const char*, RoCoStatus* status) {
  return vqsim::guarded([&]() -> void {
    unsupported("vqrocoapi_RouteModifiers_setStringModifier", status);
  }, failed<void>(status));
}

// ---- device reset

void vqrocoapi_initiateDeviceReset(void* session, const char* device, RoCoStatus* status) {
  // Releases the reservations of every route touching the device, in every session; the routes
  // stay calculated and keep their ids.
  return vqsim::guarded([&]() -> void {
    resetStep("vqrocoapi_initiateDeviceReset", session, device, status, true);
  }, failed<void>(status));
}

// Runs the same checks as the initiate step but changes nothing.
void vqrocoapi_completeDeviceReset(void* session, const char* device, RoCoStatus* status) {
  return vqsim::guarded([&]() -> void {
    resetStep("vqrocoapi_completeDeviceReset", session, device, status, false);
  }, failed<void>(status));
}

// ---- control

extern "C" {

// The control functions take the lock themselves, since they build no Call and write no log line.
VQROCOSIM_API int32_t vqrocosim_reset(void) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    std::lock_guard lock(state().mutex);
    state().reset();
    return 0;
  });
}

VQROCOSIM_API int32_t vqrocosim_addDevice(const char* name) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    // Terminal names are split at the first "/" after the leading one, so a device name holding
    // "/" could never be matched; empty names are refused too.
    if (name == nullptr || *name == '\0' || std::strchr(name, '/') != nullptr) return -EINVAL;
    std::lock_guard lock(state().mutex);
    state().addDevice(name);
    return 0;
  });
}

// The name lookup is case-insensitive; every route in any session that starts or ends on the
// device is erased, while open containers keep their copied lists.
VQROCOSIM_API int32_t vqrocosim_removeDevice(const char* name) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (name == nullptr) return -EINVAL;
    std::lock_guard lock(state().mutex);
    const std::string key = lower(name);
    if (state().devices.erase(key) == 0) return -EINVAL;
    for (auto& [handle, object] : state().objects) {
      std::erase_if(object.routes, [&](const auto& entry) {
        return entry.second.sourceDevice == key || entry.second.destinationDevice == key;
      });
    }
    return 0;
  });
}

// Keyed by the full entry name, such as "vqrocoapi_reserveRoute"; a new call replaces the pending
// one, a positive code makes the call a warning, and 0 is refused.
VQROCOSIM_API int32_t vqrocosim_failCall(const char* entryPoint, uint32_t skip, int32_t code) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (entryPoint == nullptr || code == 0) return -EINVAL;
    std::lock_guard lock(state().mutex);
    state().failures[entryPoint] = PendingFailure{skip, code};
    return 0;
  });
}

// Negative codes are refused; the null answer applies only to
// vqrocoapi_TerminalIterator_getStringAttribute.
VQROCOSIM_API int32_t vqrocosim_answerNullText(uint32_t skip, int32_t code) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (code < 0) return -EINVAL;
    std::lock_guard lock(state().mutex);
    state().nullText = PendingNullText{true, skip, code};
    return 0;
  });
}

VQROCOSIM_API size_t vqrocosim_callLogSize(void) {
  return vqsim::guardedEntry<size_t>(0, 0, [&]() -> size_t {
    std::lock_guard lock(state().mutex);
    return state().log.size();
  });
}

// Copies the line with its terminating zero; capacity must be at least its length plus one, or
// -ENOBUFS is returned and nothing is written.
VQROCOSIM_API int32_t vqrocosim_callLogEntry(size_t index, char* line, size_t capacity) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (line == nullptr) return -EINVAL;
    std::lock_guard lock(state().mutex);
    if (index >= state().log.size()) return -ERANGE;
    const std::string& text = state().log[index];
    if (text.size() + 1 > capacity) return -ENOBUFS;
    std::memcpy(line, text.c_str(), text.size() + 1);
    return 0;
  });
}

VQROCOSIM_API int32_t vqrocosim_clearCallLog(void) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    std::lock_guard lock(state().mutex);
    state().log.clear();
    return 0;
  });
}

// Counts sessions, containers and attributes objects alike; routes are not table entries.
VQROCOSIM_API size_t vqrocosim_openObjectCount(void) {
  return vqsim::guardedEntry<size_t>(0, 0, [&]() -> size_t {
    std::lock_guard lock(state().mutex);
    return state().objects.size();
  });
}

// VQROCOSIM_ANY_STATE counts every route of every session; any other value counts only routes in
// exactly that state.
VQROCOSIM_API size_t vqrocosim_routeCount(int32_t routeState) {
  return vqsim::guardedEntry<size_t>(0, 0, [&]() -> size_t {
    std::lock_guard lock(state().mutex);
    size_t count = 0;
    state().forEachRoute([&](const Route& route) {
      if (routeState == VQROCOSIM_ANY_STATE || route.state == routeState) ++count;
    });
    return count;
  });
}

}  // extern "C"
