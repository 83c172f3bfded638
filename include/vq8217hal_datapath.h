/* The data-path family of the vq8217hal library (device context
 * DEVICE_CONTEXT_DATA_PATH on "ai/0" and "ao/0"): the delays of the
 * transceiver's data path, DSP overflow handling, equalizer bypass, messages,
 * status flags, the done flag, trigger-timestamp settings and the reference
 * corrections of acquired records.
 *
 *   void* dp = NULL;
 *   device_getContext(device, DEVICE_CONTEXT_DATA_PATH, 0, &context);
 *   datapath_open(NULL, context, &dp);
 *   datapath_programPreRouteTriggerDelay(dp, 1.0e-7);
 *   datapath_waitForDone(dp);
 *
 * Delays: programmed delays are quantized into the fixed-point types the
 * driver reports when the object is built (rounded to nearest, ties toward
 * plus infinity, saturated); an acquisition session has the pre-route trigger
 * and analog front-end types, a generation session the marker, post-route
 * event and analog front-end types, and a type a session does not have is
 * {unsigned, 1, 1}. A delay that is NaN is sent as 0, an infinite one as
 * the type's largest or smallest value. Delays read back are the fixed-point
 * values converted to double. The unit of every delay is the one the driver
 * gives its type; the library does not fix it. Values, flags and messages
 * otherwise go to the driver, and come back, as they are.
 *
 * Trigger timestamps: datapath_computeTriggerTimestampsSettings fills the
 * session's one settings record and returns its address (the same one every
 * time); *coerced receives the request with timestampsPerRecord, the number
 * of raw words per record (2, 3, 4 or 6), which the reference computations
 * take as their kind (any other kind counts as 2). Words: kind 2 two
 * whole-tick words, 3 three; 4 and 6 two or three timestamps, each a
 * whole-tick word followed by a fraction word. The three timestamps of a
 * record are the lead (kinds 3 and 6 only), middle and last. Results are
 * ticks times the period (in the caller's unit); a zero or non-finite period
 * gives what the arithmetic gives. The timestamp types and the timestamping
 * version are read from the driver on an acquisition session; on a generation
 * session the version is 1.
 *
 * Handles: datapath_open takes the object that device_getContext handed out
 * for DEVICE_CONTEXT_DATA_PATH and stores the handle in *handle; every open
 * of one object stores the same handle value. Opening on a NULL object stores
 * a NULL handle and succeeds; every call on it is then
 * VQ8217HAL_ERROR_INVALID_PARAMETER. The handle pointer must be non-NULL and
 * hold NULL, and the object must be one the library handed out (else
 * VQ8217HAL_ERROR_INVALID_PARAMETER, nothing stored). datapath_close does
 * nothing to the object. The handle stays valid until the device session that
 * built the object is closed, and is refused
 * (VQ8217HAL_ERROR_INVALID_PARAMETER) after that for good.
 *
 * Codes: every function but datapath_close returns a status code
 * (vq8217hal_status.h): 0 on success; VQ8217HAL_ERROR_INVALID_PARAMETER
 * (-52005) for a NULL handle, result, record or word pointer, or a NULL
 * message array with a non-zero count, tested before anything is sent
 * (pointers before the handle); VQ8217HAL_ERROR_MEMORY_FULL (-52000);
 * VQ8217HAL_ERROR_SOFTWARE_FAULT (-52003) for an internal fault; and a
 * negative status of the kernel driver as it is. Kernel warnings are dropped.
 * Results are written only when the call succeeds.
 *
 * Threads: the object takes no lock and starts no thread; every call runs on
 * the caller's thread. One handle serves one thread at a time. A call that is
 * running when its device session is closed on another thread completes; the
 * handle is refused after. datapath_waitForDone busy-waits on the caller
 * thread for about 15 ms at most. */
#ifndef VQ8217HAL_DATAPATH_H
#define VQ8217HAL_DATAPATH_H

#include <stdbool.h>
#include <stdint.h>

#include "vq8217hal_status.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VQDATAPATH_API __attribute__((visibility("default")))
#else
#define VQDATAPATH_API
#endif

/* The data path's five status flags (5 bytes), as the driver reports them;
 * non-zero is set. What each flag reports is the driver's. */
typedef struct datapath_Status {
  uint8_t flag0, flag1, flag2, flag3, flag4;
} datapath_Status;

