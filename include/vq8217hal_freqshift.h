/* The frequency shift and phase of the data path (device context
 * DEVICE_CONTEXT_FREQ_SHIFT). The types are asked of the hardware on every
 * call; the values are passed to it unchanged.
 *
 * Every function but freqshift_close returns a status code
 * (vq8217hal_status.h); a null handle or pointer is
 * VQ8217HAL_ERROR_INVALID_PARAMETER. Close does nothing. */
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

/* *handle must be NULL on entry. */
VQFREQSHIFT_API int32_t freqshift_open(void* reserved, void* context, void** handle);
VQFREQSHIFT_API void freqshift_close(void* handle);
VQFREQSHIFT_API int32_t freqshift_getFrequencyShiftFxpConfig(void* handle, vq8217hal_FxpType* type);
VQFREQSHIFT_API int32_t freqshift_getPhaseFxpConfig(void* handle, vq8217hal_FxpType* type);
VQFREQSHIFT_API int32_t freqshift_deployFrequencyShift(void* handle, const vq8217hal_FxpValue* value);
VQFREQSHIFT_API int32_t freqshift_deployPhase(void* handle, const vq8217hal_FxpValue* value);
/* Message 1. */
VQFREQSHIFT_API int32_t freqshift_sendMessage(void* handle, uint32_t message);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_FREQSHIFT_H */
