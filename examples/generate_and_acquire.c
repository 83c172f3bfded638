/* Generates a waveform on the simulated device and acquires it back.
 *
 *   generate_and_acquire [<FPGA bitfile>]
 *
 * The generation side ("ao/0", wgen_, context 15) writes 256 samples of a
 * tone and a script that plays them once; the acquisition side ("ai/0",
 * mra_, context 13) takes one record of 256 samples through the simulated
 * loopback, which hands the acquisition what the generation played. Both
 * contexts exist only in a session with an FPGA bitfile ("bitfilePath" and
 * "sessionUID" in the options); the simulated platform installs a test
 * bitfile (pkg-config --variable=testbitfile vq8217sim); without an argument
 * the options come from the simulator (vqsim_sessionOptions), which names
 * the test bitfile installed with it. Last, a call that
 * fails on purpose shows a status code, its elaboration and what the
 * library's translator makes of them.
 *
 * On hardware the device's FPGA, its loopback and its signals are real; on
 * the simulated device a program first declares the FPGA's FIFOs and says
 * where acquired samples come from: the calls marked "simulator set-up",
 * which need the simulator linked (vqsim.h and its headers). */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vq8217hal_device.h"
#include "vq8217hal_mra.h"
#include "vq8217hal_status.h"
#include "vq8217hal_wgen.h"
#include "vq8217hal_xlator.h"
#include "example_support.h"
#include "vqsim.h"
#include "vqsim_acq.h"
#include "vqsim_gen.h"

#define SAMPLES 256



/* Generation: writes the tone and a script, plays it and waits until done.
 * Each wgen_ call reports into the status record, which keeps the first
 * error: the calls after a failure still run, but their errors do not
 * replace it, so one look after several calls finds the first failure. */
static int32_t generate(void* device, const int16_t* tone, vq8217hal_Status* status, void** wgen) {
  void* context = NULL;
  int32_t code = device_getContext(device, DEVICE_CONTEXT_WGEN, 0, &context);
  if (code != 0) return code;
  wgen_open(NULL, context, wgen, status);
  wgen_writeArbWaveformComplexI16(*wgen, "tone", SAMPLES, tone, 1000, status);
  wgen_writeScript(*wgen, "script once generate tone end script", status);
  wgen_initiate(*wgen, status);
  int32_t done = 0;
  for (int poll = 0; status->code == 0 && !done && poll < 1000; ++poll) wgen_isGenerationDone(*wgen, &done, status);
  if (status->code != 0) return status->code;
  return done ? 0 : VQ8217HAL_ERROR_OPERATION_TIMED_OUT;
}

/* Acquisition: one finite record of SAMPLES samples, fetched whole into iq. */
static int32_t acquire(void* device, int16_t* iq) {
  void* mra = NULL;
  int32_t code = startFiniteAcquisition(device, 1, SAMPLES / 4, &mra); /* 4 samples a memory word */
  if (code == 0) code = vqsim_acqAdvance("vqsim0", SAMPLES); /* simulator set-up: the FPGA acquires */
  uint64_t first = 0, count = 0;
  if (code == 0) code = mra_waitForSamples(mra, 0, MRA_RELATIVE_TO_FIRST_SAMPLE, SAMPLES, 0, 1000, &first, &count);
  const mra_RecordRequestOptions request = {0, 0};
  if (code == 0) code = mra_requestRecord(mra, 0, first, count, &request);
  if (code == 0) code = fetchWhole(mra, count, iq, SAMPLES);
  mra_close(mra);
  return code;
}


/* A failed call, read: its code, its elaboration and the translator's
 * descriptions of both. */
static void showFailure(void* wgen) {
  vq8217hal_Status status = {0, 0, resizeStatus, NULL};
  wgen_writeScript(wgen, "script broken generate missing end script", &status);
  printf("a script that plays a waveform never written: code %d\n", (int)status.code);
  printf("  elaboration: %s\n", status.json != NULL ? status.json : "{}");

  /* The built-in translator (see example_support.h for its registration). */
  vq8217hal_Status local = {0, 0, resizeStatus, NULL};
  vqxlator_Translator* translator = createTranslator(&local);
  if (translator != NULL) {
    char* text = translator->getStaticDesc(translator, status.code, VQXLATOR_LANGUAGE_ENGLISH, allocateText, NULL,
                                           &local);
    printf("  static description: %s\n", text != NULL ? text : "(none)");
    free(text);
    text = translator->getDynamicDesc(translator, status.json != NULL ? status.json : "{}", VQXLATOR_LANGUAGE_ENGLISH,
                                      "json1", allocateText, NULL, &local);
    printf("  dynamic description: %s\n", text != NULL ? text : "(none)");
    free(text);
    translator->destroy(translator);
  }
  if (local.code != 0) printf("  translator: code %d, %s\n", (int)local.code, local.json != NULL ? local.json : "{}");
  resizeStatus(&local, 0);
  resizeStatus(&status, 0);
}

