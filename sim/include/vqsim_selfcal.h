/* The calibration-library stand-ins ("vqtrxgroupbselfcal.so", the same
 * group library as "vqTRXGroupBSelfCal.dll", and "libvqtrx8237cal.so") and
 * the run-time engine stand-in ("libvqtbrtsim.so") that they load.
 *
 * Every entry of a calibration stand-in records its call (library, entry,
 * and the arguments as given, the option text exactly) and returns the
 * result set for that entry (0 by default). Entries can be held (they block
 * until released), made to throw, or removed from what the library's loader
 * finds (vqsim_libRemoveEntry, library names "vqtrxgroupbselfcal",
 * "vqTRXGroupBSelfCal", "vqtrx8237cal"). The self-test entry writes the
 * self-test result and, when one is set, a message as a counted engine
 * string that the caller must release through the engine's DSDisposeHandle.
 *
 * The engine stand-in keeps the clean-up procedures registered with its
 * RTSetCleanupProc (mode 0 withdraws one registration of the same procedure
 * and data instead); vqsim_selfcalRunEngineCleanup calls them, as the engine
 * does when it closes. A result scripted for RTSetCleanupProc (library
 * "vqtbrtsim", vqsim_libScriptResult) is returned without registering
 * anything: 0 is the engine refusing the registration. Its handle (what LoadLatestCompatibleRTE returns) is
 * a handle of its own on "libvqtbrtsimrte.so", which nothing else opens;
 * GetTBVersion logs the handle it is given (library "vqtbrtsim").
 *
 * Functions return 0 or a negative errno value; vqsim_reset() clears the
 * calls and settings and releases every held entry. */
#ifndef VQSIM_SELFCAL_H
#define VQSIM_SELFCAL_H

#include <stddef.h>
#include <stdint.h>

#include "vqsim.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vqsim_SelfCalCall {
  char library[64];   /* "vqtrxgroupbselfcal", "vqTRXGroupBSelfCal", "vqtrx8237cal" */
  char function[64];  /* the entry's name */
  char resource[256];
  char options[512];
  int64_t steps;      /* range calibrations: the 64-bit value; alignment: the count */
  double values[4];   /* range calibrations: the four values; alignment: x, y */
  uint8_t flag;       /* alignment only */
  uint64_t pointers[3];  /* alignment only */
} vqsim_SelfCalCall;

VQSIM_API size_t vqsim_selfcalCallCount(void);
VQSIM_API int32_t vqsim_selfcalCall(size_t index, vqsim_SelfCalCall* call);
/* Waits until at least count calls were recorded (-ETIMEDOUT after timeoutMs of real time). */
VQSIM_API int32_t vqsim_selfcalWaitForCalls(size_t count, int32_t timeoutMs);

/* The result of every later call of that entry ("TBDLLStatus" too). */
VQSIM_API int32_t vqsim_selfcalSetResult(const char* function, int32_t result);
/* The result of every later call of that entry whose option text is exactly
 * options; it comes before the entry's result set by vqsim_selfcalSetResult. */
VQSIM_API int32_t vqsim_selfcalSetResultFor(const char* function, const char* options, int32_t result);
/* What the self-test entry writes: the self-test result and a message (NULL: none). */
VQSIM_API int32_t vqsim_selfcalSetSelfTest(int32_t selfTestResult, const char* message);
/* Calls of that entry block until it is released. */
VQSIM_API int32_t vqsim_selfcalHold(const char* function);
VQSIM_API int32_t vqsim_selfcalRelease(const char* function);
/* Calls of that entry throw: kind 1 a standard exception, 2 any other, 0 none. */
VQSIM_API int32_t vqsim_selfcalThrow(const char* function, int32_t kind);

/* How the run-time engine stand-in behaves; all 0 (the default, and after
 * vqsim_reset()) is an ordinary engine. The engine loads once per process,
 * so path and version take effect only when it has not loaded yet. */
typedef struct vqsim_SelfCalEngine {
  int64_t threadId;          /* what ThThreadGetId returns */
  int32_t unterminatedPath;  /* non-zero: LoadLatestCompatibleRTE fills all 1032 characters of the path
                                buffer, without a NUL; the last four are "tbrt" */
  int32_t nullVersion;       /* non-zero: GetTBVersion returns NULL */
  int32_t nullHandle;        /* non-zero: LoadLatestCompatibleRTE returns NULL (no handle) */
} vqsim_SelfCalEngine;
/* NULL restores the defaults. */
VQSIM_API int32_t vqsim_selfcalSetEngine(const vqsim_SelfCalEngine* engine);
/* For the engine stand-in. */
VQSIM_API void vqsim_selfcalEngine(vqsim_SelfCalEngine* engine);

/* Calls the registered clean-up procedures; returns how many. */
VQSIM_API int32_t vqsim_selfcalRunEngineCleanup(void);
/* Counted strings that the engine handed out and that were not released. */
VQSIM_API int64_t vqsim_selfcalOpenEngineHandles(void);

/* For stand-in authors. An entry records its call and returns its result,
 * blocking while held; *throwKind tells whether it must throw. */
VQSIM_API int32_t vqsim_selfcalEnter(const vqsim_SelfCalCall* call, int32_t* throwKind);
/* The self-test output; *message is NULL without one (valid until reset). */
VQSIM_API void vqsim_selfcalSelfTest(int32_t* result, const char** message);
VQSIM_API int32_t vqsim_selfcalRegisterCleanup(int32_t (*proc)(void*), void* data);
/* Removes one registration of that procedure and data; -ENOENT without one. */
VQSIM_API int32_t vqsim_selfcalWithdrawCleanup(int32_t (*proc)(void*), void* data);
VQSIM_API void vqsim_selfcalCountEngineHandle(int32_t delta);

#ifdef __cplusplus
}
#endif

#endif /* VQSIM_SELFCAL_H */
