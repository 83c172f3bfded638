// A host of the shared library: the simulated platform and the FPGA
// interface library stand-in are linked into the executable (so they are
// loaded first), libvq8217hal.so.1 is opened with dlopen, and the device and
// data-access families are reached through their exports only.
#include <cjson/cJSON.h>
#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/device/devicesession/DeviceSessionSupport.h"
#include "tests/sim/SimFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HalLibrary.h"
#include "tests/support/HostStatus.h"
#include "tests/support/Sanitizers.h"
#include "vq8217hal_da.h"
#include "vq8217hal_device.h"
#include "vqfpgasim.h"
#include "vqsim.h"
#include "vqsim_rfplat.h"

namespace {

using vqtest::jsonText;

// Named once so the case tables compare against the header's codes; the few literal codes in the
// tables (such as -380119 and -1074101882) are compared exactly as written.
constexpr int32_t kInvalidParameter = VQ8217HAL_ERROR_INVALID_PARAMETER;
constexpr int32_t kSoftwareFault = VQ8217HAL_ERROR_SOFTWARE_FAULT;
constexpr int32_t kUnsupported = VQ8217HAL_ERROR_FEATURE_UNSUPPORTED;
constexpr int32_t kNotFound = VQ8217HAL_ERROR_RESOURCE_NOT_FOUND;
constexpr int32_t kOperatingSystemFault = VQ8217HAL_ERROR_OS_FAULT;
// Fixed at build time from VQ_SOURCE_DIR; withBitfile puts this path into the options, and the
// failure cases reuse it where a valid bitfile is needed.
constexpr const char* kBitfile = VQ_SOURCE_DIR "/sim/bitfiles/vqsim_test.lvbitx";

using vqtest::HostStatus;

using vqtest::halLibrary;

// Each test starts from a reset FPGA simulator and a recorded count of open simulated device
// files. TearDown then shows that every session and file the test opened, including on failed
// opens, is gone again.
class DeviceHost : public vqtest::SimFixture {
 protected:
  // The library must load first: if halLibrary() is null the ASSERT ends SetUp before the
  // simulator starts, and dlerror() tells why the load failed.
  void SetUp() override {
    ASSERT_NE(halLibrary(), nullptr) << dlerror();
    SimFixture::SetUp();
    ASSERT_EQ(vqfpgasim_reset(), 0);
    // Taken after the simulator's own setup, so files the fixture itself keeps open are part of
    // the baseline and are not counted against the test.
    filesBefore = vqsim_openFileCount();
  }
  void TearDown() override {
    // Whatever a test opened or failed to open is closed again.
    EXPECT_EQ(vqfpgasim_openSessionCount(), 0u);
    // Compared with the baseline, not with zero, because the fixture may hold files of its own.
    EXPECT_EQ(vqsim_openFileCount(), filesBefore);
    SimFixture::TearDown();
  }

  // Builds the open options as JSON text, with jsonText quoting each string value. extra goes just
  // before the closing brace and must begin with ", ": options(", \"pid\": \"1\"") ends in
  // "\"sessionUID\": \"uid-1\", \"pid\": \"1\"}".
  std::string options(const std::string& extra = "") const {
    return "{\"resourceName\": " + jsonText(resourceName) + ", \"deviceInterfacePath\": " + jsonText(devicePath) +
           ", \"sessionUID\": \"uid-1\"" + extra + "}";
  }
  // The bitfile key comes before extra, so callers can add more keys after it.
  std::string withBitfile(const std::string& extra = "") const {
    return options(", \"bitfilePath\": " + jsonText(kBitfile) + extra);
  }

  // Opens, checks the code and that a failure leaves a null handle.
  int32_t open(const std::string& text, const char* subsystem, void** handle) {
    *handle = &filesBefore;  // overwritten by every open that gets its arguments
    // The handle was preset to a non-null address that device_open never returns. A failed open
    // that left it untouched would fail the null check below, so a null there shows the library
    // cleared it.
    const int32_t code = HAL(device_open)(text.c_str(), subsystem, handle);
    if (code != 0) {
      EXPECT_EQ(*handle, nullptr) << text << " " << subsystem;
    }
    return code;
  }

