/* Multi-record acquisition (device context DEVICE_CONTEXT_MRA on an
 * acquisition session, "ai/0"): settings, the acquisition's states, per-record
 * status and timestamps, and the fetch of record data from the device's
 * acquisition memory.
 *
 *   void* context = NULL; void* mra = NULL;
 *   device_getContext(device, DEVICE_CONTEXT_MRA, 0, &context);
 *   mra_open(NULL, context, &mra);
 *   mra_reset(mra);                 (stored settings deployed and committed)
 *   mra_deploySettings2(mra, &settings); mra_commit(mra, false);
 *   mra_prepareForInitiate(mra); mra_initiate(mra);
 *   mra_waitForSamples(mra, 0, MRA_RELATIVE_TO_FIRST_SAMPLE, n, 0, 5000, &first, &count);
 *   mra_requestRecord(mra, 0, first, count, &options);
 *   mra_retrieveRecord(mra, n, true, 10000, &data, &bytes, &info, &chunkDone, &bytesPerValue);
 *   ... use data[0 .. bytes) ...
 *   mra_releaseRetrievedBytes(mra, bytes);
 *
 * States: unconfigured, configured, prepared, initiated. mra_commit (or
 * mra_commitAcquisitionSettings and mra_commitRecordSettings, in either
 * order) makes the acquisition configured, also from prepared or initiated;
 * mra_prepareForInitiate needs configured (else 0xBFFA8101, -1074102015,
 * "acquisition must be configured") and makes it prepared; mra_initiate
 * needs prepared or initiated (else 0xBFFA810B, -1074102005) and makes it
 * initiated; mra_reset makes it unconfigured; mra_abort stops the hardware
 * and ends a fetch wait but leaves the state as it is. The functions marked
 * "Initiated" below answer 0xBFFA810B (-1074102005, "acquisition is not
 * initiated") in any other state.
 *
 * Deployed settings reach the driver at once but take effect in the engine
 * at the next commit; the session keeps a copy of every deployed part (only
 * what the driver accepted), which mra_reset deploys again.
 *
 * Codes: every function but mra_close returns 0 or a negative code: the
 * driver's status for a refused command, the FPGA interface library's code
 * for a failed FIFO operation, the acquisition codes 0xBFFA81xx named
 * below, or VQ8217HAL_ERROR_INVALID_PARAMETER (-52005),
 * VQ8217HAL_ERROR_MEMORY_FULL (-52000), VQ8217HAL_ERROR_SOFTWARE_FAULT
 * (-52003). Pointer arguments are checked first, then the handle: a NULL
 * pointer (where not said otherwise) or a NULL, unknown or stale handle is
 * -52005 before anything is sent. Records given by the caller are copied
 * in; records filled for the caller are written only when the call
 * succeeds, unless a function says otherwise.
 *
 * Handles: mra_open takes the object that device_getContext handed out for
 * DEVICE_CONTEXT_MRA and stores the same handle value on every open of that
 * object; opening on a NULL object stores a NULL handle and succeeds (every
 * call on it is then -52005). The handle pointer must be non-NULL and hold
 * NULL (else -52005, nothing stored). mra_close does nothing to the object.
 * The handle stays valid until the device session that built the object is
 * closed, and is refused (-52005) after that for good.
 *
 * Threads: the library starts no thread and takes no lock for this family;
 * every call runs, and waits, on the caller's thread. One handle serves one
 * thread at a time, with one exception: mra_requestFetchAbort may be called
 * from any other thread to end a wait that is running.
 *
 * Record length: no call of this family sets a record's number of
 * samples. Each record gets one memory slot of memoryWordsPerRecord words
 * (mra_AcquisitionSettings; words of mra_HWTraits.memoryWordWidth bits);
 * how many samples the FPGA takes before and after a record's reference
 * trigger is the device's trigger configuration (on the simulated device,
 * vqsim_acqSetRecordShape), which the FPGA reports per record and
 * mra_getRecordStatus and mra_waitForSamples hand back. A finite-samples
 * record ends once its pretrigger and posttrigger samples are in; with
 * infinite samples the record wraps in its slot and its oldest samples are
 * lost. mra_requestRecord then fetches any range of a record's samples.
 *
 * Fetched samples: the library hands out the fetch FIFO's bytes unchanged.
 * n samples are n x fetchValuesPerSample values of fetchBytesPerValue bytes
 * each (mra_HWTraits, and *bytesPerValue of mra_retrieveRecord), in sample
 * order; a request is padded with zero samples to whole fetch transfers.
 * With the traits of this device's I/Q path (2 values of 2 bytes) each
 * sample is I then Q, each a little-endian two's-complement int16.
 *
 * Units: samples are counted from sample 0 of a record; memory widths are
 * in bits, sizes in bytes; timeouts are milliseconds, -1 waits without
 * limit. */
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

