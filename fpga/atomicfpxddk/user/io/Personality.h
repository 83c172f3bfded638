// The FPGA personality (which kind of host software owns the FPGA) and its
// status codes: as text, and as the three-bit field in bits 26 to 28 of a
// register word.
#pragma once
#include <cstdint>
#include <string>

namespace vqfpx {

// The code of a personality text (compared exactly); -61141 for any other.
int32_t personalityToStatus(const char* text) noexcept;
// The text of a code followed by "\n"; "other\n" for a code without one.
std::string statusToPersonality(int32_t code);
// The code of the personality field in bits 26 to 28 of a register word.
int32_t personalityBitsToStatus(uint32_t word) noexcept;

}  // namespace vqfpx
