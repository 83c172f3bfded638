// The bitfile reader: the fixtures read whole, the value conventions, and
// every way a bitfile can be refused.
#include <pthread.h>

#include <functional>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <locale>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fpga/atomicfpxddk/bitfile/Bitfile.h"
#include "fpga/atomicfpxddk/bitfile/KitError.h"
#include "tests/fpga/support/BitfileGenerator.h"
#include "status/errors/codes.h"
#include "tests/alloc/FailingAllocator.h"
#include "tests/fpga/support/FpgaTestSupport.h"
#include "tests/support/Sanitizers.h"

namespace {

using vqfpx::Bitfile;
using vqfpx::ElementType;
using vqfpx::FifoKind;
using vqtest::readFixture;
using vqtest::replaced;
using vqtest::thrownCode;

// Builds a Bitfile from an in-memory text: the second argument false says the first is the text
// itself, not a path (the file tests pass true with a path), and `decode` asks for the bitstream
// to be decoded.
std::unique_ptr<Bitfile> parse(const std::string& text, bool decode = true) {
  return std::make_unique<Bitfile>(text.c_str(), false, decode);
}

// Parses the text only for the code `thrownCode` reports; the Bitfile is dropped at once, and a
// parse that throws nothing gives 0.
int32_t parseCode(const std::string& text, bool decode = true) {
  return thrownCode([&] { parse(text, decode); });
}

// Copies the bytes out so that EXPECT_EQ can compare and print whole byte vectors, and so that
// they outlive the Bitfile whose span they came from.
std::vector<uint8_t> bytesOf(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// The decoded bitstream of the minimal bitfile with another Bitstream element.
std::string decodedWith(const std::string& bitstreamElement) {
  // The minimal fixture holds exactly this Bitstream element, so the given element takes its place
  // and everything else in the fixture stays as it was.
  const auto bitfile = parse(replaced(readFixture("minimal.xml"), "<Bitstream>SGVsbG8sIEZQR0Eh</Bitstream>",
                                      bitstreamElement));
  // The bytes are copied into a string before `bitfile` is destroyed at the end of the function.
  const auto bits = bitfile->getDecodedBitstream();
  return std::string(bits.begin(), bits.end());
}

// The minimal fixture leaves out every optional element, so each getter shows the reader's value
// for an absent one.
TEST(Bitfile, MinimalBitfileTakesTheDefaults) {
  const auto bitfile = parse(readFixture("minimal.xml"));
  EXPECT_EQ(bitfile->getMajorVersion(), 12u);
  EXPECT_EQ(bitfile->getMinorVersion(), 0u);
  EXPECT_EQ(bitfile->getSignature(), "00112233445566778899AABBCCDDEEFF");
  EXPECT_EQ(bitfile->getTargetClass(), "PXIe-8217");
  EXPECT_FALSE(bitfile->getAutoRunWhenDownloaded());
  EXPECT_FALSE(bitfile->getAllowImplicitEnableRemoval());
  EXPECT_FALSE(bitfile->isResetNotSupported());
  EXPECT_FALSE(bitfile->isAbortNotSupported());
  EXPECT_FALSE(bitfile->getZynqBitstreamPatch());
  // With the minimal fixture's target class and no BaseAddressOnDevice element, the base address
  // is 0x8000; the target-class test below shows the classes that give 0.
  EXPECT_EQ(bitfile->getBaseAddressOnDevice(), 0x8000);
  EXPECT_EQ(bitfile->getSignatureRegisterOffset(), 0x10);
  EXPECT_EQ(bitfile->getControlRegisterOffset(), 0);
  EXPECT_EQ(bitfile->getInterruptEnableRegisterOffset(), 131044);
  EXPECT_EQ(bitfile->getInterruptStatusRegisterOffset(), 131056);
  EXPECT_EQ(bitfile->getDiagramResetRegisterOffset(), 32764);
  // -1 is what an absent Dram2DPBaseAddress reads as; the full fixture gives a real address.
  EXPECT_EQ(bitfile->getDram2DPBaseAddress(), -1);
  EXPECT_TRUE(bitfile->getFifos().empty());
  EXPECT_EQ(bitfile->getBitstreamVersion(), 3u);
  // An absent BitstreamMD5 or TargetSpecificData reads as an empty string, not as an error.
  EXPECT_EQ(bitfile->getBitstreamMd5(), "");
  EXPECT_EQ(bitfile->getTargetSpecificData(), "");
  const auto& bits = bitfile->getDecodedBitstream();
  EXPECT_EQ(std::string(bits.begin(), bits.end()), "Hello, FPGA!");
}

// The full fixture sets most optional elements, so these values differ from the minimal defaults.
TEST(Bitfile, FullBitfileReadsEveryElementKind) {
  const auto bitfile = parse(readFixture("full.xml"));
  EXPECT_EQ(bitfile->getMinorVersion(), 3u);
  EXPECT_TRUE(bitfile->getAutoRunWhenDownloaded());
  EXPECT_FALSE(bitfile->getAllowImplicitEnableRemoval());
  EXPECT_TRUE(bitfile->isResetNotSupported()) << "presence counts, not the text";
  EXPECT_TRUE(bitfile->isAbortNotSupported());
  EXPECT_TRUE(bitfile->getZynqBitstreamPatch());
  EXPECT_EQ(bitfile->getBaseAddressOnDevice(), 0x40000);
  EXPECT_EQ(bitfile->getInterruptEnableRegisterOffset(), 100);
  EXPECT_EQ(bitfile->getInterruptStatusRegisterOffset(), 112);
  EXPECT_EQ(bitfile->getDiagramResetRegisterOffset(), 0x7FF8);
  EXPECT_EQ(bitfile->getDram2DPBaseAddress(), 0x16000);
  EXPECT_EQ(bitfile->getBitstreamVersion(), 4u);
  EXPECT_EQ(bitfile->getBitstreamMd5(), "7d2c3bd6a3e51a5d2a4a7b4b2a8c1f00");
  const auto& bits = bitfile->getDecodedBitstream();
  ASSERT_EQ(bits.size(), 72u);
  // The full fixture's bitstream decodes to the 72 bytes 0, 1, …, 71, so each byte equals its
  // index.
  for (size_t i = 0; i < bits.size(); ++i) EXPECT_EQ(bits[i], i);
}

// Each row gives the descriptor the reader builds for one named register; the ids all lie at or
// above the full fixture's base address on device, 0x40000.
TEST(Bitfile, RegistersCarryTheirTypesAndAddresses) {
  const auto bitfile = parse(readFixture("full.xml"));
  struct Expected {
    const char* name;
    uint8_t flags;
    ElementType type;
    uint32_t width, size;
    uint8_t isSigned;
    int32_t integerWordLength;
    uint32_t id;
  };
  // Sizes follow the bits: the 33-bit composite takes 5 bytes and the 96-bit one 12, rounded up to
  // whole bytes, while the 40-bit fixed point takes 8; a type the reader does not know reads as
  // kNone with zero sizes.
  const Expected table[] = {
      {"Gain", 0x01, ElementType::kI16, 16, 2, 1, 16, 0x80040040},
      {"Taps", 0x02, ElementType::kU16, 16, 2, 0, 16, 0x40044},
      {"Phase", 0x00, ElementType::kFixedPoint, 40, 8, 0, 2047, 0x40048},
      {"Settings", 0x01, ElementType::kComposite, 33, 5, 0, 33, 0x40050},
      {"Packed", 0x01, ElementType::kComposite, 96, 12, 0, 96, 0x40058},
      {"Future", 0x00, ElementType::kNone, 0, 0, 0, 0, 0x40060},
      {"ViSignature", 0x00, ElementType::kBoolean, 1, 1, 0, 1, 0x40064},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    const vqfpx::NamedRegister* reg = bitfile->findRegister(row.name);
    ASSERT_NE(reg, nullptr);
    const auto& descriptor = reg->getDescriptor();
    // Registers have resource class 0 and FIFOs resource class 1, so the two kinds of resource can
    // be told apart by descriptor alone.
    EXPECT_EQ(descriptor.resourceClass, 0);
    EXPECT_EQ(descriptor.kind, row.flags);
    EXPECT_EQ(descriptor.type.kind(), row.type);
    EXPECT_EQ(descriptor.type.wordLength, row.width);
    EXPECT_EQ(descriptor.type.sizeInBytes, row.size);
    EXPECT_EQ(descriptor.type.isSigned, row.isSigned);
    EXPECT_EQ(descriptor.type.integerWordLength, row.integerWordLength);
    EXPECT_EQ(reg->getId(), row.id);
  }
  // A non-internal register named like an internal one does not move it.
  EXPECT_EQ(bitfile->getSignatureRegisterOffset(), 0x10);
  // Internal registers are not registers of the personality.
  EXPECT_EQ(bitfile->findRegister("ViControl"), nullptr);
  // ViControl and ViClock appear only as internal registers; they set offsets but are not kept for
  // lookup by name.
  EXPECT_EQ(bitfile->findRegister("ViClock"), nullptr);
  // Two registers of one name: neither is found.
  EXPECT_EQ(bitfile->findRegister("Twice"), nullptr);
  // A prefix of a register's name finds nothing, so names match only whole.
  EXPECT_EQ(bitfile->findRegister("Gai"), nullptr);
}

// The full fixture's four DMA channels come back ordered by channel number, each with the register
// block its base-address tag names.
TEST(Bitfile, FifosComeInChannelOrderWithTheirBlocks) {
  const auto bitfile = parse(readFixture("full.xml"));
  const auto& fifos = bitfile->getFifos();
  ASSERT_EQ(fifos.size(), 4u);
  struct Expected {
    const char* name;
    FifoKind kind;
    ElementType type;
    uint32_t size;
    uint32_t elements;
    bool visible;
    int32_t base, window;
    uint32_t windowSize;
    uint32_t elementSize;
  };
  // Only the peer-to-peer reader gets a write window address; the others keep -1 even where a
  // window size is given.
  const Expected table[] = {
      {"Waveform", FifoKind::kHostToTarget, ElementType::kFixedPoint, 2, 0x2000, false, 0x100, -1, 64, 8},
      {"Samples & Markers", FifoKind::kTargetToHost, ElementType::kI16, 2, 4096, true, 0x140, -1, 0, 2},
      {"Peer Stream", FifoKind::kPeerToPeerReader, ElementType::kComposite, 16, 1023, true, 0x180, 0x200000,
       0x1000, 16},
      {"Records", FifoKind::kOther, ElementType::kU64, 8, 16, true, 0x1C0, -1, 0, 8},
  };
  // Each FIFO's number and id both equal its place in the list, so the channels run 0 to 3 without
  // a gap (the refusal table shows gaps and duplicates refused).
  for (uint32_t i = 0; i < 4; ++i) {
    const auto& row = table[i];
    const auto& fifo = fifos[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(fifo.getName(), row.name);
    EXPECT_EQ(fifo.getNumber(), i);
    EXPECT_EQ(fifo.getId(), i);
    EXPECT_EQ(fifo.getKind(), row.kind);
    EXPECT_EQ(fifo.getDescriptor().resourceClass, 1);
    EXPECT_EQ(fifo.getDescriptor().type.kind(), row.type);
    EXPECT_EQ(fifo.getDescriptor().type.sizeInBytes, row.size);
    EXPECT_EQ(fifo.getNumberOfElements(), row.elements);
    EXPECT_EQ(fifo.isUserVisible(), row.visible);
    EXPECT_EQ(fifo.getBaseAddress(), row.base);
    EXPECT_EQ(fifo.getWriteWindowAddress(), row.window);
    EXPECT_EQ(fifo.getWriteWindowSize(), row.windowSize);
    EXPECT_EQ(fifo.getElementSize(), row.elementSize);
    // `findFifo` hands back a pointer into the same vector `getFifos` returns, not a copy.
    EXPECT_EQ(bitfile->findFifo(row.name), &fifo);
  }
  // The host-to-target FIFO keeps its window tag but never gets the address.
  EXPECT_EQ(fifos[0].getWriteWindowAddressTag(), "unused");
  // The fixed-point element of the first FIFO: 12 bits, signed, with a negative integer word
  // length of -3, which the reader accepts.
  const auto& fixed = fifos[0].getDescriptor().type;
  EXPECT_EQ(fixed.wordLength, 12u);
  EXPECT_EQ(fixed.isSigned, 1);
  EXPECT_EQ(fixed.integerWordLength, -3);
  // The 16-byte composite of the peer stream has a word length of 128, i.e. 16 × 8 bits.
  EXPECT_EQ(fifos[2].getDescriptor().type.wordLength, 128u);
  // The name stored is the decoded one, "Samples & Markers"; the escaped form as written in the
  // XML is not a name.
  EXPECT_EQ(bitfile->findFifo("Samples &amp; Markers"), nullptr);
}

// The texts handed out are printed from the parsed document, not cut from the source, so quoting
// and escaping are the printer's.
TEST(Bitfile, TextsArePrintedFromTheDocument) {
  const auto bitfile = parse(readFixture("full.xml"));
  const std::string& results = bitfile->getCompilationResults();
  // `rfind(x, 0) == 0` checks that the string starts with `x`.
  EXPECT_EQ(results.rfind("<CompilationResults>", 0), 0u);
  // The printer escapes the reference that the reader left in place once more.
  EXPECT_NE(results.find("name=\"Samples &amp;amp; Markers\""), std::string::npos);

  // Unlike the compilation results, this is taken by value, since the getter's return is not bound
  // as a reference.
  const std::string data = bitfile->getTargetSpecificData();
  EXPECT_EQ(data.rfind("<TargetSpecificData>", 0), 0u);
  EXPECT_NE(data.find("<MinModuleRev>3</MinModuleRev>"), std::string::npos);
  EXPECT_NE(results.find("<MinModuleRev>3</MinModuleRev>"), std::string::npos);
  // The target-specific data holds its own section only; the VqFpga element elsewhere in the
  // document is not part of it.
  EXPECT_EQ(data.find("<VqFpga>"), std::string::npos);

  // The stripped contents are the whole document printed with the large payload elements emptied:
  // no XML declaration or comment is printed before the root.
  const std::string& stripped = bitfile->getStrippedContents();
  EXPECT_EQ(stripped.rfind("<Bitfile>", 0), 0u) << "no declaration, no comment";
  for (const char* empty : {"<Image/>", "<Mask/>", "<Colors/>", "<Bitstream/>"}) {
    EXPECT_NE(stripped.find(empty), std::string::npos) << empty;
  }
  // None of these fixture values may survive in the stripped text.
  for (const char* gone : {"iVBORw0KGgo", "AAECAwQFBgc=", "/wD/AP8A", "AAECAwQFBgcICQoL"}) {
    EXPECT_EQ(stripped.find(gone), std::string::npos) << gone;
  }
  // Everything outside the emptied elements is kept, even elements the reader otherwise ignores,
  // such as Documentation.
  for (const char* kept : {"<Documentation>ignored</Documentation>", "<Name>Top.vi</Name>",
                           "<BitstreamMD5>7d2c3bd6a3e51a5d2a4a7b4b2a8c1f00</BitstreamMD5>",
                           "<RegisterBlock name=\"p2pWindow\">", "<FixedAddr>0xFFFF0000</FixedAddr>"}) {
    EXPECT_NE(stripped.find(kept), std::string::npos) << kept;
  }
}

// The three bytes are the UTF-8 byte-order mark; with it in front, the document reads exactly as
// without it.
TEST(Bitfile, ByteOrderMarkIsSkipped) {
  const std::string text = readFixture("full.xml");
  const auto plain = parse(text);
  const auto marked = parse("\xEF\xBB\xBF" + text);
  EXPECT_EQ(marked->getStrippedContents(), plain->getStrippedContents());
  EXPECT_EQ(bytesOf(marked->getDecodedBitstream()), bytesOf(plain->getDecodedBitstream()));
}

// With decoding asked for, an encoding other than Base64 is refused as unsupported; without it,
// the same text is accepted and the bitstream stays empty.
TEST(Bitfile, DecodingIsOnlyDoneWhenAskedFor) {
  const std::string hex = replaced(readFixture("full.xml"), "<BitstreamEncoding>Base64", "<BitstreamEncoding>hex");
  EXPECT_EQ(parseCode(hex), vqfpx::kErrorBitfileUnsupported);
  const auto undecoded = parse(hex, false);
  EXPECT_TRUE(undecoded->getDecodedBitstream().empty());
  // Nor is the bitstream's content looked at.
  const std::string broken = replaced(readFixture("minimal.xml"), "SGVsbG8sIEZQR0Eh", "not base64!");
  // Without decoding, a value that is not base64 at all still parses, since the value is never
  // read.
  EXPECT_NO_THROW(parse(broken, false));
  // Without BitstreamEncoding the text is base64; an empty one decodes to nothing.
  const auto empty = parse(replaced(readFixture("minimal.xml"), "SGVsbG8sIEZQR0Eh", ""));
  EXPECT_TRUE(empty->getDecodedBitstream().empty());
}

// Worked cases: "QUJ" is 18 bits, enough for the two bytes "AB"; "QUJDR" leaves a fifth character
// whose six bits make no byte. "&#10;" is not resolved here: '&', '#' and ';' are skipped, and '1'
// (53) and '0' (52) give 110101 110100, whose first eight bits are the byte 0xD7.
TEST(Bitfile, BitstreamIsWhatTheDecoderGives) {
  // The decoder skips what is not in its alphabet ('=' included) and drops a
  // lone sixth bit group; nothing in the text is an error.
  struct Case {
    const char* text;
    std::string decoded;
  };
  for (const Case& c : {Case{"QUJD", "ABC"}, Case{"QU\nJD \t", "ABC"}, Case{"QUJ", "AB"}, Case{"QUJDR", "ABC"},
                        Case{"QQ==", "A"}, Case{"Q=Q", "A"}, Case{"QUJD====", "ABC"}, Case{"QU*JD!", "ABC"},
                        Case{"QUJD&#10;", "ABC\xD7"}, Case{"*", ""}, Case{"Q", ""}, Case{"\xC3\xA9QUJD{", "ABC"},
                        Case{"SGVsbG8s\x01IEZQR0Eh", "Hello, FPGA!"}}) {
    // The trace names the input, since several cases decode alike.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decodedWith(std::string("<Bitstream>") + c.text + "</Bitstream>"), c.decoded);
  }
}

TEST(Bitfile, BitstreamIsTheRootsFirstBitstreamValue) {
  // However the element is written, its value is the first run of character
  // data of the root's first Bitstream child, as the parser sees it.
  struct Case {
    const char* what;
    std::string element;
    std::string decoded;
  };
  // Each element replaces the minimal fixture's Bitstream, and the decoded bytes show which run of
  // text was taken as the value.
  for (const Case& c : {
           Case{"comment first", "<Bitstream><!-- RA== -->QUJD</Bitstream>", "ABC"},
           Case{"comment after", "<Bitstream>QUJD<!-- x -->RA==</Bitstream>", "ABC"},
           Case{"child element", "<Bitstream>QUJD<x>RA==</x></Bitstream>", "ABC"},
           Case{"CDATA first", "<Bitstream><![CDATA[RA==]]>QUJD</Bitstream>", "ABC"},
           Case{"only white space", "<Bitstream> \n </Bitstream>", ""},
           Case{"attribute with markup", "<Bitstream a=\"x>RA==</Bitstream>\">QUJD</Bitstream>", "ABC"},
           Case{"any closing tag", "<Bitstream>QUJD</Other>", "ABC"},
           Case{"deeper Bitstream before", "<Other><Bitstream>RA==</Bitstream></Other><Bitstream>QUJD</Bitstream>",
                "ABC"},
           Case{"second Bitstream", "<Bitstream>QUJD</Bitstream><Bitstream>RA==</Bitstream>", "ABC"},
           Case{"second Bitstream empty", "<Bitstream/><Bitstream>RA==</Bitstream>", ""},
       }) {
    // The trace names the case, since several cases decode to the same bytes.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decodedWith(c.element), c.decoded);
    // The same with the value longer than the rest of the text, which the
    // parser does not walk (the decoder skips the line breaks).
    const size_t at = c.element.find("QUJD");
    // Cases without "QUJD" (the white-space one and the empty second Bitstream) have no long
    // variant.
    if (at == std::string::npos) continue;
    std::string longer = c.element;
    longer.insert(at, std::string(4096, '\n'));
    EXPECT_EQ(decodedWith(longer), c.decoded);
  }
  // A Bitstream of a second top-level element is not the root's.
  EXPECT_EQ(parseCode(replaced(readFixture("minimal.xml"), "<Bitstream>SGVsbG8sIEZQR0Eh</Bitstream>\n</Bitfile>",
                               "</Bitfile><Bitfile><Bitstream>QUJD</Bitstream></Bitfile>")),
            vqfpx::kErrorBitfileInvalid);
  // Markup broken after the bitstream is still found.
  EXPECT_EQ(parseCode(replaced(readFixture("minimal.xml"), "</Bitstream>", "</Bitstream><")), vqfpx::kErrorBitfileInvalid);
  // The stripped contents keep the element, empty, wherever the value was.
  const auto bitfile = parse(replaced(readFixture("minimal.xml"), "<Bitstream>SGVsbG8sIEZQR0Eh</Bitstream>",
                                      "<Bitstream id='1'>QUJD</Bitstream><Tail>t</Tail>"));
  // The element keeps its attributes, printed with double quotes, and the printer puts the next
  // sibling on its own line with a tab's indentation.
  const std::string& stripped = bitfile->getStrippedContents();
  EXPECT_NE(stripped.find("<Bitstream id=\"1\"/>\n\t<Tail>t</Tail>"), std::string::npos) << stripped;
}

// A text is parsed in place: its nodes point into it, and the document is
// the parse's only allocation. Only a bitstream longer than the rest of the
// text is kept out of the parser's walk, the rest parsed from a copy.
TEST(Bitfile, ATextIsParsedInPlaceUnlessItsBitstreamIsTheLongerPart) {
  namespace alloc = vqtest::alloc;
  // The setup is shared with the next test: the minimal fixture and its one bitstream value.
  const std::string minimal = readFixture("minimal.xml");
  const std::string value = "SGVsbG8sIEZQR0Eh";
  // `rest` is the length of everything except the bitstream value; the value is kept out of the
  // parse only when it is strictly longer than this.
  const size_t rest = minimal.size() - value.size();
  struct Case {
    const char* what;
    std::string value;
    bool inPlace;
    uint64_t allocations;
  };
  // At a length equal to `rest` the text is still parsed in place with one allocation; only one
  // more character moves it to a copy, which is the second allocation.
  for (const Case& c : {Case{"short", value, true, 1}, Case{"as long as the rest", std::string(rest, 'Q'), true, 1},
                        Case{"longer than the rest", std::string(rest + 1, 'Q'), false, 2}}) {
    SCOPED_TRACE(c.what);
    const std::string text = replaced(minimal, value, c.value);
    const char* name = nullptr;
    std::string_view read;  // into the text
    // Armed far beyond the one or two allocations expected, the failing allocator counts this
    // thread's allocations without making any fail.
    alloc::failAt(1000, alloc::Scope::kThisThread);
    {
      // The third argument names the element whose value may be kept out of the parse; the value
      // is then read with `valueOf` rather than from the node.
      const vqfpx::XmlDocument document(text.c_str(), vqfpx::XmlDocument::DataNodes::kSkip, "Bitstream");
      // The root's name is a pointer into whichever buffer was parsed, which tells an in-place
      // parse from a parse of a copy.
      name = document.root()->name();
      read = document.valueOf(vqfpx::findChildNode(document.root(), "Bitstream"));
    }
    alloc::disarm();
    EXPECT_EQ(alloc::counted(), c.allocations);
    // The name lies inside the text's own storage exactly when the text was parsed in place.
    EXPECT_EQ(name >= text.data() && name < text.data() + text.size(), c.inPlace);
    // Either way, the value read is the bitstream as written.
    EXPECT_EQ(read, c.value);
  }
}

// A bitstream longer than the rest of the text reads as the parser would
// read it in place: a run of nothing but white space is no character data,
// so the value is empty and decodes to nothing without a buffer; any other
// character keeps the run whole.
TEST(Bitfile, ALongBitstreamReadsAsTheParserReadsItInPlace) {
  namespace alloc = vqtest::alloc;
  const std::string minimal = readFixture("minimal.xml");
  const std::string value = "SGVsbG8sIEZQR0Eh";
  const size_t rest = minimal.size() - value.size();
  // Repeats `unit` until the run is strictly longer than `rest`; with the four-character unit "
  // \t\r\n" it stops at the first multiple of 4 above `rest`.
  const auto repeated = [&](const std::string& unit) {
    std::string run;
    while (run.size() <= rest) run += unit;
    return run;
  };
  struct Case {
    const char* what;
    std::string run;
    std::string decoded;
    uint64_t allocations;  // the document, its reduced copy, the decoded bytes
  };
  for (const Case& c : {
           // A run of only these four white-space characters is no character data to the parser,
           // so the value is empty and nothing is decoded: two allocations, the document and its
           // reduced copy.
           Case{"blanks", repeated(" "), "", 2},
           Case{"tabs", repeated("\t"), "", 2},
           Case{"line feeds", repeated("\n"), "", 2},
           Case{"carriage returns", repeated("\r"), "", 2},
           Case{"all four", repeated(" \t\r\n"), "", 2},
           Case{"and a vertical tab", repeated(" \t\r\n") + "\v", "", 3},
           Case{"and a form feed first", "\f" + repeated(" \t\r\n"), "", 3},
           Case{"and base64", repeated(" \t\r\n") + "QUJD", "ABC", 3},
       }) {
    SCOPED_TRACE(c.what);
    const std::string text = replaced(minimal, value, c.run);
    // The whole text parsed in place, without naming the element to keep out, is the reference the
    // kept-out read must match.
    const vqfpx::XmlDocument inPlace(text.c_str(), vqfpx::XmlDocument::DataNodes::kSkip);
    const std::string_view expected = vqfpx::nodeValue(vqfpx::findChildNode(inPlace.root(), "Bitstream"));
    std::string_view read;
    vqfpx::ByteBlock block;
    // kWithMalloc also counts the malloc family, which the decoded byte block may come from.
    alloc::failAt(1000, alloc::Scope::kThisThread, alloc::Family::kWithMalloc);
    {
      const vqfpx::XmlDocument document(text.c_str(), vqfpx::XmlDocument::DataNodes::kSkip, "Bitstream");
      const char* name = document.root()->name();
      EXPECT_FALSE(name >= text.data() && name < text.data() + text.size());  // parsed from the copy
      read = document.valueOf(vqfpx::findChildNode(document.root(), "Bitstream"));
      block = vqfpx::decodeBase64(read);
    }
    // The count is read before `disarm`, which may reset it.
    const uint64_t counted = alloc::counted();
    alloc::disarm();
    const std::vector<uint8_t> decoded = bytesOf(block.view());
    EXPECT_EQ(read.size(), expected.size());
    EXPECT_TRUE(read == expected);
    // Only the runs read as empty skip the decoder's allocation.
    EXPECT_EQ(read.empty(), c.allocations == 2);
    EXPECT_EQ(counted, c.allocations);
    EXPECT_EQ(std::string(decoded.begin(), decoded.end()), c.decoded);
    // The full Bitfile must decode the same bytes as the bare document and decoder.
    EXPECT_EQ(bytesOf(parse(text)->getDecodedBitstream()), decoded);
  }
}

// Whatever markup comes before a long bitstream, the document reads as the
// whole text parsed in place reads: the same value, or -61070 for both. The
// copy without the value is parsed where the markup before it is read as
// the parser reads it. An empty-element Bitstream first is the root's first
// Bitstream, with no run: the text is parsed in place, once.
TEST(Bitfile, MarkupBeforeALongBitstreamReadsAsTheWholeText) {
  // A run of "QUJD" at least 4096 characters long is longer than the rest of the minimal fixture,
  // so the value is kept out of the parse unless the changed markup keeps the text in place.
  std::string run;
  while (run.size() < 4096) run += "QUJD";
  const std::string text = replaced(readFixture("minimal.xml"), "SGVsbG8sIEZQR0Eh", run);
  struct Case {
    const char* what;
    std::string from;
    std::string to;
    bool fromCopy;  // when it parses: from the copy, not in place
  };
  // `fromCopy` says whether the document parses from the reduced copy; in the cases where it is
  // false the text is parsed in place, once.
  const Case cases[] = {
      {"comment holding the element", "<Bitstream>", "<!-- <Bitstream>RA==</Bitstream> --><Bitstream>", true},
      {"comment opened by <!-->", "<Bitstream>", "<!--><Bitstream>RA==</Bitstream>--><Bitstream>", true},
      {"processing instruction", "<Bitstream>", "<?pi <Bitstream>RA==</Bitstream>?><Bitstream>", true},
      {"processing instruction opened by <?>", "<Bitstream>", "<?><Bitstream>RA==</Bitstream>?><Bitstream>", true},
      {"CDATA", "<Bitstream>", "<![CDATA[<Bitstream>RA==</Bitstream>]]><Bitstream>", true},
      {"other declaration", "<Bitstream>", "<!ELEMENT Bitstream ANY><Bitstream>", true},
      {"attributes holding markup", "<Bitstream>", "<x a='>' b=\"<Bitstream>RA==</Bitstream>\"/><Bitstream>", true},
      {"name holding a quote", "<Bitstream>", "<x\"><Bitstream>RA==</Bitstream></x\"><Bitstream>", true},
      {"document type", "<Bitfile>", "<!DOCTYPE Bitfile [<!ELEMENT Bitstream ANY><!-- > -->]><Bitfile>", true},
      {"spaced closing tag", "<Bitstream>", "<x></x \n><Bitstream>", true},
      {"empty-element Bitstream first", "<Bitstream>", "<Bitstream/><Bitstream>", false},
      {"attributed empty-element Bitstream first", "<Bitstream>", "<Bitstream a='1'/><Bitstream>", false},
      {"malformed closing tag", "<Bitstream>", "<x></x y><Bitstream>", false},
      {"text before the root", "<Bitfile>", "text<Bitfile>", false},
  };
  // Each case replaces one piece of markup in the long-bitstream text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string changed = replaced(text, c.from, c.to);
    std::string_view expected;
    // The reference is the whole changed text parsed in place; its code, 0 or a failure, is what
    // the parse with the kept-out bitstream must also give.
    const int32_t expectedCode = thrownCode([&] {
      const vqfpx::XmlDocument inPlace(changed.c_str(), vqfpx::XmlDocument::DataNodes::kSkip);
      expected = vqfpx::nodeValue(vqfpx::findChildNode(inPlace.root(), "Bitstream"));
    });
    std::string_view read;
    bool fromCopy = false;
    // The same text parsed with the Bitstream kept out, noting whether the root's name points
    // outside the caller's text, which means the copy was parsed.
    const int32_t code = thrownCode([&] {
      const vqfpx::XmlDocument document(changed.c_str(), vqfpx::XmlDocument::DataNodes::kSkip, "Bitstream");
      read = document.valueOf(vqfpx::findChildNode(document.root(), "Bitstream"));
      const char* name = document.root()->name();
      fromCopy = !(name >= changed.data() && name < changed.data() + changed.size());
    });
    ASSERT_EQ(code, expectedCode);
    // When both fail, the failure must be the invalid-bitfile code, not some other error.
    if (code != 0) {
      EXPECT_EQ(code, vqfpx::kErrorBitfileInvalid);
      continue;
    }
    EXPECT_EQ(fromCopy, c.fromCopy);
    // Failing each allocation in turn, counting the runs whose failed allocation has the size of a
    // rapidxml document, shows how many documents one construction builds; exactly one means the
    // text was parsed once.
    if (!c.fromCopy) {  // one document, with each allocation failing in turn
      size_t documents = 0;
      // The loop ends at the first `n` that did not fire, i.e. once `n` exceeds the number of
      // allocations a whole run makes.
      for (uint64_t n = 1; n < 100; ++n) {
        // Only this thread's allocations are made to fail, at the n-th one.
        vqtest::alloc::failAt(n, vqtest::alloc::Scope::kThisThread);
        try {
          (void)thrownCode([&] { const vqfpx::XmlDocument once(changed.c_str(), vqfpx::XmlDocument::DataNodes::kSkip, "Bitstream"); });
        } catch (const std::bad_alloc&) {
        }
        vqtest::alloc::disarm();
        if (!vqtest::alloc::fired()) break;
        // A failing allocation of the document's size is taken to be the document itself.
        if (vqtest::alloc::failedAllocationSize() == sizeof(rapidxml::xml_document<char>)) ++documents;
      }
      EXPECT_EQ(documents, 1u);
    }
    EXPECT_EQ(read.size(), expected.size());
    EXPECT_TRUE(read == expected);
    // The Bitfile decodes to what the in-place reference value decodes to.
    EXPECT_EQ(bytesOf(parse(changed)->getDecodedBitstream()), bytesOf(vqfpx::decodeBase64(expected).view()));
  }
}

TEST(Bitfile, GeneratedBitstreamsRoundTrip) {
  // Sizes 1 to 4 cover each remainder of the byte count by three, so every padding form of the
  // base64 text; 100000 gives a long bitstream.
  for (const size_t size : {size_t{1}, size_t{2}, size_t{3}, size_t{4}, size_t{53}, size_t{54}, size_t{100000}}) {
    SCOPED_TRACE(size);
    const auto generated = vqtest::generateBitfile(size, static_cast<uint32_t>(size), 3);
    const auto bitfile = parse(generated.text);
    EXPECT_EQ(bytesOf(bitfile->getDecodedBitstream()), generated.bitstream);
    // Each generated bitfile has three FIFOs.
    EXPECT_EQ(bitfile->getFifos().size(), 3u);
  }
}

TEST(Bitfile, ValuesFollowTheReaderConventions) {
  const std::string text = readFixture("minimal.xml");
  struct Case {
    const char* offset;
    int32_t expected;
  };
  // Offsets read with the base taken from the prefix: "0x" or "0X" is hexadecimal, a leading 0 is
  // octal, so "010" is 8. A leading blank is skipped, anything after the digits is ignored ("
  // 12abc" is 12), and a minus sign gives a negative value.
  for (const Case& c : {Case{"0x7FFC", 0x7FFC}, Case{"32764", 32764}, Case{"010", 8}, Case{" 12abc", 12},
                        Case{"0X1f", 31}, Case{"-16", -16}}) {
    SCOPED_TRACE(c.offset);
    // The minimal fixture's only "<Offset>0x10</Offset>" is the signature register's offset.
    const auto bitfile = parse(replaced(text, "<Offset>0x10</Offset>", std::string("<Offset>") + c.offset + "</Offset>"));
    EXPECT_EQ(bitfile->getSignatureRegisterOffset(), c.expected);
  }
  // Booleans are matched as "true" in any letter case; the refusal table shows that a blank, "yes"
  // or an empty value is refused.
  for (const char* word : {"TRUE", "True", "tRuE"}) {
    const std::string allowed = replaced(
        text, "</AutoRunWhenDownloaded>",
        std::string("</AutoRunWhenDownloaded><AllowImplicitEnableRemoval>") + word + "</AllowImplicitEnableRemoval>");
    EXPECT_TRUE(parse(allowed)->getAllowImplicitEnableRemoval()) << word;
  }
  // Internal registers: the later of two wins.
  const auto later = parse(replaced(text, "</RegisterList>",
                                    "<Register><Name>ViSignature</Name><Offset>0x20</Offset>"
                                    "<Internal>true</Internal></Register></RegisterList>"));
  EXPECT_EQ(later->getSignatureRegisterOffset(), 0x20);
}

// Numbers are read in the process's global locale: with one that groups
// digits by thousands, "1,000" is a thousand; in the classic locale it reads
// 1 (what follows the number is ignored).
TEST(Bitfile, NumbersAreReadInTheGlobalLocale) {
  // A numpunct facet that groups digits in threes with ',' as the separator.
  struct Thousands final : std::numpunct<char> {
    char do_thousands_sep() const override { return ','; }
    std::string do_grouping() const override { return "\3"; }
  };
  const std::string text = replaced(readFixture("minimal.xml"), "<Offset>0x10</Offset>", "<Offset>1,000</Offset>");
  // In the classic locale the comma ends the number, so "1,000" reads 1.
  EXPECT_EQ(parse(text)->getSignatureRegisterOffset(), 1);
  // `std::locale::global` returns the locale it replaces, kept so that it can be restored; the new
  // locale owns the facet allocated with `new`.
  const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new Thousands));
  int32_t grouped = 0;
  // The parse runs inside `thrownCode`, so the restore on the next line happens even if the parse
  // throws.
  const int32_t code = thrownCode([&] { grouped = parse(text)->getSignatureRegisterOffset(); });
  std::locale::global(saved);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(grouped, 1000);
}

