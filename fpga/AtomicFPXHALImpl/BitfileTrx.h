// atomicfpxhal::BitfileTrx: the bitfile of this device model. The generic
// bitfile plus the module revisions and kernel driver-interface versions that
// the FPGA image requires, read from its own block in the target-specific
// data. The personality configurer hands them to the kernel driver, which
// decides; nothing is compared here.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fpga/atomicfpxddk/bitfile/Bitfile.h"

namespace atomicfpxhal {

inline constexpr int32_t kErrorIncompatibleBitfile = -1074100460;

class BitfileTrx : public vqfpx::Bitfile {
 public:
  // Reads the generic bitfile, then the compilation-results block. A bad
  // block is -1074100460 with the reason under "parseCompilationResults".
  BitfileTrx(const char* pathOrContents, bool isPath, bool decodeBitstream);
  ~BitfileTrx() override;

  uint32_t DesiredModuleRev = 0;
  uint32_t MinModuleRev = 0;
  uint32_t DesiredDriverInterfaceVersion = 0;
  uint32_t MinDriverInterfaceVersion = 0;
  bool compilationResultsPresent = false;

  // The text between the first opening tag and the next closing tag after
  // it; none when either is missing.
  static std::optional<std::string_view> extractBetweenTags(std::string_view text, std::string_view openingTag,
                                                            std::string_view closingTag) noexcept;
  // strtoul's reading (base 10) from the start of the text, kept in 32
  // bits; none when no digit is read. Reads the text in place.
  static std::optional<uint32_t> parseUnsigned32(std::string_view text) noexcept;

 private:
  void parseCompilationResults();
};

}  // namespace atomicfpxhal
