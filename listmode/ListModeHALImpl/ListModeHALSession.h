// The list-mode session of one module (the transceiver or the 8277 LO
// module): configuration lists of 64-bit list words by ticket, commit
// snooping and the list engine through the module's kernel driver (list-mode
// requests), and the module's list FIFO, into which a list is deployed.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "fpga/vqisl/Fifo.h"
#include "listmode/ListModeHALImpl/ListModeHALInterface.h"

namespace sdihal {
class iInterfaceProxy_listmode;
}

namespace listmodehal {

class ListModeHALSession final : public ListModeHALInterface {
 public:
  // Takes both over (the caller's pointers are left empty), reads the traits
  // from the kernel and prepares the FIFO; a failure is thrown.
  ListModeHALSession(std::shared_ptr<sdihal::iInterfaceProxy_listmode>& proxy,
                     std::unique_ptr<vqisl::Fifo<unsigned long>>& fifo);
  // The session of a module without a list FIFO: not present.
  ListModeHALSession() noexcept = default;
  ~ListModeHALSession() override;
  ListModeHALSession(const ListModeHALSession&) = delete;
  ListModeHALSession& operator=(const ListModeHALSession&) = delete;

  void initiate() override;
  void abort() override;
  uint64_t readStepInProgress() override;
  uint64_t readIterationInProgress() override;
  bool readListIsDone() override;
  bool readIsFifoUnderflow() override;
  void readDeviceStatus(uint32_t* word, uint64_t* first, uint64_t* second) override;

  bool isPresent() override { return traitsPresent_ != 0; }
  int64_t getLimit() override { return traitsLimit_; }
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
  void sendMessage(uint32_t, uint32_t) override {}
  void sendExternalDeviceListCompileControlMessage(uint32_t) override {}

 private:
  void verifyIsPresent() const;
  std::vector<uint64_t>& listData(uint32_t ticket);
  void verifyTicketIsActive(uint32_t ticket) const;
  // The checks of the operations that need the snooped ticket.
  void verifySnooped(uint32_t ticket);
  uint32_t nextUniqueTicket() const;

  int64_t traitsLimit_ = 0;
  uint32_t traitsPresent_ = 0;
  std::shared_ptr<sdihal::iInterfaceProxy_listmode> proxy_;
  std::unique_ptr<vqisl::Fifo<unsigned long>> fifo_;
  std::map<uint32_t, std::vector<uint64_t>> lists_;
  bool isSnooping_ = false;
  uint32_t activeTicket_ = 0;
  bool isDeployed_ = false;
  uint32_t deployedTicket_ = 0;
};

// Copies a list to the caller: with a null words or a zero *count only the
// word count is written; a *count below it is written with the count and
// refused (-52019); otherwise the words are copied and *count is kept.
void deliverList(const std::vector<uint64_t>& list, uint64_t* words, uint64_t* count);

}  // namespace listmodehal
