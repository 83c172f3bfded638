/*
 * Front end of the acquisition hardware. It owns the record status table, the per-record timestamp
 * arrays and the pending request queue, and it builds a status processor and a fetch manager that
 * share those containers by pointer. Each deploy method sends one command and copies the settings
 * into settings_ only after that command succeeds. A StateManager built over commands_, status_
 * and fetch_ carries transitions and hardware traits to them. Most status and fetch calls check
 * for the Initiated state and then forward to status_ or fetch_, turning bools into 0 or 1 and
 * filling the caller's structs.
 */
#include "acquisition/vqmrecacq/HWControl.h"

#include <limits>

#include "acquisition/vqmrecacq/Errors.h"

namespace vqmrecacq {

namespace {

// Sends one command with a fresh status; a failure is raised.
template <class Command>
void send(Command&& command) {
  // Each command gets a new tStatus, so a failure left by an earlier command cannot be raised
  // against this one.
  tStatus status;
  command(status);
  raiseIfFailed(status);
}

}  // namespace

// status_ and fetch_ get the addresses of records_, recordTimestamps_ and pendingRequests_, so
// what the status side records is what the fetch side reads. Both start with wait mode 0 until
// setWaitMode changes it, and fetch_ also gets status_ itself.
HWControl::HWControl(CommandControlInterface* commands, StatusFifoHw* statusFifo, FetchFifoHw* fetchFifo)
    : commands_(commands),
      statusFifo_(statusFifo),
      fetchFifo_(fetchFifo),
      status_(&commands_, statusFifo, &pendingRequests_, &records_, &recordTimestamps_, 0),
      fetch_(&commands_, &status_, fetchFifo, &records_, &recordTimestamps_, &pendingRequests_, 0) {
  // The traits are read before the state manager exists. If the read fails, the exception leaves
  // the constructor and no HWControl is made. This call goes through the raw commands pointer, not
  // commands_.
  send([&](tStatus& s) { commands->getTraits(&traits_, s, 0); });
  // status_ and fetch_ appear in every list, so the transitions and trait updates passed through
  // states_ reach both managers.
  states_ = StateManager({&commands_, &status_, &fetch_}, this, {&status_, &fetch_}, this, {&status_, &fetch_});
}

// Guards the calls below that need an initiated acquisition. getFetchBacklog, getAcquisitionStatus
// and getRecordStatus do not call it.
void HWControl::checkInitiated() { states_.checkState(Initiated); }

// ---- deployment -------------------------------------------------------------

void HWControl::deploySettings(const Settings& settings) {
  send([&](tStatus& s) { commands_.deploySettings(settings, s); });
  // This line runs only if send did not throw, so a refused command leaves the previous copy in
  // settings_ unchanged.
  assignSettings(settings_, settings);
}

void HWControl::deploySettings2(const Settings2& settings) {
  // These are two separate commands. If the priority arbiter command fails, the base settings stay
  // deployed and recorded.
  deploySettings(settingsOf(settings));
  deployPriorityArbiterSettings(settings.priorityArbiter);
}

void HWControl::deployAcquisitionSettings(const AcquisitionSettings& settings) {
  send([&](tStatus& s) { commands_.deployAcquisitionSettings(settings, s); });
  settings_.acquisition = settings;
}

void HWControl::deployRecordSettings(const RecordSettings& settings) {
  send([&](tStatus& s) { commands_.deployRecordSettings(settings, s); });
  settings_.record = settings;
}

void HWControl::deployImmediateTriggerSettings(const ImmediateTriggerSettings& settings) {
  send([&](tStatus& s) { commands_.deployImmediateTriggerSettings(settings, s); });
  settings_.immediateTrigger = settings;
}

void HWControl::deployPriorityArbiterSettings(const PriorityArbiterSettings& settings) {
  send([&](tStatus& s) { commands_.deployPriorityArbiterSettings(settings, s); });
  settings_.priorityArbiter = settings;
}

void HWControl::deployMemoryReadGrantTime(uint32_t grantTime) {
  send([&](tStatus& s) { commands_.deployMemoryReadGrantTime(grantTime, s); });
  settings_.memoryReadGrantTime = grantTime;
}

void HWControl::deployMemoryWriteGrantTime(uint32_t grantTime) {
  send([&](tStatus& s) { commands_.deployMemoryWriteGrantTime(grantTime, s); });
  settings_.memoryWriteGrantTime = grantTime;
}

void HWControl::deployHostDMABufferSettings(const HostDMABufferSettings& settings) {
  // The settings are only staged in fetch_. They take effect when fetch_ commits, as
  // setFetchFifoDepth does or as fetch_'s commit hook does.
  fetch_.setHostDMABufferSettings(settings);
}

void HWControl::deployStatusFifoSettings(const StatusFifoSettings& settings) {
  // The capacity is only stored on the status side; setStatusFifoDepth follows it with
  // configureStatusFifo.
  status_.setStatusFifoRecordCapacity(settings.recordCapacity);
}

uint64_t HWControl::elementsCurrentlyAcquired() {
  tStatus status;
  // The value is returned only when the status reports success; otherwise raiseIfFailed throws and
  // the value is dropped.
  const uint64_t elements = fetchFifo_->getPropertyU64(8, status);
  raiseIfFailed(status);
  return elements;
}

// Besides returning a copy, this refreshes the cached traits_, so later local format updates start
// from these values.
HWTraits HWControl::readTraits(uint8_t flag) {
  tStatus status;
  commands_.getTraits(&traits_, status, flag);
  raiseIfFailed(status);
  return traits_;
}

void HWControl::updateInputSampleFormat(const InputSampleFormat& format, bool fromHardware) {
  HWTraits traits{};
  // On the hardware path the device updates its own format and the traits are read back, so format
  // goes unused there. On the other path the format is applied to the cached traits and no command
  // is sent. Either way, every trait receiver gets the result.
  if (fromHardware) {
    send([&](tStatus& s) { commands_.updateInputSampleFormat(s); });
    traits = readTraits(0);
  } else {
    applyInputSampleFormat(traits_, format);
    traits = traits_;
  }
  states_.distributeHWTraits(traits);
}

void HWControl::updateFetchFifoFormat(const FetchFifoFormat& format, bool fromHardware) {
  HWTraits traits{};
  if (fromHardware) {
    send([&](tStatus& s) { commands_.updateFetchFifoFormat(s); });
    traits = readTraits(0);
  } else {
    applyFetchFifoFormat(traits_, format);
    traits = traits_;
  }
  states_.distributeHWTraits(traits);
}

void HWControl::getTraits(HWTraits* out, bool flag) { *out = readTraits(flag ? 1 : 0); }

// ---- transitions ------------------------------------------------------------

void HWControl::prepareForInitiate() {
  // Example: after a run with 2 records of 5 timestamps, preparing n = 4 and t = 3 grows both
  // tables to 4 entries. The loop then shrinks the 2 old arrays to 3 entries and fills the 2 new
  // empty arrays with 3 zeros. resize keeps existing entries up to the new size.
  const uint64_t n = settings_.acquisition.recordsInMemory;
  const uint32_t t = settings_.acquisition.timestampsPerRecord;
  records_.resize(n, RecordStatusEntry{});
  recordTimestamps_.resize(n);
  // Every array that does not hold t entries is brought to t. Arrays sized
  // together all hold the same count, so this leaves untouched what the
  // ring's growth or the first array's count would leave untouched; but a
  // preparation that ran out of memory part-way left some arrays (those
  // after the failing one, or those the ring gained) short while the first
  // one may hold t already, and they must not stay so.
  for (std::vector<uint64_t>& timestamps : recordTimestamps_) {
    if (timestamps.size() != t) timestamps.resize(t, 0);
  }
  // This runs after the tables are sized, so the managers that share them are prepared over
  // full-sized tables.
  states_.prepareForInitiate();
}

void HWControl::reset() {
  // The managers are reset before the tables they point at are emptied. shrink_to_fit only asks
  // for the outer timestamp array's storage to be freed, and records_ keeps its capacity.
  states_.reset();
  records_.clear();
  recordTimestamps_.clear();
  recordTimestamps_.shrink_to_fit();
}

void HWControl::requestStatusUpdate() {
  send([&](tStatus& s) { commands_.requestStatusUpdate(s); });
}

// ---- status -----------------------------------------------------------------

void HWControl::getAcquisitionStatus(bool checkWriteOverflow, AcquisitionStatus* out) {
  status_.getAcquisitionStatus(checkWriteOverflow ? 1 : 0, out);
}

void HWControl::setStatusFifoDepth(uint64_t depth) {
  deployStatusFifoSettings(StatusFifoSettings{depth});
  status_.configureStatusFifo();
}

void HWControl::getRecordStatus(uint64_t record, RecordStatus* status) { status_.getRecordStatus(record, 1, status); }

void HWControl::getNumberOfTimestampsPerRecord(uint64_t* out) { *out = settings_.acquisition.timestampsPerRecord; }

void HWControl::getTimestamps(uint64_t record, uint64_t* buffer, uint64_t capacity, uint64_t* count) {
  checkInitiated();
  status_.getTimestamps(record, buffer, capacity, count);
}

void HWControl::adjustReferenceTrigger(uint64_t firstRecord, const int64_t* adjustments, uint64_t count,
                                       int32_t timeoutMs) {
  checkInitiated();
  status_.adjustReferenceTrigger(firstRecord, adjustments, count, timeoutMs);
}

void HWControl::readReferenceTriggerCorrections(uint64_t firstRecord, uint32_t count, int32_t timeoutMs,
                                                int32_t* corrections, uint64_t capacity, uint64_t* countRead) {
  checkInitiated();
  status_.readReferenceTriggerCorrections(firstRecord, count, timeoutMs, corrections, capacity, countRead);
}

void HWControl::checkWriteOverflow(bool* out) {
  checkInitiated();
  *out = status_.checkWriteOverflow() != 0;
}

void HWControl::setWaitMode(int32_t mode) {
  // Both sides get the same mode, so status waits and fetch waits follow one strategy.
  status_.setWaitMode(mode);
  fetch_.setWaitMode(mode);
}

// ---- fetch ------------------------------------------------------------------

void HWControl::setFetchFifoDepth(uint64_t depth) {
  // This stages and commits in one step, unlike deployHostDMABufferSettings; the second field is
  // set to 0.
  deployHostDMABufferSettings(HostDMABufferSettings{depth, 0});
  commitHostDMABufferSettings();
}

void HWControl::requestRecord(uint64_t record, uint64_t firstSample, uint64_t numSamples,
                              const RecordRequestOptions* options) {
  checkInitiated();
  fetch_.requestRecord(record, firstSample, numSamples, options);
}

void HWControl::retrieveRecord(uint64_t maxSamples, bool checkOverflow, int32_t timeoutMs, const uint8_t** data,
                               uint64_t* bytes, RetrieveInfo* info, bool* chunkDone, uint32_t* bytesPerValue) {
  checkInitiated();
  // 0xFF marks done as unwritten. Example: if the fetch manager writes 1 and then throws,
  // *chunkDone becomes true and the exception goes on. If it throws first, *chunkDone keeps the
  // caller's value.
  constexpr uint8_t kUnwritten = 0xFF;
  uint8_t done = kUnwritten;
  try {
    fetch_.retrieveRecord(maxSamples, checkOverflow ? 1 : 0, timeoutMs, data, bytes, info, &done, bytesPerValue);
  } catch (...) {
    // The fetch manager writes the flag before its last step, which may fail.
    if (done != kUnwritten) *chunkDone = done != 0;
    throw;
  }
  *chunkDone = done != 0;
}

void HWControl::retrieveRecordQuba(uint64_t maxSamples, bool checkOverflow, int32_t timeoutMs,
                                   uint32_t* qubaReference, uint64_t* bytes, uint64_t regionArgument,
                                   RetrieveInfo* info, int32_t* bytesPerValue) {
  checkInitiated();
  fetch_.retrieveRecordQuba(maxSamples, checkOverflow ? 1 : 0, timeoutMs, qubaReference, bytes, regionArgument,
                            info, bytesPerValue);
}

void HWControl::releaseRetrievedBytes(uint64_t bytes) {
  checkInitiated();
  fetch_.releaseRetrievedBytes(bytes);
}

void HWControl::getNumberOfOutstandingRecordRequests(uint64_t* out) {
  checkInitiated();
  *out = fetch_.getNumberOfOutstandingRecordRequests();
}

void HWControl::getNumberOfPendingRecordRequests(uint64_t* out) {
  // The count is read straight from the queue that status_ and fetch_ share, not asked of fetch_
  // as the outstanding count is.
  checkInitiated();
  *out = pendingRequests_.size();
}

void HWControl::waitForSamples(uint64_t record, uint32_t relativeTo, uint64_t numSamples, int64_t offset,
                               int32_t timeoutMs, uint64_t* firstSample, uint64_t* count) {
  checkInitiated();
  // The record status filled by the wait is thrown away; callers get only the range.
  RecordStatus discarded{};
  fetch_.waitForSamples(record, relativeTo, numSamples, offset, timeoutMs, &discarded, firstSample, count);
}

bool HWControl::waitWithTimestamps(uint64_t record, uint32_t relativeTo, uint64_t numSamples, int64_t offset,
                                   int64_t deadline, bool noWait, uint64_t* firstSample, uint64_t* count,
                                   SampleWaitStatus* waitStatus) {
  // The wait writes timestamps straight into the caller's buffer, with maxTimestamps limited to
  // its capacity. The count lands in a local variable and is copied out afterwards.
  uint64_t timestampCount = 0;
  RecordStatus status{};
  status.timestamps = waitStatus->timestamps;
  status.timestampCapacity = waitStatus->timestampCapacity;
  status.maxTimestamps = waitStatus->timestampCapacity;
  status.timestampCountOut = &timestampCount;
  // The check comes after the setup but before the wait; only locals have been written, so if it
  // throws, waitStatus is unchanged.
  checkInitiated();
  const bool result = fetch_.waitForSamples2(record, relativeTo, numSamples, offset, deadline, noWait ? 1 : 0,
                                             &status, firstSample, count);
  // These values are copied out only when the wait returns; if it throws, waitStatus keeps its old
  // values.
  waitStatus->referenceTriggerSeen = status.referenceTriggerSeen;
  waitStatus->referenceTriggerSample = status.referenceTriggerSample;
  waitStatus->timestampCount = timestampCount;
  return result;
}

void HWControl::waitForSamples2(uint64_t record, uint32_t relativeTo, uint64_t numSamples, int64_t offset,
                                int64_t deadline, uint64_t* firstSample, uint64_t* count,
                                SampleWaitStatus* waitStatus) {
  // Blocks until the deadline at most. Whether the samples were found is not returned; only the
  // range in firstSample and count is.
  waitWithTimestamps(record, relativeTo, numSamples, offset, deadline, false, firstSample, count, waitStatus);
}

bool HWControl::checkForSamples(uint64_t record, uint32_t relativeTo, uint64_t numSamples, int64_t offset,
                                uint64_t* firstSample, uint64_t* count, SampleWaitStatus* waitStatus) {
  // noWait together with the largest deadline makes a single check, and its result says whether
  // the range is there now.
  return waitWithTimestamps(record, relativeTo, numSamples, offset, std::numeric_limits<int64_t>::max(), true,
                            firstSample, count, waitStatus);
}

void HWControl::getFetchBacklog(uint64_t record, uint32_t relativeTo, int64_t offset, uint64_t* out) {
  *out = fetch_.getFetchBacklog(record, relativeTo, offset);
}

void HWControl::checkFetchParameters(uint64_t firstRecord, uint64_t numRecords, uint32_t relativeTo,
                                     uint64_t numSamples, int64_t offset) {
  checkInitiated();
  fetch_.checkFetchParameters(firstRecord, numRecords, relativeTo, numSamples, offset);
}

void HWControl::getFetchBufferSize1D(int32_t type, uint64_t numSamples, uint64_t* elements) {
  checkInitiated();
  fetch_.getFetchBufferSize1D(type, numSamples, elements);
}

void HWControl::getFetchBufferSize2D(int32_t type, uint64_t numSamples, uint64_t numRecords, uint64_t* rows,
                                     uint64_t* columns) {
  checkInitiated();
  fetch_.getFetchBufferSize2D(type, numSamples, numRecords, rows, columns);
}

void HWControl::getRetrieveBufferSize(int32_t type, int64_t maxSamples, uint64_t* elements) {
  checkInitiated();
  fetch_.getRetrieveBufferSize(type, maxSamples, elements);
}

}  // namespace vqmrecacq
