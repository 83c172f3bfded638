/* The list-mode family of the vq8217hal library: records a sequence of
 * device configurations once and lets the hardware step through it.
 *
 *   void* context = NULL;
 *   device_getContext(device, DEVICE_CONTEXT_LIST_MODE, 0, &context);
 *   void* list = NULL;
 *   listmode_open(NULL, context, &list);
 *   uint32_t ticket = 0;
 *   listmode_createConfigurationList(list, &ticket);
 *   listmode_startCommitSnooping(list, ticket);
 *   ... configure the device; listmode_setListStepUnderCompile and
 *       listmode_commit for each step ...
 *   listmode_stopCommitSnooping(list, ticket);     (fetches the compiled words)
 *   listmode_deployList(list, ticket);             (writes them into the list FIFO)
 *   listmode_initiate(list);                       (starts the list engine)
 *   bool done = false;
 *   listmode_readListIsDone(list, &done);
 *   listmode_close(list);
 *
 * Every function but listmode_close returns a status code: 0 on success,
 * negative on failure (vq8217hal_status.h). Required pointers are checked
 * before the handle (VQ8217HAL_ERROR_INVALID_PARAMETER). Out-pointers are
 * written only on success, except *count of listmode_debugGetConfigurationList,
 * which also holds the needed count when the buffer is too small (-52019).
 *
 * Codes: besides -52005 (a NULL required pointer or a NULL, closed or
 * foreign handle), -1074100464 (0xBFFA8710) list mode not present,
 * VQ8217HAL_ERROR_RESOURCE_NOT_FOUND (-52006) an unknown ticket,
 * -1074097818 (0xBFFA9166) deploying or initiating an empty or undeployed
 * list, -1074097824 (0xBFFA9160) no ticket left, -52031 deleting the list
 * being recorded, the kernel driver's and the FPGA interface library's
 * codes passed through, -52000 memory full, -52003 any other failure.
 *
 * Handles: listmode_open takes the object that device_getContext handed out
 * for DEVICE_CONTEXT_LIST_MODE and stores the same handle value on every
 * open of that object; opening on a NULL object stores a NULL handle and
 * succeeds (every call on it is then -52005). The handle pointer must be
 * non-NULL and hold NULL (else -52005, nothing stored). listmode_close does
 * nothing to the object. The handle stays valid until the device session
 * that built the object is closed, and is refused (-52005) after that for
 * good. Without a list FIFO in the FPGA every operation that needs the
 * hardware answers -1074100464; with the 8257 LO module list mode is not
 * available and every operation succeeds without effect.
 *
 * Threads: the family starts no thread and takes no lock; one handle serves
 * one thread at a time. Tickets are this object's 32-bit list numbers; one
 * list at a time is recorded ("snooped"). */
#ifndef VQ8217HAL_LISTMODE_H
#define VQ8217HAL_LISTMODE_H

#include <stdbool.h>
#include <stdint.h>

#include "vq8217hal_status.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VQLISTMODE_API __attribute__((visibility("default")))
#else
#define VQLISTMODE_API
#endif

/* Filled by listmode_getTraits. */
typedef struct ListModeTraits {
  int64_t limit;      /* the largest list the hardware takes, as the driver reports it (its unit is the driver's) */
  uint32_t isPresent; /* 1 when the device has list mode, else 0 */
} ListModeTraits;

/* List settings, passed to the kernel driver unchanged; their layout and
 * meaning are the driver's. */
typedef struct ListSettings {
  uint8_t bytes[16];
} ListSettings;

/* Composite list-mode schemes (with the 8277 LO module). */
enum { LISTMODE_SCHEME_NONE = 0, LISTMODE_SCHEME_COMPOSITE_1 = 1, LISTMODE_SCHEME_COMPOSITE_2 = 2 };

/* The scheme of listmode_deployCompositeListModeScheme: kind is a
 * LISTMODE_SCHEME_ value. */
typedef struct ListModeScheme {
  uint32_t kind;
} ListModeScheme;

/* Stores the family handle of the list-mode object listMode in *handle;
 * context is not read. See the file's head for the handle rules. */
VQLISTMODE_API int32_t listmode_open(void* context, void* listMode, void** handle);
/* Does nothing to the object; nothing is reported. */
VQLISTMODE_API void listmode_close(void* handle);

/* Starts the list engine on the deployed list (its words are handed to the
 * FPGA again each time). */
VQLISTMODE_API int32_t listmode_initiate(void* handle);
/* Stops the list engine and the list FIFO. */
VQLISTMODE_API int32_t listmode_abort(void* handle);
/* Sends the driver's list commit request (whether or not a list is being
 * recorded; the request's meaning is the driver's). */
