/* The calibration-output DSP of the generation path (device context
 * DEVICE_CONTEXT_CAL_OUT_DSP on a generation session): a static I/Q value
 * and its enable flag.
 *
 * The setters stage the values; message 1 sends them to the hardware and
 * message 2 sends the block's second message. I and Q are sent as
 * {signed, 16, 1} fixed-point values: rounded to the nearest (ties toward
 * plus infinity) and held within [-1, 1 - 2^-15], so infinities give the
 * limits; NaN is sent as 0. When the device session closes, the hardware is
 * left with the value zero and disabled.
 *
 * Every function but caloutdsp_close returns a status code
 * (vq8217hal_status.h); a null handle or pointer is
 * VQ8217HAL_ERROR_INVALID_PARAMETER. Close does nothing. */
#ifndef VQ8217HAL_CALOUTDSP_H
#define VQ8217HAL_CALOUTDSP_H

#include <stdbool.h>
#include <stdint.h>

#include "vq8217hal_status.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VQCALOUTDSP_API __attribute__((visibility("default")))
#else
#define VQCALOUTDSP_API
#endif

typedef struct caloutdsp_Traits {
  uint8_t reserved;
  uint8_t calOutPresent; /* non-zero: the FPGA image has the block */
} caloutdsp_Traits;

/* *handle must be NULL on entry. */
VQCALOUTDSP_API int32_t caloutdsp_open(void* reserved, void* context, void** handle);
VQCALOUTDSP_API void caloutdsp_close(void* handle);
/* refresh: ask the hardware again first. */
VQCALOUTDSP_API int32_t caloutdsp_getTraits(void* handle, caloutdsp_Traits* traits, bool refresh);
VQCALOUTDSP_API int32_t caloutdsp_setStaticIValue(void* handle, double value);
VQCALOUTDSP_API int32_t caloutdsp_setStaticQValue(void* handle, double value);
VQCALOUTDSP_API int32_t caloutdsp_setStaticIQEnable(void* handle, bool enable);
VQCALOUTDSP_API int32_t caloutdsp_sendMessage(void* handle, int32_t message);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_CALOUTDSP_H */
