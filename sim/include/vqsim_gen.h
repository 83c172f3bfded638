/* The generation engine of each simulated device: waveform memory and
 * instruction memory written through the download FIFO, and a sequencer
 * that plays the downloaded instruction list when generation is initiated.
 *
 * Downloads: the FPGA interface library stand-in hands every byte the host
 * pushes into the download FIFO ("wfm gen.download fifo 0", declared with
 * vqsim_genDeclareDownloadFifo) to the device while a download announced by
 * the driver is pending. A waveform download writes its bytes (without the
 * head and tail padding) into waveform memory at its address; an
 * instruction download replaces the instruction list.
 *
 * Playback, at initiate: the fill waits for the start trigger (given at
 * once); segments play waveform memory or idle samples (4-byte samples:
 * int16 I then Q); counted loops repeat, forever loops and the jump back of
 * a script that repeats forever go on until the sample budget is used up
 * (generation then stays running); a segment that waits for a script
 * trigger, and the end of a repeat-until loop whose trigger has not fired,
 * pause playback until vqsim_genFireScriptTrigger fires it (idle samples
 * while paused are not recorded). Markers are recorded with the position
 * (in played samples) at which they fire; the leading fill and the closing
 * end instruction are not recorded. The end instruction makes generation
 * done. Underflow is whatever the test set.
 *
 * Functions return 0 or a negative errno value (-EINVAL for a bad argument,
 * -ENOENT for a device the model has not seen, -ERANGE for an index out of
 * range). vqsim_reset() forgets every device's state; the FIFO declaration
 * stays. Safe to call from any thread. */
#ifndef VQSIM_GEN_H
#define VQSIM_GEN_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "vqsim.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VQSIM_GEN_DOWNLOAD_FIFO "wfm gen.download fifo 0"
#define VQSIM_GEN_DOWNLOAD_FIFO_NUMBER 20u
#define VQSIM_GEN_TRAITS_SIZE 48u
#define VQSIM_GEN_DEFAULT_SAMPLE_BUDGET (1u << 20)

/* Declares the download FIFO (host to target, 1-byte elements) in the FPGA
 * interface library stand-in, so that generation sessions find it. */
VQSIM_API int32_t vqsim_genDeclareDownloadFifo(void);

/* The traits the driver reports for a device (48 bytes, the generation
 * traits record); the defaults until set: 256-bit memory words, 64 MiB of
 * waveform memory, 4096 instructions, priming up to 2000 quanta, 32-bit
 * samples, 128-bit download elements, sample quantum 8, minimum waveform
 * length 64, allocation quantum 8, minimum subset length 8, no overlapped
 * downloads. */
VQSIM_API int32_t vqsim_genSetTraits(const char* resourceName, const void* traits, size_t size);
VQSIM_API int32_t vqsim_genGetTraits(const char* resourceName, void* traits, size_t size);

/* Samples the sequencer plays at most per initiate or trigger (default
 * VQSIM_GEN_DEFAULT_SAMPLE_BUDGET). */
VQSIM_API int32_t vqsim_genSetSampleBudget(const char* resourceName, uint64_t samples);
/* Fires script trigger 0..7 (hardware trigger (t + 1) mod 8) and resumes
 * playback when it waits for it. */
VQSIM_API int32_t vqsim_genFireScriptTrigger(const char* resourceName, uint32_t scriptTrigger);
VQSIM_API int32_t vqsim_genSetUnderflow(const char* resourceName, uint32_t underflow);
/* What the driver answers for the streaming space, in memory words. */
VQSIM_API int32_t vqsim_genSetStreamingSpace(const char* resourceName, uint64_t words);

/* What the sequencer played since the last initiate. */
typedef struct vqsim_GenState {
  uint32_t generating;   /* initiated and not aborted or reset */
  uint32_t done;         /* the end instruction was reached */
  uint32_t paused;       /* waiting for a script trigger */
  uint32_t budgetUsed;   /* stopped at the sample budget */
  uint64_t played;       /* samples recorded */
  uint64_t markers;      /* marker events recorded */
  uint64_t instructions; /* instructions in instruction memory */
  uint64_t downloads;    /* downloads completed since the reset */
} vqsim_GenState;
VQSIM_API int32_t vqsim_genState(const char* resourceName, vqsim_GenState* state);
/* Copies played samples [first, first + count) as int16 I/Q pairs (2 x count
 * values); *copied (may be NULL) gets the samples copied. */
VQSIM_API int32_t vqsim_genPlayedSamples(const char* resourceName, uint64_t first, int16_t* iq, size_t count,
                                         size_t* copied);
/* Marker event `index`: its marker number and the played-sample position it fired at. */
VQSIM_API int32_t vqsim_genMarker(const char* resourceName, uint64_t index, uint32_t* marker, uint64_t* position);
/* Reads waveform memory bytes. */
VQSIM_API int32_t vqsim_genReadMemory(const char* resourceName, uint64_t address, void* bytes, size_t size);

/* ---- Raw download bytes ----
 *
 * With recording on, every download the driver announces from then on is
 * kept with the bytes the host pushed into the download FIFO for it, raw and
 * in order, as the device consumed them: the zero head fill, the data, the
 * zero tail fill (instruction words and their padding for an instruction
 * download). Turning recording on forgets what was recorded; turning it off
 * keeps it. vqsim_reset() forgets it all and turns recording off. */
typedef struct vqsim_GenDownload {
  uint8_t kind;          /* as announced: 1 waveform, 0 instructions */
  uint64_t address;      /* waveform memory start address (waveforms) */
  uint64_t headPadding;  /* bytes before the data, as announced */
  uint64_t tailPadding;  /* bytes after the data, as announced */
  uint64_t expected;     /* bytes the download announced in all */
  uint32_t instructions; /* instruction count (instruction downloads) */
  uint64_t size;         /* raw bytes consumed so far */
} vqsim_GenDownload;

VQSIM_API int32_t vqsim_genRecordDownloads(const char* resourceName, bool record);
/* Download `index` (from 0, in the order announced) since recording began:
 * its announcement in *download and up to `capacity` of its raw bytes in
 * `bytes` (may be NULL with capacity 0). -ENOENT past the last one. */
VQSIM_API int32_t vqsim_genRecordedDownload(const char* resourceName, size_t index, vqsim_GenDownload* download,
                                            void* bytes, size_t capacity);

/* For the FPGA interface library stand-in: how the model declares the
 * download FIFO, and the bytes the host pushed into a host-to-target FIFO;
 * returns how many the device took (0 when nothing is pending). */
typedef int32_t (*vqsim_GenFifoDeclarer)(const char* name, uint32_t number, uint32_t direction,
                                         uint32_t elementSize);
VQSIM_API void vqsim_genSetFifoDeclarer(vqsim_GenFifoDeclarer declarer);
VQSIM_API size_t vqsim_genConsume(const char* resourceName, const char* fifoName, const void* bytes, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* VQSIM_GEN_H */
