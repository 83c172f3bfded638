/* The example host: it opens a device session on the simulated device,
 * prints the device's identity and temperatures, reads a stored partition,
 * generates a tone on the generation side and prints what the simulated
 * sequencer played, acquires the tone back on the acquisition side through
 * the simulated loopback and prints what it measured, and closes everything
 * again.
 *
 * The simulated platform (libvq8217sim.so) is linked with the library, so
 * the library runs against it; vqsim_defaultDevice names its device. On real
 * hardware the resource name and the device file come from the driver. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vq8217hal_da.h"
#include "vq8217hal_device.h"
#include "vq8217hal_mra.h"
#include "vq8217hal_rfplat.h"
#include "vq8217hal_wgen.h"
#include "vq8217hal_xlator.h"
#include "example_support.h"
#include "vqsim.h"
#include "vqsim_acq.h"
#include "vqsim_gen.h"




/* The meaning of a status code, as the library's error translator gives it
 * from the installed explanation files. */
static void printMeaning(int32_t code) {
  vq8217hal_Status status = {0, 0, resizeStatus, NULL};
  vqxlator_Translator* translator = createTranslator(&status);
  if (translator != NULL) {
    char* text = translator->getStaticDesc(translator, code, VQXLATOR_LANGUAGE_ENGLISH, allocateText, NULL, &status);
    if (text != NULL) fprintf(stderr, "  meaning: %s\n", text);
    free(text);
    translator->destroy(translator);
  }
  resizeStatus(&status, 0);
}

/* Reports a failed call: its code, what the code means and, where the call
 * gave one, the elaboration of what went wrong. */
static int fail(const char* what, int32_t code, const vq8217hal_Status* status) {
  fprintf(stderr, "%s failed: %d\n", what, code);
  printMeaning(code);
  if (status != NULL && status->json != NULL) fprintf(stderr, "  elaboration: %s\n", status->json);
  return 1;
}

/* The acquisition side ("ai/0"): four finite records of 128 samples (32
 * before the reference trigger), fetched whole, relative to each record's
 * trigger. The simulated device loops back what its sequencer played; on
 * real hardware the signal comes in through the RF input and the
 * acquisition runs on its own trigger. */
#define RECORDS 4
#define PRETRIGGER 32
#define RECORD_SAMPLES 128
static int32_t fetchRecord(void* mra, uint64_t record, int16_t* iq) {
  uint64_t first = 0, count = 0;
  int32_t code = mra_waitForSamples(mra, record, MRA_RELATIVE_TO_REFERENCE_TRIGGER, RECORD_SAMPLES, -PRETRIGGER,
                                    1000, &first, &count);
  const mra_RecordRequestOptions request = {0, 0};
  if (code == 0) code = mra_requestRecord(mra, record, first, count, &request);
  if (code == 0) code = fetchWhole(mra, count, iq, RECORD_SAMPLES);
  return code;
}

