// The calls into cJSON that parse a text, print a tree or copy one, seen on
// their way there: the test executable defines cJSON_Parse, cJSON_Print and
// cJSON_Duplicate itself (vq_json_calls in tests/CMakeLists.txt), the
// library's references bind to those before cJSON's own (an executable's
// definitions come first), and each call is noted and passed on to cJSON.
//
// With the failing allocator, the calls around a failed allocation tell
// where it fell: in which parse, print or copy it came, and which of them
// had begun before it. They are the library's calls into another library,
// which no optimiser folds away, unlike the names of the library's own
// functions in a backtrace.
#pragma once
#include <pthread.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace vqtest::alloc {

enum class JsonFunction : uint8_t { kParse, kPrint, kDuplicate };

struct JsonCall {
  JsonFunction function;
  // The allocations the armed plan had counted when the call began.
  uint64_t countedBefore;
  // The plan's failed allocation came inside the call.
  bool failedInside;
  // A parse's text: its length, and its first bytes, NUL-terminated (0 and
  // "" for the others).
  uint64_t length;
  char text[120];
  // The thread that made the call.
  pthread_t thread;

  bool madeOnThisThread() const { return pthread_equal(thread, pthread_self()) != 0; }
};

// Forgets the calls noted so far (arming a plan does too).
void forgetJsonCalls();
// The calls (not those cJSON makes of itself) since the plan was armed or
// forgetJsonCalls, whichever came last, from any thread, in the order they
// began; the first 1024.
std::vector<JsonCall> jsonCalls();
// The call in which the plan's failed allocation came, among those noted.
std::optional<JsonCall> jsonCallThatFailed();

}  // namespace vqtest::alloc
