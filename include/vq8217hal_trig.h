/* The trigger family of the vq8217hal library (device context
 * DEVICE_CONTEXT_TRIGGER on "ai/0" and "ao/0"): terminal ids by name,
 * triggers, trigger delays, markers, RF blanking, exported pulse widths,
 * software triggers and trigger holdoffs.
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
 * *coerced (which may be the request itself). Times must be finite and not
 * negative, the tick rate finite and positive, and the counts must fit in
 * 64 bits (else VQ8217HAL_ERROR_INVALID_PARAMETER). The settings record is
 * the caller's until trig_destroyHoldoffSettings; it can be applied any
 * number of times.
 *
 * Every function but trig_close returns a status code (vq8217hal_status.h);
 * a null handle or pointer is VQ8217HAL_ERROR_INVALID_PARAMETER, tested
 * before anything is sent. The trigger object belongs to its device session;
 * trig_close closes only the handle. */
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

/* 20 bytes, passed to the driver as they are. */
typedef struct trig_TriggerConfiguration {
  uint32_t words[5];
} trig_TriggerConfiguration;

/* 8 bytes, passed to the driver as they are. */
typedef struct trig_MarkerBehavior {
  uint32_t words[2];
} trig_MarkerBehavior;

/* 48 bytes; the same layout carries the coerced request. */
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

/* Made by trig_computeHoldoffSettings. */
typedef struct trig_HoldoffSettings {
  uint64_t firstCount;
  bool firstFlag;
  uint8_t padding1[7];
  uint64_t secondCount;
  bool secondFlag;
  uint8_t padding2[7];
} trig_HoldoffSettings;

/* *handle must be NULL on entry. */
VQTRIG_API int32_t trig_open(void* reserved, void* context, void** handle);
VQTRIG_API void trig_close(void* handle);
VQTRIG_API int32_t trig_getTriggerID(void* handle, const char* name, int32_t* id);
VQTRIG_API int32_t trig_programTrigger(void* handle, uint32_t id, const trig_TriggerConfiguration* configuration);
VQTRIG_API int32_t trig_programExportPulseWidth(void* handle, uint32_t id, uint16_t width);
VQTRIG_API int32_t trig_programMarkerBehavior(void* handle, uint32_t id, const trig_MarkerBehavior* behavior);
VQTRIG_API int32_t trig_programRFBlankingMarkerMask(void* handle, uint8_t mask);
VQTRIG_API int32_t trig_programRFBlankingMarkerOffsetInDACSamples(void* handle, double offset);
VQTRIG_API int32_t trig_programRFUnblankingMarkerOffsetInDACSamples(void* handle, double offset);
VQTRIG_API int32_t trig_programRFBlankingDelayInDataClockTicks(void* handle, uint16_t ticks);
VQTRIG_API int32_t trig_programTriggerDelay(void* handle, uint32_t id, uint64_t delay);
VQTRIG_API int32_t trig_sendSoftwareTrigger(void* handle, uint32_t id);
VQTRIG_API int32_t trig_programAdditionalGroupDelay(void* handle, uint32_t id, uint8_t value);
VQTRIG_API int32_t trig_programBypassTriggerTimestampRecovery(void* handle, uint32_t id, bool bypass);
/* Any non-zero enable is true. */
VQTRIG_API int32_t trig_programSettledGatesReadyForAdvance(void* handle, int32_t enable);
VQTRIG_API int32_t trig_computeHoldoffSettings(void* handle, const trig_HoldoffRequest* request,
                                               trig_HoldoffRequest* coerced, trig_HoldoffSettings** settings);
VQTRIG_API int32_t trig_applyHoldoffSettings(void* handle, const trig_HoldoffSettings* settings);
VQTRIG_API int32_t trig_destroyHoldoffSettings(void* handle, trig_HoldoffSettings* settings);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_TRIG_H */
