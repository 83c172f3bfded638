// The list-mode object of a transceiver with the 8277 LO module: passes each
// list operation on to both modules' list-mode sessions in a fixed order,
// keeps one snooped ticket for the pair, and runs the composite schemes,
// which route the modules' list events and triggers to each other and add
// the matching steps to both lists while a ticket is snooped.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "listmode/ListModeHALImpl/ListModeHALInterface.h"

namespace routinghal {
class RoutingHALInterface;
}

namespace listmodehal {

class CompositeListModeHALSession final : public ListModeHALInterface {
 public:
  // Members and routing sessions, not owned: index 0 the transceiver's,
  // index 1 the LO module's.
  CompositeListModeHALSession(std::vector<ListModeHALInterface*> listSessions,
                              std::vector<routinghal::RoutingHALInterface*> routingSessions) noexcept
      : listSessions_(std::move(listSessions)), routingSessions_(std::move(routingSessions)) {}

  void initiate() override;
  void abort() override;
  uint64_t readStepInProgress() override;
  uint64_t readIterationInProgress() override;
  bool readListIsDone() override;
  bool readIsFifoUnderflow() override;
  void readDeviceStatus(uint32_t* word, uint64_t* first, uint64_t* second) override;

  bool isPresent() override;
  int64_t getLimit() override;
  uint32_t createConfigurationList() override;
  void startCommitSnooping(uint32_t ticket) override;
  void generateListEvent(uint32_t ticket, bool flag) override;
  void waitForListTrigger(uint32_t ticket, bool flag) override;
  void readyForListTrigger(uint32_t ticket, bool flag) override;
  void setListStepUnderCompile(uint32_t ticket, uint64_t step) override;
  void stopCommitSnooping(uint32_t ticket) override;
  void deployList(uint32_t ticket) override;
  void commit() override;
  void deployListSettings(const ListSettings& settings) override;
  void deleteConfigurationList(uint32_t ticket) override;
  void debugGetConfigurationList(uint32_t ticket, uint64_t* words, uint64_t* count) override;
  void debugSetConfigurationList(uint32_t ticket, const uint64_t* words, uint64_t count) override;
  void deployCompositeListModeScheme(const ListModeScheme* scheme) override;
  void sendMessage(uint32_t ticket, uint32_t message) override;
  void sendExternalDeviceListCompileControlMessage(uint32_t) override {}

 private:
  template <class Call>
  void eachMember(Call&& call);
  ListModeHALInterface& member(size_t index);
  routinghal::RoutingHALInterface& router(size_t index);
  void deployRoutes(uint32_t kind);
  struct MemberWords;
  void joinMemberLists(size_t index, const MemberWords* previous, uint32_t ticket, uint64_t* words,
                       uint64_t* count);
  void verifySnooped(uint32_t ticket) const;

  std::vector<ListModeHALInterface*> listSessions_;
  std::vector<routinghal::RoutingHALInterface*> routingSessions_;
  std::optional<uint32_t> scheme_;
  bool isSnooping_ = false;
  uint32_t snoopedTicket_ = 0;
};

}  // namespace listmodehal
