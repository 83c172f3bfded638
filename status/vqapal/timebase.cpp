/*
 * Fills a two-entry clock table once under std::call_once and publishes it through a release
 * store. Readers check that flag with an acquire load before they read the table. readTimeBase
 * scales CLOCK_MONOTONIC nanoseconds by a clock's factor. convertTimeUnits walks between unit
 * codes one step at a time.
 */
#include "status/vqapal/timebase.h"

#include <time.h>

#include <mutex>

namespace sdihal::nVQAPAL000 {
namespace {

constexpr tTimeBaseEntry kTimeBaseValues[kTimeBaseClocks] = {
    {kTimeUnitNanoseconds, 1},
    {kTimeUnitPicoseconds, 1000},
};

std::once_flag timeBaseOnce;
std::atomic<bool> timeBaseReady{false};

// Factor between unit code `unit` and unit code `unit + 1`.
constexpr uint64_t stepFactor(uint32_t unit) noexcept { return unit < kTimeUnitSeconds ? 1000 : 60; }

}  // namespace

tTimeBaseEntry timeBase[kTimeBaseClocks] = {};

void initTimeBase() noexcept {
  std::call_once(timeBaseOnce, [] {
    for (uint32_t clock = 0; clock < kTimeBaseClocks; ++clock) timeBase[clock] = kTimeBaseValues[clock];
    // The release store comes after the table writes, so any reader that sees true also sees the
    // filled entries.
    timeBaseReady.store(true, std::memory_order_release);
  });
}

bool timeBaseInitialised() noexcept { return timeBaseReady.load(std::memory_order_acquire); }

int64_t getMonotonicTimeNs() noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

uint64_t readTimeBase(uint32_t clock, uint32_t* unitCode) noexcept {
  if (!timeBaseInitialised()) initTimeBase();
  // The clock value indexes the table directly.
  const tTimeBaseEntry& entry = timeBase[clock];
  if (unitCode != nullptr) *unitCode = entry.unitCode;
  return static_cast<uint64_t>(getMonotonicTimeNs()) * entry.scale;
}

uint64_t convertTimeUnits(uint64_t value, uint32_t fromUnit, uint32_t toUnit) noexcept {
  // Integer division truncates. For example, 5,000,000 ns to ms takes two divisions by 1000 and
  // gives 5.
  for (uint32_t unit = fromUnit; unit < toUnit; ++unit) value /= stepFactor(unit);
  // Minutes to seconds runs one step, with stepFactor(4) = 60, so 2 minutes becomes 120.
  for (uint32_t unit = toUnit; unit < fromUnit; ++unit) value *= stepFactor(unit);
  return value;
}

}  // namespace sdihal::nVQAPAL000
