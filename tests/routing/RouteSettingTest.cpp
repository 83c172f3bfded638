// Route settings over the route library stand-in: how names are qualified
// and keyed, and which library calls each pass makes.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "routing/RoutingHALImpl/RouteSetting.h"
#include "status/errors/Exception.h"
#include "tests/routing/RouteStandIn.h"

namespace {

using Lines = std::vector<std::string>;
using rocout::RouteSetting;
using vqtest::RouteStandIn;

// Device token for the fixture's setting, so short names become "/vqsim0/ai/0/<name>", as the
// expected call lines show.
constexpr const char* kToken = "vqsim0/ai/0";

// Collects only the texts of the wanted destinations, dropping their keys, in the container's own
// order, which the tests compare against key order.
std::vector<std::string> wantedTexts(const RouteSetting& setting) {
  std::vector<std::string> texts;
  for (const auto& [key, text] : setting.wantedDestinations()) texts.push_back(text);
  return texts;
}

TEST(RouteNames, ShortNamesAreQualifiedWithTheDeviceTokenAndKeysFoldCase) {
  rocout::RoCoSession session;
  // The token has no leading slash; qualification adds one, as the "/Rx1/ai/0/..." results show.
  RouteSetting setting(session, "Rx1/ai/0");
  const struct {
    const char* source;
    const char* qualified;
  } sources[] = {{"  PFI0\t", "/Rx1/ai/0/PFI0"}, {"/ab", "/Rx1/ai/0//ab"}, {"/abc", "/Rx1/ai/0//abc"},
                 {"/a/b", "/a/b"},             {" \r\n", ""},             {"", ""}};
  // Names are trimmed first. A name counts as full only with a second slash: "/ab" is still
  // prefixed and keeps its own slash, giving "/Rx1/ai/0//ab", while "/a/b" passes unchanged. Blank
  // and empty text give an empty source.
  for (const auto& c : sources) {
    setting.setSource(c.source);
    EXPECT_EQ(setting.requestedSource(), c.qualified) << c.source;
  }

  // Destinations are split on commas, then trimmed and qualified one by one; the empty item
  // between the two commas is dropped.
  setting.setDestinations(" a , ,b ");
  EXPECT_EQ(wantedTexts(setting), (std::vector<std::string>{"/Rx1/ai/0/a", "/Rx1/ai/0/b"}));
  setting.setDestinations("/X/A,/x/a");
  EXPECT_EQ(wantedTexts(setting), (std::vector<std::string>{"/X/A"}));  // the first of one key wins
  // An empty list clears every wanted destination rather than keeping the last set.
  setting.setDestinations("");
  EXPECT_TRUE(setting.wantedDestinations().empty());

  // Keys fold case, so names that differ only in letter case share one key.
  EXPECT_EQ(rocout::foldedKey("/Rx1/PFI0"), rocout::foldedKey("/rx1/pfi0"));
  // Folding reaches beyond ASCII: these two byte spellings must give the same key.
  EXPECT_EQ(rocout::foldedKey("/\xC3\x84/STRASSE"), rocout::foldedKey("/\xC3\xA4/stra\xC3\x9F" "e"));
  // Sequences cut short by the end of the text, and stray bytes, read nothing beyond it.
  for (const char* odd : {"\xC3", "/a\xE2\x82", "\xF0\x9F\x98", "\x80\xFF"}) {
    // Each such input must still give a nonempty key.
    EXPECT_FALSE(rocout::foldedKey(odd).empty()) << odd;
  }
}

class RouteSettingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    standIn = &RouteStandIn::present();
    session = std::make_unique<rocout::RoCoSession>();
    setting = std::make_unique<RouteSetting>(*session, kToken);
  }
  // The setting goes before the session it was built over; only once both are gone can the
  // open-object count be expected to be zero.
  void TearDown() override {
    setting.reset();
    session.reset();
    EXPECT_EQ(standIn->openObjectCount(), 0u);  // every route, attributes object and session gone
  }

  // One apply as the routing session runs it.
  void apply() {
    // Release runs first, so tear-downs of unwanted routes come before any new route is made.
    setting->releaseUnwantedRoutes();
    setting->applyRoutes();
  }
  // Applies source -> destinations and forgets the calls it made.
  void applied(const char* source, const char* destinations) {
    setting->setSource(source);
    setting->setDestinations(destinations);
    apply();
    // Clearing the log leaves only the calls of the step the test is about.
    standIn->clearCallLog();
  }

  const RouteStandIn* standIn = nullptr;
  std::unique_ptr<rocout::RoCoSession> session;
  std::unique_ptr<RouteSetting> setting;
};

