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
 *   void* context = NULL; void* wgen = NULL;
 *   vq8217hal_Status status = {0, 0, grow, NULL};
 *   device_getContext(device, DEVICE_CONTEXT_WGEN, 0, &context);
 *   wgen_open(NULL, context, &wgen, &status);
 *   wgen_writeArbWaveformComplexF64(wgen, "tone", n, iq, 10000, 1.0, &status);
 *   wgen_writeScript(wgen, "script main generate tone end script", &status);
 *   wgen_initiate(wgen, &status);
 *
 * Status: every function takes the caller's status record last and returns
 * nothing; with a NULL status it does nothing at all. The call runs even
 * when the status already holds an error, and an error already in the
 * status is not replaced by a later one (vq8217hal_status.h), so a caller
 * may make several calls and check once. Required pointers are checked
 * before the handle: a NULL handle or a NULL required pointer or name is
 * VQ8217HAL_ERROR_INVALID_PARAMETER (-52005) before anything is done (the
 * two functions that take a script or waveform name as text answer a NULL
 * one with VQ8217HAL_ERROR_SOFTWARE_FAULT, as noted below). Sample counts
 * go to the generator as given: 0 is 0xBFFA8288; a negative count is taken
 * as the count widened to 64 bits, which the generator's allocation or
 * bounds checks refuse with their codes (-52005 where neither does, before
 * anything is transferred). Arrays are read only as far as the call goes: a
 * NULL sample array is -52005 where its first sample would be read, after
 * the generator's checks of the name and count (the Q array of the I/Q
 * functions may be NULL: Q is then 0); so are NULL marker arrays of
 * wgen_writeScriptAndAddMarkers where the walk reads them. Other codes: the
 * generation codes 0xBFFA8280 .. 0xBFFA82B1 (-1074101632 .. -1074101583),
 * the script compiler's 0xBFFA82C0 .. 0xBFFA82D4 (with the script position
 * in the elaboration), the table codes 0xBFFA9xxx named below, the kernel
 * driver's and the FPGA interface library's codes passed through,
 * -52000 memory full, -52003 any other failure.
 *
 * States: selecting a script configures the generation; wgen_initiate
 * needs a selected script (0xBFFA8292, -1074101614, when there is none to
 * select) and starts it; wgen_abort falls back to configured and
 * wgen_resetHwState to unconfigured (state errors 0xBFFA82AE, 0xBFFA82AF).
 *
 * Handles: wgen_open takes the object that device_getContext handed out for
 * DEVICE_CONTEXT_WGEN and stores the same handle value on every open of that
 * object; opening on a NULL object stores a NULL handle and succeeds (every
 * call on it is then -52005). The handle pointer must be non-NULL and hold
 * NULL (else -52005, nothing stored). wgen_close does nothing to the object.
 * The handle stays valid until the device session that built the object is
 * closed, and is refused (-52005) after that for good.
 *
 * Threads: the family starts no thread; every call, downloads included,
 * runs on the caller's thread. One handle serves one thread at a time.
 *
 * Scripts: wgen_writeScript compiles a text of one or more procedures:
 *
 *   script <name> <instruction>... end script
 *
 * with these instructions (keywords in any letter case; names are letters
 * and digits; numbers are decimal, 0 to 2147483647; "//" starts a comment
 * to the end of the line):
 *
 *   generate <waveform> [subset(<start>, <length>)] [<marker>(<pos>, ...)]...
 *       plays the waveform (or <length> samples of it from <start>); a
 *       marker (marker0 .. marker3, marker7) fires at each sample position
 *   repeat <count> | forever | until <trigger>  <instruction>...  end repeat
 *   wait <samples> | until <trigger>  [<marker>(<pos>, ...)]...
 *   clear <trigger> [<trigger>...]
 *       triggers are scripttrigger0 .. scripttrigger3
 *
 * For example, a marker at the start of every pass of a loop that runs
 * until script trigger 0, then a tone held for 1000 samples:
 *
 *   script main
 *     repeat until scripttrigger0
 *       generate wfmA marker0(0)
 *     end repeat
 *     generate tone subset(0, 1000)
 *   end script
 *
 * Every waveform a script names must be written before the script
 * (0xBFFA829D, -1074101603, otherwise); lengths, subsets and marker positions must meet the
 * generator's quanta (wgen_getTraits); a script that breaks a rule fails
 * with the script compiler's code and the line and position in the
 * elaboration.
 *
 * Names of waveforms and scripts compare without regard to letter case.
 * Sample counts and positions are in samples (one sample is one I/Q pair);
 * time-outs are milliseconds. */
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

