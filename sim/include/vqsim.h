/* Control interface of the simulated platform, libvq8217sim.so.
 *
 * The simulator stands in for the transceiver's kernel driver and its device
 * files. A process that has it loaded when the library starts uses it for
 * every device file, driver request and fixed system path (see the README in
 * the sim folder). Tests and examples drive it through these functions.
 *
 * Unless said otherwise, each function returns 0 on success and a negative
 * errno value on misuse (-EINVAL for a bad argument, -ERANGE for an index out
 * of range, -ENOBUFS for a buffer that is too small). All of them are safe to
 * call from any thread. */
#ifndef VQSIM_H
#define VQSIM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VQSIM_API __attribute__((visibility("default")))

/* PCI identity of the simulated devices. The vendor id is made up: no maker
 * uses it, so a simulated device can never be taken for real hardware. */
#define VQSIM_PCI_VENDOR_ID 0xF3A1u
/* The transceiver family's PCI device id; the product id is the subsystem
 * id, as on hardware, so that discovery names the model ("VQ PXIe-8217"). */
#define VQSIM_PCI_DEVICE_ID 0x6BB8u
#define VQSIM_DEFAULT_PRODUCT_ID 0x6B96u
#define VQSIM_DEFAULT_MODEL 8217u
#define VQSIM_DEFAULT_PCI_BUS 4u

/* Back to the fresh state: the default device only, its memory zeroed, and no
 * scripted replies, kernel statuses, injected errors, blocked requests,
 * recorded failures or log entries; the clock at real time; the FPGA
 * interface library stand-in reset too (every session closed, no FIFO
 * declared). Device files already open stay open. */
VQSIM_API int32_t vqsim_reset(void);

/* The private root folder; every fixed system path lies below it with the
 * same relative path ("/dev/vq" is vqsim_rootDir() + "/dev/vq"). */
VQSIM_API const char* vqsim_rootDir(void);

/* The default device's resource name and the path of its transceiver device
 * file (interface "vq8217k_vq8217k"). Either buffer may be null with
 * capacity 0. */
VQSIM_API int32_t vqsim_defaultDevice(char* resourceName, size_t nameCapacity, char* devicePath,
                                      size_t pathCapacity);

/* ------------------------------------------------------------------------
 * Device files by their driver names. Opening a path below "/dev/vq" opens
 * the file of the same name below the private root, so a device file has
 * the same name in every process, as on hardware, and a program that does
 * not link the simulator can name it: the default device's transceiver file
 * is VQSIM_DEFAULT_DEVICE_FILE (a C string: the backslashes are single in
 * the path and doubled in JSON). The path vqsim_defaultDevice gives names
 * the same file. */
#define VQSIM_DEFAULT_DEVICE_FILE "/dev/vq/vqsim0\\vq8217k_vq8217k\\0"

/* Every driver request received, in order: its code, its input block (up to
 * inCapacity bytes copied; *inSize gets the full size) and its output size.
 * Any output pointer may be null. */
VQSIM_API size_t vqsim_requestLogSize(void);
VQSIM_API int32_t vqsim_requestLogEntry(size_t index, uint32_t* code, void* inBytes, size_t inCapacity,
                                        size_t* inSize, size_t* outSize);
/* The 32-byte call descriptor of that request as the driver received it. */
VQSIM_API int32_t vqsim_requestLogDescriptor(size_t index, void* descriptor, size_t capacity);
/* The bytes an address field of that request pointed at, copied when the
 * request arrived (so a caller's buffer reused or freed afterwards does not
 * change them). field is the input-block field's name in the request tables,
 * which give the pointed-to size of each such field (proxies/README.md). Up
 * to capacity bytes are copied; *size gets the full size (0 for a null
 * address). -ENOENT when the request has no such field with a known size. */
VQSIM_API int32_t vqsim_requestLogPointee(size_t index, const char* field, void* bytes, size_t capacity,
                                          size_t* size);
VQSIM_API int32_t vqsim_clearRequestLog(void);
/* With 0, requests are answered but no longer recorded (for measurements
 * that should not pay for the log); 1 records them again. vqsim_reset turns
 * recording back on. */
