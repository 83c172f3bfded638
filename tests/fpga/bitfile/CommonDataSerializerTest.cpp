// The common-data message of a personality, byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fpga/atomicfpxddk/bitfile/CommonDataSerializer.h"
#include "tests/fpga/support/FpgaTestSupport.h"

namespace {

using vqtest::readFixture;
using vqtest::replaced;

// Assembles the 32-bit word at offset from four bytes, least significant first: bytes 00 80 00 00
// give 0x8000. The caller must keep offset + 4 within the message, because nothing here checks the
// size.
uint32_t wordAt(const vqfpx::ByteMessage& message, size_t offset) {
  uint32_t word = 0;
  for (size_t i = 0; i < 4; ++i) word |= uint32_t{message.data()[offset + i]} << (8 * i);
  return word;
}

// Inserts a TargetSpecificData block holding the given Dram2DPBaseAddress right after the
// fixture's closing VqFpga tag. The fixture text itself has no such block.
std::string withDramAddress(const char* address) {
  return replaced(readFixture("minimal.xml"), "</VqFpga>",
                  std::string("</VqFpga><TargetSpecificData><Dram2DPBaseAddress>") + address +
                      "</Dram2DPBaseAddress></TargetSpecificData>");
}

TEST(CommonDataSerializer, MessageHoldsAddressesVersionAttributeAndSignature) {
  const std::string text = withDramAddress("0x15000");
  const vqfpx::Bitfile bitfile(text.c_str(), false, false);
  const uint32_t openAttribute = 0x0C000001;  // personality bits 3
  vqfpx::ByteMessage message;
  nVQAPALS100::tStatus status;
  vqfpx::CommonDataSerializer(bitfile, openAttribute).serialize(message, status);
  ASSERT_EQ(status.code, 0);
  ASSERT_EQ(message.size(), vqfpx::CommonDataSerializer::kMessageSize);
  // The twelve words fill the 48-byte message. The word at offset 16 is 0x1D000, which is 0x8000
  // above the 0x15000 given. Offset 20 repeats the 3 and offset 24 holds the attribute. The last
  // four words are the fixture's signature text 00112233…EEFF, read as four hex groups.
  const uint32_t expected[] = {0x8000,     0xFFFC,        0x27FE4,    0x8010,     0x1D000,   3,
                               openAttribute, static_cast<uint32_t>(-61203), 0x00112233, 0x44556677, 0x8899AABB,
                               0xCCDDEEFF};
  // The offset is streamed so that a failing word is reported by its byte position.
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(wordAt(message, 4 * i), expected[i]) << "offset " << 4 * i;
}

TEST(CommonDataSerializer, MissingDramAddressIsBaseMinusOne) {
  const std::string text = readFixture("minimal.xml");
  vqfpx::ByteMessage message;
  nVQAPALS100::tStatus status;
  // The Bitfile is a temporary that lives until the end of this full expression, which covers the
  // whole serialize call.
  vqfpx::CommonDataSerializer(vqfpx::Bitfile(text.c_str(), false, false), 0).serialize(message, status);
  ASSERT_EQ(message.size(), 48u);
  // Without the address, offset 16 holds 0x7FFF, one below the 0x8000 that the first word holds.
  // The word at offset 28 becomes -61200 where the first test, with its attribute, got -61203.
  EXPECT_EQ(wordAt(message, 16), 0x7FFFu);
  EXPECT_EQ(static_cast<int32_t>(wordAt(message, 28)), -61200);

  // Changing the target class selects a register set whose DRAM base is all ones and whose control
  // register is 0.
  const std::string atZero = replaced(text, "PXIe-8217", "PXIe-8535R");
  const vqfpx::Bitfile zero(atZero.c_str(), false, false);
  EXPECT_EQ(vqfpx::CommonDataSerializer::registerSetOf(zero).dram2DPBaseAddress, 0xFFFFFFFFu);
  EXPECT_EQ(vqfpx::CommonDataSerializer::registerSetOf(zero).controlRegister, 0u);
}

TEST(CommonDataSerializer, FailuresShortenTheMessage) {
  const std::string text = readFixture("minimal.xml");
  const vqfpx::Bitfile bitfile(text.c_str(), false, false);
  vqfpx::ByteMessage message;
  nVQAPALS100::tStatus failed;
  // A status that already holds an error makes serialize append nothing at all.
  failed.code = -52000;
  vqfpx::CommonDataSerializer(bitfile, 0).serialize(message, failed);
  EXPECT_EQ(message.size(), 0u);

  // The '?' makes one signature digit non-hex. Serialize then throws invalidParameter, and the
  // message keeps the 32 bytes written before the signature words at offsets 32 to 47.
  const std::string odd = replaced(text, "00112233445566778899AABBCCDDEEFF", "0011223344556677889?AABBCCDDEEFF");
  const vqfpx::Bitfile badSignature(odd.c_str(), false, false);
  nVQAPALS100::tStatus status;
  EXPECT_EQ(vqtest::thrownCode([&] { vqfpx::CommonDataSerializer(badSignature, 0).serialize(message, status); }),
            vqerr::vqapalerr_invalidParameter);
  EXPECT_EQ(message.size(), 32u);
}

}  // namespace
