// The 16-byte signature of an FPGA personality: 32 hexadecimal digits in a
// bitfile, four 32-bit words in the kit and in the kernel message.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "fpga/atomicfpxddk/descriptors/ByteMessage.h"

namespace vqfpx {

class FpgaSignature : public ISerializable {
 public:
  FpgaSignature() noexcept = default;
  explicit FpgaSignature(const std::array<uint32_t, 4>& signatureWords) noexcept : words(signatureWords) {}
  ~FpgaSignature() override;

  // Reads the text with "%08x%08x%08x%08x", the first eight digits giving
  // word 0; false unless all four words convert.
  static bool scan(const std::string& text, FpgaSignature& signature) noexcept;
  // As scan; -52005 when the text does not scan.
  static FpgaSignature fromText(const std::string& text);

  // Appends the four words, little-endian (16 bytes).
  void serialize(ByteMessage& message, nVQAPALS100::tStatus& status) const override;

  bool operator==(const FpgaSignature& other) const noexcept { return words == other.words; }

  std::array<uint32_t, 4> words{};
};

}  // namespace vqfpx