VQSIM_API int32_t vqsim_setRequestLogging(int enabled);
/* The path of the device file that request arrived on, so that requests to
 * a companion module's file can be told from the transceiver's. */
VQSIM_API int32_t vqsim_requestLogPath(size_t index, char* path, size_t capacity);

/* Adds an auxiliary switch module (model 8345, product id 0x6B63) under its
 * own resource name, with one device file (interface "vq8345k_vq8345k")
 * whose path is written to devicePath. It answers the requests of the
 * module's driver; its RF configuration and base card keep their own state
 * under its resource name. -EEXIST for a name in use. */
VQSIM_API int32_t vqsim_addAuxSwitch(const char* resourceName, char* devicePath, size_t pathCapacity);

/* The kernel status that request answers with from now on; 0 restores the default. */
VQSIM_API int32_t vqsim_setKernelStatus(uint32_t code, int32_t status);

/* That request's ioctl fails with the given errno from now on; 0 stops it. */
VQSIM_API int32_t vqsim_injectErrno(uint32_t code, int error);

/* The next request with that code answers this whole output block verbatim,
 * status field included. outSize must equal the request's output size.
 * Replies queue per code and are used once each, in order. */
VQSIM_API int32_t vqsim_queueReply(uint32_t code, const void* outBlock, size_t outSize);

/* Failures of the simulated driver that a test should see: requests with a
 * block size other than the table's, unknown request codes, misuse of a
 * simulated device file. */
VQSIM_API size_t vqsim_failureCount(void);
VQSIM_API int32_t vqsim_failureText(size_t index, char* text, size_t capacity);
VQSIM_API int32_t vqsim_clearFailures(void);

/* Requests with that code wait inside the driver until released. */
VQSIM_API int32_t vqsim_blockRequests(uint32_t code);
VQSIM_API int32_t vqsim_releaseRequests(uint32_t code);
/* Waits until at least count requests with that code are waiting; -ETIMEDOUT
 * after timeoutMs milliseconds. */
VQSIM_API int32_t vqsim_waitForBlockedRequests(uint32_t code, size_t count, int32_t timeoutMs);

/* Opening that device file fails with the given errno from now on; 0 stops it. */
VQSIM_API int32_t vqsim_injectOpenErrno(const char* devicePath, int error);

/* Listing the driver's device interfaces (the folders below
 * "/proc/driver/vq") fails with the given errno from now on, as an unreadable
 * driver folder would; 0 stops it. vqsim_reset() stops it too. */
VQSIM_API int32_t vqsim_injectEnumerationErrno(int error);

/* The next count opens of the driver's files below "/proc/driver/vq" (an
 * interface's "interfacePath", a bus or device property) fail with the given
 * errno; count 0 stops it (-EINVAL for a count with an error that is not
 * positive). vqsim_reset() stops it too. */
VQSIM_API int32_t vqsim_injectDriverFileOpenErrno(uint32_t count, int error);

/* Simulated device files currently open (by any process-local descriptor). */
VQSIM_API size_t vqsim_openFileCount(void);

/* The driver memory behind a device file, as its mappings see it. */
VQSIM_API int32_t vqsim_writeDeviceMemory(const char* devicePath, uint64_t offset, const void* data, size_t size);
VQSIM_API int32_t vqsim_readDeviceMemory(const char* devicePath, uint64_t offset, void* data, size_t size);

/* Every mapping made of a simulated device file: file offset, length and
 * protection (PROT_* bits). */
VQSIM_API size_t vqsim_mappingLogSize(void);
VQSIM_API int32_t vqsim_mappingLogEntry(size_t index, uint64_t* offset, uint64_t* length, int* protection);

/* Devices at run time. A device publishes its folder under
 * "/proc/driver/vq/<resourceName>" (interface folders, bus and device
 * properties; see the README) and then its transceiver node in "/dev/vq";
 * removing it takes the node away first. -EEXIST for a name in use, -ENOENT
 * for an unknown one. Descriptors already open on a removed device's files
 * stay valid. */
