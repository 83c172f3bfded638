/* The IQ impairments block of the data path (device context
 * DEVICE_CONTEXT_IMPAIRMENTS): eight fixed-point settings in the eight types
 * the hardware reports, passed to it unchanged.
 *
 * Every function but impairments_close returns a status code
 * (vq8217hal_status.h); a null handle or pointer is
 * VQ8217HAL_ERROR_INVALID_PARAMETER. Close does nothing. */
#ifndef VQ8217HAL_IMPAIRMENTS_H
#define VQ8217HAL_IMPAIRMENTS_H

#include <stdint.h>

#include "vq8217hal_fxp.h"
#include "vq8217hal_status.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VQIMPAIRMENTS_API __attribute__((visibility("default")))
#else
#define VQIMPAIRMENTS_API
#endif

typedef struct impairments_FxpConfigs {
  vq8217hal_FxpType types[8];
} impairments_FxpConfigs;

typedef struct impairments_ImpairmentsSettings {
  vq8217hal_FxpValue values[8];
} impairments_ImpairmentsSettings;

/* *handle must be NULL on entry. */
VQIMPAIRMENTS_API int32_t impairments_open(void* reserved, void* context, void** handle);
VQIMPAIRMENTS_API void impairments_close(void* handle);
VQIMPAIRMENTS_API int32_t impairments_getFxpConfigs(void* handle, impairments_FxpConfigs* configs);
VQIMPAIRMENTS_API int32_t impairments_deployImpairmentsSettings(void* handle,
                                                                const impairments_ImpairmentsSettings* settings);
/* Message 1. */
VQIMPAIRMENTS_API int32_t impairments_sendMessage(void* handle, uint32_t message);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_IMPAIRMENTS_H */
