/* The timer family of the vq8217hal library (device context
 * DEVICE_CONTEXT_TIMER on "ai/0", "ao/0" and "none"): whether the FPGA image
 * holds the timer, timer settings and timer messages. The trigger family
 * names the timer's terminals ("ai/0/TimerStartTrigger", "ai/0/TimerEvent",
 * "ao/0/TimerStartTrigger", "ao/0/TimerEvent"; vq8217hal_trig.h).
 *
 * The settings (two fixed-point values and three further bytes, the first
 * 35 bytes of the record) and the message numbers go to the driver as they
 * are. Without the timer, settings and messages fail with -1074100464 (FPGA
 * resource not found) and nothing is sent.
 *
 * Every function but timer_close returns a status code (vq8217hal_status.h);
 * a null handle or pointer is VQ8217HAL_ERROR_INVALID_PARAMETER, tested
 * before anything is sent. The timer object belongs to its device session;
 * timer_close closes only the handle. */
#ifndef VQ8217HAL_TIMER_H
#define VQ8217HAL_TIMER_H

#include <stdbool.h>
#include <stdint.h>

#include "vq8217hal_fxp.h"
#include "vq8217hal_status.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VQTIMER_API __attribute__((visibility("default")))
#else
#define VQTIMER_API
#endif

/* 40 bytes. */
typedef struct timer_Settings {
  vq8217hal_FxpValue values[2];
  uint8_t settings[3];
  uint8_t padding[5];
} timer_Settings;

/* *handle must be NULL on entry. */
VQTIMER_API int32_t timer_open(void* reserved, void* context, void** handle);
VQTIMER_API void timer_close(void* handle);
VQTIMER_API int32_t timer_getTraits(void* handle, bool* timerPresent);
VQTIMER_API int32_t timer_deployTimerSettings(void* handle, const timer_Settings* settings);
VQTIMER_API int32_t timer_sendMessage(void* handle, uint32_t message);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_TIMER_H */
