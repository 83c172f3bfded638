// Calibration records read while memory runs out: a record whose reading
// fails for its stored content fails for that content, whichever allocation
// would come after the step that finds it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "caldata/CalDataC/SettlingTime.h"
#include "tests/alloc/FailingAllocator.h"

namespace {

namespace alloc = vqtest::alloc;

// A stored settling-time record (header 1, 1, 1; the u16 and three f64 0)
// with the given x and y values and an empty byte block.
std::vector<uint8_t> storedSettlingTime(const std::vector<double>& x, const std::vector<double>& y) {
  std::vector<uint8_t> bytes = {1, 1, 1, 0, 1};
  bytes.resize(bytes.size() + 24, 0);
  const auto count = [&bytes](uint32_t n) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      bytes.push_back(static_cast<uint8_t>(n >> shift));
    }
  };
  const auto values = [&](const std::vector<double>& list) {
    count(static_cast<uint32_t>(list.size()));
    for (const double value : list) {
      uint64_t bits = 0;
      std::memcpy(&bits, &value, sizeof bits);
      for (int shift = 56; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<uint8_t>(bits >> shift));
      }
    }
  };
  values(x);
  values(y);
  count(0);
  return bytes;
}

enum class Outcome { kRead, kOutOfMemory, kOutOfRange };

// Reads the record with the n-th allocation of this thread failing (0: none).
Outcome readSettlingTime(const std::vector<uint8_t>& bytes, uint64_t n, CalDataC::SettlingTime& record) {
  struct Disarm {
    ~Disarm() { alloc::disarm(); }
  } disarmed;
  sdiSerialization::tDataReader reader(bytes.data(), bytes.size());
  alloc::failAt(n, alloc::Scope::kThisThread);
  try {
    record.read(reader);
  } catch (const std::bad_alloc&) {
    return Outcome::kOutOfMemory;
  } catch (const std::out_of_range&) {
    return Outcome::kOutOfRange;
  }
  return Outcome::kRead;
}

// The allocations that reading the record takes.
uint64_t allocationsOfRead(const std::vector<uint8_t>& bytes) {
  CalDataC::SettlingTime record;
  alloc::failAt(UINT64_MAX, alloc::Scope::kThisThread);
  sdiSerialization::tDataReader reader(bytes.data(), bytes.size());
  try {
    record.read(reader);
  } catch (...) {
  }
  const uint64_t taken = alloc::counted();
  alloc::disarm();
  return taken;
}

// The allocations that throwing an out-of-range exception takes (its text).
uint64_t allocationsOfOutOfRange() {
  const std::vector<double> none;
  alloc::failAt(UINT64_MAX, alloc::Scope::kThisThread);
  try {
    static_cast<void>(none.at(0));
  } catch (const std::out_of_range&) {
  }
  const uint64_t taken = alloc::counted();
  alloc::disarm();
  return taken;
}

// Settling points out of order are paired and sorted; a missing y value
// fails the read out of range when it is needed. Without any y value that
// is the first pair, before the sort takes any memory: after the reading of
// the points (as many allocations as the same points in order take) only
// the exception's own text is allocated, and once that is had the read
// fails out of range. With y values the first pair takes memory, and
// running out of it is out of memory.
TEST(RecordsUnderAllocationFailure, SettlingPointsWithoutYValuesFailOutOfRangeBeforeTheSortTakesMemory) {
  const std::vector<uint8_t> withoutY = storedSettlingTime({3.0, 1.0}, {});
  const uint64_t read = allocationsOfRead(storedSettlingTime({1.0, 3.0}, {}));
  const uint64_t beforeFailing = read + allocationsOfOutOfRange();
  for (uint64_t n = 1; n <= beforeFailing + 1; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    CalDataC::SettlingTime record;
    const Outcome outcome = readSettlingTime(withoutY, n, record);
    EXPECT_EQ(outcome, n <= beforeFailing ? Outcome::kOutOfMemory : Outcome::kOutOfRange);
    EXPECT_EQ(alloc::fired(), n <= beforeFailing);
  }

  const std::vector<uint8_t> withY = storedSettlingTime({3.0, 1.0}, {30.0, 10.0});
  const uint64_t readWithY = allocationsOfRead(storedSettlingTime({1.0, 3.0}, {10.0, 30.0}));
  CalDataC::SettlingTime record;
  EXPECT_EQ(readSettlingTime(withY, readWithY + 1, record), Outcome::kOutOfMemory);
  EXPECT_TRUE(alloc::fired());
  EXPECT_EQ(readSettlingTime(withY, 0, record), Outcome::kRead);
  EXPECT_EQ(record.points.x, (std::vector<double>{1.0, 3.0}));
  EXPECT_EQ(record.points.y, (std::vector<double>{10.0, 30.0}));
}

}  // namespace
