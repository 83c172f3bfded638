// Records made from their descriptions, for tests and benchmarks: filled
// with deterministic pseudo-random contents that the stored form holds
// exactly, or checked to be zero as a fresh record must be.
#pragma once
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace caldatatest {

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

class RecordSampler {
 public:
  // Containers get 0 to maxCount elements (grids as many rows and columns).
  explicit RecordSampler(uint64_t seed, uint32_t maxCount = 4) : rng_(seed), maxCount_(maxCount) {}

  template <class T>
  void fill(T& value) {
    if constexpr (std::is_base_of_v<CalDataC::TopLevelTag, T>) {
      fillHeader(value.header, T::kVersions);
      fillBytes(value.byteBlock);
      if constexpr (requires { T::describeKey(); }) {
        fillFields(value, T::describeKey());
      }
    }
    if constexpr (CalDataC::Described<T>) {
      fillFields(value, T::describe());
      // A record whose reader orders its contents is filled in that order.
      // Contents that its reader refuses are not sampled: a fresh record
      // stands in for them.
      if constexpr (requires { value.sortPoints(); }) {
        try {
          value.sortPoints();
        } catch (const std::out_of_range&) {
          value = T();
        }
      }
    } else if constexpr (std::is_same_v<T, bool>) {
      value = (rng_() & 1) != 0;
    } else if constexpr (std::is_floating_point_v<T>) {
      // Values that every stored width holds exactly.
      value = static_cast<T>(static_cast<int32_t>(rng_() % 2000001) - 1000000) / T(64);
    } else if constexpr (std::is_integral_v<T>) {
      value = static_cast<T>(rng_());
    } else if constexpr (std::is_same_v<T, CalDataC::uint128>) {
      value.low = rng_();
      value.high = rng_();
    } else if constexpr (std::is_same_v<T, CalDataC::String>) {
      std::string text(count(), 'a');
      for (char& c : text) {
        c = static_cast<char>('a' + rng_() % 26);
      }
      value.assignBytes(text.data(), text.size());
    } else if constexpr (std::is_same_v<T, std::vector<bool>>) {
      value.resize(count());
      for (size_t k = 0; k < value.size(); ++k) {
        value[k] = (rng_() & 1) != 0;
      }
    } else if constexpr (std::is_same_v<T, CalDataC::Bytes>) {
      fillBytes(value);
    } else if constexpr (IsVector<T>::value) {
      value.resize(count());
      for (auto& element : value) {
        fill(element);
      }
    } else {
      fillGrid(value);
    }
  }

  uint32_t count() { return static_cast<uint32_t>(rng_() % (maxCount_ + 1)); }

 private:
  template <class T, class Description>
  void fillFields(T& value, const Description& description) {
    CalDataC::applyFields([&](const auto&... field) { (fill(value.*(field.member)), ...); }, description);
  }

  void fillBytes(CalDataC::Bytes& bytes) {
    bytes.resize(count());
    for (uint8_t& b : bytes) {
      b = static_cast<uint8_t>(rng_());
    }
  }

  // A header that the class reads and writes.
  void fillHeader(CalDataC::RevisionInfo& header, const CalDataC::Versions& versions) {
    header.version = static_cast<uint8_t>(versions.oldestRead + rng_() % (256 - versions.oldestRead));
    header.minReadVersion = static_cast<uint8_t>(rng_() % (versions.version + 1));
    header.minWriteVersion = static_cast<uint8_t>(rng_() % (versions.check + 1));
  }

  template <class T>
  void fillGrid(CalDataC::Grid<T>& grid) {
    const uint32_t rows = count();
    const uint32_t columns = count();
    grid.assign(rows, std::vector<T>(columns));
    for (auto& row : grid) {
      for (auto& element : row) {
        fill(element);
      }
    }
  }

  template <class T>
  void fillGrid(CalDataC::Grid3<T>& grid) {
    const uint32_t planes = count();
    const uint32_t rows = count();
    const uint32_t columns = count();
    grid.assign(planes, std::vector<std::vector<T>>(rows, std::vector<T>(columns)));
    for (auto& plane : grid) {
      for (auto& row : plane) {
        for (auto& element : row) {
          fill(element);
        }
      }
    }
  }

  std::mt19937_64 rng_;
  uint32_t maxCount_;
};

// Whether every stored field of a record is zero or empty, as in a fresh one.
template <class T>
bool isZero(const T& value) {
  if constexpr (std::is_base_of_v<CalDataC::TopLevelTag, T>) {
    if (!isZero(value.header) || !value.byteBlock.empty()) {
      return false;
    }
    if constexpr (requires { T::describeKey(); }) {
      if (!CalDataC::applyFields([&](const auto&... field) { return (isZero(value.*(field.member)) && ...); }, T::describeKey())) {
        return false;
      }
    }
  }
  if constexpr (CalDataC::Described<T>) {
    return CalDataC::applyFields([&](const auto&... field) { return (isZero(value.*(field.member)) && ...); }, T::describe());
  } else if constexpr (std::is_arithmetic_v<T>) {
    return value == T{};
  } else if constexpr (std::is_same_v<T, CalDataC::uint128>) {
    return value.low == 0 && value.high == 0;
  } else if constexpr (std::is_same_v<T, CalDataC::String>) {
    return value.empty();
  } else {
    return value.empty();
  }
}

}  // namespace caldatatest
