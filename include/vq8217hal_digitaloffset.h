/* The digital IQ offset block of the data path (device context
 * DEVICE_CONTEXT_DIGITAL_OFFSET; DEVICE_CONTEXT_DEFAULT_DIGITAL_OFFSET gives
 * an offset without hardware).
 *
 * Where the device has no offset block, the object has no hardware: its
 * traits say hardwarePresent 0, its types are {signed, 18, 1} and
 * {unsigned, 0, 0}, and deploys and message 1 succeed without reaching any
 * hardware.
 *
 * Every function but digitaloffset_close returns a status code
 * (vq8217hal_status.h); a null handle or pointer is
 * VQ8217HAL_ERROR_INVALID_PARAMETER. Close does nothing. */
#ifndef VQ8217HAL_DIGITALOFFSET_H
#define VQ8217HAL_DIGITALOFFSET_H

#include <stdint.h>

#include "vq8217hal_fxp.h"
#include "vq8217hal_status.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VQDIGITALOFFSET_API __attribute__((visibility("default")))
#else
#define VQDIGITALOFFSET_API
#endif

typedef struct digitaloffset_FxpConfigs {
  vq8217hal_FxpType types[2];
} digitaloffset_FxpConfigs;

typedef struct digitaloffset_OffsetSettings {
  vq8217hal_FxpValue values[2];
} digitaloffset_OffsetSettings;

/* 12 bytes. */
typedef struct digitaloffset_Traits {
  digitaloffset_FxpConfigs fxpConfigs;
  uint32_t hardwarePresent;
} digitaloffset_Traits;

/* *handle must be NULL on entry. */
VQDIGITALOFFSET_API int32_t digitaloffset_open(void* reserved, void* context, void** handle);
VQDIGITALOFFSET_API void digitaloffset_close(void* handle);
VQDIGITALOFFSET_API int32_t digitaloffset_getFxpConfigs(void* handle, digitaloffset_FxpConfigs* configs);
VQDIGITALOFFSET_API int32_t digitaloffset_getTraits(void* handle, digitaloffset_Traits* traits);
VQDIGITALOFFSET_API int32_t digitaloffset_deployOffsetSettings(void* handle,
                                                               const digitaloffset_OffsetSettings* settings);
/* Message 1. */
VQDIGITALOFFSET_API int32_t digitaloffset_sendMessage(void* handle, uint32_t message);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_DIGITALOFFSET_H */
