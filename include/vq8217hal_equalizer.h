/* The equalizer of the data path (device context DEVICE_CONTEXT_EQUALIZER).
 *
 *   void* eq = NULL;
 *   device_getContext(device, DEVICE_CONTEXT_EQUALIZER, 0, &context);
 *   equalizer_open(NULL, context, &eq);
 *   equalizer_deploySettings(eq, 3, coefficients, 1.0);
 *   equalizer_sendMessage(eq, 1);
 *
 * equalizer_deploySettings takes the coefficients and the scalar as doubles
 * and sends them in the fixed-point types the hardware reported when the
 * block was first asked for: each rounded to the nearest value (ties toward
 * plus infinity) and held at the type's largest or smallest value when beyond
 * its range; NaN is sent as 0, plus infinity as the type's largest value,
 * minus infinity as its smallest. The coefficients' scale and what they mean
 * to the filter are the FPGA image's.
 *
 * Handles: equalizer_open takes the object that device_getContext handed out
 * for DEVICE_CONTEXT_EQUALIZER and stores the handle in *handle; every open
 * of one object stores the same handle value. Opening on a NULL object stores
 * a NULL handle and succeeds; every call on it is then
 * VQ8217HAL_ERROR_INVALID_PARAMETER. The handle pointer must be non-NULL and
 * hold NULL, and the object must be one the library handed out (else
 * VQ8217HAL_ERROR_INVALID_PARAMETER, nothing stored). equalizer_close does
 * nothing to the object. The handle stays valid until the device session that
 * built the object is closed, and is refused
 * (VQ8217HAL_ERROR_INVALID_PARAMETER) after that for good.
 *
 * Codes: every function but equalizer_close returns a status code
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
#ifndef VQ8217HAL_EQUALIZER_H
#define VQ8217HAL_EQUALIZER_H

#include <stdint.h>

#include "vq8217hal_status.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VQEQUALIZER_API __attribute__((visibility("default")))
#else
#define VQEQUALIZER_API
#endif

/* The equalizer's traits: 16 bytes as the hardware reports them. The
 * library does not read them; their layout and meaning are the driver's. */
typedef struct equalizer_Traits {
  uint8_t bytes[16];
} equalizer_Traits;

/* Opens a handle on the block (handle rules in the head comment). reserved
 * is not used; context is what device_getContext gave for
 * DEVICE_CONTEXT_EQUALIZER; *handle must be NULL on entry and receives the
 * handle. Returns 0 or VQ8217HAL_ERROR_INVALID_PARAMETER. */
VQEQUALIZER_API int32_t equalizer_open(void* reserved, void* context, void** handle);
/* Does nothing: the block stays with its device session. Reports nothing. */
VQEQUALIZER_API void equalizer_close(void* handle);
/* Asks the hardware for its traits and writes them into the caller's
 * *traits. */
VQEQUALIZER_API int32_t equalizer_getTraits(void* handle, equalizer_Traits* traits);
/* Sends count coefficients and the scalar, converted as the head comment
 * says. coefficients is the caller's array of count doubles, read during
 * the call only. VQ8217HAL_ERROR_INVALID_PARAMETER for a count of 0 or a
 * NULL array, before anything is sent. */
VQEQUALIZER_API int32_t equalizer_deploySettings(void* handle, uint32_t count, const double* coefficients,
                                                 double scalar);
/* Sends the message number to the hardware as it is, with no test; its
 * meaning is the FPGA image's. */
VQEQUALIZER_API int32_t equalizer_sendMessage(void* handle, uint32_t message);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_EQUALIZER_H */
