// Handles of the exported-call boundary: one object per handle for its whole
// life, closed handles refused for good, calls in flight keeping what they
// looked up alive.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "status/errors/Boundary.h"
#include "status/errors/Handles.h"

namespace {

using namespace vqerr::boundary;

struct HandledSession {
  explicit HandledSession(std::atomic<int>* destroyed = nullptr) : destroyed(destroyed) {}
  ~HandledSession() {
    if (destroyed != nullptr) ++*destroyed;
  }
  int value = 7;
  std::atomic<int>* destroyed;
};
struct OtherObject {};

void* openOwned(std::atomic<int>* destroyed = nullptr) {
  auto session = std::make_shared<HandledSession>(destroyed);
  HandledSession* object = session.get();
  return openOwnedHandle(handleKind<HandledSession>(), object, std::move(session));
}

int32_t valueOf(void* handle, int* value) {
  return invoke<HandledSession>(handle, [&](HandledSession& session) { *value = session.value; });
}

TEST(Handles, AClosedHandleStaysRefusedWhenItsAddressIsReused) {
  std::atomic<int> destroyed{0};
  void* first = openOwned(&destroyed);
  int value = 0;
  ASSERT_EQ(valueOf(first, &value), 0);
  EXPECT_EQ(value, 7);
  EXPECT_TRUE(closeHandle(first, handleKind<HandledSession>()));
  EXPECT_EQ(destroyed.load(), 1);

  // The next session usually takes the freed address; the old handle still
  // names the closed one.
  void* second = openOwned(&destroyed);
  EXPECT_NE(second, first);
  EXPECT_EQ(valueOf(first, &value), -52005);
  EXPECT_FALSE(closeHandle(first, handleKind<HandledSession>()));  // closes nothing
  ASSERT_EQ(valueOf(second, &value), 0);
  EXPECT_TRUE(closeHandle(second));
  EXPECT_EQ(destroyed.load(), 2);
}

TEST(Handles, RefusedHandles) {
  void* handle = openOwned();
  OtherObject other;
  void* foreign = openHandle(handleKind<OtherObject>(), &other);
  int value = 0;
  EXPECT_EQ(valueOf(nullptr, &value), -52005);
  EXPECT_EQ(valueOf(foreign, &value), -52005);                     // another family's handle
  EXPECT_EQ(valueOf(reinterpret_cast<void*>(8), &value), -52005);  // never handed out
  EXPECT_EQ(valueOf(static_cast<char*>(handle) + 1, &value), -52005);
  EXPECT_FALSE(closeHandle(handle, handleKind<OtherObject>()));  // not closed by another kind
  EXPECT_EQ(valueOf(handle, &value), 0);
  EXPECT_EQ(callInt([] { openHandle(handleKind<OtherObject>(), nullptr); }), -52005);
  // Every refusal names the handle converters' location.
  vqerr::Status status;
  invokeWithStatus<HandledSession>(handle, &status, [](HandledSession&) {});
  EXPECT_EQ(status.code, 0);
  EXPECT_TRUE(closeHandle(handle));
  invokeWithStatus<HandledSession>(handle, &status, [](HandledSession&) {});
  EXPECT_EQ(status.code, -52005);
  ASSERT_NE(status.json, nullptr);
  EXPECT_NE(std::strstr(status.json, "\"file\":\"HALUtilities/ErrorHandling\",\"line\":134"), nullptr) << status.json;
  EXPECT_TRUE(closeHandle(foreign));
}

TEST(Handles, HandlesOnAnOwnersObjectsCloseWithTheOwner) {
  std::atomic<int> destroyed{0};
  void* owner = openOwned(&destroyed);
  OtherObject* inside = nullptr;
  auto keeper = std::make_shared<OtherObject>();
  ASSERT_EQ(callInt([&] {
              inside = keeper.get();
              noteObjectWithin(owner, inside);
            }),
            0);
  void* family = openHandle(handleKind<OtherObject>(), inside);
  void* again = openHandle(handleKind<OtherObject>(), inside);  // open twice: two handles
  EXPECT_NE(family, again);
  EXPECT_EQ(invoke<OtherObject>(family, [&](OtherObject& object) { EXPECT_EQ(&object, inside); }), 0);
  closeHandle(again);
  EXPECT_EQ(invoke<OtherObject>(again, [](OtherObject&) {}), -52005);
  EXPECT_EQ(invoke<OtherObject>(family, [](OtherObject&) {}), 0);

  const size_t before = openHandleCount();
  EXPECT_TRUE(closeHandle(owner));
  EXPECT_EQ(destroyed.load(), 1);
  EXPECT_EQ(invoke<OtherObject>(family, [](OtherObject&) {}), -52005);
  EXPECT_EQ(openHandleCount(), before - 2);  // the owner and the handle within it
  // A handle made later on the closed owner's object is its caller's own.
  void* later = openHandle(handleKind<OtherObject>(), inside);
  EXPECT_EQ(invoke<OtherObject>(later, [](OtherObject&) {}), 0);
  closeHandle(later);
  closeHandle(family);  // already gone with its owner: nothing happens
  EXPECT_EQ(callInt([&] { noteObjectWithin(owner, inside); }), -52005);
}

// A close on another thread while a call runs: the session lives until the
// call returns, then goes; later calls are refused.
TEST(Handles, ACallInFlightKeepsItsSessionAlive) {
  std::atomic<int> destroyed{0};
  void* handle = openOwned(&destroyed);
  std::atomic<bool> inCall{false};
  std::atomic<bool> closed{false};
  int seen = 0;
  std::thread caller([&] {
    EXPECT_EQ(invoke<HandledSession>(handle,
                              [&](HandledSession& session) {
                                inCall = true;
                                while (!closed.load()) std::this_thread::yield();
                                seen = session.value;  // still alive
                                EXPECT_EQ(destroyed.load(), 0);
                              }),
              0);
  });
  while (!inCall.load()) std::this_thread::yield();
  EXPECT_TRUE(closeHandle(handle));
  int value = 0;
  EXPECT_EQ(valueOf(handle, &value), -52005);  // refused at once
  EXPECT_EQ(destroyed.load(), 0);
  closed = true;
  caller.join();
  EXPECT_EQ(seen, 7);
  EXPECT_EQ(destroyed.load(), 1);  // let go when the call returned
}

// Calls from several threads race a close; none may see a destroyed session
// (a race detector checks the accesses).
TEST(Handles, CloseRacingCallsFromSeveralThreads) {
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> destroyed{0};
    void* handle = openOwned(&destroyed);
    std::atomic<bool> go{false};
    std::vector<std::thread> callers;
    std::atomic<int> refused{0};
    for (int t = 0; t < 4; ++t) {
      callers.emplace_back([&] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < 200; ++i) {
          const int32_t code = invoke<HandledSession>(handle, [&](HandledSession& session) {
            EXPECT_EQ(destroyed.load(), 0);
            session.value = 7;
          });
          if (code != 0) {
            EXPECT_EQ(code, -52005);
            ++refused;
          }
        }
      });
    }
    go = true;
    closeHandle(handle);
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(destroyed.load(), 1);
  }
}

}  // namespace