TEST_F(RouteSettingTest, ApplyMakesEachRouteInOneStepAndOnlyWhenAsked) {
  setting->setSource("DoneEvent");
  setting->setDestinations("/vqsim0/PFI1, StartTrigger");
  // Recording source and destinations calls nothing; the work waits for apply.
  EXPECT_TRUE(standIn->calls().empty());
  apply();
  // Each route gets its own attributes object, set to target state 2 before calculateRoute, and
  // the session is created once, at the first route. StartTrigger comes first because, after
  // folding, "ai" sorts before "PFI1" whichever case it folds to.
  EXPECT_EQ(standIn->takeCalls(),
            (Lines{"RouteAttributes_new a1", "RouteAttributes_setCalculationTargetState a1 2", "createSession s1",
                   "calculateRoute s1 /vqsim0/ai/0/DoneEvent /vqsim0/ai/0/StartTrigger a1 r1 programmed",
                   "RouteAttributes_new a2", "RouteAttributes_setCalculationTargetState a2 2",
                   "calculateRoute s1 /vqsim0/ai/0/DoneEvent /vqsim0/PFI1 a2 r2 programmed"}));  // in key order
  // The applied source is the qualified name, not the text as set.
  EXPECT_EQ(setting->appliedSource(), "/vqsim0/ai/0/DoneEvent");
  // Nothing changed, nothing to do.
  apply();
  // A second apply with unchanged wishes makes no library call.
  EXPECT_TRUE(standIn->calls().empty());
}

TEST_F(RouteSettingTest, TornDownRoutesStayCalculatedAndAreProgrammedAgainWithoutCalculating) {
  applied("/vqsim0/PFI0", "/vqsim0/ai/0/StartTrigger");
  // Disconnect unprograms, unreserves and resets the destination terminal to its default, in that
  // order, but keeps the calculated route.
  setting->disconnect();
  EXPECT_EQ(standIn->takeCalls(), (Lines{"unprogramRoute s1 r1", "unreserveRoute s1 r1",
                                         "resetTerminal s1 /vqsim0/ai/0/StartTrigger default"}));
  EXPECT_EQ(standIn->routeCount(VQROCOSIM_CALCULATED), 1u);
  // The kept route is reserved and programmed again, with no new attributes object and no
  // calculation.
  apply();
  EXPECT_EQ(standIn->takeCalls(), (Lines{"reserveRoute s1 r1", "programRoute s1 r1"}));

  // The same source in other letters keeps its routes; only a new destination is made.
  setting->setSource("/VQSIM0/pfi0");
  // "starttrigger" matches the kept route by folded key, so only ReferenceTrigger is new; its
  // calculation passes the source as written, "/VQSIM0/pfi0".
  setting->setDestinations("/vqsim0/ai/0/starttrigger, /vqsim0/ai/0/ReferenceTrigger");
  apply();
  EXPECT_EQ(standIn->takeCalls(),
            (Lines{"RouteAttributes_new a2", "RouteAttributes_setCalculationTargetState a2 2",
                   "calculateRoute s1 /VQSIM0/pfi0 /vqsim0/ai/0/ReferenceTrigger a2 r2 programmed"}));
}

TEST_F(RouteSettingTest, ChangingTheSourceTearsTheOldRoutesDownAndKeepsThemForLater) {
  applied("/vqsim0/PFI0", "/vqsim0/ai/0/StartTrigger");
  // A new source tears the old route down before making the new one, and r1 is not destroyed.
  setting->setSource("/vqsim0/PFI1");
  apply();
  EXPECT_EQ(standIn->takeCalls(),
            (Lines{"unprogramRoute s1 r1", "unreserveRoute s1 r1", "resetTerminal s1 /vqsim0/ai/0/StartTrigger default",
                   "RouteAttributes_new a2", "RouteAttributes_setCalculationTargetState a2 2",
                   "calculateRoute s1 /vqsim0/PFI1 /vqsim0/ai/0/StartTrigger a2 r2 programmed"}));
  setting->setSource("/vqsim0/PFI0");
  // Going back to PFI0 tears r2 down and reuses r1 without calculating it again.
  apply();
  EXPECT_EQ(standIn->takeCalls(), (Lines{"unprogramRoute s1 r2", "unreserveRoute s1 r2",
                                         "resetTerminal s1 /vqsim0/ai/0/StartTrigger default", "reserveRoute s1 r1",
                                         "programRoute s1 r1"}));
  // Dropping a destination tears only its route down.
  setting->setDestinations("");
  apply();
  EXPECT_EQ(standIn->routeCount(VQROCOSIM_PROGRAMMED), 0u);
  // An empty source makes nothing and keeps the applied one.
  setting->setSource("  ");
  setting->setDestinations("/vqsim0/PFI3");
  apply();
  EXPECT_EQ(setting->appliedSource(), "/vqsim0/PFI0");
  EXPECT_EQ(standIn->routeCount(VQROCOSIM_PROGRAMMED), 0u);
}

