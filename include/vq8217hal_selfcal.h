/* The self-calibration family of the vq8217hal library (device context
 * DEVICE_CONTEXT_SELF_CAL): self-test and self-calibration by the
 * device's calibration library, which is loaded at run time on first use and
 * stays loaded.
 *
 *   void* selfcal = NULL;
 *   device_getContext(device, DEVICE_CONTEXT_SELF_CAL, 0, &context);
 *   selfcal_open(NULL, context, &selfcal);
 *   selfcal_selfCalibrate(selfcal, "OnboardClock");
 *
 * Every call runs on a worker thread of the library while the caller waits:
 * up to 10 minutes for the self-test, 4 hours for a calibration, then
 * VQ8217HAL_ERROR_OPERATION_TIMED_OUT (-52007). A calibration library that
 * cannot be loaded answers the loader's failure code;
 * a calibration entry that the library lacks is -52002; a negative result
 * of the library is returned as it is, a positive one is success (0);
 * -52000 memory full, -52003 any other failure. Calls on one handle are
 * serialised: a handle may be used from several threads, one call running
 * at a time.
 *
 * selfcal_intermediateSelfTestDevice stores the self-test result as the
 * status record's code and adds the library's message to the record's
 * elaboration; a failed call is also its return value.
 *
 * Handles: selfcal_open takes the object that device_getContext handed out
 * for DEVICE_CONTEXT_SELF_CAL and stores the same handle value on every open
 * of that object; opening on a NULL object stores a NULL handle and
 * succeeds (every call on it is then -52005). The handle pointer must be
 * non-NULL and hold NULL (else -52005, nothing stored). selfcal_close does
 * nothing to the object. The handle stays valid until the device session
 * that built the object is closed, and is refused (-52005) after that for
 * good.
 *
 * refClock names the reference clock for the calibration library (a
 * NUL-terminated text read during the call; NULL is -52003). */
#ifndef VQ8217HAL_SELFCAL_H
#define VQ8217HAL_SELFCAL_H

#include <stdint.h>

#include "vq8217hal_status.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VQSELFCAL_API __attribute__((visibility("default")))
#else
#define VQSELFCAL_API
#endif

/* Stores the family handle of the self-calibration object context in
 * *handle; reserved is not read. See the file's head for the handle rules. */
VQSELFCAL_API int32_t selfcal_open(void* reserved, void* context, void** handle);
/* Does nothing to the object; nothing is reported. */
VQSELFCAL_API void selfcal_close(void* handle);
/* Runs the device's self-test. The test's result is written into
 * status->code as it is (over whatever code was there) and the library's
 * message added to the elaboration; the return value is 0 unless the call
 * itself failed. A NULL status is -52003. */
VQSELFCAL_API int32_t selfcal_intermediateSelfTestDevice(void* handle, vq8217hal_Status* status);
/* Self-calibrates the device with the reference clock refClock (may be
 * ""). A NULL refClock is -52003, before anything is calibrated (also with
 * a companion LO module); so in the range calibrations below. */
VQSELFCAL_API int32_t selfcal_selfCalibrate(void* handle, const char* refClock);
/* Self-calibrates the device on its own (no reference clock). */
VQSELFCAL_API int32_t selfcal_standaloneSelfCalibrate(void* handle);
/* Self-calibrates the analyzer (ANLZ) or generator (GENR) path over a
 * range. steps and a..d go to the calibration library unchanged (their
 * meaning and units are the library's); iqRate (samples per second) is
 * passed only when useIqRate is not 0. */
VQSELFCAL_API int32_t selfcal_ANLZ_SelfCalibrateRange(void* handle, const char* refClock, int64_t steps,
                                                      int32_t useIqRate, double a, double b, double c, double d,
                                                      double iqRate);
/* As selfcal_ANLZ_SelfCalibrateRange, for the generator path. */
VQSELFCAL_API int32_t selfcal_GENR_SelfCalibrateRange(void* handle, const char* refClock, int64_t steps,
                                                      int32_t useIqRate, double a, double b, double c, double d,
                                                      double iqRate);

/* Aligns the external LO of a daisy chain of LO modules through the group
 * self-calibration library ("vqTRXGroupBSelfCal.dll", loaded for the call).
 * The seven arguments go to the library unchanged; their meaning is the
 * library's (the pointers are the caller's and must stay valid until the
 * call returns). Waits up to 600 s, and after that for the alignment to
 * end, then returns -52007. A negative result of the library is returned,
 * a positive one is success (0); a library that cannot be loaded answers
 * its loader's code. Needs no handle; may be called from any thread. */
VQSELFCAL_API int32_t AlignLODaisyChain8217(uint8_t flag, void* first, void* second, int32_t count, void* third,
                                            double x, double y);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_SELFCAL_H */
