#include "tests/alloc/JsonCalls.h"

#include <cjson/cJSON.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/alloc/FailingAllocator.h"

namespace vqtest::alloc {
namespace {

// cJSON's own functions, found once before any test runs (a search made
// later would allocate under a plan).
struct Real {
  decltype(&cJSON_Parse) parse;
  decltype(&cJSON_Print) print;
  decltype(&cJSON_Duplicate) duplicate;
};

template <class Function>
Function next(const char* name) {
  void* found = dlsym(RTLD_NEXT, name);
  if (found == nullptr) {
    std::fprintf(stderr, "JsonCalls: cJSON's %s is not found after the test executable\n", name);
    std::abort();
  }
  return reinterpret_cast<Function>(found);
}

const Real real{next<decltype(&cJSON_Parse)>("cJSON_Parse"), next<decltype(&cJSON_Print)>("cJSON_Print"),
                next<decltype(&cJSON_Duplicate)>("cJSON_Duplicate")};

// The log: a fixed table (noting a call allocates nothing), under a spin
// lock, since any thread may call.
constexpr size_t kCapacity = 1024;
JsonCall table[kCapacity];
size_t logged = 0;
// The plan the table's calls were made under.
uint64_t loggedPlan = 0;
std::atomic_flag lock = ATOMIC_FLAG_INIT;

class Guard {
 public:
  Guard() {
    while (lock.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~Guard() { lock.clear(std::memory_order_release); }
};

// cJSON's copy calls itself for every member: only the outermost call of a
// thread is the caller's.
thread_local int depth = 0;

// Where a call's note is: its place in the table (kCapacity when it was
// not noted) and whether the plan's allocation had failed on the thread
// before it.
struct Note {
  size_t place;
  bool failedBefore;
};

// Notes the start of a call.
Note noteStart(JsonFunction function, const char* text) {
  Note note{kCapacity, failedOnThisThread()};
  const Guard guard;
  if (planNumber() != loggedPlan) {
    loggedPlan = planNumber();
    logged = 0;
  }
  if (logged == kCapacity) return note;
  JsonCall& call = table[logged];
  call.function = function;
  call.countedBefore = counted();
  call.failedInside = false;
  call.thread = pthread_self();
  call.length = text != nullptr ? std::strlen(text) : 0;
  call.text[0] = '\0';
  if (text != nullptr) {
    std::strncpy(call.text, text, sizeof call.text - 1);
    call.text[sizeof call.text - 1] = '\0';
  }
  note.place = logged++;
  return note;
}

// Notes a call's end: whether the plan's allocation failed inside it.
void noteEnd(const Note& note) {
  if (note.place == kCapacity || note.failedBefore || !failedOnThisThread()) return;
  const Guard guard;
  if (note.place < logged && loggedPlan == planNumber()) table[note.place].failedInside = true;
}

}  // namespace

void forgetJsonCalls() {
  const Guard guard;
  logged = 0;
}

std::vector<JsonCall> jsonCalls() {
  std::vector<JsonCall> calls(kCapacity);
  size_t count = 0;
  {
    const Guard guard;
    count = loggedPlan == planNumber() ? logged : 0;
    std::memcpy(calls.data(), table, count * sizeof(JsonCall));
  }
  calls.resize(count);
  return calls;
}

std::optional<JsonCall> jsonCallThatFailed() {
  for (const JsonCall& call : jsonCalls()) {
    if (call.failedInside) return call;
  }
  return std::nullopt;
}

}  // namespace vqtest::alloc

using vqtest::alloc::noteStart;
using vqtest::alloc::depth;
using vqtest::alloc::noteEnd;
using vqtest::alloc::JsonFunction;
using vqtest::alloc::Note;
using vqtest::alloc::real;

// The definitions the library's references bind to, exported whatever the
// build's default visibility (vq_json_calls also names them to the linker).
// cJSON allocates while one of them is on the stack, on the library's
// behalf: they lie in a section of their own, which the failing allocator
// looks past when it tells whose an allocation is (FailingAllocator.cpp).
// Each calls cJSON from its own frame, without helpers around the call, so
// that no other frame of the executable's stands between.
#define VQ_JSON_CALL \
  extern "C" __attribute__((visibility("default"), section("vqtest_passthrough"), noinline))
VQ_JSON_CALL cJSON* cJSON_Parse(const char* value) {
  if (depth > 0) return real.parse(value);
  ++depth;
  const Note note = noteStart(JsonFunction::kParse, value);
  cJSON* const result = real.parse(value);
  noteEnd(note);
  --depth;
  return result;
}
VQ_JSON_CALL char* cJSON_Print(const cJSON* item) {
  if (depth > 0) return real.print(item);
  ++depth;
  const Note note = noteStart(JsonFunction::kPrint, nullptr);
  char* const result = real.print(item);
  noteEnd(note);
  --depth;
  return result;
}
VQ_JSON_CALL cJSON* cJSON_Duplicate(const cJSON* item, cJSON_bool recurse) {
  if (depth > 0) return real.duplicate(item, recurse);
  ++depth;
  const Note note = noteStart(JsonFunction::kDuplicate, nullptr);
  cJSON* const result = real.duplicate(item, recurse);
  noteEnd(note);
  --depth;
  return result;
}
#undef VQ_JSON_CALL