/* What the generator reports about itself (48 bytes), as the driver gives
 * it. The reserved fields are the driver's; the library does not read
 * them (reserved28 is kept and handed back). */
typedef struct wgen_Traits {
  uint8_t reserved0;
  uint8_t minimumSubsetLength; /* the shortest subset a script may play, in samples */
  uint16_t memoryWordBits;     /* the width of one waveform-memory word, in bits */
  uint8_t reserved4[4];
  uint64_t memorySize; /* the waveform memory, in bytes */
  uint32_t maximumSequenceInstructions; /* the most instructions of one compiled script */
  uint16_t maximumPrimingQuanta;        /* the largest priming depth, in sample quanta */
  uint8_t bitsPerSample;                /* bits of one sample (I and Q) in memory */
  uint8_t reserved23;
  uint32_t downloadElementBits; /* the width of one download FIFO element, in bits */
  uint32_t reserved28;
  uint32_t sampleQuantum;         /* samples per sequence quantum */
  uint32_t minimumWaveformLength; /* the shortest waveform, in samples */
  uint32_t allocationQuantum;     /* allocation and write-position granularity, in samples */
  uint8_t reserved44[3];
  uint8_t supportsOverlappedDownload; /* 1 when downloads may overlap generation */
} wgen_Traits;

/* The host side of the download, applied by wgen_commitHostDMABufferSettings:
 * the download FIFO's host buffer depth in FIFO elements, a value written as
 * FIFO property 4 of the FPGA interface library (its meaning is that
 * library's), and the largest piece of one transfer in bytes. */
typedef struct wgen_HostDMABufferSettings {
  uint64_t fifoDepthInElements;
  uint64_t fifoProperty4;
  uint64_t chunkLimit;
} wgen_HostDMABufferSettings;

/* Write positions of wgen_setArbWaveformNextWritePosition. */
enum { WGEN_POSITION_FROM_START = 0, WGEN_POSITION_FROM_CURRENT = 1 };

/* Stores the family handle of the generation object session (from
 * device_getContext with DEVICE_CONTEXT_WGEN) in *handle; reserved is not
 * read. See the file's head for the handle rules. */
VQWGEN_API void wgen_open(void* reserved, void* session, void** handle, vq8217hal_Status* status);
/* Does nothing (the object belongs to its device session); nothing is
 * reported. */
VQWGEN_API void wgen_close(void* handle, vq8217hal_Status* status);
/* Fills *traits; refresh not 0 reads them from the driver again, 0 gives
 * those read before. */
VQWGEN_API void wgen_getTraits(void* handle, wgen_Traits* traits, uint8_t refresh, vq8217hal_Status* status);
/* *samples: the longest waveform the memory can hold, in samples. */
VQWGEN_API void wgen_getMaximumWaveformSizeInSamples(void* handle, int32_t* samples, vq8217hal_Status* status);
/* *count: the most waveforms of the minimum length the memory can hold (0
 * when the traits give no minimum length). */
VQWGEN_API void wgen_getMaximumNumberOfWaveforms(void* handle, int32_t* count, vq8217hal_Status* status);
/* Names the waveform that is streamed (written while it plays); "" streams
 * none. The name is kept even when it is refused: a name of 512 bytes or
 * more is 0xBFFA9172 (-1074097806). Takes effect at once. */
VQWGEN_API void wgen_deployStreamingWaveformName(void* handle, const char* name, vq8217hal_Status* status);
/* Starts generation. When no script is selected and exactly one is stored,
 * that one is selected first (as wgen_selectActiveScript). */
VQWGEN_API void wgen_initiate(void* handle, vq8217hal_Status* status);
/* Resets the generator's state machine to unconfigured (a script must be
 * selected again before wgen_initiate). */
