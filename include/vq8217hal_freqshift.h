/* The frequency shift and phase of the data path (device context
 * DEVICE_CONTEXT_FREQ_SHIFT).
 *
 *   void* shift = NULL;
 *   device_getContext(device, DEVICE_CONTEXT_FREQ_SHIFT, 0, &context);
 *   freqshift_open(NULL, context, &shift);
 *   freqshift_getFrequencyShiftFxpConfig(shift, &type);
 *   freqshift_deployFrequencyShift(shift, &value);   value made in that type
 *   freqshift_sendMessage(shift, 1);
 *
 * The two types are asked of the hardware on every call; the host makes the
 * values in them (vq8217hal_fxp.h) and the library passes them to the
 * hardware unchanged. The unit of the frequency shift and of the phase (their
 * scale within the type) is the FPGA image's.
 *
 * Handles: freqshift_open takes the object that device_getContext handed out
 * for DEVICE_CONTEXT_FREQ_SHIFT and stores the handle in *handle; every open
 * of one object stores the same handle value. Opening on a NULL object stores
 * a NULL handle and succeeds; every call on it is then
 * VQ8217HAL_ERROR_INVALID_PARAMETER. The handle pointer must be non-NULL and
 * hold NULL, and the object must be one the library handed out (else
 * VQ8217HAL_ERROR_INVALID_PARAMETER, nothing stored). freqshift_close does
 * nothing to the object. The handle stays valid until the device session that
 * built the object is closed, and is refused
 * (VQ8217HAL_ERROR_INVALID_PARAMETER) after that for good.
 *
 * Codes: every function but freqshift_close returns a status code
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
#ifndef VQ8217HAL_FREQSHIFT_H
#define VQ8217HAL_FREQSHIFT_H

#include <stdint.h>

#include "vq8217hal_fxp.h"
#include "vq8217hal_status.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VQFREQSHIFT_API __attribute__((visibility("default")))
#else
#define VQFREQSHIFT_API
#endif

/* Opens a handle on the block (handle rules in the head comment). reserved
 * is not used; context is what device_getContext gave for
 * DEVICE_CONTEXT_FREQ_SHIFT; *handle must be NULL on entry and receives the
 * handle. Returns 0 or VQ8217HAL_ERROR_INVALID_PARAMETER. */
VQFREQSHIFT_API int32_t freqshift_open(void* reserved, void* context, void** handle);
/* Does nothing: the block stays with its device session. Reports nothing. */
VQFREQSHIFT_API void freqshift_close(void* handle);
/* Asks the hardware for the frequency shift's type and writes it into the
 * caller's *type. */
VQFREQSHIFT_API int32_t freqshift_getFrequencyShiftFxpConfig(void* handle, vq8217hal_FxpType* type);
/* Asks the hardware for the phase's type and writes it into the caller's
 * *type. */
VQFREQSHIFT_API int32_t freqshift_getPhaseFxpConfig(void* handle, vq8217hal_FxpType* type);
/* Sends the frequency shift as it is; *value is read during the call only. */
VQFREQSHIFT_API int32_t freqshift_deployFrequencyShift(void* handle, const vq8217hal_FxpValue* value);
/* Sends the phase as it is; *value is read during the call only. */
VQFREQSHIFT_API int32_t freqshift_deployPhase(void* handle, const vq8217hal_FxpValue* value);
/* Sends message 1 to the block; its meaning is the FPGA image's. Any other
 * message is VQ8217HAL_ERROR_INVALID_PARAMETER and sends nothing. */
VQFREQSHIFT_API int32_t freqshift_sendMessage(void* handle, uint32_t message);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_FREQSHIFT_H */