int main(int argc, char** argv) {
  char bitfile[1024], options[1400];
  if (argc > 2 || (argc == 2 && !jsonString(bitfile, sizeof bitfile, argv[1]))) {
    fprintf(stderr, "usage: %s [<FPGA bitfile path>]\n", argv[0]);
    return 2;
  }
  if (argc == 2) {
    /* The simulated device by its device file's name, the same in every
     * process (VQSIM_DEFAULT_DEVICE_FILE, backslashes doubled for JSON). */
    snprintf(options, sizeof options,
             "{\"resourceName\": \"vqsim0\", \"deviceInterfacePath\": \"/dev/vq/vqsim0\\\\vq8217k_vq8217k\\\\0\", "
             "\"sessionUID\": \"generate_and_acquire\", \"bitfilePath\": %s}",
             bitfile);
  } else {
    /* The simulator's own options for its device, with its test bitfile. */
    char members[sizeof options - 2];
    if (vqsim_sessionOptions("vqsim0", "generate_and_acquire", members, sizeof members) != 0) {
      fprintf(stderr, "the simulator has no device vqsim0\n");
      return 1;
    }
    snprintf(options, sizeof options, "{%s}", members);
    const char* path = strstr(members, "\"bitfilePath\": \"");
    path = path != NULL ? path + strlen("\"bitfilePath\": \"") : "";
    printf("bitfile: %.*s\n", (int)strcspn(path, "\""), path);
  }

  /* Simulator set-up: the FPGA's FIFOs, declared before the sessions open,
   * and the acquisition's source: the loopback of what was generated. */
  int32_t code = vqsim_genDeclareDownloadFifo();
  if (code == 0) code = vqsim_acqDeclareFifos();
  if (code == 0) code = vqsim_acqSetSource("vqsim0", VQSIM_ACQ_SOURCE_LOOPBACK, 1, 0);
  if (code == 0) code = vqsim_acqSetRecordShape("vqsim0", 0, SAMPLES, 1, 0);
  if (code != 0) {
    fprintf(stderr, "simulator set-up failed: %d\n", (int)code);
    return 1;
  }

  static int16_t tone[2 * SAMPLES], acquired[2 * SAMPLES];
  const double pi = 3.14159265358979323846;
  for (int n = 0; n < SAMPLES; ++n) { /* 8 cycles, at half of full scale */
    tone[2 * n] = (int16_t)lrint(16384 * cos(2 * pi * n / 32));
    tone[2 * n + 1] = (int16_t)lrint(16384 * sin(2 * pi * n / 32));
  }

  void* generation = NULL;
  void* acquisition = NULL;
  void* wgen = NULL;
  vq8217hal_Status status = {0, 0, resizeStatus, NULL};
  code = device_open(options, "ao/0", &generation);
  if (code == 0) code = generate(generation, tone, &status, &wgen);
  if (code == 0) printf("generated %d samples\n", SAMPLES);
  if (code == 0) code = device_open(options, "ai/0", &acquisition);
  if (code == 0) code = acquire(acquisition, acquired);
  if (code == 0) {
    const bool same = memcmp(tone, acquired, sizeof tone) == 0;
    printf("acquired %d samples: %s\n", SAMPLES, same ? "the samples generated" : "NOT the samples generated");
    if (!same) code = VQ8217HAL_ERROR_SOFTWARE_FAULT;
  } else {
    fprintf(stderr, "failed: %d\n", (int)code);
    if (status.code != 0 && status.json != NULL) fprintf(stderr, "  elaboration: %s\n", status.json);
  }
  if (code == 0) showFailure(wgen);
  wgen_close(wgen, &status);
  resizeStatus(&status, 0);
  device_close(acquisition);
  device_close(generation);
  return code == 0 ? 0 : 1;
}
