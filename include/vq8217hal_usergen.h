/* User generation: start, stop and poll a generation that the kernel driver
 * runs on its own, on the device interface named by the options.
 *
 * usergen_open takes an options JSON text with the string member
 * "deviceInterfacePath" (the device file), a second text that must be NULL
 * or empty, and the handle out (left as it was on an argument error, NULL
 * on any other failure). Every function but usergen_close returns a status
 * code (vq8217hal_status.h); a kernel status is returned unchanged, warnings
 * included. A NULL handle or pointer is VQ8217HAL_ERROR_INVALID_PARAMETER
 * and sends nothing. */
#ifndef VQ8217HAL_USERGEN_H
#define VQ8217HAL_USERGEN_H

#include <stdint.h>

#include "vq8217hal_status.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VQUSERGEN_API __attribute__((visibility("default")))
#else
#define VQUSERGEN_API
#endif

VQUSERGEN_API int32_t usergen_open(const char* options, const char* reserved, void** handle);
/* Closes the device file; a NULL handle does nothing. */
VQUSERGEN_API void usergen_close(void* handle);
VQUSERGEN_API int32_t usergen_initiate(void* handle);
VQUSERGEN_API int32_t usergen_abort(void* handle);
/* Both values travel to the driver and come back with its answers. */
VQUSERGEN_API int32_t usergen_checkGenerationStatus(void* handle, int32_t* first, int32_t* second);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_USERGEN_H */
