// The personality records of a bitfile: the FIFO list in list order, the
// common data, the bitstream, and what a failed build leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fpga/atomicfpxddk/bitfile/CommonDataSerializer.h"
#include "fpga/atomicfpxddk/bitfile/PersonalityData.h"
#include "tests/fpga/support/BitfileGenerator.h"
#include "tests/fpga/support/FpgaTestSupport.h"

namespace {

using vqfpx::ByteMessage;

// Copies the message's bytes into a vector so whole serialisations can be compared with EXPECT_EQ
// and printed on failure.
std::vector<uint8_t> bytesOf(const ByteMessage& message) {
  return std::vector<uint8_t>(message.data(), message.data() + message.size());
}

// A null pointer yields an empty vector whatever the size says; the FIFO block of a bitfile
// without FIFOs comes back as a null pointer, so this overload reads such a block as empty.
std::vector<uint8_t> bytesOf(const uint8_t* data, uint64_t size) {
  return data == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(data, data + size);
}

// Serialises one record into a fresh message; a non-zero status fails the calling test, but the
// bytes written so far are still returned.
template <class Serializable>
std::vector<uint8_t> serialized(const Serializable& record) {
  ByteMessage message;
  nVQAPALS100::tStatus status;
  record.serialize(message, status);
  EXPECT_EQ(status.code, 0);
  return bytesOf(message);
}

TEST(FifosSerializer, AppendsEachFifosRecordInListOrder) {
  const vqtest::GeneratedBitfile generated = vqtest::generateBitfile(16, 1, 3);
  const vqfpx::Bitfile bitfile(generated.text.c_str(), false, false);
  ASSERT_EQ(bitfile.getFifos().size(), 3u);

  ByteMessage message;
  nVQAPALS100::tStatus status;
  // Two bytes already in the message show that the serializer appends after existing content: the
  // expected bytes start with the same prefix.
  const uint8_t prefix[] = {0xAB, 0xCD};
  message.append(prefix, sizeof prefix, status);
  vqfpx::FifosSerializer(bitfile).serialize(message, status);
  EXPECT_EQ(status.code, 0);

  std::vector<uint8_t> expected(prefix, prefix + sizeof prefix);
  for (const vqfpx::NamedFifo& fifo : bitfile.getFifos()) {
    const std::vector<uint8_t> record = serialized(fifo);
    EXPECT_EQ(record.size(), vqfpx::FifoInfo::kRecordSize);
    expected.insert(expected.end(), record.begin(), record.end());
  }
  EXPECT_EQ(bytesOf(message), expected);
  // Distinct records: the order is visible.
  EXPECT_NE(serialized(bitfile.getFifos()[0]), serialized(bitfile.getFifos()[1]));
}

TEST(PersonalityData, CarriesTheCommonDataTheFifoListAndTheBitstream) {
  struct Case {
    unsigned fifos;
    uint32_t attribute;
  };
  // Two rows: two FIFOs with attribute 0, and no FIFOs with another attribute value, where the
  // FIFO block must be empty and its pointer null.
  for (const Case row : {Case{2, 0}, Case{0, 0x01000001u}}) {
    SCOPED_TRACE(row.fifos);
    const vqtest::GeneratedBitfile generated = vqtest::generateBitfile(40, 3, row.fifos);
    const vqfpx::Bitfile bitfile(generated.text.c_str(), false, true);
    vqfpx::PersonalityData data;
    data.build(bitfile, row.attribute);

    EXPECT_EQ(bytesOf(data.getCommonData(), data.getCommonDataSize()),
              serialized(vqfpx::CommonDataSerializer(bitfile, row.attribute)));
    EXPECT_EQ(data.getCommonDataSize(), vqfpx::CommonDataSerializer::kMessageSize);
    EXPECT_EQ(bytesOf(data.getFifoData(), data.getFifoDataSize()), serialized(vqfpx::FifosSerializer(bitfile)));
    // For the first row this is 2 × kRecordSize bytes; for the second it is 0.
    EXPECT_EQ(data.getFifoDataSize(), row.fifos * vqfpx::FifoInfo::kRecordSize);
    EXPECT_EQ(data.getFifoData() == nullptr, row.fifos == 0);
    EXPECT_EQ(bytesOf(data.getBitstream(), data.getBitstreamSize()), generated.bitstream);
  }
}

TEST(PersonalityData, AFailedBuildLeavesNothing) {
  // A signature of the right length that does not scan as four words.
  const std::string text = vqtest::replaced(vqtest::generateBitfile(16).text, "00112233445566778899AABBCCDDEEFF",
                                            "ZZ112233445566778899AABBCCDDEEFF");
  // The text still constructs a Bitfile; the bad signature only surfaces when build serialises it.
  const vqfpx::Bitfile bitfile(text.c_str(), false, true);
  vqfpx::PersonalityData data;
  // build throws -52005, and the getters below show it leaves no partial common or FIFO data
  // behind, only null pointers and zero sizes.
  EXPECT_EQ(vqtest::thrownCode([&] { data.build(bitfile, 0); }), -52005);
  EXPECT_EQ(data.getCommonData(), nullptr);
  EXPECT_EQ(data.getCommonDataSize(), 0u);
  EXPECT_EQ(data.getFifoData(), nullptr);
  EXPECT_EQ(data.getFifoDataSize(), 0u);
}

}  // namespace
