/* User generation: start, stop and poll a generation that the kernel driver
 * runs on its own, on the device interface named by the options.
 *
 *   void* gen = NULL;
 *   int32_t code = usergen_open("{\"deviceInterfacePath\": \"...\"}", NULL, &gen);
 *   code = usergen_initiate(gen);
 *   ...
 *   usergen_close(gen);
 *
 * Every function but usergen_close returns a status code
 * (vq8217hal_status.h): 0, the kernel driver's status unchanged (warnings,
 * positive, included), the operating system's error for a device file that
 * cannot be opened, VQ8217HAL_ERROR_MEMORY_FULL (-52000), or
 * VQ8217HAL_ERROR_INVALID_PARAMETER (-52005) for a NULL, closed or foreign
 * handle or a NULL pointer, before anything is sent.
 *
 * The handle owns its open device file: it is valid from usergen_open to
 * usergen_close and refused (-52005) after that. Each call sends one
 * request; a handle serves one thread at a time. */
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

/* Opens the device file named by the string member "deviceInterfacePath"
 * of the options JSON text (the member name is compared case-sensitively)
 * and stores the new handle in *handle. reserved must be NULL or "". A NULL
 * handle pointer, a NULL or empty options text or a non-empty reserved text
 * is -52005 with *handle left as it was; options that do not parse or lack
 * the member are -52005 with *handle NULL; a failure to open the file
 * leaves *handle NULL. */
VQUSERGEN_API int32_t usergen_open(const char* options, const char* reserved, void** handle);
/* Closes the device file and ends the handle; a NULL, closed or foreign
 * handle does nothing. */
VQUSERGEN_API void usergen_close(void* handle);
/* Asks the driver to start its generation. */
VQUSERGEN_API int32_t usergen_initiate(void* handle);
/* Asks the driver to stop its generation. */
VQUSERGEN_API int32_t usergen_abort(void* handle);
/* Asks the driver for the generation's status. Both values (caller's,
 * non-NULL) are sent to the driver as they are and replaced by its answers;
 * their meaning is the driver's. */
VQUSERGEN_API int32_t usergen_checkGenerationStatus(void* handle, int32_t* first, int32_t* second);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_USERGEN_H */