/* What the acquisition hardware reports about itself, as the driver gives
 * it (64 bytes). Fields said to be "the driver's" are kept and handed back
 * unchanged; the library does not read them and their meaning is the
 * driver's. */
typedef struct mra_HWTraits {
  /* Fetch FIFO format: the width of one value in the fetch stream, in the
   * unit of fetchTransferWidth. */
  uint32_t fetchValueWidth;
  /* Fetch FIFO format, second field: the driver's. */
  uint32_t fetchFormatExtra;
  /* Values per sample in the fetch stream (2 for I/Q, for example). */
  uint32_t fetchValuesPerSample;
  /* Bytes per value delivered by the fetch FIFO: n samples arrive as
   * n x fetchValuesPerSample x fetchBytesPerValue bytes. */
  uint32_t fetchBytesPerValue;
  /* Input sample format, first field; sampleWidth = sampleWidthFactor1 x
   * sampleWidthFactor2 when set from a format. */
  uint32_t sampleWidthFactor1;
  /* Samples per cycle: the end of a complete record is rounded up to a
   * multiple of this many samples. */
  uint32_t samplesPerCycle;
  /* Input sample format, third field (see sampleWidthFactor1). */
  uint32_t sampleWidthFactor2;
  /* The driver's. */
  uint8_t traitFlag1;
  /* The driver's. */
  uint8_t traitFlag2;
  /* The width of one fetch transfer (in the unit of fetchValueWidth):
   * requests are padded to whole transfers. */
  uint32_t fetchTransferWidth;
  /* The width of one acquisition memory word, in bits. */
  uint32_t memoryWordWidth;
  uint64_t memorySize; /* the acquisition memory, in bytes */
  /* The driver's. */
  uint32_t traitValue;
  /* The width of one sample in memory, in bits. */
  uint32_t sampleWidth;
  /* traitFlag3 .. traitFlag7: the driver's. */
  uint8_t traitFlag3;
  uint8_t traitFlag4;
  uint8_t traitFlag5;
  uint8_t traitFlag6;
  uint8_t traitFlag7;
} mra_HWTraits;

/* How records use the acquisition memory (32 bytes). */
typedef struct mra_AcquisitionSettings {
  /* Record slots in memory: record n uses slot n modulo this value; a record
   * whose slot is reused is overwritten. Default 1. */
  uint64_t recordsInMemory;
  /* Memory words given to each slot (words of mra_HWTraits.memoryWordWidth
   * bits). Default: the whole memory. */
  uint64_t memoryWordsPerRecord;
  /* Records to acquire when finiteSamples and finiteRecords are both set.
   * Default 1. */
  uint64_t numberOfRecords;
  /* 1: records have a finite number of samples; 0: infinite samples (the
   * oldest samples are lost to the wrap of the slot). Default 1. */
  uint8_t finiteSamples;
  /* 1: the acquisition ends after numberOfRecords records. Default 1. */
  uint8_t finiteRecords;
  /* Passed to the driver; its meaning is the driver's. Default 0. */
  uint8_t acquisitionFlag3;
  /* Timestamps kept per record (at most 255 are stored). Default 0. */
  uint32_t timestampsPerRecord;
} mra_AcquisitionSettings;

/* Record settings (24 bytes), passed to the driver unchanged and kept; the
 * library reads none of them and their meaning and units are the driver's.
 * Defaults: recordSetting1 0, recordSetting2 1000, recordSetting3
 * (sampleWidth x 1000) modulo samplesPerCycle when the traits give both. */
typedef struct mra_RecordSettings {
  uint64_t recordSetting1;
  uint64_t recordSetting2;
  uint32_t recordSetting3;
} mra_RecordSettings;

/* Immediate-trigger settings (3 bytes), passed to the driver unchanged and
 * kept; their meaning is the driver's. Defaults 0. */
typedef struct mra_ImmediateTriggerSettings {
  uint8_t immediateTriggerSetting1;
  uint8_t immediateTriggerSetting2;
  uint8_t immediateTriggerSetting3;
} mra_ImmediateTriggerSettings;

