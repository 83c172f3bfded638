// The composite list-mode session over recording members and routing
// sessions: the order of its fan-out, its combined answers, and the schemes.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "listmode/ListModeHALImpl/CompositeListModeHALSession.h"
#include "listmode/ListModeHALImpl/ListModeHALSession.h"
#include "routing/RoutingHALImpl/RoutingHALSession.h"
#include "status/errors/Exception.h"

namespace {

using Calls = std::vector<std::string>;

// A member that records each call as "<name>.<operation>[ ticket flag]" and
// keeps its tickets as a module's session does: a new list takes the
// largest ticket plus 1 (0 for the first), an unknown ticket is -52006.
class RecordingList final : public listmodehal::ListModeHALNull {
 public:
  // Holds `calls` by reference, so the shared log must outlive the member; the fixture declares
  // `calls` before its members, so it is built first.
  RecordingList(std::string name, Calls& calls) : name_(std::move(name)), calls_(calls) {}

  void initiate() override { note("initiate"); }
  void abort() override { note("abort"); }
  // Records the call before answering, so the log shows whether the composite stopped asking after
  // an earlier member's false.
  bool readListIsDone() override {
    note("readListIsDone");
    return done;
  }
  bool readIsFifoUnderflow() override {
    note("readIsFifoUnderflow");
    return underflow;
  }
  // Not recorded, so combining limits leaves the log unchanged.
  int64_t getLimit() override { return limit; }
  // Not recorded either; the failure hook runs before a ticket is chosen, so a failing member adds
  // nothing. With lists {0,1,2,3}, `rbegin` gives 3 and the new ticket is 4; with no lists it is
  // 0.
  uint32_t createConfigurationList() override {
    if (createFailure) createFailure();
    // `lists` is an ordered set, so `rbegin` is its largest ticket.
    const uint32_t ticket = lists.empty() ? 0 : *lists.rbegin() + 1;
    lists.insert(ticket);
    return ticket;
  }
  // Noted before the erase, so a refused delete still appears in the log in its place.
  void deleteConfigurationList(uint32_t t) override {
    note("deleteConfigurationList", t);
    if (lists.erase(t) == 0) VQERR_THROW(vqapalerr_resourceNotFound);
  }
  void startCommitSnooping(uint32_t t) override { note("startCommitSnooping", t); }
  void stopCommitSnooping(uint32_t t) override { note("stopCommitSnooping", t); }
  void generateListEvent(uint32_t t, bool flag) override { note("generateListEvent", t, flag); }
  void waitForListTrigger(uint32_t t, bool flag) override { note("waitForListTrigger", t, flag); }
  void readyForListTrigger(uint32_t t, bool flag) override { note("readyForListTrigger", t, flag); }
  // Hands out `words` whatever the ticket, so each member contributes the same words to any list.
  void debugGetConfigurationList(uint32_t, uint64_t* out, uint64_t* count) override {
    listmodehal::deliverList(words, out, count);
  }

  bool done = true;
  bool underflow = false;
  int64_t limit = 5000;
  std::set<uint32_t> lists;
  std::function<void()> createFailure;  // throws instead of creating, when set
  std::vector<uint64_t> words;

 private:
  // Every overload ends here, giving entries such as "T.generateListEvent 1 true".
  void note(const std::string& operation) { calls_.push_back(name_ + "." + operation); }
  void note(const std::string& operation, uint32_t t) { note(operation + " " + std::to_string(t)); }
  void note(const std::string& operation, uint32_t t, bool flag) {
    note(operation + " " + std::to_string(t) + (flag ? " true" : " false"));
  }