/* The status flags with context (24 bytes), as the driver reports them:
 * the first five flags are those of datapath_Status; flag5, context0 and
 * context1 are the driver's, with its meaning. */
typedef struct datapath_StatusWithContext {
  uint8_t flag0, flag1, flag2, flag3, flag4, flag5;
  uint8_t padding[2];
  uint64_t context0;
  uint64_t context1;
} datapath_StatusWithContext;

/* A trigger-timestamp request (40 bytes); the same layout carries the
 * coerced request. The settings hold four delays, A, B1, B2 and C, quantized
 * into the driver's timestamp type; NaN is sent as 0 and infinities as the
 * type's largest or smallest value. Which trigger each of A, B and C times
 * is the driver's. Flags are non-zero for true. */
typedef struct datapath_TriggerTimestampsRequest {
  /* The timestamp delay, in the unit of the driver's timestamp type. */
  double delay;
  /* A = delay (+ extraDelay with extraA) when enableA, else 0; C likewise.
   * B with enableB: timestamping version 1 gives B1 = delay and B2 = 0 with
   * fractionalTimestamps, else B1 = 0 and B2 = delay; later versions give
   * B1 = delay (+ extraDelay with extraB) and B2 = 0 with
   * fractionalTimestamps, else B2 = B1. Without enableB both are 0. */
  uint8_t enableA, enableB, enableC;
  /* Each timestamp followed by a fraction word (doubles timestampsPerRecord). */
  uint8_t fractionalTimestamps;
  /* Three timestamps per record also on timestamping version 1. */
  uint8_t forceThirdTimestamp;
  uint8_t padding1[3];
  uint64_t timestampsPerRecord; /* written into the coerced request, not read */
  double extraDelay;            /* the same unit as delay */
  uint8_t extraA, extraB, extraC; /* extraDelay added to the A, B and C values */
  uint8_t padding2[5];
} datapath_TriggerTimestampsRequest;

/* The session's settings record: owned by the session and valid while its
 * device session is open; the host holds only its address. */
typedef struct datapath_TriggerTimestampsSettings datapath_TriggerTimestampsSettings;

/* Opens a handle on the data-path object (handle rules in the head
 * comment). reserved is not used; context is what device_getContext gave
 * for DEVICE_CONTEXT_DATA_PATH; *handle must be NULL on entry and receives
 * the handle. Returns 0 or VQ8217HAL_ERROR_INVALID_PARAMETER. */
VQDATAPATH_API int32_t datapath_open(void* reserved, void* context, void** handle);
/* Does nothing: the object stays with its device session. Reports nothing. */
VQDATAPATH_API void datapath_close(void* handle);
/* Sends count messages to the data path. messages is the caller's array,
 * read by the driver during the call; its element layout and the messages'
 * meaning are the driver's. NULL is allowed with count 0. */
VQDATAPATH_API int32_t datapath_sendMessages(void* handle, const void* messages, uint32_t count);
/* Reads the status flags into the caller's *status. */
VQDATAPATH_API int32_t datapath_checkStatus(void* handle, datapath_Status* status);
/* Reads the status flags with their context into the caller's *status. */
VQDATAPATH_API int32_t datapath_checkStatusWithContext(void* handle, datapath_StatusWithContext* status);
/* Clears the status flags that are set in *flags (sent as they are). */
VQDATAPATH_API int32_t datapath_clearStatus(void* handle, const datapath_Status* flags);
/* Reads the DSP group delay into the caller's *delay. */
VQDATAPATH_API int32_t datapath_readDSPGroupDelay(void* handle, double* delay);
/* Reads the DSP pipeline delay: the caller's *delay is sent and replaced by
 * the driver's answer (what the value sent selects is the driver's). */
VQDATAPATH_API int32_t datapath_readDSPPipelineDelay(void* handle, uint32_t* delay);
/* Reads the range of the data delay: *first and *second are sent and
 * replaced by the driver's answer, in the unit datapath_programDataDelay
 * takes. */
