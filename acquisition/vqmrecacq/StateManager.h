// The acquisition states and the parts that follow them: the state manager
// guards operations and notifies its participants of every transition, in
// order; the transitionable command control sends the matching hardware
// command on each transition and forwards every other command.
#pragma once
#include <cstdint>
#include <vector>

#include "acquisition/vqmrecacq/CommandControlInterface.h"
#include "acquisition/vqmrecacq/Records.h"

namespace vqmrecacq {

// checkState reads these as an ordered ladder. A Configured requirement accepts every state but
// Unconfigured, a PreparedForInitiate requirement accepts it or Initiated, and an Initiated
// requirement accepts only Initiated.
enum AcquisitionState : int32_t {
  Unconfigured = 0,
  Configured = 1,
  PreparedForInitiate = 2,
  Initiated = 3,
};

// Every participant receives each transition. The state manager implements this interface itself,
// guarding and forwarding each call, while TransitionableCommandControl turns each call into a
// hardware command or a no-op.
class TransitionableInterface {
 public:
  virtual void commit(uint8_t flag) = 0;
  virtual void commitAcquisitionSettings(uint8_t flag) = 0;
  virtual void commitRecordSettings(uint8_t flag) = 0;
  virtual void commitImmediateTriggerSettings(uint8_t flag) = 0;
  virtual void commitPriorityArbiterSettings(uint8_t flag) = 0;
  virtual void commitMemoryReadGrantTime(uint8_t flag) = 0;
  virtual void commitMemoryWriteGrantTime(uint8_t flag) = 0;
  virtual void commitHostDMABufferSettings() = 0;
  virtual void prepareForInitiate() = 0;
  virtual void initiate() = 0;
  virtual void reset() = 0;
  virtual void abort() = 0;
  virtual ~TransitionableInterface() = default;
};

// The part of the state manager other components use: guarding by state, and pushing traits to
// every trait receiver.
class StateManagerInterface {
 public:
  virtual void checkState(AcquisitionState required) = 0;
  virtual ~StateManagerInterface() = default;
  virtual void distributeHWTraits(const HWTraits& traits) = 0;
};

class StateManager : public StateManagerInterface, public TransitionableInterface {
 public:
  // With no participants, receivers or providers, distribute sends value-initialized settings and
  // traits to nobody, and the transitions only move the state.
  StateManager() = default;
  // All pointers are stored, not owned, so each participant, provider and receiver must outlive
  // the manager.
  StateManager(std::vector<TransitionableInterface*> transitionables, SettingProviderInterface* settingProvider,
               std::vector<SettingReceiverInterface*> settingReceivers, HWTraitProviderInterface* traitProvider,
               std::vector<HWTraitReceiverInterface*> traitReceivers);

  void checkState(AcquisitionState required) override;
  void distributeHWTraits(const HWTraits& traits) override;

  void commit(uint8_t flag) override;
  void commitAcquisitionSettings(uint8_t flag) override;
  void commitRecordSettings(uint8_t flag) override;
  void commitImmediateTriggerSettings(uint8_t flag) override;
  void commitPriorityArbiterSettings(uint8_t flag) override;
  void commitMemoryReadGrantTime(uint8_t flag) override;
  void commitMemoryWriteGrantTime(uint8_t flag) override;
  void commitHostDMABufferSettings() override;
  void prepareForInitiate() override;
  void initiate() override;
  void reset() override;
  void abort() override;

  AcquisitionState state() const noexcept { return state_; }
  bool acquisitionSettingsCommitted() const noexcept { return acquisitionSettingsCommitted_; }
  bool recordSettingsCommitted() const noexcept { return recordSettingsCommitted_; }

 private:
  // Current settings, then freshly read traits, to every receiver.
  void distribute();
  // Defined only in the source file, so it can be instantiated only there.
  template <class Notify>
  void notifyAll(Notify&& notify);
  // Sets Configured once both committed flags are true, whatever the current state.
  void applyConfiguredRule() noexcept;

  std::vector<TransitionableInterface*> transitionables_;
  SettingProviderInterface* settingProvider_ = nullptr;
  std::vector<SettingReceiverInterface*> settingReceivers_;
  HWTraitProviderInterface* traitProvider_ = nullptr;
  std::vector<HWTraitReceiverInterface*> traitReceivers_;
  AcquisitionState state_ = Unconfigured;
  // Set by commit or the matching partial commit, and cleared only by reset.
  bool acquisitionSettingsCommitted_ = false;
  bool recordSettingsCommitted_ = false;
};

// Forwards each CommandControlInterface call unchanged to commands_, and as a participant sends
// the matching command on each transition.
class TransitionableCommandControl : public CommandControlInterface, public TransitionableInterface {
 public:
  // commands is not owned and must outlive this object.
  explicit TransitionableCommandControl(CommandControlInterface* commands) noexcept : commands_(commands) {}
  ~TransitionableCommandControl() override = default;

  void getTraits(HWTraits* traits, tStatus& status, uint8_t flag) override;
  void updateInputSampleFormat(tStatus& status) override;
  void updateFetchFifoFormat(tStatus& status) override;
  void deploySettings(const Settings& settings, tStatus& status) override;
  void deployAcquisitionSettings(const AcquisitionSettings& settings, tStatus& status) override;
  void deployRecordSettings(const RecordSettings& settings, tStatus& status) override;
  void deployImmediateTriggerSettings(const ImmediateTriggerSettings& settings, tStatus& status) override;
  void deployPriorityArbiterSettings(const PriorityArbiterSettings& settings, tStatus& status) override;
  void deployMemoryReadGrantTime(uint32_t grantTime, tStatus& status) override;
  void deployMemoryWriteGrantTime(uint32_t grantTime, tStatus& status) override;
  void reservedCommand(tStatus& status) override;
  void commit(tStatus& status, uint8_t flag) override;
  void commitAcquisitionSettings(tStatus& status, uint8_t flag) override;
  void commitRecordSettings(tStatus& status, uint8_t flag) override;
  void commitImmediateTriggerSettings(tStatus& status, uint8_t flag) override;
  void commitPriorityArbiterSettings(tStatus& status, uint8_t flag) override;
  void commitMemoryReadGrantTime(tStatus& status, uint8_t flag) override;
  void commitMemoryWriteGrantTime(tStatus& status, uint8_t flag) override;
  void initiate(tStatus& status) override;
  void reset(tStatus& status) override;
  void abort(tStatus& status) override;
  void requestStatusUpdate(tStatus& status) override;
  void requestRecord(const FpgaRecordRequest& request, tStatus& status) override;
  void checkWriteOverflow(uint8_t* writeOverflow, tStatus& status) override;
  void readDriverFlag(uint8_t* flag, tStatus& status) override;

  // Transition overloads: each sends the matching flagged command with a local status and raises
  // if it failed.
  void commit(uint8_t flag) override;
  void commitAcquisitionSettings(uint8_t flag) override;
  void commitRecordSettings(uint8_t flag) override;
  void commitImmediateTriggerSettings(uint8_t flag) override;
  void commitPriorityArbiterSettings(uint8_t flag) override;
  void commitMemoryReadGrantTime(uint8_t flag) override;
  void commitMemoryWriteGrantTime(uint8_t flag) override;
  // No hardware command is sent for these two transitions.
  void commitHostDMABufferSettings() override {}
  void prepareForInitiate() override {}
  void initiate() override;
  void reset() override;
  void abort() override;

 private:
  CommandControlInterface* commands_;
};

}  // namespace vqmrecacq
