/* The FPGA of each simulated device, as the simulated platform models it.
 *
 * One FPGA per device, named by the device's resource name. The FPGA-access
 * kit's kernel requests (group 0x83) and the FPGA interface library stand-in
 * (libVqFpga.so.13) both work on it:
 * - a 32-bit register file keyed by byte offset (registers never written
 *   read 0); block transfers copy between registers and the caller's buffer,
 *   four bytes per register;
 * - the control register, at an offset the test sets: a write with bit 2
 *   (value 4) sets the run state (bits 0-1) to 0, a write with bit 1 (value 2)
 *   sets it to 2 (running); other bits are kept as they are. Error bits and
 *   other states are set with vqsim_fpgaWriteRegister;
 * - the interrupt lines, read at the interrupt-status register's offset;
 *   writing that register clears the lines whose bits are 1;
 * - the flash: the image last written, a flash word and a count of execute
 *   requests.
 * The kit's interrupt wait answers at once with the lines asserted among
 * those asked for (timed out when none). No offset is special until
 * vqsim_fpgaSetRegisterLayout names them. vqsim_reset() clears every FPGA.
 *
 * Functions return 0 or a negative errno value (-EINVAL for a null name);
 * they are safe to call from any thread. */
#ifndef VQSIM_FPGA_H
#define VQSIM_FPGA_H

#include <stddef.h>
#include <stdint.h>

#include "vqsim.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VQSIM_FPGA_NO_REGISTER 0xFFFFFFFFu

/* 1 when the resource names a simulated device, else 0. */
VQSIM_API int32_t vqsim_fpgaDeviceExists(const char* resourceName);

VQSIM_API int32_t vqsim_fpgaSetRegisterLayout(const char* resourceName, uint32_t controlOffset,
                                              uint32_t irqStatusOffset);

/* Raw register access, without the control and interrupt-status semantics
 * (at the interrupt-status offset: the lines themselves). */
VQSIM_API int32_t vqsim_fpgaReadRegister(const char* resourceName, uint32_t offset, uint32_t* value);
VQSIM_API int32_t vqsim_fpgaWriteRegister(const char* resourceName, uint32_t offset, uint32_t value);

/* Interrupt lines. A wait returns when one of the lines in irqs is asserted
 * or after timeoutMs (0xFFFFFFFF: no limit); *timedOut is 1 when none was. */
VQSIM_API int32_t vqsim_fpgaAssertIrqs(const char* resourceName, uint32_t irqs);
VQSIM_API int32_t vqsim_fpgaAssertedIrqs(const char* resourceName, uint32_t* irqs);
VQSIM_API int32_t vqsim_fpgaAcknowledgeIrqs(const char* resourceName, uint32_t irqs);
VQSIM_API int32_t vqsim_fpgaWaitOnIrqs(const char* resourceName, uint32_t irqs, uint32_t timeoutMs,
                                       uint32_t* asserted, uint8_t* timedOut);

/* Raises the lines irqs later: once delayMs milliseconds have passed, or
 * once the host has looked at the lines polls more times (an interrupt wait
 * or a read of the interrupt-status register, through a kernel request or
 * the FPGA interface library), whichever comes first. VQSIM_FPGA_NEVER for
 * either leaves that condition out; polls 0 raises them at the next look.
 * One schedule per FPGA: a new one replaces it; irqs 0 cancels it.
 * The clock's mode (vqsim_setClock) changes the delay (not the polls). */
#define VQSIM_FPGA_NEVER 0xFFFFFFFFu
VQSIM_API int32_t vqsim_fpgaScheduleIrqs(const char* resourceName, uint32_t irqs, uint32_t delayMs, uint32_t polls);

/* Flash: the word, the image last written (up to capacity bytes copied,
 * *imageSize gets its full size) and the execute requests. Any output may be
 * null. */
VQSIM_API int32_t vqsim_fpgaFlash(const char* resourceName, uint32_t* word, void* image, size_t capacity,
                                  size_t* imageSize, uint32_t* executes);
VQSIM_API int32_t vqsim_fpgaSetFlashWord(const char* resourceName, uint32_t word);

#ifdef __cplusplus
}
#endif

#endif /* VQSIM_FPGA_H */
