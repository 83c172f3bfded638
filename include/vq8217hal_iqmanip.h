/* The IQ manipulation block (device context DEVICE_CONTEXT_IQ_MANIPULATION):
 * IQ routing, IQ channel configuration and scaling by two. The values are
 * passed to the hardware unchanged.
 *
 * Every function but iqmanip_close returns a status code
 * (vq8217hal_status.h); a null handle is VQ8217HAL_ERROR_INVALID_PARAMETER.
 * Close does nothing. */
#ifndef VQ8217HAL_IQMANIP_H
#define VQ8217HAL_IQMANIP_H

#include <stdint.h>

#include "vq8217hal_status.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VQIQMANIP_API __attribute__((visibility("default")))
#else
#define VQIQMANIP_API
#endif

/* *handle must be NULL on entry. */
VQIQMANIP_API int32_t iqmanip_open(void* reserved, void* context, void** handle);
VQIQMANIP_API void iqmanip_close(void* handle);
VQIQMANIP_API int32_t iqmanip_programIQRouting(void* handle, int32_t first, int32_t second);
VQIQMANIP_API int32_t iqmanip_programIQChannelConfiguration(void* handle, int32_t first, int32_t second);
VQIQMANIP_API int32_t iqmanip_programScaleDataByTwo(void* handle, uint8_t flag);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_IQMANIP_H */
