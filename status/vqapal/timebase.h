// Monotonic time and the time-base table through which timed waits read it.
#pragma once
#include <atomic>
#include <cstdint>

namespace sdihal::nVQAPAL000 {

// Unit codes of timed waits: each step from 0 to 4 is a factor of 1000, each
// step above 4 a factor of 60.
enum tTimeUnit : uint32_t {
  kTimeUnitPicoseconds = 0,
  kTimeUnitNanoseconds = 1,
  kTimeUnitMicroseconds = 2,
  kTimeUnitMilliseconds = 3,
  kTimeUnitSeconds = 4,
  kTimeUnitMinutes = 5,
  kTimeUnitHours = 6,
};

struct tTimeBaseEntry {
  uint32_t unitCode;
  uint64_t scale;  // units per monotonic nanosecond
};

inline constexpr uint32_t kTimeBaseClocks = 2;

// Filled by initTimeBase; read only after timeBaseInitialised() is true.
extern tTimeBaseEntry timeBase[kTimeBaseClocks];

// Fills the table (clock 0: nanoseconds x 1; clock 1: picoseconds x 1000).
// Any thread may call it; it always writes the same values, once.
void initTimeBase() noexcept;
bool timeBaseInitialised() noexcept;

// CLOCK_MONOTONIC in nanoseconds.
int64_t getMonotonicTimeNs() noexcept;

// The current monotonic time on a clock of the table, in that clock's unit
// (stored in *unitCode); initialises the table first when needed. The clock
// is 0 or 1.
uint64_t readTimeBase(uint32_t clock, uint32_t* unitCode) noexcept;

// Converts a value between unit codes by the factors between them.
uint64_t convertTimeUnits(uint64_t value, uint32_t fromUnit, uint32_t toUnit) noexcept;

}  // namespace sdihal::nVQAPAL000
