/* The trigger family of the vq8217hal library (device context
 * DEVICE_CONTEXT_TRIGGER on "ai/0" and "ao/0"): terminal ids by name,
 * triggers, trigger delays, markers, RF blanking, exported pulse widths,
 * software triggers and trigger holdoffs.
 *
 *   void* trig = NULL;
 *   int32_t id = 0;
 *   device_getContext(device, DEVICE_CONTEXT_TRIGGER, 0, &context);
 *   trig_open(NULL, context, &trig);
 *   trig_getTriggerID(trig, "ai/0/StartTrigger", &id);
 *   trig_sendSoftwareTrigger(trig, (uint32_t)id);
 *
 * Terminal ids: generation triggers count up from 1 ("ao/0/StartTrigger" 1,
 * "ao/0/ScriptTrigger0".."3" 2-5, "ao/0/ConfigurationListStepTrigger" 6,
 * "ao/0/TimerStartTrigger" 7), generation events from 101 ("ao/0/StartedEvent",
 * "DoneEvent", "Marker0Event".."Marker3Event", "ConfigurationSettledEvent",
 * "TimerEvent": 101-108); acquisition triggers count down from -1
 * ("ai/0/StartTrigger", "ReferenceTrigger", "RecordAdvanceTrigger",
 * "ConfigurationListStepTrigger", "TimerStartTrigger": -1 to -5), events from
 * -101 ("ReadyForStartEvent", "ReadyForAdvanceEvent", "ReadyForReferenceEvent",
 * "EndOfRecordEvent", "DoneEvent", "ConfigurationSettledEvent", "TimerEvent":
 * -101 to -107) and user sources from -110 ("ai/0/UserSource0".."7").
 * Names match exactly, letter case included.
 *
 * The trigger configuration and marker behaviour records, the blanking mask
 * and the trigger delay go to the driver as they are. Pulse widths and
 * blanking offsets are quantized into the fixed-point types the driver
 * reports (rounded to nearest, ties toward plus infinity, saturated; NaN is
 * sent as 0).
 *
 * Holdoffs: trig_computeHoldoffSettings turns a request in seconds into tick
 * counts (rounded up, so a holdoff is never shorter than the larger of the
 * request and its minimum) and writes the holdoffs the counts give into
 * *coerced (which may be the request itself). Times must not be negative,
 * and must be finite where they reach a count (a minimum that is not a
 * number, under a counting mode that leaves the minimum out of the count, is
 * taken and given back as it is), the tick rate finite and positive, and the
 * counts must fit in 64 bits (else VQ8217HAL_ERROR_INVALID_PARAMETER). The
 * settings record is the caller's until trig_destroyHoldoffSettings; it can
 * be applied any number of times.
 *
 * Handles: trig_open takes the object that device_getContext handed out for
 * DEVICE_CONTEXT_TRIGGER and stores the handle in *handle; every open of one
 * object stores the same handle value. Opening on a NULL object stores a NULL
 * handle and succeeds; every call on it is then
 * VQ8217HAL_ERROR_INVALID_PARAMETER. The handle pointer must be non-NULL and
 * hold NULL, and the object must be one the library handed out (else
 * VQ8217HAL_ERROR_INVALID_PARAMETER, nothing stored). trig_close does nothing
 * to the object. The handle stays valid until the device session that built
 * the object is closed, and is refused (VQ8217HAL_ERROR_INVALID_PARAMETER)
 * after that for good.
 *
 * Codes: every function but trig_close returns a status code
 * (vq8217hal_status.h): 0 on success; VQ8217HAL_ERROR_INVALID_PARAMETER
 * (-52005) for a NULL handle or pointer (pointers are tested before the
 * handle) and for the refusals each function names, before anything is sent
 * but what the function says it sends first;
 * VQ8217HAL_ERROR_MEMORY_FULL (-52000); VQ8217HAL_ERROR_SOFTWARE_FAULT
 * (-52003) for an internal fault; and a negative status of the kernel driver
 * as it is. Kernel warnings are dropped.
 *
 * Threads: the object takes no lock and starts no thread; every call runs on
 * the caller's thread. One handle serves one thread at a time. A call that is
 * running when its device session is closed on another thread completes; the
 * handle is refused after. The fixed-point types and the holdoff counting
 * mode are asked of the driver on first use and kept. */
#ifndef VQ8217HAL_TRIG_H
#define VQ8217HAL_TRIG_H

#include <stdbool.h>
#include <stdint.h>

#include "vq8217hal_status.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VQTRIG_API __attribute__((visibility("default")))
#else
#define VQTRIG_API
#endif

/* A trigger's configuration (20 bytes), passed to the driver as it is; the
 * meaning of the five words (source, edge, kind and so on) is the driver's. */
typedef struct trig_TriggerConfiguration {
  uint32_t words[5];
} trig_TriggerConfiguration;

/* A marker's behaviour (8 bytes), passed to the driver as it is; the meaning
 * of the two words is the driver's. */
typedef struct trig_MarkerBehavior {
  uint32_t words[2];
} trig_MarkerBehavior;

/* A holdoff request (48 bytes); the same layout carries the coerced request.
 * Times are in seconds. recordFlag is copied into both flags of the
 * settings; with recordFlag set and keepCounts clear both counts are 0.
 * What the flags make the hardware do is the driver's. */
