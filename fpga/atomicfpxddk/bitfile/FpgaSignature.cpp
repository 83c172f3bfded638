/*
 * Converts the 32-digit signature text into four words and appends them to a kernel message;
 * fromText is scan that throws the invalid-parameter code instead of returning false.
 */
#include "fpga/atomicfpxddk/bitfile/FpgaSignature.h"

#include <cstdio>

#include "fpga/atomicfpxddk/bitfile/KitError.h"
#include "status/errors/codes.h"

namespace vqfpx {

FpgaSignature::~FpgaSignature() = default;

bool FpgaSignature::scan(const std::string& text, FpgaSignature& signature) noexcept {
  // Words land in this local array and are copied only after all four convert, so a failed scan
  // leaves the signature's words as they were.
  unsigned int scanned[4] = {};
  if (std::sscanf(text.c_str(), "%08x%08x%08x%08x", &scanned[0], &scanned[1], &scanned[2], &scanned[3]) != 4) {
    return false;
  }
  for (size_t i = 0; i < 4; ++i) signature.words[i] = scanned[i];
  return true;
}

FpgaSignature FpgaSignature::fromText(const std::string& text) {
  FpgaSignature signature;
  if (!scan(text, signature)) throwError(vqerr::vqapalerr_invalidParameter);
  return signature;
}

void FpgaSignature::serialize(ByteMessage& message, nVQAPALS100::tStatus& status) const {
  // Each word takes four bytes, 16 in all.
  for (const uint32_t word : words) serializeField(message, word, status);
}

}  // namespace vqfpx
