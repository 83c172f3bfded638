/* Status codes and the status record of the vq8217hal exported functions.
 *
 * Every exported function answers with a signed 32-bit code: 0 is success, a
 * negative code an error, a positive code a warning. Most families return
 * the code; the families that take a status record (vq8217hal_Status) as
 * their last argument report into it instead, and its JSON text (the
 * "elaboration") says where and why. Besides the program-wide codes below,
 * each family adds its own, and the kernel driver's status is passed
 * through where a header says so.
 *
 * Precedence: a status keeps the first error it receives (a later error or
 * warning does not replace it); a warning yields only to an error; success
 * (0) yields to any code. Each change of code resets the elaboration to
 * "{}" before the new one is written. A caller that reuses a record for a
 * second call must therefore set code back to 0 first, or the second call
 * reports nothing new. */
#ifndef VQ8217HAL_STATUS_H
#define VQ8217HAL_STATUS_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The program-wide codes. */
enum {
  VQ8217HAL_SUCCESS = 0,
  /* A memory allocation failed. */
  VQ8217HAL_ERROR_MEMORY_FULL = -52000,
  /* The operation is not supported by this device or configuration. */
  VQ8217HAL_ERROR_FEATURE_UNSUPPORTED = -52002,
  /* An internal software fault; also the code of any unexpected failure
   * inside the library. */
  VQ8217HAL_ERROR_SOFTWARE_FAULT = -52003,
  /* A JSON member has the wrong type. */
  VQ8217HAL_ERROR_TYPE_MISMATCH = -52004,
  /* An invalid parameter: a value out of range, a NULL handle or pointer, a
   * handle that is closed or was not handed out by the library. */
  VQ8217HAL_ERROR_INVALID_PARAMETER = -52005,
  /* The named resource (device, file, library, name) does not exist. */
  VQ8217HAL_ERROR_RESOURCE_NOT_FOUND = -52006,
  /* A time limit was reached. */
  VQ8217HAL_ERROR_OPERATION_TIMED_OUT = -52007,
  /* An operating-system call failed. */
  VQ8217HAL_ERROR_OS_FAULT = -52008,
  /* A resource was used before it was set up. */
  VQ8217HAL_ERROR_RESOURCE_NOT_INITIALIZED = -52010,
  /* The caller's buffer is too small. */
  VQ8217HAL_ERROR_BUFFER_TOO_SMALL = -52019
};
/* Further program-wide codes without a name here: -52012 end of the stored
 * data, -52013 an object of that name already exists, -52029 a format
 * the translator does not offer (vq8217hal_xlator.h), -52031 the resource
 * is busy, -50003 a selector outside its defined set. The elaboration's
 * members are described in the README ("Status codes and elaborations"),
 * and its dynamic description in vq8217hal_xlator.h. */

/* The status record.
 *
 * The caller owns the record and its buffer. It builds the record as
 * {0, 0, its reallocate callback, NULL} and, when done, frees the buffer by
 * calling its own callback with capacity 0 when json is not NULL (the
 * library may free or replace the buffer during a call, always through the
 * callback, but leaves the last one to the caller). With a NULL reallocate the library reports the code
 * only, without an elaboration.
 *
 * Fields:
 *   code        0 success, negative error, positive warning (see above).
 *   capacity    the size of the json buffer in bytes; 0 when there is none.
 *   reallocate  the caller's callback that sizes the buffer (below).
 *   json        NULL, or a buffer of capacity bytes: NUL-terminated JSON
 *               text (one object; "{}" when empty), then zero bytes, then
 *               the byte 'J' in the last byte (json[capacity - 1]). The
 *               library writes the elaboration into this free room in
 *               place and finds its end by that 'J'.
 *
 * The reallocate callback, reallocate(status, n), as the library calls it:
 *   - n == 0: free the buffer, set status->json to NULL and
 *     status->capacity to 0. The return value is ignored.
 *   - n > 0: the library calls it only when status->capacity < n (n is at
 *     most 0x7FFFFFFF). Give status->json a buffer of at least n bytes, set
 *     status->capacity to its exact size, and lay it out as above: the
 *     current text moved over unchanged (or "{}" when status->json was
 *     NULL), every byte after its NUL zero, and 'J' in the last byte. Return
 *     true. Return false, with the record unchanged, to refuse the size;
 *     the code is then still reported, but the elaboration is left as it
 *     was or comes back as "{}".
 * The library looks for the 'J' by walking the zero bytes after the text,
 * and takes the room it finds before it. A callback that only reallocates
 * (realloc, without moving the 'J' and zeroing the new bytes) leaves the
 * library unable to find the new room: the walk finds the old 'J' with the
 * old room, or no 'J' up to json[capacity - 1], beyond which it does not
 * read, and the library asks again for larger buffers, up to about 1 GiB,
 * until the callback refuses. A callback that returns true without
 * enlarging the buffer is not asked again. Either way, what did not fit is
 * left out: the elaboration keeps what was written before the growth (often
 * just "{}"). A callback that caps its sizes (at a few kilobytes, say)
 * bounds the requests. An elaboration needs a few hundred bytes; every
 * request the library makes is at least 4 bytes and grows by doubling.
 *
 * The library calls the callback only while a call that was given the
 * record is running (not necessarily on the caller's thread where a family
 * says it works on one of its own). One record serves one call at a time. */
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
