// The exported-call boundary against a plain virtual call, and the cost of
// raising an error with a full elaboration and converting it at the boundary.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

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

void BM_PlainVirtualCall(benchmark::State& state) {
  CountingSession session;
  Session* target = &session;
  for (auto _ : state) {
    benchmark::DoNotOptimize(target);
    target->run(1);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PlainVirtualCall);

void BM_BoundarySuccess(benchmark::State& state) {
  CountingSession session;
  void* handle = vqerr::boundary::openOwnedHandle(vqerr::boundary::handleKind<Session>(), static_cast<Session*>(&session),
                                                   std::shared_ptr<void>(&session, [](void*) {}));
  const long before = allocations.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(handle);
    int32_t code = vqerr::boundary::invoke<Session>(handle, [](Session& s) { s.run(1); });
    benchmark::DoNotOptimize(code);
    benchmark::ClobberMemory();
  }
  state.counters["allocations"] = static_cast<double>(allocations.load() - before);
  vqerr::boundary::closeHandle(handle);
}
BENCHMARK(BM_BoundarySuccess);

void BM_RaiseAndConvert(benchmark::State& state) {
  FailingSession session;
  void* handle = vqerr::boundary::openOwnedHandle(vqerr::boundary::handleKind<Session>(), static_cast<Session*>(&session),
                                                   std::shared_ptr<void>(&session, [](void*) {}));
  for (auto _ : state) {
    benchmark::DoNotOptimize(handle);
    int32_t code = vqerr::boundary::invoke<Session>(handle, [](Session& s) { s.run(7); });
    benchmark::DoNotOptimize(code);
  }
  vqerr::boundary::closeHandle(handle);
}
BENCHMARK(BM_RaiseAndConvert);

void BM_RaiseAndMergeIntoStatus(benchmark::State& state) {
  FailingSession session;
  void* handle = vqerr::boundary::openOwnedHandle(vqerr::boundary::handleKind<Session>(), static_cast<Session*>(&session),
                                                   std::shared_ptr<void>(&session, [](void*) {}));
  for (auto _ : state) {
    vqerr::Status status;
    benchmark::DoNotOptimize(handle);
    vqerr::boundary::invokeWithStatus<Session>(handle, &status, [](Session& s) { s.run(7); });
    benchmark::DoNotOptimize(status.json);
  }
  vqerr::boundary::closeHandle(handle);
}
BENCHMARK(BM_RaiseAndMergeIntoStatus);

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