  // The baseline file count. Its address also serves as the non-null marker that open() writes
  // into the handle before each call.
  size_t filesBefore = 0;
};

TEST_F(DeviceHost, EverySubsystemOpensWithItsBitfileHandsOutItsFixedContextsAndCloses) {
  struct Case {
    const char* subsystem;
    const char* fifo;
  };
  // The name of each subsystem's first P2P endpoint. "none" reports the same endpoint as
  // acquisition.
  const Case cases[] = {{"ai/0", "p2p.acq.fifo.I16.width 16.depth 16k"},
                        {"ao/0", "p2p.gen.fifo.I16.width 16.depth 32k"},
                        {"none", "p2p.acq.fifo.I16.width 16.depth 16k"}};
  for (const Case& c : cases) {
    void* device = nullptr;
    // Opening with a bitfile creates exactly one FPGA session, and the close must release it.
    ASSERT_EQ(open(withBitfile(), c.subsystem, &device), 0) << c.subsystem;
    EXPECT_EQ(vqfpgasim_openSessionCount(), 1u);

    void* text = nullptr;
    // This context is a pointer to an empty string, never null, so callers can read it directly.
    ASSERT_EQ(HAL(device_getContext)(device, DEVICE_CONTEXT_EMPTY_TEXT, 0, &text), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(static_cast<const char*>(text), "");

    void* endpoints = nullptr;
    ASSERT_EQ(HAL(device_getContext)(device, DEVICE_CONTEXT_P2P_ENDPOINTS, 0, &endpoints), 0);
    // The endpoints context is JSON text. Its fpgaSessionHandle is a string, and it must not be
    // "0" once a bitfile was opened.
    cJSON* parsed = cJSON_Parse(static_cast<const char*>(endpoints));
    ASSERT_NE(parsed, nullptr) << static_cast<const char*>(endpoints);
    const cJSON* endpoint = cJSON_GetArrayItem(cJSON_GetObjectItem(parsed, "endpoints"), 0);
    EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItem(endpoint, "name")), c.fifo);
    EXPECT_STRNE(cJSON_GetStringValue(cJSON_GetObjectItem(parsed, "fpgaSessionHandle")), "0");
    // Frees only the parse tree. The test never frees the endpoints text it was given.
    cJSON_Delete(parsed);

    void* data = nullptr;
    ASSERT_EQ(HAL(device_getContext)(device, DEVICE_CONTEXT_DATA_ACCESS, 0, &data), 0);
    EXPECT_NE(data, nullptr);
    void* again = nullptr;
    // Asking again returns the same pointer: the data-access context is made once and kept for the
    // session.
    ASSERT_EQ(HAL(device_getContext)(device, DEVICE_CONTEXT_DATA_ACCESS, 0, &again), 0);
    EXPECT_EQ(again, data);

    // Closing has to release both the FPGA session and the device files. The two checks after it
    // hold each subsystem to that.
    HAL(device_close)(device);
    EXPECT_EQ(vqfpgasim_openSessionCount(), 0u);
    EXPECT_EQ(vqsim_openFileCount(), filesBefore);
  }
}

TEST_F(DeviceHost, SubsystemTexts) {
  struct Case {
    const char* text;
    int32_t code;
  };
  // From the table, the accepted forms are "ai/" or "ao/" followed by optional digits; leading
  // zeros and '+' are allowed, and no digits means instance 0. Only instance 0 opens. Any other
  // text, such as "0x", a space or a wrong case, gives kSoftwareFault. "non" opens like "none",
  // but "no" and "nonex" do not. The number keeps its low 32 bits: 4294967296 is 2^32 and gives 0,
  // while 4294967297 gives 1 and is refused.
  const Case cases[] = {
      {"ai/", 0},        {"ai/0", 0},        {"ai/00", 0},       {"ai/+0", 0},    {"ao/0", 0},
      {"none", 0},       {"non", 0},         {"ai/0x", kSoftwareFault},           {"ai/1", kInvalidParameter},
      {"ao/7", kInvalidParameter},           {"ai/4294967297", kInvalidParameter}, {"nonex", kSoftwareFault},
      {"ai/4294967296", 0},  // the number's low 32 bits: instance 0
      {"no", kSoftwareFault},                {"None", kSoftwareFault},            {"AO/0", kSoftwareFault},
      {"", kSoftwareFault},                  {"ai/ ", kSoftwareFault},            {"ax/0", kSoftwareFault},
  };
  for (const Case& c : cases) {
    void* device = nullptr;
    EXPECT_EQ(open(options(), c.text, &device), c.code) << c.text;
    // Also called after a failed open, when device is null. The handles test shows that closing
    // null returns without effect.
    HAL(device_close)(device);
  }
}

