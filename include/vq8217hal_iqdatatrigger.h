/* The IQ power-edge trigger of the data path (device context
 * DEVICE_CONTEXT_IQ_DATA_TRIGGER).
 *
 *   void* edge = NULL;
 *   device_getContext(device, DEVICE_CONTEXT_IQ_DATA_TRIGGER, 0, &context);
 *   iqDataTrigger_open(NULL, context, &edge);
 *   iqDataTrigger_getPowerEdgeFxpConfigs(edge, &type);
 *   iqDataTrigger_deployPowerEdgeSettings(edge, &settings);   level in that type
 *   iqDataTrigger_sendMessage(edge, 0);
 *
 * The settings are passed to the hardware unchanged.
 *
 * Handles: iqDataTrigger_open takes the object that device_getContext handed
 * out for DEVICE_CONTEXT_IQ_DATA_TRIGGER and stores the handle in *handle;
 * every open of one object stores the same handle value. Opening on a NULL
 * object stores a NULL handle and succeeds; every call on it is then
 * VQ8217HAL_ERROR_INVALID_PARAMETER. The handle pointer must be non-NULL and
 * hold NULL, and the object must be one the library handed out (else
 * VQ8217HAL_ERROR_INVALID_PARAMETER, nothing stored). iqDataTrigger_close
 * does nothing to the object. The handle stays valid until the device session
 * that built the object is closed, and is refused
 * (VQ8217HAL_ERROR_INVALID_PARAMETER) after that for good.
 *
 * Codes: every function but iqDataTrigger_close returns a status code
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

/* The power-edge settings (24 bytes), sent as they are. What flag and value
 * select is the driver's; the
 * block's own default is flag 1 and value 0. */
typedef struct iqDataTrigger_PowerEdgeSettings {
  uint8_t flag;
  uint8_t padding[3];
  uint32_t value;
  /* The power level, in the type iqDataTrigger_getPowerEdgeFxpConfigs
   * reports; its unit is the FPGA image's. */
  vq8217hal_FxpValue level;
} iqDataTrigger_PowerEdgeSettings;

/* Opens a handle on the block (handle rules in the head comment). reserved
 * is not used; context is what device_getContext gave for
 * DEVICE_CONTEXT_IQ_DATA_TRIGGER; *handle must be NULL on entry and receives the
 * handle. Returns 0 or VQ8217HAL_ERROR_INVALID_PARAMETER. */
VQIQDATATRIGGER_API int32_t iqDataTrigger_open(void* reserved, void* context, void** handle);
/* Does nothing: the block stays with its device session. Reports nothing. */
VQIQDATATRIGGER_API void iqDataTrigger_close(void* handle);
/* Writes the power level's type, read when the block was built, into the
 * caller's *type; no kernel request. */
VQIQDATATRIGGER_API int32_t iqDataTrigger_getPowerEdgeFxpConfigs(void* handle, vq8217hal_FxpType* type);
/* Sends the settings as they are; *settings is read during the call only. */
VQIQDATATRIGGER_API int32_t iqDataTrigger_deployPowerEdgeSettings(void* handle,
                                                                  const iqDataTrigger_PowerEdgeSettings* settings);
/* Sends message 0 to the block (this block's one message is 0, not 1); its
 * meaning is the FPGA image's. Any other message is
 * VQ8217HAL_ERROR_INVALID_PARAMETER and sends nothing. */
VQIQDATATRIGGER_API int32_t iqDataTrigger_sendMessage(void* handle, uint32_t message);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_IQDATATRIGGER_H */
