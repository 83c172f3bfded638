/* The digital gain block of the data path (device context
 * DEVICE_CONTEXT_DIGITAL_GAIN; on a generation session the flag of
 * device_getContext selects block 0 or 1, any other flag is
 * VQ8217HAL_ERROR_INVALID_PARAMETER, and on an acquisition session the flag
 * must be 0).
 *
 *   void* gain = NULL;
 *   device_getContext(device, DEVICE_CONTEXT_DIGITAL_GAIN, 0, &context);
 *   digitalgain_open(NULL, context, &gain);
 *   digitalgain_getFxpConfigs(gain, &types);    types the hardware reported
 *   digitalgain_deployGainSettings(gain, &settings);
 *   digitalgain_sendMessage(gain, 1);
 *
 * The host makes the gain values in the types the block reports
 * (vq8217hal_fxp.h); the library passes them to the hardware unchanged and
 * does no arithmetic on them. Each call is one kernel request.
 *
 * Handles: digitalgain_open takes the object that device_getContext handed
 * out for DEVICE_CONTEXT_DIGITAL_GAIN and stores the handle in *handle; every
 * open of one object stores the same handle value. Opening on a NULL object
 * stores a NULL handle and succeeds; every call on it is then
 * VQ8217HAL_ERROR_INVALID_PARAMETER. The handle pointer must be non-NULL and
 * hold NULL, and the object must be one the library handed out (else
 * VQ8217HAL_ERROR_INVALID_PARAMETER, nothing stored). digitalgain_close does
 * nothing to the object. The handle stays valid until the device session that
 * built the object is closed, and is refused
 * (VQ8217HAL_ERROR_INVALID_PARAMETER) after that for good.
 *
 * Codes: every function but digitalgain_close returns a status code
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

/* The fixed-point types of the two gain settings, as the hardware reports
 * them (read when the block was first asked for). Which gain each one
 * sets is the driver's. */
typedef struct digitalgain_FxpConfigs {
  vq8217hal_FxpType types[2];
} digitalgain_FxpConfigs;

/* The two gain settings, values[k] in the type of types[k] of
 * digitalgain_FxpConfigs. Their scale is the type's (value = bits x
 * 2^(integerWordLength - wordLength)); what a value does to the signal is
 * the FPGA image's. */
typedef struct digitalgain_GainSettings {
  vq8217hal_FxpValue values[2];
} digitalgain_GainSettings;

/* Opens a handle on the block (handle rules in the head comment). reserved
 * is not used; context is what device_getContext gave for
 * DEVICE_CONTEXT_DIGITAL_GAIN; *handle must be NULL on entry and receives the
 * handle. Returns 0 or VQ8217HAL_ERROR_INVALID_PARAMETER. */
VQDIGITALGAIN_API int32_t digitalgain_open(void* reserved, void* context, void** handle);
/* Does nothing: the block stays with its device session. Reports nothing. */
VQDIGITALGAIN_API void digitalgain_close(void* handle);
/* Writes the two types, read when the block was built, into the caller's
 * *configs; no kernel request. */
VQDIGITALGAIN_API int32_t digitalgain_getFxpConfigs(void* handle, digitalgain_FxpConfigs* configs);
/* Sends the two values to the block as they are; the caller's record is
 * read during the call only. They take effect as the block's messages
 * decide (digitalgain_sendMessage). */
VQDIGITALGAIN_API int32_t digitalgain_deployGainSettings(void* handle, const digitalgain_GainSettings* settings);
/* Sends message 1 or 2 to the block; their meaning is the FPGA image's.
 * Any other message is VQ8217HAL_ERROR_INVALID_PARAMETER and sends nothing. */
VQDIGITALGAIN_API int32_t digitalgain_sendMessage(void* handle, uint32_t message);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_DIGITALGAIN_H */