/* The memory priority arbiter setting (1 byte), passed to the driver
 * unchanged and kept; its meaning is the driver's. Default 0. */
typedef struct mra_PriorityArbiterSettings {
  uint8_t priorityArbiterSetting;
} mra_PriorityArbiterSettings;

/* Every settings part in one record (72 bytes). The two grant times go to
 * the driver unchanged; their unit and meaning are the driver's (default
 * 100 each). */
typedef struct mra_Settings {
  mra_AcquisitionSettings acquisition;
  mra_RecordSettings record;
  mra_ImmediateTriggerSettings immediateTrigger;
  uint32_t memoryReadGrantTime;
  uint32_t memoryWriteGrantTime;
} mra_Settings;

/* mra_Settings followed by the priority arbiter setting (72 bytes; the
 * first 68 bytes are laid out as mra_Settings). */
typedef struct mra_Settings2 {
  mra_AcquisitionSettings acquisition;
  mra_RecordSettings record;
  mra_ImmediateTriggerSettings immediateTrigger;
  uint32_t memoryReadGrantTime;
  uint32_t memoryWriteGrantTime;
  mra_PriorityArbiterSettings priorityArbiter;
} mra_Settings2;

/* The host side of the fetch FIFO, applied at the next commit. */
typedef struct mra_HostDMABufferSettings {
  uint64_t depth; /* the host buffer's depth in bytes (one element is one byte); default 262144 */
  /* Written as FIFO property 4 of the FPGA interface library when it
   * changes; its meaning is that library's. Default 0. */
  uint64_t bufferProperty;
} mra_HostDMABufferSettings;

/* The status FIFO. */
typedef struct mra_StatusFifoSettings {
  /* Records whose status the FIFO must be able to hold (default 10000);
   * the FIFO is sized (timestampsPerRecord + 5) x recordCapacity x 2
   * 64-bit words at the next commit. */
  uint64_t recordCapacity;
} mra_StatusFifoSettings;

/* The input sample format: fields as in mra_HWTraits. */
typedef struct mra_InputSampleFormat {
  uint32_t sampleWidthFactor1;
  uint32_t samplesPerCycle;
  uint32_t sampleWidthFactor2;
} mra_InputSampleFormat;

/* The fetch FIFO format: fields as in mra_HWTraits. */
typedef struct mra_FetchFifoFormat {
  uint32_t fetchValueWidth;
  uint32_t fetchFormatExtra;
  uint32_t fetchValuesPerSample;
  uint32_t fetchBytesPerValue;
} mra_FetchFifoFormat;

/* Filled by mra_getAcquisitionStatus. */
typedef struct mra_AcquisitionStatus {
  /* 1 when the hardware lost data by writing over unread memory; written
   * only when the call asks for the check. */
  uint8_t writeOverflow;
  /* 1 when the acquisition is not running (done, aborted, or not started). */
  uint8_t acquisitionDone;
  /* Records completed so far (also the number of the current record). */
  uint64_t recordsDone;
  /* The next three fields and this one are written only while a record is
   * in progress; otherwise they keep what the caller put there. */
  uint8_t recordInProgress;
  /* 1 when the current record's reference trigger has been seen. */
  uint8_t referenceTriggerSeen;
  /* The reference trigger's sample within the current record. */
  uint64_t referenceTriggerSample;
  /* Samples of the current record written so far. */
  uint64_t samplesAcquired;
} mra_AcquisitionStatus;

/* One record's status, filled by mra_getRecordStatus. The caller sets the
 * four timestamp fields; the other fields are written only for a record in
 * progress or complete (recordState 1 or 2); for 0 and 3 only recordState
 * is written. */