VQWGEN_API void wgen_resetHwState(void* handle, vq8217hal_Status* status);
/* Stops generation; the generation falls back to configured, so
 * wgen_initiate may follow. */
VQWGEN_API void wgen_abort(void* handle, vq8217hal_Status* status);
/* Allocates a waveform of samples samples (a multiple of the allocation
 * quantum, at least the minimum length) under name, to be written later.
 * An empty name is 0xBFFA82A2, a name in use 0xBFFA82A3, 0 samples
 * 0xBFFA8288, a length off the quantum 0xBFFA8283, too short 0xBFFA8299. */
VQWGEN_API void wgen_allocateWaveform(void* handle, const char* name, uint32_t samples, vq8217hal_Status* status);
/* *done: 1 when generation is done, else 0. */
VQWGEN_API void wgen_isGenerationDone(void* handle, int32_t* done, vq8217hal_Status* status);
/* As wgen_isGenerationDone; a streaming underflow is the error 0xBFFA8293
 * (-1074101613). */
VQWGEN_API void wgen_checkGenerationStatus(void* handle, int32_t* done, vq8217hal_Status* status);
/* Deletes every waveform and frees the memory. */
VQWGEN_API void wgen_clearAllWaveforms(void* handle, vq8217hal_Status* status);
/* Deletes every script. */
VQWGEN_API void wgen_clearAllScripts(void* handle, vq8217hal_Status* status);
/* Deletes the named waveform (0xBFFA829D, -1074101603, when there is none). */
VQWGEN_API void wgen_clearWaveform(void* handle, const char* name, vq8217hal_Status* status);
/* Selects the named script for generation (0xBFFA90BD, -1074097987, when
 * it is not stored), computes the generation settings (the priming depth
 * and streaming name deployed so far) and configures the generator. */
VQWGEN_API void wgen_selectActiveScript(void* handle, const char* name, vq8217hal_Status* status);
/* Compiles script (NUL-terminated text of one or more "script name ...
 * end script" blocks) and stores each script under its name, replacing one
 * of the same name. Compiler errors name the position in the elaboration;
 * too many instructions is 0xBFFA8296. */
VQWGEN_API void wgen_writeScript(void* handle, const char* script, vq8217hal_Status* status);
/* As wgen_writeScript, adding markers: waveformNames and markerNames are
 * comma-separated lists (NULL or "" is empty; empty pieces are skipped,
 * nothing is trimmed); entry i of each belongs together: every generate of
 * waveform i gains marker i at the next counts[i] values of positions
 * (samples). counts and positions are read only as far as that walk goes
 * and may be NULL when markerNames is empty. Lists of unequal length are
 * 0xBFFA82B1 (-1074101583). */
VQWGEN_API void wgen_writeScriptAndAddMarkers(void* handle, const char* script, const char* waveformNames,
                                              const char* markerNames, const uint32_t* counts,
                                              const uint32_t* positions, vq8217hal_Status* status);
/* Deletes the named script (0xBFFA90BD when it is not stored). */
VQWGEN_API void wgen_deleteScript(void* handle, const char* name, vq8217hal_Status* status);
/* Writes samples samples of I (i) and Q (q, or NULL for 0) to the named
 * waveform at its write position, allocating it with that length when it
 * does not exist. Samples are multiplied by scale, rounded to the nearest
 * integer (ties to even), held within int16 (NaN gives 0): the full scale
 * is the int16 range, so values in -1..1 take a scale of 32767 to use it
 * whole (as wgen_writeArbWaveformComplexI16 writes codes). The arrays are
 * the caller's and are read before the call returns. timeoutMs covers the
 * whole download. Writing past the allocated length is 0xBFFA828F. */
VQWGEN_API void wgen_writeArbWaveformDouble(void* handle, const char* name, int32_t samples, const double* i,
                                            const double* q, int32_t timeoutMs, double scale,
                                            vq8217hal_Status* status);
/* As wgen_writeArbWaveformDouble, with float arrays. */
VQWGEN_API void wgen_writeArbWaveformFloat(void* handle, const char* name, int32_t samples, const float* i,
                                           const float* q, int32_t timeoutMs, double scale,
                                           vq8217hal_Status* status);
/* As wgen_writeArbWaveformDouble, with interleaved I/Q: iq holds
 * 2 x samples values (I, Q, I, Q, ...). */
