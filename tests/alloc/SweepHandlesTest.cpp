// A thread's first call on a family handle, as a host makes it, with the
// library's allocations failing in turn while earlier threads are parked
// after a call each: eight of them, and more than the handle table has
// blocks, so that the fresh thread finds every block taken. Looking the
// handle up takes no memory: a live handle gives what the call gives on a
// thread that called before under the same failure, and a closed, stale or
// foreign handle is refused (-52005) with nothing allocated. In a process of
// its own, so that no thread that ended earlier left a block behind for the
// fresh one.
#include <pthread.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "status/errors/Handles.h"
#include "tests/alloc/Sweep.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ParkedThreads.h"
#include "vq8217hal_rfplat.h"
#include "vq8217hal_wgen.h"

// (The sweep files are built as one unit: each keeps its names apart.)
namespace {
namespace handles {

using namespace vqtest::sweep;

constexpr const char* kFreshThreadChild = "VQ_TEST_FRESH_THREAD_CHILD";
constexpr int32_t kInvalidParameter = -52005;

using vqtest::ParkedThreads;

struct Outcome {
  int32_t code = 1;
  bool fired = false;  // the planned allocation failed
};

class FreshThreadSweep : public AllocationSweep {
 protected:
  void SetUp() override {
    if (std::getenv(kFreshThreadChild) != nullptr) {
      // The host's keys come before the library's: a thread's value of a
      // key past the C library's first 32 takes memory of its own.
      for (pthread_key_t& key : hostKeys_) ASSERT_EQ(pthread_key_create(&key, nullptr), 0);
    }
    AllocationSweep::SetUp();
    getTraits_ = &HAL(wgen_getTraits);
  }

  // wgen_getTraits on the handle with the library's allocation n failing.
  Outcome traits(void* handle, uint64_t n, alloc::Family family) {
    wgen_Traits read{};
    vqtest::HostStatus status;
    alloc::failAt(n, alloc::Scope::kLibrary, family);
    getTraits_(handle, &read, 1, &status);
    Outcome outcome;
    outcome.fired = alloc::fired();
    alloc::disarm();
    outcome.code = status.code();
    return outcome;
  }

  decltype(&wgen_getTraits) getTraits_ = nullptr;
  pthread_key_t hostKeys_[40] = {};
};

TEST_F(FreshThreadSweep, AThreadsFirstLookUpTakesNoMemory) {
  if (std::getenv(kFreshThreadChild) != nullptr) GTEST_SKIP();
  for (const size_t parked : {size_t{8}, vqerr::boundary::detail::kThreadBlocks + 6}) {
    SCOPED_TRACE(std::to_string(parked) + " threads parked");
    vqtest::expectEndedCleanly(vqtest::runCaseInChild("FreshThreadSweep.InAProcessOfItsOwn", kFreshThreadChild,
                                                      std::to_string(parked)));
  }
}

TEST_F(FreshThreadSweep, InAProcessOfItsOwn) {
  if (std::getenv(kFreshThreadChild) == nullptr) GTEST_SKIP();
  const size_t parked = std::strtoul(std::getenv(kFreshThreadChild), nullptr, 10);
  // A generation handle whose device session is closed, and one that is live.
  const auto openGeneration = [&](void*& device) {
    device = openDevice("ao/0");
    void* context = device != nullptr ? contextOf(device, DEVICE_CONTEXT_WGEN) : nullptr;
    void* wgen = nullptr;
    vqtest::HostStatus status;
    HAL(wgen_open)(nullptr, context, &wgen, &status);
    EXPECT_EQ(status.code(), 0);
    return wgen;
  };
  void* device = nullptr;
  void* stale = openGeneration(device);
  HAL(device_close)(device);
  void* wgen = openGeneration(device);
  ASSERT_FALSE(HasFailure());
  // RF platform handles, another family's: one closed, one live.
  const std::string platformOptions = "{\"deviceInterfacePath\": \"" + jsonEscaped(devicePath) + "\"}";
  void* closedPlatform = nullptr;
  ASSERT_EQ(HAL(rfplat_open)(platformOptions.c_str(), nullptr, &closedPlatform), 0);
  HAL(rfplat_close)(closedPlatform);
  void* platform = nullptr;
  ASSERT_EQ(HAL(rfplat_open)(platformOptions.c_str(), nullptr, &platform), 0);

  ParkedThreads threads;
  for (size_t i = 0; i < parked; ++i) {
    threads.run([&] { EXPECT_EQ(traits(wgen, 0, alloc::Family::kOperatorNew).code, 0); });
  }
  // Each handle on a fresh thread, with each allocation failing in turn:
  // what the call gives on this thread, which looked handles up before,
  // with the same allocation failing, and the same allocations; for the
  // refused ones -52005 (none of operator new's allocations: malloc's are
  // the raised status's, which the C++ run-time makes without memory all the
  // same). The host's keys leave the library's key past the C library's
  // first 32, whose values take memory: the fresh thread takes none.
  const struct {
    const char* name;
    void* handle;
    bool live;
  } handles[] = {{"live generation handle", wgen, true},
                 {"generation handle after device_close", stale, false},
                 {"live RF platform handle", platform, false},
                 {"closed RF platform handle", closedPlatform, false}};
  for (const alloc::Family family : {alloc::Family::kOperatorNew, alloc::Family::kWithMalloc}) {
    SCOPED_TRACE(family == alloc::Family::kOperatorNew ? "operator new" : "operator new and malloc");
    for (const auto& handle : handles) {
      SCOPED_TRACE(handle.name);
      for (uint64_t n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        const Outcome here = traits(handle.handle, n, family);
        Outcome fresh;
        threads.run([&] { fresh = traits(handle.handle, n, family); });
        EXPECT_EQ(fresh.code, here.code);
        if (!handle.live) {
          EXPECT_EQ(fresh.code, kInvalidParameter);
        }
        EXPECT_EQ(fresh.fired, here.fired);
        if ((!here.fired && !fresh.fired) || HasFailure()) break;
      }
    }
  }
  HAL(rfplat_close)(platform);
  HAL(device_close)(device);
}

}  // namespace handles
}  // namespace