TEST_F(DeviceHost, BadOptionsGiveAClearCodeAndLeaveNothingOpen) {
  // Fragments reused to build cases that drop or replace exactly one key.
  const std::string device = "\"deviceInterfacePath\": " + jsonText(devicePath);
  const std::string name = "\"resourceName\": " + jsonText(resourceName);
  struct Case {
    std::string text;
    int32_t code;
  };
  // The parse failures come first: malformed or non-object JSON, or a resourceName that is missing
  // or not a string, all give kSoftwareFault. The cases after that reach the device file
  // (kOperatingSystemFault or kNotFound), then the bitfile and sub-device options. A pid keeps its
  // low 32 bits: 4294994753 - 4294967296 = 27457 and 4294994787 - 4294967296 = 27491, the values
  // the plain-decimal cases use. A numeric pid or an unknown one such as "77" is refused.
  const std::vector<Case> cases = {
      {"not json", kSoftwareFault},
      {"", kSoftwareFault},
      {"[1, 2]", kSoftwareFault},
      {"{}", kSoftwareFault},
      {"{\"resourceName\": 5, " + device + "}", kSoftwareFault},
      {"{\"resourceName\": null, " + device + "}", kSoftwareFault},
      {"{" + name + ", " + device + ", \"resourceName\": 5", kSoftwareFault},  // cut short: not JSON
      {"{" + name + "}", kOperatingSystemFault},  // no device file: the null path is opened
      {"{" + name + ", \"deviceInterfacePath\": 7}", kOperatingSystemFault},
      {"{" + name + ", \"deviceInterfacePath\": \"/no/such/node\"}", kNotFound},
      {"{" + name + ", " + device + ", \"bitfilePath\": " + jsonText(kBitfile) + "}", kInvalidParameter},
      {options(", \"bitfilePath\": \"/no/such/bitfile.lvbitx\""), kNotFound},
      {options(", \"bitfileDll\": \"/no/such/libbitfile.so\", \"bitfilePath\": " + jsonText(kBitfile)),
       kInvalidParameter},
      {"{\"resourceName\": \"nobitfile0\", \"sessionUID\": \"u\", \"bitfileDll\": \"" VQ_BITFILE_LIBRARY "\"}",
       -380119},
      {"{\"resourceName\": \"nosuchdevice\", \"sessionUID\": \"u\", \"bitfilePath\": " + jsonText(kBitfile) + "}",
       kNotFound},
      {options(", \"lo\": {\"resourceName\": \"lo0\", \"pid\": \"1234\"}"), kInvalidParameter},
      // No generator driver in this process.
      {options(", \"lo\": {\"resourceName\": \"lo0\", \"pid\": \"27457\"}"), kInvalidParameter},
      // Product identifiers keep their low 32 bits: 0x6B41 (no generator driver here) and
      // 0x6B63 (its device file is not there).
      {options(", \"lo\": {\"resourceName\": \"lo0\", \"pid\": \"4294994753\"}"), kInvalidParameter},
      {options(", \"auxSwitch\": {\"resourceName\": \"s\", \"pid\": \"4294994787\", "
               "\"deviceInterfacePath\": \"/no\"}"),
       kNotFound},
      {options(", \"lo\": {\"resourceName\": \"lo0\", \"pid\": \"27474\", \"deviceInterfacePath\": \"/no/lo\"}"),
       kNotFound},
      {options(", \"auxSwitch\": {\"resourceName\": \"s\", \"pid\": \"27491\"}"), kInvalidParameter},
      {options(", \"auxSwitch\": {\"resourceName\": \"s\", \"pid\": 27491, \"deviceInterfacePath\": \"/no\"}"),
       kInvalidParameter},
      {options(", \"auxSwitch\": {\"resourceName\": \"s\", \"pid\": \"77\", \"deviceInterfacePath\": \"/no\"}"),
       kInvalidParameter},
      {options(", \"auxSwitch\": {\"resourceName\": \"s\", \"pid\": \"27491\", \"deviceInterfacePath\": \"/no\"}"),
       kNotFound},
  };
  // Every case, including those that fail late, must leave no FPGA session and no extra device
  // file open.
  for (const Case& c : cases) {
    void* handle = nullptr;
    EXPECT_EQ(open(c.text, "ai/0", &handle), c.code) << c.text;
    EXPECT_EQ(vqfpgasim_openSessionCount(), 0u) << c.text;
    EXPECT_EQ(vqsim_openFileCount(), filesBefore) << c.text;
  }
}