  std::string name_;
  Calls& calls_;
};

// A routing session whose terminals are "/<name>/<id>" and that records routes.
class RecordingRouting final : public routinghal::RoutingHALInterface {
 public:
  RecordingRouting(std::string name, Calls& calls) : name_(std::move(name)), calls_(calls) {}
  void sendMessage(int32_t) override {}
  void deployImportSignal(uint32_t, const char*) override {}
  void deployExportSignal(uint32_t, const char*) override {}
  void deployInternalSignal(const char* source, const char* destinations) override {
    calls_.push_back(name_ + ".route " + source + " -> " + destinations);
  }
  // Logs the lookup, then builds and keeps the name, so R0's terminal 35 is "/R0/35".
  const char* getTerminalName(uint32_t terminal) override {
    calls_.push_back(name_ + ".name " + std::to_string(terminal));
    names_.push_back("/" + name_ + "/" + std::to_string(terminal));
    return names_.back().c_str();
  }

 private:
  std::string name_;
  Calls& calls_;
  std::vector<std::string> names_;
};

// Returns the status code of a thrown `vqerr::ExceptionBase`, or 0 when the call returns normally;
// any other exception passes through.
int32_t codeOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const vqerr::ExceptionBase& error) {
    return error.status.code;
  }
  return 0;
}

class CompositeListModeTest : public ::testing::Test {
 protected:
  Calls calls;
  RecordingList transceiver{"T", calls};
  RecordingList lo{"L", calls};
  RecordingRouting r0{"R0", calls};
  RecordingRouting r1{"R1", calls};
  // Members are given transceiver first and routing sessions R0 then R1; the expected logs below
  // depend on this order.
  listmodehal::CompositeListModeHALSession composite{{&transceiver, &lo}, {&r0, &r1}};

  // Builds a scheme of the given kind and deploys it on the fixture's composite.
  void deploy(uint32_t kind) {
    const ListModeScheme scheme{kind};
    composite.deployCompositeListModeScheme(&scheme);
  }
  // Empties the log and returns what it held, so each expectation sees only the calls since the
  // previous take.
  Calls take() { return std::exchange(calls, {}); }
};

TEST_F(CompositeListModeTest, FansOutInTheModulesOrder) {
  composite.initiate();
  composite.abort();
  // Initiate reaches the LO module before the transceiver, and abort runs in the opposite order.
  EXPECT_EQ(take(), (Calls{"L.initiate", "T.initiate", "T.abort", "L.abort"}));

  transceiver.done = false;
  EXPECT_FALSE(composite.readListIsDone());
  EXPECT_EQ(take(), (Calls{"T.readListIsDone"}));  // stops at the first false
  transceiver.done = true;
  lo.done = false;
  // The transceiver answers true and the LO module false, so both are asked and the pair is not
  // done.
  EXPECT_FALSE(composite.readListIsDone());
  lo.underflow = true;
  // The LO module's underflow alone makes the pair report underflow.
  EXPECT_TRUE(composite.readIsFifoUnderflow());

  transceiver.limit = 5000;
  lo.limit = 100;
  // The pair's limit is the smaller member limit: min(5000, 100) = 100.
  EXPECT_EQ(composite.getLimit(), 100);
  // With no members, the minimum starts from INT64_MAX and nothing lowers it.
  EXPECT_EQ(listmodehal::CompositeListModeHALSession({}, {}).getLimit(), INT64_MAX);
}

TEST_F(CompositeListModeTest, RefusesWhatThePairCannotDo) {
  transceiver.lists = {0, 1, 2, 3};
  lo.lists = {0, 1, 2, 3, 4, 5, 6};
  // The transceiver's next ticket would be 4 and the LO module's 7; the tickets differ, so the
  // pair refuses.
  EXPECT_EQ(codeOf([&] { composite.createConfigurationList(); }), -1074097800);
  uint32_t word = 0;
  uint64_t first = 0;
  // These three operations are refused with the same code whatever their arguments.
  EXPECT_EQ(codeOf([&] { composite.readDeviceStatus(&word, &first, &first); }), -1074097800);
  EXPECT_EQ(codeOf([&] { composite.readyForListTrigger(0, true); }), -1074097800);
  EXPECT_EQ(codeOf([&] { composite.debugSetConfigurationList(0, &first, 1); }), -1074097800);

  composite.startCommitSnooping(1);
  // Ticket 1 is already snooped, so starting ticket 2 is refused with -52005.
  EXPECT_EQ(codeOf([&] { composite.startCommitSnooping(2); }), -52005);
  // The members were asked before the pair's own check.
  EXPECT_EQ(take(), (Calls{"T.startCommitSnooping 1", "L.startCommitSnooping 1", "T.startCommitSnooping 2",
                           "L.startCommitSnooping 2"}));
}

