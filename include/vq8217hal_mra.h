/* Multi-record acquisition (device context DEVICE_CONTEXT_MRA on an
 * acquisition session, "ai/0"): settings, the acquisition's states
 * (configured, prepared, initiated), per-record status and timestamps, and
 * the fetch of record data from the device's memory.
 *
 * A host opens the family on the context, calls mra_reset (the last
 * deployed settings, or the defaults, deployed and committed), deploys and
 * commits its own settings, prepares, initiates, waits for samples of a
 * record, requests a range of it and retrieves the streamed bytes; the bytes
 * stay valid until mra_releaseRetrievedBytes gives them back.
 *
 * Every function returns 0 or a negative status code; mra_close returns
 * nothing. A NULL handle, or a NULL pointer where a result or record is
 * required, is VQ8217HAL_ERROR_INVALID_PARAMETER before anything is sent.
 * Timeouts are milliseconds, -1 waits without limit. */
#ifndef VQ8217HAL_MRA_H
#define VQ8217HAL_MRA_H

#include <stdbool.h>
#include <stdint.h>

#include "vq8217hal_status.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VQMRA_API __attribute__((visibility("default")))
#else
#define VQMRA_API
#endif

/* What the acquisition hardware reports about itself (widths in bits). */
typedef struct mra_HWTraits {
  uint32_t fetchValueWidth;
  uint32_t fetchFormatExtra;
  uint32_t fetchValuesPerSample;
  uint32_t fetchBytesPerValue;
  uint32_t sampleWidthFactor1;
  uint32_t samplesPerCycle;
  uint32_t sampleWidthFactor2;
  uint8_t traitFlag1;
  uint8_t traitFlag2;
  uint32_t fetchTransferWidth;
  uint32_t memoryWordWidth;
  uint64_t memorySize; /* bytes */
  uint32_t traitValue;
  uint32_t sampleWidth;
  uint8_t traitFlag3;
  uint8_t traitFlag4;
  uint8_t traitFlag5;
  uint8_t traitFlag6;
  uint8_t traitFlag7;
} mra_HWTraits;

typedef struct mra_AcquisitionSettings {
  uint64_t recordsInMemory;
  uint64_t memoryWordsPerRecord;
  uint64_t numberOfRecords;
  uint8_t finiteSamples;
  uint8_t finiteRecords;
  uint8_t acquisitionFlag3;
  uint32_t timestampsPerRecord;
} mra_AcquisitionSettings;

typedef struct mra_RecordSettings {
  uint64_t recordSetting1;
  uint64_t recordSetting2;
  uint32_t recordSetting3;
} mra_RecordSettings;

typedef struct mra_ImmediateTriggerSettings {
  uint8_t immediateTriggerSetting1;
  uint8_t immediateTriggerSetting2;
  uint8_t immediateTriggerSetting3;
} mra_ImmediateTriggerSettings;

typedef struct mra_PriorityArbiterSettings {
  uint8_t priorityArbiterSetting;
} mra_PriorityArbiterSettings;

typedef struct mra_Settings {
  mra_AcquisitionSettings acquisition;
  mra_RecordSettings record;
  mra_ImmediateTriggerSettings immediateTrigger;
  uint32_t memoryReadGrantTime;
  uint32_t memoryWriteGrantTime;
} mra_Settings;

typedef struct mra_Settings2 {
  mra_AcquisitionSettings acquisition;
  mra_RecordSettings record;
  mra_ImmediateTriggerSettings immediateTrigger;
  uint32_t memoryReadGrantTime;
  uint32_t memoryWriteGrantTime;
  mra_PriorityArbiterSettings priorityArbiter;
} mra_Settings2;

typedef struct mra_HostDMABufferSettings {
  uint64_t depth; /* elements of the fetch FIFO's host buffer */
  uint64_t bufferProperty;
} mra_HostDMABufferSettings;

typedef struct mra_StatusFifoSettings {
  uint64_t recordCapacity;
} mra_StatusFifoSettings;

typedef struct mra_InputSampleFormat {
  uint32_t sampleWidthFactor1;
  uint32_t samplesPerCycle;
  uint32_t sampleWidthFactor2;
} mra_InputSampleFormat;

typedef struct mra_FetchFifoFormat {
  uint32_t fetchValueWidth;
  uint32_t fetchFormatExtra;
  uint32_t fetchValuesPerSample;
  uint32_t fetchBytesPerValue;
} mra_FetchFifoFormat;

typedef struct mra_AcquisitionStatus {
  uint8_t writeOverflow;
  uint8_t acquisitionDone;
  uint64_t recordsDone;
  uint8_t recordInProgress;
  uint8_t referenceTriggerSeen;
  uint64_t referenceTriggerSample;
  uint64_t samplesAcquired;
} mra_AcquisitionStatus;

