// The waveform-generation session behind the wgen_ family: it owns the
// engine and what the engine works on (waveform and script tables, settings
// calculator, command control over the kernel proxy, download FIFO) and
// keeps the user's generation settings. One host thread at a time.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fpga/vqisl/Fifo.h"
#include "proxies/iInterfaceProxy_wgen.h"
#include "wgen/WGenHALImpl/CpuFeatures.h"
#include "wgen/WGenHALImpl/WGenCommandControlProxy.h"
#include "wgen/vqwgen/hwControl/HWControl.h"
#include "wgen/vqwgen/settings/SettingsCalculator.h"

namespace wgenhal {

// Abstract set of generation operations, all pure virtual. WGenHALSession below implements every
// one, so code that holds this interface can be handed any other implementation instead.
class WGenHALInterface {
 public:
  // Virtual so that deleting a session through a WGenHALInterface pointer runs the derived
  // destructor and releases the session's owned members.
  virtual ~WGenHALInterface() = default;
  virtual void getTraits(vqwgen::HWTraits& traits, bool refresh) = 0;
  virtual int32_t getMaximumWaveformSizeInSamples() = 0;
  virtual int32_t getMaximumNumberOfWaveforms() = 0;
  virtual void deployStreamingWaveformName(const std::string& name) = 0;
  virtual void initiate() = 0;
  virtual void resetHwState() = 0;
  virtual void abort() = 0;
  virtual void allocateWaveform(const std::string& name, uint32_t samples) = 0;
  virtual bool isGenerationDone() = 0;
  virtual bool checkGenerationStatus() = 0;
  virtual void clearAllWaveforms() = 0;
  virtual void clearAllScripts() = 0;
  virtual void clearWaveform(const std::string& name) = 0;
  virtual void selectActiveScript(const std::string& name) = 0;
  virtual void writeScript(const std::string& text) = 0;
  virtual void writeScriptAndAddMarkers(const std::string& text, const char* waveformNames, const char* markerNames,
                                        const uint32_t* counts, const uint32_t* positions) = 0;
  virtual void deleteScript(const std::string& name) = 0;
  virtual void deployHostDMABufferSettings(const vqwgen::HostDMABufferSettings& settings) = 0;
  virtual void commitHostDMABufferSettings() = 0;
  virtual void writeArbWaveformDouble(const std::string& name, int32_t samples, const double* in,
                                      const double* quadrature, int32_t timeoutMs, double scale) = 0;
  virtual void writeArbWaveformFloat(const std::string& name, int32_t samples, const float* in,
                                     const float* quadrature, int32_t timeoutMs, double scale) = 0;
  virtual void writeArbWaveformComplexF64(const std::string& name, int32_t samples, const double* data,
                                          int32_t timeoutMs, double scale) = 0;
  virtual void writeArbWaveformComplexF32(const std::string& name, int32_t samples, const float* data,
                                          int32_t timeoutMs, double scale) = 0;
  virtual void writeArbWaveformComplexI16(const std::string& name, int32_t samples, const int16_t* data,
                                          int32_t timeoutMs) = 0;
  virtual void setArbWaveformNextWritePosition(const std::string& name, int32_t relativeTo, int32_t offset) = 0;
  virtual bool isStreamingWaveform(const std::string& name) = 0;
  virtual uint64_t readStreamingWaveformSpaceAvailableInSamples() = 0;
  virtual int32_t getNumberOfScripts() = 0;
  virtual void getWaveformNamesWithScriptName(const std::string& name, char* buffer, int32_t size,
                                              int32_t* required) = 0;
  virtual void getWaveformNamesAndActiveScriptName(char* names, int32_t namesSize, int32_t* namesRequired,
                                                   char* script, uint32_t scriptSize, int32_t* scriptRequired) = 0;
  virtual void deployPrimingDepth(uint32_t depth) = 0;
};

// The pieces of a comma-separated list that are not empty, untrimmed.
std::vector<std::string> splitCommaList(const char* text);

// Most overrides are one-line forwards to engine_. Those declared without a body here are defined
// out of line. The two waveform-name queries go to scripts_ instead, and deployPrimingDepth only
// records a value in userSettings_.
class WGenHALSession final : public WGenHALInterface {
 public:
  // Finds the download FIFO "wfm gen.download fifo <n>" in the FPGA session
  // and reads the traits; failures are thrown.
  WGenHALSession(uint32_t fpgaSession, uint8_t fifoNumber, std::shared_ptr<sdihal::iInterfaceProxy_wgen>&& kernel,
                 const std::string& deviceName);
  ~WGenHALSession() override;

