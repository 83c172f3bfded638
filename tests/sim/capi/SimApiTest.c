/* The simulator's control API from C, as a driver author uses it: only the
 * public vqsim_* headers, the library's exported functions and the entry
 * points of the FPGA interface library that a host calls. */
#include <dlfcn.h>
#include <errno.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "vq8217hal_device.h"
#include "vq8217hal_rfplat.h"
#include "vqsim.h"
#include "vqsim_fifo.h"
#include "vqsim_fpga.h"
#include "vqsim_gen.h"
#include "vqsim_lib.h"
#include "vqsim_routing.h"

/* The FPGA interface library's entry points that a host calls. */
typedef void* VqFpgaDll_IrqContext;
int32_t VqFpgaDll_Open(const char* bitfile, const char* signature, const char* resource, uint32_t attribute,
                       uint32_t* session);
int32_t VqFpgaDll_Close(uint32_t session, uint32_t attribute);
int32_t VqFpgaDll_FindFifoPrivate(uint32_t session, const char* name, uint32_t resourceType, uint32_t* fifo);
int32_t VqFpgaDll_ReadFifoU64(uint32_t session, uint32_t fifo, uint64_t* data, size_t count, uint32_t timeout,
                              size_t* remaining);
int32_t VqFpgaDll_WriteFifoU64(uint32_t session, uint32_t fifo, const uint64_t* data, size_t count, uint32_t timeout,
                               size_t* remaining);
int32_t VqFpgaDll_ReserveIrqContext(uint32_t session, VqFpgaDll_IrqContext* context);
int32_t VqFpgaDll_UnreserveIrqContext(uint32_t session, VqFpgaDll_IrqContext context);
int32_t VqFpgaDll_WaitOnIrqs(uint32_t session, VqFpgaDll_IrqContext context, uint32_t irqs, uint32_t timeout,
                             uint32_t* irqsAsserted, uint8_t* timedOut);

#define FPGA_TIMED_OUT (-52007)
#define READ_PARTITION_TABLE 0xC0204204u

static int failures = 0;

#define CHECK(condition)                                                        \
  do {                                                                          \
    if (!(condition)) {                                                         \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition);   \
      ++failures;                                                               \
    }                                                                           \
  } while (0)

#define CHECK_EQ(actual, expected)                                                                         \
  do {                                                                                                     \
    const long long actualValue = (long long)(actual);                                                     \
    const long long expectedValue = (long long)(expected);                                                 \
    if (actualValue != expectedValue) {                                                                    \
      fprintf(stderr, "%s:%d: %s is %lld, expected %lld\n", __FILE__, __LINE__, #actual, actualValue,      \
              expectedValue);                                                                              \
      ++failures;                                                                                          \
    }                                                                                                      \
  } while (0)

static char resource[64];
static char devicePath[4096];

static void freshSimulator(void) {
  CHECK_EQ(vqsim_reset(), 0);
  CHECK_EQ(vqsim_defaultDevice(resource, sizeof resource, devicePath, sizeof devicePath), 0);
}

static double elapsedMs(const struct timespec* since) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)(now.tv_sec - since->tv_sec) * 1e3 + (double)(now.tv_nsec - since->tv_nsec) / 1e6;
}

/* The index of the last logged request with that code, or SIZE_MAX. */
static size_t lastRequest(uint32_t wanted) {
  size_t found = SIZE_MAX;
  for (size_t i = 0; i < vqsim_requestLogSize(); ++i) {
    uint32_t code = 0;
    if (vqsim_requestLogEntry(i, &code, NULL, 0, NULL, NULL) == 0 && code == wanted) found = i;
  }
  return found;
}

/* The session's options: "{" members "}" with extra members appended. */
static void sessionOptions(const char* sessionId, const char* extra, char* options, size_t capacity) {
  char members[8192];
  CHECK_EQ(vqsim_sessionOptions(resource, sessionId, members, sizeof members), 0);
  const int length = snprintf(options, capacity, "{%s%s%s}", members, extra[0] != '\0' ? ", " : "", extra);
  CHECK(length > 0 && (size_t)length < capacity);
}

/* (1) Scripted replies write through the request's address, in queue order;
 * the log keeps what the address held when the request came. */
