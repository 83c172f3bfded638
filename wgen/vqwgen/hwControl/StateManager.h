// The generation states (unconfigured, configured, committed, generating),
// the checks of each transition and the fan-out of every transition to the
// parts that take part in it; and the engine's command control as one of
// those parts.
#pragma once
#include <cstdint>
#include <vector>

#include "wgen/vqwgen/hwControl/CommandControlInterface.h"
#include "wgen/vqwgen/hwControl/HWRecords.h"

namespace vqwgen {

enum GenerationState : int32_t {
  kStateUnconfigured = 0,
  kStateConfigured = 1,
  kStateCommitted = 2,
  kStateGenerating = 3,
};

class StateManagerInterface {
 public:
  // 1: not unconfigured; 2: committed or generating; 3: generating; other values check nothing.
  virtual void checkState(int32_t required) const = 0;
  virtual int32_t getState() const noexcept = 0;
  virtual ~StateManagerInterface() = default;
  virtual void distributeTraits(const HWTraits& traits) = 0;
};

class StateManager final : public StateManagerInterface, public TransitionableInterface {
 public:
  StateManager(std::vector<TransitionableInterface*> transitionables, SettingProviderInterface* settingsProvider,
               std::vector<SettingReceiverInterface*> settingsReceivers, HWTraitProviderInterface* traitProvider,
               std::vector<HWTraitReceiverInterface*> traitReceivers);

  void checkState(int32_t required) const override;
  int32_t getState() const noexcept override { return state_; }
  void distributeTraits(const HWTraits& traits) override;

  void configure(bool flag) override;
  void commit() override;
  void initiate() override;
  void reset() override;
  void abort() override;

 private:
  template <class Step>
  void notifyAll(Step step);

  std::vector<TransitionableInterface*> transitionables_;
  SettingProviderInterface* settingsProvider_;
  std::vector<SettingReceiverInterface*> settingsReceivers_;
  HWTraitProviderInterface* traitProvider_;
  std::vector<HWTraitReceiverInterface*> traitReceivers_;
  int32_t state_ = kStateUnconfigured;
};

// The engine's command control: forwards every command to the wrapped one
// and takes part in the transitions (commit reaches no hardware). A failed
// transition is thrown with the command's code and elaboration.
class TransitionableCommandControl final : public CommandControlInterface, public TransitionableInterface {
 public:
  explicit TransitionableCommandControl(CommandControlInterface& wrapped) noexcept : wrapped_(wrapped) {}

  void getTraits(HWTraits* out, nVQAPALS100::tStatus& status, bool flag) override {
    wrapped_.getTraits(out, status, flag);
  }
  bool isReadyForDownload(nVQAPALS100::tStatus& status) override { return wrapped_.isReadyForDownload(status); }
  void deployLegacySettings(const HWSettingsForm& settings, nVQAPALS100::tStatus& status) override {
    wrapped_.deployLegacySettings(settings, status);
  }
  void deploySettings(const HWSettingsForm& settings, nVQAPALS100::tStatus& status) override {
    wrapped_.deploySettings(settings, status);
  }
  void writeByteSetting(const uint8_t* value, nVQAPALS100::tStatus& status) override {
    wrapped_.writeByteSetting(value, status);
  }
  void configure(nVQAPALS100::tStatus& status, bool flag) override { wrapped_.configure(status, flag); }
  void writeFlagSetting(nVQAPALS100::tStatus& status, bool flag) override { wrapped_.writeFlagSetting(status, flag); }
  void initiate(nVQAPALS100::tStatus& status) override { wrapped_.initiate(status); }
  void reset(nVQAPALS100::tStatus& status) override { wrapped_.reset(status); }
  void abort(nVQAPALS100::tStatus& status) override { wrapped_.abort(status); }
  void isGenerationDone(bool* done, nVQAPALS100::tStatus& status) override { wrapped_.isGenerationDone(done, status); }
  void checkForUnderflow(bool* underflow, nVQAPALS100::tStatus& status) override {
    wrapped_.checkForUnderflow(underflow, status);
  }
  void beginDownload(const DownloadRequest& request, nVQAPALS100::tStatus& status) override {
    wrapped_.beginDownload(request, status);
  }
  void isDownloadComplete(bool* complete, nVQAPALS100::tStatus& status) override {
    wrapped_.isDownloadComplete(complete, status);
  }
  void endDownload(nVQAPALS100::tStatus& status) override { wrapped_.endDownload(status); }
  void resetStreaming(nVQAPALS100::tStatus& status) override { wrapped_.resetStreaming(status); }
  uint64_t readStreamingSpaceAvailable(nVQAPALS100::tStatus& status) override {
    return wrapped_.readStreamingSpaceAvailable(status);
  }

  void configure(bool flag) override;
  void commit() override {}
  void initiate() override;
  void reset() override;
  void abort() override;

 private:
  CommandControlInterface& wrapped_;
};

// Throws a failed status as a status exception with its code and
// elaboration, unless an exception is already propagating.
void throwIfCommandFailed(const nVQAPALS100::tStatus& status);

}  // namespace vqwgen