VQLISTMODE_API int32_t listmode_commit(void* handle);
/* Starts recording the device configurations committed from now on into
 * the list ticket; another list already being recorded is -52005. */
VQLISTMODE_API int32_t listmode_startCommitSnooping(void* handle, uint32_t ticket);
/* While recording ticket: adds a list event at this step; flag is passed
 * to the driver (its meaning is the driver's). Not recording ticket is
 * -52005. */
VQLISTMODE_API int32_t listmode_generateListEvent(void* handle, uint32_t ticket, bool flag);
/* While recording ticket: the step waits for a list trigger; flag as for
 * listmode_generateListEvent. */
VQLISTMODE_API int32_t listmode_waitForListTrigger(void* handle, uint32_t ticket, bool flag);
/* While recording ticket: marks the step ready for a list trigger; flag as
 * for listmode_generateListEvent. */
VQLISTMODE_API int32_t listmode_readyForListTrigger(void* handle, uint32_t ticket, bool flag);
/* While recording ticket: the number of the step being recorded. */
VQLISTMODE_API int32_t listmode_setListStepUnderCompile(void* handle, uint32_t ticket, uint64_t step);
/* Ends the recording of ticket and fetches its compiled words from the
 * driver into the list. The recording ends once the driver has stopped it,
 * also when the words cannot then be fetched; the list takes the words only
 * when all of them were fetched, and otherwise stays as it was. */
VQLISTMODE_API int32_t listmode_stopCommitSnooping(void* handle, uint32_t ticket);
/* Writes the list's words into the list FIFO (sized to the list); an
 * empty list is -1074097818. */
VQLISTMODE_API int32_t listmode_deployList(void* handle, uint32_t ticket);
/* Deletes the list ticket (a deployed list is then no longer deployed);
 * the list being recorded is -52031. */
VQLISTMODE_API int32_t listmode_deleteConfigurationList(void* handle, uint32_t ticket);
/* Sends message for list ticket to the companion LO module of a composite
 * list; does nothing otherwise. The message's meaning is the modules'. */
VQLISTMODE_API int32_t listmode_sendMessage(void* handle, uint32_t ticket, uint32_t message);
/* Kept for compatibility: does nothing and returns 0 (after the handle
 * check). */
VQLISTMODE_API int32_t listmode_sendExternalDeviceListCompileControlMessage(void* handle, uint32_t message);
/* Creates an empty list; *ticket receives its number. */
VQLISTMODE_API int32_t listmode_createConfigurationList(void* handle, uint32_t* ticket);
/* *traits: whether the device has list mode and its limit. Works also
 * where list mode is not present. */
VQLISTMODE_API int32_t listmode_getTraits(void* handle, ListModeTraits* traits);
/* Passes *settings to the driver. */
VQLISTMODE_API int32_t listmode_deployListSettings(void* handle, const ListSettings* settings);
/* Copies the words of list ticket into words (caller's, *count entries).
 * A NULL words (or *count 0) asks for the word count, written to *count; a
 * *count below it is -52019 with *count set to the number needed; on
 * success *count is left as given. For testing. */
VQLISTMODE_API int32_t listmode_debugGetConfigurationList(void* handle, uint32_t ticket, uint64_t* words,
                                                          uint64_t* count);
/* Replaces the words of list ticket with count words (caller's; words
 * must not be NULL). For testing a list without recording it. */
VQLISTMODE_API int32_t listmode_debugSetConfigurationList(void* handle, uint32_t ticket, const uint64_t* words,
                                                          uint64_t count);
/* Selects the composite scheme. A device without the 8277 LO module takes
 * only LISTMODE_SCHEME_NONE (else -52002). */
VQLISTMODE_API int32_t listmode_deployCompositeListModeScheme(void* handle, const ListModeScheme* scheme);
/* *value: the step the list engine is running. */
VQLISTMODE_API int32_t listmode_readStepInProgress(void* handle, uint64_t* value);
/* *value: the iteration of the list the engine is running. */
VQLISTMODE_API int32_t listmode_readIterationInProgress(void* handle, uint64_t* value);
/* *done: true when the list engine has finished the list. */
VQLISTMODE_API int32_t listmode_readListIsDone(void* handle, bool* done);
/* *underflow: true when the list FIFO ran empty while the engine needed
 * words. */
VQLISTMODE_API int32_t listmode_readIsFifoUnderflow(void* handle, bool* underflow);
/* The driver's list status: a word and two 64-bit values, whose meaning is
 * the driver's. */
VQLISTMODE_API int32_t listmode_readDeviceStatus(void* handle, uint32_t* word, uint64_t* first, uint64_t* second);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_LISTMODE_H */