// The listed target classes have no base address on device of their own and read as 0; every other
// class takes 0x8000.
TEST(Bitfile, BaseAddressOnDeviceFollowsTheTargetClass) {
  const std::string text = readFixture("minimal.xml");
  for (const char* target : {"PXIe-8535R", "PXIe-8615R", "PXIe-8625R", "PXIe-8515", "PXIe-8425"}) {
    const auto bitfile = parse(replaced(text, "PXIe-8217", target));
    EXPECT_EQ(bitfile->getBaseAddressOnDevice(), 0) << target;
  }
  // The target class must match whole: without the trailing letter, the class takes the default
  // 0x8000.
  EXPECT_EQ(parse(replaced(text, "PXIe-8217", "PXIe-8625"))->getBaseAddressOnDevice(), 0x8000);
  // An explicit BaseAddressOnDevice is read for a class that would give 0 anyway.
  const auto own = parse(replaced(replaced(text, "PXIe-8217", "PXIe-8625R"), "<DmaChannelAllocationList/>",
                                  "<BaseAddressOnDevice>0</BaseAddressOnDevice><DmaChannelAllocationList/>"));
  EXPECT_EQ(own->getBaseAddressOnDevice(), 0);
  // An explicit element overrides the 0x8000 default of the minimal fixture's class.
  const auto elsewhere = parse(replaced(text, "<DmaChannelAllocationList/>",
                                        "<BaseAddressOnDevice>0x20</BaseAddressOnDevice><DmaChannelAllocationList/>"));
  EXPECT_EQ(elsewhere->getBaseAddressOnDevice(), 0x20);
}

