/* Stand-in for the analysis library VQ_AAL.so: FFT, scaled windows, cubic
 * splines, complex matrix products and single-tone analysis, the numerics on
 * FFTW3. The library finds it in the multiarch library folder, where the
 * simulator links it into its private root (see ../README.md).
 *
 * Complex arrays are interleaved {re, im}. Every entry returns 0 on success
 * or a negative code: VQAAL_ERROR_SAMPLES (too few samples or points),
 * VQAAL_ERROR_NULL (a null array or output), VQAAL_ERROR_ARGUMENT (a sample
 * interval that is not positive and finite, an unknown window, points whose
 * x does not rise). Every call is logged in the simulator's call log as
 * library "VQ_AAL" and can be scripted there (vqsim_lib.h). */
#ifndef VQAAL_H
#define VQAAL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VQAAL_API __attribute__((visibility("default")))
#else
#define VQAAL_API
#endif

#define VQAAL_ERROR_SAMPLES (-20001)
#define VQAAL_ERROR_NULL (-20003)
#define VQAAL_ERROR_ARGUMENT (-20004)
#define VQAAL_ERROR_MEMORY_FULL (-52000)    /* the stand-in could not allocate what it needs */
#define VQAAL_ERROR_SOFTWARE_FAULT (-52003) /* any other fault inside the stand-in */

/* Windows of the scaled-window entries, scaled to a mean of 1 (coherent gain 1). */
#define VQAAL_WINDOW_RECTANGULAR 0
#define VQAAL_WINDOW_HANN 1
#define VQAAL_WINDOW_HAMMING 2
#define VQAAL_WINDOW_BLACKMAN 3

/* Forward DFT, not normalised: output[k] = sum input[n] e^(-2 pi i k n / count). */
VQAAL_API int32_t CDBFFT(const double* input, uint64_t count, double* output);
VQAAL_API int32_t CSGFFT(const float* input, uint64_t count, float* output);
/* Multiplies the real data by the window in place. */
VQAAL_API int32_t CDBScaledWindow(double* data, uint64_t count, int32_t window);
VQAAL_API int32_t CSGScaledWindow(float* data, uint64_t count, int32_t window);
/* Natural cubic spline through (x, y) (x rising): its second derivatives. */
VQAAL_API int32_t Spline(const double* x, const double* y, uint64_t count, double* secondDerivatives);
/* The spline's value at `at` (clamped to the end intervals). */
VQAAL_API int32_t SpInterp(const double* x, const double* y, const double* secondDerivatives, uint64_t count, double at,
                 double* value);
/* product (rows x columns) = a (rows x inner) b (inner x columns), row-major complex. */
VQAAL_API int32_t CxMatrixMul(const double* a, const double* b, uint64_t rows, uint64_t inner, uint64_t columns,
                    double* product);
/* The strongest tone of real samples taken every sampleInterval seconds,
 * fitted as amplitude x sin(2 pi frequency t + phase) + offset with t = 0 at
 * the first sample: frequency in Hz, amplitude, phase in degrees (-180 to
 * 180). search = {centre in Hz or negative for the whole band, half-width in
 * percent of the sample rate}. At least 16 samples. */
VQAAL_API int32_t SingleToneInfo(const double* samples, uint64_t count, const double* search, double* frequency,
                       double* amplitude, double* phase, double sampleInterval);

#ifdef __cplusplus
}
#endif

#endif /* VQAAL_H */
