/* The equalizer of the data path (device context DEVICE_CONTEXT_EQUALIZER).
 *
 * equalizer_deploySettings takes the coefficients and the scalar as doubles
 * and sends them in the fixed-point types the hardware reports: each rounded
 * to the nearest value (ties toward plus infinity) and held at the type's
 * largest or smallest value when beyond its range (infinities too); NaN is
 * sent as 0. A count of 0 or a NULL array is
 * VQ8217HAL_ERROR_INVALID_PARAMETER.
 *
 * Every function but equalizer_close returns a status code
 * (vq8217hal_status.h). Close does nothing. */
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

/* 16 bytes as the hardware reports them. */
typedef struct equalizer_Traits {
  uint8_t bytes[16];
} equalizer_Traits;

/* *handle must be NULL on entry. */
VQEQUALIZER_API int32_t equalizer_open(void* reserved, void* context, void** handle);
VQEQUALIZER_API void equalizer_close(void* handle);
VQEQUALIZER_API int32_t equalizer_getTraits(void* handle, equalizer_Traits* traits);
VQEQUALIZER_API int32_t equalizer_deploySettings(void* handle, uint32_t count, const double* coefficients,
                                                 double scalar);
/* Any message number is passed to the hardware. */
VQEQUALIZER_API int32_t equalizer_sendMessage(void* handle, uint32_t message);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_EQUALIZER_H */
