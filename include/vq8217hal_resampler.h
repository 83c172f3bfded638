/* The resampler of the data path (device context DEVICE_CONTEXT_RESAMPLER):
 * its type, direction, fixed-point formats and supported factors, and the
 * rate, factor, exponent and delay deployments, passed unchanged.
 *
 * A device whose resampler type is 0 has none: every function but
 * resampler_getType then succeeds without effect, leaving outputs as they
 * were.
 *
 * Every function but resampler_close returns a status code
 * (vq8217hal_status.h); a null handle or pointer is
 * VQ8217HAL_ERROR_INVALID_PARAMETER. Close does nothing. */
#ifndef VQ8217HAL_RESAMPLER_H
#define VQ8217HAL_RESAMPLER_H

#include <stdint.h>

#include "vq8217hal_fxp.h"
#include "vq8217hal_status.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VQRESAMPLER_API __attribute__((visibility("default")))
#else
#define VQRESAMPLER_API
#endif

/* Three values in the hardware's order. */
typedef struct resampler_IntegerFactorRange {
  uint64_t values[3];
} resampler_IntegerFactorRange;

/* Four values in the hardware's order. */
typedef struct resampler_IntegerPowerRange {
  uint16_t values[4];
} resampler_IntegerPowerRange;

typedef struct resampler_RationalFactor {
  uint32_t terms[2];
} resampler_RationalFactor;

/* *handle must be NULL on entry. */
VQRESAMPLER_API int32_t resampler_open(void* reserved, void* context, void** handle);
VQRESAMPLER_API void resampler_close(void* handle);
VQRESAMPLER_API int32_t resampler_getType(void* handle, int32_t* type);
VQRESAMPLER_API int32_t resampler_getFractionalResampleRateFxpConfig(void* handle, vq8217hal_FxpType* type);
VQRESAMPLER_API int32_t resampler_getIntegerFactorSupportedRange(void* handle, resampler_IntegerFactorRange* range);
VQRESAMPLER_API int32_t resampler_getIntegerPowerSupportedRange(void* handle, resampler_IntegerPowerRange* range);
/* The hardware fills the array (of capacity elements) and *count. The array
 * goes to the driver as it is, NULL too: the driver checks its address. */
VQRESAMPLER_API int32_t resampler_getSupportedRatios(void* handle, void* ratios, uint32_t capacity,
                                                     uint32_t* count);
VQRESAMPLER_API int32_t resampler_getFractionalInputSampleDelayFxpConfig(void* handle, vq8217hal_FxpType* type);
VQRESAMPLER_API int32_t resampler_getResamplerDirection(void* handle, int32_t* direction);
VQRESAMPLER_API int32_t resampler_deployFractionalResampleRate(void* handle, const vq8217hal_FxpValue* rate);
VQRESAMPLER_API int32_t resampler_deployIntegerResampleFactor(void* handle, uint64_t factor);
VQRESAMPLER_API int32_t resampler_deployIntegerPowerExponent(void* handle, uint16_t exponent);
VQRESAMPLER_API int32_t resampler_deployRationalResampleFactor(void* handle, const resampler_RationalFactor* factor);
VQRESAMPLER_API int32_t resampler_deployFractionalInputSampleDelay(void* handle, const vq8217hal_FxpValue* delay);
/* Message 1. */
VQRESAMPLER_API int32_t resampler_sendMessage(void* handle, int32_t message);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_RESAMPLER_H */
