// Calibration paths, the serial-number form, text conversion and the scoped
// FPGA session over the FPGA interface library stand-in.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "fpga/HALUtilities/AutoFpgaSession.h"
#include "fpga/HALUtilities/CalibrationPaths.h"
#include "status/errors/Exception.h"
#include "tests/device/devicesession/DeviceSessionSupport.h"
#include "tests/sim/SimFixture.h"
#include "vqfpgasim.h"

namespace {

constexpr const char* kBitfile = VQ_SOURCE_DIR "/sim/bitfiles/vqsim_test.lvbitx";

TEST(CalibrationPaths, ProductFolderSerialFormAndPath) {
  EXPECT_EQ(vq8217hal::formatProductIdFolder(0x12), "PIDx0012");
  EXPECT_EQ(vq8217hal::formatProductIdFolder(0x1A2B), "PIDx1A2B");
  EXPECT_EQ(vq8217hal::formatProductIdFolder(0x12345), "PIDx12345");

  EXPECT_EQ(vq8217hal::zeroPadToWidth8("1234ABC"), "01234ABC");
  EXPECT_EQ(vq8217hal::zeroPadToWidth8(""), "00000000");
  EXPECT_EQ(vq8217hal::zeroPadToWidth8("123456789"), "123456789");
  EXPECT_EQ(vq8217hal::zeroPadToWidth8(nullptr), "");

  const std::string path = vq8217hal::buildCalibrationFilePath(0x1A2B, "RevB", "Common");
  const std::string tail = "/var/lib/vqtrx/calfiles/PIDx1A2B/RevB/Common";
  ASSERT_GE(path.size(), tail.size());
  EXPECT_EQ(path.substr(path.size() - tail.size()), tail);
}

TEST(Utf8ToMbs, AsciiIsCopiedBrokenTextIsRefusedAndLeavesTheOutput) {
  std::string output = "kept";
  EXPECT_EQ(utf8ToMbs(nullptr, false, output), 0);
  EXPECT_EQ(utf8ToMbs("", false, output), 0);
  EXPECT_EQ(output, "kept");
  EXPECT_EQ(utf8ToMbs("vqsim0", false, output), 0);
  EXPECT_EQ(output, "vqsim0");

  output = "kept";
  EXPECT_EQ(utf8ToMbs("bad \xC3\x28 text", false, output), -52027);
  EXPECT_EQ(utf8ToMbs("cut \xE2\x82", false, output), -52027);
  EXPECT_EQ(utf8ToMbs("caf\xC3\xA9", true, output), -52002);
  EXPECT_EQ(output, "kept");
}

TEST(Utf8ToMbs, InAUtf8LocaleTheTextStaysAsItIs) {
  const std::string previous = std::setlocale(LC_CTYPE, nullptr);
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
    GTEST_SKIP() << "no C.UTF-8 locale";
  }
  std::string output;
  EXPECT_EQ(utf8ToMbs("caf\xC3\xA9 \xE2\x82\xAC", false, output), 0);
  EXPECT_EQ(output, "caf\xC3\xA9 \xE2\x82\xAC");
  std::setlocale(LC_CTYPE, previous.c_str());
}

class AutoFpgaSessionTest : public vqtest::FpgaSimFixture {
 protected:

  // The code that the call throws, 0 when it throws nothing.
  template <class Call>
  static int32_t thrownCode(Call&& call, std::string* text = nullptr) {
    try {
      call();
    } catch (const vqerr::ExceptionBase& error) {
      if (text != nullptr) {
        *text = error.status.text();
      }
      return error.status.code;
    }
    return 0;
  }

  // The functions of the interface library called so far.
  static std::string calls() {
    std::string names;
    for (size_t i = 0; i < vqfpgasim_callLogSize(); ++i) {
      char name[64] = {};
      EXPECT_EQ(vqfpgasim_callLogEntry(i, name, sizeof name, nullptr, nullptr), 0);
      names += std::string(names.empty() ? "" : " ") + name;
    }
    return names;
  }
};