TEST_F(RouteSettingTest, AFailedReprogramIsNotReportedTheRouteIsMadeAnew) {
  applied("/vqsim0/PFI0", "/vqsim0/ai/0/StartTrigger");
  setting->disconnect();
  standIn->clearCallLog();
  // With programRoute set to fail, reusing r1 fails quietly: r1 and its attributes are destroyed
  // and the route is calculated anew as r2.
  ASSERT_EQ(standIn->failCall("vqrocoapi_programRoute", 0, -89105), 0);
  apply();
  EXPECT_EQ(standIn->takeCalls(),
            (Lines{"reserveRoute s1 r1", "programRoute s1 r1 -> -89105", "destroyRoute s1 r1",
                   "RouteAttributes_destroy a1", "RouteAttributes_new a2",
                   "RouteAttributes_setCalculationTargetState a2 2",
                   "calculateRoute s1 /vqsim0/PFI0 /vqsim0/ai/0/StartTrigger a2 r2 programmed"}));
}

TEST_F(RouteSettingTest, TearDownsSwallowLibraryFailures) {
  applied("/vqsim0/PFI0", "/vqsim0/ai/0/StartTrigger");
  // The failed unreserve ends the tear-down: no resetTerminal follows, and the route stays
  // reserved.
  ASSERT_EQ(standIn->failCall("vqrocoapi_unreserveRoute", 0, -89105), 0);
  EXPECT_NO_THROW(setting->disconnect());
  EXPECT_EQ(standIn->routeCount(VQROCOSIM_RESERVED), 1u);  // the state it reached
  EXPECT_EQ(standIn->takeCalls(), (Lines{"unprogramRoute s1 r1", "unreserveRoute s1 r1 -> -89105"}));
}

TEST_F(RouteSettingTest, AWalkOverOneSourceStopsAtTheRoutesOfTheNextSourceKey) {
  // A tear-down that failed leaves PFI1's route programmed; its key sorts
  // right after PFI0's routes.
  applied("/vqsim0/PFI1", "/vqsim0/ai/0/StartTrigger");
  // The unprogram failure leaves PFI1's route programmed while the source moves to PFI0, so after
  // this apply two routes are programmed.
  ASSERT_EQ(standIn->failCall("vqrocoapi_unprogramRoute", 0, -89105), 0);
  setting->setSource("/vqsim0/PFI0");
  setting->setDestinations("/vqsim0/ai/0/ReferenceTrigger");
  apply();
  ASSERT_EQ(standIn->routeCount(VQROCOSIM_PROGRAMMED), 2u);
  standIn->clearCallLog();

  // Dropping every destination tears down PFI0's route only.
  setting->setDestinations("");
  // Only r2, under PFI0's key, is torn down; the walk stops at PFI1's key and leaves r1 alone.
  apply();
  EXPECT_EQ(standIn->takeCalls(), (Lines{"unprogramRoute s1 r2", "unreserveRoute s1 r2",
                                         "resetTerminal s1 /vqsim0/ai/0/ReferenceTrigger default"}));
  // Disconnect makes no call here, so PFI1's leftover route stays programmed.
  setting->disconnect();
  EXPECT_TRUE(standIn->calls().empty());
  EXPECT_EQ(standIn->routeCount(VQROCOSIM_PROGRAMMED), 1u);
}

TEST_F(RouteSettingTest, BadTerminalsFailTheApplyWithTheLibraryCodeAndValidJson) {
  // A 300-character name, which is expected to draw VQROCOSIM_BAD_NAME.
  const std::string tooLong = "/vqsim0/" + std::string(300, 'x');
  const struct {
    std::string destination;
    int32_t code;
  } cases[] = {{"/vqsim0/NoSuchTerminal", VQROCOSIM_UNKNOWN_TERMINAL},
               {"/vqsim0/z\"quoted\\\x01", VQROCOSIM_UNKNOWN_TERMINAL},
               {"/zz/PFI0", VQROCOSIM_UNKNOWN_TERMINAL},
               {tooLong, VQROCOSIM_BAD_NAME},
               {"/vqsim0/PFI0", VQROCOSIM_SAME_TERMINAL}};
  for (const auto& c : cases) {
    // The source is set again in each round; the StartTrigger route made in the first round is
    // kept, so the programmed count stays one.
    setting->setSource("/vqsim0/PFI0");
    // The good destination sorts first, so its route is made before the failure.
    setting->setDestinations("/vqsim0/ai/0/StartTrigger," + c.destination);
    try {
      apply();
      ADD_FAILURE() << c.destination;
    } catch (const vqerr::ExceptionBase& error) {
      EXPECT_EQ(error.status.code, c.code) << c.destination;
      // The status text must parse as JSON even when the name holds quotes, a backslash or a
      // control byte.
      cJSON* parsed = cJSON_Parse(error.status.text());
      EXPECT_NE(parsed, nullptr) << error.status.text();
      cJSON_Delete(parsed);
    }
    // The routes made before the failure stay; the applied source did not move.
    EXPECT_EQ(setting->appliedSource(), "");
    EXPECT_EQ(standIn->routeCount(VQROCOSIM_PROGRAMMED), 1u);
  }
}

}  // namespace