// A non-empty bitfileDll is used even when bitfilePath names a missing file, so the path is never
// opened. An empty bitfileDll is treated as absent, and the path is used instead.
TEST_F(DeviceHost, TheBitfileLibraryWinsOverThePathAndAnEmptyOneIsNotUsed) {
  const std::string extras[] = {
      ", \"bitfileDll\": \"" VQ_BITFILE_LIBRARY "\", \"bitfilePath\": \"/no/such/bitfile\"",
      ", \"bitfileDll\": \"\", \"bitfilePath\": " + jsonText(kBitfile)};
  for (const std::string& extra : extras) {
    void* device = nullptr;
    // "ao/" with no digits is instance 0, as the subsystem table shows.
    ASSERT_EQ(open(options(extra), "ao/", &device), 0) << extra;
    EXPECT_EQ(vqfpgasim_openSessionCount(), 1u);
    HAL(device_close)(device);
  }
}

TEST_F(DeviceHost, MissingArgumentsAreRefusedAndTheHandleIsLeftAlone) {
  int sentinel = 0;
  void* handle = &sentinel;
  // A null options text or null subsystem is refused before the handle is written. That is why the
  // sentinel address survives, unlike in the open() helper, where a failure must leave null.
  EXPECT_EQ(HAL(device_open)(nullptr, "ai/0", &handle), kInvalidParameter);
  EXPECT_EQ(HAL(device_open)(options().c_str(), nullptr, &handle), kInvalidParameter);
  EXPECT_EQ(handle, &sentinel);
  // With no place to store the handle, the call is refused outright.
  EXPECT_EQ(HAL(device_open)(options().c_str(), "ai/0", nullptr), kInvalidParameter);
}

TEST_F(DeviceHost, ContextsFollowTheFlagRulesAndAnswerUnsupportedForSubsystemsNotYetThere) {
  struct Case {
    const char* subsystem;
    uint32_t id;
    uint32_t flag;
    int32_t code;
    bool object;
  };
  // The object field says whether a successful call hands back a non-null pointer. Flags are
  // refused on acquisition and on most generation ids. Only the flag's low 8 bits count: 0x100 &
  // 0xFF is 0, so "none" accepts it. Some ids succeed yet give null, which is why success and
  // object are checked separately.
  const Case cases[] = {
      // Contexts without an object.
      {"ai/0", 20, 0, 0, false},
      {"ai/0", 26, 0, 0, false},
      {"ai/0", 31, 0, 0, false},
      {"ai/0", 35, 0, 0, false},
      {"ai/0", 0xFFFFFFFFu, 0, 0, false},
      {"ai/0", 14, 0, 0, false},
      {"ai/0", 21, 0, 0, false},
      {"ao/0", 12, 0, 0, false},
      {"ao/0", 13, 0, 0, false},
      {"ao/0", 35, 0, 0, false},
      // The generation session's own empty text, also with a flag.
      {"ao/0", 21, 0, 0, true},
      {"ao/0", 21, 1, 0, true},
      // Flags: refused on an acquisition session whatever the identifier.
      {"ai/0", 11, 1, kInvalidParameter, false},
      {"ai/0", 17, 1, kInvalidParameter, false},
      {"ai/0", 32, 1, kInvalidParameter, false},
      {"ai/0", 35, 1, kInvalidParameter, false},
      {"none", 32, 0x100, 0, true},  // only the low 8 bits count
      {"ao/0", 11, 1, kInvalidParameter, false},
      {"ao/0", 9, 2, kInvalidParameter, false},
      // The DSP blocks (the generation session reads the flag as the gain block).
      {"ai/0", 9, 0, 0, true},
      {"ao/0", 9, 1, 0, true},
      {"ao/0", 14, 1, 0, true},
      {"none", 33, 0, 0, true},
      {"ai/0", 7, 0, 0, true},  // the base card
      // Data path, triggers, timer; the LO settings only with the 8277 LO module.
      {"ai/0", 0, 0, 0, true},
      {"ao/0", 0, 0, 0, true},
      {"none", 0, 0, kInvalidParameter, false},
      {"none", 10, 0, 0, true},
      {"ao/0", 23, 0, 0, true},
      {"ao/0", 34, 0, 0, false},
      {"ao/0", 15, 0, 0, false},  // generation needs the FPGA session of a bitfile
      {"ai/0", 13, 0, 0, false},  // and so does acquisition
      // "none" has no subsystem to route: a run-time error.
      {"none", 25, 0, kSoftwareFault, false},
  };
  for (const Case& c : cases) {
    void* device = nullptr;
    ASSERT_EQ(open(options(), c.subsystem, &device), 0);
    int sentinel = 0;
    // Preset to a sentinel so a refused call can be shown to store nothing.
    void* context = &sentinel;
    EXPECT_EQ(HAL(device_getContext)(device, c.id, c.flag, &context), c.code)
        << c.subsystem << " " << c.id << " flag " << c.flag;
    if (c.code != 0) {
      EXPECT_EQ(context, &sentinel) << "nothing is stored on failure";
    } else {
      // On success, only the pointer's nullness is compared with the table, not its value.
      EXPECT_EQ(context != nullptr, c.object) << c.subsystem << " " << c.id;
    }
    HAL(device_close)(device);
  }
}

