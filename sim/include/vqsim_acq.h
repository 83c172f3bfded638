/* The acquisition engine of each simulated device: the kernel driver's and
 * the FPGA's side of multi-record acquisition (requests of group 0x43).
 *
 * The driver answers the acquisition requests from real state:
 * - getTraits reports the device's traits (61 bytes, the layout of the
 *   library's acquisition traits record; defaults below) and that
 *   acquisition is present;
 * - deploySettings and deployAcquisitionSettings keep the acquisition part
 *   of the settings, commit and commitAcquisitionSettings make it current;
 * - initiate starts an acquisition at record 0; reset and abort stop it;
 * - requestStatusUpdate puts a Progress message (the write address of the
 *   record in progress, else 0) into the status FIFO;
 * - requestRecord streams the requested samples, padded with zero samples
 *   to whole fetch transfers, into the fetch FIFO, then puts a
 *   RequestStatus message into the status FIFO whose bit 0 tells whether
 *   the range was overwritten (its slot reused by a later record, or its
 *   samples lost to the wrap of an endless record);
 * - checkWriteOverflow reports the overflow flag: set by a test, or when a
 *   status message or record data found no room in its FIFO.
 *
 * The FPGA acquires samples only when a test says so (vqsim_acqAdvance):
 * records are acquired one after the other into slot n modulo records in
 * memory; each record's status messages come in the order RecordStart,
 * TriggerCounts (finite samples: pretrigger | posttrigger << 32), then at
 * its pretrigger sample ReferenceTrigger, ReferenceTriggerSeen (the
 * correction) and its timestamps ((record + 1) x 1000 + index), then
 * Progress after every advance, and RecordEnd once pretrigger + posttrigger
 * samples are in (finite samples). A finite-records acquisition stops after
 * its number of records. Addresses are in bits: a record starts at slot x
 * memory words per record x memory word width; sample n lies at start + n x
 * sample width.
 *
 * Data: the counting pattern gives value k of sample n of record r the
 * number r x 65536 + n x values per sample + k; the tone gives I = round(A
 * cos(2 pi n / period)) and Q = round(A sin(...)) as int16 (other values 0).
 * Loopback gives the I/Q samples that the generation sequencer of the same
 * device played since its last initiate: sample n of finite record r is
 * played sample r x (pretrigger + posttrigger) + n (records follow each
 * other without a gap), sample n of an endless record is played sample n;
 * values past what was played, and values other than I and Q, are 0.
 * Each value is written little-endian in fetchBytesPerValue bytes.
 *
 * The messages and the data go into the FIFOs named "acq.status fifo 0"
 * and "acq.fetch fifo 0" of every open session of the FPGA interface
 * library's stand-in on that device. vqsim_reset() brings every device back
 * to its defaults. Functions return 0 or a negative errno value. */
#ifndef VQSIM_ACQ_H
#define VQSIM_ACQ_H

#include <stddef.h>
#include <stdint.h>

#include "vqsim.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VQSIM_ACQ_TRAITS_SIZE 61u
#define VQSIM_ACQ_SOURCE_COUNTING 0u
#define VQSIM_ACQ_SOURCE_TONE 1u
#define VQSIM_ACQ_SOURCE_LOOPBACK 2u
#define VQSIM_ACQ_STATUS_FIFO "acq.status fifo 0"
#define VQSIM_ACQ_FETCH_FIFO "acq.fetch fifo 0"
/* Timestamps per record as the committed settings say. */
#define VQSIM_ACQ_TIMESTAMPS_FROM_SETTINGS 0xFFFFFFFFu

/* The traits getTraits reports. Defaults: values of 16 bits, 2 per sample,
 * 2 bytes each, sample width factors 16 and 2 (32-bit samples), 4 samples
 * per cycle, fetch transfers and memory words of 128 bits, 64 MiB memory. */
VQSIM_API int32_t vqsim_acqSetTraits(const char* resourceName, const void* traits, size_t size);

/* Samples before and after the reference trigger of every record (defaults
 * 10 and 20), the timestamps each record reports and the reference-trigger
 * correction (default 0). */
VQSIM_API int32_t vqsim_acqSetRecordShape(const char* resourceName, uint32_t pretriggerSamples,
                                          uint32_t posttriggerSamples, uint32_t timestamps, uint32_t correction);

/* The data source; the tone's period in samples (at least 1) and amplitude
 * (both kept but unused by the other sources). */
VQSIM_API int32_t vqsim_acqSetSource(const char* resourceName, uint32_t source, uint32_t periodSamples,
                                     int16_t amplitude);

/* The FPGA acquires up to this many more samples of the running acquisition. */
VQSIM_API int32_t vqsim_acqAdvance(const char* resourceName, uint64_t samples);

/* Scripted status FIFO elements, as the FPGA would write them. */
VQSIM_API int32_t vqsim_acqPushStatus(const char* resourceName, const uint64_t* words, size_t count);

VQSIM_API int32_t vqsim_acqSetWriteOverflow(const char* resourceName, uint8_t overflow);

typedef struct {
  uint32_t running;         /* 1 between initiate and the end, abort or reset */
  uint32_t recordInProgress;
  uint64_t currentRecord;   /* the record being acquired or next to start */
  uint64_t samplesInRecord; /* samples of that record acquired */
  uint64_t recordRequests;  /* record requests answered */
} vqsim_AcqState;
VQSIM_API int32_t vqsim_acqState(const char* resourceName, vqsim_AcqState* state);

/* Where the model's messages and data go: the FPGA interface library's
 * stand-in registers a function that writes bytes into the named FIFO of
 * every session on the device (0, -ENOENT when none, -ENOBUFS without room). */
typedef int32_t (*vqsim_AcqFifoWriter)(const char* resourceName, const char* fifoName, const void* bytes,
                                       size_t size);
VQSIM_API void vqsim_acqSetFifoWriter(vqsim_AcqFifoWriter writer);

/* Declares the two acquisition FIFOs (target to host: the status FIFO of
 * 8-byte elements as number VQSIM_ACQ_STATUS_FIFO_NUMBER, the fetch FIFO of
 * bytes as VQSIM_ACQ_FETCH_FIFO_NUMBER) in the FPGA interface library
 * stand-in, so that acquisition sessions find them (-ENOENT when the
 * stand-in is not loaded). */
#define VQSIM_ACQ_STATUS_FIFO_NUMBER 21u
#define VQSIM_ACQ_FETCH_FIFO_NUMBER 22u
VQSIM_API int32_t vqsim_acqDeclareFifos(void);
/* How the stand-in registers its declaration function. */
typedef int32_t (*vqsim_AcqFifoDeclarer)(const char* name, uint32_t number, uint32_t direction,
                                         uint32_t elementSize);
VQSIM_API void vqsim_acqSetFifoDeclarer(vqsim_AcqFifoDeclarer declarer);

#ifdef __cplusplus
}
#endif

#endif /* VQSIM_ACQ_H */
