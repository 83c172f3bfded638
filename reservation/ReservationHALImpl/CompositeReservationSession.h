// One reservation session over two: the transceiver's (primary) and a
// companion module's (secondary, attached under the primary's client ID).
// The host sees the composite's own policy and device-activity context IDs:
// tokens, each standing for a pair (primary ID, secondary ID), 0 where that
// session has no such resource. Client IDs are the sessions' own.
//
// Requests are split into each session's part; the primary is asked first,
// and a reservation whose secondary part fails gives up the primary's part
// again. A failed reservation's error information names the composite's
// token and the holder's client, whose descriptor the session then finds.
//
// Tokens, descriptors and child lists accumulate for the session's life.
// The two sessions belong to the device session. No lock: one thread at a
// time.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "reservation/ReservationHALImpl/ReservationHALInterface.h"
#include "reservation/ReservationHALImpl/TokenManager.h"

namespace reservationhal {

// What the composites have in common; the variants differ in the rules.
class CompositeReservationBase : public ReservationHALInterface {
 public:
  struct Rules {
    // Idle releases before reserving, and the idle-release and list-mode
    // notices passed on to both sessions.
    bool passesNotices;
    // Pointers tested (and empty cache lists passed on) also for count 0.
    bool checksEmptyLists;
  };

  RESERVATIONHAL_OVERRIDES

 protected:
  CompositeReservationBase(ReservationHALInterface* primary, ReservationHALInterface* secondary, uint32_t clientID,
                           Rules rules);
  // Whether the secondary is asked for a policy descriptor.
  virtual bool asksSecondaryFor(const char* /*descriptor*/, uint64_t /*length*/) const { return true; }

 private:
  using IDPair = std::pair<uint32_t, uint32_t>;
  struct Split {
    std::vector<uint32_t> primaryIDs, primaryPositions, secondaryIDs, secondaryPositions;
  };
  IDPair getPolicyIDs(uint32_t token) const;
  IDPair contextIDsOf(uint32_t token) const;
  Split splitPolicyIDs(uint64_t count, const uint32_t* tokens) const;
  void translateReserveErrorInfo(uint32_t sessionIndex, uint64_t& info);
  void addChildTokens(ReservationHALInterface& session, uint32_t parentID, const std::map<uint32_t, uint32_t>& tokenOf,
                      std::set<uint32_t>& children) const;
  void sendIdleReleases();

  ReservationHALInterface* primary;
  ReservationHALInterface* secondary;
  uint32_t clientID;
  TokenManager policyTokens;
  std::map<std::string, uint32_t> policyTokenByDescriptor;
  std::map<uint32_t, IDPair> policyIDsByToken;
  std::map<uint32_t, uint32_t> tokenByPrimaryPolicyID;
  std::map<uint32_t, uint32_t> tokenBySecondaryPolicyID;
  std::map<uint32_t, std::set<uint32_t>> childTokensByParent;
  TokenManager contextTokens;
  std::map<std::string, uint32_t> contextTokenByDescriptor;
  std::map<uint32_t, IDPair> contextIDsByToken;
  std::map<uint32_t, uint32_t> sessionByClientID;
  Rules rules;
};

// The composite over the transceiver and the 8277 LO module.
class CompositeReservationSession final : public CompositeReservationBase {
 public:
  CompositeReservationSession(ReservationHALInterface* primary, ReservationHALInterface* secondary,
                              uint32_t clientID)
      : CompositeReservationBase(primary, secondary, clientID, {.passesNotices = true, .checksEmptyLists = false}) {}
};

}  // namespace reservationhal
