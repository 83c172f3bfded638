// This device model's compilation-results block in the target-specific data.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "fpga/AtomicFPXHALImpl/BitfileTrx.h"
#include "fpga/atomicfpxddk/bitfile/KitError.h"
#include "status/errors/jsontext.h"
#include "tests/alloc/FailingAllocator.h"
#include "tests/fpga/support/FpgaTestSupport.h"

namespace {

using atomicfpxhal::BitfileTrx;

// Builds a bitfile text by taking the minimal fixture and putting a TargetSpecificData element
// holding the given block right after the closing VqFpga tag. An empty block gives an empty
// TargetSpecificData element.
std::string withBlock(const std::string& block) {
  return vqtest::replaced(vqtest::readFixture("minimal.xml"), "</VqFpga>",
                          "</VqFpga><TargetSpecificData>" + block + "</TargetSpecificData>");
}

// Wraps content in this model's block tag. The allocation test changes the tag's last character to
// get a block the reader ignores.
std::string sdi(const std::string& content) {
  return "<VqSdi_60565a69600149069007a119fa3bc8eb>" + content + "</VqSdi_60565a69600149069007a119fa3bc8eb>";
}

// One accepted case: the four values expected in the public fields, and whether the block counts
// as present. An absent, empty or self-closed block leaves every field zero and present false.
struct Accepted {
  const char* what;
  std::string block;
  uint32_t minModule, desiredModule, minDriver, desiredDriver;
  bool present;
};

TEST(BitfileTrx, ReadsTheCompilationResultsBlock) {
  // In "numbers kept in 32 bits", 4294967301 is 2^32 + 5 and keeps its low 32 bits, 5. "-3" wraps
  // to 0xFFFFFFFD. The version 4294967296 becomes 0, so it passes the schema check. "12abc" reads
  // as 12 because the letters end the number. Driver versions that are left out stay 0.
  const Accepted table[] = {
      {"no block", "", 0, 0, 0, 0, false},
      {"empty block", sdi(""), 0, 0, 0, 0, false},
      {"self-closed block", "<VqSdi_60565a69600149069007a119fa3bc8eb/>", 0, 0, 0, 0, false},
      {"module revisions only", sdi("<version> 0</version><MinModuleRev>3</MinModuleRev><DesiredModuleRev>5"
                                    "</DesiredModuleRev>"),
       3, 5, 0, 0, true},
      {"everything", sdi("<version>0</version><MinModuleRev>3</MinModuleRev><DesiredModuleRev>12abc"
                         "</DesiredModuleRev><MinDriverInterfaceVersion>+20</MinDriverInterfaceVersion>"
                         "<DesiredDriverInterfaceVersion>4294967295</DesiredDriverInterfaceVersion>"),
       3, 12, 20, 0xFFFFFFFF, true},
      {"numbers kept in 32 bits", sdi("<version>4294967296</version><MinModuleRev>-3</MinModuleRev>"
                                      "<DesiredModuleRev>4294967301</DesiredModuleRev>"),
       0xFFFFFFFD, 5, 0, 0, true},
      {"first occurrence wins", sdi("<version>0</version><MinModuleRev>1</MinModuleRev><MinModuleRev>2</MinModuleRev>"
                                    "<DesiredModuleRev>3</DesiredModuleRev>"),
       1, 3, 0, 0, true},
  };
  for (const Accepted& row : table) {
    SCOPED_TRACE(row.what);
    const std::string text = withBlock(row.block);
    // All parsing happens in the constructor; an accepted block leaves its results in the public
    // fields checked below.
    const BitfileTrx bitfile(text.c_str(), false, true);
    EXPECT_EQ(bitfile.MinModuleRev, row.minModule);
    EXPECT_EQ(bitfile.DesiredModuleRev, row.desiredModule);
    EXPECT_EQ(bitfile.MinDriverInterfaceVersion, row.minDriver);
    EXPECT_EQ(bitfile.DesiredDriverInterfaceVersion, row.desiredDriver);
    EXPECT_EQ(bitfile.compilationResultsPresent, row.present);
  }
  // The full fixture carries a complete block.
  const std::string full = vqtest::readFixture("full.xml");
  // The fixture's own block is read through the same constructor path as the built texts above.
  const BitfileTrx bitfile(full.c_str(), false, true);
  EXPECT_EQ(bitfile.MinModuleRev, 3u);
  EXPECT_EQ(bitfile.DesiredDriverInterfaceVersion, 21u);
  EXPECT_TRUE(bitfile.compilationResultsPresent);
}

// One refused case: the value expected under "line" in the error's JSON text, and the reason
// expected under "parseCompilationResults".
struct Refused {
  const char* what;
  std::string block;
  int32_t line;
  const char* reason;
};

TEST(BitfileTrx, RefusesABadBlock) {
  const std::string modules = "<MinModuleRev>3</MinModuleRev><DesiredModuleRev>5</DesiredModuleRev>";
  // An empty version reports the same reason as a missing one, while a version in letters reports
  // a different one. Any version above 0 is too new. Driver versions must come as a pair: one
  // alone is refused, while neither at all is accepted.
  const Refused table[] = {
      {"no version", sdi(modules), 65, "Sdi tag is missing the version number"},
      {"empty version", sdi("<version></version>" + modules), 65, "Sdi tag is missing the version number"},
      {"version of letters", sdi("<version>zero</version>" + modules), 70, "Could not read schema version"},
      {"newer schema", sdi("<version>1</version>" + modules), 79, "Bitfile schema too new"},
      {"no minimum module revision", sdi("<version>0</version><DesiredModuleRev>5</DesiredModuleRev>"), 87,
       "Could not extract expected data from bitfile"},
      {"unreadable module revision", sdi("<version>0</version><MinModuleRev>x</MinModuleRev><DesiredModuleRev>5"
                                         "</DesiredModuleRev>"),
       91, "Could not extract expected data from bitfile"},
      {"one driver version", sdi("<version>0</version>" + modules + "<MinDriverInterfaceVersion>1"
                                                                    "</MinDriverInterfaceVersion>"),
       99, "Could not extract expected data from bitfile"},
      {"unreadable driver version", sdi("<version>0</version>" + modules +
                                        "<MinDriverInterfaceVersion>1</MinDriverInterfaceVersion>"
                                        "<DesiredDriverInterfaceVersion>v2</DesiredDriverInterfaceVersion>"),
       106, "Could not extract expected data from bitfile"},
  };
  for (const Refused& row : table) {
    SCOPED_TRACE(row.what);
    const std::string text = withBlock(row.block);
    // A refusal must arrive as ExceptionBase; an exception of any other type escapes the catch and
    // fails the test.
    try {
      BitfileTrx bitfile(text.c_str(), false, true);
      ADD_FAILURE() << "accepted";
    } catch (const vqerr::ExceptionBase& error) {
      // All these refusals share the incompatible-bitfile code; only the reason and line tell them
      // apart.
      EXPECT_EQ(error.status.code, atomicfpxhal::kErrorIncompatibleBitfile);
      // The status text is JSON, and matching substrings keeps the checks independent of key
      // order.
      const std::string json = error.status.text();
      EXPECT_NE(json.find("\"parseCompilationResults\":\"" + std::string(row.reason) + "\""), std::string::npos)
          << json;
      EXPECT_NE(json.find("\"line\":" + std::to_string(row.line)), std::string::npos) << json;
      EXPECT_NE(json.find("\"file\":\"AtomicFPXHALImpl/BitfileTrx\""), std::string::npos) << json;
      EXPECT_NE(json.find("\"component\":\"vq8217hal\""), std::string::npos) << json;
    }
  }
}

TEST(BitfileTrx, GenericErrorsComeFirst) {
  // The bitstream version is removed while the block also carries a too-new version. The generic
  // invalid-bitfile code is expected, so the generic checks must run before the block is read.
  const std::string text =
      vqtest::replaced(withBlock(sdi("<version>1</version>")), "<BitstreamVersion>3</BitstreamVersion>", "");
  EXPECT_EQ(vqtest::thrownCode([&] { BitfileTrx(text.c_str(), false, true); }), vqfpx::kErrorBitfileInvalid);
}

// Numbers are read as strtoul reads them in base 10, from the element text
// in place.
TEST(BitfileTrx, NumbersReadAsStrtoulReadsThem) {
  // The cases cover whitespace, signs, overflow past 32 and 64 bits, empty and blank text, lone
  // signs, and "0x10", which base 10 stops at the "x" and reads as 0.
  const char* const texts[] = {"0",     " 12",   "\t\n+7",  "-3",    "12abc", "4294967295", "4294967296",
                               "-1",    "18446744073709551615", "18446744073709551616",
                               "-18446744073709551616",         "99999999999999999999999", "  -0",
                               "",      " ",     "+",       "-",     "x1",    "+-1",  "0x10",   "   000000000042"};
  for (const char* text : texts) {
    SCOPED_TRACE(std::string("\"") + text + "\"");
    char* end = nullptr;
    const unsigned long expected = std::strtoul(text, &end, 10);
    const auto read = BitfileTrx::parseUnsigned32(text);
    // strtoul leaves end at the start when it converts no digits, so parseUnsigned32 must return
    // nothing exactly then, as for "", "+", "-", "+-1" and "x1".
    ASSERT_EQ(read.has_value(), end != text);
    if (read) {
      // The expected value is cut to 32 bits: "4294967296" gives 0 and "-1" gives 0xFFFFFFFF. On
      // overflow strtoul returns ULONG_MAX, which also cuts to 0xFFFFFFFF.
      EXPECT_EQ(*read, static_cast<uint32_t>(expected));
    }
  }
  // Only the view is read: the digits after it are not.
  EXPECT_EQ(BitfileTrx::parseUnsigned32(std::string_view("1234", 2)), 12u);
}

// Reading the block takes no memory beyond the copy of the target-specific
// data: a block that is refused (no minimum module revision), or read whole
// with long number texts, costs the read as many allocations as the same
// text does whose block tag is not this model's (nothing read from it).
TEST(BitfileTrx, ReadingTheBlockAllocatesNothing) {
  namespace alloc = vqtest::alloc;
  // The kit's allocations are those of this executable's code.
  alloc::useLibraryScope(reinterpret_cast<const void*>(&BitfileTrx::parseUnsigned32));
  // failAt with UINT64_MAX makes no allocation fail but counts the library-scope ones. The
  // exception from the refused row is swallowed so both rows are counted the same way. The count
  // is read before disarm.
  const auto allocations = [](const std::string& text) {
    alloc::failAt(UINT64_MAX, alloc::Scope::kLibrary);
    try {
      const BitfileTrx bitfile(text.c_str(), false, true);
    } catch (const vqerr::ExceptionBase&) {
    }
    const uint64_t counted = alloc::counted();
    alloc::disarm();
    return counted;
  };
  // The padding makes every number text 20 characters longer. Copying those texts into strings
  // would likely take more than a small inline buffer, so the counts would differ.
  const std::string pad(20, ' ');
  const struct {
    const char* what;
    std::string content;
  } rows[] = {
      {"refused", "<version>0</version><DesiredModuleRev>5</DesiredModuleRev>"},
      {"read whole", "<version>" + pad + "0</version><MinModuleRev>" + pad + "3</MinModuleRev><DesiredModuleRev>" +
                         pad + "5</DesiredModuleRev><MinDriverInterfaceVersion>" + pad +
                         "7</MinDriverInterfaceVersion><DesiredDriverInterfaceVersion>" + pad +
                         "9</DesiredDriverInterfaceVersion>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string text = withBlock(sdi(row.content));
    // Replacing twice changes both the opening and the closing tag. The asserts check that no tag
    // of this model remains and that the length, and so any copy of the data, is unchanged.
    const std::string otherTag =
        vqtest::replaced(vqtest::replaced(text, "3bc8eb>", "3bc8ec>"), "3bc8eb>", "3bc8ec>");
    ASSERT_EQ(otherTag.size(), text.size());
    ASSERT_EQ(otherTag.find("3bc8eb>"), std::string::npos);
    // Equal counts show that reading the block allocates nothing beyond reading the same text with
    // the block ignored.
    EXPECT_EQ(allocations(text), allocations(otherTag));
  }
}

}  // namespace
