// The PCI function behind the VISA plug-in's requests (group 0x85, see
// include/vqsim_pci.h) and the instruction-framework target behind the
// instruction requests (group 0x5A, see include/vqsim_ifw.h), one of each per
// simulated device, with the handlers that answer those requests from them.
#pragma once
#include <cstdint>
#include <cstring>
#include <span>

#include "sim/src/FpgaModel.h"
#include "sim/src/Simulator.h"

namespace vqsim {

std::span<const tNamedHandler> pciHandlers() noexcept;
std::span<const tNamedHandler> ifwHandlers() noexcept;

// Back to the fresh state (vqsim_reset).
void resetPciFunctions() noexcept;
void resetIfwTargets() noexcept;

// Kernel statuses the simulated driver answers with.
inline constexpr int32_t kDriverInvalidParameter = -52005;
inline constexpr int32_t kDriverNotInitialized = -52010;

// A field of a request block by its name in the request table; 0 when the
// block has no field of that name and size.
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
T inputField(const tRequestInfo& info, const uint8_t* in, const char* name) noexcept {
  return blockField<T>(info.in, info.inCount, in, name);
}

template <class T>
void outputField(const tRequestInfo& info, uint8_t* out, const char* name, T value) noexcept {
  for (size_t i = 0; i < info.outCount; ++i) {
    if (std::strcmp(info.out[i].name, name) == 0 && info.out[i].size == sizeof(T)) {
      std::memcpy(out + info.out[i].offset, &value, sizeof(T));
    }
  }
}

// Where a field of the input block starts (a record field, for one).
inline const uint8_t* inputAt(const tRequestInfo& info, const uint8_t* in, const char* name) noexcept {
  for (size_t i = 0; i < info.inCount; ++i) {
    if (std::strcmp(info.in[i].name, name) == 0) {
      return in + info.in[i].offset;
    }
  }
  return nullptr;
}

inline void* pointerInput(const tRequestInfo& info, const uint8_t* in, const char* name) noexcept {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(inputField<uint64_t>(info, in, name)));
}

}  // namespace vqsim
