/* Control interface of the generator driver stand-in, libvqgenr.so.
 *
 * The stand-in exports every entry point of the generator driver (the 181
 * names of rfconfig/vqGENRSession/vqGENREntries.h) and models those the
 * library calls over driver sessions opened on the 8257 LO module (see
 * README.md in sim/vqgenr). The library loads it at run time by name and
 * never links it, so a test loads it by path first (RTLD_GLOBAL) and reaches
 * these functions with dlsym. They return 0 or a negative errno value
 * (-EINVAL for a bad argument, -ENOENT for no such session, list or value,
 * -ERANGE for an index out of range, -ENOBUFS for a buffer too small) and
 * are safe to call from any thread. */
#ifndef VQGENRSIM_H
#define VQGENRSIM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VQGENRSIM_API __attribute__((visibility("default")))

/* Codes the entry points report themselves. */
#define VQGENRSIM_INVALID_SESSION (-1074130544) /* unknown or closed session handle */
#define VQGENRSIM_INVALID_VALUE (-1074135024)   /* null argument, unknown list, no active list step */
#define VQGENRSIM_UNSUPPORTED (-52002)          /* an entry the stand-in does not model */
#define VQGENRSIM_MEMORY_FULL (-52000)          /* the entry could not allocate what it needs */
#define VQGENRSIM_SOFTWARE_FAULT (-52003)       /* any other fault inside the entry */

/* Back to the fresh state: no session, no failure pending, no call held, an
 * empty call log. */
VQGENRSIM_API int32_t vqgenrsim_reset(void);

/* The call of that entry point (its full name, "vqGENR_Commit" and so on)
 * that comes after `skip` further calls fails with `code` (negative) and
 * changes nothing, or with a positive code reports that warning and does
 * its work. `text` (may be NULL) becomes the session's error text until
 * vqGENR_ClearError. One failure per entry point is pending at a time. */
VQGENRSIM_API int32_t vqgenrsim_failCall(const char* entryPoint, uint32_t skip, int32_t code, const char* text);

/* Every call, in order, as one text line: the entry point without its
 * "vqGENR_" prefix, the session ("s<n>") and the arguments, and " -> <code>"
 * when it failed or warned; for example
 *   InitWithOptions vqlo0 s1
 *   SetAttributeViReal64 s1 1250001 2500000000
 *   Commit s1 -> -1074118079
 * `requestsBefore` (may be NULL) receives how many requests the simulated
 * kernel driver had logged (vqsim_requestLogSize) when the call came, so a
 * test can order the calls among the transceiver's requests. */
VQGENRSIM_API size_t vqgenrsim_callLogSize(void);
VQGENRSIM_API int32_t vqgenrsim_callLogEntry(size_t index, char* line, size_t capacity, size_t* requestsBefore);
VQGENRSIM_API int32_t vqgenrsim_clearCallLog(void);

/* With hold non-zero, every vqGENR_close from now on waits, before it
 * does or logs anything, until vqgenrsim_holdCloses(0) lets it go (for tests
 * of what overlaps a closing driver session). Other entry points go on. */
VQGENRSIM_API int32_t vqgenrsim_holdCloses(int32_t hold);
/* 0 as soon as a close is held back, -ETIMEDOUT when none was within the time. */
VQGENRSIM_API int32_t vqgenrsim_waitForHeldClose(int32_t timeoutMs);

/* The same for attribute reads: with hold non-zero, every
 * vqGENR_GetAttribute* call from now on waits, before it does or logs
 * anything, until vqgenrsim_holdReads(0) lets it go (for tests of what
 * overlaps a read in flight, such as a temperature reading). Other entry
 * points go on. */
VQGENRSIM_API int32_t vqgenrsim_holdReads(int32_t hold);
/* 0 as soon as a read is held back, -ETIMEDOUT when none was within the time. */
VQGENRSIM_API int32_t vqgenrsim_waitForHeldRead(int32_t timeoutMs);

/* Driver sessions open now. */
VQGENRSIM_API size_t vqgenrsim_openSessionCount(void);

/* Attribute values of the newest open session on a resource name: what the
 * getters then answer (presets), and what the setters stored. */
VQGENRSIM_API int32_t vqgenrsim_setReal64(const char* resourceName, uint32_t attribute, double value);
VQGENRSIM_API int32_t vqgenrsim_getReal64(const char* resourceName, uint32_t attribute, double* value);
VQGENRSIM_API int32_t vqgenrsim_getInt64(const char* resourceName, uint32_t attribute, int64_t* value);
VQGENRSIM_API int32_t vqgenrsim_getText(const char* resourceName, uint32_t attribute, char* text, size_t capacity);

/* The session's error text (empty after vqGENR_ClearError). */
VQGENRSIM_API int32_t vqgenrsim_errorText(const char* resourceName, char* text, size_t capacity);

/* A configuration list of the session: its step count, and the value an
 * attribute holds in one step (64-bit float attributes). */
VQGENRSIM_API int32_t vqgenrsim_listStepCount(const char* resourceName, const char* listName, size_t* count);
VQGENRSIM_API int32_t vqgenrsim_listStepValue(const char* resourceName, const char* listName, size_t step,
                                              uint32_t attribute, double* value);

#ifdef __cplusplus
}
#endif

#endif