VQDATAPATH_API int32_t datapath_readDataDelayRange(void* handle, uint32_t* first, uint32_t* second);
/* Sends the data delay as it is, with no range test. */
VQDATAPATH_API int32_t datapath_programDataDelay(void* handle, uint32_t delay);
/* Sets whether the DSP ignores overflows. */
VQDATAPATH_API int32_t datapath_programDSPIgnoreOverflow(void* handle, bool ignore);
/* Sets whether the equalizer is bypassed. */
VQDATAPATH_API int32_t datapath_programEqBypass(void* handle, bool bypass);
/* Reads the FPGA delay of the PFI0 terminal into the caller's *delay. */
VQDATAPATH_API int32_t datapath_getPFI0FpgaDelay(void* handle, double* delay);
/* Reads the routing delay into the caller's *delay. */
VQDATAPATH_API int32_t datapath_getRoutingDelay(void* handle, double* delay);
/* Reads the Aurora link delay into the caller's *delay, as the driver
 * counts it. */
VQDATAPATH_API int32_t datapath_getAuroraDelay(void* handle, uint32_t* delay);
/* Programs the analog front-end delay (both session kinds). */
VQDATAPATH_API int32_t datapath_programAnalogFrontEndDelay(void* handle, double delay);
/* Programs the marker delay (a generation session's type). */
VQDATAPATH_API int32_t datapath_programMarkerDelay(void* handle, double delay);
/* Programs the post-route event delay (a generation session's type). */
VQDATAPATH_API int32_t datapath_programPostRouteEventDelay(void* handle, double delay);
/* Programs the pre-route trigger delay (an acquisition session's type). */
VQDATAPATH_API int32_t datapath_programPreRouteTriggerDelay(void* handle, double delay);
/* Asks the hardware once whether the data path is done (idle) and writes
 * the answer into the caller's *done. */
VQDATAPATH_API int32_t datapath_isDone(void* handle, bool* done);
/* Waits until the data path is done: polls the done flag for 15 ms on the
 * caller's thread (busy-waiting 1 us, doubling up to 100 us between polls)
 * and then fails with -1074098044 (operation timed out). A failed poll ends
 * the wait with its own code. */
VQDATAPATH_API int32_t datapath_waitForDone(void* handle);
/* Computes the trigger-timestamp settings from *request into the session's
 * record, writes the request with timestampsPerRecord into *coerced (which
 * may be request itself) and the record's address into *settings. Nothing
 * is sent; a later call overwrites the same record. */
VQDATAPATH_API int32_t datapath_computeTriggerTimestampsSettings(void* handle,
                                                                 const datapath_TriggerTimestampsRequest* request,
                                                                 datapath_TriggerTimestampsRequest* coerced,
                                                                 datapath_TriggerTimestampsSettings** settings);
/* Sends the session's record as last computed (zero values before the
 * first computation); settings must be non-NULL but is not read. */
VQDATAPATH_API int32_t datapath_applyTriggerTimestampsSettings(void* handle,
                                                               const datapath_TriggerTimestampsSettings* settings);
/* Does nothing but test settings for NULL: the record stays the session's. */
VQDATAPATH_API int32_t datapath_destroyTriggerTimestampsSettings(void* handle,
                                                                 datapath_TriggerTimestampsSettings* settings);
/* A record's time relative to the first record: with useLead, its lead
 * timestamp minus the first record's lead timestamp, plus offset; without,
 * its last minus the first record's last. 0 on timestamping version 1.
 * firstRecordWords and recordWords are the caller's raw words, kind of them
 * each; period is the tick period and the result is in its unit. */
VQDATAPATH_API int32_t datapath_computeRelativeToFirstRecordT0(void* handle, bool useLead,
                                                               const uint64_t* firstRecordWords,
                                                               const uint64_t* recordWords, uint64_t kind,
                                                               double* result, double offset, double period);
/* The reference sample's timestamp: the record's last timestamp minus its
 * middle one, in the period's unit; 0 on timestamping version 1. recordWords
 * holds kind raw words. */
VQDATAPATH_API int32_t datapath_computeReferenceSampleTimestamp(void* handle, const uint64_t* recordWords,
                                                                uint64_t kind, double* result, double period);
/* The reference trigger correction, in the period's unit: 0 when the record
 * has no lead timestamp (kind not 3 or 6); on later timestamping versions
 * middle minus lead minus offset; on version 1 last minus lead with useLast,
 * else middle minus lead (offset unused). recordWords holds kind raw words. */
VQDATAPATH_API int32_t datapath_computeReferenceTriggerCorrection(void* handle, const uint64_t* recordWords,
                                                                  uint64_t kind, bool useLast, double* result,
                                                                  double period, double offset);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_DATAPATH_H */
