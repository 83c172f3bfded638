// Run-time library loader: loads, symbol look-ups and their elaborations.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "status/errors/Status.h"
#include "status/vqdynlib/vqdynlib.h"

namespace {

// RTLD_NOW resolves every symbol while loading, so a library with an unresolved dependency fails
// inside vqdynlib_load rather than at a later call.
constexpr int kFlags = RTLD_NOW | RTLD_GLOBAL;
// Library paths given by the build. The first library defines kSymbol as a function returning 42,
// as the resolving test checks; the second library does not define it.
constexpr const char* kWithSymbol = VQDYNLIB_TEST_WITH_SYMBOL;
constexpr const char* kWithoutSymbol = VQDYNLIB_TEST_WITHOUT_SYMBOL;
constexpr const char* kSymbol = "vqdynlibTestAnswer";

// The members every loader failure starts with, as a pattern.
const std::string kLocationPattern =
    R"(\{"error_constant":"vqapalerr_invalidParameter","file":"[^"]*dynload\.cpp","line":[0-9]+,)"
    R"("component":"internal_sdi_hal24u",)";

// RTLD_NOLOAD returns a handle only if the library is already resident and never loads it. The
// handle it returns adds a reference, so it is closed at once and the check leaves the load count
// as it was.
bool isLoaded(const char* path) {
  void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

TEST(LibraryLoader, MissingLibraryNamesThePathAndTheLoaderMessage) {
  vqerr::Status status;
  EXPECT_EQ(vqdynlib_load("libvq-no-such-library.so.7", kFlags, &status), nullptr);
  EXPECT_EQ(status.code, -52005);
  EXPECT_TRUE(std::regex_match(
      status.text(),
      std::regex(kLocationPattern +
                 R"("vqdynlib_debug":\{"debug":"failed to vqdynlib_load library","path":"libvq-no-such-library\.so\.7"\},)"
                 R"("internal_error":\{"api":"dlerror","string":"[^"]*libvq-no-such-library\.so\.7[^"]*"\}\})")))
      << status.text();
  // dlerror clears its message when it is read, so a null result here shows the loader read the
  // message itself while building the report.
  EXPECT_EQ(dlerror(), nullptr) << "the loader's error state is cleared after the report";
}

TEST(LibraryLoader, LibraryWithTheSymbolLoadsAndResolves) {
  vqerr::Status status;
  void* handle = vqdynlib_load(kWithSymbol, kFlags, &status);
  ASSERT_NE(handle, nullptr) << status.text();
  // The symbol's address is cast to a function that takes no arguments and returns int, to match
  // the library's definition.
  auto* answer = reinterpret_cast<int (*)()>(vqdynlib_getSymbol(handle, kSymbol, &status));
  ASSERT_NE(answer, nullptr) << status.text();
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(status.code, 0);
  // A successful look-up leaves the status at code 0 and allocates no JSON report.
  EXPECT_EQ(status.json, nullptr);
  EXPECT_EQ(vqdynlib_unload(handle), 0);
}

TEST(LibraryLoader, MissingSymbolNamesTheSymbolAndTheLoaderMessage) {
  vqerr::Status status;
  void* handle = vqdynlib_load(kWithoutSymbol, kFlags, &status);
  ASSERT_NE(handle, nullptr) << status.text();
  EXPECT_EQ(vqdynlib_getSymbol(handle, kSymbol, &status), nullptr);
  EXPECT_EQ(status.code, -52005);
  EXPECT_TRUE(std::regex_match(
      status.text(),
      std::regex(kLocationPattern +
                 R"("vqdynlib_debug":\{"debug":"failed to get symbol","vqdynlib_symbol":"vqdynlibTestAnswer"\},)"
                 R"("internal_error":\{"api":"dlerror","string":"[^"]*vqdynlibTestAnswer[^"]*"\}\})")))
      << status.text();
  EXPECT_EQ(dlerror(), nullptr);
  EXPECT_EQ(vqdynlib_unload(handle), 0);
}

TEST(LibraryLoader, StatusHoldingAnErrorAttemptsNothing) {
  // This needs every earlier test to have unloaded the library; otherwise the isLoaded check after
  // the refused load would prove nothing.
  ASSERT_FALSE(isLoaded(kWithSymbol)) << "an earlier test left the library loaded";
  vqerr::Status status;
  // A negative code counts as an error, so the load below must return null without calling the
  // loader at all.
  status.setCode(-50003);
  EXPECT_EQ(vqdynlib_load(kWithSymbol, kFlags, &status), nullptr);
  EXPECT_FALSE(isLoaded(kWithSymbol));

  // The symbol exists, yet nothing is looked up; the first error stays alone.
  vqerr::Status fresh;
  void* handle = vqdynlib_load(kWithSymbol, kFlags, &fresh);
  ASSERT_NE(handle, nullptr);
  // The status still holds -50003, so both look-ups return null, the existing symbol included. The
  // code stays -50003 and no report is added.
  EXPECT_EQ(vqdynlib_getSymbol(handle, kSymbol, &status), nullptr);
  EXPECT_EQ(vqdynlib_getSymbol(handle, "noSuchSymbol", &status), nullptr);
  EXPECT_EQ(status.code, -50003);
  EXPECT_EQ(status.json, nullptr);
  EXPECT_EQ(vqdynlib_unload(handle), 0);
}

TEST(LibraryLoader, WarningStatusStillLoadsAndAFailureTakesPrecedence) {
  vqerr::Status status;
  // A positive code is a warning, not an error: the load goes ahead and the warning is kept. A
  // later failure then replaces it with -52005 and a report.
  status.setCode(52001);
  void* handle = vqdynlib_load(kWithSymbol, kFlags, &status);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(status.code, 52001);
  EXPECT_EQ(vqdynlib_getSymbol(handle, "noSuchSymbol", &status), nullptr);
  EXPECT_EQ(status.code, -52005);
  EXPECT_NE(std::string(status.text()).find("\"vqdynlib_symbol\":\"noSuchSymbol\""), std::string::npos);
  EXPECT_EQ(vqdynlib_unload(handle), 0);
}

TEST(LibraryLoader, NullStatusLosesOnlyTheReport) {
  vqerr::Status status;
  void* handle = vqdynlib_load(kWithSymbol, kFlags, &status);
  ASSERT_NE(handle, nullptr);
  // With a null status the failed look-up still returns null; only the report is lost.
  EXPECT_EQ(vqdynlib_getSymbol(handle, "noSuchSymbol", nullptr), nullptr);
  EXPECT_EQ(vqdynlib_unload(handle), 0);
}

}  // namespace
