// The exported mra_ family: pointer arguments first, then the handle, then
// one call on the acquisition engine (deployments are then mirrored into the
// session's stored settings). Host records have the engine's layouts; they
// are copied in, and outputs copied back after a call that succeeded.
#include <cstring>
#include <type_traits>
#include <utility>

#include "acquisition/MRAHALImpl/MRAHALSession.h"
#include "status/errors/HandleConverters.h"
#include "fpga/vqisl/QubaReference.h"
#include "status/errors/Exception.h"
#include "status/errors/FamilyBoundary.h"
#include "vq8217hal_mra.h"

namespace {

using mrahal::MRAHALSession;
using vqmrecacq::HWControlInterface;
namespace q = vqmrecacq;

// True when the engine record and the host record have the same size and both can be copied byte
// for byte. That is what lets this boundary move records between them with plain copies.
template <class Record, class Host>
constexpr bool kSameLayout = sizeof(Record) == sizeof(Host) && std::is_trivially_copyable_v<Record> &&
                             std::is_trivially_copyable_v<Host>;
// If either side's layout changes, the build fails here instead of records being misread at the
// boundary.
static_assert(kSameLayout<q::HWTraits, mra_HWTraits> && kSameLayout<q::Settings, mra_Settings> &&
              kSameLayout<q::Settings2, mra_Settings2> && kSameLayout<q::AcquisitionSettings, mra_AcquisitionSettings> &&
              kSameLayout<q::RecordSettings, mra_RecordSettings> &&
              kSameLayout<q::ImmediateTriggerSettings, mra_ImmediateTriggerSettings> &&
              kSameLayout<q::PriorityArbiterSettings, mra_PriorityArbiterSettings> &&
              kSameLayout<q::HostDMABufferSettings, mra_HostDMABufferSettings> &&
              kSameLayout<q::StatusFifoSettings, mra_StatusFifoSettings> &&
              kSameLayout<q::InputSampleFormat, mra_InputSampleFormat> &&
              kSameLayout<q::FetchFifoFormat, mra_FetchFifoFormat> &&
              kSameLayout<q::AcquisitionStatus, mra_AcquisitionStatus> &&
              kSameLayout<q::RecordStatus, mra_RecordStatus> &&
              kSameLayout<q::RecordRequestOptions, mra_RecordRequestOptions> &&
              kSameLayout<q::RetrieveInfo, mra_RetrieveInfo> && kSameLayout<q::SampleWaitStatus, mra_SampleWaitStatus>);
// Matching sizes cannot catch fields reordered inside a record, so these assertions pin the
// offsets of chosen host fields.
static_assert(offsetof(mra_Settings2, priorityArbiter) == 68 && offsetof(mra_RecordStatus, timestamps) == 56 &&
              offsetof(mra_SampleWaitStatus, timestampCount) == 32 && offsetof(mra_HWTraits, sampleWidth) == 52);

// Throws invalid-parameter on a null pointer; the boundary wrapper turns the throw into the code
// that is returned.
void require(const void* pointer) {
  if (pointer == nullptr) VQERR_THROW(vqapalerr_invalidParameter);
}

// Pointers checked, the handle converted, then call(session).
template <class Call, class... Pointers>
int32_t run(void* handle, Call&& call, const Pointers*... pointers) noexcept {
  // callInt runs the lambda and returns an int32_t code for it, so a throw inside becomes the
  // result instead of crossing the C boundary.
  return vqerr::boundary::callInt([&] {
    (require(pointers), ...);
    // The pointers are checked first, left to right, so a null pointer is reported even when the
    // handle is also bad.
    std::forward<Call>(call)(*vq8217hal::mraSessionFromHandle(handle));
  });
}

// The same for a call on the engine alone.
template <class Call, class... Pointers>
int32_t engine(void* handle, Call&& call, const Pointers*... pointers) noexcept {
  // The checks and handle conversion are the same as in run, but the call receives only the
  // engine. getHWControl throws not-initialized when the session has none.
  return run(handle, [&](MRAHALSession& s) { std::forward<Call>(call)(s.getHWControl()); }, pointers...);
}

// Host records are copied in, and in/out records handed back, as every
// family that returns a code does it.
using vqcall::boundary::copyIn;
using vqcall::boundary::through;

// An in/out record the engine may fill before a later step fails: the host
// receives what the engine wrote also when the call then raises.
using vqcall::boundary::handBack;

// Deploy to the engine, then mirror into the stored settings.
#define MRA_DEPLOY_RECORD(name, Record, Host, store)                                          \
  int32_t mra_##name(void* handle, const Host* settings) {                                    \
    return run(handle, [&](MRAHALSession& s) {                                                \
      const auto record = copyIn<q::Record>(settings);                                            \
      s.getHWControl().name(record);                                                          \
      s.store(record);                                                                        \
    }, settings);                                                                             \
  }
