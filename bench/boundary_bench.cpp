// The exported-call boundary against a plain virtual call, and the cost of
// raising an error with a full elaboration and converting it at the boundary.
//
// Goals: the success path at most 2.5 times a plain virtual call on one
// thread, with no allocation; with 8 threads, each on a session of its own,
// a call costs at most 1.5 times what it costs on one thread. The ratios are
// printed after the run; all threads on one handle are shown beside them.
// Raising an error with its elaboration is printed against the succeeding
// call of the same run.
//
// A fresh thread's first call: threads started one at a time, each making
// one call, while another thread opens and closes sessions. Goal: the median
// first call of threads 101 to 1100 (after a thousand threads have come and
// gone) at most 1.5 times that of threads 1 to 60.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "status/errors/Boundary.h"

namespace {

std::atomic<long> allocations{0};

struct Session {
  virtual ~Session() = default;
  virtual void run(int value) = 0;
};

// Out of line, as a session's method behind an exported function is.
struct CountingSession final : Session {
  __attribute__((noinline)) void run(int value) override { total += value; }
  long total = 0;
};

struct FailingSession final : Session {
  void run(int value) override {
    VQERR_THROW_ITEMS(vqapalerr_invalidParameter, [&](vqerr::ElaborationWriter writer) {
      writer.addUsageString("kUsageTypeInvalidString", "frequency").addUsageInt32("kUsageTypeValue", value);
    });
  }
};

// Nanoseconds per call by name, for the ratios printed at the end.
std::mutex gTimesMutex;
std::map<std::string, double> gTimes;

void keepTime(benchmark::State& state, const std::string& name, double seconds) {
  const std::lock_guard lock(gTimesMutex);
  gTimes[name] = seconds * 1e9 / static_cast<double>(state.iterations());
}

// A handle that owns nothing: the session lives on the benchmark's stack.
void* openOn(Session& session) {
  return vqerr::boundary::openOwnedHandle(vqerr::boundary::handleKind<Session>(), &session,
                                          std::shared_ptr<void>(&session, [](void*) {}));
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Run once (its figures are medians over the threads): first, so that the
// first threads find the handle table as a process's first threads do.
void BM_FreshThreadFirstCall(benchmark::State& state) {
  constexpr size_t kThreads = 1100;
  CountingSession session;
  void* handle = openOn(session);
  std::atomic<bool> stop{false};
  std::thread sessions([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      CountingSession other;
      vqerr::boundary::closeHandle(openOn(other));
    }
  });
  std::vector<double> nanoseconds(kThreads);
  for (auto _ : state) {
    for (size_t i = 0; i < kThreads; ++i) {
      std::thread([&] {
        const auto start = std::chrono::steady_clock::now();
        int32_t code = vqerr::boundary::invoke<Session>(handle, [](Session& s) { s.run(1); });
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(code);
        nanoseconds[i] = std::chrono::duration<double, std::nano>(end - start).count();
      }).join();
    }
  }
  stop = true;
  sessions.join();
  vqerr::boundary::closeHandle(handle);
  const double first = median({nanoseconds.begin(), nanoseconds.begin() + 60});
  const double later = median({nanoseconds.begin() + 100, nanoseconds.end()});
  state.counters["first 60 (ns)"] = first;
  state.counters["101-1100 (ns)"] = later;
  const std::lock_guard lock(gTimesMutex);
  gTimes["fresh thread, threads 1-60"] = first;
  gTimes["fresh thread, threads 101-1100"] = later;
}
BENCHMARK(BM_FreshThreadFirstCall)->Iterations(1)->UseRealTime();

void BM_PlainVirtualCall(benchmark::State& state) {
  CountingSession session;
  Session* target = &session;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(target);
    target->run(1);
    benchmark::ClobberMemory();
  }
  keepTime(state, "plain", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}
BENCHMARK(BM_PlainVirtualCall);

// Every thread calls through a handle of its own session.
void BM_BoundaryOwnSessions(benchmark::State& state) {
  CountingSession session;
  void* handle = openOn(session);
  const long before = allocations.load();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(handle);
    int32_t code = vqerr::boundary::invoke<Session>(handle, [](Session& s) { s.run(1); });
    benchmark::DoNotOptimize(code);
    benchmark::ClobberMemory();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Allocations on the call path (none expected); with more threads the
  // others' set-up would count too.
  if (state.threads() == 1) {
    state.counters["allocations"] = static_cast<double>(allocations.load() - before);
  }
  if (state.thread_index() == 0) {
    keepTime(state, "own sessions, " + std::to_string(state.threads()) + " threads", seconds);
  }
  vqerr::boundary::closeHandle(handle);
}
BENCHMARK(BM_BoundaryOwnSessions)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

// Every thread calls through one handle (the session's method writes
// nothing shared).
struct QuietSession final : Session {
  __attribute__((noinline)) void run(int value) override { benchmark::DoNotOptimize(value); }
};
QuietSession gShared;
std::atomic<void*> gSharedHandle{nullptr};

void BM_BoundaryOneSession(benchmark::State& state) {
  if (state.thread_index() == 0) {
    gSharedHandle = openOn(gShared);
  }
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    void* handle = gSharedHandle.load(std::memory_order_relaxed);
    int32_t code = vqerr::boundary::invoke<Session>(handle, [](Session& s) { s.run(1); });
    benchmark::DoNotOptimize(code);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (state.thread_index() == 0) {
    keepTime(state, "one session, " + std::to_string(state.threads()) + " threads", seconds);
    vqerr::boundary::closeHandle(gSharedHandle.exchange(nullptr));
  }
}
BENCHMARK(BM_BoundaryOneSession)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

void BM_RaiseAndConvert(benchmark::State& state) {
  FailingSession session;
  void* handle = openOn(session);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(handle);
    int32_t code = vqerr::boundary::invoke<Session>(handle, [](Session& s) { s.run(7); });
    benchmark::DoNotOptimize(code);
  }
  keepTime(state, "raise", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  vqerr::boundary::closeHandle(handle);
}
BENCHMARK(BM_RaiseAndConvert);

void BM_RaiseAndMergeIntoStatus(benchmark::State& state) {
  FailingSession session;
  void* handle = openOn(session);
  for (auto _ : state) {
    vqerr::Status status;
    benchmark::DoNotOptimize(handle);
    vqerr::boundary::invokeWithStatus<Session>(handle, &status, [](Session& s) { s.run(7); });
    benchmark::DoNotOptimize(status.json);
  }
  vqerr::boundary::closeHandle(handle);
}
BENCHMARK(BM_RaiseAndMergeIntoStatus);

// The ratios, after every run.
struct Report {
  ~Report() {
    const auto first = gTimes.find("fresh thread, threads 1-60");
    const auto later = gTimes.find("fresh thread, threads 101-1100");
    if (first != gTimes.end() && later != gTimes.end() && first->second > 0) {
      std::printf("\nfresh thread's first call, median of threads 101-1100 / of threads 1-60, sessions opened and "
                  "closed meanwhile (goal: at most 1.5): %.2f (%.0f ns, %.0f ns)\n",
                  later->second / first->second, later->second, first->second);
    }
    const auto plain = gTimes.find("plain");
    const auto one = gTimes.find("own sessions, 1 threads");
    if (plain == gTimes.end() || one == gTimes.end() || plain->second <= 0 || one->second <= 0) return;
    std::printf("\nboundary call / plain virtual call, one thread (goal: at most 2.5): %.2f\n",
                one->second / plain->second);
    if (const auto raise = gTimes.find("raise"); raise != gTimes.end()) {
      std::printf("error with elaboration / succeeding boundary call, one thread: %.0f (%.0f ns)\n",
                  raise->second / one->second, raise->second);
    }
    std::printf("per-call cost with N threads / with one thread (goal with 8 own sessions: at most 1.5)\n");
    for (const auto& [name, nanoseconds] : gTimes) {
      if (name != "plain" && name != "raise" && name.rfind("fresh thread", 0) != 0) std::printf("  %-26s %6.2f ns  %.2f\n", name.c_str(), nanoseconds, nanoseconds / one->second);
    }
  }
} report;

}  // namespace

// Counting replacement of the global allocator (the warning cannot see that new and delete pair up here).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
