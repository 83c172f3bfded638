// The traditional-target session's modes and attributes: the legacy host's
// sequence, attributes and flash before a bitfile, the download, attributes
// after it, failures mapped into the caller's status, and calls made with a
// status that already failed.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <system_error>
#include <typeinfo>
#include <vector>

#include "tests/fpga/traditional/TraditionalFixture.h"

namespace vqtest {
namespace {

using Traditional = vqfpx::FpgaSessionTraditional;
using TraditionalModesTest = TraditionalFixture;

constexpr uint32_t kFlashWrite = 0x40208332;
constexpr uint32_t kFlashWordWrite = 0x40208333;
constexpr uint32_t kFlashRead = 0x80208334;
constexpr uint32_t kFlashExecute = 0x40208335;

// The bitfile attribute without a text is refused (-52005) and records
// nothing: the legacy host's download then finds no bitfile. With a text it
// is recorded and the download opens the user-mode session on it.
TEST_F(TraditionalModesTest, BitfileAttributeWithoutATextRecordsNothing) {
  const struct {
    const char* what;
    const char* text;
    int64_t code;
    int64_t downloadCode;
    int32_t mode;
  } cases[] = {
      {"no text", nullptr, -52005, -63038, Traditional::kModeLegacyHost},
      {"a text", text.c_str(), 0, 0, Traditional::kModeUserSession},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    // Rebuilding the session and clearing the factory's requests gives each row a fresh start, so
    // the request count checked below belongs to this row alone and no bitfile is left over from
    // the row before.
    make(nullptr);
    factory.requests.clear();
    Status status;
    // Attribute 14 is where the bitfile text is recorded; the null text is refused and leaves
    // nothing behind.
    api().setStringAttribute(14, row.text, &status);
    EXPECT_EQ(status.code, row.code);
    // The download of attribute 23 set to 4 is only acted on once the legacy host is detected, so
    // the sequence has to run between recording the text and asking for the download.
    runLegacySequence();
    Status download;
    api().setU32Attribute(23, 4, &download);
    EXPECT_EQ(download.code, row.downloadCode);
    EXPECT_EQ(mode(), row.mode);
    // One open request is expected when a text was recorded and none otherwise; the assertion
    // keeps the index read below in range.
    ASSERT_EQ(factory.requests.size(), row.text != nullptr ? 1u : 0u);
    if (row.text != nullptr) {
      EXPECT_EQ(factory.requests[0].bitfileText, text);
    }
  }
}

// Once the legacy sequence is seen, attribute reads are answered from a fixed table, and neither
// the device nor the handler is consulted.
TEST_F(TraditionalModesTest, LegacySequenceSwitchesToTheFixedTable) {
  runLegacySequence();
  EXPECT_EQ(mode(), Traditional::kModeLegacyHost);
  EXPECT_TRUE(traditional->legacyDetector().isDetected());

  // Emptying the device's request log and the handler's call list here lets the last checks prove
  // that nothing from this point on reached either of them.
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  handler->calls.clear();
  // Each row gives an attribute, the value the fixed table returns for it and the status code;
  // attribute 7 is not in the table, so it gives all ones and -63196.
  const struct {
    uint32_t attribute;
    uint32_t value;
    int64_t code;
  } table[] = {{36, 1, 0}, {82, 1, 0}, {45, 0xFFFFFFFFu, 0}, {48, 0, 0}, {81, 0, 0}, {7, 0xFFFFFFFFu, -63196}};
  for (const auto& row : table) {
    Status status;
    EXPECT_EQ(api().getU32Attribute(row.attribute, &status), row.value) << row.attribute;
    EXPECT_EQ(status.code, row.code) << row.attribute;
  }
  // Attribute 45 keeps a value below 2, and says so.
  Status low;
  api().setU32Attribute(45, 1, &low);
  EXPECT_EQ(low.code, -63107);
  // The report names the session's component and source file rather than the caller's.
  EXPECT_STREQ(low.component, "internal_");
  EXPECT_STREQ(low.file, "atomicfpxddk/user/session/FpgaSessionTraditional");
  Status status;
  // The value 1 was stored even though its write reported -63107; the later write of 5 is stored
  // as well.
  EXPECT_EQ(api().getU32Attribute(45, &status), 1u);
  api().setU32Attribute(45, 5, &status);
  EXPECT_EQ(api().getU32Attribute(45, &status), 5u);
  // Accepted and ignored; anything else is unknown.
  for (const uint32_t ignored : {17u, 35u, 37u, 38u, 39u}) api().setU32Attribute(ignored, 1, &status);
  // Attribute 23 set to 3 and string attributes 1 and 3 are accepted as well, and string attribute
  // 6 leaves the caller's buffer as it was.
  api().setU32Attribute(23, 3, &status);
  api().setStringAttribute(1, "x", &status);
  api().setStringAttribute(3, "x", &status);
  // The buffer is preset so that any write into it would show up in the check below.
  char buffer[8] = "kept";
  api().getStringAttribute(6, buffer, sizeof buffer, nullptr, &status);
  EXPECT_STREQ(buffer, "kept");
  // The same status went through every call since the read of 45, and a failed status makes later
  // calls do nothing, so a zero code here shows that none of those calls failed.
  EXPECT_EQ(status.code, 0);
  Status unknown;
  // Attribute 87 sets the open attributes before detection, but in legacy host mode it is unknown.
  api().setU32Attribute(87, 1, &unknown);
  EXPECT_EQ(unknown.code, -63196);
  Status unknownText;
  // String attribute 14 records the bitfile before detection, but in this mode it is refused as
  // unknown.
  api().setStringAttribute(14, "x", &unknownText);
  EXPECT_EQ(unknownText.code, -63196);

  // Registers read all ones and take writes silently; blocks are not served.
  EXPECT_EQ(api().read32(0x40, &status), 0xFFFFFFFFu);
  // The write gives no report, and the block write below also leaves the status at zero.
  api().write32(0x40, 7, &status);
  uint32_t words[2] = {};
  api().writeBlock(0x40, 2, words, 4, &status);
  EXPECT_EQ(status.code, 0);
  api().readBlock(0x40, 2, words, 4, &status);
  // Block reads are refused even though block writes were accepted with the same status just
  // before.
  EXPECT_EQ(status.code, -63193);
  // Nothing reached the device or the handler.
  EXPECT_EQ(vqsim_requestLogSize(), 0u);
  EXPECT_TRUE(handler->calls.empty());
}

// The legacy sequence has to come as an unbroken run of noted calls; a noted call placed inside it
// restarts the watch, so the mode stays at no session.
TEST_F(TraditionalModesTest, AnyOtherNotedCallStartsTheWatchAgain) {
  // Writes of attributes 65 and 87 and string writes are not noted; an
  // attribute read is, in every mode.
  const std::vector<std::pair<const char*, std::function<void()>>> interruptions = {
      {"attribute read", [&] {
         Status status;
         api().getU32Attribute(7, &status);
       }},
      {"attribute write", [&] {
         Status status;
         api().setU32Attribute(11, 1, &status);
       }},
      {"string read", [&] {
         Status status;
         api().getStringAttribute(2, nullptr, 0, nullptr, &status);
       }},
  };
  Status own;
  // Resetting the one shared status before every call keeps a failure from one step from making
  // the next step skip; the lambda returns the status's address for the call to use.
  const auto fresh = [&own] {
    own = Status();
    return &own;
  };
  for (const auto& [what, interrupt] : interruptions) {
    SCOPED_TRACE(what);
    // Each call has a status of its own, so none of them skips.
    make(nullptr);
    // The steps are string read 6, the interruption, attribute 23 set to 2, string read 1 and
    // attribute reads 58 and 48; the same steps with no interruption are detected at the end of
    // this test.
    api().getStringAttribute(6, nullptr, 0, nullptr, fresh());
    interrupt();
    api().setU32Attribute(23, 2, fresh());
    api().getStringAttribute(1, nullptr, 0, nullptr, fresh());
    api().getU32Attribute(58, fresh());
    api().getU32Attribute(48, fresh());
    EXPECT_EQ(mode(), Traditional::kModeNoSession);
  }
  // The writes of 87 and 65 and the bitfile string write sit inside the sequence, yet the mode
  // still becomes legacy host, because none of these calls is noted.
  make(nullptr);
  api().getStringAttribute(6, nullptr, 0, nullptr, fresh());
  api().setU32Attribute(87, 0x100, fresh());
  api().setU32Attribute(65, 9, fresh());
  api().setStringAttribute(14, text.c_str(), fresh());
  api().setU32Attribute(23, 2, fresh());
  api().getStringAttribute(1, nullptr, 0, nullptr, fresh());
  api().getU32Attribute(58, fresh());
  api().getU32Attribute(48, fresh());
  EXPECT_EQ(mode(), Traditional::kModeLegacyHost);
}

// Without a status an operation has nowhere to report: it does nothing and
// returns its failure value. The same call with a status acts.
TEST_F(TraditionalModesTest, CallsWithoutAStatusDoNothing) {
  // The flash word, the handler's attribute 11 and its string 2 give each case a known value to
  // read back once it is called with a status.
  ASSERT_EQ(vqsim_fpgaSetFlashWord(resourceName.c_str(), 0xCAFE), 0);
  handler->u32 = {{11, 0x1234}};
  handler->strings = {{2, "serial"}};
  const uint8_t image[4] = {1, 2, 3, 4};
  char buffer[16] = {};
  // Calls that return nothing use the comma operator to yield 0u, so every row fits the same
  // uint32_t-returning signature.
  const struct {
    const char* what;
    std::function<uint32_t(Status*)> call;
    uint32_t failure;  // what the call gives without a status
    uint32_t value;    // what it gives with one
    uint32_t request;  // the request it sends with a status; 0: none
    bool handlerCalled;
  } cases[] = {
      {"flash word read", [&](Status* s) { return api().getU32Attribute(65, s); }, 0xFFFFFFFFu, 0xCAFE, kFlashRead,
       false},
      {"flash word write", [&](Status* s) { return api().setU32Attribute(65, 9, s), 0u; }, 0, 0, kFlashWordWrite,
       false},
      {"flash image", [&](Status* s) { return api().writeImage(image, sizeof image, "name", 4, 2, s), 0u; }, 0, 0,
       kFlashWrite, false},
      {"flash image request", [&](Status* s) { return api().writeImage(nullptr, 0, nullptr, 0, 2, s), 0u; }, 0, 0,
       kFlashExecute, false},
      {"handler attribute read", [&](Status* s) { return api().getU32Attribute(11, s); }, 0xFFFFFFFFu, 0x1234, 0,
       true},
      {"handler attribute write", [&](Status* s) { return api().setU32Attribute(11, 5, s), 0u; }, 0, 0, 0, true},
      {"handler string read",
       [&](Status* s) { return api().getStringAttribute(2, buffer, sizeof buffer, nullptr, s), 0u; }, 0, 0, 0, true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    make(nullptr);
    handler->calls.clear();
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
    // Called without a status, a read gives all ones and a write gives 0, with no device request,
    // no handler call and no change of mode.
    EXPECT_EQ(row.call(nullptr), row.failure);
    EXPECT_EQ(vqsim_requestLogSize(), 0u);
    EXPECT_TRUE(handler->calls.empty());
    EXPECT_EQ(mode(), Traditional::kModeNoSession);

    Status status;
    EXPECT_EQ(row.call(&status), row.value);
    EXPECT_EQ(status.code, 0);
    // The whole log is scanned because other requests may be sent alongside; only the presence of
    // the row's own request code is checked.
    if (row.request != 0) {
      bool sent = false;
      for (size_t i = 0; i < vqsim_requestLogSize(); ++i) {
        uint32_t code = 0;
        ASSERT_EQ(vqsim_requestLogEntry(i, &code, nullptr, 0, nullptr, nullptr), 0);
        sent = sent || code == row.request;
      }
      EXPECT_TRUE(sent);
    }
    // Flash rows are served by device requests alone, and handler rows reach the handler only when
    // they carry a status.
    EXPECT_EQ(handler->calls.empty(), !row.handlerCalled);
  }

  // The legacy host's sequence without statuses is not seen: the mode stays.
  make(nullptr);
  handler->calls.clear();
  // These are the legacy host's calls in order, but every one lacks a status, so the detector
  // never sees them and read 48 returns the failure value.
  api().getStringAttribute(6, nullptr, 0, nullptr, nullptr);
  api().getStringAttribute(4, nullptr, 0, nullptr, nullptr);
  api().setU32Attribute(23, 2, nullptr);
  api().getStringAttribute(1, nullptr, 0, nullptr, nullptr);
  api().getU32Attribute(58, nullptr);
  EXPECT_EQ(api().getU32Attribute(48, nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(mode(), Traditional::kModeNoSession);
  EXPECT_TRUE(handler->calls.empty());

  // A legacy host's attribute 45 and download without a status change
  // nothing; with one they store and download.
  Status status;
  // The bitfile is recorded with a status so that the later download has a text to open.
  api().setStringAttribute(14, text.c_str(), &status);
  runLegacySequence();
  ASSERT_EQ(mode(), Traditional::kModeLegacyHost);
  api().setU32Attribute(45, 7, nullptr);
  // The table's read of 45 still gives all ones, which shows the write of 7 without a status
  // stored nothing.
  EXPECT_EQ(api().getU32Attribute(45, &status), 0xFFFFFFFFu);
  api().setU32Attribute(45, 7, &status);
  EXPECT_EQ(api().getU32Attribute(45, &status), 7u);
  // A download without a status sends no open request and leaves the mode where it was.
  api().setU32Attribute(23, 4, nullptr);
  EXPECT_EQ(mode(), Traditional::kModeLegacyHost);
  EXPECT_TRUE(factory.requests.empty());
  api().setU32Attribute(23, 4, &status);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(mode(), Traditional::kModeUserSession);
  EXPECT_EQ(factory.requests.size(), 1u);
}

// Before detection, attribute reads and writes go to the handler, except 65, which is the device's
// flash word, 87, which is held as the session's open attributes, and 90, which reads 7 although
// the handler has no entry for it.
TEST_F(TraditionalModesTest, AttributesAndFlashBeforeABitfile) {
  handler->u32 = {{11, 0x1234}};
  handler->strings = {{2, "serial"}};
  ASSERT_EQ(vqsim_fpgaSetFlashWord(resourceName.c_str(), 0xCAFE), 0);

  Status status;
  EXPECT_EQ(api().getU32Attribute(11, &status), 0x1234u);
  EXPECT_EQ(api().getU32Attribute(90, &status), 7u);
  EXPECT_EQ(api().getU32Attribute(65, &status), 0xCAFEu);
  char buffer[16] = {};
  int32_t length = 0;
  api().getStringAttribute(2, buffer, sizeof buffer, &length, &status);
  EXPECT_STREQ(buffer, "serial");
  // The length is 6, the characters of "serial" without the terminator.
  EXPECT_EQ(length, 6);
  api().setU32Attribute(11, 0x99, &status);
  EXPECT_EQ(handler->u32[11], 0x99u);
  api().setStringAttribute(2, "other", &status);
  EXPECT_EQ(handler->strings[2], "other");
  api().setU32Attribute(65, 0xBEEF, &status);
  api().setU32Attribute(87, 0x100, &status);
  EXPECT_EQ(traditional->openAttributes(), 0x100u);
  const uint8_t image[] = {1, 2, 3, 4, 5};
  // Image type 2 with data writes the flash image; with null data and zero length, the same type
  // sends the execute request instead.
  api().writeImage(image, sizeof image, "name", 4, 2, &status);
  api().writeImage(nullptr, 0, nullptr, 0, 2, &status);
  ASSERT_EQ(status.code, 0);

  uint32_t word = 0;
  uint8_t written[8] = {};
  size_t imageSize = 0;
  uint32_t executes = 0;
  // Reading back the simulated flash shows the word, the image bytes and the execute count that
  // the calls above left behind.
  ASSERT_EQ(vqsim_fpgaFlash(resourceName.c_str(), &word, written, sizeof written, &imageSize, &executes), 0);
  EXPECT_EQ(word, 0xBEEFu);
  EXPECT_EQ(std::vector<uint8_t>(written, written + imageSize), std::vector<uint8_t>(image, image + sizeof image));
  EXPECT_EQ(executes, 1u);
  EXPECT_EQ(countRequests(kFlashRead), 1u);
  EXPECT_EQ(countRequests(kFlashWordWrite), 1u);
  EXPECT_EQ(countRequests(kFlashWrite), 1u);
  EXPECT_EQ(countRequests(kFlashExecute), 1u);
  // The flash attributes never reach the handler.
  for (const auto& call : handler->calls) EXPECT_EQ(call.find(" 65"), std::string::npos) << call;

  // Unknown attributes, other images, and the FPGA without a session.
  const struct {
    const char* what;
    std::function<void(Status*)> call;
    int64_t code;
  } refused[] = {
      {"unknown read", [&](Status* s) { EXPECT_EQ(api().getU32Attribute(12, s), 0xFFFFFFFFu); }, -63196},
      {"unknown string read", [&](Status* s) { api().getStringAttribute(3, nullptr, 0, nullptr, s); }, -63196},
      {"unknown write", [&](Status* s) { api().setU32Attribute(12, 1, s); }, -63196},
      {"unknown string write", [&](Status* s) { api().setStringAttribute(3, "x", s); }, -63196},
      {"bitstream image", [&](Status* s) { api().writeImage(image, sizeof image, nullptr, 0, 1, s); }, -63193},
      {"reset", [&](Status* s) { api().reset(s); }, -63032},
      {"register read", [&](Status* s) { EXPECT_EQ(api().read32(0x40, s), 0xFFFFFFFFu); }, -63193},
      {"register write", [&](Status* s) { api().write32(0x40, 1, s); }, -63193},
      {"block write", [&](Status* s) { api().writeBlock(0x40, 1, image, 1, s); }, -63193},
      {"FIFO start", [&](Status* s) { api().startFifo(kUp, s); }, -63032},
      {"interrupt wait", [&](Status* s) { EXPECT_EQ(api().waitOnIrqs(1, 0, s), 0u); }, 0},
      {"interrupt reservation", [&](Status* s) { api().reserveIrqContext(s); }, 0},
  };
  // Each refused call gets a status of its own so that an earlier failure cannot make a later call
  // skip; an interrupt wait and a reservation succeed with 0 before a bitfile.
  for (const auto& row : refused) {
    Status own;
    row.call(&own);
    EXPECT_EQ(own.code, row.code) << row.what;
  }
}

TEST_F(TraditionalModesTest, DownloadHappensOnlyForALegacyHost) {
  Status status;
  api().setStringAttribute(14, text.c_str(), &status);
  // In no-session mode, attribute 23 is an ordinary handler attribute, so setting it to 4 stores 4
  // in the handler and opens nothing.
  handler->u32 = {{23, 0}};
  api().setU32Attribute(23, 4, &status);  // mode 0: the handler's attribute
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(handler->u32[23], 4u);
  EXPECT_TRUE(factory.requests.empty());
  handler->u32.clear();

  runLegacySequence();
  api().setU32Attribute(87, 0x5, &status);  // not in mode 1
  // The write of 87 is unknown in legacy mode and left a failed code, which would make the
  // download do nothing if it were not reset.
  status = Status();
  api().setU32Attribute(23, 4, &status);
  ASSERT_EQ(status.code, 0);
  EXPECT_EQ(mode(), Traditional::kModeUserSession);
  ASSERT_NE(traditional->session(), nullptr);
  ASSERT_EQ(factory.requests.size(), 1u);
  EXPECT_EQ(factory.requests[0].bitfileText, text);
  EXPECT_EQ(factory.requests[0].signature, "");
  // The open attribute is 0x81000000 combined with the stored open attributes; the refused write
  // of 87 stored nothing, so the value is 0x81000000 alone.
  EXPECT_EQ(factory.requests[0].attribute, 0x81000000u);
  // A session opened by this download refuses pointer access.
  EXPECT_TRUE(traditional->session()->isPointerAccessDenied());
}

TEST_F(TraditionalModesTest, DownloadWithoutABitfileOrWithAFailingFactory) {
  Status setup;
  // The write of 87 goes in before the sequence, while it is still accepted.
  api().setU32Attribute(87, 0x2, &setup);
  runLegacySequence();
  Status missing;
  api().setU32Attribute(23, 4, &missing);
  EXPECT_EQ(missing.code, -63038);
  EXPECT_EQ(mode(), Traditional::kModeLegacyHost);
  // Even though the download failed for lack of a bitfile, the open attributes became 0x81000000
  // combined with the earlier 0x2, which is 0x81000002.
  EXPECT_EQ(traditional->openAttributes(), 0x81000002u);
  EXPECT_TRUE(factory.requests.empty());

  // A failing open leaves the legacy mode and the recorded bitfile in place.
  make(nullptr);
  api().setStringAttribute(14, text.c_str(), &setup);
  runLegacySequence();
  // The factory throws this code, and the download passes it on unchanged as the caller's status.
  factory.failWith = -61070;
  Status failed;
  api().setU32Attribute(23, 4, &failed);
  EXPECT_EQ(failed.code, -61070);
  EXPECT_EQ(mode(), Traditional::kModeLegacyHost);
  // The retry reuses the text recorded before the failure, which the second request shows.
  factory.failWith = 0;
  Status retried;
  api().setU32Attribute(23, 4, &retried);
  EXPECT_EQ(retried.code, 0);
  ASSERT_EQ(factory.requests.size(), 2u);
  EXPECT_EQ(factory.requests[1].bitfileText, text);
  EXPECT_EQ(mode(), Traditional::kModeUserSession);
}

TEST_F(TraditionalModesTest, AttributesAfterTheDownload) {
  openUserSession();
  handler->u32 = {{11, 0x77}};
  handler->strings = {{2, "serial"}};
  handler->calls.clear();

  // After the download, 45 and 48 are answered without the handler, 11 comes from the handler, and
  // the legacy table's entries return their value together with a -63196 report.
  const struct {
    uint32_t attribute;
    uint32_t value;
    int64_t code;
  } reads[] = {
      {45, 0xFFFFFFFFu, 0}, {48, 0, 0}, {11, 0x77, 0},
      // Unknown to the handler: the legacy table's value, with the report.
      {36, 1, -63196}, {82, 1, -63196}, {81, 0, -63196}, {12, 0xFFFFFFFFu, -63196},
  };
  for (const auto& row : reads) {
    Status status;
    EXPECT_EQ(api().getU32Attribute(row.attribute, &status), row.value) << row.attribute;
    EXPECT_EQ(status.code, row.code) << row.attribute;
  }
  Status status;
  char buffer[16] = {};
  api().getStringAttribute(2, buffer, sizeof buffer, nullptr, &status);
  EXPECT_STREQ(buffer, "serial");
  api().setU32Attribute(11, 5, &status);
  EXPECT_EQ(handler->u32[11], 5u);
  api().setStringAttribute(1, "accepted", &status);
  api().setStringAttribute(2, "other", &status);
  EXPECT_EQ(handler->strings[2], "other");
  // Attribute 40 set to 0 is taken, and the session's close record is left without a reset.
  api().setU32Attribute(40, 0, &status);
  EXPECT_EQ(status.code, 0);
  EXPECT_FALSE(traditional->session()->getCloseRecord().resetOnClose);
  // The user-mode session decides whether it may reset on close.
  Status resetOnClose;
  api().setU32Attribute(40, 1, &resetOnClose);
  // Setting 40 to 1 gives the caller whatever code the session's own setResetOnClose(true) throws,
  // zero included.
  EXPECT_EQ(resetOnClose.code, thrownCode([&] { traditional->session()->setResetOnClose(true); }));
  // Attributes 40 and 45 are handled by the session and never passed to the handler.
  for (const auto& call : handler->calls) {
    EXPECT_EQ(call.find(" 40"), std::string::npos) << call;
    EXPECT_EQ(call.find(" 45"), std::string::npos) << call;
  }
  Status unknown;
  api().setU32Attribute(12, 1, &unknown);
  EXPECT_EQ(unknown.code, -63196);
  Status image;
  // Image type 2, which writes flash before a bitfile, is refused once the user-mode session is
  // open.
  api().writeImage(buffer, 4, nullptr, 0, 2, &image);
  EXPECT_EQ(image.code, -63193);
}

// The handler throws each kind of error in turn; the session catches it, returns the read's
// failure value and writes the mapped code into the caller's status.
TEST_F(TraditionalModesTest, ExceptionsBecomeTheCallersStatus) {
  const struct {
    const char* what;
    std::function<void()> raise;
    int64_t code;
  } table[] = {
      {"status exception", [] { vqfpx::throwError(-61070); }, -61070},
      {"status exception with a warning", [] { vqfpx::throwError(61070); }, -52003},
      {"out of memory", [] { throw std::bad_alloc(); }, -52000},
      {"invalid argument", [] { throw std::invalid_argument("x"); }, -52005},
      {"bad cast", [] { throw std::bad_cast(); }, -52004},
      {"system error", [] { throw std::system_error(std::make_error_code(std::errc::io_error)); }, -52008},
      {"other standard exception", [] { throw std::runtime_error("x"); }, -52003},
      {"anything else", [] { throw 5; }, -52003},
  };
  for (const auto& row : table) {
    // A positive status code, such as the warning 61070 here, does not map to -61070 but to
    // -52003.
    handler->fail = row.raise;
    Status status;
    EXPECT_EQ(api().getU32Attribute(11, &status), 0xFFFFFFFFu) << row.what;
    EXPECT_EQ(status.code, row.code) << row.what;
  }
}

TEST_F(TraditionalModesTest, FailedStatusChangesNothing) {
  openUserSession();
  handler->u32 = {{11, 1}};
  handler->calls.clear();
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  // This status has already failed with code -1, and its file is "file", so the checks below can
  // tell whether any call overwrote it.
  const Status failed = [] {
    Status status;
    status.setCode(-1, "caller", "file", 7);
    return status;
  }();
  uint32_t word = 0;
  // Both outputs start at 99, so the checks at the end show which of them the failed FIFO read
  // touched.
  uint32_t read = 99;
  int32_t remaining = 99;
  const uint32_t type = kU32;
  const std::vector<std::pair<const char*, std::function<void(Status*)>>> calls = {
      {"attribute read", [&](Status* s) { EXPECT_EQ(api().getU32Attribute(11, s), 0xFFFFFFFFu); }},
      {"string read", [&](Status* s) { api().getStringAttribute(2, nullptr, 0, nullptr, s); }},
      {"attribute write", [&](Status* s) { api().setU32Attribute(11, 2, s); }},
      {"string write", [&](Status* s) { api().setStringAttribute(2, "x", s); }},
      {"image", [&](Status* s) { api().writeImage(&word, 4, nullptr, 0, 1, s); }},
      {"reset", [&](Status* s) { api().reset(s); }},
      {"FIFO start", [&](Status* s) { api().startFifo(kUp, s); }},
      {"FIFO read", [&](Status* s) { api().readFifo(kUp, &word, 1, &type, 0, &read, &remaining, s); }},
      {"block read", [&](Status* s) { api().readBlock(0x40, 1, &word, 4, s); }},
      {"register read", [&](Status* s) { EXPECT_EQ(api().read32(0x40, s), 0xFFFFFFFFu); }},
      {"register write", [&](Status* s) { api().write32(0x40, 1, s); }},
      {"interrupt wait", [&](Status* s) { EXPECT_EQ(api().waitOnIrqs(1, 0, s), 0u); }},
      {"interrupt reservation", [&](Status* s) { api().reserveIrqContext(s); }},
  };
  for (const auto& [what, call] : calls) {
    // Every call starts from its own copy of the failed status, so one call cannot change the
    // status the next one sees.
    Status status = failed;
    call(&status);
    EXPECT_EQ(status.code, -1) << what;
    EXPECT_STREQ(status.file, "file") << what;
  }
  EXPECT_EQ(read, 0u);  // cleared before anything else
  EXPECT_EQ(remaining, 99);
  EXPECT_TRUE(handler->calls.empty());
  EXPECT_EQ(vqsim_requestLogSize(), 0u);
  // The handler's attribute 11 still holds 1, so the failed write of 2 never reached it.
  EXPECT_EQ(handler->u32[11], 1u);
}

}  // namespace
}  // namespace vqtest
