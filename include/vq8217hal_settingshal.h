/* The settings family of the vq8217hal library (device context
 * DEVICE_CONTEXT_LO_SETTINGS): deploys a block of settings data to the
 * companion 8277 LO module and sends the module messages. Data, payload and
 * the five message values go to the module's driver as they are; their layout
 * and meaning are the module driver's.
 *
 *   void* settings = NULL;
 *   vq8217hal_Status status = {0, 0, reallocate, NULL};
 *   device_getContext(device, DEVICE_CONTEXT_LO_SETTINGS, 0, &context);
 *   settingsHal_open(NULL, context, &settings, &status);
 *   settingsHal_deploy(settings, data, length, &status);
 *
 * Without an 8277 LO module the context is NULL: settingsHal_open then stores
 * a NULL handle, and calls on it report VQ8217HAL_ERROR_INVALID_PARAMETER.
 *
 * Handles: settingsHal_open takes the object that device_getContext handed
 * out for DEVICE_CONTEXT_LO_SETTINGS and stores the handle in *handle; every
 * open of one object stores the same handle value. Opening on a NULL object
 * stores a NULL handle and succeeds; every call on it is then
 * VQ8217HAL_ERROR_INVALID_PARAMETER. The handle pointer must be non-NULL and
 * hold NULL, and the object must be one the library handed out (else
 * VQ8217HAL_ERROR_INVALID_PARAMETER, nothing stored). settingsHal_close does
 * nothing to the object. The handle stays valid until the device session that
 * built the object is closed, and is refused
 * (VQ8217HAL_ERROR_INVALID_PARAMETER) after that for good.
 *
 * Status: every function but settingsHal_close takes the caller's status
 * record last and reports into it; with a NULL status it does nothing at all.
 * Success leaves the status untouched, and an error already there is kept.
 * The codes: VQ8217HAL_ERROR_INVALID_PARAMETER (-52005) for a NULL data or
 * payload pointer with a non-zero length or size, a length above 0xFFFFFFFF,
 * and a bad handle, tested in that order before anything is sent;
 * VQ8217HAL_ERROR_RESOURCE_NOT_FOUND (-52006) when the object has no module
 * driver to reach; VQ8217HAL_ERROR_MEMORY_FULL (-52000);
 * VQ8217HAL_ERROR_SOFTWARE_FAULT (-52003) for an internal fault; and a
 * negative status of the module's driver, with its elaboration. Driver
 * warnings are dropped.
 *
 * Threads: the object takes no lock and starts no thread; every call runs on
 * the caller's thread. One handle serves one thread at a time. A call that is
 * running when its device session is closed on another thread completes; the
 * handle is refused after. */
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

/* Opens a handle on the settings object (handle rules in the head
 * comment). reserved is not used; context is what device_getContext gave
 * for DEVICE_CONTEXT_LO_SETTINGS (NULL without an 8277 module); *handle
 * must be NULL on entry and receives the handle. */
VQSETTINGSHAL_API void settingsHal_open(void* reserved, void* context, void** handle, vq8217hal_Status* status);
/* Does nothing: the object stays with its device session. Takes no status
 * and reports nothing. */
VQSETTINGSHAL_API void settingsHal_close(void* handle);
/* Sends length bytes of settings data to the module in one request; the
 * request carries the low 32 bits of length. data is the caller's, read
 * during the call only; it may be NULL when length is 0 (the request is then
 * sent with no data). */
VQSETTINGSHAL_API void settingsHal_deploy(void* handle, const void* data, uint64_t length, vq8217hal_Status* status);
/* Sends the module one message: payloadSize bytes at payload (the
 * caller's, read during the call only; NULL allowed with size 0) and the
 * five values a to e, all as they are. */
VQSETTINGSHAL_API void settingsHal_sendMessage(void* handle, const void* payload, uint32_t payloadSize, uint32_t a,
                                               uint64_t b, uint32_t c, uint64_t d, uint32_t e,
                                               vq8217hal_Status* status);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_SETTINGSHAL_H */
