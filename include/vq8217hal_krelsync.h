/* The trigger-clock synchronization family of the vq8217hal library (device
 * context DEVICE_CONTEXT_KREL_SYNC on "ai/0", "ao/0" and "none", present when
 * the kernel offers synchronization, which a session opened with a bitfile
 * checks; otherwise the context is NULL).
 *
 *   void* sync = NULL;
 *   device_getContext(device, DEVICE_CONTEXT_KREL_SYNC, 0, &context);
 *   krelsync_open(NULL, context, &sync);
 *   krelsync_configureKrel(sync, 3, 5);
 *   krelsync_enableKrelMeasurement(sync);
 *   krelsync_sendSyncPulse(sync);
 *   krelsync_readKrelMeasurement(sync, 0, 8.0e-8, &skewSeconds);
 *
 * Several devices are aligned to one trigger clock: each is told how its
 * trigger clock is divided (krelsync_configureKrel, which must come before
 * any measurement), its trigger synchronization values, when to send a sync
 * pulse and how far to shift its clock; krelsync_readKrelMeasurement then
 * gives, in seconds, where its trigger clock lies relative to the sync event.
 * The device measures in one of three ways, which its driver chooses when the
 * object is built: a time-to-digital converter, pulse injection (analysed
 * with the analysis library VQ_AAL.so from the multiarch library folder) or a
 * pulse stretcher (which needs krelsync_calibrateTDC first). The counts, the
 * selector, the trigger synchronization values and the adjustment values go
 * to the driver as they are; their meaning is the driver's.
 *
 * Handles: krelsync_open takes the object that device_getContext handed out
 * for DEVICE_CONTEXT_KREL_SYNC and stores the handle in *handle; every open
 * of one object stores the same handle value. Opening on a NULL object stores
 * a NULL handle and succeeds; every call on it is then
 * VQ8217HAL_ERROR_INVALID_PARAMETER. The handle pointer must be non-NULL and
 * hold NULL, and the object must be one the library handed out (else
 * VQ8217HAL_ERROR_INVALID_PARAMETER, nothing stored). krelsync_close does
 * nothing to the object. The handle stays valid until the device session that
 * built the object is closed, and is refused
 * (VQ8217HAL_ERROR_INVALID_PARAMETER) after that for good.
 *
 * Codes: every function but krelsync_close returns a status code
 * (vq8217hal_status.h): 0 on success; VQ8217HAL_ERROR_INVALID_PARAMETER
 * (-52005) for a bad handle (tested first) and a NULL pointer argument,
 * before anything is sent;
 * VQ8217HAL_ERROR_RESOURCE_NOT_FOUND (-52006) when the object has no kernel
 * driver to reach; VQ8217HAL_ERROR_MEMORY_FULL (-52000);
 * VQ8217HAL_ERROR_SOFTWARE_FAULT (-52003) for an internal fault; and a
 * negative status of the kernel driver or of the analysis library as it is.
 * Kernel warnings are dropped.
 *
 * Threads: the object takes no lock and starts no thread; every call runs on
 * the caller's thread. One handle serves one thread at a time. A call that is
 * running when its device session is closed on another thread completes; the
 * handle is refused after. */
#ifndef VQ8217HAL_KRELSYNC_H
#define VQ8217HAL_KRELSYNC_H

#include <stdint.h>

#include "vq8217hal_status.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VQKRELSYNC_API __attribute__((visibility("default")))
#else
#define VQKRELSYNC_API
#endif

/* Opens a handle on the synchronization object (handle rules in the head
 * comment). reserved is not used; context is what device_getContext gave
 * for DEVICE_CONTEXT_KREL_SYNC; *handle must be NULL on entry and receives
 * the handle. Returns 0 or VQ8217HAL_ERROR_INVALID_PARAMETER. */
VQKRELSYNC_API int32_t krelsync_open(void* reserved, void* context, void** handle);
/* Does nothing: the object stays with its device session. Reports nothing. */
VQKRELSYNC_API void krelsync_close(void* handle);
/* Sends how the trigger clock is divided, as two counts; their sum (modulo
 * 2^32) is the divisor later measurements use. A failed request keeps the
 * divisor held before. */
VQKRELSYNC_API int32_t krelsync_configureKrel(void* handle, uint32_t countA, uint32_t countB);
/* Sends values[0] to values[count - 1] in order, one request each with its
 * index. values is the caller's array, read during the call only; it may be
 * NULL when count is 0. A count above 0xFFFFFFFF is
 * VQ8217HAL_ERROR_INVALID_PARAMETER; a failure stops at the value that
 * failed, after the earlier ones were sent. */
VQKRELSYNC_API int32_t krelsync_configureTriggerSynchronization(void* handle, uint64_t count, const uint32_t* values);
/* Enables the trigger-clock measurement in the hardware. */
VQKRELSYNC_API int32_t krelsync_enableKrelMeasurement(void* handle);
/* Disables the trigger-clock measurement in the hardware. */
VQKRELSYNC_API int32_t krelsync_disableKrelMeasurement(void* handle);
/* Has the device send a sync pulse. */
VQKRELSYNC_API int32_t krelsync_sendSyncPulse(void* handle);
/* Reads the device's measurement and writes into the caller's
 * *syncMeasurementInSeconds where its trigger clock lies relative to the
 * sync event, in seconds. pulsePeriod is the sync pulse period in seconds;
 * selector goes to the driver as it is and only the time-to-digital way
 * sends it. VQ8217HAL_ERROR_INVALID_PARAMETER when the result pointer is
 * NULL or krelsync_configureKrel has not set a divisor (or set 0), and from
 * the time-to-digital way when a period or one of the driver's clock rates
 * is zero or negative (a NaN or infinite value is computed with, and may
 * give a NaN or infinite result); VQ8217HAL_ERROR_SOFTWARE_FAULT
 * from the pulse stretcher before krelsync_calibrateTDC, and from pulse
 * injection when the driver has no samples. */
VQKRELSYNC_API int32_t krelsync_readKrelMeasurement(void* handle, uint32_t selector, double pulsePeriod,
                                                    double* syncMeasurementInSeconds);
/* Not supported: always VQ8217HAL_ERROR_FEATURE_UNSUPPORTED (-52002),
 * whatever the arguments; neither the handle nor anything else is read. */
VQKRELSYNC_API int32_t krelsync_applyFineAdjustment(void* handle, ...);
/* Shifts the trigger clock by a medium step; the value goes to the driver
 * as it is. */
VQKRELSYNC_API int32_t krelsync_applyMediumAdjustment(void* handle, uint32_t value);
/* Shifts the trigger clock by a coarse step; both values go to the driver as
 * they are. */
VQKRELSYNC_API int32_t krelsync_applyCoarseAdjustment(void* handle, uint32_t value1, uint32_t value2);
/* Calibrates the pulse stretcher (the driver measures 1400 settings and
 * the library fits its calibration to them; a failed request keeps the
 * earlier calibration, as does VQ8217HAL_ERROR_MEMORY_FULL, which comes
 * before the request except for the first calibration's own seven
 * coefficients, and readings that determine no fit give a calibration
 * whose measurements are not finite). Does nothing, successfully, for the
 * other two ways. */
VQKRELSYNC_API int32_t krelsync_calibrateTDC(void* handle);
/* Stores the converter delay, in seconds, that pulse-injection measurements
 * take into account (0 until set); the other ways do not use it. Nothing is
 * sent; the delay is stored as it is. */
VQKRELSYNC_API int32_t krelsync_setConverterDelayInSeconds(void* handle, double delay);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_KRELSYNC_H */
