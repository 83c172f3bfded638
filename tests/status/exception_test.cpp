/*
 * Tests for the error layer: exceptions that carry a status code and a JSON elaboration, the
 * writer that adds ordered items to a translator section, scope objects that throw on exit,
 * conversion of the platform status record, engineering-notation formatting, and the exported-call
 * boundary that turns exceptions into codes. Each test builds a Status or raises an error, then
 * checks the code and the exact JSON text. The location kSite and the helper catchText are shared
 * by several tests.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "status/errors/Boundary.h"
#include "status/errors/Exception.h"
#include "status/vqapal/tStatus.h"

namespace {

using vqerr::ElaborationWriter;
using vqerr::Exception;
using vqerr::ExceptionBase;
using vqerr::Status;

// Location fields in the order file, line, component, error constant; the first test's JSON shows
// them written as error_constant, file, line, component.
constexpr vqerr::ErrorLocation kSite{"/src/site.cpp", 10, "vq8217hal", "vqapalerr_invalidParameter"};

// Returns the code and what() joined by one space, or "not thrown" if raise returns normally;
// anything not derived from ExceptionBase passes through uncaught.
std::string catchText(void (*raise)()) {
  try {
    raise();
  } catch (const ExceptionBase& error) {
    return std::to_string(error.status.code) + " " + error.what();
  }
  return "not thrown";
}

// The elaboration comes back through std::exception::what(), and the code is reached by casting
// the same object to ExceptionBase.
TEST(StatusException, ThrownErrorCarriesItsElaborationAndIsAStandardException) {
  try {
    vqerr::throwCode(-52005, &kSite);
  } catch (const std::exception& error) {
    EXPECT_STREQ(error.what(),
                 "{\"error_constant\":\"vqapalerr_invalidParameter\",\"file\":\"/src/site.cpp\",\"line\":10,"
                 "\"component\":\"vq8217hal\"}");
    const auto* base = dynamic_cast<const ExceptionBase*>(&error);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->status.code, -52005);
  }
  // VQERR_THROW records the macro's own file, so the comparison stops where the path begins: 7
  // characters of code and space plus 55 of JSON.
  EXPECT_EQ(catchText([] { VQERR_THROW(vqapalerr_resourceNotFound); }).substr(0, 62),
            "-52006 {\"error_constant\":\"vqapalerr_resourceNotFound\",\"file\":\"");
}

// Copying moves the JSON buffer pointer instead of duplicating it; the source ends with a null
// buffer and its what() reads as an empty string.
TEST(StatusException, CopyingHandsTheBufferOver) {
  Exception local;
  local.status.setCodeWithLocation(-52005, &kSite);
  char* buffer = local.status.json;
  Exception thrown(local);
  EXPECT_EQ(thrown.status.json, buffer);
  EXPECT_EQ(local.status.json, nullptr);
  EXPECT_STREQ(local.what(), "");
  // A const one hands its buffer over too.
  const Exception held(thrown);
  // Copying clears the source even when it is reached through a const reference.
  Exception again(held);
  EXPECT_EQ(again.status.json, buffer);
  EXPECT_EQ(held.status.json, nullptr);
}

TEST(StatusException, TranslatorItemsInOrder) {
  Status status;
  status.setCodeWithLocation(-52005, &kSite);
  // Each add returns a writer that is assigned back; the writer tests false once a step fails, and
  // later adds on a false writer write nothing.
  ElaborationWriter writer = vqerr::translatorWriter(status);
  writer = writer.addUsageString("kUsageTypeInvalidString", "a\tb");
  writer = writer.addUsageInt32("kUsageTypeMaxLength", -5);
  writer = writer.addUsageUInt32("kUsageTypeIndex", 4000000000u);
  writer = writer.addUsageUInt16("kUsageTypeDataInstance", 65535);
  // The expected text shows 64-bit integers quoted as strings, 32-bit ones as bare numbers, and
  // the 16-bit value labelled uint32_t.
  writer = writer.addUsageUInt64("kUsageTypeSize", 18446744073709551615ull);
  writer = writer.addUsageInt64("kUsageTypeOffset", -9000000000ll);
  // Doubles are written quoted in engineering notation with the float label: 1500 becomes
  // "1.500000e3", and a NaN becomes "NaN".
  writer = writer.addUsageDouble("kUsageTypeFrequency", 1500);
  ASSERT_TRUE(writer);

  ElaborationWriter again;
  // A second writer on the same status appends to the existing ordered_data array, so the NaN item
  // follows the frequency item.
  vqerr::addTranslatorInfo(&again, vqerr::kTranslatorName, status);
  ASSERT_TRUE(again.addUsageDouble("kUsageTypeNaN", std::nan("")));

  // Only the part from the translator key onward is compared, leaving out the location fields.
  const std::string tail = std::string(status.json).substr(std::string(status.json).find(",\"translator\""));
  EXPECT_EQ(tail,
            ",\"translator\":\"mxlator_vq8217HAL\",\"translator_info\":{\"is_debug\":\"0\",\"version\":1,"
            "\"ordered_data\":["
            "{\"type\":\"usage\",\"usage\":\"kUsageTypeInvalidString\",\"value\":\"a\\tb\",\"value_type\":\"string\"},"
            "{\"type\":\"usage\",\"usage\":\"kUsageTypeMaxLength\",\"value\":-5,\"value_type\":\"int32_t\"},"
            "{\"type\":\"usage\",\"usage\":\"kUsageTypeIndex\",\"value\":4000000000,\"value_type\":\"uint32_t\"},"
            "{\"type\":\"usage\",\"usage\":\"kUsageTypeDataInstance\",\"value\":65535,\"value_type\":\"uint32_t\"},"
            "{\"type\":\"usage\",\"usage\":\"kUsageTypeSize\",\"value\":\"18446744073709551615\","
            "\"value_type\":\"uint64_t\"},"
            "{\"type\":\"usage\",\"usage\":\"kUsageTypeOffset\",\"value\":\"-9000000000\",\"value_type\":\"int64_t\"},"
            "{\"type\":\"usage\",\"usage\":\"kUsageTypeFrequency\",\"value\":\"1.500000e3\",\"value_type\":\"float\"},"
            "{\"type\":\"usage\",\"usage\":\"kUsageTypeNaN\",\"value\":\"NaN\",\"value_type\":\"float\"}"
            "]}}");
}

// A section already owned by another translator makes the default writer false from the start, and
// the JSON stays byte for byte unchanged.
TEST(StatusException, AnotherTranslatorsSectionIsNeverOverwritten) {
  Status status;
  status.setCodeWithLocation(-52005, &kSite);
  ASSERT_TRUE(vqerr::translatorWriter(status, "other_translator").addComment("kept"));
  const std::string before = status.json;
  ElaborationWriter writer = vqerr::translatorWriter(status);
  EXPECT_FALSE(writer);
  EXPECT_FALSE(writer.addUsageInt32("dropped", 1));
  EXPECT_EQ(before, status.json);
}

// When translator_info exists without ordered_data, the is_debug, version and ordered_data header
// is inserted ahead of the keys already there.
TEST(StatusException, ExistingTranslatorInfoWithoutOrderedDataGetsHeaderFirst) {
  Status status;
  status.setJson("{\"translator\":\"mxlator_vq8217HAL\",\"translator_info\":{\"x\":1}}");
  ASSERT_TRUE(vqerr::translatorWriter(status).addElaboration("why"));
  EXPECT_STREQ(status.json,
               "{\"translator\":\"mxlator_vq8217HAL\",\"translator_info\":{\"is_debug\":\"0\",\"version\":1,"
               "\"ordered_data\":[{\"type\":\"elaboration\",\"usage\":\"why\"}],\"x\":1}}");
}

// Eight items of 300 characters exceed the first buffer; the tail check confirms the grown text
// still closes the item, the array and both objects.
TEST(StatusException, ItemsGrowTheBuffer) {
  Status status;
  status.setCodeWithLocation(-52005, &kSite);
  ElaborationWriter writer = vqerr::translatorWriter(status);
  const std::string value(300, 'x');
  for (int i = 0; i < 8; ++i) writer = writer.addUsageString("kUsageTypeInvalidString", value.c_str());
  ASSERT_TRUE(writer);
  EXPECT_GE(status.capacity, 4096u);
  const std::string text = status.json;
  EXPECT_EQ(text.substr(text.size() - 5), "\"}]}}");
  EXPECT_EQ(status.json[status.capacity - 1], 'J');
}

// Memory running out while the items are made leaves the elaboration
// shorter and the code as raised; any other failure of the items goes on.
TEST(StatusException, ItemsThatRunOutOfMemoryEndTheElaborationButKeepTheCode) {
  // throwWithItems fills the elaboration through the callback and then throws the code; a
  // bad_alloc inside the callback ends the items but keeps what was written, closed.
  try {
    vqerr::throwWithItems(-52005, &kSite, [](ElaborationWriter writer) {
      writer = writer.addElaboration("first");
      throw std::bad_alloc();
    });
  } catch (const ExceptionBase& error) {
    EXPECT_EQ(error.status.code, -52005);
    const std::string text = error.status.json;
    EXPECT_NE(text.find("{\"type\":\"elaboration\",\"usage\":\"first\"}]"), std::string::npos) << text;
  } catch (const std::bad_alloc&) {
    ADD_FAILURE() << "memory full in place of the code";
  }
  // Any other exception from the callback propagates in place of the coded error.
  EXPECT_THROW(vqerr::throwWithItems(-52005, &kSite, [](ElaborationWriter) { throw std::logic_error("items"); }),
               std::logic_error);
}

// The scope throws from its destructor only for a negative code; a positive code passes, and
// during unwinding the first exception is kept rather than replaced.
TEST(ThrowingStatus, ThrowsErrorsOnlyAndNeverDuringUnwinding) {
  EXPECT_EQ(catchText([] {
              vqerr::ThrowingStatus scope;
              scope.status.setCodeWithLocation(-52005, &kSite);
            }).substr(0, 7),
            "-52005 ");
  EXPECT_NO_THROW({
    vqerr::ThrowingStatus scope;
    scope.status.setCode(1073385490);
  });
  try {
    vqerr::ThrowingStatus scope;
    scope.status.setCode(-52005);
    throw std::runtime_error("first");
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "first");
  }
}

// A default record and a positive code both count as success; a negative code becomes an error
// whose JSON has file, line and component but no error constant.
TEST(ThrowIfFailed, ConvertsThePlatformRecord) {
  nVQAPALS100::tStatus record;
  EXPECT_NO_THROW(vqerr::throwIfFailed(record));
  record.setCode(5, "vq8217hal", "x.cpp", 1);
  EXPECT_NO_THROW(vqerr::throwIfFailed(record));

  nVQAPALS100::tStatus full;
  full.setCode(-52008, "vq8217hal", "/k/proxy.cpp", 77);
  try {
    vqerr::throwIfFailed(full);
    FAIL();
  } catch (const ExceptionBase& error) {
    EXPECT_EQ(error.status.code, -52008);
    EXPECT_STREQ(error.what(), "{\"file\":\"/k/proxy.cpp\",\"line\":77,\"component\":\"vq8217hal\"}");
  }

  nVQAPALS100::tStatus shortRecord;
  // A size of 16 leaves only the code to be used, so the elaboration is empty.
  shortRecord.size = 16;
  shortRecord.code = -52003;
  try {
    vqerr::throwIfFailed(shortRecord);
    FAIL();
  } catch (const ExceptionBase& error) {
    EXPECT_EQ(error.status.code, -52003);
    EXPECT_STREQ(error.what(), "");
  }
}

// The exponent is a multiple of three, chosen before rounding: 999.9999 at precision 2 stays
// "1000.00" rather than moving to e3, and -0.25 becomes "-250.0e-3".
TEST(FormatEngineering, ScalesBeforeRounding) {
  struct Case {
    double value;
    int precision;
    const char* text;
  };
  const Case cases[] = {
      {1500, 6, "1.500000e3"}, {2000000, 6, "2.0e6"},   {1, 6, "1.0"},         {-0.25, 6, "-250.0e-3"},
      {0, 6, "0.0"},           {999.9999, 2, "1000.00"}, {0.0015, 3, "1.500e-3"},
  };
  for (const Case& c : cases) {
    char text[64];
    vqerr::formatEngineering(text, sizeof text, c.precision, c.value);
    EXPECT_STREQ(text, c.text) << c.value;
  }
  char text[64];
  vqerr::formatEngineering(text, sizeof text, 6, std::numeric_limits<double>::quiet_NaN());
  EXPECT_STREQ(text, "-nan");  // a NaN takes the minus sign and passes the scaling untouched
}

// ---- the exported-call boundary ------------------------------------------------

struct Session {
  // Interface the boundary resolves a handle to before running the caller's lambda.
  virtual ~Session() = default;
  virtual void run(int what) = 0;
};

// run throws a different kind of exception for each of 1 to 4 and counts a call otherwise, so the
// tests can tell whether it ran.
struct ThrowingSession final : Session {
  void run(int what) override {
    switch (what) {
      case 1:
        VQERR_THROW(vqapalerr_resourceNotFound);
      case 2:
        throw std::bad_alloc();
      case 3:
        throw std::runtime_error("x");
      case 4:
        throw 42;
      default:
        calls++;
    }
  }
  int calls = 0;
};

TEST(Boundary, Int32FamiliesTurnEveryExceptionIntoItsCode) {
  ThrowingSession session;
  // The session lives on the stack, so the shared pointer's deleter does nothing.
  void* handle = vqerr::boundary::openOwnedHandle(vqerr::boundary::handleKind<Session>(), static_cast<Session*>(&session),
                                                   std::shared_ptr<void>(&session, [](void*) {}));
  // Success is 0, a coded error keeps its code, bad_alloc gives -52000, and any other exception,
  // standard or not, gives -52003.
  const std::pair<int, int32_t> cases[] = {{0, 0}, {1, -52006}, {2, -52000}, {3, -52003}, {4, -52003}};
  for (const auto& [caseWhat, code] : cases) {
    const int what = caseWhat;  // lambdas take copies, not the bindings
    EXPECT_EQ(vqerr::boundary::invoke<Session>(handle, [&](Session& s) { s.run(what); }), code) << what;
  }
  EXPECT_EQ(session.calls, 1);
  // A null handle returns -52005 without running the lambda, which the unchanged call count shows.
  EXPECT_EQ(vqerr::boundary::invoke<Session>(nullptr, [&](Session& s) { s.run(0); }), -52005);
  EXPECT_EQ(session.calls, 1);
  vqerr::boundary::closeHandle(handle);
}

TEST(Boundary, StatusFamiliesMergeIntoTheCallersStatus) {
  ThrowingSession session;
  void* handle = vqerr::boundary::openOwnedHandle(vqerr::boundary::handleKind<Session>(), static_cast<Session*>(&session),
                                                   std::shared_ptr<void>(&session, [](void*) {}));

  Status fresh;
  // A success status takes both the code and the elaboration of the thrown error.
  vqerr::boundary::invokeWithStatus<Session>(handle, &fresh, [](Session& s) { s.run(1); });
  EXPECT_EQ(fresh.code, -52006);
  EXPECT_NE(std::strstr(fresh.json, "\"error_constant\":\"vqapalerr_resourceNotFound\""), nullptr);

  Status earlier;
  earlier.setCodeWithLocation(-52008, &kSite);
  const std::string first = earlier.json;
  // An error already in the status wins: its code and JSON stay as they were.
  vqerr::boundary::invokeWithStatus<Session>(handle, &earlier, [](Session& s) { s.run(1); });
  EXPECT_EQ(earlier.code, -52008);
  EXPECT_EQ(first, earlier.json);

  Status warned;
  warned.setCodeWithLocation(7, &kSite);
  // A warning code is replaced by the new error.
  vqerr::boundary::invokeWithStatus<Session>(handle, &warned, [](Session& s) { s.run(1); });
  EXPECT_EQ(warned.code, -52006);
  EXPECT_NE(std::strstr(warned.json, "vqapalerr_resourceNotFound"), nullptr);

  const std::pair<int, int32_t> plain[] = {{2, -52000}, {3, -52003}, {4, -52003}};
  for (const auto& [caseWhat, code] : plain) {
    const int what = caseWhat;  // lambdas take copies, not the bindings
    Status status;
    vqerr::boundary::invokeWithStatus<Session>(handle, &status, [&](Session& s) { s.run(what); });
    EXPECT_EQ(status.code, code);
    EXPECT_EQ(status.json, nullptr);
  }

  Status nullHandle;
  vqerr::boundary::invokeWithStatus<Session>(nullptr, &nullHandle, [](Session& s) { s.run(0); });
  EXPECT_EQ(nullHandle.code, -52005);
  EXPECT_NE(std::strstr(nullHandle.json, "\"component\":\"vq8217hal\""), nullptr);

  // A null status does nothing at all, even with a null handle.
  vqerr::boundary::invokeWithStatus<Session>(nullptr, nullptr, [](Session& s) { s.run(0); });
  // callQuietly swallows even a non-standard exception.
  vqerr::boundary::callQuietly([] { throw 1; });
  vqerr::boundary::closeHandle(handle);
}

}  // namespace