static int acquireTone(const char* options, const char* resource) {
  int32_t code = vqsim_acqDeclareFifos();
  if (code != 0) return fail("vqsim_acqDeclareFifos", code, NULL);
  vqsim_acqSetSource(resource, VQSIM_ACQ_SOURCE_LOOPBACK, 1, 0);
  vqsim_acqSetRecordShape(resource, PRETRIGGER, RECORD_SAMPLES - PRETRIGGER, 1, 0);
  void* device = NULL;
  code = device_open(options, "ai/0", &device);
  if (code != 0) return fail("device_open (acquisition)", code, NULL);
  void* mra = NULL;
  code = startFiniteAcquisition(device, RECORDS, 64, &mra); /* 64 words of 128 bits: 256 samples */
  if (code == 0) code = vqsim_acqAdvance(resource, RECORDS * RECORD_SAMPLES);
  static int16_t iq[RECORDS][2 * RECORD_SAMPLES];
  uint64_t timestamps[RECORDS] = {0};
  for (uint64_t r = 0; code == 0 && r < RECORDS; ++r) {
    code = fetchRecord(mra, r, iq[r]);
    uint64_t held = 0;
    if (code == 0) code = mra_getTimestamps(mra, r, &timestamps[r], 1, &held);
  }
  if (code != 0) {
    fail("acquisition", code, NULL);
  } else {
    /* The tone's frequency from the mean phase step between samples, its
     * level from the mean power, relative to full scale. */
    const double pi = 3.14159265358979323846;
    double stepRe = 0, stepIm = 0, power = 0;
    for (int r = 0; r < RECORDS; ++r) {
      for (int n = 0; n < RECORD_SAMPLES; ++n) {
        const double i = iq[r][2 * n], q = iq[r][2 * n + 1];
        power += i * i + q * q;
        if (n > 0) {
          const double pi0 = iq[r][2 * n - 2], pq0 = iq[r][2 * n - 1];
          stepRe += i * pi0 + q * pq0;
          stepIm += q * pi0 - i * pq0;
        }
      }
    }
    const double cycles = atan2(stepIm, stepRe) / (2 * pi);
    const double level = 10 * log10(power / (RECORDS * RECORD_SAMPLES) / (32767.0 * 32767.0));
    printf("acquired: %d records, %d samples each (loopback), timestamps %llu..%llu\n", RECORDS, RECORD_SAMPLES,
           (unsigned long long)timestamps[0], (unsigned long long)timestamps[RECORDS - 1]);
    printf("  first samples (I, Q): (%d, %d) (%d, %d) (%d, %d) (%d, %d)\n", iq[0][0], iq[0][1], iq[0][2], iq[0][3],
           iq[0][4], iq[0][5], iq[0][6], iq[0][7]);
    printf("  tone: %.5f cycles per sample (period %.1f samples), level %.2f dBFS\n", cycles, 1 / cycles, level);
  }
  mra_close(mra);
  device_close(device);
  return code == 0 ? 0 : 1;
}

/* The generation side ("ao/0"): a tone of 256 samples (8 cycles) written as
 * interleaved float I/Q, a script that plays it twice with marker 0 at the
 * start of each pass, initiate, wait for done, what the simulated sequencer
 * played, and the tone acquired back. */
#define TONE_SAMPLES 256
static int generateTone(const char* options, const char* resource) {
  /* The simulated bitfile's download FIFO. */
  int32_t code = vqsim_genDeclareDownloadFifo();
  if (code != 0) return fail("vqsim_genDeclareDownloadFifo", code, NULL);
  void* device = NULL;
  code = device_open(options, "ao/0", &device);
  if (code != 0) return fail("device_open (generation)", code, NULL);
  void* session = NULL;
  code = device_getContext(device, DEVICE_CONTEXT_WGEN, 0, &session);
  if (code != 0 || session == NULL) {
    device_close(device);
    return fail("device_getContext (generation)", code, NULL);
  }
  vq8217hal_Status status = {0, 0, resizeStatus, NULL};
  void* wgen = NULL;
  wgen_open(NULL, session, &wgen, &status);
  static float tone[2 * TONE_SAMPLES];
  const double pi = 3.14159265358979323846;
  for (int k = 0; k < TONE_SAMPLES; ++k) {
    tone[2 * k] = (float)cos(2 * pi * 8 * k / TONE_SAMPLES);
    tone[2 * k + 1] = (float)sin(2 * pi * 8 * k / TONE_SAMPLES);
  }
  wgen_writeArbWaveformComplexF32(wgen, "tone", TONE_SAMPLES, tone, 1000, 16384.0, &status);
  wgen_writeScript(wgen, "script playTone repeat 2 generate tone marker0(0) end repeat end script", &status);
  wgen_initiate(wgen, &status);
  int32_t done = 0;
  for (int poll = 0; status.code == 0 && !done && poll < 1000; ++poll) {
    wgen_isGenerationDone(wgen, &done, &status);
  }
  const int32_t result = status.code != 0 ? status.code : done ? 0 : VQ8217HAL_ERROR_OPERATION_TIMED_OUT;
  if (result != 0) {
    fail("generation", result, &status);
  } else {
    vqsim_GenState played;
    vqsim_genState(resource, &played);
    printf("generated: %llu samples, %llu markers\n", (unsigned long long)played.played,
           (unsigned long long)played.markers);
    for (uint64_t i = 0; i < played.markers; ++i) {
      uint32_t marker = 0;
      uint64_t position = 0;
      vqsim_genMarker(resource, i, &marker, &position);
      printf("  marker%u at sample %llu\n", marker, (unsigned long long)position);
    }
    int16_t first[8];
    size_t copied = 0;
    vqsim_genPlayedSamples(resource, 0, first, 4, &copied);
    printf("  first samples (I, Q):");
    for (size_t i = 0; i < copied; ++i) printf(" (%d, %d)", first[2 * i], first[2 * i + 1]);
    printf("\n");
  }
  /* Acquired while the generation session still holds what it played. */
  const int acquired = result == 0 ? acquireTone(options, resource) : 1;
  wgen_close(wgen, &status); /* a wgen_ call given no status record does nothing */
  resizeStatus(&status, 0);
  device_close(device);
  return result == 0 && acquired == 0 ? 0 : 1;
}