  void getTraits(vqwgen::HWTraits& traits, bool refresh) override { engine_->getTraits(traits, refresh); }
  // The engine's maximum is narrowed to the interface's int32_t return type by a plain
  // static_cast, with no range check.
  int32_t getMaximumWaveformSizeInSamples() override {
    return static_cast<int32_t>(engine_->getMaximumWaveformSize());
  }
  int32_t getMaximumNumberOfWaveforms() override;
  void deployStreamingWaveformName(const std::string& name) override;
  void initiate() override;
  void resetHwState() override { engine_->resetHwState(); }
  void abort() override { engine_->abort(); }
  void allocateWaveform(const std::string& name, uint32_t samples) override {
    engine_->allocateWaveform(name, samples);
  }
  bool isGenerationDone() override;
  bool checkGenerationStatus() override { return engine_->checkGenerationStatus(); }
  void clearAllWaveforms() override { engine_->clearAllWaveforms(); }
  void clearAllScripts() override { engine_->clearAllScripts(); }
  void clearWaveform(const std::string& name) override { engine_->clearWaveform(name); }
  void selectActiveScript(const std::string& name) override;
  void writeScript(const std::string& text) override { engine_->writeScript(text); }
  void writeScriptAndAddMarkers(const std::string& text, const char* waveformNames, const char* markerNames,
                                const uint32_t* counts, const uint32_t* positions) override;
  void deleteScript(const std::string& name) override { engine_->deleteScript(name); }
  void deployHostDMABufferSettings(const vqwgen::HostDMABufferSettings& settings) override {
    engine_->deployHostDMABufferSettings(settings);
  }
  void commitHostDMABufferSettings() override { engine_->commitHostDMABufferSettings(); }
  void writeArbWaveformDouble(const std::string& name, int32_t samples, const double* in, const double* quadrature,
                              int32_t timeoutMs, double scale) override;
  void writeArbWaveformFloat(const std::string& name, int32_t samples, const float* in, const float* quadrature,
                             int32_t timeoutMs, double scale) override;
  void writeArbWaveformComplexF64(const std::string& name, int32_t samples, const double* data, int32_t timeoutMs,
                                  double scale) override;
  void writeArbWaveformComplexF32(const std::string& name, int32_t samples, const float* data, int32_t timeoutMs,
                                  double scale) override;
  void writeArbWaveformComplexI16(const std::string& name, int32_t samples, const int16_t* data,
                                  int32_t timeoutMs) override;
  // The interface name differs from the engine's setWritePosition. relativeTo and offset are
  // passed through unchanged, so their meaning is the engine's.
  void setArbWaveformNextWritePosition(const std::string& name, int32_t relativeTo, int32_t offset) override {
    engine_->setWritePosition(name, relativeTo, offset);
  }
  bool isStreamingWaveform(const std::string& name) override { return engine_->isStreamingWaveform(name); }
  uint64_t readStreamingWaveformSpaceAvailableInSamples() override {
    return engine_->readStreamingWaveformSpaceAvailableInSamples();
  }
  // Counted through the engine's script table, while the two name queries below read the session's
  // own scripts_ member. The count is narrowed to int32_t.
  int32_t getNumberOfScripts() override { return static_cast<int32_t>(engine_->getScriptTable()->getCount()); }
  void getWaveformNamesWithScriptName(const std::string& name, char* buffer, int32_t size,
                                      int32_t* required) override {
    scripts_.getWaveformNamesWithScriptName(name, buffer, size, required);
  }
  void getWaveformNamesAndActiveScriptName(char* names, int32_t namesSize, int32_t* namesRequired, char* script,
                                           uint32_t scriptSize, int32_t* scriptRequired) override {
    scripts_.getWaveformNamesAndActiveScriptName(names, namesSize, namesRequired, script, scriptSize, scriptRequired);
  }
  // Only stores the depth in userSettings_ and makes no engine call. Any effect comes later, from
  // whatever reads userSettings_ or userSettings().
  void deployPrimingDepth(uint32_t depth) override { userSettings_.primingDepth = depth; }

  // Dereferences engine_ without a check. The reference is valid only while the session lives and
  // engine_ holds an engine.
  vqwgen::HWControl& engine() noexcept { return *engine_; }
  // Read-only view of the stored settings, such as the primingDepth written by deployPrimingDepth.
  const vqwgen::UserSettings& userSettings() const noexcept { return userSettings_; }

 private:
  // Writes through a Wrapper over the caller's arrays; `data` is the array
  // every wrapper reads first.
  template <class Wrapper, class Sample, class... Arguments>
  void writeThrough(const std::string& name, int32_t timeoutMs, const Sample* data, Arguments... arguments);

  // Script table queried directly by getWaveformNamesWithScriptName and
  // getWaveformNamesAndActiveScriptName.
  vqwgen::ScriptTable scripts_;
  vqwgen::WaveformTable<vqwgen::WaveformEntry> waveforms_;
  // The download FIFO that the constructor looks up by number in the FPGA session. Held by
  // unique_ptr, so the session is its only owner.
  std::unique_ptr<vqisl::Fifo<unsigned char>> downloadFifo_;
  // Command control built over the kernel proxy passed to the constructor.
  std::unique_ptr<WGenCommandControlProxy> commands_;
  // Target of nearly every forwarding method and dereferenced without null checks, so it must hold
  // an engine from construction until destruction. It is declared after scripts_, waveforms_,
  // downloadFifo_ and commands_, so it is built after them and destroyed before them. Keep that
  // order if the engine refers to them.
  std::unique_ptr<vqwgen::HWControl> engine_;
  std::unique_ptr<vqwgen::SettingsCalculator> calculator_;
  // Generation settings kept per session. primingDepth is written here by deployPrimingDepth.
  vqwgen::UserSettings userSettings_;
  vqwgen::HWSettings hwSettings_;
  CpuFeatures features_;
};

}  // namespace wgenhal
