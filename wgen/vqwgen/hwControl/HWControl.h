// The generation engine of one generation session: traits and settings, the
// state machine, waveforms in the device's waveform memory, compiled scripts
// and their download, streaming queries and status queries. Every hardware
// command leaves through the command control it was built with.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fpga/vqisl/Fifo.h"
#include "wgen/vqwgen/download/DownloadManager.h"
#include "wgen/vqwgen/hwControl/CommandControlInterface.h"
#include "wgen/vqwgen/hwControl/DataWrapperInterface.h"
#include "wgen/vqwgen/hwControl/HWRecords.h"
#include "wgen/vqwgen/hwControl/StateManager.h"
#include "wgen/vqwgen/script/ScriptProcessor.h"
#include "wgen/vqwgen/script/ScriptTable.h"
#include "wgen/vqwgen/script/SequenceInstructions.h"
#include "wgen/vqwgen/waveform/DeviceSharedStorage.h"
#include "wgen/vqwgen/waveform/WaveformTable.h"

namespace vqwgen {

// The engine operations a generation session calls; HWControl's implementations report failure by
// throwing.
class HWControlInterface {
 public:
  virtual ~HWControlInterface() = default;
  virtual void getTraits(HWTraits& out, bool refresh) = 0;
  virtual uint32_t getTraitValue() const = 0;
  virtual uint32_t getMaximumWaveformSize() = 0;
  virtual void applyLegacySettings(const HWSettings& settings) = 0;
  virtual void applySettings(const HWSettings& settings) = 0;
  virtual void getLegacySettings(HWSettings& out) = 0;
  virtual void configure(bool flag) = 0;
  virtual void deployHostDMABufferSettings(const HostDMABufferSettings& settings) = 0;
  virtual void commitHostDMABufferSettings() = 0;
  virtual void initiate() = 0;
  virtual void resetHwState() = 0;
  virtual void abort() = 0;
  virtual void isGenerationDone(bool& done) = 0;
  virtual void checkForUnderflow(bool& underflow) = 0;
  virtual bool checkGenerationStatus() = 0;
  virtual void allocateWaveform(const std::string& name, uint32_t samples) = 0;
  virtual void setWritePosition(const std::string& name, int32_t relativeTo, int32_t offset) = 0;
  virtual bool hasWaveform(const std::string& name) const = 0;
  virtual void setOverlappedDownload(bool overlapped) = 0;
  virtual void writeWaveform(const std::string& name, const DataWrapperInterface& data, int32_t timeoutMs,
                             bool allocateIfMissing) = 0;
  virtual void clearWaveform(const std::string& name) = 0;
  virtual void clearAllWaveforms() = 0;
  virtual void clearAllScripts() = 0;
  virtual void writeScript(const std::string& text) = 0;
  virtual void writeScriptAndAddMarkers(const std::string& text, const std::vector<std::string>& waveformNames,
                                        const std::vector<std::string>& markerNames,
                                        const std::vector<std::vector<int32_t>>& markerPositions) = 0;
  virtual void deleteScript(const std::string& name) = 0;
  virtual void selectActiveScript(const std::string& name, uint32_t& scriptLengthLimit) = 0;
  virtual ScriptTableInterface* getScriptTable() = 0;
  virtual bool isStreamingWaveform(const std::string& name) const = 0;
  virtual uint64_t readStreamingWaveformSpaceAvailableInSamples() = 0;
  virtual void getSettings(HWSettings& out) = 0;
};

// A caller's array of sequence instructions as a download source.
template <class Element>
class DataWrapperNoCopy final : public DataWrapperInterface {
 public:
  // Stores the pointer only, so the caller's array must outlive every download that reads it.
  // count is in elements and is returned as the sample count.
  DataWrapperNoCopy(const Element* elements, uint64_t count) noexcept : elements_(elements), count_(count) {}
  uint64_t getNumberOfSamples() const override { return count_; }
  bool needDataCopy() const override { return false; }
  // Hands out the array's bytes directly. byteOffset counts bytes, not elements.
  const void* getBufferPtr(uint64_t byteOffset) const override {
    return reinterpret_cast<const uint8_t*>(elements_) + byteOffset;
  }
  // Does nothing: a wrapper whose needDataCopy is false is read through getBufferPtr.
  void copyData(uint64_t, uint64_t, void*) const override {}

