// Exceptions turned into platform statuses at the kit's boundaries.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <typeinfo>

#include "fpga/atomicfpxddk/boundary/ExceptionStatus.h"

namespace {

using nVQAPALS100::tStatus;

constexpr vqfpx::BoundarySite kSite{"boundary", "atomicfpxddk/Boundary", 77};

// A status exception with this code and elaboration text.
vqerr::Exception exceptionWith(int32_t code, const std::string& json) {
  vqerr::Exception error;
  error.status.setCode(code);
  if (!json.empty()) {
    EXPECT_NE(error.status.setJson(json.c_str()), nullptr);
  }
  return error;
}

TEST(ExceptionStatus, CopiesCodeAndLocation) {
  const vqerr::Exception error =
      exceptionWith(-61046, R"({"file":"atomicfpxddk/shared/Common","line":212,"component":"internal_sdi_hal24u"})");
  tStatus status;
  EXPECT_TRUE(vqfpx::copyExceptionStatus(error.status, &status));
  EXPECT_EQ(status.code, -61046);
  EXPECT_STREQ(status.component, "internal_");
  EXPECT_STREQ(status.file, "atomicfpxddk/shared/Common");
  EXPECT_EQ(status.line, 212u);
}

TEST(ExceptionStatus, CutsLongMembers) {
  // A 15-character component keeps its first 9.
  std::string file(130, 'f');
  for (int i = 0; i < 130; ++i) file[i] = static_cast<char>('a' + i % 26);
  tStatus status;
  vqfpx::copyExceptionStatus(
      exceptionWith(-1, R"({"component":"abcdefghijklmno","file":")" + file + R"(","line":5})").status, &status);
  EXPECT_STREQ(status.component, "abcdefghi");
  EXPECT_EQ(std::string(status.file), file.substr(30));

  // A cut that lands on a backslash starts after the run of backslashes.
  std::string escaped = file;
  escaped.replace(30, 2, "\\\\");  // characters 31 and 32: one escaped backslash
  tStatus cut;
  vqfpx::copyExceptionStatus(exceptionWith(-1, R"({"file":")" + escaped + R"("})").status, &cut);
  EXPECT_EQ(std::string(cut.file), escaped.substr(32));
  EXPECT_EQ(cut.line, 0u);
  EXPECT_STREQ(cut.component, "");
}

TEST(ExceptionStatus, KeepsAnErrorAlreadyThere) {
  tStatus status;
  status.setCode(-3, "first", "first.cpp", 9);
  vqfpx::copyExceptionStatus(exceptionWith(-4, R"({"file":"x","line":1})").status, &status);
  EXPECT_EQ(status.code, -3);
  EXPECT_STREQ(status.file, "first.cpp");
  EXPECT_EQ(status.line, 9u);

  tStatus clean;
  vqfpx::copyExceptionStatus(exceptionWith(0, R"({"file":"x","line":1})").status, &clean);
  EXPECT_EQ(clean.code, 0);
  EXPECT_STREQ(clean.file, "");
}

TEST(ExceptionStatus, BoundaryMapsEveryKindOfException) {
  const struct {
    const char* name;
    void (*raise)();
    int64_t code;
  } cases[] = {
      {"bad_alloc", [] { throw std::bad_alloc(); }, -52000},
      {"invalid_argument", [] { throw std::invalid_argument("x"); }, -52005},
      {"bad_cast", [] { throw std::bad_cast(); }, -52004},
      {"system_error", [] { throw std::system_error(std::make_error_code(std::errc::io_error)); }, -52008},
      {"runtime_error", [] { throw std::runtime_error("x"); }, -52003},
      {"anything", [] { throw 42; }, -52003},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tStatus status;
    vqfpx::reportExceptions(&status, kSite, c.raise);
    EXPECT_EQ(status.code, c.code);
    EXPECT_STREQ(status.component, "boundary");
    EXPECT_STREQ(status.file, "atomicfpxddk/Boundary");
    EXPECT_EQ(status.line, 77u);
    // Without a status the mapping is dropped; the call still runs.
    bool ran = false;
    vqfpx::reportExceptions(nullptr, kSite, [&] {
      ran = true;
      c.raise();
    });
    EXPECT_TRUE(ran);
  }
  tStatus untouched;
  vqfpx::reportExceptions(&untouched, kSite, [] {});
  EXPECT_EQ(untouched.code, 0);
}

TEST(ExceptionStatus, BoundaryCopiesStatusExceptions) {
  tStatus status;
  vqfpx::reportExceptions(&status, kSite, [] { throw exceptionWith(-63084, R"({"file":"io","line":3})"); });
  EXPECT_EQ(status.code, -63084);
  EXPECT_STREQ(status.file, "io");

  // A warning is copied, and the -52003 that follows replaces it.
  tStatus warned;
  vqfpx::reportExceptions(&warned, kSite, [] { throw exceptionWith(5, R"({"file":"io","line":3})"); });
  EXPECT_EQ(warned.code, -52003);
  EXPECT_EQ(warned.line, 77u);

  // The kit's own errors carry only their code: it is copied with an empty
  // location, which the -52003 that follows does not replace.
  tStatus codeOnly;
  vqfpx::reportExceptions(&codeOnly, kSite, [] { throw exceptionWith(-52006, ""); });
  EXPECT_EQ(codeOnly.code, -52006);
  EXPECT_STREQ(codeOnly.component, "");
  EXPECT_STREQ(codeOnly.file, "");
  EXPECT_EQ(codeOnly.line, 0u);

  // A status exception without a code leaves -52003.
  tStatus empty;
  vqfpx::reportExceptions(&empty, kSite, [] { throw vqerr::Exception(); });
  EXPECT_EQ(empty.code, -52003);
}

}  // namespace
