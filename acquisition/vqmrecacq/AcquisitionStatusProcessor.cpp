#include "acquisition/vqmrecacq/AcquisitionStatusProcessor.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>

#include "acquisition/vqmrecacq/Errors.h"

namespace vqmrecacq {

namespace {

constexpr const char* kAcquisitionStatusProcessorFile = "vqmrecacq/AcquisitionStatusProcessor";
constexpr const char* kInvalidParameter = "vqapalerr_invalidParameter";
constexpr uint8_t kMaxTimestamps = std::numeric_limits<uint8_t>::max();
constexpr auto kStatusUpdateBudget = std::chrono::milliseconds(1000);
constexpr auto kRequestStatusBudget = std::chrono::milliseconds(5000);

using Clock = std::chrono::steady_clock;

[[noreturn]] void raiseOverwritten() {
  VQMRECACQ_RAISE(kAcquisitionStatusProcessorFile, vqmrecacq_errors::kErrorDataOverwritten, "vqmrecacq_errors::kErrorDataOverwritten",
                  "the requested data has been overwritten in memory. therefore, it is no longer available for "
                  "fetching");
}

[[noreturn]] void raiseTimedOut() {
  VQMRECACQ_RAISE(kAcquisitionStatusProcessorFile, vqmrecacq_errors::kErrorTimeout, "vqmrecacq_errors::kErrorTimeout", "operation timed out");
}

[[noreturn]] void raiseZeroWidth() {
  VQMRECACQ_RAISE(kAcquisitionStatusProcessorFile, vqerr::vqapalerr_invalidParameter, kInvalidParameter,
                  "internal software error, rounding delta equals 0");
}

[[noreturn]] void raiseInvalidTimestampBuffer() {
  VQMRECACQ_RAISE(kAcquisitionStatusProcessorFile, vqerr::vqapalerr_invalidParameter, kInvalidParameter, "invalid timestamp buffer");
}

uint64_t roundUp(uint64_t value, uint64_t quantum) noexcept { return (value + quantum - 1) / quantum * quantum; }

// Polls look() until it answers true or the budget has passed, pausing with
// the wait strategy between looks; after the budget one last look decides.
// Without a budget it polls until look() answers.
template <class Look>
bool pollFor(WaitStrategy& wait, std::optional<Clock::duration> budget, Look&& look) {
  const Clock::time_point deadline = budget ? Clock::now() + *budget : Clock::time_point::max();
  for (;;) {
    if (look()) return true;
    wait.wait();
    if (budget && Clock::now() >= deadline) return look();
  }
}

}  // namespace

AcquisitionStatusProcessor::AcquisitionStatusProcessor(CommandControlInterface* commands, StatusFifoHw* statusFifo,
                                                       std::deque<RecordRequest>* pendingRequests,
                                                       std::vector<RecordStatusEntry>* records,
                                                       std::vector<std::vector<uint64_t>>* recordTimestamps,
                                                       int32_t waitMode)
    : commands_(commands),
      statusFifo_(statusFifo),
      pendingRequests_(pendingRequests),
      records_(records),
      recordTimestamps_(recordTimestamps),
      wait_(waitMode) {}

std::optional<uint64_t> AcquisitionStatusProcessor::slotOf(uint64_t record) const noexcept {
  const uint64_t slots = settings_.acquisition.recordsInMemory;
  if (slots == 0) return std::nullopt;
  const uint64_t slot = record % slots;
  if (slot >= records_->size()) return std::nullopt;
  return slot;
}

RecordStatusEntry* AcquisitionStatusProcessor::entryOf(uint64_t record) noexcept {
  const std::optional<uint64_t> slot = slotOf(record);
  return slot ? &(*records_)[*slot] : nullptr;
}

// ---- reading the FIFO ---------------------------------------------------------

uint64_t AcquisitionStatusProcessor::available() {
  tStatus status;
  size_t count = 0;
  statusFifo_->read(nullptr, 0, 0, &count, status);
  raiseIfFailed(status);
  return count;
}

// Reads count elements into the buffer, grown to hold them; a buffer that
// cannot grow raises std::bad_alloc before anything is read, and the batch
// stays in the FIFO for the next read.
void AcquisitionStatusProcessor::readInto(size_t count) {
  readBuffer_.resize(count);
  tStatus status;
  size_t remaining = 0;
  statusFifo_->read(readBuffer_.data(), count, 0, &remaining, status);
  raiseIfFailed(status);
}

// A batch whose handling raises is lost from the message that raised on, as
// it has been read out of the FIFO already. An answer to a record request
// that went with it is its request's all the same (each answer is the
// oldest pending request's): the request leaves the queue and its place
// among the answers holds a mark that its answer was lost, so that no
// other request's wait takes an answer for its own.
bool AcquisitionStatusProcessor::readStatusFifo() {
  const uint64_t count = available();
  if (count < 2) return false;
  const size_t pairs = count / 2;
  readInto(pairs * 2);
  // No ring, or settings deployed after the ring was sized that keep no
  // records in memory: the ring counts as empty and the batch is dropped
  // unhandled; only its first word tells whether it opened with progress.
  if (records_->empty() || settings_.acquisition.recordsInMemory == 0) {
    return readBuffer_[0] == static_cast<unsigned long>(RecordStatusKind::Progress);
  }
  bool progress = false;
  size_t i = 0;
  try {
    for (; i < pairs; ++i) {
      const uint32_t kind = static_cast<uint32_t>(readBuffer_[2 * i]);
      if (kind > kLastRecordStatusKind) {
        VQMRECACQ_RAISE(kAcquisitionStatusProcessorFile, vqmrecacq_errors::kErrorUnknownStatus,
                        "vqmrecacq_errors::kErrorUnknownStatus", "illegal RecordStatusMessage readback");
      }
      handleMessage(kind, readBuffer_[2 * i + 1]);
      progress = progress || kind == static_cast<uint32_t>(RecordStatusKind::Progress);
    }
  } catch (...) {
    for (size_t j = i + 1; j < pairs && !pendingRequests_->empty(); ++j) {
      if (static_cast<uint32_t>(readBuffer_[2 * j]) != static_cast<uint32_t>(RecordStatusKind::RequestStatus)) continue;
      if (answersToDrop_ != 0) {
        --answersToDrop_;  // the answer of a wait that gave up: nothing to mark
      } else {
        requestResults_.push_back(kLostAnswer);  // within the room reserved for the request
      }
      pendingRequests_->pop_front();
    }
    throw;
  }
  return progress;
}

uint64_t AcquisitionStatusProcessor::samplesFrom(uint64_t address, uint64_t startAddress) const {
  if (traits_.sampleWidth == 0) raiseZeroWidth();
  return (address - startAddress) / traits_.sampleWidth;
}

// Settings committed after the ring was sized may name slots the ring does
// not have (more records in memory than it holds): a message about such a
// slot changes the record counts as usual but no entry.
void AcquisitionStatusProcessor::handleMessage(uint32_t kind, uint64_t payload) {
  const std::optional<uint64_t> slot = slotOf(currentRecord_);
  RecordStatusEntry* entry = entryOf(currentRecord_);
  const bool finiteSamples = settings_.acquisition.finiteSamples != 0;
  switch (static_cast<RecordStatusKind>(kind)) {
    case RecordStatusKind::RequestStatus: {
      if (pendingRequests_->empty()) {
        VQMRECACQ_RAISE(kAcquisitionStatusProcessorFile, vqerr::vqapalerr_invalidParameter, kInvalidParameter,
                        "pending FPGA request queue shoudn't be empty");
      }
      const RecordRequest& request = pendingRequests_->front();
      const RecordStatusEntry* requested = entryOf(request.recordNumber);
      const bool lost = requested != nullptr && request.firstSample < requested->firstAvailableSample &&
                        requested->complete != 0;
      if (answersToDrop_ != 0) {
        // The answer of a request whose wait failed before it: never taken for a later one.
        --answersToDrop_;
      } else {
        requestResults_.push_back(lost ? 1 : static_cast<uint8_t>(payload & 1));
      }
      pendingRequests_->pop_front();
      return;
    }
    case RecordStatusKind::Timestamp: {
      if (entry == nullptr || *slot >= recordTimestamps_->size()) return;
      std::vector<uint64_t>& timestamps = (*recordTimestamps_)[*slot];
      // The count never passes what the slot's array holds, nor its own range.
      const uint64_t limit = std::min<uint64_t>(
          {settings_.acquisition.timestampsPerRecord, timestamps.size(), uint64_t{kMaxTimestamps}});
      if (entry->timestampCount < limit) {
        timestamps[entry->timestampCount] = payload;
        ++entry->timestampCount;
      }
      return;
    }
    case RecordStatusKind::RecordStart: {
      if (entry != nullptr) {
        *entry = RecordStatusEntry{};
        entry->startAddress = payload;
        entry->memoryOffset = *slot * settings_.acquisition.memoryWordsPerRecord;
      }
      // The slot now reused held the oldest record still kept.
      if (currentRecord_ - oldestRecord_ >= settings_.acquisition.recordsInMemory) ++oldestRecord_;
      recordInProgress_ = 1;
      return;
    }
    case RecordStatusKind::RecordEnd: {
      if (entry != nullptr) {
        const uint64_t total = entry->referenceTriggerSample + entry->posttriggerSamples;
        entry->complete = 1;
        entry->samplesAcquired = total;
        entry->firstAvailableSample = computeFirstAvailableSample(total, entry->startAddress, true);
        entry->lastSample =
            computeLastSample(total, entry->referenceTriggerSample, true, entry->posttriggerSamples);
      }
      recordInProgress_ = 0;
      const uint64_t next = currentRecord_ + 1;
      if (finiteSamples && settings_.acquisition.finiteRecords != 0 &&
          next == settings_.acquisition.numberOfRecords) {
        running_ = 0;
      }
      currentRecord_ = next;
      return;
    }
    case RecordStatusKind::ReferenceTrigger: {
      if (entry == nullptr) return;
      const uint64_t trigger = samplesFrom(payload, entry->startAddress);
      entry->referenceTriggerSample = trigger;
      entry->samplesAcquired = trigger + 1;
      entry->firstPretriggerSample = static_cast<int64_t>(trigger - entry->pretriggerSamples);
      entry->firstAvailableSample =
          computeFirstAvailableSample(trigger + 1, entry->startAddress, entry->complete != 0);
      entry->lastSample = computeLastSample(trigger + 1, trigger, true, entry->posttriggerSamples);
      return;
    }
    case RecordStatusKind::Progress: {
      if (entry == nullptr || entry->complete != 0) return;
      const uint64_t acquired = payload < entry->startAddress ? 0 : samplesFrom(payload, entry->startAddress);
      entry->firstAvailableSample = computeFirstAvailableSample(acquired, entry->startAddress, false);
      entry->samplesAcquired = acquired;
      entry->lastSample = computeLastSample(acquired, entry->referenceTriggerSample, entry->referenceTriggerSeen != 0,
                                            entry->posttriggerSamples);
      return;
    }
    case RecordStatusKind::ReferenceTriggerSeen:
      if (entry == nullptr) return;
      entry->referenceTriggerSeen = 1;
      entry->referenceTriggerCorrection = static_cast<uint32_t>(payload);
      return;
    case RecordStatusKind::TriggerCounts:
      if (entry == nullptr) return;
      entry->pretriggerSamples = finiteSamples ? static_cast<uint32_t>(payload) : 0;
      entry->posttriggerSamples = finiteSamples ? payload >> 32 : 0;
      return;
  }
  // Reserved kinds carry nothing.
}

uint64_t AcquisitionStatusProcessor::computeFirstAvailableSample(uint64_t samples, uint64_t startAddress,
                                                                 bool complete) const {
  const uint64_t sampleWidth = traits_.sampleWidth;
  const uint64_t wordWidth = traits_.memoryWordWidth;
  uint64_t end = startAddress + samples * sampleWidth;
  if (complete) {
    const uint32_t rounding = traits_.sampleWidth * traits_.samplesPerCycle;  // 32-bit product
    if (rounding == 0) raiseZeroWidth();
    end = roundUp(end, rounding);
  }
  if (wordWidth == 0 || sampleWidth == 0) raiseZeroWidth();
  const uint64_t slotBits = wordWidth * settings_.acquisition.memoryWordsPerRecord;
  const uint64_t oldest = roundUp(end > slotBits ? end - slotBits : 0, wordWidth);
  const uint64_t lost = oldest > startAddress ? oldest - startAddress : 0;
  return (lost + sampleWidth - 1) / sampleWidth;
}

uint64_t AcquisitionStatusProcessor::computeLastSample(uint64_t samples, uint64_t triggerSample, bool triggerKnown,
                                                       uint64_t posttriggerSamples) const noexcept {
  uint64_t count = samples;
  if (settings_.acquisition.finiteSamples != 0) {
    count = triggerKnown ? triggerSample + posttriggerSamples : samples + posttriggerSamples;
  }
  return count == 0 ? 0 : count - 1;
}

RecordState AcquisitionStatusProcessor::getRecordState(uint64_t record) const noexcept {
  if (record < oldestRecord_) return Overwritten;
  if (record < currentRecord_) return Complete;
  if (record == currentRecord_ && recordInProgress_ != 0) return InProgress;
  return NotStarted;
}

// ---- FIFO configuration and draining -------------------------------------------

void AcquisitionStatusProcessor::commit(uint8_t) { configureStatusFifo(); }

void AcquisitionStatusProcessor::configureStatusFifo() {
  // Two elements per message: the record's timestamps and five others.
  // Plain 64-bit arithmetic; the FIFO library grants or refuses the depth.
  const uint64_t depth = (uint64_t{settings_.acquisition.timestampsPerRecord} + 5) * statusFifoRecordCapacity_ * 2;
  if (depth == configuredStatusFifoDepth_) return;
  tStatus status;
  size_t granted = 0;
  statusFifo_->configure(depth, &granted, status);
  raiseIfFailed(status);
  statusFifo_->start(status);
  raiseIfFailed(status);
  configuredStatusFifoDepth_ = depth;
}

void AcquisitionStatusProcessor::drainStatusFifo() {
  oldestRecord_ = currentRecord_ = 0;
  recordInProgress_ = running_ = writeOverflow_ = 0;
  const uint64_t count = available();
  // Answers still to come for failed waits were in the FIFO, now emptied,
  // or are gone with the acquisition: none is waited for any longer.
  if (count == 0) {
    answersToDrop_ = 0;
    return;
  }
  readBuffer_.resize(count);
  tStatus status;
  size_t remaining = 0;
  statusFifo_->read(readBuffer_.data(), count, 0, &remaining, status);
  raiseIfFailed(status);
  answersToDrop_ = 0;
  if (remaining != 0) {
    VQMRECACQ_RAISE(kAcquisitionStatusProcessorFile, vqerr::vqapalerr_softwareFaultAPALInternalUseOnly, "nVQAPALS100_tStatus_kSoftwareFault",
                    "status fifo should now be empty");
  }
}

// ---- status operations ----------------------------------------------------------

void AcquisitionStatusProcessor::refreshStatus() {
  tStatus status;
  commands_->requestStatusUpdate(status);
  raiseIfFailed(status);
  if (!pollFor(wait_, kStatusUpdateBudget, [&] { return readStatusFifo(); })) raiseTimedOut();
}

uint64_t AcquisitionStatusProcessor::getAcquisitionStatus(uint8_t checkOverflow, AcquisitionStatus* out) {
  refreshStatus();
  if (checkOverflow != 0) out->writeOverflow = checkWriteOverflow();
  if (recordInProgress_ != 0) {
    out->recordInProgress = 1;
    // A record in a slot the ring does not have leaves its fields as given.
    if (const RecordStatusEntry* entry = entryOf(currentRecord_)) {
      out->referenceTriggerSeen = entry->referenceTriggerSeen;
      out->referenceTriggerSample = entry->referenceTriggerSample;
      out->samplesAcquired = entry->samplesAcquired;
    }
  }
  out->acquisitionDone = running_ == 0 ? 1 : 0;
  out->recordsDone = currentRecord_;
  return currentRecord_;
}

void AcquisitionStatusProcessor::copyTimestamps(uint64_t slot, uint64_t* buffer, uint64_t limit,
                                                uint64_t* countOut) noexcept {
  const uint64_t held = slot < recordTimestamps_->size() ? (*recordTimestamps_)[slot].size() : 0;
  const uint64_t k = std::min({limit, uint64_t{(*records_)[slot].timestampCount}, held});
  if (countOut != nullptr) *countOut = k;
  if (buffer != nullptr && k != 0) std::copy_n((*recordTimestamps_)[slot].begin(), k, buffer);
}

void AcquisitionStatusProcessor::getRecordStatus(uint64_t record, uint8_t refresh, RecordStatus* status) {
  if (status->maxTimestamps != 0 &&
      (status->timestamps == nullptr || status->timestampCapacity < status->maxTimestamps)) {
    raiseInvalidTimestampBuffer();
  }
  readStatusFifo();
  RecordState state = getRecordState(record);
  if (state == InProgress && refresh != 0) {
    refreshStatus();
    state = getRecordState(record);
  }
  status->recordState = state;
  if (state != InProgress && state != Complete) return;
  // A record in a slot the ring does not have reports its state only.
  const std::optional<uint64_t> slot = slotOf(record);
  if (!slot) return;
  const RecordStatusEntry& entry = (*records_)[*slot];
  status->referenceTriggerSeen = entry.referenceTriggerSeen;
  status->referenceTriggerSample = entry.referenceTriggerSample;
  status->firstPretriggerSample = entry.firstPretriggerSample;
  status->samplesAcquired = entry.samplesAcquired;
  status->readPosition = entry.readPosition;
  status->firstAvailableSample = entry.firstAvailableSample;
  status->lastSample = entry.lastSample;
  copyTimestamps(*slot, status->timestamps, status->maxTimestamps, status->timestampCountOut);
}

void AcquisitionStatusProcessor::getTimestamps(uint64_t record, uint64_t* buffer, uint64_t capacity,
                                               uint64_t* count) {
  const RecordState state = getRecordState(record);
  if (state == Overwritten) raiseOverwritten();
  if (state == NotStarted) {
    *count = 0;
    return;
  }
  // A record in a slot the ring does not have holds no timestamps.
  const std::optional<uint64_t> slot = slotOf(record);
  const uint64_t held = slot ? (*records_)[*slot].timestampCount : 0;
  if ((held == 0 || buffer != nullptr) && capacity >= held) {
    if (slot) {
      copyTimestamps(*slot, buffer, held, count);
    } else {
      *count = 0;
    }
    return;
  }
  raiseInvalidTimestampBuffer();
}

uint8_t AcquisitionStatusProcessor::checkWriteOverflow() {
  tStatus status;
  commands_->checkWriteOverflow(&writeOverflow_, status);
  raiseIfFailed(status);
  return writeOverflow_;
}

void AcquisitionStatusProcessor::reserveRequestResult() {
  requestResults_.reserve(requestResults_.size() + pendingRequests_->size() + 1);
}

// The answers come in request order, one per request, and each wait for a
// request whose data has all been delivered takes the oldest. A wait that
// fails before it takes its answer leaves it: taken by the next wait, it
// would judge the next request by this one's. Where the answer has arrived
// already (or the mark that it was lost) it goes now; otherwise it is still
// to come and is dropped when it comes.
void AcquisitionStatusProcessor::leaveAnswer() noexcept {
  if (!requestResults_.empty()) {
    requestResults_.erase(requestResults_.begin());
  } else {
    ++answersToDrop_;
  }
}

void AcquisitionStatusProcessor::waitForRequestStatus(uint8_t requestComplete, uint8_t checkOverflow) {
  try {
    if (checkOverflow != 0 && checkWriteOverflow() != 0) {
      VQMRECACQ_RAISE(kAcquisitionStatusProcessorFile, vqmrecacq_errors::kErrorDataOverflow,
                      "vqmrecacq_errors::kErrorDataOverflow", "a data overflow occurred on the FPGA");
    }
  } catch (...) {
    if (requestComplete != 0) leaveAnswer();
    throw;
  }
  if (requestComplete == 0) return;
  const uint64_t toDropBefore = answersToDrop_;
  bool answered = false;
  try {
    answered = pollFor(wait_, kRequestStatusBudget, [&] {
      readStatusFifo();
      return !requestResults_.empty();
    });
  } catch (...) {
    leaveAnswer();
    throw;
  }
  if (!answered) {
    // An answer that comes after the wait gave up is this request's: it is
    // dropped when it comes. When this wait dropped an answer itself, that
    // one may have been its own (one before it never came): none is counted
    // then, so that an answer that never comes costs one more wait at most.
    if (answersToDrop_ == toDropBefore) ++answersToDrop_;
    raiseNoAnswer();
  }
  const uint8_t result = requestResults_.front();
  requestResults_.erase(requestResults_.begin());
  // This request's answer went with a batch whose handling failed.
  if (result == kLostAnswer) raiseNoAnswer();
  if (result != 0) raiseOverwritten();
}

void AcquisitionStatusProcessor::raiseNoAnswer() {
  VQMRECACQ_RAISE(kAcquisitionStatusProcessorFile, vqmrecacq_errors::kErrorFailedToReceiveFpgaRequestStatus,
                  "vqmrecacq_errors::kErrorFailedToReceiveFpgaRequestStatus",
                  "failed to receive status back from FPGA for record request");
}

// ---- reference trigger ----------------------------------------------------------

// A record that is overwritten can never report its trigger: a wait with a
// limit ends in its timeout; a wait without one would never end and stops
// with the overwrite error instead.
void AcquisitionStatusProcessor::waitForReferenceTrigger(uint64_t record, int32_t timeoutMs) {
  if (timeoutMs < -1) {
    VQMRECACQ_RAISE(kAcquisitionStatusProcessorFile, vqmrecacq_errors::kErrorInvalidTimeout, "vqmrecacq_errors::kErrorInvalidTimeout",
                    "timeout val must be >= -1");
  }
  const auto seen = [&] {
    RecordStatus status{};
    getRecordStatus(record, 1, &status);
    if (status.referenceTriggerSeen != 0) return true;
    if (status.recordState == Overwritten && timeoutMs == -1) raiseOverwritten();
    return false;
  };
  std::optional<Clock::duration> budget;
  if (timeoutMs != -1) budget = std::chrono::milliseconds(timeoutMs);
  if (!pollFor(wait_, budget, seen)) raiseTimedOut();
}

void AcquisitionStatusProcessor::adjustReferenceTrigger(uint64_t firstRecord, const int64_t* adjustments,
                                                        uint64_t count, int32_t timeoutMs) {
  if (count == 0) return;
  if (*std::max_element(adjustments, adjustments + count) > 0) {
    VQMRECACQ_RAISE(kAcquisitionStatusProcessorFile, vqmrecacq_errors::kErrorArraySizeGreaterThanZero,
                    "vqmrecacq_errors::kErrorArraySizeGreaterThanZero", "positive trigger adjustments not supported");
  }
  for (uint64_t i = 0; i < count; ++i) {
    waitForReferenceTrigger(firstRecord + i, timeoutMs);
    // The wait saw the trigger in the record's entry: its slot is in the ring.
    RecordStatusEntry& entry = *entryOf(firstRecord + i);
    // No adjustment is positive: a sum past the 64-bit range lies below its
    // lowest value, before the first pretrigger sample like any negative one.
    int64_t first = 0;
    if (__builtin_add_overflow(adjustments[i], entry.firstPretriggerSample, &first) || first < 0) {
      VQMRECACQ_RAISE(kAcquisitionStatusProcessorFile, vqmrecacq_errors::kErrorInvalidReferenceTriggerAdjustment,
                      "vqmrecacq_errors::kErrorInvalidReferenceTriggerAdjustment",
                      "invalid reference trigger adjustment. the reference trigger can not be adjusted beyond the "
                      "first pretrigger sample");
    }
    entry.referenceTriggerSample += static_cast<uint64_t>(adjustments[i]);
    entry.firstPretriggerSample = first;
  }
}

void AcquisitionStatusProcessor::readReferenceTriggerCorrections(uint64_t firstRecord, uint32_t count,
                                                                 int32_t timeoutMs, int32_t* corrections,
                                                                 uint64_t capacity, uint64_t* countRead) {
  if ((count != 0 && corrections == nullptr) || capacity < count) {
    VQMRECACQ_RAISE(kAcquisitionStatusProcessorFile, vqerr::vqapalerr_invalidParameter, kInvalidParameter,
                    "invalid reference trigger corrections buffer");
  }
  for (uint32_t i = 0; i < count; ++i) {
    waitForReferenceTrigger(firstRecord + i, timeoutMs);
    corrections[i] = static_cast<int32_t>(entryOf(firstRecord + i)->referenceTriggerCorrection);
    *countRead = i + 1;
  }
}

}  // namespace vqmrecacq
