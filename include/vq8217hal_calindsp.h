/* The calibration-input DSP of the acquisition path (device context
 * DEVICE_CONTEXT_CAL_IN_DSP on an acquisition session): measures the
 * captured signal at up to eight tones and returns per-tone EQ measurements
 * averaged over several captures, or the raw I/Q samples of one capture.
 *
 *   void* calIn = NULL;
 *   device_getContext(device, DEVICE_CONTEXT_CAL_IN_DSP, 0, &context);
 *   calindsp_open(NULL, context, &calIn);
 *   calindsp_getTraits(calIn, &traits, false);
 *   calindsp_setMeasurementSettings(calIn, &settings);   staged only
 *   calindsp_sendMessage(calIn, 1);                      committed
 *   calindsp_readMeasurements(calIn, &measurements, &errors);
 *
 * calindsp_setMeasurementSettings stages tones, capture length and number
 * of averages; message 1 of calindsp_sendMessage commits them to the
 * hardware (message 2 sends the block's second message). The tone
 * frequencies are sent negated in the traits' toneFrequencyFormat.
 * calindsp_readMeasurements starts a capture and averages its results;
 * calindsp_readRawIQData makes one capture of raw samples (one double per
 * sample in each buffer) and then restores the committed settings. Results
 * come through the DMA FIFO "cal.measurement fifo 0", which the first
 * commit, read or clear starts (200000 elements deep); data left in it from
 * before is discarded before each capture.
 *
 * Handles: calindsp_open takes the object that device_getContext handed out
 * for DEVICE_CONTEXT_CAL_IN_DSP and stores the handle in *handle; every open
 * of one object stores the same handle value. Opening on a NULL object
 * stores a NULL handle and succeeds; every call on it is then
 * VQ8217HAL_ERROR_INVALID_PARAMETER. The handle pointer must be non-NULL and
 * hold NULL, and the object must be one the library handed out (else
 * VQ8217HAL_ERROR_INVALID_PARAMETER, nothing stored). calindsp_close does
 * nothing to the object. The handle stays valid until the device session
 * that built the object is closed, and is refused
 * (VQ8217HAL_ERROR_INVALID_PARAMETER) after that for good.
 *
 * Codes: every function but calindsp_close returns a status code
 * (vq8217hal_status.h): 0 on success; VQ8217HAL_ERROR_INVALID_PARAMETER
 * (-52005) for a null handle, record or buffer (the traits and settings
 * pointers are tested before the handle; the records and buffers of the
 * two reads where they are first used, after the steps before that use) and
 * for the refusals named below; VQ8217HAL_ERROR_MEMORY_FULL
 * when memory runs out; VQ8217HAL_ERROR_SOFTWARE_FAULT (-52003) for an
 * internal fault; and a negative status of the kernel driver or of the FIFO
 * as it is. Kernel warnings are dropped.
 *
 * Threads: the block takes no lock and starts no thread; every call runs on
 * the caller's thread. One handle serves one thread at a time. A call that
 * is running when its device session is closed on another thread completes;
 * the handle is refused after. FIFO reads wait at most 30 seconds each. */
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

/* What the block reports about itself (24 bytes), read from the hardware
 * when the session is built and again on calindsp_getTraits with refresh. */
typedef struct calindsp_Traits {
  /* Layout of the FIFO contents: 0 (one tone per measurement, lanes summed)
   * or 1 (up to maxNumberOfTones tones). */
  uint32_t fifoFormat;
  /* Passed on as the hardware reports it; its meaning is the driver's. */
  uint8_t reserved0;
  /* Parallel sample lanes; acquisitionLength must be a multiple of it.
   * Handed out as the hardware reports it, 0 included; over 0 lanes
   * calindsp_setMeasurementSettings fails with
   * VQ8217HAL_ERROR_SOFTWARE_FAULT where it would divide by them. */
  uint8_t samplesPerCycle;
  /* Fixed-point type of the tone words sent to the hardware. */
  vq8217hal_FxpType toneFrequencyFormat;
  /* Fixed-point type of the measurement and raw data words in the FIFO. */
  vq8217hal_FxpType dataFormat;
  uint8_t padding[2];
  /* Bound on acquisitionLength (samples) when limitByMaxAcquisitionLength is
   * non-zero. */
  uint32_t maxAcquisitionLength;
  /* The largest number of tones the block measures at once. */
  uint8_t maxNumberOfTones;
  /* Passed on as the hardware reports it; its meaning is the driver's. */
  uint8_t reserved1;
  /* Non-zero when the FPGA image can deliver raw I/Q samples. */
  uint8_t rawIQSupported;
  /* Non-zero: acquisitionLength <= maxAcquisitionLength; zero:
   * acquisitionLength / samplesPerCycle <= 65535. */
  uint8_t limitByMaxAcquisitionLength;
} calindsp_Traits;

