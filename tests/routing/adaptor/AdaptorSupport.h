// Shared pieces of the routing adaptor's tests: a host's reallocation
// function and answer buffer, and a fixture that creates adaptor sessions on
// the simulated device through the plug-in's entry points.
#pragma once
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/sim/SimFixture.h"
#include "tests/support/HostStatus.h"
#include "vq8217hal_routingadaptor.h"
#include "vqsim.h"
#include "vqsim_routing.h"

namespace vqtest {

inline constexpr uint32_t kCalculateRoute = 0x208001;
inline constexpr uint32_t kReserveRoute = 0x208003;
inline constexpr uint32_t kGetRouteTerminalPath = 0x208007;
inline constexpr uint32_t kGetTopographyName = 0x208008;
inline constexpr uint32_t kResetTerminal = 0x20800A;
inline constexpr uint32_t kCalculateResetTerminal = 0x20800B;
inline constexpr uint32_t kRegisterNotification = 0x4010FF00;
inline constexpr uint32_t kUnregisterNotification = 0xFF01;

inline void* hostRealloc(void* current, uint64_t size) { return std::realloc(current, size); }
inline void* refusingRealloc(void*, uint64_t) { return nullptr; }

// A host's out-pointer for text answers.
struct Answer {
  char* text = nullptr;
  Answer() = default;
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;
  ~Answer() { std::free(text); }
  char** operator&() { return &text; }
  std::string str() const { return text != nullptr ? text : "<null>"; }
};

// One logged request: its code and input block.
struct LoggedRequest {
  uint32_t code = 0;
  std::vector<uint8_t> input;
  size_t index = 0;

  template <class T>
  T at(size_t offset) const {
    T value{};
    std::memcpy(&value, input.data() + offset, sizeof value);
    return value;
  }
  std::vector<uint8_t> pointee(const char* field) const {
    std::vector<uint8_t> bytes(4096);
    size_t size = 0;
    EXPECT_EQ(vqsim_requestLogPointee(index, field, bytes.data(), bytes.size(), &size), 0);
    bytes.resize(std::min(size, bytes.size()));
    return bytes;
  }
};

inline std::vector<LoggedRequest> loggedRequests(uint32_t code) {
  std::vector<LoggedRequest> found;
  for (size_t i = 0; i < vqsim_requestLogSize(); ++i) {
    LoggedRequest request;
    request.index = i;
    request.input.resize(256);
    size_t inSize = 0;
    size_t outSize = 0;
    EXPECT_EQ(vqsim_requestLogEntry(i, &request.code, request.input.data(), request.input.size(), &inSize, &outSize),
              0);
    request.input.resize(std::min(inSize, request.input.size()));
    if (request.code == code) found.push_back(std::move(request));
  }
  return found;
}

// What describe(item) makes of the member at path in a status elaboration
// (item null when the member is missing). Fails the test when the
// elaboration is not valid JSON.
template <class Describe>
std::string describeElaborationMember(const std::string& json, std::initializer_list<const char*> path,
                                      Describe describe) {
  cJSON* root = cJSON_Parse(json.c_str());
  EXPECT_NE(root, nullptr) << "not JSON: " << json;
  const cJSON* item = root;
  for (const char* name : path) item = cJSON_GetObjectItemCaseSensitive(item, name);
  std::string value = describe(item);
  cJSON_Delete(root);
  return value;
}

// The text of a JSON member path in a status elaboration, e.g.
// {"vqroco_debug", "msg"}; "" when missing.
inline std::string elaborationMember(const std::string& json, std::initializer_list<const char*> path) {
  return describeElaborationMember(json, path, [](const cJSON* item) {
    if (cJSON_IsString(item)) return std::string(item->valuestring);
    if (cJSON_IsNumber(item)) return std::to_string(item->valueint);
    return std::string();
  });
}

// The member at path as compact JSON text ("" when it is missing).
inline std::string elaborationMemberJson(const std::string& json, std::initializer_list<const char*> path) {
  return describeElaborationMember(json, path, [](const cJSON* item) {
    if (item == nullptr) return std::string();
    char* printed = cJSON_PrintUnformatted(item);
    std::string value = printed;
    cJSON_free(printed);
    return value;
  });
}

// Threads of this process with that name that still run or wait: one the
// kernel is ending is not counted.
size_t threadsNamed(const char* name);

// The ids of this process's threads that still run or wait.
using ThreadIds = std::vector<std::string>;
ThreadIds threadsRunningOrWaiting();

// Whether no thread started since `before` still runs or waits, right after
// a call that ends the reader threads it started: a destruction, or a
// creation that failed, joins its reader. A joined thread may stay listed for
// a moment after the join returns, but the kernel is ending it by then (its
// task has begun its exit), which a thread still running or waiting in the
// library is not. So it is checked at once, with no wait, and a thread
// counts whether or not it has named itself yet; that the ended ones then
// leave the list is waited for only as long as a hang takes.
::testing::AssertionResult threadsBackTo(const ThreadIds& before);

class AdaptorFixture : public SimFixture {
 protected:
  void SetUp() override {
    SimFixture::SetUp();
    vqsim_clearRequestLog();
  }
  void TearDown() override {
    for (void* session : sessions) vqroco_ra_vq8217hal_destroySession(session);
    SimFixture::TearDown();
  }

  void* create(vqroco_ra_DemotionFunction demotion = nullptr, void* context = nullptr) {
    HostStatus status;
    void* session = demotion != nullptr
                        ? vqroco_ra_vq8217hal_createSessionWithDemotionFunc(devicePath.c_str(), &hostRealloc,
                                                                            demotion, context, &status)
                        : vqroco_ra_vq8217hal_createSession(devicePath.c_str(), &hostRealloc, &status);
    EXPECT_EQ(status.code(), 0) << status.text();
    EXPECT_NE(session, nullptr);
    if (session != nullptr) sessions.push_back(session);
    return session;
  }

  void destroy(void* session) {
    std::erase(sessions, session);
    vqroco_ra_vq8217hal_destroySession(session);
  }

  // Calculates and returns the answer; the status is the caller's.
  std::string calculate(void* session, const char* seeds, const char* destinations, const char* modifiers,
                        HostStatus& status, uint32_t* result = nullptr) {
    Answer answer;
    const uint32_t word = vqroco_ra_vq8217hal_calculateRoute(session, seeds, destinations, modifiers, &answer, &status);
    if (result != nullptr) *result = word;
    return answer.str();
  }

  std::vector<void*> sessions;
};

}  // namespace vqtest