VQSIM_API int32_t vqsim_addDevice(const char* resourceName, uint32_t pciBusNumber);
VQSIM_API int32_t vqsim_removeDevice(const char* resourceName);
/* Writes (creates or replaces) one file of a device's folder under
 * "/proc/driver/vq", relative to it, e.g. "busProperties/pciBusNumber" or
 * "deviceInterfaces/vq8217k_vq8217k\\0/interfacePath". */
VQSIM_API int32_t vqsim_writeDeviceFile(const char* resourceName, const char* relativePath, const void* bytes,
                                        size_t size);

/* Driver notifications. A reader registers with request 0x4010FF00 on a
 * device file (argument {uint64 context, uint32 port id, uint32 cookie}) and
 * unregisters with 0xFF01 (argument: the cookie); both are logged like other
 * requests, the first with its 16 argument bytes as input, the second with
 * its argument value as 8 input bytes.
 *
 * Sends one 72-byte notification from the kernel (port 0) to the reader
 * socket bound to portId: message kind, context and up to 32 data bytes.
 * -ENOENT when no registration names that port, -EAGAIN when its receive
 * queue is full. */
VQSIM_API int32_t vqsim_sendNotification(uint32_t portId, uint16_t kind, uint64_t context, const void* data,
                                         uint32_t size);
/* Sends raw bytes as one netlink datagram from senderPort to the simulated
 * netlink socket bound to portId (registered or not); -ENOENT when there is
 * none. */
VQSIM_API int32_t vqsim_sendNetlinkMessage(uint32_t portId, uint32_t senderPort, const void* message, size_t size);
/* Leaves the simulated netlink socket bound to portId as a receive-queue
 * overrun leaves a kernel socket whose queue was drained meanwhile: an error
 * (ENOBUFS) pending, so that poll reports an error alone, and congested, so
 * that whatever is sent to it is dropped (-EAGAIN). Fetching the error with
 * SO_ERROR clears it but leaves the socket congested and idle; a recvmsg
 * hands out the pending error (or finds nothing) and lifts the congestion.
 * -ENOENT when no socket has that port, -EBUSY when it is congested already. */
VQSIM_API int32_t vqsim_overrunNetlinkSocket(uint32_t portId);

/* ------------------------------------------------------------------------
 * Scripted replies that write through the request's addresses. */

/* Bytes for one address field of a request (its input-block field name in the
 * request tables, e.g. "buffer"). */
typedef struct vqsim_PointeeBytes {
  const char* field;
  const void* bytes;
  size_t size;
} vqsim_PointeeBytes;

/* Queues the next reply of a request code, in the same queue as
 * vqsim_queueReply: outBlock is the whole output block (outSize must equal the
 * request's output size), or NULL with outSize 0 for the answer the request
 * would give unscripted. When the reply is used, each pointee's bytes are
 * written into the caller's memory that its field points at, after the
 * answer. The field must be an address field whose pointed-to size the table
 * gives (-ENOENT otherwise). Bytes beyond the size the request points at, or
 * through a null address, are not written and recorded as a failure. */
VQSIM_API int32_t vqsim_queueReplyWithPointees(uint32_t code, const void* outBlock, size_t outSize,
                                               const vqsim_PointeeBytes* pointees, size_t count);

/* The resource name of the device whose file received a logged request, so
 * that the log reads per device (companion modules included). */
VQSIM_API int32_t vqsim_requestLogDevice(size_t index, char* resourceName, size_t capacity);

/* ------------------------------------------------------------------------
 * Options members of device_open (vq8217hal_device.h). Each call writes JSON
 * members without the enclosing braces, joined with ", ", so that a test
 * composes the options as "{" + session + ", " + companion + "}". */

/* A device session on a simulated device with the test bitfile: members
 * "resourceName", "deviceInterfacePath" (the device's transceiver file),
 * "sessionUID" (sessionId) and "bitfilePath" (the simulator's test bitfile:
 * the copy installed with the simulator, <datadir>/vq8217sim/vqsim_test.lvbitx
 * found from the simulator's own folder, so an installed simulator needs
 * nothing of the source tree; a simulator run from its build tree names the
 * copy in the sources). -ENOENT for an unknown device. */
