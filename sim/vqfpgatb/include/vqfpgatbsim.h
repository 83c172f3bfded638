/* Control of the libVqFpgaTb.so stand-in, for tests: the regions its region
 * entries handed out and the record buffers (Quba references) that hold them.
 * See sim/README.md, "Run-time FPGA libraries and the test bitfile". */
#ifndef VQFPGATBSIM_H
#define VQFPGATBSIM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One live region. */
typedef struct vqfpgatb_Region {
  uint32_t session;
  uint32_t fifo;
  uint32_t references;  /* references held; the region goes at 0 */
  uint32_t reserved;
  uint64_t elements;    /* elements the region holds in the FIFO */
  uint64_t argument;    /* the pass-through argument of its acquisition */
  uint64_t length;      /* the data block's length field (byte 24) */
  const uint8_t* data;  /* its first element in the FIFO's host buffer */
} vqfpgatb_Region;

/* The region behind reference: 0, or -1 when no such region lives. */
int32_t vqfpgatb_region(uint32_t reference, vqfpgatb_Region* region);
/* Regions that still live. */
uint32_t vqfpgatb_liveRegions(void);
/* From now on Quba_AddRef hands out a null data block (nonzero) or the real
 * one (0), until the stand-in's reset. */
int32_t vqfpgatb_nullDataBlock(int32_t enable);

/* The graphical run-time's record-buffer functions, served here. */
int32_t Quba_AddRef(uint32_t reference, void** dataBlock);
int32_t Quba_ReleaseRef(uint32_t reference);

#ifdef __cplusplus
}
#endif

#endif /* VQFPGATBSIM_H */
