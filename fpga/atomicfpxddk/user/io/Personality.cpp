/*
 * Converts between FPGA personality texts, personality status codes and the three-bit personality
 * field of a register word. Text lookups search a table in order by exact comparison, code lookups
 * search a second table, and the field lookup indexes an eight-entry table.
 */
#include "fpga/atomicfpxddk/user/io/Personality.h"

#include <cstring>

namespace vqfpx {

namespace {

constexpr int32_t kUnknownPersonality = -61141;

struct Personality {
  int32_t code;
  const char* text;
};

constexpr const char* kChassisModeText =
    "other;The chassis is in Palvane programming mode. In order to run FPGA Grelts, you must go to the chassis "
    "properties page, select FPGA programming mode, and deploy settings";

// The texts in the order they are compared; the first equal one wins.
constexpr Personality kTexts[] = {
    {-61202, "FPGAInterface"},
    {-61203, "interactive"},
    {-61204, "emulation"},
    {-61252, "other;FPX Device Setup"},
    {-61200, "other;FpgaInterfaceCApi"},
    {-61201, kChassisModeText},
    {-61252, "other;configuration"},
    {-63199, "other;FpgaInterfaceCApiGenericError"},
};

// The text each code is written as.
constexpr Personality kCodes[] = {
    {-61202, "FPGAInterface"},
    {-61203, "interactive"},
    {-61204, "emulation"},
    {-61200, "other;FpgaInterfaceCApi"},
    {-61201, kChassisModeText},
    {-61252, "other;configuration"},
    {-63199, "other;FpgaInterfaceCApiGenericError"},
};

// By the value of bits 26 to 28.
constexpr int32_t kFieldCodes[8] = {-61200, -61201, -61202, -61203, -61204, -61252, -63199, kUnknownPersonality};

}  // namespace

// A null text is never compared and yields -61141, the same as an unknown text.
int32_t personalityToStatus(const char* text) noexcept {
  if (text != nullptr) {
    for (const Personality& entry : kTexts) {
      if (std::strcmp(entry.text, text) == 0) return entry.code;
    }
  }
  return kUnknownPersonality;
}

// Two texts map to -61252, but only "other;configuration" is listed for that code, so "other;FPX
// Device Setup" comes back as the other text. -61141 has no text and gives "other\n".
std::string statusToPersonality(int32_t code) {
  for (const Personality& entry : kCodes) {
    if (entry.code == code) return std::string(entry.text) + "\n";
  }
  return "other\n";
}

// The mask keeps the index in 0..7. For example, word 0x14000000 shifted right by 26 gives 5,
// which yields -61252; a field of 7 yields -61141.
int32_t personalityBitsToStatus(uint32_t word) noexcept { return kFieldCodes[(word >> 26) & 7u]; }

}  // namespace vqfpx
