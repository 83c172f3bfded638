// Moves waveform samples and script instructions into the generator's memory
// through the host-to-device download FIFO: each transfer is announced to the
// device, then pushed as a zero head fill, the data in chunks and a zero tail
// fill, and (unless overlapped) waited for until the device reports it
// complete. Callers hold the device lock of the waveform memory.
#pragma once
#include <cstdint>

#include "fpga/vqisl/Fifo.h"
#include "wgen/vqwgen/hwControl/CommandControlInterface.h"
#include "wgen/vqwgen/hwControl/DataWrapperInterface.h"
#include "wgen/vqwgen/hwControl/HWRecords.h"

namespace vqwgen {

class TraitsReceiverInterface {
 public:
  virtual void setTraits(const HWTraits& traits) = 0;
  virtual ~TraitsReceiverInterface() = default;
};

class DownloadFifoInterface {
 public:
  virtual ~DownloadFifoInterface() = default;
  virtual void restart() = 0;
  virtual void deployHostDMABufferSettings(const HostDMABufferSettings& settings) = 0;
  virtual uint64_t commitHostDMABufferSettings() = 0;
  virtual uint64_t getWriteSpace(uint32_t timeoutMs) = 0;
  virtual void write(const uint8_t* data, uint64_t count, uint32_t timeoutMs, uint64_t* remaining) = 0;
  virtual void acquireWriteElements(uint8_t** region, uint64_t count, uint32_t timeoutMs, uint64_t* acquired,
                                    uint64_t* remaining) = 0;
  virtual void releaseElements(uint64_t count) = 0;
};

// The FIFO wrapper with the host DMA buffer settings, applied only when they
// change; time-outs below 1 ms fail the transfers.
class DownloadFifo final : public DownloadFifoInterface, public TraitsReceiverInterface {
 public:
  explicit DownloadFifo(vqisl::Fifo<unsigned char>& fifo) noexcept : fifo_(fifo) {}

  void restart() override;
  void deployHostDMABufferSettings(const HostDMABufferSettings& settings) override { wanted_ = settings; }
  uint64_t commitHostDMABufferSettings() override;
  uint64_t getWriteSpace(uint32_t timeoutMs) override;
  void write(const uint8_t* data, uint64_t count, uint32_t timeoutMs, uint64_t* remaining) override;
  void acquireWriteElements(uint8_t** region, uint64_t count, uint32_t timeoutMs, uint64_t* acquired,
                            uint64_t* remaining) override;
  void releaseElements(uint64_t count) override;
  void setTraits(const HWTraits& traits) override { traits_ = traits; }

  uint64_t configuredDepth() const noexcept { return depth_; }

 private:
  vqisl::Fifo<unsigned char>& fifo_;
  uint64_t depth_ = 0;
  HWTraits traits_{};
  HostDMABufferSettings wanted_;
  HostDMABufferSettings applied_;
  bool configured_ = false;
};

class DownloadManagerInterface {
 public:
  virtual ~DownloadManagerInterface() = default;
  virtual void deployHostDMABufferSettings(const HostDMABufferSettings& settings) = 0;
  virtual uint64_t commitHostDMABufferSettings() = 0;
  virtual void download(const DownloadRequest& request, const DataWrapperInterface& source, int32_t timeoutMs) = 0;
  virtual void prepareWaveformDownload(uint64_t byteCount, uint64_t baseAddress, uint64_t byteOffset,
                                       uint64_t& runningTotal, DownloadRequest& request) const = 0;
  virtual void prepareInstructionDownload(uint64_t instructionCount, DownloadRequest& request) const = 0;
  virtual bool isDownloadIdle() const noexcept = 0;
};

class DownloadManager final : public DownloadManagerInterface,
                              public TransitionableInterface,
                              public HWTraitReceiverInterface,
                              public SettingReceiverInterface {
 public:
  DownloadManager(CommandControlInterface& commands, vqisl::Fifo<unsigned char>& fifo) noexcept
      : commands_(commands), fifo_(fifo) {}
  ~DownloadManager() override;
  DownloadManager(const DownloadManager&) = delete;
  DownloadManager& operator=(const DownloadManager&) = delete;

  void deployHostDMABufferSettings(const HostDMABufferSettings& settings) override {
    fifo_.deployHostDMABufferSettings(settings);
  }
  uint64_t commitHostDMABufferSettings() override { return fifo_.commitHostDMABufferSettings(); }
  // On failure the FIFO is restarted, the device told to end the download
  // and the pending flag cleared before the error goes on.
  void download(const DownloadRequest& request, const DataWrapperInterface& source, int32_t timeoutMs) override;
  void prepareWaveformDownload(uint64_t byteCount, uint64_t baseAddress, uint64_t byteOffset, uint64_t& runningTotal,
                               DownloadRequest& request) const override;
  void prepareInstructionDownload(uint64_t instructionCount, DownloadRequest& request) const override;
  bool isDownloadIdle() const noexcept override { return !pending_; }
  // Called when a pending download that carried instruction words is given
  // up before the device was seen to complete it (a failed download or
  // initiate, or a reset): the device's instruction memory may then hold
  // part of those words, or none. `byReset` tells a reset (the generation is
  // unconfigured with it) from a failure. Not called from the destructor.
  using DroppedInstructionsHandler = void (*)(void* context, bool byReset) noexcept;
  void onDroppedInstructions(DroppedInstructionsHandler handler, void* context) noexcept {
    dropped_ = handler;
    droppedContext_ = context;
  }

  void configure(bool) override {}
  void commit() override {}
  // Waits (up to 5 s) for a pending download to complete.
  void initiate() override;
  void reset() override;
  // The abort's restart of the FIFO: as `reset`, but the generation stays
  // configured, so instruction words it cuts are reported as a failure's.
  void restartForAbort();
  void abort() override {}

  void setHWTraits(const HWTraits& traits) override;
  void applyLegacySettings(const HWSettings& settings) override;
  void applySettings(const HWSettings& settings) override { settings_ = settings.form; }

  DownloadFifo& fifo() noexcept { return fifo_; }

 private:
  class Deadline;
  void transfer(const DownloadRequest& request, const DataWrapperInterface& source, const Deadline& deadline);
  void waitForCompletion(const Deadline& deadline);
  void abortPending() noexcept;
  void forgetPending(bool byReset) noexcept;
  template <class Body>
  void abortingOnFailure(Body&& body);

  CommandControlInterface& commands_;
  DownloadFifo fifo_;
  HWTraits traits_{};
  HWSettingsForm settings_{};
  bool pending_ = false;
  // An instruction download was begun and has not been seen complete since.
  bool instructionsPending_ = false;
  DroppedInstructionsHandler dropped_ = nullptr;
  void* droppedContext_ = nullptr;
};

}  // namespace vqwgen