// Every refusal of a bitfile, as a change to one of the fixtures.
struct Refusal {
  // A label for the trace only.
  const char* what;
  const char* fixture;
  const char* from;
  const char* to;
  int32_t code;
};

// Short names for the two refusal codes, so that the table stays readable.
constexpr int32_t kInvalid = vqfpx::kErrorBitfileInvalid;
constexpr int32_t kUnsupported = vqfpx::kErrorBitfileUnsupported;

// Each case changes one thing in a fixture and expects one code: a format the reader does not
// handle (a newer version, an unsupported cluster size, another encoding) is unsupported, anything
// broken or missing is invalid. A version of -1 wraps to a large unsigned number and reads as too
// new. Channels must be numbered 0 upwards without a gap or a repeat, so renumbering channel 0 to
// 4, 5 or 1 is refused.
const Refusal kRefusals[] = {
    {"unclosed element", "minimal.xml", "</Bitfile>", "", kInvalid},
    {"mismatched markup", "minimal.xml", "<Project>", "<Project", kInvalid},
    {"attribute without quotes", "full.xml", "name=\"Waveform\"", "name=Waveform", kInvalid},
    {"newer than supported", "full.xml", "Version>7<", "Version>8<", kUnsupported},
    {"oldest version -1 wraps round", "full.xml", "Version>7<", "Version>-1<", kUnsupported},
    {"version without minor", "minimal.xml", "12.0", "12", kInvalid},
    {"no version", "minimal.xml", "<BitfileVersion>12.0</BitfileVersion>", "", kInvalid},
    {"short signature", "minimal.xml", "00112233445566778899AABBCCDDEEFF", "00112233445566778899AABBCCDDEEF", kInvalid},
    {"long signature", "minimal.xml", "00112233445566778899AABBCCDDEEFF", "00112233445566778899AABBCCDDEEFF0",
     kInvalid},
    {"no target class", "minimal.xml", "<TargetClass>PXIe-8217</TargetClass>", "", kInvalid},
    {"no auto-run", "minimal.xml", "<AutoRunWhenDownloaded>false</AutoRunWhenDownloaded>", "", kInvalid},
    {"boolean with blank", "full.xml", "<AllowImplicitEnableRemoval>False", "<AllowImplicitEnableRemoval> False",
     kInvalid},
    {"boolean yes", "full.xml", "<AllowImplicitEnableRemoval>False", "<AllowImplicitEnableRemoval>yes", kInvalid},
    {"empty boolean", "minimal.xml", "<AutoRunWhenDownloaded>false", "<AutoRunWhenDownloaded>", kInvalid},
    {"no compilation results", "minimal.xml", "<CompilationResults>", "<Other>", kInvalid},
    {"no control register", "minimal.xml", "<Name>ViControl</Name>", "<Name>ViControlX</Name>", kInvalid},
    {"control register as an ordinary one",  "minimal.xml", "<Offset>0x0</Offset>\n\t\t\t\t<Internal>true",
     "<Offset>0x0</Offset>\n\t\t\t\t<Internal>false", kInvalid},
    {"offset not a number", "minimal.xml", "<Offset>0x10</Offset>", "<Offset>ten</Offset>", kInvalid},
    {"offset beyond 32 bits", "minimal.xml", "<Offset>0x10</Offset>", "<Offset>4294967296</Offset>", kInvalid},
    {"register without type", "full.xml", "<Datatype>\n\t\t\t\t\t<I16/>\n\t\t\t\t</Datatype>", "", kInvalid},
    {"array without element type", "full.xml", "<Type>\n\t\t\t\t\t\t\t<U16/>\n\t\t\t\t\t\t</Type>", "", kInvalid},
    {"no icon colors", "minimal.xml", "<Colors>////</Colors>", "", kInvalid},
    {"no bitstream", "minimal.xml", "<Bitstream>SGVsbG8sIEZQR0Eh</Bitstream>", "", kInvalid},
    {"no bitstream version", "minimal.xml", "<BitstreamVersion>3</BitstreamVersion>", "", kInvalid},
    {"no channel list", "minimal.xml", "<DmaChannelAllocationList/>", "", kInvalid},
    {"no VqFpga", "minimal.xml", "<VqFpga>", "<VqFpgaX>", kInvalid},
    {"channels 1, 2, 3, 4", "full.xml", "<Number>0</Number>", "<Number>4</Number>", kInvalid},
    {"channels 1, 2, 3, 5", "full.xml", "<Number>0</Number>", "<Number>5</Number>", kInvalid},
    {"two channels 1", "full.xml", "<Number>0</Number>", "<Number>1</Number>", kInvalid},
    {"channel without name", "full.xml", "name=\"Records\"", "title=\"Records\"", kInvalid},
    {"channel without number", "full.xml", "<Number>3</Number>", "", kInvalid},
    {"channel without user visibility", "full.xml", "<Number>3</Number>\n\t\t\t\t\t\t\t<NumberOfElements>16</NumberOfElements>\n\t\t\t\t\t\t\t<UserVisible>true</UserVisible>",
     "<Number>3</Number>\n\t\t\t\t\t\t\t<NumberOfElements>16</NumberOfElements>", kInvalid},
    {"channel of unknown type", "full.xml", "<U64/>", "<Quaternion/>", kInvalid},
    {"channel without data type", "full.xml", "<DataType>\n\t\t\t\t\t\t\t\t<U64/>\n\t\t\t\t\t\t\t</DataType>", "",
     kInvalid},
    {"fixed point of word length 0", "full.xml", "<WordLength>12<", "<WordLength>0<", kInvalid},
    {"fixed point of word length 65", "full.xml", "<WordLength>12<", "<WordLength>65<", kInvalid},
    {"fixed point integer word length -2049", "full.xml", "<IntegerWordLength>-3<", "<IntegerWordLength>-2049<",
     kInvalid},
    {"fixed point without sign", "full.xml", "<Signed>true</Signed>", "", kInvalid},
    {"cluster of 12 bytes", "full.xml", "<TransferSizeBytes>16<", "<TransferSizeBytes>12<", kUnsupported},
    {"cluster of 33 bits", "full.xml", "<TransferSizeBytes>16</TransferSizeBytes>", "<SizeInBits>33</SizeInBits>",
     kUnsupported},
    {"cluster without size", "full.xml", "<TransferSizeBytes>16</TransferSizeBytes>", "", kInvalid},
    {"window tag without size", "full.xml", "<WriteWindowSize>64</WriteWindowSize>", "", kInvalid},
    {"peer reader without window block", "full.xml", "<RegisterBlock name=\"p2pWindow\">",
     "<RegisterBlock name=\"p2pWindowX\">", kInvalid},
    {"FIFO without its block", "full.xml", "<RegisterBlock name=\"records\">", "<RegisterBlock name=\"other\">",
     kInvalid},
    {"block without offset", "full.xml", "<Offset>0x1000</Offset>", "", kInvalid},
    {"two FIFOs on one block", "full.xml", "<BaseAddressTag>records<", "<BaseAddressTag>dma1<", kInvalid},
    {"encoding not base64", "full.xml", "<BitstreamEncoding>Base64", "<BitstreamEncoding>base64 ", kUnsupported},
    {"dram address not a number", "full.xml", "<Dram2DPBaseAddress>0x16000", "<Dram2DPBaseAddress>x", kInvalid},
};

