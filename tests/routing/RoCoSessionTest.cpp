// The route session over the route library stand-in: loading, the library
// sessions it opens, and how library failures reach the caller.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "routing/RoutingHALImpl/RoCoSession.h"
#include "status/errors/Exception.h"
#include "tests/routing/RouteStandIn.h"

namespace {

using Lines = std::vector<std::string>;
using vqtest::RouteStandIn;

constexpr const char* kSource = "/vqsim0/PFI0";
constexpr const char* kDestination = "/vqsim0/ai/0/StartTrigger";

// The status exception that the call raises (code 0 when none).
struct Raised {
  // Stays 0, with empty json, when the call returned normally.
  int32_t code = 0;
  std::string json;
  const char* text() const { return json.c_str(); }
};
template <class Call>
Raised thrown(Call&& call) {
  try {
    call();
  } catch (const vqerr::ExceptionBase& error) {
    // The status text is copied into a std::string, so it stays readable after the exception is
    // gone.
    return {error.status.code, error.status.text()};
  }
  return {};
}

class RoCoSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { standIn = &RouteStandIn::present(); }
  const RouteStandIn* standIn = nullptr;
};

TEST_F(RoCoSessionTest, OpensTheMainSessionOnFirstUseAndClosesItLast) {
  {
    rocout::RoCoSession session;
    EXPECT_EQ(session.loadStatus().code, 0);
    // Construction alone makes no library call: the main session s1 is created on the first route
    // operation and destroyed with the RoCoSession.
    EXPECT_TRUE(standIn->calls().empty());  // nothing opened yet
    const uint32_t route = session.calculateRoute(kSource, kDestination, nullptr);
    session.reserveRoute(route);
    session.programRoute(route);
  }
  EXPECT_EQ(standIn->calls(),
            (Lines{"createSession s1", "calculateRoute s1 /vqsim0/PFI0 /vqsim0/ai/0/StartTrigger r1",
                   "reserveRoute s1 r1", "programRoute s1 r1", "destroySession s1"}));
  EXPECT_EQ(standIn->openObjectCount(), 0u);

  // A session that never opened a library session destroys none.
  standIn->clearCallLog();
  { rocout::RoCoSession unused; }
  EXPECT_TRUE(standIn->calls().empty());
}

TEST_F(RoCoSessionTest, EveryDeviceResetGetsAFreshResetSession) {
  {
    rocout::RoCoSession session;
    // A complete with no pending reset runs in a session made and destroyed just for it. Each
    // initiate destroys the previous reset session and makes a new one. The complete that follows
    // reuses the pending s3, resetTerminal gets its own s4, and s3 is destroyed only when the
    // RoCoSession goes.
    session.completeDeviceReset("vqsim0");  // makes its own reset session
    session.initiateDeviceReset("vqsim0");
    session.initiateDeviceReset("vqsim0");
    session.completeDeviceReset("vqsim0");
    session.resetTerminal(kSource, "default");
  }
  EXPECT_EQ(standIn->calls(),
            (Lines{"createSession s1", "completeDeviceReset s1 vqsim0", "destroySession s1", "createSession s2",
                   "initiateDeviceReset s2 vqsim0", "destroySession s2", "createSession s3",
                   "initiateDeviceReset s3 vqsim0", "completeDeviceReset s3 vqsim0", "createSession s4",
                   "resetTerminal s4 /vqsim0/PFI0 default", "destroySession s4", "destroySession s3"}));
}

TEST_F(RoCoSessionTest, LibraryFailuresKeepTheirCodeAndTextAndWarningsAreDropped) {
  rocout::RoCoSession session;
  // A negative code makes reserveRoute fail, and the caller sees -89104 unchanged.
  ASSERT_EQ(standIn->failCall("vqrocoapi_reserveRoute", 0, -89104), 0);
  const uint32_t route = session.calculateRoute(kSource, kDestination, nullptr);
  const Raised failure = thrown([&] { session.reserveRoute(route); });
  EXPECT_EQ(failure.code, -89104);
  EXPECT_NE(std::strstr(failure.text(), "\"vqroco_debug\""), nullptr) << failure.text();

  ASSERT_EQ(standIn->failCall("vqrocoapi_calculateRoute", 0, 7), 0);
  // A positive code is a warning: calculateRoute still returns the next route number, 2, with
  // nothing raised.
  EXPECT_EQ(session.calculateRoute(kSource, "/vqsim0/PFI1", nullptr), 2u);

  // A failed library session is not kept: the next operation tries again.
  rocout::RoCoSession other;
  ASSERT_EQ(standIn->failCall("vqrocoapi_createSession", 0, -52000), 0);
  // The createSession failure is raised as is. The retry then creates s2, because the failed
  // attempt kept no session.
  EXPECT_EQ(thrown([&] { other.destroyRoute(1); }).code, -52000);
  standIn->clearCallLog();
  EXPECT_EQ(thrown([&] { other.destroyRoute(1); }).code, VQROCOSIM_INVALID_PARAMETER);
  EXPECT_EQ(standIn->calls(), (Lines{"createSession s2", "destroyRoute s2 r1 -> -52005"}));
}