// The store runs only after the engine accepts the value, so a deployment that throws leaves the
// stored settings unchanged. mra_reset then redeploys the last value that was accepted.
#define MRA_DEPLOY_VALUE(name, store)                                                         \
  int32_t mra_##name(void* handle, uint32_t value) {                                          \
    return run(handle, [&](MRAHALSession& s) {                                                \
      s.getHWControl().name(value);                                                           \
      s.store(value);                                                                         \
    });                                                                                       \
  }
// The C bool becomes 1 or 0 for the engine's flag.
#define MRA_FLAGGED(name) \
  int32_t mra_##name(void* handle, bool flag) { return engine(handle, [&](HWControlInterface& e) { e.name(flag ? 1 : 0); }); }
#define MRA_PLAIN(name) \
  int32_t mra_##name(void* handle) { return engine(handle, [&](HWControlInterface& e) { e.name(); }); }
// out is checked for null before the engine writes the count through it.
#define MRA_COUNT_OUT(name) \
  int32_t mra_##name(void* handle, uint64_t* out) { return engine(handle, [&](HWControlInterface& e) { e.name(out); }, out); }

}  // namespace

extern "C" {

// Fails when the handle pointer is null or already holds a handle, so an open handle is never
// overwritten. The first argument is ignored, and the handle is made from the session passed as
// context.
int32_t mra_open(void* /*reserved*/, void* context, void** handle) {
  return vqerr::boundary::callInt([&] {
    if (handle == nullptr || *handle != nullptr) VQERR_THROW(vqapalerr_invalidParameter);
    *handle = vq8217hal::mraHandleFromSession(nullptr, static_cast<MRAHALSession*>(context));
  });
}

// The function returns nothing, so a failure while closing is not reported to the caller.
void mra_close(void* handle) {
  vqerr::boundary::callQuietly([&] { vq8217hal::mraCloseHandle(handle); });
}

// Here traits must be non-null, unlike the proxy's getTraits, which accepts null.
int32_t mra_getTraits(void* handle, mra_HWTraits* traits, bool flag) {
  return engine(handle, [&](HWControlInterface& e) {
    through<q::HWTraits>(traits, [&](q::HWTraits* t) { e.getTraits(t, flag); });
  }, traits);
}

// Each deployment is mirrored into the matching part of the stored settings. deploySettings merges
// through assignSettings; the others replace their part.
MRA_DEPLOY_RECORD(deploySettings, Settings, mra_Settings, storeSettings)
MRA_DEPLOY_RECORD(deploySettings2, Settings2, mra_Settings2, storeSettings2)
MRA_DEPLOY_RECORD(deployAcquisitionSettings, AcquisitionSettings, mra_AcquisitionSettings, storeAcquisitionSettings)
MRA_DEPLOY_RECORD(deployRecordSettings, RecordSettings, mra_RecordSettings, storeRecordSettings)
MRA_DEPLOY_RECORD(deployImmediateTriggerSettings, ImmediateTriggerSettings, mra_ImmediateTriggerSettings,
                  storeImmediateTriggerSettings)
MRA_DEPLOY_RECORD(deployPriorityArbiterSettings, PriorityArbiterSettings, mra_PriorityArbiterSettings,
                  storePriorityArbiterSettings)
MRA_DEPLOY_VALUE(deployMemoryReadGrantTime, storeMemoryReadGrantTime)
MRA_DEPLOY_VALUE(deployMemoryWriteGrantTime, storeMemoryWriteGrantTime)

int32_t mra_deployHostDMABufferSettings(void* handle, const mra_HostDMABufferSettings* settings) {
  // Host DMA buffer and status FIFO settings go to the engine only; this call does not mirror them
  // into the stored settings.
  return engine(handle, [&](HWControlInterface& e) {
    e.deployHostDMABufferSettings(copyIn<q::HostDMABufferSettings>(settings));
  }, settings);
}
int32_t mra_deployStatusFifoSettings(void* handle, const mra_StatusFifoSettings* settings) {
  return engine(handle, [&](HWControlInterface& e) {
    e.deployStatusFifoSettings(copyIn<q::StatusFifoSettings>(settings));
  }, settings);
}
int32_t mra_elementsCurrentlyAcquired(void* handle, uint64_t* elements) {
  // The count is written to the caller's variable only after the engine returns without throwing.
  return engine(handle, [&](HWControlInterface& e) { *elements = e.elementsCurrentlyAcquired(); }, elements);
}
// The host format is copied in and passed along with fromHardware, whichever way the engine uses
// them.
int32_t mra_updateInputSampleFormat(void* handle, const mra_InputSampleFormat* format, bool fromHardware) {
  return engine(handle, [&](HWControlInterface& e) {
    e.updateInputSampleFormat(copyIn<q::InputSampleFormat>(format), fromHardware);
  }, format);
}
int32_t mra_updateFetchFifoFormat(void* handle, const mra_FetchFifoFormat* format, bool fromHardware) {
  return engine(handle, [&](HWControlInterface& e) {
    e.updateFetchFifoFormat(copyIn<q::FetchFifoFormat>(format), fromHardware);
  }, format);
}

// Each commit's bool becomes 0 or 1. The host DMA commit and the plain commands below take no
// flag.
MRA_FLAGGED(commit)
MRA_FLAGGED(commitAcquisitionSettings)
MRA_FLAGGED(commitRecordSettings)
MRA_FLAGGED(commitImmediateTriggerSettings)
MRA_FLAGGED(commitMemoryReadGrantTime)
MRA_FLAGGED(commitMemoryWriteGrantTime)
MRA_FLAGGED(commitPriorityArbiterSettings)
MRA_PLAIN(commitHostDMABufferSettings)
MRA_PLAIN(prepareForInitiate)
MRA_PLAIN(initiate)
MRA_PLAIN(abort)
MRA_PLAIN(requestFetchAbort)
MRA_COUNT_OUT(getNumberOfTimestampsPerRecord)
MRA_COUNT_OUT(getNumberOfOutstandingRecordRequests)

int32_t mra_reset(void* handle) {
  // Goes through the session rather than the engine, because the session's reset also redeploys
  // and commits the stored settings.
  return run(handle, [&](MRAHALSession& s) { s.reset(); });
}

int32_t mra_getAcquisitionStatus(void* handle, bool checkWriteOverflow, mra_AcquisitionStatus* status) {
  return engine(handle, [&](HWControlInterface& e) {
    // checkWriteOverflow reaches the engine as a plain flag; only the status record is copied in
    // and back.
    through<q::AcquisitionStatus>(status, [&](q::AcquisitionStatus* r) { e.getAcquisitionStatus(checkWriteOverflow, r); });
  }, status);
}
int32_t mra_getRecordStatus(void* handle, uint64_t record, mra_RecordStatus* status) {
  return engine(handle, [&](HWControlInterface& e) {
    through<q::RecordStatus>(status, [&](q::RecordStatus* r) { e.getRecordStatus(record, r); });
  }, status);
}
// buffer and count must both be non-null, even when capacity is zero.
int32_t mra_getTimestamps(void* handle, uint64_t record, uint64_t* buffer, uint64_t capacity, uint64_t* count) {
  return engine(handle, [&](HWControlInterface& e) { e.getTimestamps(record, buffer, capacity, count); }, buffer,
                count);
}
int32_t mra_getFetchBacklog(void* handle, uint64_t record, uint16_t relativeTo, int64_t offset, uint64_t* backlog) {
  // Only backlog is checked; record, relativeTo and offset are left to the engine to judge.
  return engine(handle, [&](HWControlInterface& e) { e.getFetchBacklog(record, relativeTo, offset, backlog); },
                backlog);
}
// There are no pointers to check, so only the handle can fail before the engine's own checks run.
int32_t mra_checkFetchParameters(void* handle, uint64_t firstRecord, uint64_t numberOfRecords, uint16_t relativeTo,
                                 uint64_t numberOfSamples, int64_t offset) {
  return engine(handle, [&](HWControlInterface& e) {
    e.checkFetchParameters(firstRecord, numberOfRecords, relativeTo, numberOfSamples, offset);
  });
}
int32_t mra_getFetchBufferSize1D(void* handle, uint16_t type, uint64_t numberOfSamples, uint64_t* elements) {
  // The engine writes the size straight into the caller's variable.
  return engine(handle, [&](HWControlInterface& e) { e.getFetchBufferSize1D(type, numberOfSamples, elements); },
                elements);
}
int32_t mra_getFetchBufferSize2D(void* handle, uint16_t type, uint64_t numberOfSamples, uint64_t numberOfRecords,
                                 uint64_t* rows, uint64_t* columns) {
  return engine(handle, [&](HWControlInterface& e) {
    // rows and columns must both be non-null.
    e.getFetchBufferSize2D(type, numberOfSamples, numberOfRecords, rows, columns);
  }, rows, columns);
}
int32_t mra_getRetrieveBufferSize(void* handle, uint16_t type, int64_t mostSamples, uint64_t* elements) {
  return engine(handle, [&](HWControlInterface& e) { e.getRetrieveBufferSize(type, mostSamples, elements); },
                elements);
}
int32_t mra_checkWriteOverflow(void* handle, bool* overflow) {
  // The engine writes the overflow flag straight into the caller's variable.
  return engine(handle, [&](HWControlInterface& e) { e.checkWriteOverflow(overflow); }, overflow);
}
int32_t mra_setWaitMode(void* handle, uint16_t mode) {
  return engine(handle, [&](HWControlInterface& e) { e.setWaitMode(mode); });
}
int32_t mra_setStatusFifoDepth(void* handle, uint64_t depth) {
  return engine(handle, [&](HWControlInterface& e) { e.setStatusFifoDepth(depth); });
}
int32_t mra_setFetchFifoDepth(void* handle, uint64_t depth) {
  return engine(handle, [&](HWControlInterface& e) { e.setFetchFifoDepth(depth); });
}
// adjustments must be non-null, even when count is zero.
int32_t mra_adjustReferenceTrigger(void* handle, uint64_t firstRecord, const int64_t* adjustments, uint64_t count,
                                   int32_t timeout) {
  return engine(handle, [&](HWControlInterface& e) {
    e.adjustReferenceTrigger(firstRecord, adjustments, count, timeout);
  }, adjustments);
}
// corrections and countRead must both be non-null, even when capacity is zero.
int32_t mra_readReferenceTriggerCorrections(void* handle, uint64_t firstRecord, uint32_t count, int32_t timeout,
                                            int32_t* corrections, uint64_t capacity, uint64_t* countRead) {
  return engine(handle, [&](HWControlInterface& e) {
    e.readReferenceTriggerCorrections(firstRecord, count, timeout, corrections, capacity, countRead);
  }, corrections, countRead);
}
int32_t mra_requestRecord(void* handle, uint64_t record, uint64_t firstSample, uint64_t numberOfSamples,
                          const mra_RecordRequestOptions* options) {
  return engine(handle, [&](HWControlInterface& e) {
    // The options are copied into a local record, and the engine receives its address, which is
    // valid only during this call.
    const auto o = copyIn<q::RecordRequestOptions>(options);
    e.requestRecord(record, firstSample, numberOfSamples, &o);
  }, options);
}
// Every out pointer, data included, must be non-null, and *data is also read as an input.
int32_t mra_retrieveRecord(void* handle, uint64_t mostSamples, bool checkOverflow, int32_t timeout, const void** data,
                           uint64_t* bytes, mra_RetrieveInfo* info, bool* chunkDone, uint32_t* bytesPerValue) {
  return engine(handle, [&](HWControlInterface& e) {
    handBack<q::RetrieveInfo>(info, [&](q::RetrieveInfo* r) {
      // The engine sees the caller's pointer: what it wrote (or left) goes back,
      // also when it raises.
      const uint8_t* delivered = static_cast<const uint8_t*>(*data);
      // A local of the engine's pointer type lets the caller's void pointer be passed as const
      // uint8_t**. The bare throw keeps the original error, so it still becomes the returned code.
      try {
        e.retrieveRecord(mostSamples, checkOverflow, timeout, &delivered, bytes, r, chunkDone, bytesPerValue);
      } catch (...) {
        *data = delivered;
        throw;
      }
      *data = delivered;
    });
  }, data, bytes, info, chunkDone, bytesPerValue);
}
int32_t mra_retrieveRecordQuba(void* handle, uint64_t mostSamples, bool checkOverflow, int32_t timeout,
                               uint32_t* qubaReference, uint64_t* bytes, uint64_t regionArgument,
                               mra_RetrieveInfo* info, int32_t* bytesPerValue) {
  // The reference and bytes-out pointers are checked before the holder
  // exists; from then on the holder guards the caller's reference: a call
  // that fails, on a null info record or bytes-per-value pointer or a bad
  // handle included, gives back what the variable then holds and leaves it
  // at 0.
  return vqerr::boundary::callInt([&] {
    (require(qubaReference), require(bytes));
    // From here on, leaving the lambda by an exception runs the holder's destructor on the
    // caller's reference.
    vqisl::QubaReference holder(qubaReference);
    (require(info), require(bytesPerValue));
    HWControlInterface& e = vq8217hal::mraSessionFromHandle(handle)->getHWControl();
    handBack<q::RetrieveInfo>(info, [&](q::RetrieveInfo* r) {
      // The engine receives holder.get() as the place to put the new reference.
      e.retrieveRecordQuba(mostSamples, checkOverflow, timeout, holder.get(), bytes, regionArgument, r,
                           bytesPerValue);
    });
    // Reached only when every step succeeded. Detaching leaves the reference with the caller, so
    // the holder's destructor no longer releases it.
    holder.detach();
  });
}
int32_t mra_releaseRetrievedBytes(void* handle, uint64_t bytes) {
  // bytes is passed to the engine unchecked.
  return engine(handle, [&](HWControlInterface& e) { e.releaseRetrievedBytes(bytes); });
}
int32_t mra_waitForSamples(void* handle, uint64_t record, uint16_t relativeTo, uint64_t numberOfSamples,
                           int64_t offset, int32_t timeout, uint64_t* firstSample, uint64_t* count) {
  return engine(handle, [&](HWControlInterface& e) {
    // firstSample and count must both be non-null.
    e.waitForSamples(record, relativeTo, numberOfSamples, offset, timeout, firstSample, count);
  }, firstSample, count);
}
int32_t mra_waitForSamples2(void* handle, uint64_t record, uint16_t relativeTo, uint64_t numberOfSamples,
                            int64_t offset, int64_t deadline, uint64_t* firstSample, uint64_t* count,
                            mra_SampleWaitStatus* waitStatus) {
  // Goes through the session rather than the engine alone, so timestamps still missing after a
  // reference trigger are read once more.
  return run(handle, [&](MRAHALSession& s) {
    handBack<q::SampleWaitStatus>(waitStatus, [&](q::SampleWaitStatus* w) {
      s.waitForSamples2(record, relativeTo, numberOfSamples, offset, deadline, firstSample, count, w);
    });
  }, firstSample, count, waitStatus);
}
int32_t mra_checkForSamples(void* handle, uint64_t record, uint16_t relativeTo, uint64_t numberOfSamples,
                            int64_t offset, uint64_t* firstSample, uint64_t* count, mra_SampleWaitStatus* waitStatus) {
  // Works like mra_waitForSamples2 but with no deadline; the session follows up on timestamps in
  // the same way.
  return run(handle, [&](MRAHALSession& s) {
    handBack<q::SampleWaitStatus>(waitStatus, [&](q::SampleWaitStatus* w) {
      s.checkForSamples(record, relativeTo, numberOfSamples, offset, firstSample, count, w);
    });
  }, firstSample, count, waitStatus);
}

}  // extern "C"