static void testRequests(void) {
  freshSimulator();
  void* platform = NULL;
  CHECK_EQ(rfplat_open(devicePath, NULL, &platform), 0);

  const vqsim_PointeeBytes first[] = {{"buffer", "first", 5}};
  const vqsim_PointeeBytes second[] = {{"buffer", "second!", 7}};
  CHECK_EQ(vqsim_queueReplyWithPointees(READ_PARTITION_TABLE, NULL, 0, first, 1), 0);
  CHECK_EQ(vqsim_queueReplyWithPointees(READ_PARTITION_TABLE, NULL, 0, second, 1), 0);
  /* Only sized address fields take bytes; blocks must fit the table. */
  const vqsim_PointeeBytes notAnAddress[] = {{"bufferSize", "x", 1}};
  CHECK_EQ(vqsim_queueReplyWithPointees(READ_PARTITION_TABLE, NULL, 0, notAnAddress, 1), -ENOENT);
  const uint8_t block[4] = {0};
  CHECK_EQ(vqsim_queueReplyWithPointees(READ_PARTITION_TABLE, NULL, 4, first, 1), -EINVAL);
  CHECK_EQ(vqsim_queueReplyWithPointees(READ_PARTITION_TABLE, block, 3, first, 1), -EINVAL);
  CHECK_EQ(vqsim_queueReplyWithPointees(0xDEADBEEFu, NULL, 0, first, 1), -EINVAL);

  char buffer[16];
  const char* expected[] = {"first", "second!"};
  for (int i = 0; i < 2; ++i) {
    memset(buffer, 'x', sizeof buffer);
    CHECK_EQ(rfplat_readPartitionTable(platform, buffer, sizeof buffer, false), 0);
    CHECK(memcmp(buffer, expected[i], strlen(expected[i])) == 0);
  }
  const size_t index = lastRequest(READ_PARTITION_TABLE);
  CHECK(index != SIZE_MAX);
  char arrived[32];
  size_t size = 0;
  CHECK_EQ(vqsim_requestLogPointee(index, "buffer", arrived, sizeof arrived, &size), 0);
  CHECK_EQ(size, sizeof buffer);
  CHECK(memcmp(arrived, "xxxxxxxxxxxxxxxx", sizeof buffer) == 0);
  char device[64];
  CHECK_EQ(vqsim_requestLogDevice(index, device, sizeof device), 0);
  CHECK(strcmp(device, resource) == 0);
  CHECK_EQ(vqsim_requestLogDevice(vqsim_requestLogSize(), device, sizeof device), -ERANGE);

  /* Bytes beyond what the request points at stay unwritten and are a failure. */
  const vqsim_PointeeBytes tooMany[] = {{"buffer", "0123456789ABCDEF", 16}};
  CHECK_EQ(vqsim_queueReplyWithPointees(READ_PARTITION_TABLE, NULL, 0, tooMany, 1), 0);
  CHECK_EQ(vqsim_clearFailures(), 0);
  memset(buffer, 'y', sizeof buffer);
  CHECK_EQ(rfplat_readPartitionTable(platform, buffer, 4, false), 0);
  CHECK(memcmp(buffer, "0123yyyy", 8) == 0);
  CHECK_EQ(vqsim_failureCount(), 1);
  CHECK_EQ(vqsim_clearFailures(), 0);

  /* A whole scripted block (a failing status) still writes its bytes. */
  const int32_t failing = -52006;
  CHECK_EQ(vqsim_queueReplyWithPointees(READ_PARTITION_TABLE, &failing, sizeof failing, first, 1), 0);
  memset(buffer, 'z', sizeof buffer);
  CHECK(rfplat_readPartitionTable(platform, buffer, sizeof buffer, false) != 0);
  CHECK(memcmp(buffer, "firstz", 6) == 0);
  rfplat_close(platform);
}