VQSIM_API int32_t vqsim_sessionOptions(const char* resourceName, const char* sessionId, char* members,
                                       size_t capacity);

/* Companion modules: devices of their own (own folder, files, FPGA and
 * request log entries) on PCI bus pciBusNumber. */
#define VQSIM_COMPANION_LO_8277 1u     /* model 8277, product id 0x6B52: member "lo" */
#define VQSIM_COMPANION_AUX_SWITCH 2u  /* model 8345, product id 0x6B63: member "auxSwitch" */
#define VQSIM_LO_8277_PRODUCT_ID 0x6B52u
#define VQSIM_AUX_SWITCH_PRODUCT_ID 0x6B63u

/* Adds the module as a device named resourceName (as vqsim_addDevice) and
 * writes the member that attaches it to a device session: "lo": {...} with
 * its resource name, device file, pid and the test bitfile, or
 * "auxSwitch": {...} with its resource name, device file and pid. members
 * may be NULL with capacity 0. -EEXIST for a name in use; -ENOBUFS when
 * members is too small (the module is added all the same). */
VQSIM_API int32_t vqsim_addCompanion(uint32_t kind, const char* resourceName, uint32_t pciBusNumber, char* members,
                                     size_t capacity);

/* ------------------------------------------------------------------------
 * Notifications to a registered reader. */

/* Sends a notification (as vqsim_sendNotification: message kind 1 or 2, up
 * to 32 data bytes) to the reader socket of the registration that named
 * readerContext (-ENOENT when none did), so that a test needs no port id:
 * from senderPort (0, the kernel; any other port forges the sender), naming
 * context (readerContext, or another value to forge an unknown context). */
VQSIM_API int32_t vqsim_notifyReader(uint64_t readerContext, uint32_t senderPort, uint16_t kind, uint64_t context,
                                     const void* data, uint32_t size);

/* ------------------------------------------------------------------------
 * The simulated clock: one control for all simulated time. */

/* mode: how the simulated platform's own delays and waits pass.
 * VQSIM_TIME_SCRIPTED: delays as the tests set them (vqsim_cfgSetSettle,
 * vqsim_fpgaScheduleIrqs) and waits up to the time limits they are given.
 * VQSIM_TIME_SHORT: every simulated delay (settling, lock, scheduled
 * interrupts) is over at once.
 * VQSIM_TIME_NEVER: simulated delays never end, and every time limit of a
 * wait in the simulated platform (the driver's settle wait, interrupt waits,
 * FIFO transfers of the FPGA interface library) passes at once, so that a
 * wait on such a delay reports its time-out without waiting.
 *
 * factor: the speed of the platform port's monotonic clock, which the
 * library's polled waits read and sleep on. Sleeps last 1/factor of the asked
 * time and the clock still advances by the whole asked time; between sleeps
 * it runs at real speed, so that a test held up by the machine does not see
 * its time limits pass early. 1 is real time; the clock never goes back.
 *
 * vqsim_reset() goes back to VQSIM_TIME_SCRIPTED at factor 1. -EINVAL for an
 * unknown mode or a factor of 0. */
#define VQSIM_TIME_SCRIPTED 0u
#define VQSIM_TIME_SHORT 1u
#define VQSIM_TIME_NEVER 2u
VQSIM_API int32_t vqsim_setClock(uint32_t mode, uint32_t factor);
/* The clock's mode and factor; either pointer may be null. */
VQSIM_API int32_t vqsim_clock(uint32_t* mode, uint32_t* factor);
/* Moves the platform port's monotonic clock on by ns at once, whatever the
 * factor, and wakes nobody: a wait that blocks on something else (a thread's
 * result, say) sees the new time when it next reads the clock. For time
 * limits of waits that are not made of the port's sleeps. The clock never
 * goes back, vqsim_reset() included; -ERANGE (and no change) when the clock
 * would pass the end of its 64-bit nanosecond range. */
VQSIM_API int32_t vqsim_advanceClock(uint64_t ns);

#ifdef __cplusplus
}
#endif

#endif /* VQSIM_H */
