// Calibration paths, the serial-number form, text conversion and the scoped
// FPGA session over the FPGA interface library stand-in.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include "fpga/HALUtilities/AutoFpgaSession.h"
#include "fpga/HALUtilities/CalibrationPaths.h"
#include "status/errors/Exception.h"
#include "status/errors/jsontext.h"
#include "status/vqapal/trace.h"
#include "tests/device/devicesession/DeviceSessionSupport.h"
#include "tests/sim/SimFixture.h"
#include "tests/support/TraceCapture.h"
#include "vqfpgasim.h"

namespace {

using vqtest::kBitfile;

TEST(CalibrationPaths, ProductFolderSerialFormAndPath) {
  EXPECT_EQ(vq8217hal::formatProductIdFolder(0x12), "PIDx0012");
  EXPECT_EQ(vq8217hal::formatProductIdFolder(0x1A2B), "PIDx1A2B");
  EXPECT_EQ(vq8217hal::formatProductIdFolder(0x12345), "PIDx12345");

  EXPECT_EQ(vq8217hal::zeroPadToWidth8("1234ABC"), "01234ABC");
  EXPECT_EQ(vq8217hal::zeroPadToWidth8(""), "00000000");
  EXPECT_EQ(vq8217hal::zeroPadToWidth8("123456789"), "123456789");
  EXPECT_EQ(vq8217hal::zeroPadToWidth8(nullptr), "");

  // Components are joined with one '/' between them, none added after a
  // part that ends with one; one that starts with '/' (a serial number read
  // from a device, say) is appended after the separator and stays inside the
  // folder.
  struct Case {
    const char* subfolder;
    const char* fileName;
    const char* tail;
  };
  for (const Case& c : {Case{"RevB", "Common", "/var/lib/vqtrx/calfiles/PIDx1A2B/RevB/Common"},
                        Case{"RevB/", "Common", "/var/lib/vqtrx/calfiles/PIDx1A2B/RevB/Common"},
                        Case{"RevB", "/etc/passwd", "/var/lib/vqtrx/calfiles/PIDx1A2B/RevB//etc/passwd"},
                        Case{"/RevB", "Common", "/var/lib/vqtrx/calfiles/PIDx1A2B//RevB/Common"},
                        Case{"RevB", "", "/var/lib/vqtrx/calfiles/PIDx1A2B/RevB/"},
                        Case{"", "Common", "/var/lib/vqtrx/calfiles/PIDx1A2B/Common"}}) {
    const std::string path = vq8217hal::buildCalibrationFilePath(0x1A2B, c.subfolder, c.fileName);
    const std::string tail = c.tail;
    ASSERT_GE(path.size(), tail.size()) << path;
    EXPECT_EQ(path.substr(path.size() - tail.size()), tail);
  }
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

  // "file:line" of the raising site that an error text names.
  static std::string siteOf(const std::string& text) {
    uint64_t length = 0;
    const char* file = jsontext::getString(jsontext::findKey(text.c_str(), "file"), "", &length, nullptr);
    const int32_t line = jsontext::getInt32(jsontext::findKey(text.c_str(), "line"), -1, nullptr);
    return std::string(file, length) + ":" + std::to_string(line);
  }

  // The text of an error raised with code at site ("file:line") and
  // nothing added: the location of the raising code is all it carries.
  static std::string plainRaise(int32_t code, const std::string& site) {
    const std::string file = site.substr(0, site.rfind(':'));
    const vqerr::ErrorLocation location{file.c_str(), std::stoi(site.substr(site.rfind(':') + 1)),
                                        "internal_sdi_hal24u", ""};
    std::string text;
    EXPECT_EQ(thrownCode([&] { vqerr::throwCode(code, &location); }, &text), code);
    return text;
  }

  // The functions of the interface library called so far; withSessions adds
  // each call's session handle ("VqFpgaDll_Close(3)").
  static std::string calls(bool withSessions = false) {
    std::string names;
    for (size_t i = 0; i < vqfpgasim_callLogSize(); ++i) {
      char name[64] = {};
      uint32_t session = 0;
      EXPECT_EQ(vqfpgasim_callLogEntry(i, name, sizeof name, &session, nullptr), 0);
      names += std::string(names.empty() ? "" : " ") + name;
      if (withSessions) names += "(" + std::to_string(session) + ")";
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

TEST_F(AutoFpgaSessionTest, PathFailuresAreThrownWithTheirCodeAndSite) {
  std::string text;
  EXPECT_EQ(thrownCode([&] { AutoFpgaSession::openFromPath(resourceName.c_str(), "/no/such.lvbitx", false); }, &text),
            -52006);
  // Code and site only: the bitfile's path is not added to the error.
  EXPECT_EQ(text, plainRaise(-52006, "HALUtilities/AutoFpgaSession:113"));
  EXPECT_EQ(siteOf(text), "HALUtilities/AutoFpgaSession:113");
  EXPECT_EQ(thrownCode([&] { AutoFpgaSession::openFromPath("nosuchdevice", kBitfile, false); }), -52006);
  for (const auto& names : {std::pair<std::string, std::string>{resourceName, "bad \xC3\x28"},
                            std::pair<std::string, std::string>{"bad \xC3\x28", kBitfile}}) {
    const std::string& resource = names.first;
    const std::string& path = names.second;
    EXPECT_EQ(thrownCode([&] { AutoFpgaSession::openFromPath(resource.c_str(), path.c_str(), false); }, &text),
              -52027);
    EXPECT_EQ(text, plainRaise(-52027, "vqsstutf8/mbsToUtf8:99"));
  }
  // A warning from the open call is a failure too.
  ASSERT_EQ(vqfpgasim_overrideResult("VqFpgaDll_Open", 7), 0);
  EXPECT_EQ(thrownCode([&] { AutoFpgaSession::openFromPath(resourceName.c_str(), kBitfile, false); }), 7);
  vqfpgasim_restoreResult("VqFpgaDll_Open");
}

// A warning from the open call fails the open as an error does: it is
// thrown and the object is never handed out. When the call wrote a session
// handle with it, that session is closed first (before the bitfile library
// whose contents it holds goes), so that repeated opens leave none that
// nothing holds. A warning that wrote no handle, and an error, opened
// nothing: only the open call is made.
TEST_F(AutoFpgaSessionTest, AnOpenThatWarnsWithASessionClosesItAndOnlyThat) {
  const std::function<void()> opens[] = {
      [&] { AutoFpgaSession::openFromPath(resourceName.c_str(), kBitfile, false); },
      [&] { AutoFpgaSession::openFromLibrary(resourceName.c_str(), VQ_BITFILE_LIBRARY, false); },
  };
  const char* const sites[] = {"HALUtilities/AutoFpgaSession:113", "HALUtilities/AutoFpgaSession:210"};
  for (size_t i = 0; i < 2; ++i) {
    // The open succeeds with a warning and writes its handle: closed, every time.
    ASSERT_EQ(vqfpgasim_reset(), 0);
    ASSERT_EQ(vqfpgasim_openWarning(7), 0);
    std::string text;
    for (int round = 0; round < 3; ++round) {
      EXPECT_EQ(thrownCode(opens[i], &text), 7) << i;
      EXPECT_EQ(siteOf(text), sites[i]);
      EXPECT_EQ(vqfpgasim_openSessionCount(), 0u) << i;
    }
    EXPECT_EQ(calls(), "VqFpgaDll_Open VqFpgaDll_Close VqFpgaDll_Open VqFpgaDll_Close VqFpgaDll_Open VqFpgaDll_Close")
        << i;
    // Each close is for the handle its open wrote, never for 0.
    for (size_t entry = 1; entry < vqfpgasim_callLogSize(); entry += 2) {
      uint32_t session = 0;
      EXPECT_EQ(vqfpgasim_callLogEntry(entry, nullptr, 0, &session, nullptr), 0);
      EXPECT_NE(session, 0u) << i;
    }

    // The same warning with no handle written, and an error: thrown with
    // nothing closed.
    for (const int32_t result : {7, -52006}) {
      ASSERT_EQ(vqfpgasim_reset(), 0);
      ASSERT_EQ(vqfpgasim_overrideResult("VqFpgaDll_Open", result), 0);
      EXPECT_EQ(thrownCode(opens[i], &text), result) << i;
      EXPECT_EQ(siteOf(text), sites[i]);
      EXPECT_EQ(calls(), "VqFpgaDll_Open") << i << " " << result;
    }
  }
  ASSERT_EQ(vqfpgasim_reset(), 0);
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
  // trace: the line written at the default threshold, none where the step has no trace.
  const std::string library = VQ_BITFILE_LIBRARY;
  const std::string noContents = VQ_NO_BITFILE_LIBRARY;
  struct Case {
    const char* resource;
    const char* library;
    int32_t code;
    const char* site;
    std::string trace;
  };
  const Case cases[] = {
      {resourceName.c_str(), "/no/such/libbitfile.so", -52005, "HALUtilities/AutoFpgaSession:177", "Failed to open DLL file '/no/such/libbitfile.so'"},
      {resourceName.c_str(), VQ_NO_BITFILE_LIBRARY, -52005, "HALUtilities/AutoFpgaSession:189",
       "Error -52005 : Failed to retrieve bitfile content retrieval function from the opened DLL file '" +
           noContents + "'"},
      {"nobitfile0", VQ_BITFILE_LIBRARY, AutoFpgaSession::kNoBitfileContents, "HALUtilities/AutoFpgaSession:201",
       "Error -380119 : Failed to retrieve bitfile content from the opened DLL file '" + library + "'"},
      {"nosuchdevice", VQ_BITFILE_LIBRARY, -52006, "HALUtilities/AutoFpgaSession:210",
       "Error -52006 : Failed to open AutoFpgaSession using bitfile contents from DLL file '" + library + "'"},
      {resourceName.c_str(), "bad \xC3\x28.so", -52027, "vqsstutf8/mbsToUtf8:99", ""},
      {"bad \xC3\x28", VQ_BITFILE_LIBRARY, -52027, "vqsstutf8/mbsToUtf8:99", ""},
  };
  for (const Case& c : cases) {
    std::string text;
    std::string traced;
    {
      const vqtest::TraceCapture capture;
      EXPECT_EQ(thrownCode([&] { AutoFpgaSession::openFromLibrary(c.resource, c.library, false); }, &text), c.code)
          << c.library;
      traced = capture.all();
    }
    // The errors carry their code and site only: neither the library's path
    // nor what the loader told of its failure.
    EXPECT_EQ(text, plainRaise(c.code, c.site)) << c.library;
    if (c.trace.empty()) {
      EXPECT_EQ(traced, "") << c.library;
    } else {
      EXPECT_NE(traced.find(c.trace), std::string::npos) << traced;
    }
    EXPECT_EQ(vqfpgasim_openSessionCount(), 0u);
  }
}

// The destructor closes the handle that the open gave, 0 included (an open
// call that succeeds without writing one leaves the handle at 0).
TEST_F(AutoFpgaSessionTest, TheHandleTheOpenGaveIsClosedWhateverItIs) {
  for (const bool library : {false, true}) {
    for (const bool handleZero : {false, true}) {
      ASSERT_EQ(vqfpgasim_reset(), 0);
      if (handleZero) {
        ASSERT_EQ(vqfpgasim_overrideResult("VqFpgaDll_Open", 0), 0);
      }
      uint32_t handle = 0;
      {
        auto session = library ? AutoFpgaSession::openFromLibrary(resourceName.c_str(), VQ_BITFILE_LIBRARY, false)
                               : AutoFpgaSession::openFromPath(resourceName.c_str(), kBitfile, false);
        handle = session->getSession();
      }
      EXPECT_EQ(handle == 0, handleZero) << library;
      EXPECT_EQ(calls(true), "VqFpgaDll_Open(0) VqFpgaDll_Close(" + std::to_string(handle) + ")") << library;
      EXPECT_EQ(vqfpgasim_openSessionCount(), 0u);
    }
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

// Opens that fail before they reach the open call (no bitfile library, no
// contents from it, a name that does not convert) leave the choice of the
// environment's open and close functions to the first environment session
// that opens: loaded after them, the environment's library serves that
// session. 0 when it did.
int environmentLibraryAfterFailedOpens(const std::string& resource) {
  const std::function<void()> failing[] = {
      [&] { AutoFpgaSession::openFromLibrary(resource.c_str(), "/no/such/libbitfile.so", true); },
      [&] { AutoFpgaSession::openFromLibrary("nobitfile0", VQ_BITFILE_LIBRARY, true); },
      [&] { AutoFpgaSession::openFromLibrary(resource.c_str(), "bad \xC3\x28.so", true); },
      [&] { AutoFpgaSession::openFromPath("bad \xC3\x28", kBitfile, true); },
  };
  for (const auto& open : failing) {
    try {
      open();
      return 1;
    } catch (const vqerr::ExceptionBase&) {
    }
  }
  void* environment = dlopen(VQ_FPGATB_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
  if (environment == nullptr) {
    return 2;
  }
  auto* openCalls = reinterpret_cast<uint32_t (*)()>(dlsym(environment, "vqfpgatb_openCalls"));
  auto* closeCalls = reinterpret_cast<uint32_t (*)()>(dlsym(environment, "vqfpgatb_closeCalls"));
  if (openCalls == nullptr || closeCalls == nullptr) {
    return 3;
  }
  { auto session = AutoFpgaSession::openFromPath(resource.c_str(), kBitfile, true); }
  return openCalls() == 1 && closeCalls() == 1 ? 0 : 4;
}

// In a fresh process, where no environment session has chosen yet.
TEST_F(AutoFpgaSessionTest, FailedOpensBeforeTheOpenCallLeaveTheEnvironmentLibraryUnloaded) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(environmentLibraryAfterFailedOpens(resourceName)), ::testing::ExitedWithCode(0), "");
}

// A library-based open that fails after the load (a resource name that
// does not convert, no contents, an open call that fails or warns) throws
// with the bitfile library unloaded again. 0 when each did.
int bitfileLibraryLoadedAfterFailedOpens(const std::string& resource) {
  const std::function<void()> failing[] = {
      [&] { AutoFpgaSession::openFromLibrary("bad \xC3\x28", VQ_BITFILE_LIBRARY, false); },
      [&] { AutoFpgaSession::openFromLibrary("nobitfile0", VQ_BITFILE_LIBRARY, false); },
      [&] { AutoFpgaSession::openFromLibrary("nosuchdevice", VQ_BITFILE_LIBRARY, false); },
      [&] {
        if (vqfpgasim_openWarning(7) != 0) throw std::runtime_error("no warning");
        AutoFpgaSession::openFromLibrary(resource.c_str(), VQ_BITFILE_LIBRARY, false);
      },
  };
  int failed = 0;
  for (const auto& open : failing) {
    ++failed;
    try {
      open();
      return failed;
    } catch (const vqerr::ExceptionBase&) {
    }
    if (dlopen(VQ_BITFILE_LIBRARY, RTLD_NOW | RTLD_NOLOAD) != nullptr) {
      return 10 + failed;
    }
  }
  return 0;
}

// In a fresh process, where nothing else holds the bitfile library.
TEST_F(AutoFpgaSessionTest, FailedLibraryOpensUnloadTheLibrary) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(bitfileLibraryLoadedAfterFailedOpens(resourceName)), ::testing::ExitedWithCode(0), "");
}

TEST_F(AutoFpgaSessionTest, ContentsAreOpenedWithTheContentsAttributeAndTheStatusIsReturned) {
  auto session = AutoFpgaSession::openFromPath(resourceName.c_str(), kBitfile, false);
  AutoFpgaSession& same = *session;
  // Empty contents are refused by the interface library; nothing is thrown.
  EXPECT_EQ(same.openFromContents(resourceName.c_str(), ""), -52005);
}

}  // namespace
