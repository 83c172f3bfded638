// External-LO alignment of a daisy chain of LO modules: the group
// self-calibration library does the work; this function loads it for the
// call, runs its alignment entry on a thread of its own and waits up to
// 600 s on the monotonic clock. A late alignment is still waited for, and
// then reported as -52007.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <utility>

#include "status/atut/Poller.h"
#include "status/errors/Boundary.h"
#include "status/vqdynlib/vqdynlib.h"
#include "vq8217hal_selfcal.h"

namespace {

using AlignEntry = int32_t (*)(uint8_t, void*, void*, int32_t, void*, double, double);

constexpr const char* kGroupLibrary = "vqTRXGroupBSelfCal.dll";
constexpr const char* kAlignEntry = "vqTRX2Cal_ExtLoAlignment";
constexpr uint64_t kAlignLimitNs = 600000000000;
// The caller blocks on the task itself, so a result is handed back the moment
// it is ready; between slices of this much real time the limit is looked at
// on the platform's monotonic clock, which keeps every time budget.
constexpr std::chrono::milliseconds kSlice{5};

struct Unload {
  void operator()(void* handle) const noexcept { vqdynlib_unload(handle); }
};

int32_t align(uint8_t flag, void* first, void* second, int32_t count, void* third, double x, double y) {
  vqerr::Exception loadError;
  const std::unique_ptr<void, Unload> library(vqdynlib_load(kGroupLibrary, RTLD_NOW | RTLD_GLOBAL, &loadError.status));
  if (!library) throw loadError;
  vqerr::Exception symbolError;
  auto entry = reinterpret_cast<AlignEntry>(vqdynlib_getSymbol(library.get(), kAlignEntry, &symbolError.status));
  if (entry == nullptr) throw symbolError;
  // The limit starts with the task. The task reads it when the entry returns,
  // so the limit is declared before the task and the task after the library:
  // leaving this scope waits for the task first.
  const atut::Poller poller(kAlignLimitNs);
  std::future<std::pair<int32_t, bool>> task = std::async(std::launch::async, [=, &poller] {
    const int32_t answer = entry(flag, first, second, count, third, x, y);
    return std::make_pair(answer, poller.timedOut());
  });
  for (;;) {
    // A result is taken as soon as it is ready; no slice reaches past the
    // limit, so a result not ready by then is waited for as a late one.
    const std::chrono::nanoseconds slice = std::min<std::chrono::nanoseconds>(
        kSlice, std::chrono::nanoseconds(poller.remainingNs()));
    if (task.wait_for(slice) == std::future_status::ready) break;
    if (poller.timedOut()) {
      task.wait();
      VQERR_THROW(vqapalerr_operationTimedOut);
    }
  }
  // An entry that returned only after the limit is late too.
  const auto [result, late] = task.get();
  if (late) VQERR_THROW(vqapalerr_operationTimedOut);
  if (result < 0) VQERR_THROW_CODE(result, "tbDllFunc.get()");
  return 0;
}

}  // namespace

extern "C" int32_t AlignLODaisyChain8217(uint8_t flag, void* first, void* second, int32_t count, void* third,
                                         double x, double y) {
  return vqerr::boundary::callInt([&] { align(flag, first, second, count, third, x, y); });
}
