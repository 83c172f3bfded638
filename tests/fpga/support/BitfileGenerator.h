// Builds bitfiles of any size for tests and benchmarks: a complete,
// valid document around a base64 bitstream of pseudo-random bytes.
#pragma once
// libb64 declares its C functions without C linkage.
extern "C" {
#include <b64/cencode.h>
}

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace vqtest {

struct GeneratedBitfile {
  std::string text;
  std::vector<uint8_t> bitstream;
};

// Base64 as the libb64 encoder writes it: lines of 72 characters.
inline std::string encodeBase64(const uint8_t* bytes, size_t size) {
  std::string encoded(size / 3 * 4 + size / 54 + 16, '\0');
  base64_encodestate state;
  base64_init_encodestate(&state);
  size_t length = 0;
  constexpr size_t kPiece = size_t{1} << 28;
  for (size_t at = 0; at < size; at += kPiece) {
    const size_t piece = std::min(kPiece, size - at);
    length += static_cast<size_t>(base64_encode_block(reinterpret_cast<const char*>(bytes + at),
                                                      static_cast<int>(piece), encoded.data() + length, &state));
  }
  length += static_cast<size_t>(base64_encode_blockend(encoded.data() + length, &state));
  encoded.resize(length);
  return encoded;
}

// A bitfile with `channels` target-to-host FIFOs of U32 and a bitstream of
// bitstreamBytes pseudo-random bytes drawn from seed.
inline GeneratedBitfile generateBitfile(size_t bitstreamBytes, uint32_t seed = 1, unsigned channels = 2) {
  GeneratedBitfile result;
  result.bitstream.resize(bitstreamBytes);
  std::mt19937 random(seed);
  for (auto& byte : result.bitstream) byte = static_cast<uint8_t>(random());

  std::string& text = result.text;
  text.reserve(bitstreamBytes / 3 * 4 + bitstreamBytes / 54 + 8192);
  text +=
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Bitfile>\n"
      "\t<BitfileVersion>12.0</BitfileVersion>\n"
      "\t<SignatureRegister>00112233445566778899AABBCCDDEEFF</SignatureRegister>\n"
      "\t<Project>\n\t\t<TargetClass>PXIe-8217</TargetClass>\n"
      "\t\t<AutoRunWhenDownloaded>false</AutoRunWhenDownloaded>\n"
      "\t\t<CompilationResultsTree>\n\t\t\t<CompilationResults>\n\t\t\t\t<VqFpga>\n"
      "\t\t\t\t\t<DmaChannelAllocationList>\n";
  for (unsigned i = 0; i < channels; ++i) {
    const std::string n = std::to_string(i);
    text += "\t\t\t\t\t\t<Channel name=\"Fifo" + n + "\"><BaseAddressTag>dma" + n +
            "</BaseAddressTag><DataType><U32/></DataType><Implementation>vqFpgaTargetToHost</Implementation>"
            "<Number>" + n + "</Number><NumberOfElements>1024</NumberOfElements>"
            "<UserVisible>true</UserVisible></Channel>\n";
  }
  text += "\t\t\t\t\t</DmaChannelAllocationList>\n\t\t\t\t\t<RegisterBlockList>\n";
  for (unsigned i = 0; i < channels; ++i) {
    const std::string n = std::to_string(i);
    text += "\t\t\t\t\t\t<RegisterBlock name=\"dma" + n + "\"><Offset>" + std::to_string(0x100 + 0x40 * i) +
            "</Offset></RegisterBlock>\n";
  }
  text +=
      "\t\t\t\t\t</RegisterBlockList>\n\t\t\t\t</VqFpga>\n"
      "\t\t\t</CompilationResults>\n\t\t</CompilationResultsTree>\n\t</Project>\n"
      "\t<VI>\n\t\t<RegisterList>\n"
      "\t\t\t<Register><Name>ViSignature</Name><Offset>0x10</Offset><Internal>true</Internal></Register>\n"
      "\t\t\t<Register><Name>ViControl</Name><Offset>0x0</Offset><Internal>true</Internal></Register>\n"
      "\t\t\t<Register><Name>Gain</Name><Offset>0x40</Offset><Internal>false</Internal>"
      "<Indicator>false</Indicator><AccessMayTimeout>false</AccessMayTimeout>"
      "<Datatype><I32/></Datatype></Register>\n"
      "\t\t</RegisterList>\n"
      "\t\t<Icon><Image>AAAA</Image><Mask>AAAA</Mask><Colors>AAAA</Colors></Icon>\n\t</VI>\n"
      "\t<BitstreamVersion>1</BitstreamVersion>\n"
      "\t<BitstreamEncoding>base64</BitstreamEncoding>\n\t<Bitstream>";
  text += encodeBase64(result.bitstream.data(), result.bitstream.size());
  text += "</Bitstream>\n</Bitfile>\n";
  return result;
}

// A bitfile of about fileBytes bytes in all.
inline GeneratedBitfile generateBitfileOfSize(size_t fileBytes, uint32_t seed = 1) {
  constexpr size_t kFrame = 4096;  // everything around the bitstream, generously
  const size_t encoded = fileBytes > kFrame ? fileBytes - kFrame : 0;
  // 4 characters per 3 bytes, a line feed per 72 characters.
  return generateBitfile(encoded * 72 / 73 / 4 * 3, seed);
}

// A generated bitfile (two target-to-host FIFOs of U32) with the
// interrupt-status register the simulated FPGA needs to open a session.
inline std::string bitfileWithInterruptStatus() {
  std::string text = generateBitfile(64, 1, 2).text;
  const std::string control = "<Register><Name>ViControl</Name>";
  text.insert(text.find(control),
              "<Register><Name>InterruptStatus</Name><Offset>0x20</Offset><Internal>true</Internal></Register>");
  return text;
}

}  // namespace vqtest