// A member that fails to make its list, out of memory or refusing, ends the
// pair's call and the transceiver keeps the list it has just made: the
// members' next tickets differ, so each further list is refused (each
// member making one more) until the host deletes the transceiver's extra
// list, which the LO module does not know.
TEST_F(CompositeListModeTest, AMemberFailingToMakeItsListLeavesTheOthersNewListInPlace) {
  const std::set<uint32_t> four{0, 1, 2, 3};
  const std::set<uint32_t> five{0, 1, 2, 3, 4};
  const std::set<uint32_t> six{0, 1, 2, 3, 4, 5};
  struct Case {
    const char* name;
    std::function<void()> failure;
    int32_t code;
  } cases[] = {
      {"out of memory", [] { throw std::bad_alloc(); }, -52000},
      {"refused", [] { VQERR_THROW(vqapalerr_resourceNotFound); }, -52006},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both members start from tickets 0 to 3, so each would make ticket 4.
    transceiver.lists = lo.lists = four;
    lo.createFailure = c.failure;
    int32_t code = 0;
    // `codeOf` catches only status exceptions, so `bad_alloc` is caught here; either form of
    // failure yields the case's code.
    try {
      composite.createConfigurationList();
    } catch (const std::bad_alloc&) {
      code = -52000;
    } catch (const vqerr::ExceptionBase& error) {
      code = error.status.code;
    }
    EXPECT_EQ(code, c.code);
    // No delete is recorded, so the transceiver's new ticket 4 is not taken back.
    EXPECT_TRUE(take().empty());  // nothing deleted
    EXPECT_EQ(transceiver.lists, five);
    EXPECT_EQ(lo.lists, four);

    lo.createFailure = nullptr;
    EXPECT_EQ(codeOf([&] { composite.createConfigurationList(); }), -1074097800);  // 5 and 4
    EXPECT_EQ(transceiver.lists, six);
    EXPECT_EQ(lo.lists, five);
    // The transceiver drops its 5 and the LO module throws; both deletes are recorded in member
    // order.
    EXPECT_EQ(codeOf([&] { composite.deleteConfigurationList(5); }), -52006);  // the LO module has no 5
    EXPECT_EQ(take(), (Calls{"T.deleteConfigurationList 5", "L.deleteConfigurationList 5"}));
    // Both members now hold 0 to 4 and make 5 together, so the pair returns it.
    EXPECT_EQ(composite.createConfigurationList(), 5u);
    EXPECT_EQ(transceiver.lists, six);
    EXPECT_EQ(lo.lists, six);
  }

  // Nothing failing: both members make the same list.
  transceiver.lists = lo.lists = four;
  // Each member's largest ticket is 3, so both make 4.
  EXPECT_EQ(composite.createConfigurationList(), 4u);
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(transceiver.lists, five);
  EXPECT_EQ(lo.lists, five);
}

TEST_F(CompositeListModeTest, ConcatenatesTheMembersListsWithSeparators) {
  transceiver.words = {1, 2};
  lo.words = {3};
  // The separator word, with every bit set.
  const uint64_t s = ~uint64_t{0};
  uint64_t count = 0;
  // A null buffer asks only for the count: 2 words, 2 separators, 1 word, 2 separators = 7.
  composite.debugGetConfigurationList(0, nullptr, &count);
  ASSERT_EQ(count, 7u);
  std::vector<uint64_t> joined(7);
  composite.debugGetConfigurationList(0, joined.data(), &count);
  EXPECT_EQ(joined, (std::vector<uint64_t>{1, 2, s, s, 3, s, s}));
  // A count of 6 is one short, so the call fails with -52019 and writes back the 7 it needs.
  count = 6;
  EXPECT_EQ(codeOf([&] { composite.debugGetConfigurationList(0, joined.data(), &count); }), -52019);
  EXPECT_EQ(count, 7u);
}

