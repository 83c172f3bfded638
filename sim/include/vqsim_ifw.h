/* The instruction-framework target of each simulated device, as the driver's
 * instruction requests (group 0x5A) reach it.
 *
 * One target per device, named by the device's resource name: a file of
 * 64-bit registers keyed by a 64-bit address (a register never written reads
 * 0). The driver's answers:
 * - openTarget opens the target with its type and instance (a later one
 *   replaces them); every other request answers -52010 until one has.
 * - readValue reads the register at location word 0; location word 1 is not
 *   interpreted.
 * - writeValue takes a write record {address, value, mask}: the register's
 *   bits set in the mask take the value's bits.
 * - readValues reads `count` registers: the request pointer addresses count
 *   16-byte locations, the result pointer count 64-bit values, in order.
 * - writeValues applies `count` 24-byte write records in order.
 * - resetTarget sets every register back to 0.
 * The qualifier and the flag are passed through and not interpreted. A null
 * request or result pointer with a count above 0 answers -52005.
 * vqsim_reset() closes every target and clears its registers.
 *
 * Functions return 0 or a negative errno value (-EINVAL for a null name or
 * pointer); they are safe to call from any thread. */
#ifndef VQSIM_IFW_H
#define VQSIM_IFW_H

#include <stddef.h>
#include <stdint.h>

#include "vqsim.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Whether the target was opened, and with which type and instance. Any
 * output may be null. */
VQSIM_API int32_t vqsim_ifwTarget(const char* resourceName, uint8_t* opened, uint32_t* type, uint32_t* instance);

VQSIM_API int32_t vqsim_ifwReadRegister(const char* resourceName, uint64_t address, uint64_t* value);
VQSIM_API int32_t vqsim_ifwWriteRegister(const char* resourceName, uint64_t address, uint64_t value);

#ifdef __cplusplus
}
#endif

#endif /* VQSIM_IFW_H */
