/*
 * Joins two reservation sessions, a primary and a secondary, behind one reservation interface that
 * hands out its own policy and context tokens. Each look-up records its token with the pair of
 * session IDs it stands for, 0 where a session has none, and reverse maps lead from each session's
 * policy IDs back to tokens. Every other operation splits a token list by session through these
 * maps and calls the primary before the secondary. A failure of the secondary undoes what the
 * primary reserved, and a failed reservation's error info is rewritten from session IDs to tokens,
 * recording which session reported the holding client. Child IDs must be counted with
 * getNumOfReservableChildIDs before findReservableChildIDs lists them, and the rules decide
 * whether empty lists are checked and whether idle-release and list-mode notices reach the
 * sessions.
 */
#include "reservation/ReservationHALImpl/CompositeReservationSession.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "status/errors/Exception.h"

namespace reservationhal {

namespace {

// -52005 with the member `operation`: "<argument>is NULL!".
[[noreturn]] void refuseNull(const vqerr::ErrorLocation* location, const char* operation, const char* text) {
  // Adds the operation's name and the text to the status's JSON at its root. The macro joins the
  // argument's spelling to the text without a space, so a null policyIDsArray in reserve gives
  // "policyIDsArrayis NULL!".
  vqerr::throwCode(vqerr::vqapalerr_invalidParameter, location, [&](vqerr::Status& status) {
    status.addStringGrowing(jsontext::rootCursor(status.json), operation, text);
  });
}
#define VQ_RESERVATION_REQUIRE(argument, operation)                                                          \
  do {                                                                                                       \
    if ((argument) == nullptr) {                                                                             \
      refuseNull(VQERR_LOCATION_OF(nVQAPALS100_tStatus_kInvalidParameter, VQ_COMPONENT_NAME), (operation), \
                 #argument "is NULL!");                                                                      \
    }                                                                                                        \
  } while (false)

// An inconsistency between the composite's records and what it is given.
[[noreturn]] void softwareFault() { VQERR_THROW_CODE(vqmxl::kErrorSoftwareFault, "vqmxl::kErrorSoftwareFault"); }

template <class Map, class Key>
const typename Map::mapped_type& recorded(const Map& map, const Key& key) {
  // A key the composite never recorded means its maps and its input disagree. Such a key is
  // refused as a software fault rather than read as a default.
  const auto found = map.find(key);
  if (found == map.end()) softwareFault();
  return found->second;
}

// A session's look-up whose failure is kept, not thrown; the ID of a failed
// look-up is whatever its failed request left (0 when it wrote nothing).
struct LookUp {
  uint32_t id = 0;
  // Holds a copy of the failed look-up's status, so that it can be weighed against the other
  // session's outcome and thrown later.
  std::optional<vqerr::Exception> failure;
};

LookUp lookUpPolicy(ReservationHALInterface& session, const char* descriptor, uint64_t length) {
  LookUp result;
  try {
    session.findReservationPolicyID(descriptor, length, &result.id);
  } catch (const vqerr::ExceptionBase& error) {
    result.failure.emplace();
    result.failure->status.assign(error.status);
  }
  return result;
}

// One entry of a map, made apart from it: inserting the node later
// allocates nothing, so a set of entries goes in whole or not at all.
template <class Map>
typename Map::node_type makeNode(typename Map::key_type key, typename Map::mapped_type value) {
  // All allocation happens in this throwaway map; extracting its one entry moves the allocated
  // node out.
  Map single;
  single.emplace(std::move(key), std::move(value));
  return single.extract(single.begin());
}

// Inserts a prepared node; an entry that already has the key stays.
template <class Map>
void insertNode(Map& map, typename Map::node_type&& node) noexcept {
  // An empty node, such as a reverse entry skipped for a zero ID, is ignored.
  if (!node.empty()) map.insert(std::move(node));
}

// The token recorded for the descriptor, stored at `out`.
bool recordedToken(const std::map<std::string, uint32_t>& tokens, const std::string& descriptor, uint32_t* out) {
  const auto known = tokens.find(descriptor);
  if (known == tokens.end()) return false;
  *out = known->second;
  return true;
}

}  // namespace

CompositeReservationBase::CompositeReservationBase(ReservationHALInterface* primary_,
                                                   ReservationHALInterface* secondary_, uint32_t clientID_,
                                                   Rules rules_)
    : primary(primary_), secondary(secondary_), clientID(clientID_), rules(rules_) {}

CompositeReservationBase::IDPair CompositeReservationBase::getPolicyIDs(uint32_t token) const {
  const IDPair& ids = recorded(policyIDsByToken, token);
  // A token whose look-ups gave no ID on either side is recorded, but using it faults here.
  if (ids.first == 0 && ids.second == 0) softwareFault();
  return ids;
}

CompositeReservationBase::IDPair CompositeReservationBase::contextIDsOf(uint32_t token) const {
  return recorded(contextIDsByToken, token);
}

CompositeReservationBase::Split CompositeReservationBase::splitPolicyIDs(uint64_t count, const uint32_t* tokens) const {
  // Example: token t1 with IDs (5, 0) and token t2 with (7, 9) give primary IDs 5 and 7 at
  // positions 0 and 1, and secondary ID 9 at position 1. A token with both IDs goes to both lists.
  Split split;
  for (uint64_t position = 0; position < count; ++position) {
    const IDPair ids = getPolicyIDs(tokens[position]);
    if (ids.first != 0) {
      split.primaryIDs.push_back(ids.first);
      split.primaryPositions.push_back(static_cast<uint32_t>(position));
    }
    if (ids.second != 0) {
      split.secondaryIDs.push_back(ids.second);
      split.secondaryPositions.push_back(static_cast<uint32_t>(position));
    }
  }
  return split;
}

void CompositeReservationBase::translateReserveErrorInfo(uint32_t sessionIndex, uint64_t& info) {
  const uint32_t policyID = failedPolicyOf(info);
  // A policy ID of 0 leaves the info as the session wrote it.
  if (policyID == 0) return;
  const uint32_t token = recorded(sessionIndex == 0 ? tokenByPrimaryPolicyID : tokenBySecondaryPolicyID, policyID);
  const uint32_t holder = holderOf(info);
  // The session's policy ID is replaced by the composite's token while the holder stays, so the
  // caller sees only IDs it was given.
  info = makeReserveErrorInfo(token, holder);
  // Records which session reported the holder, for findReservationClientIDDescriptor. emplace
  // keeps any entry already recorded for that holder.
  sessionByClientID.emplace(holder, sessionIndex);
}

void CompositeReservationBase::sendIdleReleases() {
  primary->releaseIdleResources();
  secondary->releaseIdleResources();
}

// ---- look-ups

void CompositeReservationBase::findReservationPolicyID(const char* descriptorCStr, uint64_t length,
                                                       uint32_t* policyIDPtr) {
  VQ_RESERVATION_REQUIRE(descriptorCStr, "findReservationPolicyID");
  VQ_RESERVATION_REQUIRE(policyIDPtr, "findReservationPolicyID");
  // The text is built from exactly length bytes, so it may hold characters after a NUL and needs
  // no terminator.
  std::string descriptor(descriptorCStr, length);
  if (recordedToken(policyTokenByDescriptor, descriptor, policyIDPtr)) return;
  LookUp first = lookUpPolicy(*primary, descriptorCStr, length);
  // When the secondary is not asked, its LookUp stays empty, with ID 0 and no failure. A failure
  // of the primary alone is then dropped, and the token records (primary ID, 0).
  const LookUp second = asksSecondaryFor(descriptorCStr, length) ? lookUpPolicy(*secondary, descriptorCStr, length)
                                                                 : LookUp{};
  // Only a descriptor that both sessions failed on is refused, with the
  // primary's failure; a single failure is dropped.
  if (first.failure && second.failure) throw vqerr::Exception(*first.failure);
  // The token reaches the caller as soon as it is taken. Every entry is made
  // before any is recorded, so that a failure (memory) leaves the maps as if
  // the look-up had not been made; only the token stays taken.
  const uint32_t token = policyTokens.createToken();
  *policyIDPtr = token;
  auto byDescriptor = makeNode<decltype(policyTokenByDescriptor)>(std::move(descriptor), token);
  auto byToken = makeNode<decltype(policyIDsByToken)>(token, IDPair{first.id, second.id});
  decltype(tokenByPrimaryPolicyID)::node_type byPrimary;
  decltype(tokenBySecondaryPolicyID)::node_type bySecondary;
  // A session that gave ID 0 gets no reverse entry; its node stays empty.
  if (first.id != 0) byPrimary = makeNode<decltype(tokenByPrimaryPolicyID)>(first.id, token);
  if (second.id != 0) bySecondary = makeNode<decltype(tokenBySecondaryPolicyID)>(second.id, token);
  insertNode(policyTokenByDescriptor, std::move(byDescriptor));
  insertNode(policyIDsByToken, std::move(byToken));
  insertNode(tokenByPrimaryPolicyID, std::move(byPrimary));
  insertNode(tokenBySecondaryPolicyID, std::move(bySecondary));
}

void CompositeReservationBase::findDeviceActivityContextID(const char* descriptor, uint64_t length,
                                                           uint32_t* contextIDPtr) {
  VQ_RESERVATION_REQUIRE(contextIDPtr, "findDeviceActivityContextID");
  if (descriptor == nullptr && length != 0) {
    // The text cannot be made: a fault of the caller's, reported as such
    // (-52003) without reading through the address.
    throw std::logic_error("findDeviceActivityContextID: null descriptor with a length");
  }
  std::string text(descriptor != nullptr ? descriptor : "", length);
  if (recordedToken(contextTokenByDescriptor, text, contextIDPtr)) return;
  IDPair ids{0, 0};
  // Unlike policies, both sessions are always asked. A failure of either propagates before a token
  // is taken, so nothing is recorded, and zero IDs are recorded as given.
  primary->findDeviceActivityContextID(descriptor, length, &ids.first);
  secondary->findDeviceActivityContextID(descriptor, length, &ids.second);
  const uint32_t token = contextTokens.createToken();
  *contextIDPtr = token;
  auto byDescriptor = makeNode<decltype(contextTokenByDescriptor)>(std::move(text), token);
  auto byToken = makeNode<decltype(contextIDsByToken)>(token, ids);
  insertNode(contextTokenByDescriptor, std::move(byDescriptor));
  insertNode(contextIDsByToken, std::move(byToken));
}

void CompositeReservationBase::findReservationPolicyIDDescriptor(uint32_t policyID, char* descriptorCStr,
                                                                 uint64_t* descriptorSizePtr) {
  VQ_RESERVATION_REQUIRE(descriptorCStr, "findReservationPolicyIDDescriptor");
  VQ_RESERVATION_REQUIRE(descriptorSizePtr, "findReservationPolicyIDDescriptor");
  const IDPair ids = getPolicyIDs(policyID);
  // The descriptor comes from the primary whenever it knows the policy, otherwise from the
  // secondary.
  if (ids.first != 0) {
    primary->findReservationPolicyIDDescriptor(ids.first, descriptorCStr, descriptorSizePtr);
  } else {
    secondary->findReservationPolicyIDDescriptor(ids.second, descriptorCStr, descriptorSizePtr);
  }
}

void CompositeReservationBase::findReservationClientIDDescriptor(uint32_t client, char* descriptorCStr,
                                                                 uint64_t* descriptorSizePtr) {
  VQ_RESERVATION_REQUIRE(descriptorCStr, "findReservationClientIDDescriptor");
  VQ_RESERVATION_REQUIRE(descriptorSizePtr, "findReservationClientIDDescriptor");
  const auto found = sessionByClientID.find(client);
  // The client must have been recorded by a failed reservation's translation, with session index 0
  // or 1.
  if (found == sessionByClientID.end() || found->second > 1) softwareFault();
  (found->second == 0 ? primary : secondary)->findReservationClientIDDescriptor(client, descriptorCStr,
                                                                               descriptorSizePtr);
  // The entry is erased only after the session answers, so each recorded failure lets the client's
  // descriptor be asked once. A throwing session leaves the entry for a retry.
  sessionByClientID.erase(found);
}

void CompositeReservationBase::getReservationClientID(uint32_t* clientIDOut) {
  if (clientIDOut == nullptr) {
    refuseNull(VQERR_LOCATION_OF(nVQAPALS100_tStatus_kInvalidParameter, VQ_COMPONENT_NAME), "getReservationClientID",
               "clientIDis NULL!");
  }
  *clientIDOut = clientID;
}

void CompositeReservationBase::addChildTokens(ReservationHALInterface& session, uint32_t parentID,
                                              const std::map<uint32_t, uint32_t>& tokenOf,
                                              std::set<uint32_t>& children) const {
  // 0 means this session has no such policy, so it adds no children.
  if (parentID == 0) return;
  uint64_t count = 0;
  session.getNumOfReservableChildIDs(parentID, &count);
  std::vector<uint32_t> childIDs(count, 0);
  uint64_t listed = count;
  session.findReservableChildIDs(parentID, &listed, childIDs.data());
  // A list that shrank between the two requests counts what was listed.
  childIDs.resize(std::min(count, listed));
  for (const uint32_t child : childIDs) {
    // Each child must be a policy already found through findReservationPolicyID, or the look-up
    // faults. The set merges a child that both sessions list into one token.
    children.insert(recorded(tokenOf, child));
  }
}

void CompositeReservationBase::getNumOfReservableChildIDs(uint32_t parentPolicyID, uint64_t* numOfChildrenPtr) {
  VQ_RESERVATION_REQUIRE(numOfChildrenPtr, "getNumOfReservableChildIDs");
  const IDPair ids = getPolicyIDs(parentPolicyID);
  std::set<uint32_t> children;
  addChildTokens(*primary, ids.first, tokenByPrimaryPolicyID, children);
  addChildTokens(*secondary, ids.second, tokenBySecondaryPolicyID, children);
  // The set is recorded for findReservableChildIDs, which must follow. emplace leaves a set
  // already recorded for this parent in place.
  childTokensByParent.emplace(parentPolicyID, children);
  *numOfChildrenPtr = children.size();
}

void CompositeReservationBase::findReservableChildIDs(uint32_t parentPolicyID, uint64_t* numOfChildrenPtr,
                                                      uint32_t* childIDsArray) {
  VQ_RESERVATION_REQUIRE(numOfChildrenPtr, "findReservableChildIDs");
  VQ_RESERVATION_REQUIRE(childIDsArray, "findReservableChildIDs");
  const std::set<uint32_t>& children = recorded(childTokensByParent, parentPolicyID);
  // The caller's capacity must hold the recorded set. The tokens come out in ascending order, as
  // the set keeps them.
  if (*numOfChildrenPtr < children.size()) softwareFault();
  *numOfChildrenPtr = children.size();
  std::copy(children.begin(), children.end(), childIDsArray);
}

// ---- reservations

void CompositeReservationBase::reserve(uint64_t count, const uint32_t* policyIDsArray,
                                       int32_t* reservationDirtyArrayOut, uint64_t* reserveErrorInfoPtrOut) {
  // With checksEmptyLists off, an empty list returns before the null checks. With it on, the
  // pointers are checked and the call then returns without asking either session.
  if (count == 0 && !rules.checksEmptyLists) return;
  VQ_RESERVATION_REQUIRE(policyIDsArray, "reserve");
  VQ_RESERVATION_REQUIRE(reservationDirtyArrayOut, "reserve");
  VQ_RESERVATION_REQUIRE(reserveErrorInfoPtrOut, "reserve");
  if (count == 0) return;
  if (rules.passesNotices) sendIdleReleases();
  // The tokens are copied before the dirty array is written, so the split reads them unchanged
  // even where the caller's two arrays share memory.
  const std::vector<uint32_t> tokens(policyIDsArray, policyIDsArray + count);
  // Starting at 1 lets a position held only by the secondary take the secondary's flag in the
  // merge below.
  std::fill_n(reservationDirtyArrayOut, count, 1);
  const Split split = splitPolicyIDs(count, tokens.data());
  // Each session's flag list is made right before that session reserves.
  if (!split.primaryIDs.empty()) {
    std::vector<int32_t> primaryFlags(split.primaryIDs.size(), 0);
    try {
      primary->reserve(primaryFlags.size(), split.primaryIDs.data(), primaryFlags.data(), reserveErrorInfoPtrOut);
    } catch (const vqerr::ExceptionBase&) {
      // The error info is rewritten to tokens before the exception reaches the caller.
      translateReserveErrorInfo(0, *reserveErrorInfoPtrOut);
      throw;
    }
    for (size_t i = 0; i < primaryFlags.size(); ++i) {
      reservationDirtyArrayOut[split.primaryPositions[i]] = primaryFlags[i];
    }
  }
  if (!split.secondaryIDs.empty()) {
    std::vector<int32_t> secondaryFlags(split.secondaryIDs.size(), 0);
    try {
      secondary->reserve(secondaryFlags.size(), split.secondaryIDs.data(), secondaryFlags.data(),
                         reserveErrorInfoPtrOut);
    } catch (const vqerr::ExceptionBase&) {
      // The primary's reservation is undone before the secondary's failure goes on, so the primary
      // does not keep what this call reserved.
      primary->release(split.primaryIDs.size(), split.primaryIDs.data());
      translateReserveErrorInfo(1, *reserveErrorInfoPtrOut);
      throw;
    }
    // Held on both sides: dirty only when both sides say so.
    for (size_t i = 0; i < secondaryFlags.size(); ++i) {
      int32_t& merged = reservationDirtyArrayOut[split.secondaryPositions[i]];
      // Example: primary 0 and secondary 1 give 0, and primary 1 and secondary 0 give 0; only 1 on
      // both sides stays 1.
      if (merged != 0) merged = secondaryFlags[i];
    }
  }
}

void CompositeReservationBase::release(uint64_t count, const uint32_t* policyIDsArray) {
  // A failed primary release leaves the secondary unasked, and no idle-release notice is sent
  // here.
  if (count == 0 && !rules.checksEmptyLists) return;
  VQ_RESERVATION_REQUIRE(policyIDsArray, "release");
  if (count == 0) return;
  const Split split = splitPolicyIDs(count, policyIDsArray);
  if (!split.primaryIDs.empty()) primary->release(split.primaryIDs.size(), split.primaryIDs.data());
  if (!split.secondaryIDs.empty()) secondary->release(split.secondaryIDs.size(), split.secondaryIDs.data());
}

void CompositeReservationBase::deferReleaseUntilIdle(uint32_t contextID, uint64_t count,
                                                     const uint32_t* policyIDsArray) {
  if (count == 0 && !rules.checksEmptyLists) return;
  VQ_RESERVATION_REQUIRE(policyIDsArray, "deferReleaseUntilIdle");
  // The context is resolved before the empty-list return, so with checksEmptyLists on, an unknown
  // context faults even for an empty list.
  const IDPair contexts = contextIDsOf(contextID);
  if (count == 0) return;
  const Split split = splitPolicyIDs(count, policyIDsArray);
  if (!split.primaryIDs.empty()) {
    primary->deferReleaseUntilIdle(contexts.first, split.primaryIDs.size(), split.primaryIDs.data());
  }
  if (!split.secondaryIDs.empty()) {
    secondary->deferReleaseUntilIdle(contexts.second, split.secondaryIDs.size(), split.secondaryIDs.data());
  }
}

void CompositeReservationBase::setReservationCache(uint64_t count, const uint32_t* policyIDsArray) {
  if (count == 0 && !rules.checksEmptyLists) return;
  VQ_RESERVATION_REQUIRE(policyIDsArray, "setReservationCache");
  // There is no return on an empty list: both sessions are always called, with an empty list where
  // a session holds none of the tokens.
  const Split split = splitPolicyIDs(count, policyIDsArray);
  primary->setReservationCache(split.primaryIDs.size(), split.primaryIDs.data());
  secondary->setReservationCache(split.secondaryIDs.size(), split.secondaryIDs.data());
}

void CompositeReservationBase::reserveCache(int32_t* isDirty, uint64_t* reserveErrorInfoPtrOut) {
  VQ_RESERVATION_REQUIRE(isDirty, "reserveCache");
  VQ_RESERVATION_REQUIRE(reserveErrorInfoPtrOut, "reserveCache");
  if (rules.passesNotices) sendIdleReleases();
  // A session that reports its cached policies clean writes 0 at once, also
  // when its reservation then fails; nothing else is written, so the
  // caller's value stays when both sessions report their caches dirty.
  int32_t flag = 1;
  try {
    primary->reserveCache(&flag, reserveErrorInfoPtrOut);
  } catch (const vqerr::ExceptionBase&) {
    if (flag == 0) *isDirty = 0;
    translateReserveErrorInfo(0, *reserveErrorInfoPtrOut);
    throw;
  }
  if (flag == 0) *isDirty = 0;
  flag = 1;
  try {
    secondary->reserveCache(&flag, reserveErrorInfoPtrOut);
  } catch (const vqerr::ExceptionBase&) {
    if (flag == 0) *isDirty = 0;
    // The primary's cache reservation is undone before the failure goes on.
    primary->releaseCache();
    translateReserveErrorInfo(1, *reserveErrorInfoPtrOut);
    throw;
  }
  if (flag == 0) *isDirty = 0;
}

void CompositeReservationBase::releaseCache() {
  primary->releaseCache();
  secondary->releaseCache();
}

void CompositeReservationBase::deferReleaseCacheUntilIdle(uint32_t contextID) {
  const IDPair contexts = contextIDsOf(contextID);
  primary->deferReleaseCacheUntilIdle(contexts.first);
  secondary->deferReleaseCacheUntilIdle(contexts.second);
}

void CompositeReservationBase::setIsListModeActive(bool active) {
  // List mode, like the idle releases, reaches the sessions only when the rules pass notices;
  // otherwise the call does nothing.
  if (!rules.passesNotices) return;
  primary->setIsListModeActive(active);
  secondary->setIsListModeActive(active);
}

void CompositeReservationBase::releaseIdleResources() {
  if (rules.passesNotices) sendIdleReleases();
}

}  // namespace reservationhal
