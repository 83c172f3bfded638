/* The digital gain block of the data path (device context
 * DEVICE_CONTEXT_DIGITAL_GAIN; on a generation session the context's flag
 * selects block 0 or 1).
 *
 *   void* gain = NULL;
 *   device_getContext(device, DEVICE_CONTEXT_DIGITAL_GAIN, 0, &context);
 *   digitalgain_open(NULL, context, &gain);
 *   digitalgain_getFxpConfigs(gain, &types);    types the hardware reported
 *   digitalgain_deployGainSettings(gain, &settings);
 *   digitalgain_sendMessage(gain, 1);
 *
 * The settings are passed to the hardware unchanged. Every function but
 * digitalgain_close returns a status code (vq8217hal_status.h); a null handle
 * or pointer is VQ8217HAL_ERROR_INVALID_PARAMETER. The block belongs to its
 * device session: close does nothing. */
#ifndef VQ8217HAL_DIGITALGAIN_H
#define VQ8217HAL_DIGITALGAIN_H

#include <stdint.h>

#include "vq8217hal_fxp.h"
#include "vq8217hal_status.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VQDIGITALGAIN_API __attribute__((visibility("default")))
#else
#define VQDIGITALGAIN_API
#endif

typedef struct digitalgain_FxpConfigs {
  vq8217hal_FxpType types[2];
} digitalgain_FxpConfigs;

typedef struct digitalgain_GainSettings {
  vq8217hal_FxpValue values[2];
} digitalgain_GainSettings;

/* *handle must be NULL on entry. */
VQDIGITALGAIN_API int32_t digitalgain_open(void* reserved, void* context, void** handle);
VQDIGITALGAIN_API void digitalgain_close(void* handle);
VQDIGITALGAIN_API int32_t digitalgain_getFxpConfigs(void* handle, digitalgain_FxpConfigs* configs);
VQDIGITALGAIN_API int32_t digitalgain_deployGainSettings(void* handle, const digitalgain_GainSettings* settings);
/* Messages 1 and 2. */
VQDIGITALGAIN_API int32_t digitalgain_sendMessage(void* handle, uint32_t message);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_DIGITALGAIN_H */
