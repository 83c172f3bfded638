/* The timer family of the vq8217hal library (device context
 * DEVICE_CONTEXT_TIMER on "ai/0", "ao/0" and "none"): whether the FPGA image
 * holds the timer, timer settings and timer messages. The trigger family
 * names the timer's terminals ("ai/0/TimerStartTrigger", "ai/0/TimerEvent",
 * "ao/0/TimerStartTrigger", "ao/0/TimerEvent"; vq8217hal_trig.h).
 *
 *   void* timer = NULL;
 *   device_getContext(device, DEVICE_CONTEXT_TIMER, 0, &context);
 *   timer_open(NULL, context, &timer);
 *   timer_getTraits(timer, &present);
 *   timer_deployTimerSettings(timer, &settings);
 *   timer_sendMessage(timer, 1);
 *
 * Whether the timer is present is read once, when the object is built. The
 * settings (two fixed-point values and three further bytes, the first 35
 * bytes of the record) and the message numbers go to the driver as they are.
 * Without the timer, settings and messages fail with -1074100464 (FPGA
 * resource not found) and nothing is sent.
 *
 * Handles: timer_open takes the object that device_getContext handed out for
 * DEVICE_CONTEXT_TIMER and stores the handle in *handle; every open of one
 * object stores the same handle value. Opening on a NULL object stores a NULL
 * handle and succeeds; every call on it is then
 * VQ8217HAL_ERROR_INVALID_PARAMETER. The handle pointer must be non-NULL and
 * hold NULL, and the object must be one the library handed out (else
 * VQ8217HAL_ERROR_INVALID_PARAMETER, nothing stored). timer_close does
 * nothing to the object. The handle stays valid until the device session that
 * built the object is closed, and is refused
 * (VQ8217HAL_ERROR_INVALID_PARAMETER) after that for good.
 *
 * Codes: every function but timer_close returns a status code
 * (vq8217hal_status.h): 0 on success; VQ8217HAL_ERROR_INVALID_PARAMETER
 * (-52005) for a NULL handle or NULL pointer argument (pointers are tested
 * before the handle, except as timer_deployTimerSettings says) and for the
 * refusals each function names;
 * VQ8217HAL_ERROR_MEMORY_FULL (-52000) when memory runs out;
 * VQ8217HAL_ERROR_SOFTWARE_FAULT (-52003) for an internal fault; and a
 * negative status of the kernel driver as it is. Kernel warnings are dropped.
 *
 * Threads: the object takes no lock and starts no thread; every call runs on
 * the caller's thread. One handle serves one thread at a time. A call that is
 * running when its device session is closed on another thread completes; the
 * handle is refused after. */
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

/* The timer settings (40 bytes; the first 35 are sent). The two values are
 * fixed-point values (vq8217hal_fxp.h) and the three bytes flags; their
 * types, units and meaning are the driver's, which the library does not
 * read. */
typedef struct timer_Settings {
  vq8217hal_FxpValue values[2];
  uint8_t settings[3];
  uint8_t padding[5];
} timer_Settings;

/* Opens a handle on the timer object (handle rules in the head comment).
 * reserved is not used; context is what device_getContext gave for
 * DEVICE_CONTEXT_TIMER; *handle must be NULL on entry and receives the
 * handle. Returns 0 or VQ8217HAL_ERROR_INVALID_PARAMETER. */
VQTIMER_API int32_t timer_open(void* reserved, void* context, void** handle);
/* Does nothing: the object stays with its device session. Reports nothing. */
VQTIMER_API void timer_close(void* handle);
/* Writes whether the FPGA image holds the timer into the caller's
 * *timerPresent; no kernel request. */
VQTIMER_API int32_t timer_getTraits(void* handle, bool* timerPresent);
/* Sends the settings as they are; *settings is read during the call only.
 * -1074100464 without the timer (also for NULL settings); NULL settings
 * with the timer present are -52005, and nothing is sent. */
VQTIMER_API int32_t timer_deployTimerSettings(void* handle, const timer_Settings* settings);
/* Sends the message number to the timer as it is, with no test; its meaning
 * is the FPGA image's. -1074100464 without the timer. */
VQTIMER_API int32_t timer_sendMessage(void* handle, uint32_t message);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_TIMER_H */
