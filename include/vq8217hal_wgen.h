/* Waveform generation (device context DEVICE_CONTEXT_WGEN on a generation
 * session, "ao/0"): waveforms in the generator's memory, scripts that say
 * how to play them, and the generation itself.
 *
 * A host writes waveforms (any of the sample formats below; a name that is
 * not allocated yet is allocated with the written length), writes a script
 * text, selects it (or leaves it to wgen_initiate when only one script is
 * stored), initiates, and polls wgen_isGenerationDone or
 * wgen_checkGenerationStatus; wgen_abort stops.
 *
 * Every function takes the caller's status record last and returns nothing;
 * with a NULL status it does nothing. An error already in the status is not
 * replaced by a later one. A NULL handle, a NULL required pointer or name, a
 * sample count below 1 or a NULL sample array is
 * VQ8217HAL_ERROR_INVALID_PARAMETER (the Q array of the I/Q functions may be
 * NULL: Q is then 0). */
#ifndef VQ8217HAL_WGEN_H
#define VQ8217HAL_WGEN_H

#include <stdint.h>

#include "vq8217hal_status.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VQWGEN_API __attribute__((visibility("default")))
#else
#define VQWGEN_API
#endif

/* What the generator reports about itself (48 bytes). */
typedef struct wgen_Traits {
  uint8_t reserved0;
  uint8_t minimumSubsetLength;
  uint16_t memoryWordBits;
  uint8_t reserved4[4];
  uint64_t memorySize; /* bytes */
  uint32_t maximumSequenceInstructions;
  uint16_t maximumPrimingQuanta;
  uint8_t bitsPerSample;
  uint8_t reserved23;
  uint32_t downloadElementBits;
  uint32_t reserved28;
  uint32_t sampleQuantum;
  uint32_t minimumWaveformLength;
  uint32_t allocationQuantum;
  uint8_t reserved44[3];
  uint8_t supportsOverlappedDownload;
} wgen_Traits;

/* The host side of the download: FIFO depth in elements, a FIFO property
 * passed through, and the largest piece of one transfer in bytes. */
typedef struct wgen_HostDMABufferSettings {
  uint64_t fifoDepthInElements;
  uint64_t fifoProperty4;
  uint64_t chunkLimit;
} wgen_HostDMABufferSettings;

/* Write positions of wgen_setArbWaveformNextWritePosition. */
enum { WGEN_POSITION_FROM_START = 0, WGEN_POSITION_FROM_CURRENT = 1 };

/* *handle must be NULL on entry; session is device_getContext's object. */
VQWGEN_API void wgen_open(void* reserved, void* session, void** handle, vq8217hal_Status* status);
/* Forgets the handle; the session belongs to the device session. */
VQWGEN_API void wgen_close(void* handle, vq8217hal_Status* status);
VQWGEN_API void wgen_getTraits(void* handle, wgen_Traits* traits, uint8_t refresh, vq8217hal_Status* status);
VQWGEN_API void wgen_getMaximumWaveformSizeInSamples(void* handle, int32_t* samples, vq8217hal_Status* status);
VQWGEN_API void wgen_getMaximumNumberOfWaveforms(void* handle, int32_t* count, vq8217hal_Status* status);
VQWGEN_API void wgen_deployStreamingWaveformName(void* handle, const char* name, vq8217hal_Status* status);
VQWGEN_API void wgen_initiate(void* handle, vq8217hal_Status* status);
VQWGEN_API void wgen_resetHwState(void* handle, vq8217hal_Status* status);
VQWGEN_API void wgen_abort(void* handle, vq8217hal_Status* status);
VQWGEN_API void wgen_allocateWaveform(void* handle, const char* name, uint32_t samples, vq8217hal_Status* status);
/* *done: 1 when generation is done, else 0. */
VQWGEN_API void wgen_isGenerationDone(void* handle, int32_t* done, vq8217hal_Status* status);
/* As wgen_isGenerationDone; an underflow is reported as an error. */
VQWGEN_API void wgen_checkGenerationStatus(void* handle, int32_t* done, vq8217hal_Status* status);
VQWGEN_API void wgen_clearAllWaveforms(void* handle, vq8217hal_Status* status);
VQWGEN_API void wgen_clearAllScripts(void* handle, vq8217hal_Status* status);
VQWGEN_API void wgen_clearWaveform(void* handle, const char* name, vq8217hal_Status* status);
VQWGEN_API void wgen_selectActiveScript(void* handle, const char* name, vq8217hal_Status* status);
VQWGEN_API void wgen_writeScript(void* handle, const char* script, vq8217hal_Status* status);
/* Comma-separated waveform and marker names (empty pieces skipped); entry i
 * of each belongs together: every generate of waveform i gains marker i at
 * the next counts[i] values of positions. */