TEST_F(DeviceHost, TheEmptyTextIsOneTextAndAContextAskedTwiceIsTheSame) {
  void* generation = nullptr;
  void* acquisition = nullptr;
  ASSERT_EQ(open(options(), "ao/0", &generation), 0);
  ASSERT_EQ(open(options(", \"sessionUID\": \"other\""), "ai/0", &acquisition), 0);
  void* eleven = nullptr;
  void* twentyOne = nullptr;
  void* otherEleven = nullptr;
  // Ids 11 and 21 on one session, and 11 on another session, all return one shared empty text, so
  // the three pointers compare equal.
  ASSERT_EQ(HAL(device_getContext)(generation, 11, 0, &eleven), 0);
  ASSERT_EQ(HAL(device_getContext)(generation, 21, 0, &twentyOne), 0);
  ASSERT_EQ(HAL(device_getContext)(acquisition, 11, 0, &otherEleven), 0);
  EXPECT_EQ(eleven, twentyOne);
  EXPECT_EQ(eleven, otherEleven);

  void* first = nullptr;
  void* second = nullptr;
  ASSERT_EQ(HAL(device_getContext)(acquisition, 17, 0, &first), 0);
  // Clearing the simulator's request log before the second ask shows that the kept context is
  // returned without any new device request.
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  ASSERT_EQ(HAL(device_getContext)(acquisition, 17, 0, &second), 0);
  EXPECT_EQ(first, second);
  EXPECT_EQ(vqsim_requestLogSize(), 0u);
  HAL(device_close)(generation);
  HAL(device_close)(acquisition);
}

TEST_F(DeviceHost, HandlesThatAreNotOpenSessionsAreRefused) {
  void* context = nullptr;
  EXPECT_EQ(HAL(device_getContext)(nullptr, 11, 0, &context), kInvalidParameter);
  int notASession = 0;
  // An address that device_open never handed out is refused with kInvalidParameter. Closing it, or
  // null, is tolerated, and TearDown confirms nothing was opened or closed by mistake.
  EXPECT_EQ(HAL(device_getContext)(&notASession, 11, 0, &context), kInvalidParameter);
  HAL(device_close)(nullptr);
  HAL(device_close)(&notASession);

  void* device = nullptr;
  ASSERT_EQ(open(options(), "ai/0", &device), 0);
  // A null result pointer is refused even on an open session.
  EXPECT_EQ(HAL(device_getContext)(device, 11, 0, nullptr), kInvalidParameter);
  HAL(device_close)(device);
  // Closed: refused, and a second close does nothing.
  EXPECT_EQ(HAL(device_getContext)(device, 11, 0, &context), kInvalidParameter);
  HAL(device_close)(device);
}

// The process's first session, opened with little address space to spare
// (16 MiB above what the process has): the open takes what the session needs,
// not room for every handle there could be. In a process of its own, so that
// no handle was made before.
constexpr const char* kFirstOpenChild = "VQ_TEST_FIRST_OPEN_CHILD";

