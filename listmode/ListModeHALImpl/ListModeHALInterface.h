// The list-mode interfaces: the list engine (start, stop and progress of a
// deployed list) and the list compiler (tickets, commit snooping, deploying),
// joined in ListModeHALInterface, which the listmode_ family works on.
// Every failure is thrown as a status exception.
#pragma once
#include <cstdint>

#include "vq8217hal_listmode.h"

namespace listmodehal {

class ListEngineHALInterface {
 public:
  virtual ~ListEngineHALInterface() = default;
  virtual void initiate() = 0;
  virtual void abort() = 0;
  virtual uint64_t readStepInProgress() = 0;
  virtual uint64_t readIterationInProgress() = 0;
  virtual bool readListIsDone() = 0;
  virtual bool readIsFifoUnderflow() = 0;
  virtual void readDeviceStatus(uint32_t* word, uint64_t* first, uint64_t* second) = 0;

 protected:
  ListEngineHALInterface() = default;
  ListEngineHALInterface(const ListEngineHALInterface&) = default;
  ListEngineHALInterface& operator=(const ListEngineHALInterface&) = default;
};

class ListCompilerHALInterface {
 public:
  virtual ~ListCompilerHALInterface() = default;
  virtual bool isPresent() = 0;
  virtual int64_t getLimit() = 0;
  virtual uint32_t createConfigurationList() = 0;
  virtual void startCommitSnooping(uint32_t ticket) = 0;
  virtual void generateListEvent(uint32_t ticket, bool flag) = 0;
  virtual void waitForListTrigger(uint32_t ticket, bool flag) = 0;
  virtual void readyForListTrigger(uint32_t ticket, bool flag) = 0;
  virtual void setListStepUnderCompile(uint32_t ticket, uint64_t step) = 0;
  virtual void stopCommitSnooping(uint32_t ticket) = 0;
  virtual void deployList(uint32_t ticket) = 0;
  virtual void commit() = 0;
  virtual void deployListSettings(const ListSettings& settings) = 0;
  virtual void deleteConfigurationList(uint32_t ticket) = 0;
  // count is in/out: a null words or a zero *count asks for the word count.
  virtual void debugGetConfigurationList(uint32_t ticket, uint64_t* words, uint64_t* count) = 0;
  virtual void debugSetConfigurationList(uint32_t ticket, const uint64_t* words, uint64_t count) = 0;
  virtual void deployCompositeListModeScheme(const ListModeScheme* scheme) = 0;
  virtual void sendMessage(uint32_t ticket, uint32_t message) = 0;
  virtual void sendExternalDeviceListCompileControlMessage(uint32_t message) = 0;

 protected:
  ListCompilerHALInterface() = default;
  ListCompilerHALInterface(const ListCompilerHALInterface&) = default;
  ListCompilerHALInterface& operator=(const ListCompilerHALInterface&) = default;
};

class ListModeHALInterface : public ListEngineHALInterface, public ListCompilerHALInterface {};

// The list-mode object that does nothing: an idle, finished list, one list
// of ticket 0, limit 1 and present. No operation fails.
class ListModeHALNull : public ListModeHALInterface {
 public:
  void initiate() override {}
  void abort() override {}
  uint64_t readStepInProgress() override { return 0; }
  uint64_t readIterationInProgress() override { return 0; }
  bool readListIsDone() override { return true; }
  bool readIsFifoUnderflow() override { return false; }
  void readDeviceStatus(uint32_t*, uint64_t*, uint64_t*) override {}
  bool isPresent() override { return true; }
  int64_t getLimit() override { return 1; }
  uint32_t createConfigurationList() override { return 0; }
  void startCommitSnooping(uint32_t) override {}
  void generateListEvent(uint32_t, bool) override {}
  void waitForListTrigger(uint32_t, bool) override {}
  void readyForListTrigger(uint32_t, bool) override {}
  void setListStepUnderCompile(uint32_t, uint64_t) override {}
  void stopCommitSnooping(uint32_t) override {}
  void deployList(uint32_t) override {}
  void commit() override {}
  void deployListSettings(const ListSettings&) override {}
  void deleteConfigurationList(uint32_t) override {}
  void debugGetConfigurationList(uint32_t, uint64_t*, uint64_t*) override {}
  void debugSetConfigurationList(uint32_t, const uint64_t*, uint64_t) override {}
  void deployCompositeListModeScheme(const ListModeScheme*) override {}
  void sendMessage(uint32_t, uint32_t) override {}
  void sendExternalDeviceListCompileControlMessage(uint32_t) override {}
};

}  // namespace listmodehal

namespace vq8217hal {

// The list-mode object of a device whose LO module is the 8257: list mode is
// not available there, and every operation succeeds without effect.
class ListModeHALForNotSupportedWith8257 final : public listmodehal::ListModeHALNull {};

}  // namespace vq8217hal
