/* The IQ manipulation block (device context DEVICE_CONTEXT_IQ_MANIPULATION):
 * IQ routing, IQ channel configuration and scaling by two. The values are
 * passed to the hardware unchanged, with no range test; what they select is
 * the driver's. Requests carry instance 0 on an acquisition session and 1 on
 * any other.
 *
 *   void* manip = NULL;
 *   device_getContext(device, DEVICE_CONTEXT_IQ_MANIPULATION, 0, &context);
 *   iqmanip_open(NULL, context, &manip);
 *   iqmanip_programScaleDataByTwo(manip, 1);
 *
 * Handles: iqmanip_open takes the object that device_getContext handed out
 * for DEVICE_CONTEXT_IQ_MANIPULATION and stores the handle in *handle; every
 * open of one object stores the same handle value. Opening on a NULL object
 * stores a NULL handle and succeeds; every call on it is then
 * VQ8217HAL_ERROR_INVALID_PARAMETER. The handle pointer must be non-NULL and
 * hold NULL, and the object must be one the library handed out (else
 * VQ8217HAL_ERROR_INVALID_PARAMETER, nothing stored). iqmanip_close does
 * nothing to the object. The handle stays valid until the device session that
 * built the object is closed, and is refused
 * (VQ8217HAL_ERROR_INVALID_PARAMETER) after that for good.
 *
 * Codes: every function but iqmanip_close returns a status code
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

/* Opens a handle on the block (handle rules in the head comment). reserved
 * is not used; context is what device_getContext gave for
 * DEVICE_CONTEXT_IQ_MANIPULATION; *handle must be NULL on entry and receives the
 * handle. Returns 0 or VQ8217HAL_ERROR_INVALID_PARAMETER. */
VQIQMANIP_API int32_t iqmanip_open(void* reserved, void* context, void** handle);
/* Does nothing: the block stays with its device session. Reports nothing. */
VQIQMANIP_API void iqmanip_close(void* handle);
/* Sends the IQ routing, two values as they are. */
VQIQMANIP_API int32_t iqmanip_programIQRouting(void* handle, int32_t first, int32_t second);
/* Sends the IQ channel configuration, two values as they are. */
VQIQMANIP_API int32_t iqmanip_programIQChannelConfiguration(void* handle, int32_t first, int32_t second);
/* Sends whether the data is scaled by two; the byte goes as it is (2 is
 * sent as 2). */
VQIQMANIP_API int32_t iqmanip_programScaleDataByTwo(void* handle, uint8_t flag);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_IQMANIP_H */