// Every table entry is applied to a freshly read fixture, so the changes never add up.
TEST(Bitfile, RefusesBrokenBitfiles) {
  for (const Refusal& refusal : kRefusals) {
    SCOPED_TRACE(refusal.what);
    EXPECT_EQ(parseCode(replaced(readFixture(refusal.fixture), refusal.from, refusal.to)), refusal.code);
  }
}

// These broken fixtures are read from their files (second argument true), which also exercises the
// file path of the reader.
TEST(Bitfile, RefusesTheBrokenFixtures) {
  struct Broken {
    const char* file;
    int32_t code;
  };
  for (const Broken& broken : {Broken{"unterminated.xml", kInvalid}, Broken{"no_signature.xml", kInvalid},
                               Broken{"gap_in_channels.xml", kInvalid},
                               Broken{"odd_element_size.xml", kUnsupported}, Broken{"newer_format.xml", kUnsupported},
                               Broken{"no_icon.xml", kInvalid}}) {
    const std::string path = vqtest::fixturePath(std::string("broken/") + broken.file);
    EXPECT_EQ(thrownCode([&] { Bitfile(path.c_str(), true, true); }), broken.code) << broken.file;
  }
}

// An empty text, white space, a lone comment or declaration, a lone byte-order mark and broken
// markup are all refused as invalid, as is a null pointer.
TEST(Bitfile, RefusesTextsThatAreNoDocument) {
  for (const char* text : {"", "   ", "<!-- only a comment -->", "<?xml version=\"1.0\"?>", "plain text", "<a>",
                           "<a></b>", "<a b='1>", "<a><!-- unterminated </a>", "\xEF\xBB\xBF"}) {
    EXPECT_EQ(parseCode(text), kInvalid) << text;
  }
  EXPECT_EQ(thrownCode([] { Bitfile(nullptr, false, true); }), kInvalid);
}

