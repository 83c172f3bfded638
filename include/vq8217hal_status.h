/* Status codes and the status record of the vq8217hal exported functions.
 *
 * Every exported function answers with a signed 32-bit code: 0 is success, a
 * negative code an error, a positive code a warning. The families that take a
 * status record as their last argument report into it instead; its JSON text
 * ("elaboration") says where and why. */
#ifndef VQ8217HAL_STATUS_H
#define VQ8217HAL_STATUS_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  VQ8217HAL_SUCCESS = 0,
  VQ8217HAL_ERROR_MEMORY_FULL = -52000,
  VQ8217HAL_ERROR_FEATURE_UNSUPPORTED = -52002,
  VQ8217HAL_ERROR_SOFTWARE_FAULT = -52003,
  VQ8217HAL_ERROR_TYPE_MISMATCH = -52004,
  VQ8217HAL_ERROR_INVALID_PARAMETER = -52005,
  VQ8217HAL_ERROR_RESOURCE_NOT_FOUND = -52006,
  VQ8217HAL_ERROR_OPERATION_TIMED_OUT = -52007,
  VQ8217HAL_ERROR_OS_FAULT = -52008,
  VQ8217HAL_ERROR_RESOURCE_NOT_INITIALIZED = -52010,
  VQ8217HAL_ERROR_BUFFER_TOO_SMALL = -52019
};

/* The status record. A caller builds it as {0, 0, its reallocate callback,
 * NULL}; the callback sizes the JSON buffer (capacity 0 frees it). The buffer
 * ends in the byte 'J'; the text before it is NUL-terminated JSON. */
typedef struct vq8217hal_Status vq8217hal_Status;
struct vq8217hal_Status {
  int32_t code;
  uint32_t capacity;
  bool (*reallocate)(vq8217hal_Status* status, uint32_t capacity);
  char* json;
};

#ifdef __cplusplus
}
#endif

#endif