/* What calindsp_setMeasurementSettings stages; the caller owns the record
 * and the tone array, which are read during the call only. */
typedef struct calindsp_MeasurementSettings {
  /* numberOfTones tone frequencies, each a number in the unit of the
   * traits' toneFrequencyFormat (the library negates and quantizes it; what
   * the hardware takes the value to mean is the FPGA image's). */
  const double* toneFrequencies;
  uint32_t numberOfTones;     /* 1 to min(maxNumberOfTones, 8) */
  uint32_t acquisitionLength; /* samples per capture, a multiple of samplesPerCycle */
  uint32_t numberOfAverages;  /* captures averaged per measurement, 1 to 255 */
  /* Non-zero: condition 1 alone does not set CALINDSP_ERROR_SUMMARY. Takes
   * effect at the next commit (message 1). */
  uint8_t summaryIgnoresCondition1;
} calindsp_MeasurementSettings;

/* The averaged measurements, one entry per tone. The caller allocates the
 * four arrays, numberOfTones doubles each, and keeps them for the call;
 * numberOfTones must be the number of tones measured (1 for FIFO format 0,
 * the committed numberOfTones for format 1), else the call fails with
 * VQ8217HAL_ERROR_SOFTWARE_FAULT. Each value is the arithmetic mean over the
 * captures. Per capture, with W, X, Y, Z the tone's four sums from the
 * hardware and N the samples captured: */
typedef struct calindsp_EQMeasurements {
  double* magnitude; /* |(W - Z) + j(X + Y)| / N, in the data format's unit */
  double* phase;     /* atan2(X + Y, W - Z), degrees */
  double* gainRatio; /* |Y + jZ| / |W + jX|, a plain ratio */
  double* phaseSkew; /* atan2(Z, Y) - atan2(X, W) + 90 degrees, folded into -180 to 180 */
  /* The means of the hardware's two summary words over the captured samples
   * (first tone only); what they measure is the FPGA image's. */
  double mean0;
  double mean1;
  uint32_t numberOfTones; /* set by the caller */
} calindsp_EQMeasurements;

/* Bits of calindsp_Errors.bits, from the status words the hardware appends
 * to each capture (and, in FIFO format 1, the driver's error flag). What each
 * condition means is the FPGA image's. Bits 6 and 7 are left as the caller
 * set them. Format 0: condition 1 to 4 are status bits 1, 2, 0 and 3, and
 * the summary is any status bit. Format 1: condition 1 is status bit 32,
 * condition 2 the driver's error flag, condition 5 any of status bits 0 to
 * 16, and the summary is any status bit or the flag. With
 * summaryIgnoresCondition1 the summary leaves out condition 1 (in format 1
 * also the flag). */
#define CALINDSP_ERROR_SUMMARY 0x01u
#define CALINDSP_ERROR_CONDITION1 0x02u
#define CALINDSP_ERROR_CONDITION2 0x04u
#define CALINDSP_ERROR_CONDITION3 0x08u
#define CALINDSP_ERROR_CONDITION4 0x10u
#define CALINDSP_ERROR_CONDITION5 0x20u

/* The error record a read fills in (bits above). */
typedef struct calindsp_Errors {
  uint8_t bits;
} calindsp_Errors;

/* Opens a handle on the block (handle rules in the head comment). reserved
 * is not used; context is what device_getContext gave for
 * DEVICE_CONTEXT_CAL_IN_DSP; *handle must be NULL on entry and receives the
 * handle. Returns 0 or VQ8217HAL_ERROR_INVALID_PARAMETER. */
VQCALINDSP_API int32_t calindsp_open(void* reserved, void* context, void** handle);
/* Does nothing: the block stays with its device session. Reports nothing. */
VQCALINDSP_API void calindsp_close(void* handle);
/* Copies the block's traits into the caller's *traits. refresh false: the
 * traits held, with no kernel request; true: asks the hardware again first
 * and keeps its answer as it came, samplesPerCycle 0 included, also when the
 * request fails (its code is returned and *traits is left alone). The FIFO
 * format the session decodes stays the one read when it was built. */