/* recordState: 0 not started, 1 in progress, 2 complete, 3 overwritten. */
typedef struct mra_RecordStatus {
  int32_t recordState;
  uint8_t referenceTriggerSeen;
  uint64_t referenceTriggerSample;
  int64_t firstPretriggerSample;
  uint64_t samplesAcquired;
  uint64_t readPosition;
  uint64_t firstAvailableSample;
  uint64_t lastSample;
  uint64_t* timestamps; /* in: buffer for the record's timestamps */
  uint64_t timestampCapacity;
  uint64_t maxTimestamps;
  uint64_t* timestampCountOut;
} mra_RecordStatus;

/* The reference of a sample range (the range starts at reference + offset). */
enum {
  MRA_RELATIVE_TO_FIRST_SAMPLE = 0,
  MRA_RELATIVE_TO_REFERENCE_TRIGGER = 1,
  MRA_RELATIVE_TO_FIRST_PRETRIGGER_SAMPLE = 2,
  MRA_RELATIVE_TO_MOST_RECENT_SAMPLE = 3,
  MRA_RELATIVE_TO_CURRENT_READ_POSITION = 4
};

/* Wait modes: yield between looks, sleep 1 ms, or no pause. */
enum { MRA_WAIT_YIELD = 0, MRA_WAIT_SLEEP = 1, MRA_WAIT_SPIN = 2 };

/* Fetch buffer element types: native values, 2-, 4- or 8-byte elements. */
enum { MRA_FETCH_NATIVE = 0, MRA_FETCH_I16 = 1, MRA_FETCH_I32 = 2, MRA_FETCH_I64 = 3 };

typedef struct mra_RecordRequestOptions {
  uint8_t requestFlag;
  int32_t requestValue;
} mra_RecordRequestOptions;

typedef struct mra_RetrieveInfo {
  uint64_t samples;         /* out: samples of the chunk */
  uint64_t firstSample;     /* out: first sample of the chunk */
  uint64_t valuesPerSample; /* out */
  uint64_t* timestamps;     /* in: buffer for the request's timestamps */
  uint64_t timestampCapacity;
  uint64_t maxTimestamps;
  uint64_t* timestampCountOut; /* may be NULL */
} mra_RetrieveInfo;

typedef struct mra_SampleWaitStatus {
  uint8_t referenceTriggerSeen;     /* out */
  uint64_t referenceTriggerSample;  /* out */
  uint64_t* timestamps;             /* in */
  uint64_t timestampCapacity;       /* in */
  uint64_t timestampCount;          /* out */
} mra_SampleWaitStatus;

VQMRA_API int32_t mra_open(void* reserved, void* context, void** handle);
VQMRA_API void mra_close(void* handle);

VQMRA_API int32_t mra_getTraits(void* handle, mra_HWTraits* traits, bool flag);
VQMRA_API int32_t mra_deploySettings(void* handle, const mra_Settings* settings);
VQMRA_API int32_t mra_deploySettings2(void* handle, const mra_Settings2* settings);
VQMRA_API int32_t mra_deployAcquisitionSettings(void* handle, const mra_AcquisitionSettings* settings);
VQMRA_API int32_t mra_deployRecordSettings(void* handle, const mra_RecordSettings* settings);
VQMRA_API int32_t mra_deployImmediateTriggerSettings(void* handle, const mra_ImmediateTriggerSettings* settings);
VQMRA_API int32_t mra_deployMemoryReadGrantTime(void* handle, uint32_t grantTime);
VQMRA_API int32_t mra_deployMemoryWriteGrantTime(void* handle, uint32_t grantTime);
VQMRA_API int32_t mra_deployPriorityArbiterSettings(void* handle, const mra_PriorityArbiterSettings* settings);
VQMRA_API int32_t mra_deployHostDMABufferSettings(void* handle, const mra_HostDMABufferSettings* settings);
VQMRA_API int32_t mra_deployStatusFifoSettings(void* handle, const mra_StatusFifoSettings* settings);
VQMRA_API int32_t mra_elementsCurrentlyAcquired(void* handle, uint64_t* elements);
VQMRA_API int32_t mra_updateInputSampleFormat(void* handle, const mra_InputSampleFormat* format, bool fromHardware);
VQMRA_API int32_t mra_updateFetchFifoFormat(void* handle, const mra_FetchFifoFormat* format, bool fromHardware);
VQMRA_API int32_t mra_commit(void* handle, bool flag);
VQMRA_API int32_t mra_commitAcquisitionSettings(void* handle, bool flag);
VQMRA_API int32_t mra_commitRecordSettings(void* handle, bool flag);
VQMRA_API int32_t mra_commitImmediateTriggerSettings(void* handle, bool flag);
VQMRA_API int32_t mra_commitMemoryReadGrantTime(void* handle, bool flag);
VQMRA_API int32_t mra_commitMemoryWriteGrantTime(void* handle, bool flag);
VQMRA_API int32_t mra_commitPriorityArbiterSettings(void* handle, bool flag);
VQMRA_API int32_t mra_commitHostDMABufferSettings(void* handle);
VQMRA_API int32_t mra_prepareForInitiate(void* handle);
VQMRA_API int32_t mra_initiate(void* handle);
VQMRA_API int32_t mra_reset(void* handle);
VQMRA_API int32_t mra_abort(void* handle);
VQMRA_API int32_t mra_getAcquisitionStatus(void* handle, bool checkWriteOverflow, mra_AcquisitionStatus* status);
VQMRA_API int32_t mra_getRecordStatus(void* handle, uint64_t record, mra_RecordStatus* status);
VQMRA_API int32_t mra_getNumberOfTimestampsPerRecord(void* handle, uint64_t* count);
VQMRA_API int32_t mra_getTimestamps(void* handle, uint64_t record, uint64_t* buffer, uint64_t capacity,
                                    uint64_t* count);