TEST_F(CompositeListModeTest, SchemesAreDeployedOnceAndGateTheMessages) {
  // A message before any scheme is deployed is refused.
  EXPECT_EQ(codeOf([&] { composite.sendMessage(0, 1); }), -1074097800);
  deploy(0);
  // Scheme 0 reaches no member or routing session for any of messages 0 to 7.
  for (uint32_t message = 0; message < 8; ++message) composite.sendMessage(0, message);
  EXPECT_TRUE(take().empty());
  // Once a scheme is deployed, another deploy is refused, even of a different kind.
  EXPECT_EQ(codeOf([&] { deploy(1); }), -1074097800);

  listmodehal::CompositeListModeHALSession other{{&transceiver, &lo}, {&r0, &r1}};
  const ListModeScheme unknown{3};
  // Kind 3 is accepted when deployed; the refusal comes only at the first message.
  other.deployCompositeListModeScheme(&unknown);
  EXPECT_EQ(codeOf([&] { other.sendMessage(0, 0); }), -52005);
}

TEST_F(CompositeListModeTest, SchemeOneRoutesAndStepsTheTransceiver) {
  deploy(1);
  composite.sendMessage(0, 0);  // no ticket snooped: routes are recorded all the same
  // Each routing session is asked for two terminal names, then R1 records a route from R0's 35 to
  // its 32, and R0 one from R1's 34 to its 33.
  EXPECT_EQ(take(), (Calls{"R0.name 35", "R0.name 33", "R1.name 34", "R1.name 32", "R1.route /R0/35 -> /R1/32",
                           "R0.route /R1/34 -> /R0/33"}));
  composite.sendMessage(1, 1);  // nothing snooped: no effect
  EXPECT_TRUE(take().empty());
  composite.startCommitSnooping(1);
  // Discards the members' snooping calls so that only the messages' effects remain.
  take();
  composite.sendMessage(1, 1);
  composite.sendMessage(1, 2);
  composite.sendMessage(1, 9);
  // Three messages on the snooped ticket each give one transceiver call with flag true; the LO
  // module is never asked.
  EXPECT_EQ(take(), (Calls{"T.readyForListTrigger 1 true", "T.generateListEvent 1 true",
                           "T.waitForListTrigger 1 true"}));
}

TEST_F(CompositeListModeTest, SchemeTwoStepsBothModules) {
  deploy(2);
  composite.sendMessage(0, 0);
  // Scheme 2 asks for the names in another order, and R0 records both routes.
  EXPECT_EQ(take(), (Calls{"R1.name 32", "R0.name 35", "R0.route /R0/35 -> /R1/32", "R0.name 33", "R1.name 34",
                           "R0.route /R1/34 -> /R0/33"}));
  composite.sendMessage(2, 4);  // nothing snooped
  EXPECT_TRUE(take().empty());
  composite.startCommitSnooping(1);
  take();
  // Ticket 1 is the snooped one, so a message for ticket 2 is refused.
  EXPECT_EQ(codeOf([&] { composite.sendMessage(2, 4); }), -52005);
  composite.sendMessage(1, 1);  // not a step message of this scheme
  for (uint32_t message = 3; message <= 6; ++message) composite.sendMessage(1, message);
  // Messages 3 to 6 give seven calls in all: the transceiver's always carry true and the LO
  // module's false.
  EXPECT_EQ(take(), (Calls{"T.generateListEvent 1 true", "L.generateListEvent 1 false", "T.waitForListTrigger 1 true",
                           "L.readyForListTrigger 1 false", "T.generateListEvent 1 true",
                           "L.waitForListTrigger 1 false", "T.waitForListTrigger 1 true"}));
  composite.stopCommitSnooping(1);
  take();
  composite.sendMessage(1, 3);
  // Once snooping stops, message 3 has no effect.
  EXPECT_TRUE(take().empty());
}

}  // namespace
