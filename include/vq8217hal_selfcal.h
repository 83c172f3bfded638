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
 * VQ8217HAL_ERROR_TIMEOUT (-52007). A calibration entry that the library
 * lacks is -52002; a negative result of the library is returned as it is,
 * a positive one is success (0). Calls on one handle are serialised.
 *
 * selfcal_intermediateSelfTestDevice stores the self-test result as the
 * status record's code and adds the library's message to the record's
 * elaboration; a failed call is also its return value.
 *
 * The object belongs to its device session: selfcal_close closes only the
 * handle. A NULL, closed or foreign handle is -52005. */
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

/* *handle must be NULL on entry (else -52005, nothing stored). */
VQSELFCAL_API int32_t selfcal_open(void* reserved, void* context, void** handle);
VQSELFCAL_API void selfcal_close(void* handle);
VQSELFCAL_API int32_t selfcal_intermediateSelfTestDevice(void* handle, vq8217hal_Status* status);
/* refClock may be empty, not NULL. */
VQSELFCAL_API int32_t selfcal_selfCalibrate(void* handle, const char* refClock);
VQSELFCAL_API int32_t selfcal_standaloneSelfCalibrate(void* handle);
/* steps and a..d go to the library unchanged; iqRate is passed only when
 * useIqRate is not 0. */
VQSELFCAL_API int32_t selfcal_ANLZ_SelfCalibrateRange(void* handle, const char* refClock, int64_t steps,
                                                      int32_t useIqRate, double a, double b, double c, double d,
                                                      double iqRate);
VQSELFCAL_API int32_t selfcal_GENR_SelfCalibrateRange(void* handle, const char* refClock, int64_t steps,
                                                      int32_t useIqRate, double a, double b, double c, double d,
                                                      double iqRate);

/* Aligns the external LO of a daisy chain of LO modules through the group
 * self-calibration library ("vqTRXGroupBSelfCal.dll", loaded for the call).
 * The seven arguments go to the library unchanged. Waits up to 600 s, and
 * after that for the alignment to end, then returns -52007. A negative
 * result of the library is returned, a positive one is success (0). */
VQSELFCAL_API int32_t AlignLODaisyChain8217(uint8_t flag, void* first, void* second, int32_t count, void* third,
                                            double x, double y);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_SELFCAL_H */