VQMRA_API int32_t mra_getFetchBacklog(void* handle, uint64_t record, uint16_t relativeTo, int64_t offset,
                                      uint64_t* backlog);
VQMRA_API int32_t mra_checkFetchParameters(void* handle, uint64_t firstRecord, uint64_t numberOfRecords,
                                           uint16_t relativeTo, uint64_t numberOfSamples, int64_t offset);
VQMRA_API int32_t mra_getFetchBufferSize1D(void* handle, uint16_t type, uint64_t numberOfSamples,
                                           uint64_t* elements);
VQMRA_API int32_t mra_getFetchBufferSize2D(void* handle, uint16_t type, uint64_t numberOfSamples,
                                           uint64_t numberOfRecords, uint64_t* rows, uint64_t* columns);
/* A negative mostSamples sizes the buffer for the whole next request. */
VQMRA_API int32_t mra_getRetrieveBufferSize(void* handle, uint16_t type, int64_t mostSamples, uint64_t* elements);
VQMRA_API int32_t mra_checkWriteOverflow(void* handle, bool* overflow);
VQMRA_API int32_t mra_setWaitMode(void* handle, uint16_t mode);
VQMRA_API int32_t mra_setStatusFifoDepth(void* handle, uint64_t depth);
VQMRA_API int32_t mra_setFetchFifoDepth(void* handle, uint64_t depth);
VQMRA_API int32_t mra_adjustReferenceTrigger(void* handle, uint64_t firstRecord, const int64_t* adjustments,
                                             uint64_t count, int32_t timeout);
VQMRA_API int32_t mra_readReferenceTriggerCorrections(void* handle, uint64_t firstRecord, uint32_t count,
                                                      int32_t timeout, int32_t* corrections, uint64_t capacity,
                                                      uint64_t* countRead);
VQMRA_API int32_t mra_requestRecord(void* handle, uint64_t record, uint64_t firstSample, uint64_t numberOfSamples,
                                    const mra_RecordRequestOptions* options);
/* Hands out the next bytes of the oldest request, at most mostSamples per
 * chunk, as a pointer into the fetch FIFO's buffer (no copy). */
VQMRA_API int32_t mra_retrieveRecord(void* handle, uint64_t mostSamples, bool checkOverflow, int32_t timeout,
                                     const void** data, uint64_t* bytes, mra_RetrieveInfo* info, bool* chunkDone,
                                     uint32_t* bytesPerValue);
VQMRA_API int32_t mra_retrieveRecordQuba(void* handle, uint64_t mostSamples, bool checkOverflow, int32_t timeout,
                                         uint32_t* qubaReference, uint64_t* bytes, uint64_t regionArgument,
                                         mra_RetrieveInfo* info, int32_t* bytesPerValue);
VQMRA_API int32_t mra_releaseRetrievedBytes(void* handle, uint64_t bytes);
VQMRA_API int32_t mra_getNumberOfOutstandingRecordRequests(void* handle, uint64_t* count);
VQMRA_API int32_t mra_waitForSamples(void* handle, uint64_t record, uint16_t relativeTo, uint64_t numberOfSamples,
                                     int64_t offset, int32_t timeout, uint64_t* firstSample, uint64_t* count);
/* deadline: CLOCK_MONOTONIC in nanoseconds. */
VQMRA_API int32_t mra_waitForSamples2(void* handle, uint64_t record, uint16_t relativeTo, uint64_t numberOfSamples,
                                      int64_t offset, int64_t deadline, uint64_t* firstSample, uint64_t* count,
                                      mra_SampleWaitStatus* waitStatus);
VQMRA_API int32_t mra_checkForSamples(void* handle, uint64_t record, uint16_t relativeTo, uint64_t numberOfSamples,
                                      int64_t offset, uint64_t* firstSample, uint64_t* count,
                                      mra_SampleWaitStatus* waitStatus);
VQMRA_API int32_t mra_requestFetchAbort(void* handle);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_MRA_H */
