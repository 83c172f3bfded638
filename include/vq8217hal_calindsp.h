/* The calibration-input DSP of the acquisition path (device context
 * DEVICE_CONTEXT_CAL_IN_DSP on an acquisition session): measures the
 * captured signal at up to eight tones and returns per-tone EQ measurements
 * averaged over several captures, or the raw I/Q samples of one capture.
 *
 * calindsp_setMeasurementSettings stages tones, capture length and number
 * of averages; message 1 of calindsp_sendMessage commits them to the
 * hardware (message 2 sends the block's second message). The tone
 * frequencies are sent negated in the traits' toneFrequencyFormat (rounded
 * to nearest, saturated; NaN is sent as 0). Measurement and raw sample
 * words are fixed-point numbers of the traits' dataFormat.
 * calindsp_readMeasurements starts a capture and averages its results;
 * calindsp_readRawIQData makes one capture of raw samples (one double per
 * sample in each buffer) and then restores the committed settings; when it
 * fails part-way, the staged number of averages is kept for the next
 * commit.
 *
 * Every function but calindsp_close returns a status code
 * (vq8217hal_status.h); a null handle, record or buffer is
 * VQ8217HAL_ERROR_INVALID_PARAMETER. Close does nothing. */
#ifndef VQ8217HAL_CALINDSP_H
#define VQ8217HAL_CALINDSP_H

#include <stdbool.h>
#include <stdint.h>

#include "vq8217hal_fxp.h"
#include "vq8217hal_status.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VQCALINDSP_API __attribute__((visibility("default")))
#else
#define VQCALINDSP_API
#endif

/* Reported by the hardware (24 bytes). */
typedef struct calindsp_Traits {
  uint32_t fifoFormat; /* 0 or 1 */
  uint8_t reserved0;
  uint8_t samplesPerCycle; /* acquisitionLength must be a multiple of it */
  vq8217hal_FxpType toneFrequencyFormat;
  vq8217hal_FxpType dataFormat;
  uint8_t padding[2];
  uint32_t maxAcquisitionLength;
  uint8_t maxNumberOfTones;
  uint8_t reserved1;
  uint8_t rawIQSupported;
  /* non-zero: acquisitionLength <= maxAcquisitionLength; zero:
   * acquisitionLength / samplesPerCycle <= 65535 */
  uint8_t limitByMaxAcquisitionLength;
} calindsp_Traits;

typedef struct calindsp_MeasurementSettings {
  const double* toneFrequencies; /* numberOfTones entries */
  uint32_t numberOfTones;        /* 1 to min(maxNumberOfTones, 8) */
  uint32_t acquisitionLength;    /* samples per capture */
  uint32_t numberOfAverages;     /* 1 to 255 */
  uint8_t summaryIgnoresCondition1;
} calindsp_MeasurementSettings;

/* The caller supplies the arrays, numberOfTones entries each; numberOfTones
 * must be the number of tones measured (1 for FIFO format 0). */
typedef struct calindsp_EQMeasurements {
  double* magnitude;
  double* phase; /* degrees */
  double* gainRatio;
  double* phaseSkew; /* degrees, -180 to 180 */
  double mean0;
  double mean1;
  uint32_t numberOfTones;
} calindsp_EQMeasurements;

/* Bits of calindsp_Errors.bits; bits 6 and 7 are left as the caller set them. */
#define CALINDSP_ERROR_SUMMARY 0x01u
#define CALINDSP_ERROR_CONDITION1 0x02u
#define CALINDSP_ERROR_CONDITION2 0x04u
#define CALINDSP_ERROR_CONDITION3 0x08u
#define CALINDSP_ERROR_CONDITION4 0x10u
#define CALINDSP_ERROR_CONDITION5 0x20u

typedef struct calindsp_Errors {
  uint8_t bits;
} calindsp_Errors;

/* *handle must be NULL on entry. */
VQCALINDSP_API int32_t calindsp_open(void* reserved, void* context, void** handle);
VQCALINDSP_API void calindsp_close(void* handle);
/* refresh: ask the hardware again first. */
VQCALINDSP_API int32_t calindsp_getTraits(void* handle, calindsp_Traits* traits, bool refresh);
VQCALINDSP_API int32_t calindsp_setMeasurementSettings(void* handle, const calindsp_MeasurementSettings* settings);
VQCALINDSP_API int32_t calindsp_sendMessage(void* handle, int32_t message);
VQCALINDSP_API int32_t calindsp_readMeasurements(void* handle, calindsp_EQMeasurements* measurements,
                                                 calindsp_Errors* errors);
VQCALINDSP_API int32_t calindsp_clearErrors(void* handle);
/* size: the capacity of each buffer, in samples. */
VQCALINDSP_API int32_t calindsp_readRawIQData(void* handle, double* iData, double* qData, int32_t size,
                                              calindsp_Errors* errors);
VQCALINDSP_API int32_t calindsp_reUseCapturedData(void* handle, bool reUse);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_CALINDSP_H */
