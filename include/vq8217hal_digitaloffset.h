/* The digital IQ offset block of the data path (device context
 * DEVICE_CONTEXT_DIGITAL_OFFSET; DEVICE_CONTEXT_DEFAULT_DIGITAL_OFFSET gives
 * an offset object without hardware).
 *
 *   void* offset = NULL;
 *   device_getContext(device, DEVICE_CONTEXT_DIGITAL_OFFSET, 0, &context);
 *   digitaloffset_open(NULL, context, &offset);
 *   digitaloffset_getTraits(offset, &traits);
 *   digitaloffset_deployOffsetSettings(offset, &settings);
 *   digitaloffset_sendMessage(offset, 1);
 *
 * The host makes the offset values in the types the block reports
 * (vq8217hal_fxp.h); the library passes them to the hardware unchanged. Where
 * the device has no offset block (and for
 * DEVICE_CONTEXT_DEFAULT_DIGITAL_OFFSET), the object has no hardware: its
 * traits say hardwarePresent 0, its types are {signed, 18, 1} and {unsigned,
 * 0, 0}, and deploys and message 1 succeed without reaching any hardware.
 *
 * Handles: digitaloffset_open takes the object that device_getContext handed
 * out for DEVICE_CONTEXT_DIGITAL_OFFSET or
 * DEVICE_CONTEXT_DEFAULT_DIGITAL_OFFSET and stores the handle in *handle;
 * every open of one object stores the same handle value. Opening on a NULL
 * object stores a NULL handle and succeeds; every call on it is then
 * VQ8217HAL_ERROR_INVALID_PARAMETER. The handle pointer must be non-NULL and
 * hold NULL, and the object must be one the library handed out (else
 * VQ8217HAL_ERROR_INVALID_PARAMETER, nothing stored). digitaloffset_close
 * does nothing to the object. The handle stays valid until the device session
 * that built the object is closed, and is refused
 * (VQ8217HAL_ERROR_INVALID_PARAMETER) after that for good.
 *
 * Codes: every function but digitaloffset_close returns a status code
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

/* The fixed-point types of the two offset settings, read from the hardware
 * when the block was first asked for. Which offset each one sets is the
 * driver's. */
typedef struct digitaloffset_FxpConfigs {
  vq8217hal_FxpType types[2];
} digitaloffset_FxpConfigs;

/* The two offset settings, values[k] in the type of types[k]; their scale
 * is the type's, full scale as the FPGA image defines it. */
typedef struct digitaloffset_OffsetSettings {
  vq8217hal_FxpValue values[2];
} digitaloffset_OffsetSettings;

/* The block's traits (12 bytes): its two types and hardwarePresent, 1 when
 * the block exists, 0 for an object without hardware. */
typedef struct digitaloffset_Traits {
  digitaloffset_FxpConfigs fxpConfigs;
  uint32_t hardwarePresent;
} digitaloffset_Traits;

/* Opens a handle on the block (handle rules in the head comment). reserved
 * is not used; context is what device_getContext gave for
 * DEVICE_CONTEXT_DIGITAL_OFFSET or
 * DEVICE_CONTEXT_DEFAULT_DIGITAL_OFFSET; *handle must be NULL on entry and receives the
 * handle. Returns 0 or VQ8217HAL_ERROR_INVALID_PARAMETER. */
VQDIGITALOFFSET_API int32_t digitaloffset_open(void* reserved, void* context, void** handle);
/* Does nothing: the block stays with its device session. Reports nothing. */
VQDIGITALOFFSET_API void digitaloffset_close(void* handle);
/* Writes the two types into the caller's *configs; no kernel request. */
VQDIGITALOFFSET_API int32_t digitaloffset_getFxpConfigs(void* handle, digitaloffset_FxpConfigs* configs);
/* Writes the types and hardwarePresent into the caller's *traits; no kernel
 * request. */
VQDIGITALOFFSET_API int32_t digitaloffset_getTraits(void* handle, digitaloffset_Traits* traits);
/* Sends the two values to the block as they are (nothing without
 * hardware); the caller's record is read during the call only. */
VQDIGITALOFFSET_API int32_t digitaloffset_deployOffsetSettings(void* handle,
                                                               const digitaloffset_OffsetSettings* settings);
/* Sends message 1 to the block (nothing without hardware); its meaning is
 * the FPGA image's. Any other message is VQ8217HAL_ERROR_INVALID_PARAMETER,
 * also without hardware. VQ8217HAL_ERROR_RESOURCE_NOT_INITIALIZED (-52010)
 * when the block's control could not be set up. */
VQDIGITALOFFSET_API int32_t digitaloffset_sendMessage(void* handle, uint32_t message);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_DIGITALOFFSET_H */
