/* The functions of the FPGA interface library (libVqFpga.so.13) that this
 * library calls. The library is linked at load time; each function returns
 * an int32 status code of that library: 0 success, negative an error,
 * positive a warning.
 *
 * Sessions are numbered handles (uint32) opened on a device's resource name
 * with a bitfile. Within a session a FIFO is named by its number, found by
 * name with VqFpgaDll_FindFifoPrivate. Depths and counts are in elements,
 * time-outs in milliseconds (0xFFFFFFFF waits for ever). */
#ifndef VQFPGA_API_H
#define VQFPGA_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* An interrupt context reserved on a session; null while none is held. */
typedef void* VqFpgaDll_IrqContext;

/* Sessions. bitfile is a path or, with attribute bit 0x40000000, the
 * bitfile's contents; signature may be null. */
int32_t VqFpgaDll_Open(const char* bitfile, const char* signature, const char* resource, uint32_t attribute,
                       uint32_t* session);
int32_t VqFpgaDll_Close(uint32_t session, uint32_t attribute);

/* The number of a FIFO by name; resourceType 0xFFFFFFFF matches any kind. */
int32_t VqFpgaDll_FindFifoPrivate(uint32_t session, const char* name, uint32_t resourceType, uint32_t* fifo);

/* FIFO control. */
int32_t VqFpgaDll_ConfigureFifo2(uint32_t session, uint32_t fifo, size_t requestedDepth, size_t* actualDepth);
int32_t VqFpgaDll_StartFifo(uint32_t session, uint32_t fifo);
int32_t VqFpgaDll_StopFifo(uint32_t session, uint32_t fifo);
int32_t VqFpgaDll_CommitFifoConfiguration(uint32_t session, uint32_t fifo);
int32_t VqFpgaDll_ReleaseFifoElements(uint32_t session, uint32_t fifo, size_t count);
int32_t VqFpgaDll_GetPeerToPeerFifoEndpoint(uint32_t session, uint32_t fifo, uint32_t* endpoint);

/* FIFO properties by the library's property identifiers. */
int32_t VqFpgaDll_SetFifoPropertyI32(uint32_t session, uint32_t fifo, uint32_t property, int32_t value);
int32_t VqFpgaDll_SetFifoPropertyU32(uint32_t session, uint32_t fifo, uint32_t property, uint32_t value);
int32_t VqFpgaDll_SetFifoPropertyI64(uint32_t session, uint32_t fifo, uint32_t property, int64_t value);
int32_t VqFpgaDll_SetFifoPropertyU64(uint32_t session, uint32_t fifo, uint32_t property, uint64_t value);
int32_t VqFpgaDll_SetFifoPropertyPtr(uint32_t session, uint32_t fifo, uint32_t property, void* value);
int32_t VqFpgaDll_GetFifoPropertyI32(uint32_t session, uint32_t fifo, uint32_t property, int32_t* value);
int32_t VqFpgaDll_GetFifoPropertyU32(uint32_t session, uint32_t fifo, uint32_t property, uint32_t* value);
int32_t VqFpgaDll_GetFifoPropertyI64(uint32_t session, uint32_t fifo, uint32_t property, int64_t* value);
int32_t VqFpgaDll_GetFifoPropertyU64(uint32_t session, uint32_t fifo, uint32_t property, uint64_t* value);
int32_t VqFpgaDll_GetFifoPropertyPtr(uint32_t session, uint32_t fifo, uint32_t property, void** value);

/* Typed transfers. After a read, *remaining holds the elements still in the
 * FIFO; after a write, the free room. The acquisitions hand out a pointer
 * into the FIFO's host buffer; the elements go back with
 * VqFpgaDll_ReleaseFifoElements. */
int32_t VqFpgaDll_ReadFifoU8(uint32_t session, uint32_t fifo, uint8_t* data, size_t count, uint32_t timeout,
                             size_t* remaining);
