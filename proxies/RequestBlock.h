// Building blocks of the generated kernel request methods: the stack blocks
// and the typed stores and loads the generated code uses. Offsets and sizes
// always come from the request table, never from the layout of a C++ record.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "proxies/RequestLayout.h"
#include "status/vqapal/containers.h"
#include "status/vqapal/tStatus.h"

namespace sdihal::nVQAPAL000 {
class iInterfaceProxy;
}  // namespace sdihal::nVQAPAL000

namespace sdihal::requests {

// A request block on the stack, zero-filled: padding and unused bytes reach
// the driver as zeros.
template <uint32_t Size>
struct tBlock {
  alignas(8) uint8_t bytes[Size] = {};
  uint8_t* at(uint32_t offset) noexcept { return bytes + offset; }
  const uint8_t* at(uint32_t offset) const noexcept { return bytes + offset; }
};

template <class T>
inline void putValue(uint8_t* at, const T& value) noexcept {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(at, &value, sizeof(T));
}

inline void putPointer(uint8_t* at, const void* address) noexcept {
  putValue(at, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address)));
}

// The string record as the driver reads it: character address, capacity,
// length and the allocation-failed flag; the padding stays zero.
inline void putString(uint8_t* at, const nVQAPAL000::tBasicString& text) noexcept {
  putPointer(at, text.data());
  putValue(at + 8, text.capacity());
  putValue(at + 16, text.length());
  putValue(at + 24, static_cast<uint8_t>(text.failed() ? 1 : 0));
}

// A record or fixed-point value carried whole: the table's size, read from the
// caller's object.
template <uint32_t Size, class T>
inline void putRecord(uint8_t* at, const T& record) noexcept {
  static_assert(std::is_trivially_copyable_v<T> && sizeof(T) >= Size);
  std::memcpy(at, &record, Size);
}

// A returned field goes to the caller's address as given, like every other
// argument of a request.
template <class T>
inline void getValue(const uint8_t* at, T* destination) noexcept {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(destination, at, sizeof(T));
}

template <uint32_t Size, class T>
inline void getRecord(const uint8_t* at, T* destination) noexcept {
  static_assert(std::is_trivially_copyable_v<T> && sizeof(T) >= Size);
  std::memcpy(destination, at, Size);
}

template <class T>
inline T loadValue(const uint8_t* at) noexcept {
  T value;
  std::memcpy(&value, at, sizeof(T));
  return value;
}

// A one-byte flag of the driver's: any non-zero byte is true (a C++ bool may
// hold only 0 or 1).
inline bool loadBool(const uint8_t* at) noexcept { return *at != 0; }

inline void getBool(const uint8_t* at, bool* destination) noexcept { *destination = loadBool(at); }

inline void putCallerCode(uint8_t* at, const nVQAPALS100::tStatus& status) noexcept {
  putValue(at, static_cast<int32_t>(static_cast<uint64_t>(status.code)));
}

// Where a proxy class records the kernel's status: its component, header path and the method's line.
struct tSite {
  const char* file;
  uint64_t line;
};

inline constexpr const char* kProxyComponent = "vq8217hal";

inline void applyKernelStatus(const uint8_t* at, nVQAPALS100::tStatus& status, const tSite& site) noexcept {
  status.setCode(static_cast<int64_t>(loadValue<int32_t>(at)), kProxyComponent, site.file, site.line);
}

// Sends one request through the transport with a fresh status. A transport
// failure is merged into the caller's status and answers false (no output is
// to be read); true: the output block holds the driver's answer.
bool exchange(nVQAPAL000::iInterfaceProxy& transport, uint32_t code, void* in, uint32_t inSize, void* out,
              uint32_t outSize, nVQAPALS100::tStatus& status);

// Sends a notification (no output block, no status): the transport's outcome
// is dropped.
void notify(nVQAPAL000::iInterfaceProxy& transport, uint32_t code, void* in, uint32_t inSize);

}  // namespace sdihal::requests
