/*
 * Runs the generation state machine over four states and fans each transition out to its
 * participants in vector order. configure first takes settings and traits from their providers and
 * hands them to every receiver. commit and initiate check the current state first, while reset and
 * abort run from any state. state_ changes only after every participant has returned, so a
 * participant that throws leaves the state as it was. TransitionableCommandControl joins as a
 * participant and turns each hardware command's status into an exception.
 */
#include "wgen/vqwgen/hwControl/StateManager.h"

#include <exception>

#include "status/errors/Exception.h"
#include "wgen/vqwgen/vqwgen_errors.h"

namespace vqwgen {

namespace {

[[noreturn]] void throwStateError(int32_t code, const vqerr::ErrorLocation* location, const char* debugText) {
  vqerr::throwCode(code, location, [&](vqerr::Status& status) {
    status.addStringGrowing(jsontext::rootCursor(status.json), "vqwgen_debug", debugText);
  });
}

}  // namespace

void throwIfCommandFailed(const nVQAPALS100::tStatus& status) {
  // While an exception is already propagating, a failed status is dropped, so a call made during
  // stack unwinding does not raise a second exception.
  if (status.isError() && std::uncaught_exceptions() == 0) {
    vqerr::throwIfFailed(status);
  }
}

StateManager::StateManager(std::vector<TransitionableInterface*> transitionables,
                           SettingProviderInterface* settingsProvider,
                           std::vector<SettingReceiverInterface*> settingsReceivers,
                           HWTraitProviderInterface* traitProvider,
                           std::vector<HWTraitReceiverInterface*> traitReceivers)
    : transitionables_(std::move(transitionables)),
      settingsProvider_(settingsProvider),
      settingsReceivers_(std::move(settingsReceivers)),
      traitProvider_(traitProvider),
      traitReceivers_(std::move(traitReceivers)) {}

// For example, in kStateConfigured check 1 passes, while checks 2 and 3 both throw
// kErrorInitiateNotCalled with different debug text.
void StateManager::checkState(int32_t required) const {
  switch (required) {
    case 1:
      if (state_ == kStateUnconfigured) {
        throwStateError(vqwgen_errors::kErrorGenerationUnconfigured,
                        VQERR_LOCATION_OF(vqwgen_errors::kErrorGenerationUnconfigured, kEngineComponent),
                        "generation must be configured");
      }
      break;
    case 2:
      if (state_ != kStateCommitted && state_ != kStateGenerating) {
        throwStateError(vqwgen_errors::kErrorInitiateNotCalled,
                        VQERR_LOCATION_OF(vqwgen_errors::kErrorInitiateNotCalled, kEngineComponent),
                        "generation is not prepared for initiate");
      }
      break;
    case 3:
      if (state_ != kStateGenerating) {
        throwStateError(vqwgen_errors::kErrorInitiateNotCalled,
                        VQERR_LOCATION_OF(vqwgen_errors::kErrorInitiateNotCalled, kEngineComponent),
                        "generation is not initiated");
      }
      break;
    default:
      break;
  }
}

void StateManager::distributeTraits(const HWTraits& traits) {
  for (HWTraitReceiverInterface* receiver : traitReceivers_) {
    receiver->setHWTraits(traits);
  }
}

template <class Step>
void StateManager::notifyAll(Step step) {
  for (TransitionableInterface* participant : transitionables_) {
    step(*participant);
  }
}

// There is no state check, so configure can run from any state. Settings are applied before traits
// are distributed, and both reach their receivers before any participant's configure runs.
void StateManager::configure(bool flag) {
  HWSettings settings;
  settingsProvider_->getSettings(settings);
  for (SettingReceiverInterface* receiver : settingsReceivers_) {
    receiver->applySettings(settings);
  }
  // The traits are value-initialized, so any field the provider does not fill stays zero.
  HWTraits traits{};
  traitProvider_->getTraits(traits, false);
  distributeTraits(traits);
  notifyAll([&](TransitionableInterface& participant) { participant.configure(flag); });
  state_ = kStateConfigured;
}

void StateManager::commit() {
  // This check passes in configured, committed or generating, so commit also returns a generating
  // session to kStateCommitted.
  checkState(1);
  notifyAll([](TransitionableInterface& participant) { participant.commit(); });
  state_ = kStateCommitted;
}

void StateManager::initiate() {
  checkState(2);
  notifyAll([](TransitionableInterface& participant) { participant.initiate(); });
  state_ = kStateGenerating;
}

void StateManager::reset() {
  notifyAll([](TransitionableInterface& participant) { participant.reset(); });
  state_ = kStateUnconfigured;
}

void StateManager::abort() {
  notifyAll([](TransitionableInterface& participant) { participant.abort(); });
  // Unconfigured and configured stay as they are. Committed and generating fall back to
  // configured, so commit is needed again before initiate.
  if (state_ == kStateCommitted || state_ == kStateGenerating) {
    state_ = kStateConfigured;
  }
}

// ---- the command control as a participant

namespace {

template <class Command>
void runTransition(Command command) {
  nVQAPALS100::tStatus status;
  command(status);
  throwIfCommandFailed(status);
}

}  // namespace

void TransitionableCommandControl::configure(bool flag) {
  runTransition([&](nVQAPALS100::tStatus& status) { wrapped_.configure(status, flag); });
}

void TransitionableCommandControl::initiate() {
  runTransition([&](nVQAPALS100::tStatus& status) { wrapped_.initiate(status); });
}

void TransitionableCommandControl::reset() {
  runTransition([&](nVQAPALS100::tStatus& status) { wrapped_.reset(status); });
}

void TransitionableCommandControl::abort() {
  runTransition([&](nVQAPALS100::tStatus& status) { wrapped_.abort(status); });
}

}  // namespace vqwgen
