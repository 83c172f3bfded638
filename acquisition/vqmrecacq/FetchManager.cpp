#include "acquisition/vqmrecacq/FetchManager.h"

#include <time.h>

#include <algorithm>
#include <limits>

#include "acquisition/vqmrecacq/Errors.h"

namespace vqmrecacq {

namespace e = vqmrecacq_errors;

namespace {

constexpr const char* kFile = "vqmrecacq/FetchManager";
constexpr uint64_t kLargestFetch = 0xFFFFFFFFull;
constexpr int32_t kRetrieveTimeoutFloorMs = 10000;

#define FETCH_RAISE(code, constant, ...) VQMRECACQ_RAISE(kFile, code, constant, __VA_ARGS__)

[[noreturn]] void raiseInvalid(const char* message) {
  FETCH_RAISE(vqerr::vqapalerr_invalidParameter, "vqapalerr_invalidParameter", message);
}

// A width the device reported as 0 where the request is measured by it:
// nothing can be built from it, and nothing is sent.
[[noreturn]] void raiseZeroFetchWidth() { raiseInvalid("internal software error, rounding delta equals 0"); }

[[noreturn]] void raiseNoRequest() {
  FETCH_RAISE(e::kErrorRequestNotFound, "vqmrecacq_errors::kErrorRequestNotFound",
              "no outstanding record request found");
}

// Short FIFO time-outs are raised to the floor; -1 stays without limit.
int32_t retrieveTimeout(int32_t timeoutMs) noexcept {
  return timeoutMs == -1 || timeoutMs >= kRetrieveTimeoutFloorMs ? timeoutMs : kRetrieveTimeoutFloorMs;
}

void checkTimestampBuffer(const RetrieveInfo* info) {
  if (info != nullptr && info->maxTimestamps != 0 &&
      (info->timestamps == nullptr || info->timestampCapacity < info->maxTimestamps)) {
    raiseInvalid("invalid timestamp buffer");
  }
}

// Elements of size element that hold count units of unitBytes bytes; a unit
// smaller than an element is rounded up to whole elements.
uint64_t scaleToElements(uint64_t unitBytes, uint64_t element, uint64_t count) noexcept {
  if (unitBytes == element) return count;
  if (unitBytes > element) return unitBytes / element * count;
  return (unitBytes * count + element - 1) / element;
}

uint64_t elementSizeOf(int32_t type) {
  switch (type) {
    case 1:
      return 2;
    case 2:
      return 4;
    case 3:
      return 8;
    default:
      FETCH_RAISE(vqerr::vqapalerr_invalidParameter, "nVQAPALS100_tStatus_kInvalidParameter",
                  "invalid fetchSampleDataType");
  }
}

}  // namespace

int64_t monotonicNanoseconds() noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

FetchManager::FetchManager(CommandControlInterface* commands, AcquisitionStatusProcessorInterface* statusProcessor,
                           FetchFifoHw* fetchFifo, std::vector<RecordStatusEntry>* records,
                           std::vector<std::vector<uint64_t>>* recordTimestamps,
                           std::deque<RecordRequest>* pendingRequests, int32_t waitMode)
    : commands_(commands),
      statusProcessor_(statusProcessor),
      fifo_(fetchFifo),
      records_(records),
      recordTimestamps_(recordTimestamps),
      pendingRequests_(pendingRequests),
      wait_(waitMode) {}

void FetchManager::receiveHWTraits(const HWTraits& traits) {
  fifo_.receiveHWTraits(traits);
  traits_ = traits;
}

void FetchManager::setHostDMABufferSettings(const HostDMABufferSettings& settings) {
  fifo_.setHostDMABufferSettings(settings);
}

void FetchManager::commitHostDMABufferSettings() { fifo_.configureFetchFifo(); }

void FetchManager::requestFetchAbort() { fetchAllowed_.store(false, std::memory_order_seq_cst); }

void FetchManager::resetFetchState() {
  current_ = RetrieveState{};
  fifo_.drainFetchFifo();
  fetchAllowed_.exchange(true);
}

// ---- locating ranges --------------------------------------------------------

void FetchManager::checkFetchParameters(uint64_t firstRecord, uint64_t numRecords, uint32_t relativeTo,
                                        uint64_t numSamples, int64_t offset) {
  const AcquisitionSettings& a = settings_.acquisition;
  const bool finite = a.finiteSamples != 0;
  const bool pastLastRecord = numRecords > a.numberOfRecords || firstRecord > a.numberOfRecords - numRecords;
  if ((finite && a.finiteRecords != 0 && pastLastRecord) || numRecords > 0x7FFFFFFF) {
    FETCH_RAISE(e::kErrorInvalidRecordsInFiniteAcquisition,
                "vqmrecacq_errors::kErrorInvalidRecordsInFiniteAcquisition",
                "requested number of records is too large");
  }
  if (numSamples > kLargestFetch) {
    FETCH_RAISE(e::kErrorFetchSizeTooLarge, "vqmrecacq_errors::kErrorFetchSizeTooLarge",
                "requested fetch size is too large");
  }
  if (finite) {
    if (relativeTo == RelativeToFirstSample && offset < 0) {
      FETCH_RAISE(e::kErrorInvalidOffsetRelativeToFirstSample,
                  "vqmrecacq_errors::kErrorInvalidOffsetRelativeToFirstSample",
                  "offset must be greater than or equal to zero when fetching relative to first sample");
    }
    if (relativeTo == RelativeToMostRecentSample && offset > 0) {
      FETCH_RAISE(e::kErrorInvalidOffsetRelativeToMostRecentSample,
                  "vqmrecacq_errors::kErrorInvalidOffsetRelativeToMostRecentSample",
                  "offset must be less than or equal to zero when fetching relative to most recent sample");
    }
  } else if (relativeTo == RelativeToReferenceTrigger || relativeTo == RelativeToFirstPretriggerSample) {
    FETCH_RAISE(e::kErrorRelativeToIncorrect, "vqmrecacq_errors::kErrorRelativeToIncorrect",
                "data relative to reference trigger or first pretrigger sample cannot be fetched when acquisition "
                "is configured for infinite samples");
  }
}

SampleRange FetchManager::computeStartSample(const RecordStatus& status, uint32_t relativeTo, int64_t offset,
                                             bool allowPastLastKnown) const {
  SampleRange range{0, 0, SampleNotAcquired};
  if (status.recordState == Overwritten) {
    range.sampleState = SampleOverwritten;
    return range;
  }
  if (status.recordState < NotStarted || status.recordState > Overwritten) raiseInvalid("bad record status");
  if (status.recordState == NotStarted) return range;

  const bool triggerSeen = status.referenceTriggerSeen != 0;
  __int128 reference = 0;
  bool known = true;
  switch (relativeTo) {
    case RelativeToFirstSample:
      break;
    case RelativeToReferenceTrigger:
      reference = status.referenceTriggerSample;
      known = triggerSeen;
      break;
    case RelativeToFirstPretriggerSample:
      reference = status.firstPretriggerSample;
      known = triggerSeen;
      break;
    case RelativeToMostRecentSample:
      reference = status.samplesAcquired;
      break;
    case RelativeToCurrentReadPosition:
      if (settings_.acquisition.finiteSamples != 0) {
        known = triggerSeen;
        reference = status.readPosition != 0 ? static_cast<__int128>(status.readPosition)
                                             : static_cast<__int128>(status.firstPretriggerSample);
      } else {
        reference = status.readPosition;
      }
      break;
    default:
      raiseInvalid("bad FetchRelativeTo value");
  }
  if (!known) return range;

  const __int128 start = reference + offset;
  if (start < 0 || start > static_cast<__int128>(std::numeric_limits<uint64_t>::max())) {
    FETCH_RAISE(e::kErrorInvalidOffset, "vqmrecacq_errors::kErrorInvalidOffset",
                "Starting sample num of request is negative");
  }
  if (!allowPastLastKnown && start > static_cast<__int128>(status.lastSample) + 1) {
    FETCH_RAISE(e::kErrorInvalidRequest, "vqmrecacq_errors::kErrorInvalidRequest",
                "request starts past last known sample");
  }
  range.firstSample = static_cast<uint64_t>(start);
  if (status.samplesAcquired == 0) {
    range.sampleState = SampleNotAcquired;
  } else if (range.firstSample < status.firstAvailableSample) {
    range.sampleState = SampleOverwritten;
  } else if (range.firstSample <= status.samplesAcquired - 1) {
    range.sampleState = SampleAvailable;
  }
  return range;
}

SampleRange FetchManager::computeSampleRange(const RecordStatus& status, uint32_t relativeTo, uint64_t numSamples,
                                             int64_t offset, bool canWait, bool allowPastLastKnown) const {
  if (status.recordState == Overwritten) return SampleRange{0, 0, SampleOverwritten};
  if (status.recordState < NotStarted || status.recordState > Overwritten) raiseInvalid("invalid record state");
  if (status.recordState == NotStarted) return SampleRange{0, 0, SampleNotAcquired};
  SampleRange range = computeStartSample(status, relativeTo, offset, allowPastLastKnown);
  switch (range.sampleState) {
    case SampleAvailable: {
      const uint64_t last = canWait ? status.lastSample : status.samplesAcquired - 1;
      if (last < range.firstSample) {
        FETCH_RAISE(e::kErrorInvalidRequest, "vqmrecacq_errors::kErrorInvalidRequest",
                    "request starts past the last known sample");
      }
      range.count = canWait && settings_.acquisition.finiteSamples == 0
                        ? numSamples
                        : std::min(numSamples, last - range.firstSample + 1);
      break;
    }
    case SampleNotAcquired:
    case SampleOverwritten:
      break;
    default:
      raiseInvalid("bad sample status");
  }
  return range;
}

// ---- waits ------------------------------------------------------------------

bool FetchManager::waitForSamplesUntil(uint64_t record, uint32_t relativeTo, uint64_t numSamples, int64_t offset,
                                       int64_t deadline, bool noWait, RecordStatus* status, uint64_t* firstSample,
                                       uint64_t* count) {
  SampleRange range{};
  bool complete = false;
  bool aborted = false;
  for (;;) {
    statusProcessor_->getRecordStatus(record, 1, status);
    if (numSamples == 0) {
      range = SampleRange{0, 0, SampleNotAcquired};
      complete = true;
      break;
    }
    aborted = !fetchAllowed_.exchange(true);
    bool expired = true;
    bool canWait = false;
    if (!noWait && !aborted) {
      expired = deadline < monotonicNanoseconds();
      canWait = !expired;
    }
    range = computeSampleRange(*status, relativeTo, numSamples, offset, canWait, false);
    const bool short_ = range.sampleState != SampleAvailable || range.count < numSamples;
    if (status->recordState != Complete && range.sampleState != SampleOverwritten && short_) {
      if (expired) break;
      wait_.wait();
      continue;
    }
    complete = true;
    break;
  }
  if (range.sampleState == SampleOverwritten) {
    FETCH_RAISE(e::kErrorDataOverwritten, "vqmrecacq_errors::kErrorDataOverwritten",
                "requested data has been overwritten");
  }
  if (range.sampleState == SampleNotAcquired && statusProcessor_->checkWriteOverflow() != 0) {
    FETCH_RAISE(e::kErrorDataOverflow, "vqmrecacq_errors::kErrorDataOverflow", "data overflow on FPGA");
  }
  if (range.sampleState != SampleNotAcquired && range.sampleState != SampleAvailable) {
    raiseInvalid("bad sample status");
  }
  if (noWait || complete) {
    *firstSample = range.firstSample;
    *count = range.count;
    return complete;
  }
  if (aborted) FETCH_RAISE(e::kErrorTimeoutError, "fetchAbortError", "operation aborted");
  FETCH_RAISE(e::kErrorTimeoutError, "vqmrecacq_errors::kErrorTimeoutError", "operation timed out");
}

bool FetchManager::waitForSamples(uint64_t record, uint32_t relativeTo, uint64_t numSamples, int64_t offset,
                                  int32_t timeoutMs, RecordStatus* status, uint64_t* firstSample, uint64_t* count) {
  checkFetchParameters(record, 1, relativeTo, numSamples, offset);
  int64_t deadline = std::numeric_limits<int64_t>::max();
  bool noWait = true;
  if (numSamples != 0 && timeoutMs != 0 && statusProcessor_->isAcquisitionRunning() != 0) {
    if (timeoutMs < -1) {
      FETCH_RAISE(e::kErrorInvalidTimeout, "vqmrecacq_errors::kErrorInvalidTimeout", "timeout val must be >= -1");
    }
    if (timeoutMs != -1) deadline = monotonicNanoseconds() + int64_t{timeoutMs} * 1000000;
    noWait = false;
  }
  return waitForSamplesUntil(record, relativeTo, numSamples, offset, deadline, noWait, status, firstSample, count);
}

bool FetchManager::waitForSamples2(uint64_t record, uint32_t relativeTo, uint64_t numSamples, int64_t offset,
                                   int64_t deadline, uint8_t noWait, RecordStatus* status, uint64_t* firstSample,
                                   uint64_t* count) {
  checkFetchParameters(record, 1, relativeTo, numSamples, offset);
  const bool immediate = noWait != 0 || numSamples == 0 || statusProcessor_->isAcquisitionRunning() == 0;
  return waitForSamplesUntil(record, relativeTo, numSamples, offset, deadline, immediate, status, firstSample,
                             count);
}

uint64_t FetchManager::getFetchBacklog(uint64_t record, uint32_t relativeTo, int64_t offset) {
  RecordStatus status{};
  statusProcessor_->getRecordStatus(record, 1, &status);
  if (status.recordState == Overwritten) {
    FETCH_RAISE(e::kErrorDataOverwritten, "vqmrecacq_errors::kErrorDataOverwritten",
                "record has been overwritten in memory");
  }
  if (status.recordState < NotStarted || status.recordState > Overwritten) raiseInvalid("bad value for record state");
  if (status.recordState == NotStarted) {
    FETCH_RAISE(e::kErrorInvalidRecordNumber, "vqmrecacq_errors::kErrorInvalidRecordNumber",
                "requested recordNumber is invalid");
  }
  const SampleRange range = computeSampleRange(status, relativeTo, 1, offset, false, true);
  switch (range.sampleState) {
    case SampleNotAcquired:
      return 0;
    case SampleAvailable:
    case SampleOverwritten:
      return status.samplesAcquired - range.firstSample;
    default:
      raiseInvalid("bad value for sample state");
  }
}

// ---- requests and retrieval -------------------------------------------------

// The transfers one sample spans: 1 unless a sample is wider than a transfer.
uint64_t FetchManager::transferRatio() const {
  const uint64_t sampleBits = uint64_t{traits_.fetchValuesPerSample} * traits_.fetchValueWidth;
  const uint64_t transfer = traits_.fetchTransferWidth;
  if (sampleBits <= transfer) return 1;
  if (transfer == 0) raiseZeroFetchWidth();
  return sampleBits / transfer;
}

// The bytes that fill the request's last transfer: samples per transfer is
// the transfer width over the sample's (32-bit); a sample wider than a
// transfer makes it 0, and there is nothing to fill.
uint64_t FetchManager::computePaddingBytes(uint64_t numSamples) const {
  const uint32_t sampleBits = traits_.fetchValuesPerSample * traits_.fetchValueWidth;
  if (sampleBits == 0) raiseZeroFetchWidth();
  const uint32_t perTransfer = traits_.fetchTransferWidth / sampleBits;
  const uint64_t fill = perTransfer == 0 ? 0 : (perTransfer - numSamples % perTransfer) % perTransfer;
  return fill * traits_.fetchValuesPerSample * traits_.fetchBytesPerValue * transferRatio();
}

void FetchManager::requestRecord(uint64_t record, uint64_t firstSample, uint64_t numSamples,
                                 const RecordRequestOptions* options) {
  if (numSamples > kLargestFetch) {
    FETCH_RAISE(e::kErrorFetchSizeTooLarge, "vqmrecacq_errors::kErrorFetchSizeTooLarge",
                "requested fetch size is too large");
  }
  // The record's slot in the ring of the committed settings, as the status
  // processor finds it. Settings committed after the ring was sized may keep
  // no records in memory, or name a slot past the ring's end: there is no
  // entry to request from. A slot inside the ring is taken as it is.
  const uint64_t slots = settings_.acquisition.recordsInMemory;
  const uint64_t slot = slots == 0 ? 0 : record % slots;
  if (slots == 0 || slot >= records_->size() || slot >= recordTimestamps_->size()) {
    FETCH_RAISE(e::kErrorInvalidRecordNumber, "vqmrecacq_errors::kErrorInvalidRecordNumber",
                "requested recordNumber is invalid");
  }
  RecordStatusEntry& entry = (*records_)[slot];
  // The read position moves before anything is sent; a request the driver
  // refuses leaves it moved and queues nothing.
  entry.readPosition = firstSample + numSamples;
  // The entry's timestamps, as many as it counts. An entry kept from an
  // earlier run can count more than its slot's array holds since the arrays
  // were resized: the copy stops at the array's end.
  const std::vector<uint64_t>& held = (*recordTimestamps_)[slot];
  std::vector<uint64_t> timestamps(held.begin(),
                                   held.begin() + static_cast<ptrdiff_t>(std::min<uint64_t>(entry.timestampCount,
                                                                                            held.size())));
  FpgaRecordRequest fpga{};
  fpga.memoryOffset = entry.memoryOffset;
  fpga.address = entry.startAddress + firstSample * traits_.sampleWidth;
  // Settings with no words per record make a slot of no bits: the address
  // is sent as it is.
  if (traits_.memoryWordWidth == 0) raiseZeroFetchWidth();
  const uint64_t slotBits = uint64_t{traits_.memoryWordWidth} * settings_.acquisition.memoryWordsPerRecord;
  fpga.offsetInSlot = slotBits == 0 ? fpga.address : fpga.address % slotBits;
  fpga.length = numSamples * traits_.sampleWidth;
  fpga.recordNumber = record;
  fpga.requestFlag = options != nullptr ? options->requestFlag : 0;
  fpga.requestValue = options != nullptr ? options->requestValue : 0;

  // The request is queued before the driver gets it: once the driver took
  // it, nothing may fail any more. A request sent but left unqueued for want
  // of memory would have the FPGA stream data that no retrieval expects, and
  // every later retrieval would take the wrong bytes (a device width of 0
  // under its padding is refused here, before it is sent, for the same
  // reason). A refused request is taken off both queues again.
  RecordRequest request;
  request.numSamples = numSamples;
  request.byteCount = numSamples * traits_.fetchValuesPerSample * traits_.fetchBytesPerValue;
  request.recordNumber = record;
  request.firstSample = firstSample;
  request.paddingBytes = computePaddingBytes(numSamples);
  request.timestamps = std::move(timestamps);
  if (statusProcessor_ != nullptr) statusProcessor_->reserveRequestResult();
  pendingRequests_->push_back(request);
  try {
    outstandingRequests_.push_back(std::move(request));
  } catch (...) {
    pendingRequests_->pop_back();
    throw;
  }
  try {
    tStatus status;
    commands_->requestRecord(fpga, status);
    raiseIfFailed(status);
  } catch (...) {
    pendingRequests_->pop_back();
    outstandingRequests_.pop_back();
    throw;
  }
}

void FetchManager::nextRetrieve(uint64_t maxSamples) {
  if (!current_.active) {
    current_ = RetrieveState{};
    if (!outstandingRequests_.empty()) {
      current_.request = std::move(outstandingRequests_.front());
      outstandingRequests_.pop_front();
      current_.active = true;
    }
  }
  if (current_.active && current_.bytesLeftInChunk == 0) {
    current_.samplesThisChunk = std::min(maxSamples, current_.request.numSamples - current_.samplesRetrieved);
    current_.bytesLeftInChunk = current_.samplesThisChunk * traits_.fetchValuesPerSample *
                                traits_.fetchBytesPerValue * transferRatio();
  }
}

std::pair<bool, bool> FetchManager::advanceRetrieve() noexcept {
  const bool chunkDone = current_.bytesLeftInChunk == 0;
  bool complete = false;
  if (chunkDone) {
    current_.samplesRetrieved += current_.samplesThisChunk;
    complete = current_.samplesRetrieved >= current_.request.numSamples;
    current_.active = !complete;
  }
  return {chunkDone, complete};
}

void FetchManager::retrieveRecord(uint64_t maxSamples, uint8_t checkOverflow, int32_t timeoutMs,
                                  const uint8_t** data, uint64_t* bytes, RetrieveInfo* info, uint8_t* chunkDone,
                                  uint32_t* bytesPerValue) {
  checkTimestampBuffer(info);
  nextRetrieve(maxSamples);
  if (!current_.active) raiseNoRequest();
  try {
    fifo_.fetch(current_, retrieveTimeout(timeoutMs), data, bytes, info, bytesPerValue);
    const auto [done, complete] = advanceRetrieve();
    *chunkDone = done ? 1 : 0;
    statusProcessor_->waitForRequestStatus(complete ? 1 : 0, checkOverflow);
  } catch (...) {
    // The bytes of this call go back before the error does; a release that
    // fails raises its own error and leaves the outputs as the fetch wrote them.
    fifo_.releaseElements(*bytes, true);
    *data = nullptr;
    *bytes = 0;
    throw;
  }
}

void FetchManager::retrieveRecordQuba(uint64_t maxSamples, uint8_t checkOverflow, int32_t timeoutMs,
                                      uint32_t* qubaReference, uint64_t* bytes, uint64_t regionArgument,
                                      RetrieveInfo* info, int32_t* bytesPerValue) {
  checkTimestampBuffer(info);
  nextRetrieve(maxSamples);
  if (!current_.active) raiseNoRequest();
  fifo_.fetchQuba(current_, retrieveTimeout(timeoutMs), qubaReference, bytes, regionArgument, info, bytesPerValue);
  const auto [done, complete] = advanceRetrieve();
  if (!(done && complete)) {
    FETCH_RAISE(vqerr::vqapalerr_softwareFaultAPALInternalUseOnly, "nVQAPALS100_tStatus_kSoftwareFault",
                "retrieve record quba should have completed in one fetchDataQUBA", "vqmrecacq");
  }
  statusProcessor_->waitForRequestStatus(1, checkOverflow);
}

void FetchManager::releaseRetrievedBytes(uint64_t bytes) { fifo_.releaseElements(bytes, !current_.active); }

uint64_t FetchManager::getNumberOfOutstandingRecordRequests() {
  return outstandingRequests_.size() + (current_.active ? 1 : 0);
}

// ---- buffer sizes -----------------------------------------------------------

void FetchManager::getFetchBufferSize1D(int32_t type, uint64_t numSamples, uint64_t* elements) {
  if (type == 0) {
    *elements = numSamples * traits_.fetchValuesPerSample;
    return;
  }
  const uint64_t sampleBytes = uint64_t{traits_.fetchValuesPerSample} * traits_.fetchBytesPerValue;
  *elements = scaleToElements(sampleBytes, elementSizeOf(type), numSamples);
}

void FetchManager::getFetchBufferSize2D(int32_t type, uint64_t numSamples, uint64_t numRecords, uint64_t* rows,
                                        uint64_t* columns) {
  // The rows do not depend on the type: they are written before the type
  // decides the columns, also for a type that is then refused.
  *rows = numRecords * traits_.fetchValuesPerSample;
  *columns = type == 0 ? numSamples
                       : scaleToElements(traits_.fetchBytesPerValue, elementSizeOf(type), numSamples);
}

// A negative maxSamples sizes the buffer for the whole request being
// retrieved: an empty retrieval makes the oldest outstanding request current
// first. A chunk still being delivered is left alone: a retrieval here would
// take bytes that no caller receives, and when the rest of the chunk fills
// the FIFO, holding them would leave the FPGA no room and the next retrieval
// waiting for ever.
void FetchManager::getRetrieveBufferSize(int32_t type, int64_t maxSamples, uint64_t* elements) {
  if (maxSamples >= 0) {
    getFetchBufferSize1D(type, static_cast<uint64_t>(maxSamples), elements);
    return;
  }
  if (!current_.active || current_.bytesLeftInChunk == 0) {
    const uint8_t* data = nullptr;
    uint64_t bytes = 0;
    uint8_t chunkDone = 0;
    uint32_t bytesPerValue = 0;
    retrieveRecord(0, 0, kRetrieveTimeoutFloorMs, &data, &bytes, nullptr, &chunkDone, &bytesPerValue);
  }
  getFetchBufferSize1D(type, current_.request.numSamples, elements);
}

}  // namespace vqmrecacq
