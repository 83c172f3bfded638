// A bitfile with one FIFO per element type in each direction: FIFO kUp + t
// runs from the FPGA to the host and FIFO kDown + t from the host to the
// FPGA, both of the t-th type in the host's element-type order; the last two
// carry 16-byte clusters, one each way.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/fpga/support/BitfileGenerator.h"
#include "tests/fpga/support/FpgaTestSupport.h"

namespace vqtest::everytype {

// The bitfile's type names, in the host's element-type order.
inline const std::vector<std::string> kTypeNames = {"Boolean", "U8",  "U16", "U32", "U64", "I8",
                                                    "I16",     "I32", "I64", "SGL", "DBL"};
inline constexpr uint32_t kTypes = 11;
inline constexpr uint32_t kUp = 0;     // target-to-host FIFOs 0..10, by type
inline constexpr uint32_t kDown = 11;  // host-to-target FIFOs 11..21, by type
inline constexpr uint32_t kCompositeUp = 22;
inline constexpr uint32_t kCompositeDown = 23;
inline constexpr uint32_t kCompositeSize = 16;

inline bool isDown(uint32_t fifo) { return fifo == kCompositeDown || (fifo >= kDown && fifo < kCompositeUp); }

inline std::string everyTypeBitfile() {
  std::string text = generateBitfile(64, 1, kCompositeDown + 1).text;
  for (uint32_t i = 0; i <= kCompositeDown; ++i) {
    const std::string n = std::to_string(i);
    const std::string type = i >= kCompositeUp ? "<Cluster/></DataType><TransferSizeBytes>16</TransferSizeBytes>"
                                               : "<" + kTypeNames[i % kTypes] + "/></DataType>";
    text = replaced(text, "dma" + n + "</BaseAddressTag><DataType><U32/></DataType>",
                    "dma" + n + "</BaseAddressTag><DataType>" + type);
    if (isDown(i)) {
      text = replaced(text, "vqFpgaTargetToHost</Implementation><Number>" + n + "<",
                      "vqFpgaHostToTarget</Implementation><Number>" + n + "<");
    }
  }
  return text;
}

}  // namespace vqtest::everytype
