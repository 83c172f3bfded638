/* The PCI function of each simulated device, as the driver's VISA plug-in
 * requests (group 0x85) reach it.
 *
 * One function per device, named by the device's resource name; its bus,
 * device and function numbers are the device's published bus properties.
 * Its spaces, by number:
 *   0      BAR0: memory of VQSIM_PCI_BAR0_SIZE bytes at bus address
 *          VQSIM_PCI_BAR0_ADDRESS, zeroed at the start;
 *   1 to 5 absent (size 0);
 *   6      the configuration space, VQSIM_PCI_CONFIG_SIZE bytes: vendor id
 *          (16 bits) at 0, device id at 2, BAR0 address (low 32 bits) at
 *          0x10, subsystem vendor id at 0x2C, subsystem id at 0x2E. Requests
 *          only read it; the test side may write it.
 *
 * The driver's answers:
 * - openSession counts one more open session on the function, closeSession
 *   one less (-52010 when none is open).
 * - getSpaceInfo gives the space word (VQSIM_PCI_SPACE_*), the bus address as
 *   the first value and the size in bytes as the second; -52005 for a space
 *   above 6.
 * - blockRead and blockWrite move `length` bytes between the caller's buffer
 *   and the space, in elements of `width` bytes (1, 2, 4 or 8; the length a
 *   multiple of it). With flag 0 the space offset advances with every
 *   element; with flag 1 every element is at the same offset (a FIFO
 *   register). The mode is passed through and not interpreted. -52010 when
 *   no session is open; -52005 for a bad space, width or length, a null
 *   buffer, a transfer beyond the space's end or a write to the
 *   configuration space.
 * vqsim_reset() brings every function back to this fresh state.
 *
 * Functions return 0 or a negative errno value (-EINVAL for a null name or a
 * range outside the space); they are safe to call from any thread. */
#ifndef VQSIM_PCI_H
#define VQSIM_PCI_H

#include <stddef.h>
#include <stdint.h>

#include "vqsim.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VQSIM_PCI_BAR0_SIZE 0x10000u
#define VQSIM_PCI_BAR0_ADDRESS 0xF7A00000u
#define VQSIM_PCI_CONFIG_SPACE 6u
#define VQSIM_PCI_CONFIG_SIZE 256u

/* Space words that getSpaceInfo answers. */
#define VQSIM_PCI_SPACE_ABSENT 0u
#define VQSIM_PCI_SPACE_MEMORY 1u
#define VQSIM_PCI_SPACE_CONFIG 2u

/* Sessions open on the function (openSession minus closeSession). */
VQSIM_API int32_t vqsim_pciSessionCount(const char* resourceName, uint32_t* count);

/* The bytes of a space as transfers see them. */
VQSIM_API int32_t vqsim_pciReadSpace(const char* resourceName, uint32_t space, uint64_t offset, void* data,
                                     size_t size);
VQSIM_API int32_t vqsim_pciWriteSpace(const char* resourceName, uint32_t space, uint64_t offset, const void* data,
                                      size_t size);

#ifdef __cplusplus
}
#endif

#endif /* VQSIM_PCI_H */
