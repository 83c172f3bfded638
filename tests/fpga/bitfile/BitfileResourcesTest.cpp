// Element types from bitfile type names, the register and FIFO records, and
// the DMA-channel section read on its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fpga/atomicfpxddk/bitfile/Bitfile.h"
#include "fpga/atomicfpxddk/bitfile/BitfileResources.h"
#include "fpga/atomicfpxddk/bitfile/KitError.h"
#include "tests/fpga/support/FpgaTestSupport.h"

namespace {

using vqfpx::ElementType;
using vqfpx::FifoKind;
using vqtest::readFixture;
using vqtest::replaced;
using vqtest::thrownCode;

// typeChildren sit inside the type element, resourceChildren beside DataType. error is the
// expected thrown code, with 0 for success.
struct TypeCase {
  const char* name;
  const char* typeChildren;      // inside the type element
  const char* resourceChildren;  // beside it, in the Channel or Register
  ElementType type;
  uint32_t width, size;
  uint8_t isSigned;
  int32_t integerWordLength;
  int32_t error;
};

// Type names are exact ("u8" gives kNone without an error). The size is the width rounded up to
// whole bytes: 12 bits give 2 and 33 give 5. An FXP without Signed gives kNone, while a zero
// width, an integer word length of 2048, or Signed "1" are invalid.
const TypeCase kTypes[] = {
    {"Boolean", "", "", ElementType::kBoolean, 1, 1, 0, 1, 0},
    {"I8", "", "", ElementType::kI8, 8, 1, 1, 8, 0},
    {"U8", "", "", ElementType::kU8, 8, 1, 0, 8, 0},
    {"EnumU8", "", "", ElementType::kU8, 8, 1, 0, 8, 0},
    {"I16", "", "", ElementType::kI16, 16, 2, 1, 16, 0},
    {"EnumU16", "", "", ElementType::kU16, 16, 2, 0, 16, 0},
    {"I32", "", "", ElementType::kI32, 32, 4, 1, 32, 0},
    {"EnumU32", "", "", ElementType::kU32, 32, 4, 0, 32, 0},
    {"I64", "", "", ElementType::kI64, 64, 8, 1, 64, 0},
    {"EnumU64", "", "", ElementType::kU64, 64, 8, 0, 64, 0},
    {"SGL", "", "", ElementType::kSgl, 32, 4, 1, 32, 0},
    {"DBL", "", "", ElementType::kDbl, 64, 8, 1, 64, 0},
    {"u8", "", "", ElementType::kNone, 0, 0, 0, 0, 0},
    {"FXP", "<WordLength>8</WordLength><IntegerWordLength>0</IntegerWordLength><Signed>false</Signed>", "",
     ElementType::kFixedPoint, 8, 1, 0, 0, 0},
    {"FXP", "<WordLength>12</WordLength><IntegerWordLength>4</IntegerWordLength><Signed>TRUE</Signed>", "",
     ElementType::kFixedPoint, 12, 2, 1, 4, 0},
    {"FXP", "<WordLength>32</WordLength><IntegerWordLength>-2048</IntegerWordLength><Signed>true</Signed>", "",
     ElementType::kFixedPoint, 32, 4, 1, -2048, 0},
    {"FXP", "<WordLength>64</WordLength><IntegerWordLength>2047</IntegerWordLength><Signed>true</Signed>", "",
     ElementType::kFixedPoint, 64, 8, 1, 2047, 0},
    {"FXP", "<WordLength>12</WordLength><IntegerWordLength>4</IntegerWordLength>", "", ElementType::kNone, 0, 0, 0, 0,
     0},
    {"FXP", "<WordLength>0</WordLength><IntegerWordLength>4</IntegerWordLength><Signed>true</Signed>", "",
     ElementType::kNone, 0, 0, 0, 0, vqfpx::kErrorBitfileInvalid},
    {"FXP", "<WordLength>8</WordLength><IntegerWordLength>2048</IntegerWordLength><Signed>true</Signed>", "",
     ElementType::kNone, 0, 0, 0, 0, vqfpx::kErrorBitfileInvalid},
    {"FXP", "<WordLength>8</WordLength><IntegerWordLength>1</IntegerWordLength><Signed>1</Signed>", "",
     ElementType::kNone, 0, 0, 0, 0, vqfpx::kErrorBitfileInvalid},
    {"Cluster", "", "<SizeInBits>33</SizeInBits><TransferSizeBytes>16</TransferSizeBytes>", ElementType::kComposite,
     33, 5, 0, 33, 0},
    {"Array", "", "<TransferSizeBytes>16</TransferSizeBytes>", ElementType::kComposite, 128, 16, 0, 128, 0},
    // The width is taken in 32 bits, the size keeps the bytes the width holds.
    {"CFXP", "", "<TransferSizeBytes>0x20000001</TransferSizeBytes>", ElementType::kComposite, 8, 1, 0, 8, 0},
    {"Cluster", "", "<SizeInBits>4294967295</SizeInBits>", ElementType::kComposite, 0xFFFFFFFF, 0x20000000, 0, -1, 0},
    {"Cluster", "", "", ElementType::kNone, 0, 0, 0, 0, vqfpx::kErrorBitfileInvalid},
};

// Builds <Channel><DataType><name>…</name></DataType>…</Channel> and parses it with data nodes
// skipped. The channel root is passed as well, since composite sizes come from SizeInBits or
// TransferSizeBytes beside the type.
TEST(BitfileTypes, TypeNamesSelectElementTypes) {
  for (const TypeCase& c : kTypes) {
    const std::string text = std::string("<Channel><DataType><") + c.name + ">" + c.typeChildren + "</" + c.name +
                             "></DataType>" + c.resourceChildren + "</Channel>";
    SCOPED_TRACE(text);
    const vqfpx::XmlDocument document(text.c_str(), vqfpx::XmlDocument::DataNodes::kSkip);
    const vqfpx::XmlNode* typeElement = vqfpx::getChildNode(vqfpx::getChildNode(document.root(), "DataType"));
    vqfpx::Type type;
    EXPECT_EQ(thrownCode([&] { type = vqfpx::typeFromBitfile(c.name, typeElement, document.root()); }), c.error);
    // After an expected error, the type's fields are not checked.
    if (c.error != 0) continue;
    EXPECT_EQ(type.kind(), c.type);
    EXPECT_EQ(type.wordLength, c.width);
    EXPECT_EQ(type.sizeInBytes, c.size);
    EXPECT_EQ(type.isSigned, c.isSigned);
    EXPECT_EQ(type.integerWordLength, c.integerWordLength);
  }
}

// The id is the base plus the offset, 0x8000 + 0x10 = 0x8010, and the last argument true adds
// 0x80000000.
TEST(BitfileTypes, RegisterIdsAndMatching) {
  const vqfpx::RegisterDescriptor descriptor(vqfpx::kRegisterHostWritable, vqfpx::TypeU32());
  const vqfpx::NamedRegister plain("Level", descriptor, 0x8000, 0x10, false);
  const vqfpx::NamedRegister slow("Level", descriptor, 0x8000, 0x10, true);
  EXPECT_EQ(plain.getId(), 0x8010u);
  EXPECT_EQ(slow.getId(), 0x80008010u);

  EXPECT_TRUE(plain.matches("Level"));
  EXPECT_FALSE(plain.matches("Leve"));
  // A string of length 6 with a trailing NUL is not the same name, so the full length takes part
  // in matching.
  EXPECT_FALSE(plain.matches(std::string("Level\0", 6)));
  EXPECT_TRUE(plain.matches("Level", &descriptor));
  const vqfpx::RegisterDescriptor readOnly(0, vqfpx::TypeU32());
  const vqfpx::RegisterDescriptor otherType(vqfpx::kRegisterHostWritable, vqfpx::TypeI32());
  vqfpx::RegisterDescriptor changed = descriptor;
  changed.type.integerWordLength = 31;
  const vqfpx::RegisterDescriptor& otherWordLength = changed;
  // With a descriptor given, matching also compares the access flags, the type, and even the
  // integer word length.
  for (const auto* other : {&readOnly, &otherType, &otherWordLength}) EXPECT_FALSE(plain.matches("Level", other));
}

// FIFO 3 is a U32 target-to-host FIFO of 4096 elements with base 0x40. Its record must be exactly
// kRecordSize bytes, and all of them are compared.
TEST(BitfileTypes, FifoRecordSerializesItsKernelMessage) {
  vqfpx::NamedFifo fifo("Data", vqfpx::FifoDescriptor(FifoKind::kTargetToHost, vqfpx::TypeU32()), 3, 4096, true,
                        "tag");
  fifo.setBaseAddress(0x40);
  vqfpx::ByteMessage message;
  nVQAPALS100::tStatus status;
  fifo.serialize(message, status);
  ASSERT_EQ(status.code, 0);
  const std::vector<uint8_t> expected = {0x01, 0x00, 0x07, 0x20, 0, 0, 0, 0x04, 0, 0, 0, 0x00, 0x20, 0, 0,
                                         0,    0x03, 0,    0,    0, 0x40, 0, 0, 0, 0x00, 0x10, 0, 0, 0x01,
                                         0xFF, 0xFF, 0xFF, 0xFF, 0, 0,    0, 0};
  ASSERT_EQ(message.size(), vqfpx::FifoInfo::kRecordSize);
  EXPECT_EQ(std::vector<uint8_t>(message.data(), message.data() + message.size()), expected);

  // A status that already failed: nothing is appended.
  vqfpx::ByteMessage untouched;
  nVQAPALS100::tStatus failed;
  failed.code = -1;
  // serialize appends nothing when the status already holds an error.
  fifo.serialize(untouched, failed);
  EXPECT_EQ(untouched.size(), 0u);
}

// A peer-to-peer reader counts as addressed only once both its base and its write-window addresses
// are set; a base of 0 alone is not enough.
TEST(BitfileTypes, FifoAddressesAndElementSize) {
  vqfpx::NamedFifo reader("P2P", vqfpx::FifoDescriptor(FifoKind::kPeerToPeerReader, vqfpx::TypeU8()), 0, 1, true,
                          "a");
  EXPECT_FALSE(reader.hasAddresses());
  reader.setBaseAddress(0);
  EXPECT_FALSE(reader.hasAddresses()) << "a peer-to-peer reader needs its window too";
  reader.setWriteWindowAddress(0x100);
  EXPECT_TRUE(reader.hasAddresses());

  const vqfpx::NamedFifo untyped("X", vqfpx::FifoDescriptor(FifoKind::kTargetToHost, vqfpx::Type()), 0, 1, true,
                                 "x");
  // Without an element type, the element size cannot be given and an internal-fault code is
  // thrown.
  EXPECT_EQ(thrownCode([&] { untyped.getElementSize(); }), vqerr::vqapalerr_softwareFaultAPALInternalUseOnly);
}

TEST(BitfileDmaInfo, PrintedCompilationResultsReadTheSame) {
  const vqfpx::Bitfile bitfile(readFixture("full.xml").c_str(), false, false);
  // The printer escapes entity references once more: names without them
  // come back unchanged.
  const std::string results = replaced(bitfile.getCompilationResults(), "Samples &amp;amp; Markers", "Samples");
  // The printed compilation results are read back on their own, and each FIFO must match the
  // bitfile's FIFO at the same index. 0x16000 comes from the fixture, not from the 0x15000 passed
  // in.
  const vqfpx::BitfileDmaInfo info(results.c_str());
  const auto& fifos = info.getFifos();
  ASSERT_EQ(fifos.size(), bitfile.getFifos().size());
  for (size_t i = 0; i < fifos.size(); ++i) {
    const auto& original = bitfile.getFifos()[i];
    EXPECT_EQ(fifos[i].getName(), i == 1 ? "Samples" : original.getName());
    EXPECT_TRUE(fifos[i].matches(fifos[i].getName(), &original.getDescriptor()));
    EXPECT_EQ(fifos[i].getBaseAddress(), original.getBaseAddress());
    EXPECT_EQ(fifos[i].getWriteWindowAddress(), original.getWriteWindowAddress());
    EXPECT_EQ(fifos[i].getNumberOfElements(), original.getNumberOfElements());
  }
  EXPECT_TRUE(info.hasBaseAddressOnDevice());
  EXPECT_EQ(info.getBaseAddressOnDevice(), 0x40000u);
  EXPECT_TRUE(info.hasHostMemoryBuffer());
  EXPECT_EQ(info.getDram2DPBaseAddress(0x15000), 0x16000);
  EXPECT_EQ(info.getTargetSpecificData(), bitfile.getTargetSpecificData());
}

TEST(BitfileDmaInfo, DramToDpBaseAddressDefault) {
  // Wraps the given target-specific data after an empty DMA channel list, so only that part
  // varies.
  const auto read = [](const char* targetData) {
    const std::string text = std::string("<CompilationResults><VqFpga><DmaChannelAllocationList/></VqFpga>") +
                             targetData + "</CompilationResults>";
    return vqfpx::BitfileDmaInfo(text.c_str());
  };
  // LLB or HMB makes the given default apply. Any other element, or none at all, gives -1, and no
  // target data reads as an empty string.
  EXPECT_EQ(read("<TargetSpecificData><LLB/></TargetSpecificData>").getDram2DPBaseAddress(0x15000), 0x15000);
  EXPECT_EQ(read("<TargetSpecificData><HMB/></TargetSpecificData>").getDram2DPBaseAddress(0x15000), 0x15000);
  EXPECT_EQ(read("<TargetSpecificData><Other/></TargetSpecificData>").getDram2DPBaseAddress(0x15000), -1);
  EXPECT_EQ(read("").getDram2DPBaseAddress(0x15000), -1);
  EXPECT_EQ(read("").getTargetSpecificData(), "");
  EXPECT_FALSE(read("").hasBaseAddressOnDevice());

  // The bitfile reader takes the default for a bitfile with host memory.
  const std::string llbOnly = replaced(
      readFixture("minimal.xml"), "</VqFpga>", "</VqFpga><TargetSpecificData><LLB/></TargetSpecificData>");
  // The bitfile reader supplies the 0x15000 default itself.
  EXPECT_EQ(vqfpx::Bitfile(llbOnly.c_str(), false, false).getDram2DPBaseAddress(), 0x15000);

  // Empty text, an unclosed tag, a root with nothing inside and a lone comment are all refused as
  // invalid.
  for (const char* broken : {"", "<", "<CompilationResults/>", "<!-- -->"}) {
    EXPECT_EQ(thrownCode([&] { vqfpx::BitfileDmaInfo{broken}; }), vqfpx::kErrorBitfileInvalid) << broken;
  }
}

TEST(BitfileDmaInfo, RegisterBlockGoesToTheFirstMatchingFifo) {
  // Block "shared" is FIFO 0's window tag (a peer-to-peer reader) and FIFO 1's
  // base tag: only FIFO 0 gets it.
  const std::string text =
      "<CompilationResults><VqFpga><DmaChannelAllocationList>"
      "<Channel name='a'><Number>1</Number><NumberOfElements>1</NumberOfElements><BaseAddressTag>shared"
      "</BaseAddressTag><Implementation>vqFpgaTargetToHost</Implementation><DataType><U8/></DataType>"
      "<UserVisible>true</UserVisible></Channel>"
      "<Channel name='b'><Number>0</Number><NumberOfElements>1</NumberOfElements><BaseAddressTag>base"
      "</BaseAddressTag><Implementation>vqFpgaPeerToPeerReader</Implementation><DataType><U8/></DataType>"
      "<UserVisible>true</UserVisible><WriteWindowAddressTag>shared</WriteWindowAddressTag>"
      "<WriteWindowSize>8</WriteWindowSize></Channel>"
      "</DmaChannelAllocationList><RegisterBlockList>"
      "<RegisterBlock name='base'><Offset>16</Offset></RegisterBlock>"
      "<RegisterBlock name='shared'><Offset>32</Offset></RegisterBlock>"
      "</RegisterBlockList></VqFpga></CompilationResults>";
  // "shared" is claimed by b's window, so FIFO a gets no block for its base, and the section is
  // refused.
  EXPECT_EQ(thrownCode([&] { vqfpx::BitfileDmaInfo{text.c_str()}; }), vqfpx::kErrorBitfileInvalid);
  const std::string twice = replaced(text, "</RegisterBlockList>",
                                     "<RegisterBlock name='shared'><Offset>48</Offset></RegisterBlock>"
                                     "</RegisterBlockList>");
  // A second block of that name goes to the same first FIFO again.
  EXPECT_EQ(thrownCode([&] { vqfpx::BitfileDmaInfo{twice.c_str()}; }), vqfpx::kErrorBitfileInvalid);
  // Once a has its own tag and block "own", everything resolves. The FIFOs come out ordered by
  // Number, so b (Number 0) comes first, with base 16 and window 32, and a follows with 64.
  const std::string placed = replaced(text, "<BaseAddressTag>shared", "<BaseAddressTag>own");
  const vqfpx::BitfileDmaInfo info(
      replaced(placed, "</RegisterBlockList>", "<RegisterBlock name='own'><Offset>64</Offset></RegisterBlock>"
                                               "</RegisterBlockList>")
          .c_str());
  ASSERT_EQ(info.getFifos().size(), 2u);
  EXPECT_EQ(info.getFifos()[0].getName(), "b");
  EXPECT_EQ(info.getFifos()[0].getBaseAddress(), 16);
  EXPECT_EQ(info.getFifos()[0].getWriteWindowAddress(), 32);
  EXPECT_EQ(info.getFifos()[1].getBaseAddress(), 64);
}

}  // namespace
