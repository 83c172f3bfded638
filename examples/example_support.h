/* What the examples share: the status record's buffer callback, the
 * built-in error translator and its allocation callback, JSON strings for
 * the session options, a finite acquisition started and a record fetched
 * whole. Plain C, included
 * by each example. */
#ifndef VQ8217HAL_EXAMPLE_SUPPORT_H
#define VQ8217HAL_EXAMPLE_SUPPORT_H

#include <stdbool.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "vq8217hal_device.h"
#include "vq8217hal_mra.h"
#include "vq8217hal_status.h"
#include "vq8217hal_xlator.h"

/* The status record's buffer, as the library asks for it: at least capacity
 * bytes holding the text so far ("{}" in a new buffer), zeros after it and
 * the byte 'J' last; capacity 0 frees it. */
static bool resizeStatus(vq8217hal_Status* status, uint32_t capacity) {
  if (capacity == 0) {
    free(status->json);
    status->json = NULL;
    status->capacity = 0;
    return true;
  }
  if (capacity <= status->capacity) return true;
  if (capacity < 64) capacity = 64;
  char* json = calloc(capacity, 1);
  if (json == NULL) return false;
  strcpy(json, status->json != NULL ? status->json : "{}");
  json[capacity - 1] = 'J';
  free(status->json);
  status->json = json;
  status->capacity = capacity;
  return true;
}

/* The translator's texts are allocated by the caller's callback. */
static void* allocateText(void* previous, size_t n, void* context, vq8217hal_Status* status) {
  (void)previous;
  (void)context;
  (void)status;
  return malloc(n);
}

/* The built-in translator, created with its registration JSON; NULL when
 * it cannot be created (status says why). The caller destroys it. */
static vqxlator_Translator* createTranslator(vq8217hal_Status* status) {
  static const char registration[] =
      "{\"vqxlatorlua_xlator\":\"mxlator\",\"vqxlatorlua_settings\":{\"driverName\":\"vq8217HAL\","
      "\"vqSharedErrorsDir\":\"$_vqShared32Dir/errors\",\"MIErrorsDir\":\"$_vqShared32Dir/mierrors\"}}";
  return vqxlator_exported_create("mxlator_vq8217HAL", registration, status);
}

/* Text as a JSON string into out (capacity bytes; device file names hold
 * backslashes), quotes included; false when it does not fit. */
static bool jsonString(char* out, size_t capacity, const char* text) {
  size_t used = 0;
  if (capacity < 3) return false;
  out[used++] = '"';
  for (; *text != '\0'; ++text) {
    const size_t needed = (*text == '\\' || *text == '"') ? 2 : 1;
    if (used + needed + 2 > capacity) return false; /* room for '"' and the terminator */
    if (needed == 2) out[used++] = '\\';
    out[used++] = *text;
  }
  out[used++] = '"';
  out[used] = '\0';
  return true;
}

/* Opens the device session's acquisition family into *mra and starts a
 * finite acquisition of records records, each wordsPerRecord memory words
 * of 128 bits (4 samples) with one timestamp: reset, settings deployed and
 * committed, prepared, initiated. The first failing call's code, else 0.
 * The caller closes *mra (mra_close takes a NULL handle too). */
static int32_t startFiniteAcquisition(void* device, uint64_t records, uint64_t wordsPerRecord, void** mra) {
  void* context = NULL;
  int32_t code = device_getContext(device, DEVICE_CONTEXT_MRA, 0, &context);
  if (code == 0) code = mra_open(NULL, context, mra);
  if (code == 0) code = mra_reset(*mra);
  mra_AcquisitionSettings settings;
  memset(&settings, 0, sizeof settings);
  settings.recordsInMemory = records;
  settings.memoryWordsPerRecord = wordsPerRecord;
  settings.numberOfRecords = records;
  settings.finiteSamples = 1;
  settings.finiteRecords = 1;
  settings.timestampsPerRecord = 1;
  if (code == 0) code = mra_deployAcquisitionSettings(*mra, &settings);
  if (code == 0) code = mra_commit(*mra, false);
  if (code == 0) code = mra_prepareForInitiate(*mra);
  if (code == 0) code = mra_initiate(*mra);
  return code;
}

/* Fetches the count samples requested from record into iq (room for
 * samples I/Q pairs of int16). The bytes stay in the fetch FIFO until
 * released; the stream is padded to whole transfers, which are dropped. */
static int32_t fetchWhole(void* mra, uint64_t count, int16_t* iq, uint64_t samples) {
  const uint64_t wanted = sizeof(int16_t) * 2 * samples;
  uint64_t copied = 0;
  bool chunkDone = false;
  int32_t code = 0;
  while (code == 0 && !chunkDone) {
    const void* data = NULL;
    uint64_t bytes = 0;
    uint32_t bytesPerValue = 0;
    mra_RetrieveInfo info;
    memset(&info, 0, sizeof info);
    code = mra_retrieveRecord(mra, count, false, 1000, &data, &bytes, &info, &chunkDone, &bytesPerValue);
    if (code != 0) break;
    const uint64_t room = wanted - copied;
    memcpy((char*)iq + copied, data, bytes < room ? bytes : room);
    copied += bytes < room ? bytes : room;
    code = mra_releaseRetrievedBytes(mra, bytes);
  }
  return code;
}

#endif
