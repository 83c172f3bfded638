// Named fields of request blocks, located through the request table: a field
// is found by its name and must have the size asked for; otherwise reads give
// 0 (or null) and writes change nothing. Also what the models share about
// answers and the bytes they keep for tests.
#pragma once
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "sim/src/FpgaModel.h"
#include "sim/src/Simulator.h"

namespace vqsim {

// Statuses the simulated driver answers with: a null address or buffer, an
// unknown resource, an output buffer too small for the answer.
inline constexpr int32_t kInvalidParameter = -52005;
inline constexpr int32_t kResourceNotFound = -52006;
inline constexpr int32_t kBufferTooSmall = -52019;

template <class T>
T blockField(const tField* fields, size_t count, const uint8_t* block, const char* name) noexcept {
  T value{};
  for (size_t i = 0; i < count; ++i) {
    if (std::strcmp(fields[i].name, name) == 0 && fields[i].size == sizeof(T)) {
      std::memcpy(&value, block + fields[i].offset, sizeof(T));
    }
  }
  return value;
}

template <class T>
T inField(const tRequestInfo& info, const uint8_t* in, const char* name) noexcept {
  return blockField<T>(info.in, info.inCount, in, name);
}

template <class T>
void outField(const tRequestInfo& info, uint8_t* out, const char* name, T value) noexcept {
  for (size_t i = 0; i < info.outCount; ++i) {
    if (std::strcmp(info.out[i].name, name) == 0 && info.out[i].size == sizeof(T)) {
      std::memcpy(out + info.out[i].offset, &value, sizeof(T));
    }
  }
}

// The caller's buffer an address field points at.
inline uint8_t* pointerField(const tRequestInfo& info, const uint8_t* in, const char* name) noexcept {
  return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(inField<uint64_t>(info, in, name)));
}

// How the request table sizes what an address field points at: the bytes of
// one element and the input field that counts the elements (null: one
// element). {0, null} when the table gives no size.
struct tPointeeUnit {
  uint32_t bytes = 0;
  const char* countField = nullptr;
};

inline tPointeeUnit pointeeUnit(const tRequestInfo& info, const char* name) noexcept {
  for (size_t i = 0; i < info.inCount; ++i) {
    if (info.in[i].type == tFieldType::kPtr && std::strcmp(info.in[i].name, name) == 0) {
      return {info.in[i].sizeScale, info.in[i].sizeField};
    }
  }
  return {};
}

// Where a field of the input block starts (a record field, for one); with a
// size, only a field of that size.
inline const uint8_t* inputAt(const tRequestInfo& info, const uint8_t* in, const char* name,
                              uint32_t size = 0) noexcept {
  for (size_t i = 0; i < info.inCount; ++i) {
    if (std::strcmp(info.in[i].name, name) == 0 && (size == 0 || info.in[i].size == size)) {
      return in + info.in[i].offset;
    }
  }
  return nullptr;
}

// Answer bytes: a value appended as it is in memory.
template <class T>
void appendBytes(std::vector<uint8_t>& bytes, const T& value) {
  const size_t at = bytes.size();
  bytes.resize(at + sizeof value);
  std::memcpy(bytes.data() + at, &value, sizeof value);
}

// Whether size bytes make a scripted answer of a request: the output block
// before its status.
inline bool isAnswerSize(uint32_t code, size_t size) noexcept {
  const tRequestInfo* info = findRequest(code);
  return info != nullptr && size == info->statusOffset;
}

// Copies bytes a model kept into a test's buffer (capacity bytes; null only
// with capacity 0): their size to *size (when not null), then tooSmall
// (the entry's code for a buffer too small) when they do not fit, else 0.
inline int32_t copyKept(const std::vector<uint8_t>& kept, void* destination, size_t capacity, size_t* size,
                        int32_t tooSmall) noexcept {
  if (size != nullptr) {
    *size = kept.size();
  }
  if (kept.size() > capacity) {
    return tooSmall;
  }
  if (!kept.empty()) {
    std::memcpy(destination, kept.data(), kept.size());
  }
  return 0;
}

// One handler for every request of the groups (request numbers 0 to 0x3F,
// with or without the read-and-write direction bits).
inline std::vector<tNamedHandler> groupHandlers(std::span<const uint8_t> groups, tHandler handler) {
  std::vector<tNamedHandler> all;
  for (uint32_t direction : {0x00000000u, 0xC0000000u}) {
    for (uint8_t group : groups) {
      for (uint32_t number = 0; number < 0x40; ++number) {
        if (const tRequestInfo* info = findRequest(direction | 0x00200000u | (uint32_t{group} << 8) | number)) {
          all.push_back({info->interfaceName, info->name, handler});
        }
      }
    }
  }
  return all;
}

}  // namespace vqsim
