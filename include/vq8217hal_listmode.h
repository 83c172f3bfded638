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
 * The list-mode object belongs to its device session: listmode_close closes
 * only the handle, and a handle is refused once closed or once its device
 * session is closed. Without a list FIFO in the FPGA every operation that
 * needs the hardware answers -1074100464; with the 8257 LO module list mode
 * is not available and every operation succeeds without effect. */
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
  int64_t limit;      /* the largest list the hardware takes */
  uint32_t isPresent; /* 1 when the device has list mode, else 0 */
} ListModeTraits;

/* List settings, passed to the kernel driver unchanged. */
typedef struct ListSettings {
  uint8_t bytes[16];
} ListSettings;

/* Composite list-mode schemes (with the 8277 LO module). */
enum { LISTMODE_SCHEME_NONE = 0, LISTMODE_SCHEME_COMPOSITE_1 = 1, LISTMODE_SCHEME_COMPOSITE_2 = 2 };

typedef struct ListModeScheme {
  uint32_t kind;
} ListModeScheme;

VQLISTMODE_API int32_t listmode_open(void* context, void* listMode, void** handle);
VQLISTMODE_API void listmode_close(void* handle);

VQLISTMODE_API int32_t listmode_initiate(void* handle);
VQLISTMODE_API int32_t listmode_abort(void* handle);
VQLISTMODE_API int32_t listmode_commit(void* handle);
VQLISTMODE_API int32_t listmode_startCommitSnooping(void* handle, uint32_t ticket);
VQLISTMODE_API int32_t listmode_generateListEvent(void* handle, uint32_t ticket, bool flag);
VQLISTMODE_API int32_t listmode_waitForListTrigger(void* handle, uint32_t ticket, bool flag);
VQLISTMODE_API int32_t listmode_readyForListTrigger(void* handle, uint32_t ticket, bool flag);
VQLISTMODE_API int32_t listmode_setListStepUnderCompile(void* handle, uint32_t ticket, uint64_t step);
VQLISTMODE_API int32_t listmode_stopCommitSnooping(void* handle, uint32_t ticket);
VQLISTMODE_API int32_t listmode_deployList(void* handle, uint32_t ticket);
VQLISTMODE_API int32_t listmode_deleteConfigurationList(void* handle, uint32_t ticket);
VQLISTMODE_API int32_t listmode_sendMessage(void* handle, uint32_t ticket, uint32_t message);
VQLISTMODE_API int32_t listmode_sendExternalDeviceListCompileControlMessage(void* handle, uint32_t message);
VQLISTMODE_API int32_t listmode_createConfigurationList(void* handle, uint32_t* ticket);
VQLISTMODE_API int32_t listmode_getTraits(void* handle, ListModeTraits* traits);
VQLISTMODE_API int32_t listmode_deployListSettings(void* handle, const ListSettings* settings);
/* A NULL words (or *count 0) asks for the word count. */
VQLISTMODE_API int32_t listmode_debugGetConfigurationList(void* handle, uint32_t ticket, uint64_t* words,
                                                          uint64_t* count);
VQLISTMODE_API int32_t listmode_debugSetConfigurationList(void* handle, uint32_t ticket, const uint64_t* words,
                                                          uint64_t count);
VQLISTMODE_API int32_t listmode_deployCompositeListModeScheme(void* handle, const ListModeScheme* scheme);
VQLISTMODE_API int32_t listmode_readStepInProgress(void* handle, uint64_t* value);
VQLISTMODE_API int32_t listmode_readIterationInProgress(void* handle, uint64_t* value);
VQLISTMODE_API int32_t listmode_readListIsDone(void* handle, bool* done);
VQLISTMODE_API int32_t listmode_readIsFifoUnderflow(void* handle, bool* underflow);
VQLISTMODE_API int32_t listmode_readDeviceStatus(void* handle, uint32_t* word, uint64_t* first, uint64_t* second);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_LISTMODE_H */
