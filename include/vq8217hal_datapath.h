/* The data-path family of the vq8217hal library (device context
 * DEVICE_CONTEXT_DATA_PATH on "ai/0" and "ao/0"): the delays of the
 * transceiver's data path, DSP overflow handling, equalizer bypass,
 * messages, status flags, the done flag, trigger-timestamp settings and
 * the reference corrections of acquired records.
 *
 * Programmed delays are quantized into the fixed-point types the driver
 * reports when the session is built (rounded to nearest, ties toward plus
 * infinity, saturated; NaN is sent as 0); an acquisition session has the pre-route trigger
 * and analog front-end types, a generation session the marker, post-route
 * event and analog front-end types, and a type a session does not have is
 * {unsigned, 1, 1}. Delays read back are the fixed-point values converted
 * to double. datapath_waitForDone polls the done flag for 15 ms on the
 * caller's thread and then fails with -1074098044 (operation timed out).
 *
 * Trigger timestamps: datapath_computeTriggerTimestampsSettings fills the
 * session's one settings record and returns its address (the same one
 * every time); *coerced receives the request with timestampsPerRecord, the
 * number of raw words per record (2, 3, 4 or 6), which the reference
 * computations take as their kind; its delays are quantized as the
 * programmed delays are. Words: kind 2 two whole-tick words, 3
 * three; 4 and 6 two or three timestamps, each a whole-tick word followed
 * by a fraction word. Results are ticks times the period (in the caller's
 * unit); a zero or non-finite period gives what the arithmetic gives.
 *
 * Every function but datapath_close returns a status code
 * (vq8217hal_status.h); a null handle, result, record or word pointer is
 * VQ8217HAL_ERROR_INVALID_PARAMETER, tested before anything is sent. The
 * message array goes to the driver as it is: the driver reads it and
 * checks its address.
 * Results are written only when the call succeeds. The data-path object
 * belongs to its device session; datapath_close closes only the handle. */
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

/* 5 bytes. */
typedef struct datapath_Status {
  uint8_t flag0, flag1, flag2, flag3, flag4;
} datapath_Status;

/* 24 bytes; the first five flags are those of datapath_Status. */
typedef struct datapath_StatusWithContext {
  uint8_t flag0, flag1, flag2, flag3, flag4, flag5;
  uint8_t padding[2];
  uint64_t context0;
  uint64_t context1;
} datapath_StatusWithContext;

/* 40 bytes; the same layout carries the coerced request. */
typedef struct datapath_TriggerTimestampsRequest {
  double delay;
  uint8_t enableA, enableB, enableC;
  uint8_t fractionalTimestamps;
  uint8_t forceThirdTimestamp;
  uint8_t padding1[3];
  uint64_t timestampsPerRecord; /* written into the coerced request */
  double extraDelay;
  uint8_t extraA, extraB, extraC; /* extraDelay added to the A, B and C values */
  uint8_t padding2[5];
} datapath_TriggerTimestampsRequest;

/* The session's settings record (owned by the session). */
typedef struct datapath_TriggerTimestampsSettings datapath_TriggerTimestampsSettings;

/* *handle must be NULL on entry. */
VQDATAPATH_API int32_t datapath_open(void* reserved, void* context, void** handle);
VQDATAPATH_API void datapath_close(void* handle);
/* The message array is read by the driver. */
VQDATAPATH_API int32_t datapath_sendMessages(void* handle, const void* messages, uint32_t count);
VQDATAPATH_API int32_t datapath_checkStatus(void* handle, datapath_Status* status);
VQDATAPATH_API int32_t datapath_checkStatusWithContext(void* handle, datapath_StatusWithContext* status);
VQDATAPATH_API int32_t datapath_clearStatus(void* handle, const datapath_Status* flags);
VQDATAPATH_API int32_t datapath_readDSPGroupDelay(void* handle, double* delay);
/* The values given are sent and replaced by the driver's answer. */
VQDATAPATH_API int32_t datapath_readDSPPipelineDelay(void* handle, uint32_t* delay);
VQDATAPATH_API int32_t datapath_readDataDelayRange(void* handle, uint32_t* first, uint32_t* second);
VQDATAPATH_API int32_t datapath_programDataDelay(void* handle, uint32_t delay);
VQDATAPATH_API int32_t datapath_programDSPIgnoreOverflow(void* handle, bool ignore);
VQDATAPATH_API int32_t datapath_programEqBypass(void* handle, bool bypass);
VQDATAPATH_API int32_t datapath_getPFI0FpgaDelay(void* handle, double* delay);
VQDATAPATH_API int32_t datapath_getRoutingDelay(void* handle, double* delay);
VQDATAPATH_API int32_t datapath_getAuroraDelay(void* handle, uint32_t* delay);
VQDATAPATH_API int32_t datapath_programAnalogFrontEndDelay(void* handle, double delay);
VQDATAPATH_API int32_t datapath_programMarkerDelay(void* handle, double delay);
VQDATAPATH_API int32_t datapath_programPostRouteEventDelay(void* handle, double delay);
VQDATAPATH_API int32_t datapath_programPreRouteTriggerDelay(void* handle, double delay);
VQDATAPATH_API int32_t datapath_isDone(void* handle, bool* done);
VQDATAPATH_API int32_t datapath_waitForDone(void* handle);
VQDATAPATH_API int32_t datapath_computeTriggerTimestampsSettings(void* handle,
                                                                 const datapath_TriggerTimestampsRequest* request,
                                                                 datapath_TriggerTimestampsRequest* coerced,
                                                                 datapath_TriggerTimestampsSettings** settings);
/* Sends the session's record as last computed. */
VQDATAPATH_API int32_t datapath_applyTriggerTimestampsSettings(void* handle,
                                                               const datapath_TriggerTimestampsSettings* settings);
/* Does nothing: the record stays the session's. */
VQDATAPATH_API int32_t datapath_destroyTriggerTimestampsSettings(void* handle,
                                                                 datapath_TriggerTimestampsSettings* settings);
VQDATAPATH_API int32_t datapath_computeRelativeToFirstRecordT0(void* handle, bool useLead,
                                                               const uint64_t* firstRecordWords,
                                                               const uint64_t* recordWords, uint64_t kind,
                                                               double* result, double offset, double period);
VQDATAPATH_API int32_t datapath_computeReferenceSampleTimestamp(void* handle, const uint64_t* recordWords,
                                                                uint64_t kind, double* result, double period);
VQDATAPATH_API int32_t datapath_computeReferenceTriggerCorrection(void* handle, const uint64_t* recordWords,
                                                                  uint64_t kind, bool useLast, double* result,
                                                                  double period, double offset);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_DATAPATH_H */