/* (2) FIFOs by name: pushed elements reach the host, the host's reach the test. */
static void testFifos(void) {
  freshSimulator();
  CHECK_EQ(vqsim_fifoDeclare("capi.status", 41, VQSIM_FIFO_TARGET_TO_HOST, 8), 0);
  CHECK_EQ(vqsim_fifoDeclare("capi.steps", 42, VQSIM_FIFO_HOST_TO_TARGET, 8), 0);
  const uint64_t words[3] = {0x1111, 0x2222, 0x3333};
  CHECK_EQ(vqsim_fifoPush(resource, "capi.status", words, 3, 0), -ENOENT); /* no session yet */

  uint32_t session = 0;
  uint32_t status = 0;
  uint32_t steps = 0;
  CHECK_EQ(VqFpgaDll_Open("capi.lvbitx", NULL, resource, 0, &session), 0);
  CHECK_EQ(VqFpgaDll_FindFifoPrivate(session, "capi.status", 0xFFFFFFFFu, &status), 0);
  CHECK_EQ(VqFpgaDll_FindFifoPrivate(session, "capi.steps", 0xFFFFFFFFu, &steps), 0);

  CHECK_EQ(vqsim_fifoPush(resource, "capi.status", words, 3, 0), 0);
  uint64_t read[3] = {0};
  size_t remaining = 99;
  CHECK_EQ(VqFpgaDll_ReadFifoU64(session, status, read, 3, 0, &remaining), 0);
  CHECK(memcmp(read, words, sizeof words) == 0);
  CHECK_EQ(remaining, 0);
  /* More than the FIFO holds never fits: the push times out, writing nothing. */
  static uint64_t many[1025];
  CHECK_EQ(vqsim_fifoPush(resource, "capi.status", many, 1025, 10), -ETIMEDOUT);
  CHECK_EQ(VqFpgaDll_ReadFifoU64(session, status, read, 1, 0, &remaining), FPGA_TIMED_OUT);

  const uint64_t list[4] = {7, 8, 9, 10};
  CHECK_EQ(VqFpgaDll_WriteFifoU64(session, steps, list, 4, 0, &remaining), 0);
  uint64_t taken[4] = {0};
  size_t count = 0;
  CHECK_EQ(vqsim_fifoTake(resource, "capi.steps", taken, 2, 0, &count), 0);
  CHECK_EQ(count, 2);
  CHECK(taken[0] == 7 && taken[1] == 8);
  /* Fewer than asked for: a time-out that still hands out what is there. */
  CHECK_EQ(vqsim_fifoTake(resource, "capi.steps", taken, 4, 10, &count), -ETIMEDOUT);
  CHECK_EQ(count, 2);
  CHECK(taken[0] == 9 && taken[1] == 10);
  /* Names in the wrong direction or unknown, and bad arguments. */
  CHECK_EQ(vqsim_fifoTake(resource, "capi.status", taken, 1, 0, &count), -ENOENT);
  CHECK_EQ(vqsim_fifoPush(resource, "capi.steps", words, 1, 0), -ENOENT);
  CHECK_EQ(vqsim_fifoPush("nosuchdevice", "capi.status", words, 1, 0), -ENOENT);
  CHECK_EQ(vqsim_fifoPush(resource, NULL, words, 1, 0), -EINVAL);
  CHECK_EQ(vqsim_fifoTake(resource, "capi.steps", NULL, 1, 0, &count), -EINVAL);
  CHECK_EQ(VqFpgaDll_Close(session, 0), 0);
}