 private:
  const Element* elements_;
  uint64_t count_;
};

// Holds its command control wrapper, download manager, instruction generator, state manager and
// script processor. The waveform and script tables and the download FIFO are held by reference.
class HWControl final : public HWControlInterface,
                        public SettingProviderInterface,
                        public SettingReceiverInterface,
                        public HWTraitProviderInterface {
 public:
  // Reads the traits (a failure is thrown). An empty device name gives the
  // engine waveform memory of its own.
  HWControl(CommandControlInterface& commands, vqisl::Fifo<unsigned char>& downloadFifo,
            const HWControlConfiguration& configuration, WaveformTableInterface& waveforms,
            ScriptTableInterface& scripts, const std::string& deviceName);
  ~HWControl() override;
  HWControl(const HWControl&) = delete;
  HWControl& operator=(const HWControl&) = delete;

  void getTraits(HWTraits& out, bool refresh) override;
  // Answers from the cached traits without asking the device.
  uint32_t getTraitValue() const override { return traits_.traitWord28; }
  uint32_t getMaximumWaveformSize() override { return storage_->getMaxWaveformSizeInSamples(); }
  void applyLegacySettings(const HWSettings& settings) override;
  void applySettings(const HWSettings& settings) override;
  void getLegacySettings(HWSettings& out) override;
  void configure(bool flag) override { state_->configure(flag); }
  void deployHostDMABufferSettings(const HostDMABufferSettings& settings) override;
  void commitHostDMABufferSettings() override;
  void initiate() override;
  // The reset goes through the state manager to its transitionable parts.
  void resetHwState() override { state_->reset(); }
  void abort() override;
  void isGenerationDone(bool& done) override;
  void checkForUnderflow(bool& underflow) override;
  bool checkGenerationStatus() override;
  void allocateWaveform(const std::string& name, uint32_t samples) override;
  void setWritePosition(const std::string& name, int32_t relativeTo, int32_t offset) override;
  bool hasWaveform(const std::string& name) const override { return waveforms_.contains(name); }
  // Overlapped downloads are turned on only if the cached traits say the device supports them.
  void setOverlappedDownload(bool overlapped) override {
    overlapped_ = overlapped && traits_.supportsOverlappedDownload != 0;
  }
  void writeWaveform(const std::string& name, const DataWrapperInterface& data, int32_t timeoutMs,
                     bool allocateIfMissing) override;
  void clearWaveform(const std::string& name) override;
  void clearAllWaveforms() override;
  void clearAllScripts() override { scripts_.clear(); }
  void writeScript(const std::string& text) override;
  void writeScriptAndAddMarkers(const std::string& text, const std::vector<std::string>& waveformNames,
                                const std::vector<std::string>& markerNames,
                                const std::vector<std::vector<int32_t>>& markerPositions) override;
  void deleteScript(const std::string& name) override { scripts_.erase(name); }
  void selectActiveScript(const std::string& name, uint32_t& scriptLengthLimit) override;
  ScriptTableInterface* getScriptTable() override { return &scripts_; }
  bool isStreamingWaveform(const std::string& name) const override;
  uint64_t readStreamingWaveformSpaceAvailableInSamples() override;
  void getSettings(HWSettings& out) override;

  int32_t state() const noexcept { return state_->getState(); }
  bool overlappedDownload() const noexcept { return overlapped_; }
  uint64_t chunkLimit() const noexcept { return chunkLimit_; }

 private:
  void storeScripts(std::vector<SequenceDescription>& descriptions);
  void forgetLoadedScript() noexcept;
  void sendCommand(void (CommandControlInterface::*command)(nVQAPALS100::tStatus&));

  // Declared before download_, which takes it by reference during construction.
  TransitionableCommandControl commands_;
  HWTraits traits_{};
  // Cached copy of the last settings the device accepted; getSettings answers from it.
  HWSettings settings_;
  vqisl::Fifo<unsigned char>& downloadFifo_;
  DownloadManager download_;
  SequenceInstructionsGenerator generator_;
  // Built in the constructor body, after the members it refers to.
  std::unique_ptr<StateManager> state_;
  // Shared by engines with the same device name; it provides the device lock and the owner whose
  // script is loaded.
  std::shared_ptr<DeviceSharedStorage> storage_;
  HWControlConfiguration configuration_;
  WaveformTableInterface& waveforms_;
  ScriptTableInterface& scripts_;
  std::unique_ptr<ScriptProcessor> processor_;
  // The chunk limit put on each download request; deployHostDMABufferSettings replaces it.
  uint64_t chunkLimit_ = 0x8000;
  // Read by both waveform writes and script selections when they build download requests.
  bool overlapped_ = false;
};

}  // namespace vqwgen