VQWGEN_API void wgen_writeScriptAndAddMarkers(void* handle, const char* script, const char* waveformNames,
                                              const char* markerNames, const uint32_t* counts,
                                              const uint32_t* positions, vq8217hal_Status* status);
VQWGEN_API void wgen_deleteScript(void* handle, const char* name, vq8217hal_Status* status);
/* Samples are scaled by scale, rounded to the nearest integer and held within
 * int16. Time-outs in milliseconds cover the whole write. */
VQWGEN_API void wgen_writeArbWaveformDouble(void* handle, const char* name, int32_t samples, const double* i,
                                            const double* q, int32_t timeoutMs, double scale,
                                            vq8217hal_Status* status);
VQWGEN_API void wgen_writeArbWaveformFloat(void* handle, const char* name, int32_t samples, const float* i,
                                           const float* q, int32_t timeoutMs, double scale,
                                           vq8217hal_Status* status);
/* Interleaved I/Q: 2 x samples values. */
VQWGEN_API void wgen_writeArbWaveformComplexF64(void* handle, const char* name, int32_t samples, const double* iq,
                                                int32_t timeoutMs, double scale, vq8217hal_Status* status);
VQWGEN_API void wgen_writeArbWaveformComplexF32(void* handle, const char* name, int32_t samples, const float* iq,
                                                int32_t timeoutMs, double scale, vq8217hal_Status* status);
VQWGEN_API void wgen_writeArbWaveformComplexI16(void* handle, const char* name, int32_t samples, const int16_t* iq,
                                                int32_t timeoutMs, vq8217hal_Status* status);
VQWGEN_API void wgen_isStreamingWaveform(void* handle, const char* name, int32_t* streaming,
                                         vq8217hal_Status* status);
VQWGEN_API void wgen_readStreamingWaveformSpaceAvailableInSamples(void* handle, uint64_t* samples,
                                                                  vq8217hal_Status* status);
VQWGEN_API void wgen_getNumberOfScripts(void* handle, int32_t* count, vq8217hal_Status* status);
VQWGEN_API void wgen_setArbWaveformNextWritePosition(void* handle, const char* name, int32_t relativeTo,
                                                     int32_t offset, vq8217hal_Status* status);
VQWGEN_API void wgen_commitHostDMABufferSettings(void* handle, vq8217hal_Status* status);
VQWGEN_API void wgen_deployHostDMABufferSettings(void* handle, const wgen_HostDMABufferSettings* settings,
                                                 vq8217hal_Status* status);
/* The script's waveform names joined by ","; *required counts the
 * terminating zero, and the buffer is written only when it fits. */
VQWGEN_API void wgen_getWaveformNamesWithScriptName(void* handle, const char* name, char* buffer, int32_t size,
                                                    int32_t* required, vq8217hal_Status* status);
VQWGEN_API void wgen_getWaveformNamesAndActiveScriptName(void* handle, char* names, int32_t namesSize,
                                                         int32_t* namesRequired, char* script, uint32_t scriptSize,
                                                         int32_t* scriptRequired, vq8217hal_Status* status);
/* Takes effect at the next script selection. */
VQWGEN_API void wgen_deployPrimingDepth(void* handle, uint32_t depth, vq8217hal_Status* status);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_WGEN_H */