TEST_F(RoCoSessionTest, TheTerminalWalkListsTheDevicesTerminalsAndDestroysItsContainer) {
  rocout::RoCoSession session;
  std::vector<std::string> names;
  {
    const rocout::DeviceTerminals terminals(session, "VQSIM0");
    for (rocout::DeviceTerminalCursor cursor(terminals, session); !cursor.atEnd(); cursor.next()) {
      names.push_back(cursor.name());
    }
    // The main session and the terminal container are both open while terminals lives.
    EXPECT_EQ(standIn->openObjectCount(), 2u);  // session and container
  }
  // Leaving the scope destroys the container; the main session stays open until session goes.
  EXPECT_EQ(standIn->openObjectCount(), 1u);
  // Four terminals plus 42 each under ai/0 and ao/0, 88 in all.
  ASSERT_EQ(names.size(), 4u + 2 * 42);
  EXPECT_EQ(names[0], "PFI0");
  EXPECT_EQ(names[4], "ai/0/StartTrigger");

  EXPECT_EQ(thrown([&] { rocout::DeviceTerminals missing(session, "Other"); }).code, VQROCOSIM_UNKNOWN_DEVICE);
}

TEST_F(RoCoSessionTest, ANullNameTextReadsAsEmptyAndAnyOtherTextIsCopied) {
  rocout::RoCoSession session;
  const rocout::DeviceTerminals terminals(session, "vqsim0");
  rocout::DeviceTerminalCursor cursor(terminals, session);
  constexpr const char* kGetString = "vqrocoapi_TerminalIterator_getStringAttribute";
  const struct {
    const char* what;
    bool nullText;
    int32_t code;  // of the library's status
    const char* name;
  } cases[] = {
      {"null text", true, 0, ""},
      {"null text with a warning", true, 5, ""},
      {"text with a warning", false, 5, "PFI0"},
      {"text", false, 0, "PFI0"},
  };
  // The cursor is never advanced, so every name() re-reads the first terminal, PFI0. A null text
  // reads as "" whether the status is 0 or the warning 5.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.nullText) {
      ASSERT_EQ(standIn->answerNullText(0, c.code), 0);
    } else if (c.code != 0) {
      ASSERT_EQ(standIn->failCall(kGetString, 0, c.code), 0);
    }
    EXPECT_EQ(cursor.name(), c.name);
  }
}

// ---- in a fresh process: the stand-in is not loaded there, and the
// executable's run path does not reach it.

enum ChildCheck : int {
  // When the library is reachable by name, only this bit is returned and nothing else is checked,
  // since the missing-library case cannot happen.
  kReachable = 1,  // the environment provides the library by name
  kLoad = 2,       // the load status
  kRaised = 4,     // what the operations raised
  kLibrary = 8,    // calls the stand-in saw
  kStandIn = 16,   // the stand-in variant could not be loaded by path
};
constexpr const char* kChildCheckBits =
    "exit code bits: 1 the library is reachable by name (LD_LIBRARY_PATH?), 2 load status, 4 raised codes, "
    "8 library calls, 16 stand-in variant not found";

// Every main- and reset-session operation, and the attributes, raise the
// load failure unchanged, however often they are tried.
bool raisesLoadFailure(rocout::RoCoSession& session, const char* needle) {
  // Stays true only if every call, on both passes, raises -52005 with the needle in its text; the
  // second pass shows a failed load is not retried into success.
  bool all = true;
  const auto check = [&](auto&& call) {
    const Raised status = thrown(call);
    all = all && status.code == -52005 && std::strstr(status.text(), needle) != nullptr;
  };
  for (int attempt = 0; attempt < 2; ++attempt) {
    check([&] { session.calculateRoute(kSource, kDestination, nullptr); });
    check([&] { session.programRoute(1); });
    check([&] { session.initiateDeviceReset("vqsim0"); });
    check([&] { session.completeDeviceReset("vqsim0"); });
    check([&] { session.getTerminalNamesAndAttributesForDevice("vqsim0", {}); });
  }
  return all;
}

int checkMissingLibrary() {
  if (vqtest::routeLibraryReachable()) return kReachable;
  int failed = 0;
  rocout::RoCoSession session;
  // The load status must be -52005 and its text must contain "vqdynlib_debug".
  if (session.loadStatus().code != -52005 || std::strstr(session.loadStatus().text(), "vqdynlib_debug") == nullptr) {
    failed |= kLoad;
  }
  if (!raisesLoadFailure(session, "libvqrocoapi.so.1")) failed |= kRaised;
  if (thrown([&] { session.RouteAttributes_new(); }).code != -52005) failed |= kRaised;
  return failed;
}

int checkLibraryWithoutShowRoute() {
  if (vqtest::routeLibraryReachable()) return kReachable;
  // This variant lacks vqrocoapi_showRoute; when it cannot be loaded, kStandIn is returned on its
  // own.
  const RouteStandIn standIn = RouteStandIn::load("libvqrocoapi_partial.so");
  if (!standIn.ready()) return kStandIn;
  int failed = 0;
  {
    rocout::RoCoSession session;
    if (std::strstr(session.loadStatus().text(), "\"vqrocoapi_showRoute\"") == nullptr) failed |= kLoad;
    if (!raisesLoadFailure(session, "\"vqrocoapi_showRoute\"")) failed |= kRaised;
  }
  if (standIn.callLogSize() != 0) failed |= kLibrary;  // no library session, none destroyed
  return failed;
}

class RoCoLoadingTest : public ::testing::Test {
 protected:
  // The threadsafe style runs the child as a fresh process of the test binary, so nothing from
  // earlier tests is loaded in it.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(RoCoLoadingTest, AMissingLibraryFailsEveryOperationThatNeedsIt) {
  // The child exits with the OR of its failed check bits, so any non-zero exit names the failing
  // checks through kChildCheckBits.
  EXPECT_EXIT(std::exit(checkMissingLibrary()), ::testing::ExitedWithCode(0), "") << kChildCheckBits;
}

TEST_F(RoCoLoadingTest, ALibraryMissingOneEntryIsRefusedForEveryOperation) {
  EXPECT_EXIT(std::exit(checkLibraryWithoutShowRoute()), ::testing::ExitedWithCode(0), "") << kChildCheckBits;
}

}  // namespace
