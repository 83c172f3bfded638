/* The calibration-output DSP of the generation path (device context
 * DEVICE_CONTEXT_CAL_OUT_DSP on a generation session): a static I/Q value and
 * its enable flag.
 *
 *   void* calOut = NULL;
 *   device_getContext(device, DEVICE_CONTEXT_CAL_OUT_DSP, 0, &context);
 *   caloutdsp_open(NULL, context, &calOut);
 *   caloutdsp_setStaticIValue(calOut, 0.5);
 *   caloutdsp_setStaticQValue(calOut, -0.25);
 *   caloutdsp_setStaticIQEnable(calOut, true);
 *   caloutdsp_sendMessage(calOut, 1);
 *
 * The setters stage the values in the session; message 1 sends the staged I,
 * Q and enable flag to the hardware together, message 2 sends the block's
 * second message. I and Q are sent as {signed, 16, 1} fixed-point values
 * (vq8217hal_fxp.h): rounded to the nearest (ties toward plus infinity) and
 * held within [-1, 1 - 2^-15]; NaN is sent as 0, plus infinity as 1 - 2^-15
 * and minus infinity as -1. A value never set is sent as 0. When the device
 * session closes, the hardware is left with the value zero and disabled. On
 * an FPGA image without the block, device_getContext fails with
 * VQ8217HAL_ERROR_SOFTWARE_FAULT.
 *
 * Handles: caloutdsp_open takes the object that device_getContext handed out
 * for DEVICE_CONTEXT_CAL_OUT_DSP and stores the handle in *handle; every open
 * of one object stores the same handle value. Opening on a NULL object stores
 * a NULL handle and succeeds; every call on it is then
 * VQ8217HAL_ERROR_INVALID_PARAMETER. The handle pointer must be non-NULL and
 * hold NULL, and the object must be one the library handed out (else
 * VQ8217HAL_ERROR_INVALID_PARAMETER, nothing stored). caloutdsp_close does
 * nothing to the object. The handle stays valid until the device session that
 * built the object is closed, and is refused
 * (VQ8217HAL_ERROR_INVALID_PARAMETER) after that for good.
 *
 * Codes: every function but caloutdsp_close returns a status code
 * (vq8217hal_status.h): 0 on success; VQ8217HAL_ERROR_INVALID_PARAMETER
 * (-52005) for a NULL handle or NULL pointer argument (pointers are tested
 * before the handle) and for the refusals each function names;
 * VQ8217HAL_ERROR_MEMORY_FULL (-52000) when memory runs out;
 * VQ8217HAL_ERROR_SOFTWARE_FAULT (-52003) for an internal fault; and a
 * negative status of the kernel driver as it is. Kernel warnings are dropped.
 *
 * Threads: the block takes no lock and starts no thread; every call runs on
 * the caller's thread. One handle serves one thread at a time. A call that is
 * running when its device session is closed on another thread completes; the
 * handle is refused after. */
#ifndef VQ8217HAL_CALOUTDSP_H
#define VQ8217HAL_CALOUTDSP_H

#include <stdbool.h>
#include <stdint.h>

#include "vq8217hal_status.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VQCALOUTDSP_API __attribute__((visibility("default")))
#else
#define VQCALOUTDSP_API
#endif

/* What the block reports about itself (2 bytes). */
typedef struct caloutdsp_Traits {
  uint8_t reserved;      /* passed on as the hardware reports it; its meaning is the driver's */
  uint8_t calOutPresent; /* non-zero: the FPGA image has the block */
} caloutdsp_Traits;

/* Opens a handle on the block (handle rules in the head comment). reserved
 * is not used; context is what device_getContext gave for
 * DEVICE_CONTEXT_CAL_OUT_DSP; *handle must be NULL on entry and receives the
 * handle. Returns 0 or VQ8217HAL_ERROR_INVALID_PARAMETER. */
VQCALOUTDSP_API int32_t caloutdsp_open(void* reserved, void* context, void** handle);
/* Does nothing: the block stays with its device session. Reports nothing. */
VQCALOUTDSP_API void caloutdsp_close(void* handle);
/* Copies the block's traits into the caller's *traits. refresh false: the
 * traits read when the session was built, with no kernel request; true:
 * asks the hardware again first and keeps the answer. */
VQCALOUTDSP_API int32_t caloutdsp_getTraits(void* handle, caloutdsp_Traits* traits, bool refresh);
/* Stages the static I value (full scale 1.0; conversion in the head
 * comment). Nothing is sent until message 1; only a bad handle fails. */
VQCALOUTDSP_API int32_t caloutdsp_setStaticIValue(void* handle, double value);
/* Stages the static Q value, as caloutdsp_setStaticIValue. */
VQCALOUTDSP_API int32_t caloutdsp_setStaticQValue(void* handle, double value);
/* Stages whether the static value is enabled; nothing is sent until
 * message 1. */
VQCALOUTDSP_API int32_t caloutdsp_setStaticIQEnable(void* handle, bool enable);
/* Message 1 sends the staged I, Q and enable flag; message 2 sends the
 * block's second message, whose meaning is the FPGA image's. Any other
 * message is VQ8217HAL_ERROR_INVALID_PARAMETER and sends nothing. */
VQCALOUTDSP_API int32_t caloutdsp_sendMessage(void* handle, int32_t message);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_CALOUTDSP_H */
