// The fetch side of the acquisition engine: locates ranges of samples of a
// record, waits until they are acquired, asks the FPGA to stream them
// through the fetch FIFO and hands the streamed bytes to the caller without
// copying.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "acquisition/vqmrecacq/AcquisitionStatusProcessor.h"
#include "acquisition/vqmrecacq/CommandControlInterface.h"
#include "acquisition/vqmrecacq/FetchFifo.h"
#include "acquisition/vqmrecacq/FetchRecords.h"
#include "acquisition/vqmrecacq/StateManager.h"
#include "acquisition/vqmrecacq/StatusRecords.h"

namespace vqmrecacq {

// These are the fetch operations as HWControl calls them on its fetch_ member. Results come back
// through pointer out-parameters, and the uint8_t flags carry booleans: HWControl converts its
// bools to 1 or 0 before calling.
class FetchManagerInterface {
 public:
  virtual void setWaitMode(int32_t mode) = 0;
  virtual void requestRecord(uint64_t record, uint64_t firstSample, uint64_t numSamples,
                             const RecordRequestOptions* options) = 0;
  // Fills *data and *bytes with the bytes handed out and *chunkDone with whether the current chunk
  // is finished. HWControl relies on *chunkDone being written before the last step, which may
  // throw.
  virtual void retrieveRecord(uint64_t maxSamples, uint8_t checkOverflow, int32_t timeoutMs, const uint8_t** data,
                              uint64_t* bytes, RetrieveInfo* info, uint8_t* chunkDone, uint32_t* bytesPerValue) = 0;
  virtual void retrieveRecordQuba(uint64_t maxSamples, uint8_t checkOverflow, int32_t timeoutMs,
                                  uint32_t* qubaReference, uint64_t* bytes, uint64_t regionArgument,
                                  RetrieveInfo* info, int32_t* bytesPerValue) = 0;
  virtual void releaseRetrievedBytes(uint64_t bytes) = 0;
  virtual uint64_t getNumberOfOutstandingRecordRequests() = 0;
  // Takes a timeout in milliseconds, whereas waitForSamples2 takes an absolute deadline on the
  // monotonicNanoseconds clock plus a noWait flag. HWControl's checkForSamples passes noWait with
  // the largest int64_t deadline to test without waiting.
  virtual bool waitForSamples(uint64_t record, uint32_t relativeTo, uint64_t numSamples, int64_t offset,
                              int32_t timeoutMs, RecordStatus* status, uint64_t* firstSample, uint64_t* count) = 0;
  virtual bool waitForSamples2(uint64_t record, uint32_t relativeTo, uint64_t numSamples, int64_t offset,
                               int64_t deadline, uint8_t noWait, RecordStatus* status, uint64_t* firstSample,
                               uint64_t* count) = 0;
  virtual void requestFetchAbort() = 0;
  virtual uint64_t getFetchBacklog(uint64_t record, uint32_t relativeTo, int64_t offset) = 0;
  virtual void checkFetchParameters(uint64_t firstRecord, uint64_t numRecords, uint32_t relativeTo,
                                    uint64_t numSamples, int64_t offset) = 0;
  virtual void getFetchBufferSize1D(int32_t type, uint64_t numSamples, uint64_t* elements) = 0;
  virtual void getFetchBufferSize2D(int32_t type, uint64_t numSamples, uint64_t numRecords, uint64_t* rows,
                                    uint64_t* columns) = 0;
  virtual void getRetrieveBufferSize(int32_t type, int64_t maxSamples, uint64_t* elements) = 0;
  virtual void setHostDMABufferSettings(const HostDMABufferSettings& settings) = 0;
  virtual void commitHostDMABufferSettings() = 0;
  virtual ~FetchManagerInterface() = default;
};

class FetchManager : public FetchManagerInterface,
                     public TransitionableInterface,
                     public SettingReceiverInterface,
                     public HWTraitReceiverInterface {
 public:
  // records, recordTimestamps and pendingRequests point at containers that HWControl owns and also
  // passes to its status processor, so both sides see one record table and one pending queue.
  // Those containers must outlive this object. waitMode seeds wait_.
  FetchManager(CommandControlInterface* commands, AcquisitionStatusProcessorInterface* statusProcessor,
               FetchFifoHw* fetchFifo, std::vector<RecordStatusEntry>* records,
               std::vector<std::vector<uint64_t>>* recordTimestamps, std::deque<RecordRequest>* pendingRequests,
               int32_t waitMode);
  ~FetchManager() override = default;

  // HWControl sets the same mode on the status processor, so waits on both sides follow one
  // strategy.
  void setWaitMode(int32_t mode) override { wait_.setStrategy(mode); }
  void requestRecord(uint64_t record, uint64_t firstSample, uint64_t numSamples,
                     const RecordRequestOptions* options) override;
  void retrieveRecord(uint64_t maxSamples, uint8_t checkOverflow, int32_t timeoutMs, const uint8_t** data,
                      uint64_t* bytes, RetrieveInfo* info, uint8_t* chunkDone, uint32_t* bytesPerValue) override;
  void retrieveRecordQuba(uint64_t maxSamples, uint8_t checkOverflow, int32_t timeoutMs, uint32_t* qubaReference,
                          uint64_t* bytes, uint64_t regionArgument, RetrieveInfo* info,
                          int32_t* bytesPerValue) override;
  void releaseRetrievedBytes(uint64_t bytes) override;
  uint64_t getNumberOfOutstandingRecordRequests() override;
  bool waitForSamples(uint64_t record, uint32_t relativeTo, uint64_t numSamples, int64_t offset, int32_t timeoutMs,
                      RecordStatus* status, uint64_t* firstSample, uint64_t* count) override;
  bool waitForSamples2(uint64_t record, uint32_t relativeTo, uint64_t numSamples, int64_t offset, int64_t deadline,
                       uint8_t noWait, RecordStatus* status, uint64_t* firstSample, uint64_t* count) override;
  void requestFetchAbort() override;
  uint64_t getFetchBacklog(uint64_t record, uint32_t relativeTo, int64_t offset) override;
  void checkFetchParameters(uint64_t firstRecord, uint64_t numRecords, uint32_t relativeTo, uint64_t numSamples,
                            int64_t offset) override;
  void getFetchBufferSize1D(int32_t type, uint64_t numSamples, uint64_t* elements) override;
  void getFetchBufferSize2D(int32_t type, uint64_t numSamples, uint64_t numRecords, uint64_t* rows,
                            uint64_t* columns) override;
  void getRetrieveBufferSize(int32_t type, int64_t maxSamples, uint64_t* elements) override;
  void setHostDMABufferSettings(const HostDMABufferSettings& settings) override;
  void commitHostDMABufferSettings() override;

  // Of the commit hooks, only the generic one acts: it commits the host DMA buffer settings staged
  // by setHostDMABufferSettings. The setting-specific hooks do nothing here.
  void commit(uint8_t) override { commitHostDMABufferSettings(); }
  void commitAcquisitionSettings(uint8_t) override {}
  void commitRecordSettings(uint8_t) override {}
  void commitImmediateTriggerSettings(uint8_t) override {}
  void commitPriorityArbiterSettings(uint8_t) override {}
  void commitMemoryReadGrantTime(uint8_t) override {}
  void commitMemoryWriteGrantTime(uint8_t) override {}
  // Both preparing an initiate and a reset start from an empty fetch state. abort only raises the
  // abort request and leaves that state for the next reset or preparation.
  void prepareForInitiate() override { resetFetchState(); }
  void initiate() override {}
  void reset() override { resetFetchState(); }
  void abort() override { requestFetchAbort(); }
  // The first form merges through assignSettings, as HWControl does with its own copy; the second
  // replaces settings_ whole.
  void receiveSettings(const Settings& settings) override { assignSettings(settings_, settings); }
  void receiveSettings2(const Settings2& settings) override { settings_ = settings; }
  void receiveHWTraits(const HWTraits& traits) override;

  // Where a range lies and whether it is there; exposed for the engine's tests.
  SampleRange computeStartSample(const RecordStatus& status, uint32_t relativeTo, int64_t offset,
                                 bool allowPastLastKnown) const;
  // Returns the first sample, the count and a SampleState value for a range that starts at
  // reference + offset.
  SampleRange computeSampleRange(const RecordStatus& status, uint32_t relativeTo, uint64_t numSamples,
                                 int64_t offset, bool canWait, bool allowPastLastKnown) const;
  // The padding goes in RecordRequest::paddingBytes, kept apart from byteCount, which counts only
  // the bytes the FIFO delivers.
  uint64_t computePaddingBytes(uint64_t numSamples) const;
  // These accessors are read-only; callers cannot change the FIFO or the retrieval through them.
  const FetchFifo& fetchFifo() const noexcept { return fifo_; }
  const RetrieveState& currentRetrieve() const noexcept { return current_; }

 private:
  // Takes the same deadline on the monotonicNanoseconds clock as waitForSamples2, but with noWait
  // as a bool instead of a uint8_t.
  bool waitForSamplesUntil(uint64_t record, uint32_t relativeTo, uint64_t numSamples, int64_t offset,
                           int64_t deadline, bool noWait, RecordStatus* status, uint64_t* firstSample,
                           uint64_t* count);
  void nextRetrieve(uint64_t maxSamples);
  // chunk done, request complete
  std::pair<bool, bool> advanceRetrieve() noexcept;
  uint64_t transferRatio() const;
  void resetFetchState();

  CommandControlInterface* commands_;
  AcquisitionStatusProcessorInterface* statusProcessor_;
  // The FIFO wrapper is owned by value, unlike the hardware FIFO pointer passed to the
  // constructor.
  FetchFifo fifo_;
  std::vector<RecordStatusEntry>* records_;
  std::vector<std::vector<uint64_t>>* recordTimestamps_;
  // These are the requests this manager holds itself. pendingRequests_ below is HWControl's queue,
  // whose size HWControl reports as the pending count.
  std::deque<RecordRequest> outstandingRequests_;
  std::deque<RecordRequest>* pendingRequests_;
  // Holds the copies pushed in by receiveHWTraits and the receiveSettings calls, so it reflects
  // what was last distributed.
  HWTraits traits_{};
  Settings2 settings_{};
  // The retrieval in progress, readable through currentRetrieve().
  RetrieveState current_;
  WaitStrategy wait_;
  // Atomic, so requestFetchAbort can write it from another thread while a fetch reads it, without
  // a data race.
  std::atomic<bool> fetchAllowed_{true};
};

// Monotonic clock in nanoseconds, the clock of the wait deadlines.
int64_t monotonicNanoseconds() noexcept;

}  // namespace vqmrecacq