VQWGEN_API void wgen_writeArbWaveformComplexF64(void* handle, const char* name, int32_t samples, const double* iq,
                                                int32_t timeoutMs, double scale, vq8217hal_Status* status);
/* As wgen_writeArbWaveformComplexF64, with float values. */
VQWGEN_API void wgen_writeArbWaveformComplexF32(void* handle, const char* name, int32_t samples, const float* iq,
                                                int32_t timeoutMs, double scale, vq8217hal_Status* status);
/* As wgen_writeArbWaveformComplexF64, with int16 values written as they
 * are (no scale). */
VQWGEN_API void wgen_writeArbWaveformComplexI16(void* handle, const char* name, int32_t samples, const int16_t* iq,
                                                int32_t timeoutMs, vq8217hal_Status* status);
/* *streaming: 1 when name is the streaming waveform, else 0. A NULL name
 * is VQ8217HAL_ERROR_SOFTWARE_FAULT (-52003), a NULL streaming
 * VQ8217HAL_ERROR_INVALID_PARAMETER. */
VQWGEN_API void wgen_isStreamingWaveform(void* handle, const char* name, int32_t* streaming,
                                         vq8217hal_Status* status);
/* *samples: the room, in samples, that the streaming waveform has for new
 * data now (0xBFFA829D when the streaming waveform is not allocated). */
VQWGEN_API void wgen_readStreamingWaveformSpaceAvailableInSamples(void* handle, uint64_t* samples,
                                                                  vq8217hal_Status* status);
/* *count: the scripts stored. */
VQWGEN_API void wgen_getNumberOfScripts(void* handle, int32_t* count, vq8217hal_Status* status);
/* Sets where the next write of the named waveform starts: offset samples
 * from its start (WGEN_POSITION_FROM_START) or from the current position
 * (WGEN_POSITION_FROM_CURRENT). An offset off the allocation quantum is
 * 0xBFFA8280, outside the waveform 0xBFFA8281. */
VQWGEN_API void wgen_setArbWaveformNextWritePosition(void* handle, const char* name, int32_t relativeTo,
                                                     int32_t offset, vq8217hal_Status* status);
/* Applies the settings of wgen_deployHostDMABufferSettings to the download
 * FIFO. */
VQWGEN_API void wgen_commitHostDMABufferSettings(void* handle, vq8217hal_Status* status);
/* Keeps the download FIFO's host settings (*settings copied) until
 * wgen_commitHostDMABufferSettings. */
VQWGEN_API void wgen_deployHostDMABufferSettings(void* handle, const wgen_HostDMABufferSettings* settings,
                                                 vq8217hal_Status* status);
/* The waveform names that the named script plays, joined by "," in play
 * order (repeats kept), into buffer (size bytes, caller's; may be NULL to
 * ask for the size). *required receives the text's length + 1; the buffer
 * is written only when it fits. A NULL name is
 * VQ8217HAL_ERROR_SOFTWARE_FAULT (-52003); a NULL required is 0xBFFA9053
 * naming "actualBufferSize"; an unknown script is 0xBFFA90BD. */
VQWGEN_API void wgen_getWaveformNamesWithScriptName(void* handle, const char* name, char* buffer, int32_t size,
                                                    int32_t* required, vq8217hal_Status* status);
/* As wgen_getWaveformNamesWithScriptName for the first stored script in
 * the table's name order (the selected one only when one script is
 * stored), and that script's name into script (scriptSize bytes;
 * *scriptRequired its length + 1). With no script stored nothing is
 * written. Both required pointers must be non-NULL. */
VQWGEN_API void wgen_getWaveformNamesAndActiveScriptName(void* handle, char* names, int32_t namesSize,
                                                         int32_t* namesRequired, char* script, uint32_t scriptSize,
                                                         int32_t* scriptRequired, vq8217hal_Status* status);
/* Sets the priming depth, in samples; takes effect at the next script
 * selection (a depth above sampleQuantum x maximumPrimingQuanta is then
 * 0xBFFA82A5). */
VQWGEN_API void wgen_deployPrimingDepth(void* handle, uint32_t depth, vq8217hal_Status* status);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_WGEN_H */