// Runs work on a thread with a small stack, as a host's worker may have
// (larger under a sanitizer, whose frames are several times the size).
void onSmallStack(const std::function<void()>& work) {
  // 2 MiB under a sanitizer allocator, otherwise 512 KiB.
  const size_t kStack = vqtest::underSanitizerAllocator() ? size_t{2} << 20 : size_t{512} << 10;
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, kStack), 0);
  pthread_t thread;
  // A lambda without captures converts to the plain function pointer `pthread_create` needs; it
  // runs the `std::function` passed as the argument.
  auto body = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  // The cast drops const only to fit `void*`; the thread only calls `work`.
  ASSERT_EQ(pthread_create(&thread, &attributes, body, const_cast<std::function<void()>*>(&work)), 0);
  pthread_attr_destroy(&attributes);
  // Joining before return keeps `work`, and everything it captures by reference, alive while the
  // thread runs.
  pthread_join(thread, nullptr);
}

TEST(Bitfile, ReadsAnyNesting) {
  const std::string text = readFixture("minimal.xml");
  // Builds `depth` nested opening tags followed by as many closing tags, e.g. depth 2 gives
  // "<n><n></n></n>".
  const auto levels = [](const char* name, size_t depth) {
    std::string inner;
    for (size_t i = 0; i < depth; ++i) inner += std::string("<") + name + ">";
    for (size_t i = 0; i < depth; ++i) inner += std::string("</") + name + ">";
    return inner;
  };
  // Shallow and deep documents read alike, also from a thread with a small
  // stack, which the deepest here would overflow: it is read on a stack of
  // its own. A printed section keeps its nesting whole.
  for (const size_t depth : {size_t{128}, vqfpx::kInlineXmlDepth, vqfpx::kInlineXmlDepth + 1, size_t{5000}}) {
    onSmallStack([&] {
      // Deep nesting before BitstreamVersion must not stop the reader finding its elements.
      EXPECT_NO_THROW(parse(replaced(text, "<BitstreamVersion>", levels("n", depth) + "<BitstreamVersion>")));
      const auto bitfile = parse(replaced(text, "</CompilationResults>", levels("d", depth) + "</CompilationResults>"));
      const std::string& printed = bitfile->getCompilationResults();
      size_t opened = 0;
      // Counts "<d" occurrences in the printed results: each nested element prints one opening tag
      // (the innermost may print as "<d/>"), while "</d>" does not match, so the count is the
      // depth.
      for (size_t at = printed.find("<d"); at != std::string::npos; at = printed.find("<d", at + 1)) ++opened;
      EXPECT_EQ(opened, depth);
    });
  }
  // A deep document that is not well-formed fails as any other.
  std::string broken = replaced(text, "<BitstreamVersion>", levels("n", 5000) + "<BitstreamVersion>");
  // Removing the last "</n>" leaves one element unclosed.
  broken.erase(broken.rfind("</n>"), 4);
  EXPECT_EQ(parseCode(broken), kInvalid);
}