int main(void) {
  char resource[64], devicePath[512], name[160], path[1100], options[2048];
  int32_t code = vqsim_defaultDevice(resource, sizeof resource, devicePath, sizeof devicePath);
  if (code != 0) return fail("vqsim_defaultDevice", code, NULL);
  if (!jsonString(name, sizeof name, resource) || !jsonString(path, sizeof path, devicePath)) {
    fprintf(stderr, "the device's names are too long for this example\n");
    return 1;
  }
  const int written = snprintf(options, sizeof options,
                               "{\"resourceName\": %s, \"deviceInterfacePath\": %s, \"sessionUID\": \"example\", "
                               "\"bitfilePath\": \"%s\", \"pid\": \"27542\"}",
                               name, path, EXAMPLE_BITFILE);
  if (written < 0 || (size_t)written >= sizeof options) {
    fprintf(stderr, "the session options are too long for this example\n");
    return 1;
  }

  /* The acquisition side of the device, with its FPGA bitfile. */
  void* device = NULL;
  code = device_open(options, "ai/0", &device);
  if (code != 0) return fail("device_open", code, NULL);

  /* The device's platform: identity and temperatures. */
  void* platform = NULL;
  code = rfplat_open(options, NULL, &platform);
  if (code != 0) {
    device_close(device);
    return fail("rfplat_open", code, NULL);
  }
  char serial[32];
  code = rfplat_getSerialNumber(platform, 0, serial, sizeof serial);
  if (code != 0) {
    rfplat_close(platform);
    device_close(device);
    return fail("rfplat_getSerialNumber", code, NULL);
  }
  printf("device %s, serial number %s\n", resource, serial);
  const char* sensors[] = {"fpga", "rfIn", "rfOut"};
  for (int i = 0; i < 3; ++i) {
    double celsius = 0;
    code = rfplat_getTemperature(platform, sensors[i], 0, &celsius);
    if (code == 0) {
      printf("  %-6s %6.1f C\n", sensors[i], celsius);
    } else {
      fail("rfplat_getTemperature", code, NULL); /* a missing sensor is reported and skipped */
    }
  }
  rfplat_close(platform);

  /* A stored partition in the device's flash (accessor 2). */
  void* session = NULL;
  code = device_getContext(device, DEVICE_CONTEXT_DATA_ACCESS, 0, &session);
  if (code != 0) {
    device_close(device);
    return fail("device_getContext", code, NULL);
  }
  void* da = NULL;
  vq8217hal_Status status = {0, 0, resizeStatus, NULL};
  da_open(NULL, session, &da, &status);
  if (status.code != 0) {
    fail("da_open", status.code, &status);
    resizeStatus(&status, 0);
    device_close(device);
    return 1;
  }
  const uint32_t partition = 0x60005;
  uint64_t size = 0;
  uint32_t sequence = 0;
  char* bytes = NULL;
  da_readPartition(da, 2, partition, NULL, &size, &sequence, &status);
  if (status.code == 0) {
    bytes = malloc(size + 1);
    if (bytes == NULL) {
      fprintf(stderr, "no memory for %llu bytes\n", (unsigned long long)size);
      status.code = VQ8217HAL_ERROR_MEMORY_FULL;
    } else {
      da_readPartition(da, 2, partition, bytes, &size, &sequence, &status);
    }
  }
  const int32_t result = status.code;
  if (result == 0) {
    printf("partition 0x%x: %llu bytes, sequence number %u\n", partition, (unsigned long long)size, sequence);
  } else {
    fail("da_readPartition", result, &status);
  }
  free(bytes);
  resizeStatus(&status, 0);
  da_close(da);

  device_close(device);
  if (result != 0) return 1;
  return generateTone(options, resource);
}
