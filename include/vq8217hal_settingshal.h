/* The settings family of the vq8217hal library (device context
 * DEVICE_CONTEXT_LO_SETTINGS): deploys a block of settings data to the
 * companion 8277 LO module and sends the module messages. Data, payload and
 * the five message values go to the module's driver as they are.
 *
 * Without an 8277 LO module the context is NULL: settingsHal_open then
 * leaves the handle NULL, and calls on it report
 * VQ8217HAL_ERROR_INVALID_PARAMETER.
 *
 * Every function takes the caller's status record last and reports into it
 * (an error already there is kept; success leaves it untouched); with a NULL
 * status it does nothing. A NULL data or payload pointer with a non-zero
 * length or size, a length above 0xFFFFFFFF and a null handle are
 * VQ8217HAL_ERROR_INVALID_PARAMETER, tested before anything is sent. The
 * settings object belongs to its device session; settingsHal_close closes
 * only the handle. */
#ifndef VQ8217HAL_SETTINGSHAL_H
#define VQ8217HAL_SETTINGSHAL_H

#include <stdint.h>

#include "vq8217hal_status.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VQSETTINGSHAL_API __attribute__((visibility("default")))
#else
#define VQSETTINGSHAL_API
#endif

/* *handle must be NULL on entry. */
VQSETTINGSHAL_API void settingsHal_open(void* reserved, void* context, void** handle, vq8217hal_Status* status);
VQSETTINGSHAL_API void settingsHal_close(void* handle);
VQSETTINGSHAL_API void settingsHal_deploy(void* handle, const void* data, uint64_t length, vq8217hal_Status* status);
VQSETTINGSHAL_API void settingsHal_sendMessage(void* handle, const void* payload, uint32_t payloadSize, uint32_t a,
                                               uint64_t b, uint32_t c, uint64_t d, uint32_t e,
                                               vq8217hal_Status* status);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_SETTINGSHAL_H */
