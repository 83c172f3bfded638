/* The IQ power-edge trigger of the data path (device context
 * DEVICE_CONTEXT_IQ_DATA_TRIGGER). The settings are passed to the hardware
 * unchanged.
 *
 * Every function but iqDataTrigger_close returns a status code
 * (vq8217hal_status.h); a null handle or pointer is
 * VQ8217HAL_ERROR_INVALID_PARAMETER. Close does nothing. */
#ifndef VQ8217HAL_IQDATATRIGGER_H
#define VQ8217HAL_IQDATATRIGGER_H

#include <stdint.h>

#include "vq8217hal_fxp.h"
#include "vq8217hal_status.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VQIQDATATRIGGER_API __attribute__((visibility("default")))
#else
#define VQIQDATATRIGGER_API
#endif

/* 24 bytes. */
typedef struct iqDataTrigger_PowerEdgeSettings {
  uint8_t flag;
  uint8_t padding[3];
  uint32_t value;
  vq8217hal_FxpValue level;
} iqDataTrigger_PowerEdgeSettings;

/* *handle must be NULL on entry. */
VQIQDATATRIGGER_API int32_t iqDataTrigger_open(void* reserved, void* context, void** handle);
VQIQDATATRIGGER_API void iqDataTrigger_close(void* handle);
VQIQDATATRIGGER_API int32_t iqDataTrigger_getPowerEdgeFxpConfigs(void* handle, vq8217hal_FxpType* type);
VQIQDATATRIGGER_API int32_t iqDataTrigger_deployPowerEdgeSettings(void* handle,
                                                                  const iqDataTrigger_PowerEdgeSettings* settings);
/* Message 0. */
VQIQDATATRIGGER_API int32_t iqDataTrigger_sendMessage(void* handle, uint32_t message);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_IQDATATRIGGER_H */
