/* The device family of the vq8217hal library: open a device session, ask it
 * for the interface objects of the other families, close it.
 *
 * device_open takes the session options as a JSON object text:
 *   {"resourceName": "...",          required: the device's resource name
 *    "deviceInterfacePath": "...",   the transceiver's device file
 *    "sessionUID": "...",            required with a bitfile (and with the
 *                                    8257 LO module): a text unique to this
 *                                    session; two sessions on one 8257 LO
 *                                    module with the same text cannot both
 *                                    be open
 *    "sessionClientName": "...",
 *    "bitfilePath": "..." or "bitfileDll": "...",   the FPGA bitfile, or a
 *                                    library exporting getBitfileContents
 *    "calledFromTembric": "true",
 *    "pid": "27542",                 product id in decimal: the calibration
 *                                    files are in /var/lib/vqtrx/calfiles/
 *                                    PIDx<id in hex>/RevB/<serial number>
 *                                    ("PIDx0000" without "pid"; below the
 *                                    simulator's root when it is loaded)
 *    "lo": {"resourceName", "deviceInterfacePath", "pid", "bitfilePath"},
 *    "auxSwitch": {"resourceName", "deviceInterfacePath", "pid"}}
 * Member names match in any letter case; a value counts only as a string.
 * The subsystem is "ai/0" (acquisition), "ao/0" (generation) or "none".
 *
 * Codes: device_open and device_getContext return 0 or a negative code
 * (vq8217hal_status.h); only the code reaches the caller, there is no
 * elaboration. VQ8217HAL_ERROR_INVALID_PARAMETER (-52005) for a NULL
 * argument or a NULL, closed or foreign handle; -52000 memory full; -52003
 * any other failure; and the codes of the session's construction (a missing
 * device file, bitfile or library: -52006 and the platform's codes).
 *
 * Handles: a device handle is valid from the device_open that stored it
 * until device_close, and refused (-52005) after that for good. The
 * interface objects that device_getContext hands out belong to the session;
 * they, and every family handle opened on them, are refused once the session
 * is closed.
 *
 * One device may have several sessions open at once, an "ai/0" and an
 * "ao/0" session among them (a program that generates and acquires opens
 * both); with the 8257 LO module their "sessionUID" texts must differ.
 *
 * Threads: sessions are independent and may be opened and used on different
 * threads at once. One session, and the family handles opened on it, serve
 * one thread at a time; device_close may come from another thread: a call
 * still running on the session keeps it alive until that call returns. */
#ifndef VQ8217HAL_DEVICE_H
#define VQ8217HAL_DEVICE_H

#include <stdbool.h>
#include <stdint.h>

#include "vq8217hal_status.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VQDEVICE_API __attribute__((visibility("default")))
#else
#define VQDEVICE_API
#endif

/* Context identifiers of device_getContext. An identifier whose family the
 * library does not provide answers -52002; the identifiers missing from
 * this list (and those above 34) give a NULL object. Context 11 gives an
 * empty text and 17 the peer-to-peer endpoint description (a NUL-terminated
 * text owned by the session), not interface objects.
 *
 * What each subsystem's session answers ("obj" an interface object, NULL
 * a NULL object with code 0, "" the empty text):
 *
 *   id  context                     "ai/N"   "ao/N"   "none"
 *    0  DATA_PATH                   obj      obj      -52005
 *    1  LO_CONFIG                   obj      obj      obj
 *    2  RESAMPLER .. 8 RF_CONFIG    obj      obj      obj
 *    9  DIGITAL_GAIN, 10 TRIGGER    obj      obj      obj
 *   11  EMPTY_TEXT                  ""       ""       ""
 *   12  CAL_IN_DSP                  obj (1)  NULL     obj (1)
 *   13  MRA                         obj (2)  NULL     obj (2)
 *   14  CAL_OUT_DSP                 NULL     obj      NULL
 *   15  WGEN                        NULL     obj (2)  NULL
 *   16  IQ_DATA_TRIGGER             obj      obj      obj
 *   17  P2P_ENDPOINTS               text     text     text
 *   18  IQ_MANIPULATION             obj      obj      obj
 *   19  KREL_SYNC                   obj      obj      obj
 *   20                              NULL     NULL     NULL
 *   21                              NULL     ""       NULL
 *   22  LIST_MODE                   obj (3)  obj (3)  obj (3)
 *   23  TIMER, 24 SELF_CAL          obj      obj      obj
 *   25  ROUTING                     obj      obj      -52003
 *   28  RESERVATION                 obj      obj      -52003
 *   29  OTHER_LO_CONFIG             obj      obj      obj
 *   32  DATA_ACCESS                 obj      obj      obj
 *   33  DEFAULT_DIGITAL_OFFSET      obj      obj      obj
 *   34  LO_SETTINGS                 obj with the 8277 LO companion, else NULL
 *
 * (1) -52002 without an FPGA bitfile. (2) NULL without a bitfile ("bitfilePath"
 * or "bitfileDll" with "sessionUID"); -52006 when the bitfile's FIFOs are
 * missing. (3) -52006 without a bitfile. "none" is an acquisition-class
 * session without a subsystem name: the contexts that need the name fail. */