TEST_F(AutoFpgaSessionTest, APathSessionOpensAndClosesWithTheObject) {
  {
    auto session = AutoFpgaSession::openFromPath(resourceName.c_str(), kBitfile, false);
    EXPECT_NE(session->getSession(), 0u);
    EXPECT_EQ(session->getHandle(), session->getSession());
    EXPECT_EQ(vqfpgasim_openSessionCount(), 1u);
  }
  EXPECT_EQ(calls(), "VqFpgaDll_Open VqFpgaDll_Close");
}

TEST_F(AutoFpgaSessionTest, PathFailuresAreThrownWithTheirCode) {
  std::string text;
  EXPECT_EQ(thrownCode([&] { AutoFpgaSession::openFromPath(resourceName.c_str(), "/no/such.lvbitx", false); }, &text),
            -52006);
  EXPECT_NE(text.find("/no/such.lvbitx"), std::string::npos) << text;
  EXPECT_EQ(thrownCode([&] { AutoFpgaSession::openFromPath("nosuchdevice", kBitfile, false); }), -52006);
  EXPECT_EQ(thrownCode([&] { AutoFpgaSession::openFromPath(resourceName.c_str(), "bad \xC3\x28", false); }), -52027);
  // A warning from the open call is a failure too.
  ASSERT_EQ(vqfpgasim_overrideResult("VqFpgaDll_Open", 7), 0);
  EXPECT_EQ(thrownCode([&] { AutoFpgaSession::openFromPath(resourceName.c_str(), kBitfile, false); }), 7);
  vqfpgasim_restoreResult("VqFpgaDll_Open");
}

TEST_F(AutoFpgaSessionTest, ALibrarySessionOpensTheContentsItHandsOut) {
  {
    auto session = AutoFpgaSession::openFromLibrary(resourceName.c_str(), VQ_BITFILE_LIBRARY, false);
    EXPECT_NE(session->getSession(), 0u);
    EXPECT_EQ(vqfpgasim_openSessionCount(), 1u);
  }
  EXPECT_EQ(calls(), "VqFpgaDll_Open VqFpgaDll_Close");
}

TEST_F(AutoFpgaSessionTest, LibraryFailuresAreThrownAndLeaveNoSession) {
  struct Case {
    const char* resource;
    const char* library;
    int32_t code;
    const char* inText;
  };
  const Case cases[] = {
      {resourceName.c_str(), "/no/such/libbitfile.so", -52005, "failed to vqdynlib_load library"},
      {resourceName.c_str(), VQ_NO_BITFILE_LIBRARY, -52005, "getBitfileContents"},
      {"nobitfile0", VQ_BITFILE_LIBRARY, AutoFpgaSession::kNoBitfileContents, VQ_BITFILE_LIBRARY},
      {"nosuchdevice", VQ_BITFILE_LIBRARY, -52006, VQ_BITFILE_LIBRARY},
  };
  for (const Case& c : cases) {
    std::string text;
    EXPECT_EQ(thrownCode([&] { AutoFpgaSession::openFromLibrary(c.resource, c.library, false); }, &text), c.code)
        << c.library;
    EXPECT_NE(text.find(c.inText), std::string::npos) << text;
    EXPECT_EQ(vqfpgasim_openSessionCount(), 0u);
  }
}

TEST_F(AutoFpgaSessionTest, WithoutTheEnvironmentLibraryEnvironmentSessionsUseTheInterfaceLibrary) {
  {
    auto session = AutoFpgaSession::openFromPath(resourceName.c_str(), kBitfile, true);
    EXPECT_TRUE(session->usesEnvironmentLibrary());
    EXPECT_EQ(vqfpgasim_openSessionCount(), 1u);
  }
  EXPECT_EQ(calls(), "VqFpgaDll_Open VqFpgaDll_Close");
}

TEST_F(AutoFpgaSessionTest, ContentsAreOpenedWithTheContentsAttributeAndTheStatusIsReturned) {
  auto session = AutoFpgaSession::openFromPath(resourceName.c_str(), kBitfile, false);
  AutoFpgaSession& same = *session;
  // Empty contents are refused by the interface library; nothing is thrown.
  EXPECT_EQ(same.openFromContents(resourceName.c_str(), ""), -52005);
}

}  // namespace
