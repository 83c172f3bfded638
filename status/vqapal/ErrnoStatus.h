// The platform's errno table: one status code per errno value, shared by
// every unit of the platform layer that reports operating-system failures.
#pragma once
#include <array>
#include <cstdint>

namespace sdihal::nVQAPAL000 {

inline constexpr int kErrnoTableSize = 131;

extern const std::array<int32_t, kErrnoTableSize> errnoStatusTable;

// errno 0 to 130: the table entry; anything else: -52008.
int32_t statusFromErrno(int error) noexcept;

}  // namespace sdihal::nVQAPAL000