VQCALINDSP_API int32_t calindsp_getTraits(void* handle, calindsp_Traits* traits, bool refresh);
/* Checks and stages the settings; nothing reaches the hardware until
 * message 1. VQ8217HAL_ERROR_INVALID_PARAMETER, with nothing staged, when:
 * acquisitionLength is above its bound (see calindsp_Traits), 0, or not a
 * multiple of samplesPerCycle; numberOfAverages is 0 or above 255;
 * numberOfTones is 0 or above maxNumberOfTones or 8; toneFrequencies is
 * NULL. Tone frequencies are quantized into toneFrequencyFormat (nearest,
 * ties toward plus infinity, saturated; NaN is sent as 0, infinities as the
 * format's limits). */
VQCALINDSP_API int32_t calindsp_setMeasurementSettings(void* handle, const calindsp_MeasurementSettings* settings);
/* Message 1 commits the staged settings to the hardware (and starts the
 * FIFO on first use); message 2 sends the block's second message, whose
 * meaning is the FPGA image's. Any other message is
 * VQ8217HAL_ERROR_INVALID_PARAMETER and sends nothing. */
VQCALINDSP_API int32_t calindsp_sendMessage(void* handle, int32_t message);
/* One measurement: discards old FIFO data, starts a capture, reads
 * numberOfAverages captures of the staged settings, averages them into the
 * caller's *measurements and fills *errors. Both records are the caller's,
 * read and written during the call only; the four arrays must be non-NULL
 * when measurements->numberOfTones is not 0. Codes besides the common ones:
 * VQ8217HAL_ERROR_SOFTWARE_FAULT when measurements->numberOfTones is not
 * the number of tones measured or no capture was averaged;
 * VQ8217HAL_ERROR_OPERATION_TIMED_OUT when more data than expected is left
 * in the FIFO. A NULL array is refused (VQ8217HAL_ERROR_INVALID_PARAMETER)
 * where its first entry would be written, after the entries written before
 * it (a tone's magnitude, phase, gainRatio and phaseSkew in that order).
 * The array entries written before a failure stay written;
 * *errors is left as it was on a failure, except that in FIFO format 1 a
 * failed error-flag request has already written condition 2. A NULL
 * measurements is refused (VQ8217HAL_ERROR_INVALID_PARAMETER) only once the
 * capture has been started and read, a NULL errors only after the
 * measurements have been written; a failure before that is returned first.
 * In FIFO format 1, when a traits refresh has left fewer tone slots than the
 * committed numberOfTones, the tones run on into the words that follow; a
 * tone whose words would lie past the data read fails with
 * VQ8217HAL_ERROR_SOFTWARE_FAULT once the FIFO has been read. */
VQCALINDSP_API int32_t calindsp_readMeasurements(void* handle, calindsp_EQMeasurements* measurements,
                                                 calindsp_Errors* errors);
/* Clears the block's error conditions in the hardware and discards what
 * the FIFO holds. */
VQCALINDSP_API int32_t calindsp_clearErrors(void* handle);
/* One capture of raw samples with the staged capture length: the I and Q
 * of each sample, as doubles in the data format's unit (format 1: each a
 * 16-bit fraction, -1 to 1 - 2^-15), go to iData[k] and qData[k]. iData and
 * qData are the caller's buffers of size doubles each (size in samples),
 * written during the call only; they may be NULL when the capture has no
 * samples, else a NULL one is refused (VQ8217HAL_ERROR_INVALID_PARAMETER)
 * where its first sample would be written, after the capture has been read
 * (the first I sample is written before a NULL qData is refused). The capture is made with one average, after which the committed
 * number of averages (1 before the first commit) is committed again. Codes
 * besides the common ones: VQ8217HAL_ERROR_INVALID_PARAMETER when the
 * capture has more samples than size (nothing sent): when the traits'
 * fifoFormat is 0, the staged acquisitionLength divided by the
 * samplesPerCycle it was staged over (truncated to 16 bits) times the
 * samplesPerCycle held now, else acquisitionLength; also when a refresh has
 * changed fifoFormat and that count for the format the session decodes is
 * above size;
 * VQ8217HAL_ERROR_FEATURE_UNSUPPORTED when the FPGA image has no raw I/Q
 * (rawIQSupported 0); VQ8217HAL_ERROR_OPERATION_TIMED_OUT as for
 * calindsp_readMeasurements. A NULL errors is refused
 * (VQ8217HAL_ERROR_INVALID_PARAMETER) only after the capture has been read
 * and the samples written. A failure after the capture has started can
 * leave the hardware with one average and raw capture enabled. */
VQCALINDSP_API int32_t calindsp_readRawIQData(void* handle, double* iData, double* qData, int32_t size,
                                              calindsp_Errors* errors);
/* Sends the re-use flag to the hardware at once; what the hardware does
 * with it is the FPGA image's. */
VQCALINDSP_API int32_t calindsp_reUseCapturedData(void* handle, bool reUse);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_CALINDSP_H */
