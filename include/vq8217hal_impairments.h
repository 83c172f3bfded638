/* The IQ impairments block of the data path (device context
 * DEVICE_CONTEXT_IMPAIRMENTS): eight fixed-point settings in the eight types
 * the hardware reports.
 *
 *   void* imp = NULL;
 *   device_getContext(device, DEVICE_CONTEXT_IMPAIRMENTS, 0, &context);
 *   impairments_open(NULL, context, &imp);
 *   impairments_getFxpConfigs(imp, &types);
 *   impairments_deployImpairmentsSettings(imp, &settings);
 *   impairments_sendMessage(imp, 1);
 *
 * The host makes the values in the reported types (vq8217hal_fxp.h); the
 * library passes them to the hardware unchanged.
 *
 * Handles: impairments_open takes the object that device_getContext handed
 * out for DEVICE_CONTEXT_IMPAIRMENTS and stores the handle in *handle; every
 * open of one object stores the same handle value. Opening on a NULL object
 * stores a NULL handle and succeeds; every call on it is then
 * VQ8217HAL_ERROR_INVALID_PARAMETER. The handle pointer must be non-NULL and
 * hold NULL, and the object must be one the library handed out (else
 * VQ8217HAL_ERROR_INVALID_PARAMETER, nothing stored). impairments_close does
 * nothing to the object. The handle stays valid until the device session that
 * built the object is closed, and is refused
 * (VQ8217HAL_ERROR_INVALID_PARAMETER) after that for good.
 *
 * Codes: every function but impairments_close returns a status code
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

/* The eight settings' fixed-point types, read from the hardware when the
 * block was built. Which impairment each position sets is the
 * driver's. */
typedef struct impairments_FxpConfigs {
  vq8217hal_FxpType types[8];
} impairments_FxpConfigs;

/* The eight settings, values[k] in the type of types[k]; their scale and
 * meaning are the FPGA image's. */
typedef struct impairments_ImpairmentsSettings {
  vq8217hal_FxpValue values[8];
} impairments_ImpairmentsSettings;

/* Opens a handle on the block (handle rules in the head comment). reserved
 * is not used; context is what device_getContext gave for
 * DEVICE_CONTEXT_IMPAIRMENTS; *handle must be NULL on entry and receives the
 * handle. Returns 0 or VQ8217HAL_ERROR_INVALID_PARAMETER. */
VQIMPAIRMENTS_API int32_t impairments_open(void* reserved, void* context, void** handle);
/* Does nothing: the block stays with its device session. Reports nothing. */
VQIMPAIRMENTS_API void impairments_close(void* handle);
/* Writes the eight types, read when the block was built, into the caller's
 * *configs; no kernel request. */
VQIMPAIRMENTS_API int32_t impairments_getFxpConfigs(void* handle, impairments_FxpConfigs* configs);
/* Sends the eight values as they are; *settings is read during the call
 * only. */
VQIMPAIRMENTS_API int32_t impairments_deployImpairmentsSettings(void* handle,
                                                                const impairments_ImpairmentsSettings* settings);
/* Sends message 1 to the block; its meaning is the FPGA image's. Any other
 * message is VQ8217HAL_ERROR_INVALID_PARAMETER and sends nothing. */
VQIMPAIRMENTS_API int32_t impairments_sendMessage(void* handle, uint32_t message);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_IMPAIRMENTS_H */