int32_t VqFpgaDll_ReadFifoI16(uint32_t session, uint32_t fifo, int16_t* data, size_t count, uint32_t timeout,
                              size_t* remaining);
int32_t VqFpgaDll_ReadFifoU64(uint32_t session, uint32_t fifo, uint64_t* data, size_t count, uint32_t timeout,
                              size_t* remaining);
int32_t VqFpgaDll_ReadFifoI64(uint32_t session, uint32_t fifo, int64_t* data, size_t count, uint32_t timeout,
                              size_t* remaining);
int32_t VqFpgaDll_WriteFifoU8(uint32_t session, uint32_t fifo, const uint8_t* data, size_t count, uint32_t timeout,
                              size_t* remaining);
int32_t VqFpgaDll_WriteFifoI16(uint32_t session, uint32_t fifo, const int16_t* data, size_t count, uint32_t timeout,
                               size_t* remaining);
int32_t VqFpgaDll_WriteFifoU64(uint32_t session, uint32_t fifo, const uint64_t* data, size_t count,
                               uint32_t timeout, size_t* remaining);
int32_t VqFpgaDll_WriteFifoI64(uint32_t session, uint32_t fifo, const int64_t* data, size_t count, uint32_t timeout,
                               size_t* remaining);
int32_t VqFpgaDll_AcquireFifoReadElementsU8(uint32_t session, uint32_t fifo, uint8_t** elements, size_t count,
                                            uint32_t timeout, size_t* acquired, size_t* remaining);
int32_t VqFpgaDll_AcquireFifoReadElementsI16(uint32_t session, uint32_t fifo, int16_t** elements, size_t count,
                                             uint32_t timeout, size_t* acquired, size_t* remaining);
int32_t VqFpgaDll_AcquireFifoReadElementsU64(uint32_t session, uint32_t fifo, uint64_t** elements, size_t count,
                                             uint32_t timeout, size_t* acquired, size_t* remaining);
int32_t VqFpgaDll_AcquireFifoReadElementsI64(uint32_t session, uint32_t fifo, int64_t** elements, size_t count,
                                             uint32_t timeout, size_t* acquired, size_t* remaining);
int32_t VqFpgaDll_AcquireFifoWriteElementsU8(uint32_t session, uint32_t fifo, uint8_t** elements, size_t count,
                                             uint32_t timeout, size_t* acquired, size_t* remaining);
int32_t VqFpgaDll_AcquireFifoWriteElementsI16(uint32_t session, uint32_t fifo, int16_t** elements, size_t count,
                                              uint32_t timeout, size_t* acquired, size_t* remaining);
int32_t VqFpgaDll_AcquireFifoWriteElementsU64(uint32_t session, uint32_t fifo, uint64_t** elements, size_t count,
                                              uint32_t timeout, size_t* acquired, size_t* remaining);
int32_t VqFpgaDll_AcquireFifoWriteElementsI64(uint32_t session, uint32_t fifo, int64_t** elements, size_t count,
                                              uint32_t timeout, size_t* acquired, size_t* remaining);

/* Interrupts. irqs is a mask of FPGA interrupt lines. The wait writes the
 * asserted lines and sets *timedOut when none of the lines asserted in time. */
int32_t VqFpgaDll_ReserveIrqContext(uint32_t session, VqFpgaDll_IrqContext* context);
int32_t VqFpgaDll_UnreserveIrqContext(uint32_t session, VqFpgaDll_IrqContext context);
int32_t VqFpgaDll_WaitOnIrqs(uint32_t session, VqFpgaDll_IrqContext context, uint32_t irqs, uint32_t timeout,
                             uint32_t* irqsAsserted, uint8_t* timedOut);
int32_t VqFpgaDll_AcknowledgeIrqs(uint32_t session, uint32_t irqs);

#ifdef __cplusplus
}
#endif

#endif /* VQFPGA_API_H */
