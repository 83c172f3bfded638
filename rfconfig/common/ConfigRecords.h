// What the RF and LO configuration wrappers share: the records the kernel
// driver reads through the addresses in their requests, the conversion of
// caller items into them, filter-code tables, the kernel call with its
// status check, and the argument errors both raise.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "status/errors/Exception.h"
#include "status/vqapal/tStatus.h"

namespace vqconfig {

// Item record, 8 bytes: a value for one component, reserved byte 0.
struct ItemRecord {
  uint32_t value;
  uint16_t componentType;
  uint8_t componentIndex;
  uint8_t reserved;
};
static_assert(sizeof(ItemRecord) == 8);

// Filter record, 12 bytes: the filter value, its hardware code, the component.
struct FilterRecord {
  uint32_t filterValue;
  uint32_t filterCode;
  uint16_t componentType;
  uint8_t componentIndex;
  uint8_t reserved;
};
static_assert(sizeof(FilterRecord) == 12);

struct PairRecord {
  uint32_t first;
  uint32_t second;
};
static_assert(sizeof(PairRecord) == 8);

// One entry of a status check with context, 24 bytes.
struct ContextRecord {
  uint8_t flag;
  uint64_t first;
  uint64_t second;
};
static_assert(sizeof(ContextRecord) == 24);
inline constexpr uint32_t kContextEntrySize = sizeof(ContextRecord);

// One row of a filter-code table.
struct FilterCode {
  uint32_t value;
  uint32_t code;
};
using FilterTable = std::span<const FilterCode>;

// Argument errors. Each names the constant its callers' elaborations carry;
// refuseParameter is the library's shared parameter-check site.
[[noreturn]] void refuseParameter();
[[noreturn]] void refuseNullForCApi();
[[noreturn]] void refuseKernelParameter();
[[noreturn]] void refuseTimedOut();

// Runs one kernel request on a fresh platform status and throws a negative
// status; a warning is dropped.
template <class Request>
void kernelCall(Request&& request) {
  nVQAPALS100::tStatus status;
  request(status);
  vqerr::throwIfFailed(status);
}

// One of the caller's items (RFConfigItem, LOConfigItem) as an item record.
template <class Item>
ItemRecord itemRecord(const Item& item) noexcept {
  return ItemRecord{item.value, item.componentType, item.componentIndex, 0};
}

// The caller's items as item records.
template <class Item>
std::vector<ItemRecord> itemRecords(const Item* items, uint32_t count) {
  std::vector<ItemRecord> records(count);
  for (uint32_t i = 0; i < count; ++i) {
    records[i] = itemRecord(items[i]);
  }
  return records;
}

// The caller's items as filter records; codeOf(value) gives each code.
template <class Item, class CodeOf>
std::vector<FilterRecord> filterRecords(const Item* items, uint32_t count, CodeOf&& codeOf) {
  std::vector<FilterRecord> records(count);
  for (uint32_t i = 0; i < count; ++i) {
    records[i] = FilterRecord{items[i].value, codeOf(items[i].value), items[i].componentType,
                              items[i].componentIndex, 0};
  }
  return records;
}

// The code of a filter value in the table, none when it is not there.
inline std::optional<uint32_t> filterCode(FilterTable table, uint32_t value) noexcept {
  for (const FilterCode& row : table) {
    if (row.value == value) {
      return row.code;
    }
  }
  return std::nullopt;
}

// count pairs copied from pairs (all zero when pairs is null).
template <class Pair>
std::vector<PairRecord> pairRecords(const Pair* pairs, uint32_t count) {
  std::vector<PairRecord> records(count, PairRecord{0, 0});
  for (uint32_t i = 0; pairs != nullptr && i < count; ++i) {
    records[i] = PairRecord{pairs[i].first, pairs[i].second};
  }
  return records;
}

// The address a request carries for records: null for none.
template <class Record>
void* addressOf(std::vector<Record>& records) noexcept {
  return records.empty() ? nullptr : records.data();
}

// A status check with context: the driver fills contextBufferSize / 24
// entries of a zeroed scratch array, which are copied to the caller's
// buffer after send(byte length, scratch) succeeded. A null buffer is
// refused there, where it would be written.
template <class Entry, class Send>
void withContextScratch(uint32_t contextBufferSize, Entry* context, Send&& send) {
  static_assert(sizeof(Entry) == sizeof(ContextRecord));
  const uint32_t n = contextBufferSize / kContextEntrySize;
  std::vector<ContextRecord> scratch(n, ContextRecord{0, 0, 0});
  send(n * kContextEntrySize, scratch.data());
  if (context == nullptr) {
    refuseParameter();
  }
  for (uint32_t i = 0; i < n; ++i) {
    context[i].flag = scratch[i].flag;
    context[i].first = scratch[i].first;
    context[i].second = scratch[i].second;
  }
}

// A double truncated toward zero to a signed integer the way an x86-64
// conversion does it: NaN, an infinity or a value outside the integer's
// range gives the "integer indefinite" value, the lowest integer of the type.
template <class Integer>
Integer truncateLikeProcessor(double value) noexcept {
  static_assert(std::is_signed_v<Integer> && sizeof(Integer) >= 4);
  constexpr double lowest = static_cast<double>(std::numeric_limits<Integer>::min());  // -2^(n-1), exact
  if (!(std::trunc(value) >= lowest && value < -lowest)) {
    return std::numeric_limits<Integer>::min();
  }
  return static_cast<Integer>(value);
}

// Moves the companion items of a scratch copy to its front, in place: a
// front cursor skips companion items, a back cursor skips the others, and
// the two found are swapped. Returns how many companion items there are;
// the order inside each group is not kept.
template <class Item, class IsCompanion>
size_t partitionCompanionFirst(std::vector<Item>& scratch, IsCompanion&& isCompanion) {
  auto front = scratch.begin();
  auto back = scratch.end();
  for (;;) {
    while (front != back && isCompanion(*front)) {
      ++front;
    }
    if (front == back) {
      break;
    }
    do {
      --back;
    } while (back != front && !isCompanion(*back));
    if (back == front) {
      break;
    }
    std::iter_swap(front, back);
    ++front;
  }
  return static_cast<size_t>(front - scratch.begin());
}

}  // namespace vqconfig