/* (3) Interrupt lines raised after a number of polls or after a time. */
static void testInterrupts(void) {
  freshSimulator();
  uint32_t session = 0;
  VqFpgaDll_IrqContext context = NULL;
  CHECK_EQ(VqFpgaDll_Open("capi.lvbitx", NULL, resource, 0, &session), 0);
  CHECK_EQ(VqFpgaDll_ReserveIrqContext(session, &context), 0);
  uint32_t asserted = 0;
  uint8_t timedOut = 0;

  /* Two polls find nothing, the third finds the line. */
  CHECK_EQ(vqsim_fpgaScheduleIrqs(resource, 0x4, VQSIM_FPGA_NEVER, 2), 0);
  for (int poll = 0; poll < 3; ++poll) {
    CHECK_EQ(VqFpgaDll_WaitOnIrqs(session, context, 0x4, 0, &asserted, &timedOut), 0);
    CHECK_EQ(asserted, poll < 2 ? 0 : 0x4);
    CHECK_EQ(timedOut, poll < 2 ? 1 : 0);
  }
  CHECK_EQ(vqsim_fpgaAcknowledgeIrqs(resource, 0x4), 0);

  /* After a time: a waiting host wakes when it comes, not later. A loaded
     machine delays some wake-ups, not all: the quickest of five comes well
     within a second of the line (a wait that looked only at its time-out, or
     once a second, would be a second late in each). */
  double quickestWake = 1e9;
  for (int trial = 0; trial < 5; ++trial) {
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    CHECK_EQ(vqsim_fpgaScheduleIrqs(resource, 0x8, 40, VQSIM_FPGA_NEVER), 0);
    CHECK_EQ(vqsim_fpgaAssertedIrqs(resource, &asserted), 0);
    /* Not before its time (a loaded machine may take that long to ask). */
    CHECK(asserted == 0 || (asserted == 0x8 && elapsedMs(&start) >= 39.0));
    CHECK_EQ(VqFpgaDll_WaitOnIrqs(session, context, 0x8, 10000, &asserted, &timedOut), 0);
    const double waited = elapsedMs(&start);
    CHECK_EQ(asserted, 0x8);
    CHECK_EQ(timedOut, 0);
    CHECK(waited >= 39.0);
    if (waited < quickestWake) quickestWake = waited;
    CHECK_EQ(vqsim_fpgaAcknowledgeIrqs(resource, 0x8), 0);
  }
  if (quickestWake >= 40.0 + 250.0) {
    fprintf(stderr, "the quickest wait for a line due after 40 ms took %.1f ms\n", quickestWake);
  }
  CHECK(quickestWake < 40.0 + 250.0);

  /* A new schedule replaces the pending one; irqs 0 cancels. */
  CHECK_EQ(vqsim_fpgaScheduleIrqs(resource, 0x10, VQSIM_FPGA_NEVER, 0), 0);
  CHECK_EQ(vqsim_fpgaScheduleIrqs(resource, 0, VQSIM_FPGA_NEVER, VQSIM_FPGA_NEVER), 0);
  CHECK_EQ(VqFpgaDll_WaitOnIrqs(session, context, 0x10, 0, &asserted, &timedOut), 0);
  CHECK_EQ(timedOut, 1);
  CHECK_EQ(vqsim_fpgaScheduleIrqs(NULL, 1, 0, 0), -EINVAL);
  CHECK_EQ(VqFpgaDll_UnreserveIrqContext(session, context), 0);
  CHECK_EQ(VqFpgaDll_Close(session, 0), 0);
}

/* (4) Companion modules: devices of their own, attached by options members. */
static void testCompanions(void) {
  freshSimulator();
  char lo[4096];
  char aux[4096];
  CHECK_EQ(vqsim_addCompanion(VQSIM_COMPANION_LO_8277, "capilo", 21, lo, sizeof lo), 0);
  CHECK_EQ(vqsim_addCompanion(VQSIM_COMPANION_AUX_SWITCH, "capisw", 22, aux, sizeof aux), 0);
  CHECK(strstr(lo, "\"lo\": {\"resourceName\": \"capilo\", ") == lo);
  CHECK(strstr(lo, "\"pid\": \"27474\"") != NULL);     /* 0x6B52 */
  CHECK(strstr(lo, "\"bitfilePath\": ") != NULL);
  CHECK(strstr(aux, "\"auxSwitch\": {\"resourceName\": \"capisw\", ") == aux);
  CHECK(strstr(aux, "\"pid\": \"27491\"") != NULL);    /* 0x6B63 */
  CHECK_EQ(vqsim_addCompanion(VQSIM_COMPANION_LO_8277, "capilo", 23, NULL, 0), -EEXIST);
  CHECK_EQ(vqsim_addCompanion(7, "capiother", 24, NULL, 0), -EINVAL);
  char small[8];
  CHECK_EQ(vqsim_addCompanion(VQSIM_COMPANION_AUX_SWITCH, "capisw2", 25, small, sizeof small), -ENOBUFS);

  char extra[sizeof lo + sizeof aux + 2];
  char options[sizeof extra + 8192 + 4];
  snprintf(extra, sizeof extra, "%s, %s", lo, aux);
  sessionOptions("capi-companions", extra, options, sizeof options);
  CHECK_EQ(vqsim_clearRequestLog(), 0);
  void* device = NULL;
  CHECK_EQ(device_open(options, "ai/0", &device), 0);
  CHECK(device != NULL);
  /* Each module's requests are logged as its own. */
  size_t onDevice = 0;
  size_t onModule = 0;
  for (size_t i = 0; i < vqsim_requestLogSize(); ++i) {
    char name[64];
    CHECK_EQ(vqsim_requestLogDevice(i, name, sizeof name), 0);
    if (strcmp(name, resource) == 0) ++onDevice;
    if (strcmp(name, "capilo") == 0 || strcmp(name, "capisw") == 0) ++onModule;
  }
  CHECK(onDevice > 0);
  CHECK(onModule > 0);
  device_close(device);
}

