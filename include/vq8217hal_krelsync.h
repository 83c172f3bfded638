/* The trigger-clock synchronization family of the vq8217hal library (device
 * context 19 on "ai/0", "ao/0" and "none", present when the kernel offers
 * synchronization, which a session opened with a bitfile checks; otherwise
 * the context is NULL).
 *
 * Several devices are aligned to one trigger clock: each is told how its
 * trigger clock is divided (krelsync_configureKrel, which must come before
 * any measurement), its trigger synchronization values, when to send a sync
 * pulse and how far to shift its clock; krelsync_readKrelMeasurement then
 * gives, in seconds, where its trigger clock lies relative to the sync event.
 * The device measures in one of three ways, which its driver chooses: a
 * time-to-digital converter, pulse injection (analysed with the analysis
 * library VQ_AAL.so from the multiarch library folder) or a pulse stretcher
 * (which needs krelsync_calibrateTDC first). The selector, the trigger
 * synchronization values and the adjustment values go to the driver as they
 * are.
 *
 * Every function but krelsync_close returns a status code
 * (vq8217hal_status.h); a null handle or pointer, and a pulse period or
 * delay that is not a finite number, is VQ8217HAL_ERROR_INVALID_PARAMETER,
 * tested before anything is sent. The session belongs to its device
 * session; krelsync_close closes only the handle. */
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

/* *handle must be NULL on entry. */
VQKRELSYNC_API int32_t krelsync_open(void* reserved, void* context, void** handle);
VQKRELSYNC_API void krelsync_close(void* handle);
VQKRELSYNC_API int32_t krelsync_configureKrel(void* handle, uint32_t countA, uint32_t countB);
/* values[0..count-1] go out in order, each with its index. */
VQKRELSYNC_API int32_t krelsync_configureTriggerSynchronization(void* handle, uint64_t count, const uint32_t* values);
VQKRELSYNC_API int32_t krelsync_enableKrelMeasurement(void* handle);
VQKRELSYNC_API int32_t krelsync_disableKrelMeasurement(void* handle);
VQKRELSYNC_API int32_t krelsync_sendSyncPulse(void* handle);
/* pulsePeriod in seconds; the skew in seconds. */
VQKRELSYNC_API int32_t krelsync_readKrelMeasurement(void* handle, uint32_t selector, double pulsePeriod,
                                                    double* syncMeasurementInSeconds);
/* Not supported: always VQ8217HAL_ERROR_FEATURE_UNSUPPORTED (-52002). */
VQKRELSYNC_API int32_t krelsync_applyFineAdjustment(void* handle, ...);
VQKRELSYNC_API int32_t krelsync_applyMediumAdjustment(void* handle, uint32_t value);
VQKRELSYNC_API int32_t krelsync_applyCoarseAdjustment(void* handle, uint32_t value1, uint32_t value2);
/* Calibrates the pulse stretcher; does nothing for the other kinds. */
VQKRELSYNC_API int32_t krelsync_calibrateTDC(void* handle);
/* Added into pulse-injection measurements; nothing is sent. */
VQKRELSYNC_API int32_t krelsync_setConverterDelayInSeconds(void* handle, double delay);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_KRELSYNC_H */
