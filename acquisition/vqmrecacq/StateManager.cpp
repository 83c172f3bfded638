/*
 * Keeps the acquisition state machine and fans every transition out to its participants, and gives
 * the command control transition forms that raise on failure. Each commit first distributes the
 * provider's current settings and then freshly read traits to all receivers. It then calls the
 * same commit on every participant in list order, and only after that updates the committed flags
 * and the state. prepareForInitiate and initiate check the state before notifying; reset clears
 * both flags and returns to Unconfigured; abort notifies only. TransitionableCommandControl
 * forwards each command with the caller's status, while its transition overloads use a local
 * status and raise if it failed.
 */
#include "acquisition/vqmrecacq/StateManager.h"

#include <utility>

#include "acquisition/vqmrecacq/Errors.h"

namespace vqmrecacq {

namespace {
// File tag given to every raise in this file.
constexpr const char* kStateManagerFile = "vqmrecacq/StateManager";
}

// The vectors are moved in, and their order fixes the order of notification and distribution.
StateManager::StateManager(std::vector<TransitionableInterface*> transitionables,
                           SettingProviderInterface* settingProvider,
                           std::vector<SettingReceiverInterface*> settingReceivers,
                           HWTraitProviderInterface* traitProvider,
                           std::vector<HWTraitReceiverInterface*> traitReceivers)
    : transitionables_(std::move(transitionables)),
      settingProvider_(settingProvider),
      settingReceivers_(std::move(settingReceivers)),
      traitProvider_(traitProvider),
      traitReceivers_(std::move(traitReceivers)) {}

// Requiring Unconfigured always passes. For out-of-range values the switch finds no case, and the
// invalidParameter raise below is reached.
void StateManager::checkState(AcquisitionState required) {
  switch (required) {
    case Unconfigured:
      return;
    // Any state past Unconfigured satisfies the Configured requirement.
    case Configured:
      if (state_ != Unconfigured) return;
      VQMRECACQ_RAISE(kStateManagerFile, vqmrecacq_errors::kErrorAcquisitionUnconfigured,
                      "vqmrecacq_errors::kErrorAcquisitionUnconfigured", "acquisition must be configured");
    // Initiated also satisfies this, so initiate may be called again after a first initiate.
    case PreparedForInitiate:
      if (state_ == PreparedForInitiate || state_ == Initiated) return;
      VQMRECACQ_RAISE(kStateManagerFile, vqmrecacq_errors::kErrorInitiateNotCalled, "vqmrecacq_errors::kErrorInitiateNotCalled",
                      "acquisition is not prepared for initiate");
    case Initiated:
      if (state_ == Initiated) return;
      VQMRECACQ_RAISE(kStateManagerFile, vqmrecacq_errors::kErrorInitiateNotCalled, "vqmrecacq_errors::kErrorInitiateNotCalled",
                      "acquisition is not initiated");
  }
  // Reached for a value outside the four enumerators, such as an AcquisitionState cast from 7.
  VQMRECACQ_RAISE(kStateManagerFile, vqerr::vqapalerr_invalidParameter, "vqapalerr_invalidParameter",
                  "illegal acquisitionState value");
}

// Receivers get the same traits one after another in list order.
void StateManager::distributeHWTraits(const HWTraits& traits) {
  for (HWTraitReceiverInterface* receiver : traitReceivers_) {
    receiver->receiveHWTraits(traits);
  }
}

// Settings go out before traits, so a receiver of both sees the new settings first.
void StateManager::distribute() {
  Settings2 settings{};
  // Without a provider, every receiver gets value-initialized settings.
  if (settingProvider_ != nullptr) settingProvider_->getSettings2(&settings);
  for (SettingReceiverInterface* receiver : settingReceivers_) {
    receiver->receiveSettings2(settings);
  }
  HWTraits traits{};
  // Traits are always requested here with flag 0.
  if (traitProvider_ != nullptr) traitProvider_->getHWTraits(&traits, 0);
  distributeHWTraits(traits);
}

template <class Notify>
void StateManager::notifyAll(Notify&& notify) {
  // Participants are called in the order given at construction; every caller changes flags or
  // state only after the whole loop has run.
  for (TransitionableInterface* participant : transitionables_) {
    notify(*participant);
  }
}

// Does not look at the current state, so a commit in PreparedForInitiate or Initiated with both
// flags set drops back to Configured.
void StateManager::applyConfiguredRule() noexcept {
  if (acquisitionSettingsCommitted_ && recordSettingsCommitted_) state_ = Configured;
}

// Distribution comes before the participants' commit, so each participant already has the current
// settings and traits.
void StateManager::commit(uint8_t flag) {
  distribute();
  notifyAll([&](TransitionableInterface& p) { p.commit(flag); });
  // The flags are set only after every participant has returned.
  acquisitionSettingsCommitted_ = recordSettingsCommitted_ = true;
  applyConfiguredRule();
}

// Example: after reset both flags are false; this call sets the acquisition flag, and the state
// stays Unconfigured until commitRecordSettings also runs.
void StateManager::commitAcquisitionSettings(uint8_t flag) {
  distribute();
  notifyAll([&](TransitionableInterface& p) { p.commitAcquisitionSettings(flag); });
  acquisitionSettingsCommitted_ = true;
  applyConfiguredRule();
}

void StateManager::commitRecordSettings(uint8_t flag) {
  distribute();
  notifyAll([&](TransitionableInterface& p) { p.commitRecordSettings(flag); });
  recordSettingsCommitted_ = true;
  applyConfiguredRule();
}

// The commits that change no state.
#define VQMRECACQ_PLAIN_COMMIT(name)                                        \
  void StateManager::name(uint8_t flag) {                                   \
    distribute();                                                           \
    notifyAll([&](TransitionableInterface& p) { p.name(flag); });           \
  }
// Each of these four distributes and notifies but touches neither the flags nor the state.
VQMRECACQ_PLAIN_COMMIT(commitImmediateTriggerSettings)
VQMRECACQ_PLAIN_COMMIT(commitPriorityArbiterSettings)
VQMRECACQ_PLAIN_COMMIT(commitMemoryReadGrantTime)
VQMRECACQ_PLAIN_COMMIT(commitMemoryWriteGrantTime)
#undef VQMRECACQ_PLAIN_COMMIT

void StateManager::commitHostDMABufferSettings() {
  // No distribution here; the participants are only told.
  notifyAll([](TransitionableInterface& p) { p.commitHostDMABufferSettings(); });
}

// If nothing was fully committed, this raises kErrorAcquisitionUnconfigured before any participant
// is notified.
void StateManager::prepareForInitiate() {
  checkState(Configured);
  notifyAll([](TransitionableInterface& p) { p.prepareForInitiate(); });
  state_ = PreparedForInitiate;
}

// Works from PreparedForInitiate or Initiated, and the state is set only after all participants
// have returned.
void StateManager::initiate() {
  checkState(PreparedForInitiate);
  notifyAll([](TransitionableInterface& p) { p.initiate(); });
  state_ = Initiated;
}

// Participants are reset before the flags are cleared, and the state returns to Unconfigured
// regardless of where it was.
void StateManager::reset() {
  notifyAll([](TransitionableInterface& p) { p.reset(); });
  acquisitionSettingsCommitted_ = recordSettingsCommitted_ = false;
  state_ = Unconfigured;
}

// No check and no state change.
void StateManager::abort() {
  notifyAll([](TransitionableInterface& p) { p.abort(); });
}

// ---- TransitionableCommandControl -------------------------------------------

void TransitionableCommandControl::getTraits(HWTraits* traits, tStatus& status, uint8_t flag) {
  // Each of these forwards to commands_ and leaves the caller's status for the caller to inspect.
  commands_->getTraits(traits, status, flag);
}
void TransitionableCommandControl::deploySettings(const Settings& settings, tStatus& status) {
  commands_->deploySettings(settings, status);
}
void TransitionableCommandControl::deployAcquisitionSettings(const AcquisitionSettings& settings, tStatus& status) {
  commands_->deployAcquisitionSettings(settings, status);
}
void TransitionableCommandControl::deployRecordSettings(const RecordSettings& settings, tStatus& status) {
  commands_->deployRecordSettings(settings, status);
}
void TransitionableCommandControl::deployImmediateTriggerSettings(const ImmediateTriggerSettings& settings,
                                                                  tStatus& status) {
  commands_->deployImmediateTriggerSettings(settings, status);
}
void TransitionableCommandControl::deployPriorityArbiterSettings(const PriorityArbiterSettings& settings,
                                                                 tStatus& status) {
  commands_->deployPriorityArbiterSettings(settings, status);
}
void TransitionableCommandControl::deployMemoryReadGrantTime(uint32_t grantTime, tStatus& status) {
  commands_->deployMemoryReadGrantTime(grantTime, status);
}
void TransitionableCommandControl::deployMemoryWriteGrantTime(uint32_t grantTime, tStatus& status) {
  commands_->deployMemoryWriteGrantTime(grantTime, status);
}
void TransitionableCommandControl::requestRecord(const FpgaRecordRequest& request, tStatus& status) {
  commands_->requestRecord(request, status);
}
void TransitionableCommandControl::checkWriteOverflow(uint8_t* writeOverflow, tStatus& status) {
  commands_->checkWriteOverflow(writeOverflow, status);
}
void TransitionableCommandControl::readDriverFlag(uint8_t* flag, tStatus& status) {
  commands_->readDriverFlag(flag, status);
}

// Forwarded commands that carry the status only, and the transitions that
// send them; then the same for the commands that carry a flag.
#define VQMRECACQ_STATUS_COMMAND(name)                                                      \
  void TransitionableCommandControl::name(tStatus& status) { commands_->name(status); }
// The no-argument transitions use a local status and raise if the command failed; they share names
// with the status commands and overload them.
#define VQMRECACQ_STATUS_TRANSITION(name)                                                   \
  void TransitionableCommandControl::name() {                                               \
    tStatus status;                                                                         \
    commands_->name(status);                                                                \
    raiseIfFailed(status);                                                                  \
  }
// Defines both the status form, which only forwards, and the flag-only transition form, which
// raises on failure.
#define VQMRECACQ_FLAG_COMMAND(name)                                                        \
  void TransitionableCommandControl::name(tStatus& status, uint8_t flag) {                  \
    commands_->name(status, flag);                                                          \
  }                                                                                         \
  void TransitionableCommandControl::name(uint8_t flag) {                                   \
    tStatus status;                                                                         \
    commands_->name(status, flag);                                                          \
    raiseIfFailed(status);                                                                  \
  }
VQMRECACQ_STATUS_COMMAND(updateInputSampleFormat)
VQMRECACQ_STATUS_COMMAND(updateFetchFifoFormat)
VQMRECACQ_STATUS_COMMAND(reservedCommand)
VQMRECACQ_STATUS_COMMAND(requestStatusUpdate)
VQMRECACQ_STATUS_COMMAND(initiate)
VQMRECACQ_STATUS_COMMAND(reset)
VQMRECACQ_STATUS_COMMAND(abort)
VQMRECACQ_STATUS_TRANSITION(initiate)
VQMRECACQ_STATUS_TRANSITION(reset)
VQMRECACQ_STATUS_TRANSITION(abort)
VQMRECACQ_FLAG_COMMAND(commit)
VQMRECACQ_FLAG_COMMAND(commitAcquisitionSettings)
VQMRECACQ_FLAG_COMMAND(commitRecordSettings)
VQMRECACQ_FLAG_COMMAND(commitImmediateTriggerSettings)
VQMRECACQ_FLAG_COMMAND(commitPriorityArbiterSettings)
VQMRECACQ_FLAG_COMMAND(commitMemoryReadGrantTime)
VQMRECACQ_FLAG_COMMAND(commitMemoryWriteGrantTime)
#undef VQMRECACQ_STATUS_COMMAND
#undef VQMRECACQ_STATUS_TRANSITION
#undef VQMRECACQ_FLAG_COMMAND

}  // namespace vqmrecacq