/* (5) The stand-in libraries: one ordered call log, scripted results,
 * removed entry points. */
static bool logHas(const char* library, const char* function, size_t from, size_t* at) {
  for (size_t i = from; i < vqsim_libCallLogSize(); ++i) {
    char name[64];
    char entry[64];
    if (vqsim_libCallLogEntry(i, name, sizeof name, entry, sizeof entry, NULL) == 0 && strcmp(name, library) == 0 &&
        strcmp(entry, function) == 0) {
      if (at != NULL) *at = i;
      return true;
    }
  }
  return false;
}

static void testLibraries(void) {
  freshSimulator();
  /* An entry point removed before the library's loader looks: the library
   * is incomplete, so sessions open through the interface library. */
  void* environment = dlopen(VQ_FPGATB_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
  CHECK(environment != NULL);
  CHECK_EQ(vqsim_libRemoveEntry("VqFpgaTb", "VqFpgaTb_Close"), 0);
  CHECK_EQ(vqsim_libEntryRemoved("VqFpgaTb", "VqFpgaTb_Close"), 1);
  CHECK_EQ(vqsim_libEntryRemoved("VqFpgaTb", "VqFpgaTb_Open"), 0);
  char options[16384];
  sessionOptions("capi-libraries", "\"calledFromTembric\": \"true\"", options, sizeof options);
  void* device = NULL;
  CHECK_EQ(device_open(options, "ai/0", &device), 0);
  CHECK(!logHas("VqFpgaTb", "VqFpgaTb_Open", 0, NULL));
  size_t open = 0;
  CHECK(logHas("VqFpga", "VqFpgaDll_Open", 0, &open));
  device_close(device);

  /* One log across the libraries, in call order; a scripted result takes
   * the call after the skipped ones, once. */
  void* p2p = dlopen(VQ_P2P_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
  CHECK(p2p != NULL);
  int32_t (*registerEndpoint)(void*, uint32_t*) = NULL;
  *(void**)&registerEndpoint = p2p != NULL ? dlsym(p2p, "vqstreamuRegisterEndpointInternal") : NULL;
  CHECK(registerEndpoint != NULL);
  if (registerEndpoint != NULL) {
    CHECK_EQ(vqsim_libScriptResult("vqp2p", "vqstreamuRegisterEndpointInternal", 1, -52010), 0);
    int endpoint = 0;
    uint32_t id = 0;
    CHECK_EQ(registerEndpoint(&endpoint, &id), 0);
    CHECK_EQ(registerEndpoint(&endpoint, &id), -52010);
    CHECK_EQ(registerEndpoint(&endpoint, &id), 0);
    size_t registered = 0;
    CHECK(logHas("vqp2p", "vqstreamuRegisterEndpointInternal", 0, &registered) && registered > open);
    char library[4];
    CHECK_EQ(vqsim_libCallLogEntry(registered, library, sizeof library, NULL, 0, NULL), -ENOBUFS);
  }

  CHECK_EQ(vqsim_reset(), 0);
  CHECK_EQ(vqsim_libEntryRemoved("VqFpgaTb", "VqFpgaTb_Close"), 0);
  CHECK_EQ(vqsim_libCallLogSize(), 0);
  CHECK_EQ(vqsim_libRemoveEntry(NULL, "x"), -EINVAL);
  CHECK_EQ(vqsim_libCallLogEntry(0, NULL, 0, NULL, 0, NULL), -ERANGE);
}

/* (6) Notifications need a registration; the delivery itself is exercised
 * with the library's reader in IONotificationTest.cpp. */
static void testNotifications(void) {
  freshSimulator();
  CHECK_EQ(vqsim_notifyReader(0x1234, 0, 1, 0x1234, NULL, 0), -ENOENT);
}

/* (7) Simulated waits made short or never ending, at run time. */
static void testTime(void) {
  freshSimulator();
  uint32_t mode = 9;
  uint32_t factor = 0;
  CHECK_EQ(vqsim_clock(&mode, &factor), 0);
  CHECK_EQ(mode, VQSIM_TIME_SCRIPTED);
  CHECK_EQ(factor, 1);
  CHECK_EQ(vqsim_setClock(3, 1), -EINVAL);
  CHECK_EQ(vqsim_setClock(VQSIM_TIME_SHORT, 0), -EINVAL);
  uint32_t asserted = 0;
  uint8_t timedOut = 0;

  /* Short: a delay of a minute is over at once. */
  CHECK_EQ(vqsim_setClock(VQSIM_TIME_SHORT, 1), 0);
  CHECK_EQ(vqsim_fpgaScheduleIrqs(resource, 0x2, 60000, VQSIM_FPGA_NEVER), 0);
  CHECK_EQ(vqsim_fpgaAssertedIrqs(resource, &asserted), 0);
  CHECK_EQ(asserted, 0x2);
  CHECK_EQ(vqsim_fpgaAcknowledgeIrqs(resource, 0x2), 0);

  /* Never: no delay ends, and waits for one give up at once. */
  CHECK_EQ(vqsim_setClock(VQSIM_TIME_NEVER, 1000), 0);
  CHECK_EQ(vqsim_fifoDeclare("capi.time", 43, VQSIM_FIFO_TARGET_TO_HOST, 8), 0);
  uint32_t session = 0;
  uint32_t fifo = 0;
  CHECK_EQ(VqFpgaDll_Open("capi.lvbitx", NULL, resource, 0, &session), 0);
  CHECK_EQ(VqFpgaDll_FindFifoPrivate(session, "capi.time", 0xFFFFFFFFu, &fifo), 0);
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  CHECK_EQ(vqsim_fpgaScheduleIrqs(resource, 0x2, 0, VQSIM_FPGA_NEVER), 0);
  CHECK_EQ(vqsim_fpgaWaitOnIrqs(resource, 0x2, 60000, &asserted, &timedOut), 0);
  CHECK_EQ(timedOut, 1);
  uint64_t word = 0;
  CHECK_EQ(VqFpgaDll_ReadFifoU64(session, fifo, &word, 1, 60000, NULL), FPGA_TIMED_OUT);
  size_t taken = 0;
  CHECK_EQ(vqsim_fifoTake(resource, "capi.time", &word, 1, 60000, &taken), -ENOENT);
  CHECK(elapsedMs(&start) < 30000.0);
  /* What is there is still found. */
  CHECK_EQ(vqsim_fifoPush(resource, "capi.time", &word, 1, 60000), 0);
  CHECK_EQ(VqFpgaDll_ReadFifoU64(session, fifo, &word, 1, 60000, NULL), 0);
  CHECK_EQ(VqFpgaDll_Close(session, 0), 0);

  CHECK_EQ(vqsim_clock(&mode, &factor), 0);
  CHECK_EQ(mode, VQSIM_TIME_NEVER);
  CHECK_EQ(factor, 1000);
  CHECK_EQ(vqsim_reset(), 0);
  CHECK_EQ(vqsim_clock(&mode, &factor), 0);
  CHECK_EQ(mode, VQSIM_TIME_SCRIPTED);
  CHECK_EQ(factor, 1);

  /* The clock moved on at once; never past the end of its range. */
  CHECK_EQ(vqsim_advanceClock(1000000000u), 0);
  CHECK_EQ(vqsim_advanceClock(UINT64_MAX), -ERANGE);
}

/* (8) Options members for a device session with the test bitfile. */
static void testBitfiles(void) {
  freshSimulator();
  char members[8192];
  CHECK_EQ(vqsim_sessionOptions(resource, "capi \"uid\"", members, sizeof members), 0);
  CHECK(strstr(members, "\"sessionUID\": \"capi \\\"uid\\\"\"") != NULL);
  CHECK(strstr(members, "\"bitfilePath\": \"") != NULL);
  CHECK(strstr(members, ".lvbitx\"") != NULL);
  CHECK_EQ(vqsim_sessionOptions("nosuchdevice", "x", members, sizeof members), -ENOENT);
  CHECK_EQ(vqsim_sessionOptions(resource, NULL, members, sizeof members), -EINVAL);
  char small[16];
  CHECK_EQ(vqsim_sessionOptions(resource, "x", small, sizeof small), -ENOBUFS);

  char options[16384];
  sessionOptions("capi-bitfile", "", options, sizeof options);
  CHECK_EQ(vqsim_libClearCallLog(), 0);
  void* device = NULL;
  CHECK_EQ(device_open(options, "ai/0", &device), 0);
  CHECK(device != NULL);
  CHECK(logHas("VqFpga", "VqFpgaDll_Open", 0, NULL));
  device_close(device);
}

/* The controls for exact FIFO depths, declared route terminals and raw
 * download bytes, from C (their tests through the library are in C++). */
static void testDepthsTerminalsAndDownloads(void) {
  freshSimulator();
  CHECK_EQ(vqsim_fifoDeclare("c api fifo", 40, VQSIM_FIFO_HOST_TO_TARGET, 8), 0);
  CHECK_EQ(vqsim_fifoSetDepthQuantum("c api fifo", 1), 0);
  CHECK_EQ(vqsim_fifoSetDepthQuantum("no such fifo", 1), -ENOENT);

  CHECK_EQ(vqsim_routeDeclareTerminal("/Other/PFI1"), 0);
  CHECK_EQ(vqsim_routeTerminalDeclared("/OTHER/pfi1"), 1);
  CHECK_EQ(vqsim_routeRemoveTerminal("/Other/PFI1"), 0);
  CHECK_EQ(vqsim_routeTerminalDeclared("/Other/PFI1"), 0);

  vqsim_GenDownload download;
  CHECK_EQ(vqsim_genRecordDownloads(resource, true), 0);
  CHECK_EQ(vqsim_genRecordedDownload(resource, 0, &download, NULL, 0), -ENOENT);
  CHECK_EQ(vqsim_genRecordDownloads(resource, false), 0);
}

/* A reset closes the FPGA interface library stand-in's sessions and forgets
 * its FIFO declarations, like every other part of the simulated platform. */
static void testResetReachesTheFpgaStandIn(void) {
  freshSimulator();
  CHECK_EQ(vqsim_fifoDeclare("capi.reset", 44, VQSIM_FIFO_TARGET_TO_HOST, 8), 0);
  uint32_t session = 0;
  uint32_t fifo = 0;
  CHECK_EQ(VqFpgaDll_Open("capi.lvbitx", NULL, resource, 0, &session), 0);
  CHECK_EQ(VqFpgaDll_FindFifoPrivate(session, "capi.reset", 0xFFFFFFFFu, &fifo), 0);
  CHECK_EQ(vqsim_reset(), 0);
  CHECK_EQ(VqFpgaDll_FindFifoPrivate(session, "capi.reset", 0xFFFFFFFFu, &fifo), -52005); /* closed */
  uint32_t fresh = 0;
  CHECK_EQ(VqFpgaDll_Open("capi.lvbitx", NULL, resource, 0, &fresh), 0);
  CHECK_EQ(VqFpgaDll_FindFifoPrivate(fresh, "capi.reset", 0xFFFFFFFFu, &fifo), -52006); /* forgotten */
  CHECK_EQ(VqFpgaDll_Close(fresh, 0), 0);
}

int main(void) {
  testRequests();
  testResetReachesTheFpgaStandIn();
  testFifos();
  testInterrupts();
  testCompanions();
  testLibraries();
  testNotifications();
  testTime();
  testBitfiles();
  testDepthsTerminalsAndDownloads();
  if (failures != 0) {
    fprintf(stderr, "%d checks failed\n", failures);
    return 1;
  }
  return 0;
}