// Runs the real check in a child process started with kFirstOpenChild set, so no handle exists yet
// in that process. It is skipped under a sanitizer allocator, which reserves address space of its
// own.
TEST_F(DeviceHost, TheFirstOpenNeedsLittleAddressSpace) {
  // Inside the child, this parent test skips itself so it does not start another child.
  if (std::getenv(kFirstOpenChild) != nullptr) GTEST_SKIP();
  if (vqtest::underSanitizerAllocator()) GTEST_SKIP() << "the sanitizer's allocator needs address space of its own";
  vqtest::expectEndedCleanly(
      vqtest::runCaseInChild("DeviceHost.TheFirstOpenInAProcessOfItsOwn", kFirstOpenChild, "1"));
}

// Runs only in the child that the previous test starts.
TEST_F(DeviceHost, TheFirstOpenInAProcessOfItsOwn) {
  if (std::getenv(kFirstOpenChild) == nullptr) GTEST_SKIP();
  long pages = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  ASSERT_NE(statm, nullptr);
  // The first field of /proc/self/statm is the process's total size in pages.
  ASSERT_EQ(std::fscanf(statm, "%ld", &pages), 1);
  std::fclose(statm);
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
  rlimit limited = before;
  // The limit is current size plus 16 MiB (16 << 20 = 16777216 bytes). For 10000 pages of 4096
  // bytes, that is 40960000 + 16777216 = 57737216 bytes.
  limited.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{16} << 20);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &limited), 0);
  void* device = nullptr;
  const int32_t code = open(options(), "ai/0", &device);
  // The old limit is restored before the code is checked, so the close and the test framework run
  // with normal address space even when the open failed.
  ASSERT_EQ(setrlimit(RLIMIT_AS, &before), 0);
  EXPECT_EQ(code, 0);
  HAL(device_close)(device);
}

// A closed handle stays closed when the next session reuses the memory of
// the old one: the stale handle neither reaches nor closes the new session,
// and family handles made within the closed session are refused too.
TEST_F(DeviceHost, AStaleHandleNeverReachesTheNextSession) {
  void* first = nullptr;
  ASSERT_EQ(open(withBitfile(), "ai/0", &first), 0);
  void* data = nullptr;
  ASSERT_EQ(HAL(device_getContext)(first, DEVICE_CONTEXT_DATA_ACCESS, 0, &data), 0);
  HostStatus status;
  void* da = nullptr;
  // Makes a data-access handle inside the first session. After that session closes, this family
  // handle must be refused as well.
  HAL(da_open)(nullptr, data, &da, &status);
  ASSERT_EQ(status.code(), 0) << status.text();
  HAL(device_close)(first);

  HostStatus refused;
  uint64_t count = 0;
  HAL(da_getAccessors)(da, nullptr, &count, &refused);
  // The session is closed, so its data-access handle answers kInvalidParameter, though da_close
  // still accepts it.
  EXPECT_EQ(refused.code(), kInvalidParameter);
  HAL(da_close)(da);

  // Three rounds give the allocator chances to reuse the old session's memory. Each new handle
  // must still differ from the stale one.
  for (int round = 0; round < 3; ++round) {
    void* next = nullptr;
    ASSERT_EQ(open(withBitfile(), "ai/0", &next), 0);
    EXPECT_NE(next, first);
    void* context = nullptr;
    EXPECT_EQ(HAL(device_getContext)(first, DEVICE_CONTEXT_EMPTY_TEXT, 0, &context), kInvalidParameter);
    HAL(device_close)(first);  // closes nothing
    EXPECT_EQ(HAL(device_getContext)(next, DEVICE_CONTEXT_EMPTY_TEXT, 0, &context), 0);
    // One session means the stale close left the new session open.
    EXPECT_EQ(vqfpgasim_openSessionCount(), 1u);
    HAL(device_close)(next);
  }
}

