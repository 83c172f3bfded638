// The multi-record acquisition engine: owns the command control, the state
// manager, the status processor and the fetch manager with the containers
// they share, keeps the last deployed settings and the last read traits,
// and forwards each operation to the part that carries it out.
#pragma once
#include <cstdint>
#include <deque>
#include <vector>

#include "acquisition/vqmrecacq/AcquisitionStatusProcessor.h"
#include "acquisition/vqmrecacq/FetchManager.h"
#include "acquisition/vqmrecacq/StateManager.h"

namespace vqmrecacq {

// Every operation of the multi-record engine as a pure virtual; HWControl below implements each
// one, and the virtual destructor lets an owner delete an implementation through this type.
class HWControlInterface {
 public:
  // deploySettings takes the Settings layout, while deploySettings2 takes the Settings2 layout
  // that also holds the priority arbiter part.
  virtual void deploySettings(const Settings& settings) = 0;
  virtual void deploySettings2(const Settings2& settings) = 0;
  virtual void deployAcquisitionSettings(const AcquisitionSettings& settings) = 0;
  virtual void deployRecordSettings(const RecordSettings& settings) = 0;
  virtual void deployImmediateTriggerSettings(const ImmediateTriggerSettings& settings) = 0;
  virtual void deployPriorityArbiterSettings(const PriorityArbiterSettings& settings) = 0;
  virtual void deployMemoryReadGrantTime(uint32_t grantTime) = 0;
  virtual void deployMemoryWriteGrantTime(uint32_t grantTime) = 0;
  virtual void deployHostDMABufferSettings(const HostDMABufferSettings& settings) = 0;
  virtual void deployStatusFifoSettings(const StatusFifoSettings& settings) = 0;
  virtual uint64_t elementsCurrentlyAcquired() = 0;
  virtual void updateInputSampleFormat(const InputSampleFormat& format, bool fromHardware) = 0;
  virtual void updateFetchFifoFormat(const FetchFifoFormat& format, bool fromHardware) = 0;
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
  virtual void requestStatusUpdate() = 0;
  virtual void getAcquisitionStatus(bool checkWriteOverflow, AcquisitionStatus* out) = 0;
  virtual void setStatusFifoDepth(uint64_t depth) = 0;
  virtual void getRecordStatus(uint64_t record, RecordStatus* status) = 0;
  virtual void getNumberOfTimestampsPerRecord(uint64_t* out) = 0;
  virtual void getTimestamps(uint64_t record, uint64_t* buffer, uint64_t capacity, uint64_t* count) = 0;
  virtual void setFetchFifoDepth(uint64_t depth) = 0;
  virtual void adjustReferenceTrigger(uint64_t firstRecord, const int64_t* adjustments, uint64_t count,
                                      int32_t timeoutMs) = 0;
  virtual void readReferenceTriggerCorrections(uint64_t firstRecord, uint32_t count, int32_t timeoutMs,
                                               int32_t* corrections, uint64_t capacity, uint64_t* countRead) = 0;
  virtual void requestRecord(uint64_t record, uint64_t firstSample, uint64_t numSamples,
                             const RecordRequestOptions* options) = 0;
  virtual void retrieveRecord(uint64_t maxSamples, bool checkOverflow, int32_t timeoutMs, const uint8_t** data,
                              uint64_t* bytes, RetrieveInfo* info, bool* chunkDone, uint32_t* bytesPerValue) = 0;
  virtual void retrieveRecordQuba(uint64_t maxSamples, bool checkOverflow, int32_t timeoutMs,
                                  uint32_t* qubaReference, uint64_t* bytes, uint64_t regionArgument,
                                  RetrieveInfo* info, int32_t* bytesPerValue) = 0;
  virtual void releaseRetrievedBytes(uint64_t bytes) = 0;
  virtual void getNumberOfOutstandingRecordRequests(uint64_t* out) = 0;
  virtual void waitForSamples(uint64_t record, uint32_t relativeTo, uint64_t numSamples, int64_t offset,
                              int32_t timeoutMs, uint64_t* firstSample, uint64_t* count) = 0;
  virtual void waitForSamples2(uint64_t record, uint32_t relativeTo, uint64_t numSamples, int64_t offset,
                               int64_t deadline, uint64_t* firstSample, uint64_t* count,
                               SampleWaitStatus* waitStatus) = 0;
  virtual bool checkForSamples(uint64_t record, uint32_t relativeTo, uint64_t numSamples, int64_t offset,
                               uint64_t* firstSample, uint64_t* count, SampleWaitStatus* waitStatus) = 0;
  virtual void requestFetchAbort() = 0;
  virtual void getFetchBacklog(uint64_t record, uint32_t relativeTo, int64_t offset, uint64_t* out) = 0;
  virtual void checkFetchParameters(uint64_t firstRecord, uint64_t numRecords, uint32_t relativeTo,
                                    uint64_t numSamples, int64_t offset) = 0;
  virtual void getFetchBufferSize1D(int32_t type, uint64_t numSamples, uint64_t* elements) = 0;
  virtual void getFetchBufferSize2D(int32_t type, uint64_t numSamples, uint64_t numRecords, uint64_t* rows,
                                    uint64_t* columns) = 0;
  virtual void getRetrieveBufferSize(int32_t type, int64_t maxSamples, uint64_t* elements) = 0;
  virtual void checkWriteOverflow(bool* out) = 0;
  virtual void setWaitMode(int32_t mode) = 0;
  virtual ~HWControlInterface() = default;
  // Takes its flag as bool; HWControl::getHWTraits maps the uint8_t flag of the trait-provider
  // interface onto it, and any nonzero byte becomes true.
  virtual void getTraits(HWTraits* out, bool flag) = 0;
  virtual void getSettings(Settings* out) = 0;
  virtual void getSettings2(Settings2* out) = 0;
  virtual void getNumberOfPendingRecordRequests(uint64_t* out) = 0;
};

// The final implementation also serves as settings provider, settings receiver and trait provider.
// A StateManager can therefore pull settings and traits from it and push settings back into it
// through the generic interfaces.
class HWControl final : public HWControlInterface,
                        public SettingProviderInterface,
                        public SettingReceiverInterface,
                        public HWTraitProviderInterface {
 public:
  HWControl(CommandControlInterface* commands, StatusFifoHw* statusFifo, FetchFifoHw* fetchFifo);
  ~HWControl() override = default;
  // Copying is disabled, so two engines never end up holding the same FIFO pointers.
  HWControl(const HWControl&) = delete;
  HWControl& operator=(const HWControl&) = delete;

  void deploySettings(const Settings& settings) override;
  void deploySettings2(const Settings2& settings) override;
  void deployAcquisitionSettings(const AcquisitionSettings& settings) override;
  void deployRecordSettings(const RecordSettings& settings) override;
  void deployImmediateTriggerSettings(const ImmediateTriggerSettings& settings) override;
  void deployPriorityArbiterSettings(const PriorityArbiterSettings& settings) override;
  void deployMemoryReadGrantTime(uint32_t grantTime) override;
  void deployMemoryWriteGrantTime(uint32_t grantTime) override;
  void deployHostDMABufferSettings(const HostDMABufferSettings& settings) override;
  void deployStatusFifoSettings(const StatusFifoSettings& settings) override;
  uint64_t elementsCurrentlyAcquired() override;
  void updateInputSampleFormat(const InputSampleFormat& format, bool fromHardware) override;
  void updateFetchFifoFormat(const FetchFifoFormat& format, bool fromHardware) override;
  // The state manager first distributes settings and traits, then calls commit on each
  // participant, then marks both acquisition and record settings committed. That moves the state
  // to Configured even from PreparedForInitiate or Initiated, so the next initiate needs a new
  // prepareForInitiate.
  void commit(uint8_t flag) override { states_.commit(flag); }
  // Marks only the acquisition part committed; the state turns Configured once the record part is
  // committed too. For example, commitAcquisitionSettings followed by commitRecordSettings reaches
  // Configured on the second call.
  void commitAcquisitionSettings(uint8_t flag) override { states_.commitAcquisitionSettings(flag); }
  void commitRecordSettings(uint8_t flag) override { states_.commitRecordSettings(flag); }
  // This and the next three distribute and notify like the others, but they leave the committed
  // flags and the state untouched.
  void commitImmediateTriggerSettings(uint8_t flag) override { states_.commitImmediateTriggerSettings(flag); }
  void commitPriorityArbiterSettings(uint8_t flag) override { states_.commitPriorityArbiterSettings(flag); }
  void commitMemoryReadGrantTime(uint8_t flag) override { states_.commitMemoryReadGrantTime(flag); }
  void commitMemoryWriteGrantTime(uint8_t flag) override { states_.commitMemoryWriteGrantTime(flag); }
  // Unlike the flagged commits, this neither distributes settings nor reads traits; it only
  // notifies the participants.
  void commitHostDMABufferSettings() override { states_.commitHostDMABufferSettings(); }
  void prepareForInitiate() override;
  // Passes the state check only in PreparedForInitiate or Initiated and raises
  // kErrorInitiateNotCalled otherwise, so a second initiate is accepted. The state becomes
  // Initiated after every participant has returned.
  void initiate() override { states_.initiate(); }
  void reset() override;
  // Notifies the participants without any state check and leaves the state as it was, so after an
  // abort in Initiated a further initiate still passes.
  void abort() override { states_.abort(); }
  void requestStatusUpdate() override;
  void getAcquisitionStatus(bool checkWriteOverflow, AcquisitionStatus* out) override;
  void setStatusFifoDepth(uint64_t depth) override;
  void getRecordStatus(uint64_t record, RecordStatus* status) override;
  void getNumberOfTimestampsPerRecord(uint64_t* out) override;
  void getTimestamps(uint64_t record, uint64_t* buffer, uint64_t capacity, uint64_t* count) override;
  void setFetchFifoDepth(uint64_t depth) override;
  void adjustReferenceTrigger(uint64_t firstRecord, const int64_t* adjustments, uint64_t count,
                              int32_t timeoutMs) override;
  void readReferenceTriggerCorrections(uint64_t firstRecord, uint32_t count, int32_t timeoutMs, int32_t* corrections,
                                       uint64_t capacity, uint64_t* countRead) override;
  void requestRecord(uint64_t record, uint64_t firstSample, uint64_t numSamples,
                     const RecordRequestOptions* options) override;
  void retrieveRecord(uint64_t maxSamples, bool checkOverflow, int32_t timeoutMs, const uint8_t** data,
                      uint64_t* bytes, RetrieveInfo* info, bool* chunkDone, uint32_t* bytesPerValue) override;
  void retrieveRecordQuba(uint64_t maxSamples, bool checkOverflow, int32_t timeoutMs, uint32_t* qubaReference,
                          uint64_t* bytes, uint64_t regionArgument, RetrieveInfo* info,
                          int32_t* bytesPerValue) override;
  void releaseRetrievedBytes(uint64_t bytes) override;
  void getNumberOfOutstandingRecordRequests(uint64_t* out) override;
  void waitForSamples(uint64_t record, uint32_t relativeTo, uint64_t numSamples, int64_t offset, int32_t timeoutMs,
                      uint64_t* firstSample, uint64_t* count) override;
  void waitForSamples2(uint64_t record, uint32_t relativeTo, uint64_t numSamples, int64_t offset, int64_t deadline,
                       uint64_t* firstSample, uint64_t* count, SampleWaitStatus* waitStatus) override;
  bool checkForSamples(uint64_t record, uint32_t relativeTo, uint64_t numSamples, int64_t offset,
                       uint64_t* firstSample, uint64_t* count, SampleWaitStatus* waitStatus) override;
  void requestFetchAbort() override { fetch_.requestFetchAbort(); }
  void getFetchBacklog(uint64_t record, uint32_t relativeTo, int64_t offset, uint64_t* out) override;
  void checkFetchParameters(uint64_t firstRecord, uint64_t numRecords, uint32_t relativeTo, uint64_t numSamples,
                            int64_t offset) override;
  void getFetchBufferSize1D(int32_t type, uint64_t numSamples, uint64_t* elements) override;
  void getFetchBufferSize2D(int32_t type, uint64_t numSamples, uint64_t numRecords, uint64_t* rows,
                            uint64_t* columns) override;
  void getRetrieveBufferSize(int32_t type, int64_t maxSamples, uint64_t* elements) override;
  void checkWriteOverflow(bool* out) override;
  void setWaitMode(int32_t mode) override;
  void getTraits(HWTraits* out, bool flag) override;
  // Returns only the first kSettingsBytes of the stored Settings2 and leaves out the priority
  // arbiter part; the result's four trailing padding bytes stay zero.
  void getSettings(Settings* out) override { *out = settingsOf(settings_); }
  // The whole stored record, priority arbiter part included.
  void getSettings2(Settings2* out) override { *out = settings_; }
  void getNumberOfPendingRecordRequests(uint64_t* out) override;

  // Settings arriving through the receiver interface take the same deploy path as a client call,
  // and the same holds for Settings2 on the next line.
  void receiveSettings(const Settings& settings) override { deploySettings(settings); }
  void receiveSettings2(const Settings2& settings) override { deploySettings2(settings); }
  // StateManager::distribute requests traits with flag 0, which arrives here as getTraits(out,
  // false).
  void getHWTraits(HWTraits* out, uint8_t flag) override { getTraits(out, flag != 0); }

  // Read from the state manager, whose private state only its own methods change.
  AcquisitionState state() const noexcept { return states_.state(); }
  const FetchManager& fetchManager() const noexcept { return fetch_; }

 private:
  void checkInitiated();
  bool waitWithTimestamps(uint64_t record, uint32_t relativeTo, uint64_t numSamples, int64_t offset,
                          int64_t deadline, bool noWait, uint64_t* firstSample, uint64_t* count,
                          SampleWaitStatus* waitStatus);

  // Reads the traits from the driver into the member, which keeps what came
  // back also when the request failed (then raised).
  HWTraits readTraits(uint8_t flag);

  // Members are constructed in declaration order. commands_, the traits, the settings, the FIFO
  // pointers and the three containers therefore all exist before status_, states_ and fetch_ are
  // built, and they are destroyed after them.
  TransitionableCommandControl commands_;
  HWTraits traits_{};
  // Holds the full Settings2; getSettings hands out its Settings part and getSettings2 all of it.
  Settings2 settings_{};
  // Raw and non-owning, as is fetchFifo_: the defaulted destructor leaves both FIFOs alive, so
  // they must outlive the engine.
  StatusFifoHw* statusFifo_;
  FetchFifoHw* fetchFifo_;
  // These three containers sit after the FIFO pointers and before the three parts, so the parts
  // can be given references to them at construction.
  std::deque<RecordRequest> pendingRequests_;
  std::vector<RecordStatusEntry> records_;
  std::vector<std::vector<uint64_t>> recordTimestamps_;
  // Destroyed in reverse order: fetch_ first, then states_, then status_, while the containers and
  // commands_ are still alive.
  AcquisitionStatusProcessor status_;
  StateManager states_;
  FetchManager fetch_;
};

}  // namespace vqmrecacq