TEST(Bitfile, NestingCountFollowsTheMarkup) {
  const auto within = [](const std::string& text, size_t depth) { return vqfpx::xmlNestingWithin(text.c_str(), depth); };
  // An empty-element tag adds no level: only a and c are open at once here, two deep, and the '>'
  // inside the quoted attribute is no tag end.
  EXPECT_TRUE(within("<a><b/><c x='>'><d/></c></a>", 2));
  // a and b are open together, two levels, which is over one.
  EXPECT_FALSE(within("<a><b><c/></b></a>", 1));
  // Markup that only looks like elements does not count.
  EXPECT_TRUE(within("<a><!-- <b><c> --><![CDATA[<b><c>]]><?pi <b><c>?><x y=\"<b><c>\"/></a>", 1));
  EXPECT_TRUE(within("<!DOCTYPE a [<!ELEMENT a ANY>]><a/>", 1));
  // An element name may hold a quote: the parser does not see an attribute.
  EXPECT_FALSE(within("<a\"><b><c>\"</c></b></a\">", 2));
  // Closing tags bring the count down again.
  EXPECT_TRUE(within("<a><b></b><b></b><b></b></a>", 2));
}

// A document of ordinary depth is parsed on the caller's thread with no
// allocation to carry the work there: its only one is the document's own.
TEST(Bitfile, ShallowWorkRunsWithoutAnAllocation) {
  namespace alloc = vqtest::alloc;
  // Four counters incremented in one expression with the comma operator, to show that the work ran
  // exactly once.
  int first = 0, second = 0, third = 0, fourth = 0;
  // The first allocation on this thread would fail; the result is false when none is made.
  const bool outOfMemory = alloc::outOfMemoryAt(1, alloc::Scope::kThisThread, [&] {
    // At exactly kInlineXmlDepth the work runs inline, with no thread or stack to allocate.
    vqfpx::runWithStackForDepth(vqfpx::kInlineXmlDepth, [&] { ++first, ++second, ++third, ++fourth; });
  });
  EXPECT_FALSE(outOfMemory);
  EXPECT_EQ(alloc::counted(), 0u);
  EXPECT_EQ(first + second + third + fourth, 4);

  // A small document of ordinary depth.
  const std::string text = "<CompilationResults><VqFpga><DmaChannelAllocationList/></VqFpga></CompilationResults>";
  alloc::failAt(1000, alloc::Scope::kThisThread);
  {
    // kKeep keeps data nodes, unlike the kSkip used elsewhere; the only allocation is still the
    // document itself.
    const vqfpx::XmlDocument document(text.c_str(), vqfpx::XmlDocument::DataNodes::kKeep);
    EXPECT_EQ(vqfpx::nodeName(document.root()), "CompilationResults");
  }
  alloc::disarm();
  EXPECT_EQ(alloc::counted(), 1u);
}