// device_close on one thread while others ask the same session for contexts:
// every call either reaches the open session or is refused, and the session
// goes once, after the last call on it (the race detector build checks it).
TEST_F(DeviceHost, CloseRacesGetContextFromSeveralThreads) {
  // Several rounds with four callers each, to vary how the close interleaves with the calls.
  for (int round = 0; round < 5; ++round) {
    void* device = nullptr;
    ASSERT_EQ(open(options(), "none", &device), 0);
    // The close waits until all four callers have started, so it overlaps their calls instead of
    // running before them.
    std::atomic<int> started{0};
    std::atomic<int> answered{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
      callers.emplace_back([&] {
        ++started;
        for (int i = 0; i < 100; ++i) {
          void* context = nullptr;
          const int32_t code = HAL(device_getContext)(device, DEVICE_CONTEXT_EMPTY_TEXT, 0, &context);
          // A call that wins the race succeeds, and one that loses is refused. No other code is
          // allowed.
          EXPECT_TRUE(code == 0 || code == kInvalidParameter) << code;
          if (code == 0) ++answered;
        }
      });
    }
    while (started.load() < 4) std::this_thread::yield();
    HAL(device_close)(device);
    for (auto& caller : callers) caller.join();
    void* context = nullptr;
    // Once all callers have joined, the handle is refused like any closed one.
    EXPECT_EQ(HAL(device_getContext)(device, DEVICE_CONTEXT_EMPTY_TEXT, 0, &context), kInvalidParameter);
  }
}

// A failing open reports through its code only: nothing reaches standard
// error unless the trace threshold is lowered.
TEST_F(DeviceHost, AFailedOpenWritesNothingToStandardError) {
  // Flushed first so earlier buffered output is not written into the capture. The saved descriptor
  // restores standard error afterwards.
  std::fflush(stderr);
  const int saved = dup(2);
  ASSERT_GE(saved, 0);
  FILE* capture = std::tmpfile();
  ASSERT_NE(capture, nullptr);
  ASSERT_GE(dup2(fileno(capture), 2), 0);
  void* device = nullptr;
  // The two failures stop at different stages, one in parsing the options and one in the subsystem
  // text, so neither path may write to standard error.
  const int32_t notJson = HAL(device_open)("{", "ai/0", &device);
  const int32_t badSubsystem = HAL(device_open)(options().c_str(), "xx/0", &device);
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  EXPECT_NE(notJson, 0);
  EXPECT_NE(badSubsystem, 0);
  // Seeking to the end gives the capture file's size, and 0 bytes means nothing was written.
  EXPECT_EQ(lseek(fileno(capture), 0, SEEK_END), 0);
  std::fclose(capture);
}

TEST_F(DeviceHost, AnIncompatibleKernelFailsTheOpen) {
  // Version 1, with oldest supported 1, per the inline comment. Queued as the simulator's reply,
  // it makes the bitfile open fail with the code checked below.
  const uint8_t tooOld[8] = {1, 0, 1, 0, 0, 0, 0, 0};  // version 1, oldest 1
  ASSERT_EQ(vqsim_queueReply(0x0020420A, tooOld, sizeof tooOld), 0);
  void* device = nullptr;
  EXPECT_EQ(open(withBitfile(), "ai/0", &device), -1074101882);
}

