// This device model's compilation-results block in the target-specific data.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fpga/AtomicFPXHALImpl/BitfileTrx.h"
#include "fpga/atomicfpxddk/bitfile/KitError.h"
#include "status/errors/jsontext.h"
#include "tests/fpga/support/FpgaTestSupport.h"

namespace {

using atomicfpxhal::BitfileTrx;

std::string withBlock(const std::string& block) {
  return vqtest::replaced(vqtest::readFixture("minimal.xml"), "</VqFpga>",
                          "</VqFpga><TargetSpecificData>" + block + "</TargetSpecificData>");
}

std::string sdi(const std::string& content) {
  return "<VqSdi_60565a69600149069007a119fa3bc8eb>" + content + "</VqSdi_60565a69600149069007a119fa3bc8eb>";
}

struct Accepted {
  const char* what;
  std::string block;
  uint32_t minModule, desiredModule, minDriver, desiredDriver;
  bool present;
};

TEST(BitfileTrx, ReadsTheCompilationResultsBlock) {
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
    const BitfileTrx bitfile(text.c_str(), false, true);
    EXPECT_EQ(bitfile.MinModuleRev, row.minModule);
    EXPECT_EQ(bitfile.DesiredModuleRev, row.desiredModule);
    EXPECT_EQ(bitfile.MinDriverInterfaceVersion, row.minDriver);
    EXPECT_EQ(bitfile.DesiredDriverInterfaceVersion, row.desiredDriver);
    EXPECT_EQ(bitfile.compilationResultsPresent, row.present);
  }
  // The full fixture carries a complete block.
  const std::string full = vqtest::readFixture("full.xml");
  const BitfileTrx bitfile(full.c_str(), false, true);
  EXPECT_EQ(bitfile.MinModuleRev, 3u);
  EXPECT_EQ(bitfile.DesiredDriverInterfaceVersion, 21u);
  EXPECT_TRUE(bitfile.compilationResultsPresent);
}

struct Refused {
  const char* what;
  std::string block;
  int32_t line;
  const char* reason;
};

TEST(BitfileTrx, RefusesABadBlock) {
  const std::string modules = "<MinModuleRev>3</MinModuleRev><DesiredModuleRev>5</DesiredModuleRev>";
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
    try {
      BitfileTrx bitfile(text.c_str(), false, true);
      ADD_FAILURE() << "accepted";
    } catch (const vqerr::ExceptionBase& error) {
      EXPECT_EQ(error.status.code, atomicfpxhal::kErrorIncompatibleBitfile);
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
  const std::string text =
      vqtest::replaced(withBlock(sdi("<version>1</version>")), "<BitstreamVersion>3</BitstreamVersion>", "");
  EXPECT_EQ(vqtest::thrownCode([&] { BitfileTrx(text.c_str(), false, true); }), vqfpx::kErrorBitfileInvalid);
}

}  // namespace
