// Follows the acquisition through the FPGA's status FIFO: reads whatever has
// arrived whenever a status operation or a wait asks, keeps one entry per
// record slot in the ring it shares with the fetch side, and answers the
// engine's status operations.
#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "acquisition/vqmrecacq/CommandControlInterface.h"
#include "acquisition/vqmrecacq/FetchFifo.h"
#include "acquisition/vqmrecacq/FetchRecords.h"
#include "acquisition/vqmrecacq/Records.h"
#include "acquisition/vqmrecacq/StateManager.h"
#include "acquisition/vqmrecacq/StatusRecords.h"
#include "fpga/vqisl/Fifo.h"

namespace vqmrecacq {

using StatusFifoHw = vqisl::Fifo<unsigned long>;

class AcquisitionStatusProcessorInterface {
 public:
  virtual uint64_t getAcquisitionStatus(uint8_t checkOverflow, AcquisitionStatus* out) = 0;
  virtual void getRecordStatus(uint64_t record, uint8_t refresh, RecordStatus* status) = 0;
  virtual void getTimestamps(uint64_t record, uint64_t* buffer, uint64_t capacity, uint64_t* count) = 0;
  virtual void waitForRequestStatus(uint8_t requestComplete, uint8_t checkOverflow) = 0;
  virtual uint8_t checkWriteOverflow() = 0;
  virtual uint8_t isAcquisitionRunning() = 0;
  virtual void adjustReferenceTrigger(uint64_t firstRecord, const int64_t* adjustments, uint64_t count,
                                      int32_t timeoutMs) = 0;
  virtual void readReferenceTriggerCorrections(uint64_t firstRecord, uint32_t count, int32_t timeoutMs,
                                               int32_t* corrections, uint64_t capacity, uint64_t* countRead) = 0;
  virtual void setWaitMode(int32_t mode) = 0;
  virtual ~AcquisitionStatusProcessorInterface() = default;
  // Makes room for the answer of one more record request, before it is
  // sent; a processor that stores answers otherwise does nothing.
  virtual void reserveRequestResult() {}
};

class AcquisitionStatusProcessor : public AcquisitionStatusProcessorInterface,
                                   public TransitionableInterface,
                                   public SettingReceiverInterface,
                                   public HWTraitReceiverInterface {
 public:
  static constexpr uint64_t kDefaultRecordCapacity = 10000;

  AcquisitionStatusProcessor(CommandControlInterface* commands, StatusFifoHw* statusFifo,
                             std::deque<RecordRequest>* pendingRequests, std::vector<RecordStatusEntry>* records,
                             std::vector<std::vector<uint64_t>>* recordTimestamps, int32_t waitMode);

  uint64_t getAcquisitionStatus(uint8_t checkOverflow, AcquisitionStatus* out) override;
  void getRecordStatus(uint64_t record, uint8_t refresh, RecordStatus* status) override;
  void getTimestamps(uint64_t record, uint64_t* buffer, uint64_t capacity, uint64_t* count) override;
  void waitForRequestStatus(uint8_t requestComplete, uint8_t checkOverflow) override;
  uint8_t checkWriteOverflow() override;
  uint8_t isAcquisitionRunning() override { return running_; }
  void adjustReferenceTrigger(uint64_t firstRecord, const int64_t* adjustments, uint64_t count,
                              int32_t timeoutMs) override;
  void readReferenceTriggerCorrections(uint64_t firstRecord, uint32_t count, int32_t timeoutMs, int32_t* corrections,
                                       uint64_t capacity, uint64_t* countRead) override;
  void setWaitMode(int32_t mode) override { wait_.setStrategy(mode); }
  void reserveRequestResult() override;

  void commit(uint8_t flag) override;
  void commitAcquisitionSettings(uint8_t) override {}
  void commitRecordSettings(uint8_t) override {}
  void commitImmediateTriggerSettings(uint8_t) override {}
  void commitPriorityArbiterSettings(uint8_t) override {}
  void commitMemoryReadGrantTime(uint8_t) override {}
  void commitMemoryWriteGrantTime(uint8_t) override {}
  void commitHostDMABufferSettings() override {}
  void configureStatusFifo();
  void prepareForInitiate() override { drainStatusFifo(); }
  void initiate() override { running_ = 1; }
  void reset() override { drainStatusFifo(); }
  void abort() override { running_ = 0; }
  void receiveSettings(const Settings& settings) override { assignSettings(settings_, settings); }
  void receiveSettings2(const Settings2& settings) override { settings_ = settings; }
  void receiveHWTraits(const HWTraits& traits) override { traits_ = traits; }
  void setStatusFifoRecordCapacity(uint64_t records) noexcept { statusFifoRecordCapacity_ = records; }

  // Reads every complete message that has arrived; true when one reported progress.
  bool readStatusFifo();

  uint64_t oldestRecord() const noexcept { return oldestRecord_; }
  uint64_t currentRecord() const noexcept { return currentRecord_; }
  bool recordInProgress() const noexcept { return recordInProgress_ != 0; }
  uint64_t configuredStatusFifoDepth() const noexcept { return configuredStatusFifoDepth_; }
  RecordState getRecordState(uint64_t record) const noexcept;
  uint64_t computeFirstAvailableSample(uint64_t samples, uint64_t startAddress, bool complete) const;
  uint64_t computeLastSample(uint64_t samples, uint64_t triggerSample, bool triggerKnown,
                             uint64_t posttriggerSamples) const noexcept;

 private:
  // The ring slot of a record (its number modulo the settings' records in
  // memory); none when the settings name no slots or a slot past the ring.
  std::optional<uint64_t> slotOf(uint64_t record) const noexcept;
  // The entry in that slot; null when there is none.
  RecordStatusEntry* entryOf(uint64_t record) noexcept;
  void handleMessage(uint32_t kind, uint64_t payload);
  uint64_t samplesFrom(uint64_t address, uint64_t startAddress) const;
  void drainStatusFifo();
  void refreshStatus();
  void copyTimestamps(uint64_t slot, uint64_t* buffer, uint64_t limit, uint64_t* countOut) noexcept;
  void waitForReferenceTrigger(uint64_t record, int32_t timeoutMs);
  uint64_t available();
  void readInto(size_t count);
  void leaveAnswer() noexcept;

  CommandControlInterface* commands_;
  HWTraits traits_{};
  Settings2 settings_{};
  uint64_t statusFifoRecordCapacity_ = kDefaultRecordCapacity;
  StatusFifoHw* statusFifo_;
  uint64_t configuredStatusFifoDepth_ = 0;
  std::deque<RecordRequest>* pendingRequests_;
  // The FPGA's answers to record requests, oldest first. Room for the
  // answer of every request sent is made before it is sent, so that storing
  // an answer never runs out of memory half-way through a batch.
  std::vector<uint8_t> requestResults_;
  // Answers still to come of requests whose wait failed or gave up before
  // it read them: each is dropped when it arrives, never taken for a later
  // request.
  uint64_t answersToDrop_ = 0;
  // The mark of a request whose answer went with a batch whose handling
  // failed, in that answer's place among the answers.
  static constexpr uint8_t kLostAnswer = 0xFF;
  [[noreturn]] static void raiseNoAnswer();
  std::vector<RecordStatusEntry>* records_;
  std::vector<std::vector<uint64_t>>* recordTimestamps_;
  std::vector<unsigned long> readBuffer_;
  uint8_t running_ = 0;
  uint8_t recordInProgress_ = 0;
  uint8_t writeOverflow_ = 0;
  uint64_t oldestRecord_ = 0;
  uint64_t currentRecord_ = 0;
  WaitStrategy wait_;
};

}  // namespace vqmrecacq