enum {
  DEVICE_CONTEXT_DATA_PATH = 0,
  DEVICE_CONTEXT_LO_CONFIG = 1,
  DEVICE_CONTEXT_RESAMPLER = 2,
  DEVICE_CONTEXT_FREQ_SHIFT = 3,
  DEVICE_CONTEXT_IMPAIRMENTS = 4,
  DEVICE_CONTEXT_DIGITAL_OFFSET = 5,
  DEVICE_CONTEXT_EQUALIZER = 6,
  DEVICE_CONTEXT_BASECARD_CONFIG = 7,
  DEVICE_CONTEXT_RF_CONFIG = 8,
  DEVICE_CONTEXT_DIGITAL_GAIN = 9,
  DEVICE_CONTEXT_TRIGGER = 10,
  DEVICE_CONTEXT_EMPTY_TEXT = 11,
  DEVICE_CONTEXT_CAL_IN_DSP = 12,
  DEVICE_CONTEXT_MRA = 13,
  DEVICE_CONTEXT_CAL_OUT_DSP = 14,
  DEVICE_CONTEXT_WGEN = 15,
  DEVICE_CONTEXT_IQ_DATA_TRIGGER = 16,
  DEVICE_CONTEXT_P2P_ENDPOINTS = 17,
  DEVICE_CONTEXT_IQ_MANIPULATION = 18,
  DEVICE_CONTEXT_KREL_SYNC = 19,
  DEVICE_CONTEXT_LIST_MODE = 22,
  DEVICE_CONTEXT_TIMER = 23,
  DEVICE_CONTEXT_SELF_CAL = 24,
  DEVICE_CONTEXT_ROUTING = 25,
  DEVICE_CONTEXT_RESERVATION = 28,
  DEVICE_CONTEXT_OTHER_LO_CONFIG = 29,
  DEVICE_CONTEXT_DATA_ACCESS = 32,
  DEVICE_CONTEXT_DEFAULT_DIGITAL_OFFSET = 33,
  DEVICE_CONTEXT_LO_SETTINGS = 34
};

/* Opens a device session. options: the JSON text above (caller's, read
 * during the call). subsystem: "ai/0" an acquisition session, "ao/0" a
 * generation session, "none" an acquisition-type session without a
 * subsystem; another instance number is -52005, any other text -52003.
 * Stores the new session's handle in *handle (NULL on failure). A NULL
 * argument is -52005 with *handle left as it was. */
VQDEVICE_API int32_t device_open(const char* options, const char* subsystem, void** handle);
/* Stores the interface object of context id (DEVICE_CONTEXT_) in *context;
 * the object is built on the first request and the same object is handed
 * out on every later one. NULL for an identifier without an object. flag
 * must be 0 (else -52005), except for the generation session's digital gain
 * (9), where it selects block 0 or 1. On failure nothing is stored: -52005
 * for a NULL context pointer or handle, -52002 for a context that the
 * library does not provide, or the code of the family's construction (for
 * example a context that needs an FPGA bitfile session or a FIFO that is
 * not there); the next request builds the object again from the start.
 * -52000 after the object was built keeps it: the next request hands it
 * out. */
VQDEVICE_API int32_t device_getContext(void* handle, uint32_t id, uint32_t flag, void** context);
/* Closes the session and everything built from it (the interface objects,
 * companion modules, the FPGA session); the handle is then refused. A NULL,
 * closed or unknown handle does nothing; nothing is ever reported. */
VQDEVICE_API void device_close(void* handle);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_DEVICE_H */
