/*
 * Spreads each list-mode operation over the member sessions and combines their answers: some
 * status reads ask every member, some only the transceiver at index 0, and the debug read joins
 * all members' lists into one. The snooped ticket for the pair is kept here; startCommitSnooping
 * sets it and stopCommitSnooping clears it. deployCompositeListModeScheme must store a scheme kind
 * before sendMessage is used. sendMessage then deploys the routes for message 0 and, while a
 * ticket is snooped, calls the trigger and event operations of single members. Every refusal
 * throws, so a member that fails ends the operation at that member.
 */
#include "listmode/ListModeHALImpl/CompositeListModeHALSession.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "listmode/ListModeHALImpl/ListModeErrors.h"
#include "listmode/ListModeHALImpl/ListModeHALSession.h"
#include "routing/RoutingHALImpl/RoutingHALSession.h"

namespace listmodehal {

namespace {

// Routing terminals of the list events and triggers.
constexpr uint32_t kStepTrigger = 32;      // ConfigurationListStepTrigger
constexpr uint32_t kListTrigger1 = 33;     // ConfigurationListTrigger1
constexpr uint32_t kSettledEvent = 34;     // ConfigurationSettledEvent
constexpr uint32_t kListEvent1 = 35;       // ConfigurationListEvent1

// Separates the members' words in the concatenated list.
constexpr uint64_t kMemberSeparator = ~uint64_t{0};

// Refuses with kErrorSoftwareFault and no elaboration member, because the key is null; refuse is
// noreturn, so code after this macro only runs when it was not reached.
#define VQ_COMPOSITE_FAULT() VQ_LISTMODE_REFUSE(kErrorSoftwareFault, "vqmxl::kErrorSoftwareFault", nullptr, nullptr)

}  // namespace

// Calls members in index order, so the transceiver goes first; an exception from any member stops
// the loop, and later members are not called.
template <class Call>
void CompositeListModeHALSession::eachMember(Call&& call) {
  for (ListModeHALInterface* session : listSessions_) {
    call(*session);
  }
}

// An index past the end or a null slot throws, so callers get a usable reference or no result at
// all.
ListModeHALInterface& CompositeListModeHALSession::member(size_t index) {
  if (index >= listSessions_.size() || listSessions_[index] == nullptr) {
    VQ_COMPOSITE_FAULT();
  }
  return *listSessions_[index];
}

routinghal::RoutingHALInterface& CompositeListModeHALSession::router(size_t index) {
  if (index >= routingSessions_.size() || routingSessions_[index] == nullptr) {
    VQ_COMPOSITE_FAULT();
  }
  return *routingSessions_[index];
}

// Unlike eachMember this runs from the last member back: with two members, index 1 is initiated
// first and index 0 last.
void CompositeListModeHALSession::initiate() {
  // The LO module's list starts before the transceiver's.
  for (auto session = listSessions_.rbegin(); session != listSessions_.rend(); ++session) {
    (*session)->initiate();
  }
}

void CompositeListModeHALSession::abort() {
  eachMember([](ListModeHALInterface& session) { session.abort(); });
}

// Only the transceiver's counter is reported; the LO module's position is not consulted.
uint64_t CompositeListModeHALSession::readStepInProgress() { return member(0).readStepInProgress(); }

uint64_t CompositeListModeHALSession::readIterationInProgress() { return member(0).readIterationInProgress(); }

// std::all_of stops at the first member that is not done; with no members it gives true.
bool CompositeListModeHALSession::readListIsDone() {
  return std::all_of(listSessions_.begin(), listSessions_.end(),
                     [](ListModeHALInterface* session) { return session->readListIsDone(); });
}

// std::any_of stops at the first underflowing member; with no members it gives false.
bool CompositeListModeHALSession::readIsFifoUnderflow() {
  return std::any_of(listSessions_.begin(), listSessions_.end(),
                     [](ListModeHALInterface* session) { return session->readIsFifoUnderflow(); });
}

// Always refuses, and the three outputs are left untouched.
void CompositeListModeHALSession::readDeviceStatus(uint32_t*, uint64_t*, uint64_t*) { VQ_COMPOSITE_FAULT(); }

bool CompositeListModeHALSession::isPresent() {
  return std::all_of(listSessions_.begin(), listSessions_.end(),
                     [](ListModeHALInterface* session) { return session->isPresent(); });
}

// Starts at the largest int64_t, so the result is the smallest member limit: limits 1000 and 500
// give 500, and no members gives INT64_MAX.
int64_t CompositeListModeHALSession::getLimit() {
  int64_t limit = std::numeric_limits<int64_t>::max();
  eachMember([&](ListModeHALInterface& session) { limit = std::min(limit, session.getLimit()); });
  return limit;
}

uint32_t CompositeListModeHALSession::createConfigurationList() {
  // Every member makes its own list; a member that fails or answers with
  // another ticket ends the call, and the lists already made stay.
  const uint32_t ticket = member(0).createConfigurationList();
  for (size_t index = 1; index < listSessions_.size(); ++index) {
    if (listSessions_[index]->createConfigurationList() != ticket) {
      VQ_COMPOSITE_FAULT();
    }
  }
  return ticket;
}

// Members are called first. A second start while a ticket is snooped is then refused, and
// snoopedTicket_ is what sendMessage later checks against.
void CompositeListModeHALSession::startCommitSnooping(uint32_t ticket) {
  eachMember([&](ListModeHALInterface& session) { session.startCommitSnooping(ticket); });
  if (isSnooping_) {
    VQ_LISTMODE_REFUSE(vqerr::vqapalerr_invalidParameter, "vqapalerr_invalidParameter", "startCommitSnooping",
                       "A ticket is already active!");
  }
  isSnooping_ = true;
  snoopedTicket_ = ticket;
}

void CompositeListModeHALSession::generateListEvent(uint32_t ticket, bool flag) {
  eachMember([&](ListModeHALInterface& session) { session.generateListEvent(ticket, flag); });
}

void CompositeListModeHALSession::waitForListTrigger(uint32_t ticket, bool flag) {
  eachMember([&](ListModeHALInterface& session) { session.waitForListTrigger(ticket, flag); });
}

// Always refuses; sendMessage calls readyForListTrigger on a single member directly instead.
void CompositeListModeHALSession::readyForListTrigger(uint32_t, bool) { VQ_COMPOSITE_FAULT(); }

void CompositeListModeHALSession::setListStepUnderCompile(uint32_t ticket, uint64_t step) {
  eachMember([&](ListModeHALInterface& session) { session.setListStepUnderCompile(ticket, step); });
}

// The flag is cleared only if every member stopped without throwing; snoopedTicket_ keeps its old
// value, but sendMessage tests isSnooping_ before it compares tickets.
void CompositeListModeHALSession::stopCommitSnooping(uint32_t ticket) {
  eachMember([&](ListModeHALInterface& session) { session.stopCommitSnooping(ticket); });
  isSnooping_ = false;
}

void CompositeListModeHALSession::deployList(uint32_t ticket) {
  eachMember([&](ListModeHALInterface& session) { session.deployList(ticket); });
}

void CompositeListModeHALSession::commit() {
  eachMember([](ListModeHALInterface& session) { session.commit(); });
}

void CompositeListModeHALSession::deployListSettings(const ListSettings& settings) {
  eachMember([&](ListModeHALInterface& session) { session.deployListSettings(settings); });
}

void CompositeListModeHALSession::deleteConfigurationList(uint32_t ticket) {
  eachMember([&](ListModeHALInterface& session) { session.deleteConfigurationList(ticket); });
}

// One member's words, read in member order and held on the stack until the
// last member's are read: every member answers (or refuses) before the joined
// list takes any memory.
struct CompositeListModeHALSession::MemberWords {
  // Refers to a vector owned by the stack frame of a joinMemberLists call, which stays alive until
  // the deepest call has built the joined list.
  const std::vector<uint64_t>& words;
  // Points to the earlier member's words, so the chain runs from the last member back to the
  // first; the first member's link is null.
  const MemberWords* previous;
};

void CompositeListModeHALSession::debugGetConfigurationList(uint32_t ticket, uint64_t* words, uint64_t* count) {
  joinMemberLists(0, nullptr, ticket, words, count);
}

// Recurses one level per member, keeping each member's words alive in its own frame. The joined
// list is built only after the final member has answered.
void CompositeListModeHALSession::joinMemberLists(size_t index, const MemberWords* previous, uint32_t ticket,
                                                  uint64_t* words, uint64_t* count) {
  if (index < listSessions_.size()) {
    ListModeHALInterface& session = *listSessions_[index];
    uint64_t memberCount = 0;
    // A null word pointer asks the member for its count only; the words are then read into a
    // vector of exactly that size.
    session.debugGetConfigurationList(ticket, nullptr, &memberCount);
    std::vector<uint64_t> memberWords(memberCount);
    if (memberCount != 0) {
      session.debugGetConfigurationList(ticket, memberWords.data(), &memberCount);
    }
    const MemberWords held{memberWords, previous};
    joinMemberLists(index + 1, &held, ticket, words, count);
    return;
  }
  // Each member's words and two separators, filled from the last member back.
  size_t size = 0;
  for (const MemberWords* member = previous; member != nullptr; member = member->previous) {
    size += member->words.size() + 2;
  }
  std::vector<uint64_t> joined(size);
  auto end = joined.end();
  // The chain starts at the last member, so filling runs backwards from the end; each step places
  // two separators and then copies that member's words just before them.
  for (const MemberWords* member = previous; member != nullptr; member = member->previous) {
    end -= 2;
    std::fill_n(end, 2, kMemberSeparator);
    end = std::copy_backward(member->words.begin(), member->words.end(), end);
  }
  deliverList(joined, words, count);
}

// Always refuses; a joined list cannot be written back to the members.
void CompositeListModeHALSession::debugSetConfigurationList(uint32_t, const uint64_t*, uint64_t) {
  VQ_COMPOSITE_FAULT();
}

// A scheme can be stored only once, and a later call throws. A null scheme leaves the value unset,
// so a later call may still store one.
void CompositeListModeHALSession::deployCompositeListModeScheme(const ListModeScheme* scheme) {
  if (scheme_.has_value()) {
    VQ_COMPOSITE_FAULT();
  }
  if (scheme != nullptr) {
    scheme_ = scheme->kind;
  }
}

// Checks only the ticket value; sendMessage has already tested isSnooping_ before it calls this.
void CompositeListModeHALSession::verifySnooped(uint32_t ticket) const {
  if (ticket != snoopedTicket_) {
    VQ_LISTMODE_REFUSE(vqerr::vqapalerr_invalidParameter, "vqapalerr_invalidParameter",
                       "_throwIfTicketIsNotSnooped", "This ticket is not currently active!");
  }
}

// Message 0 records the routes between the modules' list terminals.
void CompositeListModeHALSession::deployRoutes(uint32_t kind) {
  // Terminal names are asked of the routing session that owns each terminal. Both kinds use
  // router(1), so at least two routing sessions are needed.
  routinghal::RoutingHALInterface& transceiver = router(0);
  // Kind 1 deploys each step route on the module that steps; kind 2 steps only the LO module's
  // list and deploys both routes on the transceiver.
  if (kind == 1) {
    const std::string event = transceiver.getTerminalName(kListEvent1);
    const std::string trigger = transceiver.getTerminalName(kListTrigger1);
    const std::string settled = router(1).getTerminalName(kSettledEvent);
    // The transceiver's list event steps every other module's list.
    for (size_t index = 1; index < routingSessions_.size(); ++index) {
      routinghal::RoutingHALInterface& module = router(index);
      const std::string step = module.getTerminalName(kStepTrigger);
      module.deployInternalSignal(event.c_str(), step.c_str());
    }
    // The LO module's settled event triggers the transceiver's list.
    transceiver.deployInternalSignal(settled.c_str(), trigger.c_str());
    return;
  }
  routinghal::RoutingHALInterface& lo = router(1);
  const std::string step = lo.getTerminalName(kStepTrigger);
  const std::string event = transceiver.getTerminalName(kListEvent1);
  transceiver.deployInternalSignal(event.c_str(), step.c_str());
  const std::string trigger = transceiver.getTerminalName(kListTrigger1);
  const std::string settled = lo.getTerminalName(kSettledEvent);
  transceiver.deployInternalSignal(settled.c_str(), trigger.c_str());
}

// Needs a stored scheme. Kind 0 ignores every message, and kinds above 2 are refused. Message 0
// deploys routes whether or not a ticket is snooped.
void CompositeListModeHALSession::sendMessage(uint32_t ticket, uint32_t message) {
  if (!scheme_.has_value()) {
    VQ_COMPOSITE_FAULT();
  }
  const uint32_t kind = *scheme_;
  if (kind == 0) {
    return;
  }
  if (kind > 2) {
    VQ_LISTMODE_REFUSE(vqerr::vqapalerr_invalidParameter, "vqapalerr_invalidParameter", nullptr, nullptr);
  }
  if (message == 0) {
    deployRoutes(kind);
    return;
  }
  // The step messages of each scheme; the others do nothing.
  const bool stepMessage = kind == 1 ? (message == 1 || message == 2) : (message >= 3 && message <= 6);
  if (!stepMessage || !isSnooping_) {
    return;
  }
  verifySnooped(ticket);
  ListModeHALInterface& transceiver = member(0);
  // The message is at most 6 by now, so kind*10+message is unique: kind 2 with message 4 gives 24.
  // Each pair that passes the filter above has its own case.
  switch (kind * 10 + message) {
    case 11:
      transceiver.readyForListTrigger(ticket, true);
      transceiver.generateListEvent(ticket, true);
      break;
    case 12:
      transceiver.waitForListTrigger(ticket, true);
      break;
    case 23:
      transceiver.generateListEvent(ticket, true);
      break;
    case 24:
      // In kind 2 the LO module's steps pass false as the flag and the transceiver's pass true.
      // Within a case, members are called in the order shown.
      member(1).generateListEvent(ticket, false);
      transceiver.waitForListTrigger(ticket, true);
      break;
    case 25:
      member(1).readyForListTrigger(ticket, false);
      break;
    case 26:
      transceiver.generateListEvent(ticket, true);
      member(1).waitForListTrigger(ticket, false);
      transceiver.waitForListTrigger(ticket, true);
      break;
    default:
      break;
  }
}

}  // namespace listmodehal