typedef struct mra_RecordStatus {
  /* 0 not started, 1 in progress, 2 complete, 3 overwritten (its slot was
   * reused by a later record). */
  int32_t recordState;
  /* 1 when the record's reference trigger has been seen. */
  uint8_t referenceTriggerSeen;
  /* The reference trigger's sample within the record. */
  uint64_t referenceTriggerSample;
  /* referenceTriggerSample minus the pretrigger samples (may be negative). */
  int64_t firstPretriggerSample;
  /* Samples of the record written so far (at its end: the reference trigger
   * sample plus the posttrigger samples). */
  uint64_t samplesAcquired;
  /* The end of the last sample range requested from this record
   * (mra_requestRecord), as a sample number; 0 before any request. */
  uint64_t readPosition;
  /* The first sample still in memory (0 unless the record outgrew its
   * slot). */
  uint64_t firstAvailableSample;
  /* The record's last sample, as far as known so far. */
  uint64_t lastSample;
  /* in: a buffer for the record's timestamps, or NULL; the caller owns it. */
  uint64_t* timestamps;
  /* in: the buffer's length in entries; must be at least maxTimestamps. */
  uint64_t timestampCapacity;
  /* in: the most timestamps to copy (0: none, and timestamps may be NULL). */
  uint64_t maxTimestamps;
  /* in: where the number of timestamps copied is written, or NULL. */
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

/* Wait modes of mra_setWaitMode: how a wait pauses between two looks at the
 * hardware: yield the processor, sleep 1 ms, or not pause at all. */
enum { MRA_WAIT_YIELD = 0, MRA_WAIT_SLEEP = 1, MRA_WAIT_SPIN = 2 };

/* Element types of the buffer-size functions: native values (one element
 * per value), or elements of 2, 4 or 8 bytes. Any other type is -52005. */
enum { MRA_FETCH_NATIVE = 0, MRA_FETCH_I16 = 1, MRA_FETCH_I32 = 2, MRA_FETCH_I64 = 3 };

/* Options of mra_requestRecord: both fields are passed to the FPGA
 * unchanged; their meaning is the FPGA's. Zero them when in doubt. */
typedef struct mra_RecordRequestOptions {
  uint8_t requestFlag;
  int32_t requestValue;
} mra_RecordRequestOptions;

/* Given to mra_retrieveRecord and mra_retrieveRecordQuba. The timestamps
 * are those the record had when it was requested. */
typedef struct mra_RetrieveInfo {
  uint64_t samples;         /* out: samples of the chunk */
  uint64_t firstSample;     /* out: the chunk's first sample within the record */
  uint64_t valuesPerSample; /* out: values per sample (mra_HWTraits.fetchValuesPerSample) */
  uint64_t* timestamps;     /* in: buffer for the request's timestamps (caller's), or NULL */
  uint64_t timestampCapacity; /* in: its length in entries; at least maxTimestamps */
  uint64_t maxTimestamps;     /* in: the most timestamps to copy; 0: none */
  /* in: where the number copied is written (with maxTimestamps 0: the
   * number the request holds); may be NULL. */
  uint64_t* timestampCountOut;
} mra_RetrieveInfo;

/* The record's state after mra_waitForSamples2 or mra_checkForSamples. */
typedef struct mra_SampleWaitStatus {
  uint8_t referenceTriggerSeen;     /* out: 1 when the reference trigger has been seen */
  uint64_t referenceTriggerSample;  /* out: its sample within the record */
  uint64_t* timestamps;             /* in: the caller's buffer for the record's timestamps, or NULL */
  uint64_t timestampCapacity;       /* in: its length in entries (0 with NULL) */
  /* out: timestamps the record had for the buffer. When the trigger was
   * seen and they cannot fill all timestampCapacity entries, the whole
   * buffer is set to 0 (this count still tells how many there were). */
  uint64_t timestampCount;
} mra_SampleWaitStatus;

/* Stores the family handle of the acquisition object context (from
 * device_getContext with DEVICE_CONTEXT_MRA) in *handle; reserved is not
 * read. See the file's head for the handle rules. Returns 0 or -52005. */
VQMRA_API int32_t mra_open(void* reserved, void* context, void** handle);
/* Does nothing to the object (it belongs to its device session); any
 * handle, NULL included, is accepted. */
VQMRA_API void mra_close(void* handle);

/* Reads the hardware traits from the driver into *traits; flag is passed to
 * the driver with the request (its meaning is the driver's). Any state. */
VQMRA_API int32_t mra_getTraits(void* handle, mra_HWTraits* traits, bool flag);
/* Sends every settings part but the priority arbiter to the driver in one
 * request; kept for mra_reset once the driver accepted it. Takes effect in
 * the engine at the next commit. Works in any state. */
VQMRA_API int32_t mra_deploySettings(void* handle, const mra_Settings* settings);
/* As mra_deploySettings, then the priority arbiter setting in a second
 * request (when that one fails, the first part is already deployed). */
VQMRA_API int32_t mra_deploySettings2(void* handle, const mra_Settings2* settings);
/* Deploys the acquisition settings (rules of mra_deploySettings). */
VQMRA_API int32_t mra_deployAcquisitionSettings(void* handle, const mra_AcquisitionSettings* settings);
/* Deploys the record settings (rules of mra_deploySettings). */
VQMRA_API int32_t mra_deployRecordSettings(void* handle, const mra_RecordSettings* settings);
/* Deploys the immediate-trigger settings (rules of mra_deploySettings). */
VQMRA_API int32_t mra_deployImmediateTriggerSettings(void* handle, const mra_ImmediateTriggerSettings* settings);
/* Deploys the memory read grant time (unit: the driver's; rules of
 * mra_deploySettings). */
VQMRA_API int32_t mra_deployMemoryReadGrantTime(void* handle, uint32_t grantTime);
/* Deploys the memory write grant time (unit: the driver's; rules of
 * mra_deploySettings). */
VQMRA_API int32_t mra_deployMemoryWriteGrantTime(void* handle, uint32_t grantTime);
/* Deploys the priority arbiter setting (rules of mra_deploySettings). */
VQMRA_API int32_t mra_deployPriorityArbiterSettings(void* handle, const mra_PriorityArbiterSettings* settings);
/* Keeps the fetch FIFO's host buffer settings until the next mra_commit or
 * mra_commitHostDMABufferSettings applies them; nothing is sent, and the
 * settings are not restored by mra_reset. */
VQMRA_API int32_t mra_deployHostDMABufferSettings(void* handle, const mra_HostDMABufferSettings* settings);
/* Keeps the status FIFO's record capacity; the FIFO is resized at the next
 * mra_commit. Nothing is sent; not restored by mra_reset. */
VQMRA_API int32_t mra_deployStatusFifoSettings(void* handle, const mra_StatusFifoSettings* settings);
/* *elements: property 8 of the fetch FIFO as the FPGA interface library
 * reports it (the FIFO's elements currently acquired; one element is one
 * byte). Any state. */
VQMRA_API int32_t mra_elementsCurrentlyAcquired(void* handle, uint64_t* elements);
/* Sets the input sample format. fromHardware true: the driver sets the
 * format itself and the traits are read back (*format is not read, but must
 * not be NULL); false: *format is taken as it is (no request is sent) and
 * sampleWidth becomes sampleWidthFactor1 x sampleWidthFactor2. Takes effect
 * in the engine at once. */
VQMRA_API int32_t mra_updateInputSampleFormat(void* handle, const mra_InputSampleFormat* format, bool fromHardware);
/* Sets the fetch FIFO format; fromHardware as in mra_updateInputSampleFormat.
 * mra_reset runs it with fromHardware true. */
VQMRA_API int32_t mra_updateFetchFifoFormat(void* handle, const mra_FetchFifoFormat* format, bool fromHardware);
/* Commits every deployed part: the engine takes the deployed settings and
 * re-reads the traits, the driver commits (flag is passed to it; its
 * meaning is the driver's), the status FIFO and the fetch FIFO are
 * configured when their settings changed. Makes the acquisition
 * configured from any state. */
VQMRA_API int32_t mra_commit(void* handle, bool flag);
/* Commits one part (flag passed to the driver). Committing both the
 * acquisition and the record settings makes the acquisition configured; the
 * other parts leave the state as it is. */
VQMRA_API int32_t mra_commitAcquisitionSettings(void* handle, bool flag);
/* Commits the record settings (see mra_commitAcquisitionSettings). */
VQMRA_API int32_t mra_commitRecordSettings(void* handle, bool flag);
/* Commits the immediate-trigger settings; the state is unchanged (flag
 * passed to the driver). */
VQMRA_API int32_t mra_commitImmediateTriggerSettings(void* handle, bool flag);
/* Commits the memory read grant time; the state is unchanged (flag passed
 * to the driver). */
VQMRA_API int32_t mra_commitMemoryReadGrantTime(void* handle, bool flag);
/* Commits the memory write grant time; the state is unchanged (flag
 * passed to the driver). */
VQMRA_API int32_t mra_commitMemoryWriteGrantTime(void* handle, bool flag);
/* Commits the priority arbiter setting; the state is unchanged (flag
 * passed to the driver). */
VQMRA_API int32_t mra_commitPriorityArbiterSettings(void* handle, bool flag);
/* Applies the host buffer settings of mra_deployHostDMABufferSettings to
 * the fetch FIFO (stop, reconfigure, start) when they changed. Any state. */
VQMRA_API int32_t mra_commitHostDMABufferSettings(void* handle);
/* Prepares the record slots and timestamp arrays and empties the status and
 * fetch FIFOs. Needs the configured state (else 0xBFFA8101). */
VQMRA_API int32_t mra_prepareForInitiate(void* handle);
/* Starts the acquisition. Needs prepared or initiated (else 0xBFFA810B). */
VQMRA_API int32_t mra_initiate(void* handle);
/* Resets the acquisition, deploys the stored settings again (the last ones
 * the driver accepted, or the defaults), commits them with flag false and
 * has the driver set the fetch FIFO format. Leaves the acquisition
 * configured; mra_prepareForInitiate may follow at once. The first failure
 * stops the sequence and is returned. */
VQMRA_API int32_t mra_reset(void* handle);
/* Stops the acquisition in the hardware and ends a running wait (as
 * mra_requestFetchAbort); the state stays initiated, so reads and fetches
 * of what was acquired keep working until mra_reset. */
VQMRA_API int32_t mra_abort(void* handle);
/* Asks the hardware for fresh status (up to 1 s; 0xBFFA8112 "operation
 * timed out" when none comes) and fills *status; checkWriteOverflow also
 * asks the driver for the overflow flag. Any state. */
VQMRA_API int32_t mra_getAcquisitionStatus(void* handle, bool checkWriteOverflow, mra_AcquisitionStatus* status);
/* Fills *status for record number record (see mra_RecordStatus). A
 * timestamp buffer smaller than maxTimestamps, or NULL with maxTimestamps
 * not 0, is -52005. Any state. */
VQMRA_API int32_t mra_getRecordStatus(void* handle, uint64_t record, mra_RecordStatus* status);
/* *count: timestampsPerRecord of the last deployed acquisition settings. */
VQMRA_API int32_t mra_getNumberOfTimestampsPerRecord(void* handle, uint64_t* count);
/* Copies the timestamps received so far for record number record into
 * buffer (capacity entries) and writes their number to *count; a record
 * not started gives *count 0. Initiated. A capacity below the count is
 * -52005; an overwritten record 0xBFFA8113 (-1074101997). */
VQMRA_API int32_t mra_getTimestamps(void* handle, uint64_t record, uint64_t* buffer, uint64_t capacity,
                                    uint64_t* count);
/* *backlog: samples acquired from the position reference + offset to the
 * newest sample (0 when that position is not acquired yet). relativeTo is
 * an MRA_RELATIVE_TO_ value. An overwritten record is 0xBFFA8113, one not
 * started 0xBFFA8118 (-1074101992). Any state. */
VQMRA_API int32_t mra_getFetchBacklog(void* handle, uint64_t record, uint16_t relativeTo, int64_t offset,
                                      uint64_t* backlog);
/* Checks a fetch of numberOfSamples samples of numberOfRecords records from
 * firstRecord, starting at reference + offset, against the settings:
 * 0xBFFA8125 (-1074101979) too many records, 0xBFFA811B (-1074101989) more
 * than 0xFFFFFFFF samples, 0xBFFA8109 (-1074102007) a negative offset from
 * the first sample, 0xBFFA810A (-1074102006) a positive offset from the
 * most recent sample, 0xBFFA810C (-1074102004) the reference trigger or
 * first pretrigger sample with infinite samples. Initiated. */
VQMRA_API int32_t mra_checkFetchParameters(void* handle, uint64_t firstRecord, uint64_t numberOfRecords,
                                           uint16_t relativeTo, uint64_t numberOfSamples, int64_t offset);
/* *elements: the buffer length, in elements of type (MRA_FETCH_), that
 * numberOfSamples samples need. Initiated. */
VQMRA_API int32_t mra_getFetchBufferSize1D(void* handle, uint16_t type, uint64_t numberOfSamples,
                                           uint64_t* elements);
/* *rows x *columns: the buffer shape, in elements of type, for
 * numberOfSamples samples of numberOfRecords records (one row per record
 * and value). Initiated. */
VQMRA_API int32_t mra_getFetchBufferSize2D(void* handle, uint16_t type, uint64_t numberOfSamples,
                                           uint64_t numberOfRecords, uint64_t* rows, uint64_t* columns);
/* *elements: the buffer length, in elements of type, for one retrieve of
 * mostSamples samples. A negative mostSamples sizes it for the whole next
 * request: that first makes the oldest outstanding request current, as
 * mra_retrieveRecord with mostSamples 0 (0xBFFA8116 when there is none).
 * Initiated. */
VQMRA_API int32_t mra_getRetrieveBufferSize(void* handle, uint16_t type, int64_t mostSamples, uint64_t* elements);
/* *overflow: true when the hardware wrote over memory not yet read.
 * Initiated. */
VQMRA_API int32_t mra_checkWriteOverflow(void* handle, bool* overflow);
/* Sets how waits pause (MRA_WAIT_; the default is MRA_WAIT_YIELD). Mode 3 is
 * VQ8217HAL_ERROR_FEATURE_UNSUPPORTED (-52002), any other unknown mode
 * -52005. Any state. */
VQMRA_API int32_t mra_setWaitMode(void* handle, uint16_t mode);
/* Sets the status FIFO's record capacity (as mra_deployStatusFifoSettings)
 * and resizes the FIFO at once when its depth changes. */
VQMRA_API int32_t mra_setStatusFifoDepth(void* handle, uint64_t depth);
/* Sets the fetch FIFO's host buffer depth, in bytes, and applies it at once
 * (as mra_deployHostDMABufferSettings plus
 * mra_commitHostDMABufferSettings, with bufferProperty 0). */
VQMRA_API int32_t mra_setFetchFifoDepth(void* handle, uint64_t depth);
/* Moves the reference trigger of records firstRecord .. firstRecord +
 * count - 1 by adjustments[i] samples (count entries, caller's), waiting
 * up to timeout ms per record for its trigger (0xBFFA8112 when it does not
 * come). Only adjustments of 0 or less are supported (else 0xBFFA812D,
 * -1074101971, before any record is touched); moving before the first
 * pretrigger sample is 0xBFFA8126 (-1074101978). Records adjusted before a
 * failure stay adjusted. Initiated. */
VQMRA_API int32_t mra_adjustReferenceTrigger(void* handle, uint64_t firstRecord, const int64_t* adjustments,
                                             uint64_t count, int32_t timeout);
/* Reads the reference-trigger correction of count records from firstRecord
 * into corrections (capacity entries, at least count, else -52005),
 * waiting up to timeout ms per record for its trigger. *countRead tells
 * how many were read, also when a wait failed. The correction's meaning
 * and unit are the hardware's. Initiated. */
VQMRA_API int32_t mra_readReferenceTriggerCorrections(void* handle, uint64_t firstRecord, uint32_t count,
                                                      int32_t timeout, int32_t* corrections, uint64_t capacity,
                                                      uint64_t* countRead);
/* Asks the FPGA to stream numberOfSamples samples of record number record,
 * from sample firstSample, into the fetch FIFO; the request is queued for
 * mra_retrieveRecord. More than 0xFFFFFFFF samples is 0xBFFA811B. The
 * record's read position moves to the range's end before the request is
 * sent (also when it fails). Traits (mra_HWTraits, as read at the last
 * commit or format update) that give a memoryWordWidth, fetchTransferWidth,
 * fetchValueWidth or fetchValuesPerSample of 0 make the request -52005
 * before it is sent. Initiated. */
VQMRA_API int32_t mra_requestRecord(void* handle, uint64_t record, uint64_t firstSample, uint64_t numberOfSamples,
                                    const mra_RecordRequestOptions* options);
/* Hands out the next bytes of the oldest request as a pointer into the
 * fetch FIFO's host buffer (no copy). A request is delivered in chunks of
 * at most mostSamples samples, fixed by the call that starts the chunk; a
 * chunk may take several calls when the FIFO holds less than the chunk.
 * Out: *data the bytes (valid until mra_releaseRetrievedBytes gives them
 * back; NULL on failure), *bytes their number (n samples are n x
 * valuesPerSample x *bytesPerValue bytes), *info the chunk and its
 * timestamps, *chunkDone true on the call that ends the chunk,
 * *bytesPerValue the bytes per value. checkOverflow also fails the call
 * with 0xBFFA8114 on a hardware write overflow. timeout in ms for the FIFO
 * (values from 0 to 9999 are raised to 10000; -1 waits without limit).
 * After the last chunk the call waits up to 5 s for the FPGA's answer to
 * the request (0xBFFA8115, -1074101995, when none comes; 0xBFFA8113 when
 * the data had been overwritten). No request queued is 0xBFFA8116
 * (-1074101994). Traits read since the request that give samples wider
 * than a fetchTransferWidth of 0 are -52005 before any byte is taken. A
 * failed call gives back the bytes it took (memory running out while the
 * answer is read is -52000 so, and the request is gone); when it fails
 * after the bytes were taken, *info and *chunkDone still describe that
 * chunk. mostSamples 0 takes no bytes: it makes the oldest outstanding
 * request current and returns 0 bytes with *chunkDone true (a chunk
 * already started continues whatever mostSamples is). Initiated. */
VQMRA_API int32_t mra_retrieveRecord(void* handle, uint64_t mostSamples, bool checkOverflow, int32_t timeout,
                                     const void** data, uint64_t* bytes, mra_RetrieveInfo* info, bool* chunkDone,
                                     uint32_t* bytesPerValue);
/* As mra_retrieveRecord, but the whole request as one reference-counted
 * region of the graphical environment's run-time: *qubaReference receives
 * the reference, which the caller then owns and releases; regionArgument is
 * passed to the FPGA interface library unchanged. The region holds the
 * request's padding too, but its length (the 64-bit field at byte 24 of the
 * reference's data block) counts the data alone. Needs that run-time in
 * the process; elsewhere the FIFO answers -52002. A request of which a part
 * was already retrieved is -52003. On failure *qubaReference is 0 (*info
 * describes the region when the failure came after it was taken), and the
 * reference it then held, whether given by the caller or taken by the call,
 * is released (Quba_ReleaseRef, when the run-time provides it). A null
 * qubaReference or bytes is -52005 before anything else and leaves
 * *qubaReference as it was.
 * Initiated. */
VQMRA_API int32_t mra_retrieveRecordQuba(void* handle, uint64_t mostSamples, bool checkOverflow, int32_t timeout,
                                         uint32_t* qubaReference, uint64_t* bytes, uint64_t regionArgument,
                                         mra_RetrieveInfo* info, int32_t* bytesPerValue);
/* Gives back bytes of the fetch FIFO that mra_retrieveRecord handed out
 * (oldest first); their pointer is then invalid. Giving back more than is
 * held is -52003. Initiated. */
VQMRA_API int32_t mra_releaseRetrievedBytes(void* handle, uint64_t bytes);
/* *count: requests not yet fully retrieved (the one being retrieved
 * included). Initiated. */
VQMRA_API int32_t mra_getNumberOfOutstandingRecordRequests(void* handle, uint64_t* count);
/* Waits until numberOfSamples samples of record number record, from
 * reference (relativeTo, an MRA_RELATIVE_TO_ value) + offset, are acquired,
 * or the record is complete; *firstSample and *count receive the range
 * found (with infinite samples the wait ends at the range's first sample).
 * timeout in ms, -1 without limit, below -1 0xBFFA810D (-1074102003). With
 * timeout 0, numberOfSamples 0 or an acquisition that is not running it
 * looks once and returns what is there without error. Expiry and an abort
 * (mra_requestFetchAbort, mra_abort) are 0xBFFA8117 (-1074101993); data
 * overwritten before it was read 0xBFFA8113; a hardware write overflow
 * 0xBFFA8114 (-1074101996). The fetch parameters are checked first as by
 * mra_checkFetchParameters. Initiated. */
VQMRA_API int32_t mra_waitForSamples(void* handle, uint64_t record, uint16_t relativeTo, uint64_t numberOfSamples,
                                     int64_t offset, int32_t timeout, uint64_t* firstSample, uint64_t* count);
/* As mra_waitForSamples, with an absolute deadline instead of a timeout
 * (CLOCK_MONOTONIC, in nanoseconds), and *waitStatus filled with the
 * record's reference trigger and timestamps (see mra_SampleWaitStatus; a
 * failed wait leaves *waitStatus as it was, while a failure of the
 * timestamp look after a wait that succeeded leaves the wait's results
 * there). Initiated. */
VQMRA_API int32_t mra_waitForSamples2(void* handle, uint64_t record, uint16_t relativeTo, uint64_t numberOfSamples,
                                      int64_t offset, int64_t deadline, uint64_t* firstSample, uint64_t* count,
                                      mra_SampleWaitStatus* waitStatus);
/* Looks once, as mra_waitForSamples2 without waiting: returns 0 with the
 * range that is there (*count may be short), and fills *waitStatus.
 * Initiated. */
VQMRA_API int32_t mra_checkForSamples(void* handle, uint64_t record, uint16_t relativeTo, uint64_t numberOfSamples,
                                      int64_t offset, uint64_t* firstSample, uint64_t* count,
                                      mra_SampleWaitStatus* waitStatus);
/* Ends the running wait (mra_waitForSamples, mra_waitForSamples2), or the
 * next one, with 0xBFFA8117 "operation aborted"; one request ends at most
 * one wait. May be called from any thread while another thread waits on
 * the same handle; any state. */
VQMRA_API int32_t mra_requestFetchAbort(void* handle);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_MRA_H */