typedef struct trig_HoldoffRequest {
  double firstHoldoffSeconds;
  double secondHoldoffSeconds;
  double firstMinimumSeconds;
  double secondMinimumSeconds;
  double tickRate; /* ticks per second */
  uint8_t recordFlag;
  uint8_t keepCounts;
  uint8_t padding[6];
} trig_HoldoffRequest;

/* Holdoff settings (32 bytes), made by trig_computeHoldoffSettings: the
 * first and second holdoff in ticks of the request's tickRate, each with its
 * flag. The caller owns the record until trig_destroyHoldoffSettings. */
typedef struct trig_HoldoffSettings {
  uint64_t firstCount;
  bool firstFlag;
  uint8_t padding1[7];
  uint64_t secondCount;
  bool secondFlag;
  uint8_t padding2[7];
} trig_HoldoffSettings;

/* Opens a handle on the trigger object (handle rules in the head comment).
 * reserved is not used; context is what device_getContext gave for
 * DEVICE_CONTEXT_TRIGGER; *handle must be NULL on entry and receives the
 * handle. Returns 0 or VQ8217HAL_ERROR_INVALID_PARAMETER. */
VQTRIG_API int32_t trig_open(void* reserved, void* context, void** handle);
/* Does nothing: the object stays with its device session. Reports nothing. */
VQTRIG_API void trig_close(void* handle);
/* Writes the id of the terminal named by name (table in the head comment)
 * into the caller's *id; no kernel request. A NULL or unknown name is
 * VQ8217HAL_ERROR_INVALID_PARAMETER and *id is not written. */
VQTRIG_API int32_t trig_getTriggerID(void* handle, const char* name, int32_t* id);
/* Programs the trigger id (an id from trig_getTriggerID, converted to
 * uint32) with *configuration, sent as it is. */
VQTRIG_API int32_t trig_programTrigger(void* handle, uint32_t id, const trig_TriggerConfiguration* configuration);
/* Programs the width of the pulse exported for id: the width is quantized
 * into the driver's pulse-width type (asked of the driver on first use); its
 * unit is the driver's. */
VQTRIG_API int32_t trig_programExportPulseWidth(void* handle, uint32_t id, uint16_t width);
/* Programs the behaviour of marker id with *behavior, sent as it is. */
VQTRIG_API int32_t trig_programMarkerBehavior(void* handle, uint32_t id, const trig_MarkerBehavior* behavior);
/* Programs which markers blank the RF output, a bit mask sent as it is. */
VQTRIG_API int32_t trig_programRFBlankingMarkerMask(void* handle, uint8_t mask);
/* Programs the blanking marker offset, in DAC samples, quantized into the
 * driver's blanking type (asked on first use); NaN is sent as 0, infinities
 * as the type's limits. */
VQTRIG_API int32_t trig_programRFBlankingMarkerOffsetInDACSamples(void* handle, double offset);
/* Programs the unblanking marker offset, in DAC samples, as
 * trig_programRFBlankingMarkerOffsetInDACSamples. */
VQTRIG_API int32_t trig_programRFUnblankingMarkerOffsetInDACSamples(void* handle, double offset);
/* Programs the RF blanking delay, in data-clock ticks, sent as it is. */
VQTRIG_API int32_t trig_programRFBlankingDelayInDataClockTicks(void* handle, uint16_t ticks);
/* Programs the delay of trigger id, sent as it is; its unit is the
 * driver's. */
VQTRIG_API int32_t trig_programTriggerDelay(void* handle, uint32_t id, uint64_t delay);
/* Sends a software trigger to trigger id. */
VQTRIG_API int32_t trig_sendSoftwareTrigger(void* handle, uint32_t id);
/* Programs an additional group delay for id, sent as it is; its unit is the
 * driver's. */
VQTRIG_API int32_t trig_programAdditionalGroupDelay(void* handle, uint32_t id, uint8_t value);
/* Sets whether trigger id bypasses trigger-timestamp recovery. */
VQTRIG_API int32_t trig_programBypassTriggerTimestampRecovery(void* handle, uint32_t id, bool bypass);
/* Sets whether a settled configuration gates the ready-for-advance event;
 * any non-zero enable is true. */
VQTRIG_API int32_t trig_programSettledGatesReadyForAdvance(void* handle, int32_t enable);
/* Computes holdoff settings from *request (head comment): a new record,
 * owned by the caller, goes to *settings, and the holdoffs the counts give,
 * in seconds, into *coerced (which may be request itself). Nothing is sent
 * but, on first use, the question for the driver's counting mode (counting
 * the whole holdoff, or only the part beyond the minimum), which comes
 * before any refusal. Refusals: a time that is negative, or not finite where
 * it reaches a count, a tick rate that is not finite and positive, and a count
 * beyond 64 bits; nothing is written then. */
VQTRIG_API int32_t trig_computeHoldoffSettings(void* handle, const trig_HoldoffRequest* request,
                                               trig_HoldoffRequest* coerced, trig_HoldoffSettings** settings);
/* Sends the holdoff settings to the hardware, as they are; the record stays
 * the caller's. */
VQTRIG_API int32_t trig_applyHoldoffSettings(void* handle, const trig_HoldoffSettings* settings);
/* Frees a record that trig_computeHoldoffSettings made; settings must not be
 * used afterwards, and must not be any other pointer. Nothing is sent. */
VQTRIG_API int32_t trig_destroyHoldoffSettings(void* handle, trig_HoldoffSettings* settings);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_TRIG_H */