TEST_F(DeviceHost, OnlyTheTextTrueOpensThroughTheEnvironmentsFpgaLibrary) {
  // The library looks the environment's library up by name once; load the
  // stand-in first, as the environment itself would be.
  void* environment = dlopen(VQ_FPGATB_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
  // Loaded with RTLD_GLOBAL before any environment open, so the library finds it by name when it
  // looks it up.
  ASSERT_NE(environment, nullptr) << dlerror();
  auto* openCalls = reinterpret_cast<uint32_t (*)()>(dlsym(environment, "vqfpgatb_openCalls"));
  auto* closeCalls = reinterpret_cast<uint32_t (*)()>(dlsym(environment, "vqfpgatb_closeCalls"));
  ASSERT_NE(openCalls, nullptr);
  ASSERT_NE(closeCalls, nullptr);
  // The counts are read first, because an earlier test in this process may already have used the
  // environment's library. Every check below is relative to these counts.
  const uint32_t opened = openCalls();
  const uint32_t closed = closeCalls();

  void* device = nullptr;
  // "True" with a capital letter does not select the environment's library, so its open count
  // stays unchanged.
  ASSERT_EQ(open(withBitfile(", \"calledFromTembric\": \"True\""), "ai/0", &device), 0);
  HAL(device_close)(device);
  EXPECT_EQ(openCalls(), opened);

  // Only the exact text "true" routes both the open and the close through the environment's
  // library, one call each.
  ASSERT_EQ(open(withBitfile(", \"calledFromTembric\": \"true\""), "ai/0", &device), 0);
  EXPECT_EQ(openCalls(), opened + 1);
  HAL(device_close)(device);
  EXPECT_EQ(closeCalls(), closed + 1);
  // Drops the reference this test took. The library may still hold its own.
  dlclose(environment);
}

TEST_F(DeviceHost, PartitionsAreReadWrittenAndDeletedThroughTheDataAccessContext) {
  // Serial 0x1A2B appears in the path as "00001A2B", zero-padded to eight characters. The pid
  // "27542" is 0x6B96, which gives the "PIDx6B96" folder.
  ASSERT_EQ(vqsim_rfplatSetSerialNumber(resourceName.c_str(), 0x1A2B), 0);
  void* device = nullptr;
  ASSERT_EQ(open(withBitfile(", \"pid\": \"27542\""), "ai/0", &device), 0);
  void* session = nullptr;
  ASSERT_EQ(HAL(device_getContext)(device, DEVICE_CONTEXT_DATA_ACCESS, 0, &session), 0);
  HostStatus status;
  void* da = nullptr;
  HAL(da_open)(nullptr, session, &da, &status);
  ASSERT_EQ(status.code(), 0) << status.text();

  uint64_t count = 0;
  HAL(da_getAccessors)(da, nullptr, &count, &status);
  // Three accessors: two files, one unnamed and one named "Common", and one flash. The calibration
  // steps below use indexes 0 and 2.
  ASSERT_EQ(count, 3u);
  const char* const names[] = {"", "Common", ""};
  const int32_t types[] = {DA_ACCESSOR_FILE, DA_ACCESSOR_FILE, DA_ACCESSOR_FLASH};
  for (uint64_t accessor = 0; accessor < count; ++accessor) {
    int32_t type = -1;
    char name[32] = {};
    uint64_t length = sizeof name;
    HAL(da_getAccessorDescriptor)(da, accessor, &type, name, &length, &status);
    EXPECT_EQ(type, types[accessor]);
    EXPECT_STREQ(name, names[accessor]);
  }
  // The device's own calibration files lie in its product and serial folder.
  char path[512] = {};
  uint64_t length = sizeof path;
  // Partition 0x60005 on accessor 0 resolves inside the device's product and serial folder.
  HAL(da_getPartitionPath)(da, 0, 0x60005, path, &length, &status);
  EXPECT_NE(std::string(path).find("/vqtrx/calfiles/PIDx6B96/RevB/00001A2B/"), std::string::npos) << path;

  const char data[] = "calibration bytes";
  for (uint64_t accessor : {uint64_t{0}, uint64_t{2}}) {
    uint64_t size = 0;
    uint32_t sequence = 0;
    // A read with a null buffer and size 0 reports the stored size and the current sequence. An
    // empty partition reports size 0.
    HAL(da_readPartition)(da, accessor, 0x60005, nullptr, &size, &sequence, &status);
    ASSERT_EQ(status.code(), 0) << status.text();
    EXPECT_EQ(size, 0u);
    const uint32_t read = sequence;
    // A write that passes the sequence last read succeeds and advances it by exactly one.
    HAL(da_writePartition)(da, accessor, 0x60005, true, data, sizeof data, &sequence, &status);
    ASSERT_EQ(status.code(), 0) << status.text();
    EXPECT_EQ(sequence, read + 1);

    char back[64] = {};
    size = sizeof back;
    HAL(da_readPartition)(da, accessor, 0x60005, back, &size, &sequence, &status);
    // sizeof data includes the terminating NUL: 17 characters plus 1 gives 18 bytes.
    EXPECT_EQ(size, sizeof data);
    EXPECT_STREQ(back, data);

    // After the delete, a size query reports 0 again.
    HAL(da_deletePartition)(da, accessor, 0x60005, &sequence, &status);
    ASSERT_EQ(status.code(), 0) << status.text();
    size = 0;
    HAL(da_readPartition)(da, accessor, 0x60005, nullptr, &size, &sequence, &status);
    EXPECT_EQ(size, 0u) << accessor;

    // A stale sequence number is refused.
    uint32_t stale = read;
    HostStatus refused;
    // By now read lags at least one write behind the partition's sequence, so this write is
    // refused with a negative code.
    HAL(da_writePartition)(da, accessor, 0x60005, true, data, sizeof data, &stale, &refused);
    EXPECT_LT(refused.code(), 0) << accessor;
  }
  HAL(da_close)(da);
  HAL(device_close)(device);
}

}  // namespace