TEST(Bitfile, ReadsFromAFile) {
  const auto bitfile = std::make_unique<Bitfile>(vqtest::fixturePath("minimal.xml").c_str(), true, true);
  EXPECT_EQ(bitfile->getSignature(), "00112233445566778899AABBCCDDEEFF");
  // The minimal fixture's bitstream is the 12 bytes of "Hello, FPGA!".
  EXPECT_EQ(bitfile->getDecodedBitstream().size(), 12u);
  const std::string missing = vqtest::fixturePath("no-such-file.xml");
  // A path that does not exist gives the read-failed code, not the invalid-document code.
  EXPECT_EQ(thrownCode([&] { Bitfile(missing.c_str(), true, true); }), vqfpx::kErrorBitfileReadFailed);
  // A folder is refused before any buffer is sized by it; a device that
  // reads as empty gives an empty text, which is no document.
  const std::string folder = vqtest::fixturePath("");
  EXPECT_EQ(thrownCode([&] { Bitfile(folder.c_str(), true, true); }), vqfpx::kErrorBitfileReadFailed);
  // /dev/null opens and reads as zero bytes, so it is refused as an empty text, not a read
  // failure.
  EXPECT_EQ(thrownCode([] { Bitfile("/dev/null", true, true); }), kInvalid);
  char* buffer = nullptr;
  // The size starts at 1 so that the check below shows the call wrote 0.
  uint64_t size = 1;
  // The caller owns the buffer and frees it with `std::free`.
  EXPECT_STREQ(vqfpx::readWholeFile(true, "/dev/null", &buffer, -1, &size), "");
  EXPECT_EQ(size, 0u);
  std::free(buffer);
}

// A file is read whole and its text parsed, and runs out of memory where
// that does: with each allocation failing in turn it gives the same codes
// (the open's own allocation is the open failing, -63101; the C library does
// without its buffer; any other is -52000).
TEST(Bitfile, AFileReadOutOfMemoryIsMemoryFull) {
  namespace alloc = vqtest::alloc;
  // The same fixture is read from its file and from a buffer read first, so that the two sequences
  // of codes can be compared.
  const std::string path = vqtest::fixturePath("minimal.xml");
  // The codes of the runs with each allocation failing in turn.
  const auto codesOf = [](const std::function<void()>& read) {
    // One code per failing run, in the order of the allocation that failed.
    std::vector<int32_t> codes;
    for (uint64_t n = 1; n < 1000; ++n) {
      // Fails the n-th allocation on this thread, the malloc family included.
      alloc::failAt(n, alloc::Scope::kThisThread, alloc::Family::kWithMalloc);
      int32_t code = 0;
      try {
        // Like the catch below, this turns a failed allocation into a code, so that every run
        // yields one.
        code = thrownCode(read);
      } catch (const std::bad_alloc&) {
        // An allocation failure that escapes as std::bad_alloc counts as memory full.
        code = vqerr::vqapalerr_memoryFull;
      }
      alloc::disarm();
      // When the n-th allocation was never reached, the run made fewer than n allocations and must
      // have succeeded; it ends the sequence.
      if (!alloc::fired()) {
        EXPECT_EQ(code, 0);
        break;
      }
      codes.push_back(code);
    }
    return codes;
  };
  const std::vector<int32_t> file = codesOf([&] { Bitfile(path.c_str(), true, true); });
  // Reads the file with `readWholeFile` into a buffer this lambda frees, then parses the buffer as
  // text, i.e. the two steps a path read consists of.
  const std::vector<int32_t> whole = codesOf([&] {
    struct Buffer {
      char* bytes = nullptr;
      ~Buffer() { std::free(bytes); }
    } buffer;
    // The fourth argument is the code for a failing read, which matches what the path read
    // reports.
    Bitfile(vqfpx::readWholeFile(true, path.c_str(), &buffer.bytes, vqfpx::kErrorBitfileReadFailed), false, true);
  });
  // At least the open, the file's buffer and the document allocate.
  ASSERT_GT(whole.size(), 2u);
  // The first allocation to fail is the open's own, which reads as a failed open.
  EXPECT_EQ(whole[0], vqfpx::kErrorBitfileReadFailed);
  // Reading by path must fail exactly as the two separate steps do, allocation by allocation.
  EXPECT_EQ(file, whole);
}

// What a read gives: the code, or the document as printed and the bitstream.
struct Outcome {
  // 0 when the read succeeds; then the other two fields hold its results.
  int32_t code = 0;
  std::string stripped;
  std::vector<uint8_t> bitstream;
  // The defaulted comparison lets whole outcomes be compared in one EXPECT_EQ.
  bool operator==(const Outcome&) const = default;
};

// GoogleTest finds this printer by argument-dependent lookup and uses it to show an outcome in a
// failure message.
void PrintTo(const Outcome& outcome, std::ostream* out) {
  *out << "code " << outcome.code << ", " << outcome.bitstream.size() << " bitstream bytes, document:\n"
       << outcome.stripped;
}

// A failing read leaves `stripped` and `bitstream` empty, so two failures with the same code
// compare equal.
Outcome outcomeOf(const char* pathOrText, bool isPath, bool decode) {
  Outcome outcome;
  outcome.code = thrownCode([&] {
    const Bitfile bitfile(pathOrText, isPath, decode);
    outcome.stripped = bitfile.getStrippedContents();
    outcome.bitstream = bytesOf(bitfile.getDecodedBitstream());
  });
  return outcome;
}

// The bytes in a file of their own, removed with the object.
struct TemporaryFile {
  // The name depends only on the process id, so one process can hold one such file at a time; each
  // case here creates and removes its own.
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("vq-bitfile-test-" + std::to_string(::getpid()) + ".xml");
  explicit TemporaryFile(const std::string& bytes) {
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the constructor returns.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  ~TemporaryFile() { std::filesystem::remove(path); }
};

TEST(Bitfile, FileReadsAsItsText) {
  // Whatever the file holds, it gives what its text gives.
  const std::string minimal = readFixture("minimal.xml");
  const std::string element = "<Bitstream>SGVsbG8sIEZQR0Eh</Bitstream>";
  // `valueAt` is where the value starts, 11 characters ("<Bitstream>") after the element: +4 cuts
  // four characters into the 16-character value, and +17 keeps the value and only the '<' of the
  // closing tag.
  const size_t valueAt = minimal.find(element) + 11;
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"minimal", minimal},
      {"byte-order mark", "\xEF\xBB\xBF" + minimal},
      {"empty value", replaced(minimal, element, "<Bitstream></Bitstream>")},
      {"no value", replaced(minimal, element, "<Bitstream/>")},
      {"no Bitstream", replaced(minimal, element, "")},
      {"comment after", replaced(minimal, element, "<Bitstream>QUJD<!-- x -->RA==</Bitstream>")},
      {"child element", replaced(minimal, element, "<Bitstream>QUJD<x>RA==</x></Bitstream>")},
      {"CDATA first", replaced(minimal, element, "<Bitstream><![CDATA[RA==]]>QUJD</Bitstream>")},
      {"attribute with markup", replaced(minimal, element, "<Bitstream a=\"x>RA==</Bitstream>\">QUJD</Bitstream>")},
      {"any closing tag", replaced(minimal, element, "<Bitstream>QUJD</Other>")},
      {"second Bitstream", replaced(minimal, element, element + "<Bitstream>RA==</Bitstream>")},
      {"deeper Bitstream first",
       replaced(minimal, element, "<Other><Bitstream>RA==</Bitstream></Other><Bitstream>QUJD</Bitstream>")},
      {"hex encoding", replaced(minimal, element, "<BitstreamEncoding>hex</BitstreamEncoding>" + element)},
      {"broken after the value", replaced(minimal, "</Bitstream>", "</Bitstream><")},
      {"ends in the value", minimal.substr(0, valueAt + 4)},
      {"ends with its '<'", minimal.substr(0, valueAt + 17)},
      {"NUL before", replaced(minimal, "<VI>", std::string("<VI>\0", 5))},
      {"NUL in the value", replaced(minimal, "SGVsbG8s", std::string("SGVs\0bG8s", 9))},
      {"NUL after", replaced(minimal, "</Bitfile>", std::string("</Bitfile>\0<x", 13))},
      {"too deep before", replaced(minimal, "<VI>", std::string(200, '<') + "<VI>")},
  };
  // Each case is written to its own temporary file, then read by path and as text with and without
  // decoding.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TemporaryFile file(c.text);
    for (const bool decode : {true, false}) {
      // The text parse stops at a NUL, as the file's does.
      EXPECT_EQ(outcomeOf(file.path.c_str(), true, decode), outcomeOf(c.text.c_str(), false, decode));
    }
  }
  // A bitstream of megabytes, on the large blocks' pages.
  const auto generated = vqtest::generateBitfileOfSize(size_t{6} << 20, 7);
  const TemporaryFile file(generated.text);
  // The bytes decoded from the file must be exactly the ones the generator encoded.
  EXPECT_EQ(outcomeOf(file.path.c_str(), true, true).bitstream, generated.bitstream);
}

// Markup that breaks after a long bitstream is refused from the one parse of
// the copy without the bitstream: the bitstream holds no markup, so the copy
// is as broken as the text. With each allocation failing in turn, only the
// copy and the one document run out of memory; any run that gets past the
// document gives -61070. The same text with its markup intact reads whole.
TEST(Bitfile, MarkupBrokenAfterALongBitstreamIsRefusedFromOneParse) {
  namespace alloc = vqtest::alloc;
  const std::string minimal = readFixture("minimal.xml");
  std::string value;
  std::string decoded;
  // Whole "QUJD" groups make at least 2000 characters, and each decodes to "ABC".
  while (value.size() < 2000) {
    value += "QUJD";
    decoded += "ABC";
  }
  const std::string intact = replaced(minimal, "SGVsbG8sIEZQR0Eh", value);
  // Markup broken after the root only; the long bitstream value itself is unchanged.
  const std::string broken = replaced(intact, "</Bitfile>", "</Bitfile><");
  // Precondition: the value must be longer than the rest of the text, or it would not be kept out
  // of the parse.
  ASSERT_GT(value.size(), intact.size() - value.size()) << "the bitstream is the longer part";

  const Bitfile bitfile(intact.c_str(), false, true);
  EXPECT_EQ(bitfile.getSignature(), "00112233445566778899AABBCCDDEEFF");
  EXPECT_EQ(bitfile.getTargetClass(), "PXIe-8217");
  EXPECT_EQ(bitfile.getSignatureRegisterOffset(), 0x10);
  EXPECT_EQ(bitfile.getControlRegisterOffset(), 0);
  EXPECT_EQ(bitfile.getBitstreamVersion(), 3u);
  const auto& bits = bitfile.getDecodedBitstream();
  EXPECT_EQ(std::string(bits.begin(), bits.end()), decoded);
  // The stripped contents empty the bitstream anyway, so the long text strips to the same document
  // as the minimal fixture.
  EXPECT_EQ(bitfile.getStrippedContents(), parse(minimal)->getStrippedContents());

  struct Run {
    int32_t code;
    size_t failedSize;
  };
  std::vector<Run> runs;
  int32_t unfailed = 0;
  // Fails each allocation in turn until a run completes without reaching the armed one.
  for (uint64_t n = 1; n < 1000; ++n) {
    alloc::failAt(n, alloc::Scope::kThisThread);
    int32_t code = 0;
    try {
      code = thrownCode([&] { const Bitfile refused(broken.c_str(), false, true); });
    } catch (const std::bad_alloc&) {
      // A failed allocation that escapes as std::bad_alloc counts as memory full.
      code = vqerr::vqapalerr_memoryFull;
    }
    alloc::disarm();
    // The run that no failure reached must be refused as invalid.
    if (!alloc::fired()) {
      unfailed = code;
      break;
    }
    // The failed allocation's size later identifies the document's allocation.
    runs.push_back({code, alloc::failedAllocationSize()});
  }
  EXPECT_EQ(unfailed, kInvalid);
  size_t documents = 0;
  // Runs up to and including the one whose failing allocation is the document run out of memory;
  // every later run gets past the document and is refused as invalid.
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "allocation " << i + 1 << " of " << runs[i].failedSize << " bytes failing");
    EXPECT_EQ(runs[i].code, documents == 0 ? vqerr::vqapalerr_memoryFull : kInvalid);
    if (runs[i].failedSize == sizeof(rapidxml::xml_document<char>)) ++documents;
  }
  // The broken text makes exactly one document, so the copy is parsed only once.
  EXPECT_EQ(documents, 1u);
}

TEST(Bitfile, SummaryForTheUserModeFpga) {
  const std::shared_ptr<const Bitfile> bitfile = parse(readFixture("full.xml"));
  // The summary takes shared ownership of the bitfile and derives register addresses and flags
  // from it.
  const vqfpx::user::FpgaBitfileInfo info(bitfile);
  EXPECT_EQ(info.bitfile, bitfile);
  // The 32-character signature text is read as four 32-bit words.
  EXPECT_EQ(info.signature.words, (std::array<uint32_t, 4>{0x01234567, 0x89ABCDEF, 0x00112233, 0x44556677}));
  EXPECT_EQ(info.controlRegisterAddress, 0x40000u);
  // The interrupt status address is the base 0x40000 plus the full fixture's status offset, 112.
  EXPECT_EQ(info.interruptStatusAddress, 0x40000u + 112);
  EXPECT_FALSE(info.allowImplicitEnableRemoval);
  // The flags invert the bitfile's "not supported" ones, which the full fixture sets.
  EXPECT_FALSE(info.resetSupported);
  EXPECT_FALSE(info.abortSupported);
  EXPECT_TRUE(info.implicitEnableRemoval);
  EXPECT_TRUE(info.autoRunWhenDownloaded);

  const vqfpx::user::FpgaBitfileInfo plain(parse(readFixture("minimal.xml")));
  // The minimal fixture gives the opposite implicit-enable-removal flag to the full one.
  EXPECT_FALSE(plain.implicitEnableRemoval);

  // 32 characters that are not hexadecimal pass the reader, not the summary.
  const std::shared_ptr<const Bitfile> odd =
      parse(replaced(readFixture("minimal.xml"), "00112233445566778899AABBCCDDEEFF", "zz112233445566778899AABBCCDDEEFF"));
  // The reader accepts any 32 characters as a signature, but the summary needs hexadecimal digits
  // and refuses the rest as an invalid parameter.
  EXPECT_EQ(thrownCode([&] { vqfpx::user::FpgaBitfileInfo{odd}; }), vqerr::vqapalerr_invalidParameter);
  // After the failed construction the test's pointer is the only owner left, so the summary kept
  // no reference.
  EXPECT_EQ(odd.use_count(), 1);
}

TEST(Bitfile, CopyStringToBuffer) {
  char buffer[6];
  // Filling with 'x' first means the STREQ below only passes if the terminator was written.
  std::memset(buffer, 'x', sizeof buffer);
  int32_t length = -1;
  // Six bytes hold the five characters and the terminating NUL; the length reported excludes the
  // NUL.
  vqfpx::copyStringToBuffer("abcde", buffer, 6, &length);
  EXPECT_EQ(length, 5);
  EXPECT_STREQ(buffer, "abcde");
  length = -1;
  // Five bytes leave no room for the NUL, so the call throws, but the length is still reported.
  EXPECT_EQ(thrownCode([&] { vqfpx::copyStringToBuffer("abcde", buffer, 5, &length); }),
            vqfpx::kErrorStringBufferTooSmall);
  EXPECT_EQ(length, 5);
  length = -1;
  // A null buffer of size 0 only reports the length needed, without throwing.
  vqfpx::copyStringToBuffer("abcde", nullptr, 0, &length);
  EXPECT_EQ(length, 5);
}

}  // namespace
