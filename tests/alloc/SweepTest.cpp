// The library under allocation failure, as a host sees it: whole sequences
// of calls (device sessions with every context, a partition read-write-read,
// a generation download and script, an acquisition fetch) run again and
// again on the simulated device, each time with the next of the library's
// allocations failing, until a run has none left to fail. Every call
// answers success or -52000, and a call that answered -52000, made again,
// gives what the steps done before the failure leave for it; nothing hangs
// or crashes; once the device session is closed the library holds no more
// memory than before and no FPGA session; a partition's file and sequence
// number always agree.
#include <cjson/cJSON.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/DeviceHALImpl/LOSessionMap.h"
#include "rfconfig/vqGENRSession/vqGENR_API.h"
#include "tests/alloc/Sweep.h"
#include "tests/support/ChildProcess.h"
#include "tests/alloc/FailingAllocator.h"
#include "tests/alloc/JsonCalls.h"
#include "tests/support/HalLibrary.h"
#include "tests/support/HostStatus.h"
#include "tests/support/StandardStreams.h"
#include "vq8217hal_da.h"
#include "vq8217hal_ifw.h"
#include "vq8217hal_device.h"
#include "vq8217hal_listmode.h"
#include "vq8217hal_mra.h"
#include "vq8217hal_reservation.h"
#include "vq8217hal_resampler.h"
#include "vq8217hal_rfplat.h"
#include "vq8217hal_usergen.h"
#include "vq8217hal_wgen.h"
#include "vq8217hal_xlator.h"
#include "vqfpgasim.h"
#include "vqsim.h"
#include "vqsim_acq.h"
#include "vqsim_calin.h"
#include "vqsim_fifo.h"
#include "vqsim_gen.h"
#include "vqsim_lib.h"
#include "vqsim_reservation.h"

namespace {

using namespace vqtest::sweep;

TEST_F(AllocationSweep, DeviceSessionsWithEveryContext) {
  for (const char* subsystem : {"ai/0", "ao/0"}) {
    sweep(subsystem, [&] {
      void* device = openDevice(subsystem);
      if (device == nullptr) return;
      for (uint32_t id = 0; id <= 36; ++id) {
        void* object = nullptr;
        if (!succeeds("device_getContext", [&] { return HAL(device_getContext)(device, id, 0, &object); })) break;
      }
      HAL(device_close)(device);
    });
  }
}


// What one call sent on, by where it went: the driver requests (code and
// block sizes), the calls into the stand-in libraries and into the FPGA
// interface library.
struct Sent {
  std::vector<std::string> requests;
  std::vector<std::string> libraryCalls;
  std::vector<std::string> fpgaCalls;

  bool operator==(const Sent&) const = default;
  bool empty() const { return requests.empty() && libraryCalls.empty() && fpgaCalls.empty(); }
  // Whether these driver requests went out first, in this order, where
  // `whole` went out. (The calls into the libraries are not compared: what a
  // failed call had made is destroyed as it fails, and gives back what it
  // took there, an interrupt context for instance.)
  bool requestsBegin(const Sent& whole) const {
    return requests.size() <= whole.requests.size() &&
           std::equal(requests.begin(), requests.end(), whole.requests.begin());
  }
  std::string text() const {
    std::string text;
    for (const auto* log : {&requests, &libraryCalls, &fpgaCalls}) {
      for (const std::string& entry : *log) text += " " + entry;
    }
    return text;
  }
};

Sent whatWasSent() {
  Sent sent;
  for (size_t i = 0; i < vqsim_requestLogSize(); ++i) {
    uint32_t code = 0;
    size_t inSize = 0;
    size_t outSize = 0;
    EXPECT_EQ(vqsim_requestLogEntry(i, &code, nullptr, 0, &inSize, &outSize), 0);
    sent.requests.push_back("request " + std::to_string(code) + "/" + std::to_string(inSize) + "/" +
                            std::to_string(outSize));
  }
  for (size_t i = 0; i < vqsim_libCallLogSize(); ++i) {
    char library[256] = {};
    char function[256] = {};
    EXPECT_EQ(vqsim_libCallLogEntry(i, library, sizeof library, function, sizeof function, nullptr), 0);
    sent.libraryCalls.push_back(std::string(library) + ":" + function);
  }
  for (size_t i = 0; i < vqfpgasim_callLogSize(); ++i) {
    char function[256] = {};
    EXPECT_EQ(vqfpgasim_callLogEntry(i, function, sizeof function, nullptr, nullptr), 0);
    sent.fpgaCalls.push_back(function);
  }
  return sent;
}

// One device_getContext: its code, whether it handed out an object, what it
// sent, and (when counted) how many allocations it made.
struct Answer {
  int32_t code = 0;
  void* object = nullptr;
  Sent sent;
  uint64_t allocations = 0;
  std::string text() const {
    return std::to_string(code) + (object != nullptr ? " object" : " null") + sent.text();
  }
};

// A device_getContext that ran out of memory has sent the driver requests
// that the context's steps send before the allocation that failed (a DSP
// block's path request, which comes before any allocation, every time), and
// leaves the session as those steps left it: after a builder failed, the
// next request builds the object again from the start. Noting a built object
// for its family takes no memory: no run fails there.
TEST_F(AllocationSweep, AContextRefusedForMemoryHasSentItsEarlierStepsAndTheNextRequestGoesOnFromThere) {
  struct Case {
    const char* subsystem;
    uint32_t id;
    uint32_t flag;
  };
  std::vector<Case> cases;
  for (const char* subsystem : {"ai/0", "ao/0"}) {
    for (uint32_t id = 0; id <= 35; ++id) cases.push_back({subsystem, id, 0});
  }
  cases.push_back({"ao/0", DEVICE_CONTEXT_DIGITAL_GAIN, 1});  // the second gain block
  // The DSP blocks whose builder sends its path request first.
  const auto pathRequestFirst = [](const Case& c) {
    switch (c.id) {
      case 2: case 3: case 4: case 5: case 6: case 9: case 16: return true;
      case 14: return std::string(c.subsystem) == "ao/0";
      default: return false;
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.subsystem) + ", context " + std::to_string(c.id));
    resetSimulator();
    const int32_t declared = vqsim_fifoDeclare("list mode.acq.fifo 0", 6, VQSIM_FIFO_HOST_TO_TARGET, 8);
    ASSERT_TRUE(declared == 0 || declared == -EEXIST) << declared;
    // With the allocations counted: the library's, or (by default, where
    // only the request's own are compared) this thread's, which no other
    // thread of the library adds to.
    const auto ask = [&](void* device, alloc::Scope scope = alloc::Scope::kThisThread) {
      forgetSimulatorLogs();
      Answer answer;
      alloc::failAt(UINT64_MAX, scope);
      answer.code = HAL(device_getContext)(device, c.id, c.flag, &answer.object);
      answer.allocations = alloc::counted();
      alloc::disarm();
      answer.sent = whatWasSent();
      return answer;
    };
    const auto open = [&] {
      void* device = nullptr;
      EXPECT_EQ(HAL(device_open)(options.c_str(), c.subsystem, &device), 0);
      return device;
    };
    void* fresh = open();
    ASSERT_NE(fresh, nullptr);
    const Answer untouched = ask(fresh);
    HAL(device_close)(fresh);
    ASSERT_EQ(untouched.code, 0) << untouched.text();
    for (uint64_t n = 1;; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n));
      void* device = open();
      ASSERT_NE(device, nullptr);
      forgetSimulatorLogs();
      alloc::failAt(n, alloc::Scope::kLibrary);
      Answer refused;
      refused.code = HAL(device_getContext)(device, c.id, c.flag, &refused.object);
      alloc::disarm();
      refused.sent = whatWasSent();
      const bool fired = alloc::fired();
      const std::string site = fired ? alloc::failureSite() : std::string();
      if (refused.code != 0) {
        EXPECT_EQ(refused.code, kMemoryFull) << site;
        EXPECT_EQ(refused.object, nullptr);
        EXPECT_TRUE(refused.sent.requestsBegin(untouched.sent))
            << "sent" << refused.sent.text() << "\nwhere the call sends" << untouched.sent.text() << "\n" << site;
        if (pathRequestFirst(c)) {
          EXPECT_FALSE(refused.sent.requests.empty()) << site;
          if (!refused.sent.requests.empty()) {
            EXPECT_EQ(refused.sent.requests.front(), untouched.sent.requests.front()) << site;
          }
        }
        const Answer again = ask(device);
        EXPECT_EQ(again.text(), untouched.text()) << site;
      }
      HAL(device_close)(device);
      if (!fired) break;
    }
  }
}

// The resampler's context (a DSP block) with the first allocation of its
// request failing: its path request has gone out, as it comes before the
// block is made, and the next request sends it again and builds the block.
// With each allocation failing in turn, none is the noting of the block.
TEST_F(AllocationSweep, AResamplerContextRefusedForMemoryHasSentItsPathRequest) {
  const std::string pathRequest = "request " + std::to_string(0x0020440C) + "/16/4";
  const auto open = [&] {
    void* device = nullptr;
    EXPECT_EQ(HAL(device_open)(options.c_str(), "ai/0", &device), 0);
    return device;
  };
  // With allocation `failing` failing (0: none, the allocations counted).
  const auto ask = [&](void* device, uint64_t failing) {
    forgetSimulatorLogs();
    Answer answer;
    alloc::failAt(failing != 0 ? failing : UINT64_MAX, alloc::Scope::kLibrary);
    answer.code = HAL(device_getContext)(device, DEVICE_CONTEXT_RESAMPLER, 0, &answer.object);
    answer.allocations = alloc::counted();
    alloc::disarm();
    answer.sent = whatWasSent();
    return answer;
  };
  void* device = open();
  ASSERT_NE(device, nullptr);
  const Answer untouched = ask(device, 0);
  ASSERT_EQ(untouched.code, 0);
  ASSERT_FALSE(untouched.sent.requests.empty());
  ASSERT_EQ(untouched.sent.requests.front(), pathRequest);
  HAL(device_close)(device);

  device = open();
  ASSERT_NE(device, nullptr);
  const Answer first = ask(device, 1);
  ASSERT_TRUE(alloc::fired());
  EXPECT_EQ(first.code, kMemoryFull);
  EXPECT_EQ(first.sent.requests, std::vector<std::string>{pathRequest});
  const Answer built = ask(device, 0);
  EXPECT_EQ(built.text(), untouched.text());
  HAL(device_close)(device);

  // Noting the built block takes no memory: no allocation fails there, and
  // once none of the request fails it hands the block out, noted.
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    device = open();
    ASSERT_NE(device, nullptr);
    const Answer refused = ask(device, n);
    const bool fired = alloc::fired();
    if (!fired) {
      EXPECT_EQ(refused.text(), untouched.text());
      void* family = nullptr;
      EXPECT_EQ(HAL(resampler_open)(nullptr, refused.object, &family), 0);
    }
    HAL(device_close)(device);
    if (!fired) break;
  }
}

// rfplat_open tries to parse its text as JSON; a parse that gives up for
// want of memory has not parsed, like any other text that does not parse.
// A device path text then opens its device, and a text that is neither a
// path nor JSON that parsed is refused (-52005) where the device path is
// looked for. Without the failure a JSON text opens its device from its
// member.
TEST_F(AllocationSweep, APlatformTextWhoseParseRunsOutOfMemoryHasNotParsed) {
  constexpr int32_t kInvalidParameter = -52005;
  const std::string json = "{\"deviceInterfacePath\": \"" + jsonEscaped(devicePath) + "\"}";
  struct Case {
    std::string text;
    bool parseFails;
    int32_t code;
  };
  const Case cases[] = {
      {devicePath, true, 0},
      {devicePath.substr(1), true, kInvalidParameter},
      {json, true, kInvalidParameter},
      {json, false, 0},
      {devicePath, false, 0},
  };
  const size_t filesBefore = vqsim_openFileCount();
  // This thread's first call makes what the thread needs for its calls.
  void* none = nullptr;
  ASSERT_EQ(HAL(rfplat_open)(nullptr, nullptr, &none), kInvalidParameter);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + (c.parseFails ? ", its parse out of memory" : ""));
    void* platform = nullptr;
    // The parse's first allocation is the open's first.
    alloc::failAt(c.parseFails ? 1 : 0, alloc::Scope::kLibrary);
    const int32_t code = HAL(rfplat_open)(c.text.c_str(), nullptr, &platform);
    const bool fired = alloc::fired();
    alloc::disarm();
    EXPECT_EQ(fired, c.parseFails);
    if (fired) {
      const std::optional<alloc::JsonCall> parse = alloc::jsonCallThatFailed();
      ASSERT_TRUE(parse.has_value()) << "the failed allocation was not the parse's";
      EXPECT_EQ(parse->function, alloc::JsonFunction::kParse);
      EXPECT_EQ(parse->text, c.text.substr(0, sizeof parse->text - 1));
    }
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(platform != nullptr, c.code == 0);
    if (platform != nullptr) {
      char serial[32] = {};
      EXPECT_EQ(HAL(rfplat_getSerialNumber)(platform, 0, serial, static_cast<int32_t>(sizeof serial)), 0);
      EXPECT_NE(serial[0], '\0');
    }
    HAL(rfplat_close)(platform);
    EXPECT_EQ(vqsim_openFileCount(), filesBefore);
  }
}

// A device session tries its options text as JSON, and reads the switch
// module's descriptor from a parse of its own. Options whose parse runs out
// of memory leave no tree, so no resource name: -52003, as for text that is
// not JSON. A switch parse that runs out of memory finds no switch: options
// without one, or whose "auxSwitch" has pid "0", open their device; options
// that name a switch are refused (-52000), never opened without it. Memory
// running out while the switch's texts are copied is -52000 for all.
TEST_F(AllocationSweep, OptionsWhoseParseRunsOutOfMemoryHaveNotParsed) {
  constexpr int32_t kNotFound = -52006;
  // Texts of 16 bytes or more: their copies allocate.
  const auto withSwitch = [&](const char* pid) {
    return options.substr(0, options.rfind('}')) + ", \"auxSwitch\": {\"resourceName\": \"PXI1Slot3Switch\", \"pid\": \"" +
           pid + "\", \"deviceInterfacePath\": \"/no/such/switch/device\"}}";
  };
  const struct Case {
    const char* what;
    std::string text;
    int32_t ordinary;           // without a failure
    int32_t switchParseFailed;  // with the switch parse out of memory
  } cases[] = {
      {"options without a switch", options, 0, 0},
      {"options whose switch has pid 0", withSwitch("0"), 0, 0},
      {"options naming a switch", withSwitch("27491"), kNotFound, kMemoryFull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool optionsParseFailed = false;
    bool switchParseFailed = false;
    for (uint64_t n = 1;; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n) + " of device_open failing");
      void* device = nullptr;
      forgetSimulatorLogs();
      alloc::failAt(n, alloc::Scope::kLibrary);
      const int32_t code = HAL(device_open)(c.text.c_str(), "ai/0", &device);
      alloc::disarm();
      if (!alloc::fired()) {
        EXPECT_EQ(code, c.ordinary);
        HAL(device_close)(device);
        break;
      }
      // Where the failure fell: the session parses its options first, then
      // reads the switch from a parse of its own and copies its texts;
      // then it opens the FPGA session.
      size_t parses = 0;
      for (const alloc::JsonCall& call : alloc::jsonCalls()) {
        parses += call.function == alloc::JsonFunction::kParse && c.text.rfind(call.text, 0) == 0 ? 1 : 0;
      }
      const std::optional<alloc::JsonCall> failedIn = alloc::jsonCallThatFailed();
      const bool inAParse = failedIn.has_value() && failedIn->function == alloc::JsonFunction::kParse;
      const bool fpgaReached = vqfpgasim_callLogSize() != 0;
      const std::string site = alloc::failureSite();
      if (inAParse && parses == 2) {
        switchParseFailed = true;
        EXPECT_EQ(code, c.switchParseFailed) << site;
      } else if (parses == 2 && !fpgaReached) {
        // Copying the switch's texts.
        EXPECT_EQ(code, kMemoryFull) << site;
      } else if (inAParse && parses == 1) {
        EXPECT_EQ(code, kSoftwareFault) << site;
        optionsParseFailed = true;
      } else {
        EXPECT_NE(code, 0) << site;
      }
      EXPECT_EQ(device != nullptr, code == 0);
      HAL(device_close)(device);
    }
    EXPECT_TRUE(optionsParseFailed) << "no options parse that ran out of memory left the session without a tree";
    EXPECT_TRUE(switchParseFailed) << "no switch parse ran out of memory";
  }
}

// Option texts and descriptors. A platform text whose parse runs out of
// memory has not parsed (-52005 for a JSON text); the instruction target's
// descriptor is -52000 then, not a text that names no device.
TEST_F(AllocationSweep, PlatformAndTargetOpenedFromTheirTexts) {
  const std::string platformOptions =
      "{\"deviceInterfacePath\": \"" + jsonEscaped(devicePath) + "\", \"sessionUID\": \"sweep\"}";
  sweep("rfplat_open", [&] {
    void* platform = nullptr;
    const auto open = [&] {
      const int32_t code = HAL(rfplat_open)(platformOptions.c_str(), nullptr, &platform);
      return code == -52005 && alloc::fired() ? kMemoryFull : code;
    };
    if (succeeds("rfplat_open", open)) {
      char serial[32] = {};
      succeeds("rfplat_getSerialNumber",
               [&] { return HAL(rfplat_getSerialNumber)(platform, 0, serial, static_cast<int32_t>(sizeof serial)); });
    }
    HAL(rfplat_close)(platform);
  });
  const std::string descriptor = "{\"deviceInterfacePath\": \"" + jsonEscaped(devicePath) + "\", \"type\": 1}";
  sweep("instruction target", [&] {
    vqIFW_TargetHandle target = nullptr;
    if (succeeds("vqIFW_Target_libvq8217hal_Open", [&] {
          return codeOf([&](vq8217hal_Status* s) { target = HAL(vqIFW_Target_libvq8217hal_Open)(descriptor.c_str(), s); });
        })) {
      vqtest::HostStatus closed;
      HAL(vqIFW_Target_libvq8217hal_Close)(target, &closed);
      EXPECT_EQ(closed.code(), 0);
    }
  });
}

// The generator driver's load, in a process of its own (the sweep's other
// cases load the driver up front): a device session with the 8257 LO module
// whose companion-LO entry cannot be had for want of memory is refused with
// -52000, and the driver library stays loaded, as the binding loads it before
// it makes the entry. The child is told which allocation to fail.
constexpr const char* kGeneratorDriverChild = "VQ_TEST_GENERATOR_DRIVER_CHILD";

bool generatorDriverLoaded() {
  void* loaded = dlopen("libvqgenr.so", RTLD_NOW | RTLD_NOLOAD);
  if (loaded != nullptr) dlclose(loaded);
  return loaded != nullptr;
}

// The binding's own allocations, outside the driver's loader and look-ups:
// the companion-LO entry and, next, its table, both made with make_shared.
// The entry is told by its block's size; the table by its block's size and
// its place right after the entry (the device session's own object may
// have the size of a table). Measured before a plan is armed (measuring
// arms one).
struct BindingBlocks {
  size_t entry = alloc::sharedBlockSize<vq8217hal::LOSessionEntry>();
  size_t table = alloc::sharedBlockSize<vqgenrdynlib::vqGENR_API>();

  // Whether the allocation that failed was the entry's.
  bool entryFailed() const { return alloc::fired() && alloc::failedAllocationSize() == entry; }
  // Whether allocation n, which failed, was the table's, the entry's being
  // allocation `entryAt`.
  bool tableFailed(uint64_t n, uint64_t entryAt) const {
    return alloc::fired() && entryAt != 0 && n == entryAt + 1 && alloc::failedAllocationSize() == table;
  }
};

std::string with8257(const std::string& options) {
  return options.substr(0, options.size() - 1) + ", \"lo\": {\"resourceName\": \"load57\", \"pid\": \"27457\"}}";
}

TEST_F(AllocationSweep, AnLOEntryRefusedForMemoryFindsTheGeneratorDriverLoaded) {
  if (std::getenv(kGeneratorDriverChild) != nullptr) GTEST_SKIP();
  const BindingBlocks binding;
  const std::string sessionOptions = with8257(options);
  // What the library makes on its first session is made.
  void* warm = nullptr;
  ASSERT_EQ(HAL(device_open)(options.c_str(), "ai/0", &warm), 0);
  HAL(device_close)(warm);
  uint64_t failing = 0;
  for (uint64_t n = 1; failing == 0; ++n) {
    void* device = nullptr;
    alloc::failAt(n, alloc::Scope::kLibrary);
    const int32_t code = HAL(device_open)(sessionOptions.c_str(), "ai/0", &device);
    alloc::disarm();
    ASSERT_TRUE(alloc::fired()) << "no allocation made the entry";
    if (binding.entryFailed()) {
      EXPECT_EQ(code, kMemoryFull);
      failing = n;
    }
    HAL(device_close)(device);
  }
  // The child finds the driver by its name, as the library's search does.
  const std::string folder = std::string(VQ_GENR_LIBRARY).substr(0, std::string(VQ_GENR_LIBRARY).rfind('/'));
  const char* searched = std::getenv("LD_LIBRARY_PATH");
  const std::string before = searched != nullptr ? searched : "";
  ASSERT_EQ(setenv("LD_LIBRARY_PATH", (folder + (before.empty() ? "" : ":" + before)).c_str(), 1), 0);
  const int status = vqtest::runCaseInChild("GeneratorDriverLoad.TheBindingLoadsTheDriverBeforeItsEntry",
                                            kGeneratorDriverChild, std::to_string(failing));
  if (searched != nullptr) {
    setenv("LD_LIBRARY_PATH", before.c_str(), 1);
  } else {
    unsetenv("LD_LIBRARY_PATH");
  }
  vqtest::expectEndedCleanly(status);
}

// In a child process without the sweep's fixture: the library over the
// sweep's simulated device, warmed by one open of the sweep's options; gives
// the same options with the 8257 LO module.
std::string warmedChildWith8257() {
  EXPECT_TRUE(dlopen(VQ_ROCO_LIBRARY, RTLD_NOW | RTLD_GLOBAL) != nullptr) << dlerror();
  EXPECT_NE(vqtest::halLibrary(), nullptr) << dlerror();
  alloc::useLibraryScope(reinterpret_cast<const void*>(&HAL(device_open)));
  EXPECT_EQ(vqsim_reset(), 0);
  EXPECT_EQ(vqfpgasim_reset(), 0);
  EXPECT_EQ(vqfpgasim_declareFifo(VQSIM_CALIN_FIFO, 5, VQFPGASIM_TARGET_TO_HOST, 8), 0);
  EXPECT_EQ(vqsim_acqDeclareFifos(), 0);
  EXPECT_EQ(vqsim_genDeclareDownloadFifo(), 0);
  char name[64] = {};
  char path[512] = {};
  EXPECT_EQ(vqsim_defaultDevice(name, sizeof name, path, sizeof path), 0);
  char members[2048] = {};
  EXPECT_EQ(vqsim_sessionOptions(name, "sweep", members, sizeof members), 0);
  const std::string options = std::string("{") + members +
                              ", \"pid\": \"27542\", \"bitfileName\": \"vqsim_test.lvbitx\", " +
                              "\"bitfilePath\": \"" VQ_SOURCE_DIR "/sim/bitfiles/vqsim_test.lvbitx\"}";
  void* warm = nullptr;
  EXPECT_EQ(HAL(device_open)(options.c_str(), "ai/0", &warm), 0);
  HAL(device_close)(warm);
  return with8257(options);
}

// The child: the library over the simulated platform, without the driver.
TEST(GeneratorDriverLoad, TheBindingLoadsTheDriverBeforeItsEntry) {
  const char* failing = std::getenv(kGeneratorDriverChild);
  if (failing == nullptr) GTEST_SKIP();
  const BindingBlocks binding;
  const std::string sessionOptions = warmedChildWith8257();
  ASSERT_FALSE(HasFailure());
  ASSERT_FALSE(generatorDriverLoaded());
  void* device = nullptr;
  alloc::failAt(std::strtoull(failing, nullptr, 10), alloc::Scope::kLibrary);
  const int32_t code = HAL(device_open)(sessionOptions.c_str(), "ai/0", &device);
  alloc::disarm();
  ASSERT_TRUE(binding.entryFailed()) << alloc::failureSite();
  EXPECT_EQ(code, kMemoryFull);
  EXPECT_EQ(device, nullptr);
  EXPECT_TRUE(generatorDriverLoaded());
  // The same open without the failure.
  ASSERT_EQ(HAL(device_open)(sessionOptions.c_str(), "ai/0", &device), 0);
  HAL(device_close)(device);
}

// A generator driver without one of its entry points (the partial stand-in,
// in a process of its own): the companion-LO entry and its table are made
// before the entry points are looked up, so either one refused for memory
// gives -52000; only when both are had does the missing entry point fail the
// open (-52005).
constexpr const char* kPartialDriverChild = "VQ_TEST_PARTIAL_GENERATOR_DRIVER_CHILD";

TEST_F(AllocationSweep, AnLOEntryRefusedForMemoryComesBeforeAMissingGeneratorEntry) {
  if (std::getenv(kPartialDriverChild) != nullptr) GTEST_SKIP();
  vqtest::expectEndedCleanly(
      vqtest::runCaseInChild("GeneratorDriverLoad.TheEntryAndItsTableAreMadeBeforeTheLookUps", kPartialDriverChild, "1"));
}

TEST(GeneratorDriverLoad, TheEntryAndItsTableAreMadeBeforeTheLookUps) {
  if (std::getenv(kPartialDriverChild) == nullptr) GTEST_SKIP();
  const std::string partial =
      std::string(VQ_GENR_LIBRARY).substr(0, std::string(VQ_GENR_LIBRARY).rfind('/')) + "/libvqgenr_partial.so";
  // Loaded by path, the partial driver is what the library finds by name.
  ASSERT_TRUE(dlopen(partial.c_str(), RTLD_NOW | RTLD_GLOBAL) != nullptr) << dlerror();
  const BindingBlocks binding;
  const std::string sessionOptions = warmedChildWith8257();
  ASSERT_FALSE(HasFailure());
  int bindingFailures = 0;
  uint64_t entryAt = 0;
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    void* device = nullptr;
    alloc::failAt(n, alloc::Scope::kLibrary);
    const int32_t code = HAL(device_open)(sessionOptions.c_str(), "ai/0", &device);
    alloc::disarm();
    ASSERT_EQ(device, nullptr);
    if (!alloc::fired()) {
      EXPECT_EQ(code, -52005) << "the missing entry point did not fail the open";
      break;
    }
    if (binding.entryFailed()) entryAt = n;
    if (binding.entryFailed() || binding.tableFailed(n, entryAt)) {
      EXPECT_EQ(code, kMemoryFull) << alloc::failureSite();
      ++bindingFailures;
    }
  }
  EXPECT_EQ(bindingFailures, 2) << "the entry and its table are not both made before the look-ups";
}

// rfplat_open's options that refuse the open once the device file is open
// (a module whose product is not known, a module without its product) are
// refused right there: the open makes no allocation between the device
// file's open and the refusal, as an open refused by the device file itself
// makes none. The 8257 module's missing session identifier is refused only
// after the device's own platform session is made (one allocation more).
// Counted: the runs after the parse's that give -52000 before the first run
// whose failing allocation no longer decides the code. (A parse that gives
// up for want of memory leaves a text that is no JSON: -52005 where the
// device path is looked for, before the device file.)
TEST_F(AllocationSweep, PlatformOptionsAreRefusedWhereTheDeviceFileIsOpen) {
  constexpr int32_t kInvalidParameter = -52005;
  const size_t filesBefore = vqsim_openFileCount();
  const auto parseAllocations = [](const std::string& text) {
    alloc::failAt(UINT64_MAX, alloc::Scope::kThisThread);
    cJSON_Delete(cJSON_Parse(text.c_str()));
    const uint64_t counted = alloc::counted();
    alloc::disarm();
    return counted;
  };
  const auto memoryFailuresBeforeTheRefusal = [&](const std::string& options, int32_t refusal) {
    const uint64_t parse = parseAllocations(options);
    EXPECT_GT(parse, 0u);
    for (uint64_t n = 1;; ++n) {
      SCOPED_TRACE(options + ", allocation " + std::to_string(n));
      void* platform = nullptr;
      alloc::failAt(n, alloc::Scope::kLibrary);
      const int32_t code = HAL(rfplat_open)(options.c_str(), nullptr, &platform);
      const bool fired = alloc::fired();
      alloc::disarm();
      EXPECT_EQ(platform, nullptr);
      if (n <= parse) {
        EXPECT_TRUE(fired);
        EXPECT_EQ(code, kInvalidParameter);
        continue;
      }
      if (!fired || code != kMemoryFull) {
        EXPECT_EQ(code, refusal);
        return n - 1 - parse;
      }
    }
  };
  const std::string path = "\"deviceInterfacePath\": \"" + jsonEscaped(devicePath) + "\"";
  const auto withLO = [&](const char* members) { return "{" + path + ", \"lo\": {" + members + "}}"; };
  const std::string unknownProduct = withLO("\"resourceName\": \"LO\", \"pid\": \"1\"");

  ASSERT_EQ(vqsim_injectOpenErrno(devicePath.c_str(), EACCES), 0);
  int32_t fileRefusal = 0;
  {
    void* platform = nullptr;
    fileRefusal = HAL(rfplat_open)(unknownProduct.c_str(), nullptr, &platform);
  }
  ASSERT_LT(fileRefusal, 0);
  ASSERT_NE(fileRefusal, kInvalidParameter);
  const uint64_t beforeTheFile = memoryFailuresBeforeTheRefusal(unknownProduct, fileRefusal);
  ASSERT_EQ(vqsim_injectOpenErrno(devicePath.c_str(), 0), 0);

  EXPECT_EQ(memoryFailuresBeforeTheRefusal(unknownProduct, kInvalidParameter), beforeTheFile);
  EXPECT_EQ(memoryFailuresBeforeTheRefusal(withLO("\"resourceName\": \"LO\", \"pod\": \"1\""), kInvalidParameter),
            beforeTheFile);
  EXPECT_EQ(memoryFailuresBeforeTheRefusal(withLO("\"resourceName\": \"LO\", \"pid\": \"27457\""), kSoftwareFault),
            beforeTheFile + 1);
  EXPECT_EQ(vqsim_openFileCount(), filesBefore);
}

// The user generation family: options that cannot be parsed for want of
// memory are options that do not parse (-52005); running out of memory
// anywhere after the parse is -52000. Either way the handle stays null and
// the device file is closed again; the open made again succeeds, and so do
// the requests on its handle.
TEST_F(AllocationSweep, UserGenerationOpenAndRequests) {
  const std::string userOptions = "{\"deviceInterfacePath\": \"" + jsonEscaped(devicePath) + "\"}";
  sweep("usergen_open", [&] {
    const size_t filesBefore = vqsim_openFileCount();
    void* handle = nullptr;
    const auto open = [&] {
      const int32_t code = HAL(usergen_open)(userOptions.c_str(), nullptr, &handle);
      // Well-formed options refused (-52005) only when the parse ran out.
      return code == -52005 && alloc::fired() ? kMemoryFull : code;
    };
    const bool opened = succeeds("usergen_open", open, [&] {
      EXPECT_EQ(handle, nullptr) << "a refused open handed out a handle";
      EXPECT_EQ(vqsim_openFileCount(), filesBefore) << "a refused open left its device file open";
    });
    if (opened) {
      int32_t first = 0;
      int32_t second = 0;
      succeeds("usergen_initiate", [&] { return HAL(usergen_initiate)(handle); });
      succeeds("usergen_checkGenerationStatus",
               [&] { return HAL(usergen_checkGenerationStatus)(handle, &first, &second); });
      succeeds("usergen_abort", [&] { return HAL(usergen_abort)(handle); });
    }
    HAL(usergen_close)(handle);
    EXPECT_EQ(vqsim_openFileCount(), filesBefore);
  });
}

// A thread's first call needs a block of its own for the handle look-up.
// When that cannot be had, a live handle is -52000, not an invalid handle,
// and the same call made again succeeds; a null handle stays -52005.
TEST_F(AllocationSweep, UserGenerationRequestOnANewThreadWithoutItsBlock) {
  const std::string userOptions = "{\"deviceInterfacePath\": \"" + jsonEscaped(devicePath) + "\"}";
  void* handle = nullptr;
  ASSERT_EQ(HAL(usergen_open)(userOptions.c_str(), nullptr, &handle), 0);
  auto* const initiate = &HAL(usergen_initiate);
  // A new thread takes over the block of a thread that has ended; the
  // threads that found one keep it (they stay until the end), so that one
  // of the next needs a new block.
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  std::vector<std::thread> holders;
  struct Codes {
    bool fired = false;
    int32_t first = 0;
    int32_t again = 0;
    int32_t nullHandle = 0;
  };
  Codes codes;
  for (int attempt = 0; attempt < 256 && !codes.fired; ++attempt) {
    std::promise<Codes> answered;
    holders.emplace_back([&] {
      Codes seen;
      alloc::failAt(1, alloc::Scope::kThisThread);
      seen.first = initiate(handle);
      seen.fired = alloc::fired();
      alloc::disarm();
      seen.again = initiate(handle);
      seen.nullHandle = initiate(nullptr);
      answered.set_value(seen);
      if (!seen.fired) {
        std::unique_lock<std::mutex> lock(mutex);
        released.wait(lock, [&] { return release; });
      }
    });
    codes = answered.get_future().get();
    EXPECT_EQ(codes.first, codes.fired ? kMemoryFull : 0);
    EXPECT_EQ(codes.again, 0);
    EXPECT_EQ(codes.nullHandle, -52005);
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
  }
  released.notify_all();
  for (std::thread& holder : holders) holder.join();
  EXPECT_TRUE(codes.fired) << "every new thread found a block to take over";
  HAL(usergen_close)(handle);
}


TEST_F(AllocationSweep, PartitionReadWriteRead) {
  constexpr uint32_t kPartition = 0x60005;
  std::string dataPath;
  std::string sequencePath;
  // Where the device's own calibration files are.
  {
    resetSimulator();
    void* device = openDevice("ai/0");
    ASSERT_NE(device, nullptr);
    void* da = nullptr;
    vqtest::HostStatus status;
    HAL(da_open)(nullptr, contextOf(device, DEVICE_CONTEXT_DATA_ACCESS), &da, &status);
    ASSERT_EQ(status.code(), 0) << status.text();
    char path[4096] = {};
    uint64_t length = sizeof path;
    HAL(da_getPartitionPath)(da, 0, kPartition, path, &length, &status);
    ASSERT_EQ(status.code(), 0) << status.text();
    HAL(da_close)(da);
    HAL(device_close)(device);
    dataPath = path;
    const std::filesystem::path data(dataPath);
    sequencePath = (data.parent_path() / ("seq_" + data.stem().string())).string();
  }

  const char* const contents[] = {"first content", "second"};
  int turn = 0;
  // The store outlives each run: after it, the partition holds what the
  // run's steps left there. Each run writes its content once (a write
  // refused for memory leaves the partition and its number, and is made
  // again), so the partition holds that content with its number one further
  // than after the run before.
  const auto stored = [&] {
    return fileText(dataPath) + " #" + std::to_string(std::strtoul(fileText(sequencePath).c_str(), nullptr, 10));
  };
  Plan plan;
  plan.replay = stored;
  plan.left = [&](const Left& left) {
    const uint64_t first = std::strtoull(left.settled.c_str() + left.settled.rfind('#') + 1, nullptr, 10);
    return std::string(contents[(turn - 1) % 2]) + " #" + std::to_string(first + turn - 1);
  };
  sweep("partition read-write-read", [&] {
    const char* next = contents[turn++ % 2];
    void* device = openDevice("ai/0");
    if (device == nullptr) return;
    void* context = contextOf(device, DEVICE_CONTEXT_DATA_ACCESS);
    void* da = nullptr;
    if (context != nullptr && succeeds("da_open", [&] {
          return codeOf([&](vq8217hal_Status* s) { HAL(da_open)(nullptr, context, &da, s); });
        })) {
      uint32_t sequence = 0;
      uint64_t size = 0;
      if (succeeds("da_readPartition", [&] {
            size = 0;
            return codeOf([&](vq8217hal_Status* s) {
              HAL(da_readPartition)(da, 0, kPartition, nullptr, &size, &sequence, s);
            });
          })) {
        // The stored file and its sequence number agree: a refused write
        // changes neither; the write that succeeds changes both, once.
        const std::string bytesBefore = fileText(dataPath);
        const std::string sequenceBefore = fileText(sequencePath);
        uint32_t presented = sequence;
        const bool written = succeeds(
            "da_writePartition",
            [&] {
              presented = sequence;
              return codeOf([&](vq8217hal_Status* s) {
                HAL(da_writePartition)(da, 0, kPartition, true, next, std::strlen(next), &presented, s);
              });
            },
            [&] {
              EXPECT_EQ(fileText(dataPath), bytesBefore) << "a refused write replaced the partition";
              EXPECT_EQ(fileText(sequencePath), sequenceBefore) << "the sequence number moved without a write";
            });
        if (written) {
          EXPECT_EQ(presented, sequence + 1);
          EXPECT_EQ(fileText(dataPath), next);
          EXPECT_EQ(std::strtoul(fileText(sequencePath).c_str(), nullptr, 10), presented);
          char back[64] = {};
          uint32_t sequenceBack = 0;
          succeeds("da_readPartition", [&] {
            size = sizeof back;
            return codeOf([&](vq8217hal_Status* s) {
              HAL(da_readPartition)(da, 0, kPartition, back, &size, &sequenceBack, s);
            });
          });
          EXPECT_EQ(std::string(back, size), next);
          EXPECT_EQ(sequenceBack, presented);
        }
      }
      HAL(da_close)(da);
    }
    HAL(device_close)(device);
  }, plan);
}

TEST_F(AllocationSweep, GenerationWriteAndScript) {
  std::vector<int16_t> iq(2 * 256);
  for (size_t k = 0; k < iq.size(); ++k) iq[k] = static_cast<int16_t>(k);
  sweep("generation", [&] {
    void* device = openDevice("ao/0");
    if (device == nullptr) return;
    void* context = contextOf(device, DEVICE_CONTEXT_WGEN);
    void* wgen = nullptr;
    if (context != nullptr && succeeds("wgen_open", [&] {
          return codeOf([&](vq8217hal_Status* s) { HAL(wgen_open)(nullptr, context, &wgen, s); });
        })) {
      // Two waveforms: the second goes where the first left room.
      for (const char* name : {"A", "B"}) {
        succeeds("wgen_writeArbWaveformComplexI16", [&] {
          return codeOf([&](vq8217hal_Status* s) {
            HAL(wgen_writeArbWaveformComplexI16)(wgen, name, static_cast<int32_t>(iq.size() / 2), iq.data(), 1000, s);
          });
        });
      }
      succeeds("wgen_writeScript", [&] {
        return codeOf([&](vq8217hal_Status* s) {
          HAL(wgen_writeScript)(wgen, "script s repeat 2 generate A end repeat generate B end script", s);
        });
      });
      EXPECT_EQ(codeOf([&](vq8217hal_Status* s) { HAL(wgen_close)(wgen, s); }), 0);
    }
    HAL(device_close)(device);
  });
}

// One finite record with two timestamps, in a ring of two.
mra_AcquisitionSettings oneFiniteRecord() {
  mra_AcquisitionSettings settings{};
  settings.recordsInMemory = 2;
  settings.memoryWordsPerRecord = 64;
  settings.numberOfRecords = 1;
  settings.finiteSamples = 1;
  settings.finiteRecords = 1;
  settings.timestampsPerRecord = 2;
  return settings;
}

TEST_F(AllocationSweep, AcquisitionFetch) {
  constexpr uint32_t kPretrigger = 10;
  constexpr uint32_t kPosttrigger = 20;
  constexpr uint64_t kRecordLength = kPretrigger + kPosttrigger;
  sweep("acquisition", [&] {
    ASSERT_EQ(vqsim_acqSetRecordShape(resourceName.c_str(), kPretrigger, kPosttrigger, 2, 0), 0);
    void* device = openDevice("ai/0");
    if (device == nullptr) return;
    void* context = contextOf(device, DEVICE_CONTEXT_MRA);
    void* mra = nullptr;
    if (context != nullptr && succeeds("mra_open", [&] { return HAL(mra_open)(nullptr, context, &mra); })) {
      [&] {
        const mra_AcquisitionSettings settings = oneFiniteRecord();
        if (!succeeds("mra_reset", [&] { return HAL(mra_reset)(mra); }) ||
            !succeeds("mra_deployAcquisitionSettings",
                      [&] { return HAL(mra_deployAcquisitionSettings)(mra, &settings); }) ||
            !succeeds("mra_commit", [&] { return HAL(mra_commit)(mra, false); }) ||
            !succeeds("mra_prepareForInitiate", [&] { return HAL(mra_prepareForInitiate)(mra); }) ||
            !succeeds("mra_initiate", [&] { return HAL(mra_initiate)(mra); })) {
          return;
        }
        ASSERT_EQ(vqsim_acqAdvance(resourceName.c_str(), kRecordLength), 0);
        uint64_t first = 0;
        uint64_t count = 0;
        if (!succeeds("mra_waitForSamples", [&] {
              return HAL(mra_waitForSamples)(mra, 0, MRA_RELATIVE_TO_FIRST_SAMPLE, kRecordLength, 0, 1000, &first,
                                             &count);
            })) {
          return;
        }
        const mra_RecordRequestOptions request{};
        if (!succeeds("mra_requestRecord", [&] { return HAL(mra_requestRecord)(mra, 0, first, count, &request); })) {
          return;
        }
        const void* data = nullptr;
        uint64_t size = 0;
        uint32_t bytesPerValue = 0;
        bool done = false;
        mra_RetrieveInfo info{};
        if (!succeeds("mra_retrieveRecord", [&] {
              return HAL(mra_retrieveRecord)(mra, 1u << 20, false, 1000, &data, &size, &info, &done, &bytesPerValue);
            })) {
          return;
        }
        ASSERT_EQ(size, kRecordLength * 4);
        // The simulated source's counting pattern: value k of sample n is 2n + k.
        const auto* values = static_cast<const int16_t*>(data);
        for (uint64_t k = 0; k < 2 * kRecordLength; ++k) {
          if (values[k] != static_cast<int16_t>(k)) {
            ADD_FAILURE() << "fetched value " << k << " is " << values[k];
            break;
          }
        }
        succeeds("mra_releaseRetrievedBytes", [&] { return HAL(mra_releaseRetrievedBytes)(mra, size); });
      }();
      HAL(mra_close)(mra);
    }
    HAL(device_close)(device);
  });
}

// A record request refused for memory has not reached the driver: the FPGA
// streams nothing for it, so the requests the host retrieves stay in step
// with what arrives. Each of the request's allocations fails in turn: the
// call answers -52000, no record request goes to the driver and none is
// outstanding. The request made with memory to spare goes out once, is
// outstanding once and delivers the record.
TEST_F(AllocationSweep, ARecordRequestRefusedForMemoryIsNeitherSentNorQueued) {
  constexpr uint32_t kPretrigger = 10;
  constexpr uint32_t kPosttrigger = 20;
  constexpr uint64_t kRecordLength = kPretrigger + kPosttrigger;
  constexpr uint32_t kRequestRecord = 0x204307;
  resetSimulator();
  ASSERT_EQ(vqsim_acqSetRecordShape(resourceName.c_str(), kPretrigger, kPosttrigger, 2, 0), 0);
  void* device = nullptr;
  ASSERT_EQ(HAL(device_open)(options.c_str(), "ai/0", &device), 0);
  void* context = nullptr;
  void* mra = nullptr;
  [&] {
    ASSERT_EQ(HAL(device_getContext)(device, DEVICE_CONTEXT_MRA, 0, &context), 0);
    ASSERT_EQ(HAL(mra_open)(nullptr, context, &mra), 0);
    const mra_AcquisitionSettings settings = oneFiniteRecord();  // a request carries a copy of its timestamps
    ASSERT_EQ(HAL(mra_reset)(mra), 0);
    ASSERT_EQ(HAL(mra_deployAcquisitionSettings)(mra, &settings), 0);
    ASSERT_EQ(HAL(mra_commit)(mra, false), 0);
    ASSERT_EQ(HAL(mra_prepareForInitiate)(mra), 0);
    ASSERT_EQ(HAL(mra_initiate)(mra), 0);
    ASSERT_EQ(vqsim_acqAdvance(resourceName.c_str(), kRecordLength), 0);
    uint64_t first = 0;
    uint64_t count = 0;
    ASSERT_EQ(HAL(mra_waitForSamples)(mra, 0, MRA_RELATIVE_TO_FIRST_SAMPLE, kRecordLength, 0, 1000, &first, &count),
              0);
    ASSERT_EQ(count, kRecordLength);

    const auto recordRequestsSent = [] {
      size_t sent = 0;
      for (size_t i = 0; i < vqsim_requestLogSize(); ++i) {
        uint32_t code = 0;
        EXPECT_EQ(vqsim_requestLogEntry(i, &code, nullptr, 0, nullptr, nullptr), 0);
        if (code == kRequestRecord) ++sent;
      }
      return sent;
    };
    const mra_RecordRequestOptions request{};
    // Runs refused for memory: the request allocates (its queuing, before it
    // is sent), and each of its allocations fails in turn.
    size_t refusals = 0;
    for (uint64_t n = 1;; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n));
      ASSERT_EQ(vqsim_clearRequestLog(), 0);
      alloc::failAt(n, alloc::Scope::kLibrary);
      const int32_t code = HAL(mra_requestRecord)(mra, 0, first, count, &request);
      alloc::disarm();
      uint64_t outstanding = 99;
      ASSERT_EQ(HAL(mra_getNumberOfOutstandingRecordRequests)(mra, &outstanding), 0);
      if (!alloc::fired()) {
        ASSERT_EQ(code, 0);
        EXPECT_EQ(recordRequestsSent(), 1u);
        EXPECT_EQ(outstanding, 1u);
        break;
      }
      ++refusals;
      EXPECT_EQ(code, kMemoryFull);
      EXPECT_EQ(recordRequestsSent(), 0u);
      EXPECT_EQ(outstanding, 0u);
    }
    EXPECT_GT(refusals, 0u) << "no allocation of the request's queuing failed";

    const void* data = nullptr;
    uint64_t size = 0;
    uint32_t bytesPerValue = 0;
    bool done = false;
    mra_RetrieveInfo info{};
    ASSERT_EQ(HAL(mra_retrieveRecord)(mra, 1u << 20, false, 1000, &data, &size, &info, &done, &bytesPerValue), 0);
    ASSERT_EQ(size, kRecordLength * 4);
    EXPECT_TRUE(done);
    const auto* values = static_cast<const int16_t*>(data);
    for (uint64_t k = 0; k < 2 * kRecordLength; ++k) {
      ASSERT_EQ(values[k], static_cast<int16_t>(k)) << "value " << k;
    }
    EXPECT_EQ(HAL(mra_releaseRetrievedBytes)(mra, size), 0);
    uint64_t outstanding = 99;
    ASSERT_EQ(HAL(mra_getNumberOfOutstandingRecordRequests)(mra, &outstanding), 0);
    EXPECT_EQ(outstanding, 0u);
  }();
  if (mra != nullptr) HAL(mra_close)(mra);
  HAL(device_close)(device);
}

// The composite reservation over the transceiver and the 8277 LO module: a
// look-up refused for memory leaves nothing behind that a later call trips
// over (the token it hands out again works for reserving and releasing).
TEST_F(AllocationSweep, CompanionReservation) {
  sweep("companion reservation", [&] {
    // The module stays from the sequence's first run to its last.
    char lo[2048] = {};
    const int32_t added = vqsim_addCompanion(VQSIM_COMPANION_LO_8277, "sweepLO", 9, lo, sizeof lo);
    if (added == 0) companionMembers = lo;
    ASSERT_TRUE(added == 0 || added == -EEXIST) << added;
    const std::string withLO = options.substr(0, options.size() - 1) + ", " + companionMembers + "}";
    void* device = nullptr;
    succeeds("device_open", [&] { return HAL(device_open)(withLO.c_str(), "ai/0", &device); });
    if (device == nullptr) return;
    void* context = contextOf(device, DEVICE_CONTEXT_RESERVATION);
    void* handle = nullptr;
    if (context != nullptr && HAL(reservation_open)("sweep", context, &handle) == 0) {
      [&] {
        uint32_t token = 0;
        uint32_t activity = 0;
        int32_t dirty = 0;
        uint64_t info = 0;
        if (!succeeds("reservation_findReservationPolicyID",
                      [&] { return HAL(reservation_findReservationPolicyID)(handle, "LO Switch", 9, &token); }) ||
            !succeeds("reservation_findDeviceActivityContextID",
                      [&] { return HAL(reservation_findDeviceActivityContextID)(handle, "acq", 3, &activity); }) ||
            !succeeds("reservation_reserve",
                      [&] { return HAL(reservation_reserve)(handle, 1, &token, &dirty, &info); })) {
          return;
        }
        succeeds("reservation_deferReleaseUntilIdle",
                 [&] { return HAL(reservation_deferReleaseUntilIdle)(handle, activity, 1, &token); });
      }();
    }
    HAL(device_close)(device);
  });
}

// List mode's snooping: a stop refused for memory after the driver stopped
// has ended the snooping all the same: the list stays as it was, and a
// second stop is refused without a request.
TEST_F(AllocationSweep, ListModeSnooping) {
  sweep("list mode", [&] {
    const int32_t declared = vqsim_fifoDeclare("list mode.acq.fifo 0", 6, VQSIM_FIFO_HOST_TO_TARGET, 8);
    ASSERT_TRUE(declared == 0 || declared == -EEXIST) << declared;
    void* device = openDevice("ai/0");
    if (device == nullptr) return;
    void* context = contextOf(device, DEVICE_CONTEXT_LIST_MODE);
    void* list = nullptr;
    if (context != nullptr && succeeds("listmode_open", [&] { return HAL(listmode_open)(nullptr, context, &list); })) {
      [&] {
        uint32_t ticket = 0;
        if (!succeeds("listmode_createConfigurationList",
                      [&] { return HAL(listmode_createConfigurationList)(list, &ticket); }) ||
            !succeeds("listmode_startCommitSnooping", [&] { return HAL(listmode_startCommitSnooping)(list, ticket); })) {
          return;
        }
        for (uint64_t step = 0; step < 2; ++step) {
          succeeds("listmode_setListStepUnderCompile",
                   [&] { return HAL(listmode_setListStepUnderCompile)(list, ticket, step); });
          succeeds("listmode_commit", [&] { return HAL(listmode_commit)(list); });
        }
        const int32_t stopped = HAL(listmode_stopCommitSnooping)(list, ticket);
        if (stopped == kMemoryFull) {
          ASSERT_EQ(vqsim_clearRequestLog(), 0);
          EXPECT_EQ(HAL(listmode_stopCommitSnooping)(list, ticket), -52005);
          EXPECT_EQ(vqsim_requestLogSize(), 0u);
          uint64_t count = 9;
          EXPECT_EQ(HAL(listmode_debugGetConfigurationList)(list, ticket, nullptr, &count), 0);
          EXPECT_EQ(count, 0u);
          return;
        }
        EXPECT_EQ(stopped, 0) << "listmode_stopCommitSnooping";
        if (stopped != 0 || !succeeds("listmode_deployList", [&] { return HAL(listmode_deployList)(list, ticket); })) {
          return;
        }
        succeeds("listmode_initiate", [&] { return HAL(listmode_initiate)(list); });
      }();
      HAL(listmode_close)(list);
    }
    HAL(device_close)(device);
  });
}

// List mode with the 8277 LO module over a routing context whose first
// request ran out of memory: list mode builds the routing context afresh, and
// the routing context asked for again is the one the list's routes go
// through (the routes between the modules are deployed over it).
TEST_F(AllocationSweep, CompanionListModeAfterARefusedRoutingContext) {
  sweep("companion list mode", [&] {
    char lo[2048] = {};
    const int32_t added = vqsim_addCompanion(VQSIM_COMPANION_LO_8277, "sweepLO", 9, lo, sizeof lo);
    if (added == 0) companionMembers = lo;
    ASSERT_TRUE(added == 0 || added == -EEXIST) << added;
    const int32_t declared = vqsim_fifoDeclare("list mode.acq.fifo 0", 6, VQSIM_FIFO_HOST_TO_TARGET, 8);
    ASSERT_TRUE(declared == 0 || declared == -EEXIST) << declared;
    const std::string withLO = options.substr(0, options.size() - 1) + ", " + companionMembers + "}";
    void* device = nullptr;
    succeeds("device_open", [&] { return HAL(device_open)(withLO.c_str(), "ai/0", &device); });
    if (device == nullptr) return;
    // The first routing request may be refused; it is not asked again before list mode.
    void* routing = nullptr;
    const int32_t first = HAL(device_getContext)(device, DEVICE_CONTEXT_ROUTING, 0, &routing);
    EXPECT_TRUE(first == 0 || first == kMemoryFull) << first;
    void* context = contextOf(device, DEVICE_CONTEXT_LIST_MODE);
    routing = contextOf(device, DEVICE_CONTEXT_ROUTING);
    void* list = nullptr;
    if (context != nullptr && routing != nullptr &&
        succeeds("listmode_open", [&] { return HAL(listmode_open)(nullptr, context, &list); })) {
      const ListModeScheme scheme{LISTMODE_SCHEME_COMPOSITE_2};
      if (succeeds("listmode_deployCompositeListModeScheme",
                   [&] { return HAL(listmode_deployCompositeListModeScheme)(list, &scheme); })) {
        succeeds("listmode_sendMessage", [&] { return HAL(listmode_sendMessage)(list, 0, 0); });
      }
      HAL(listmode_close)(list);
    }
    HAL(device_close)(device);
  });
}

// The error translator: created, asked for both descriptions and destroyed.
// Memory running out inside its interpreter (whose memory comes from
// realloc) is the interpreter's memory error (-52003 with internal error
// code 4); the host goes on, nothing is left behind, the call made again
// succeeds, and the host's standard streams stay open on their descriptors.
TEST_F(AllocationSweep, Translator) {
  vqtest::StandardStreams streams;
  using Create = vqxlator_Translator* (*)(const char*, const char*, vq8217hal_Status*);
  const auto create = reinterpret_cast<Create>(dlsym(vqtest::halLibrary(), "vqxlator_exported_create"));
  ASSERT_NE(create, nullptr) << dlerror();
  static constexpr char kRegistration[] =
      R"({"vqxlatorlua_xlator":"mxlator","vqxlatorlua_settings":{"driverName":"vq8217HAL",)"
      R"("vqSharedErrorsDir":"$_vqShared32Dir/errors","MIErrorsDir":"$_vqShared32Dir/mierrors"}})";
  static constexpr char kElaboration[] =
      R"({"error_constant":"vqapalerr_invalidParameter","file":"x/y","line":7,"component":"vq8217hal",)"
      R"("translator":"mxlator_vq8217HAL","translator_info":{"is_debug":"0","version":1,"ordered_data":[)"
      R"({"type":"usage","usage":"kUsageTypeValue","value":"5","value_type":"kValueTypeInt32"}]}})";
  const auto hostAllocate = [](void*, size_t n, void*, vq8217hal_Status*) -> void* { return std::malloc(n); };
  // The registration's JSON decoder compiles each string and number as a
  // Lua chunk; a compilation that runs out of memory fails its own
  // assertion, which ends the set-up.
  const auto setupAssertion = [](const std::string& text) {
    return text.find("lua setupEnv failed") != std::string::npos &&
           (text.find("Failed to scan number [ ") != std::string::npos ||
            text.find("Failed to load string [ ") != std::string::npos);
  };
  // Success, -52000, or the interpreter's memory error (code 4, or raised
  // again from a script's own protected call, or by a function of the
  // utilities module whose result could not be copied; the loader of the
  // embedded scripts reports it as its own failure), the -52000
  // elaboration that a function of the utilities module raises, or the
  // set-up's failure with the JSON decoder's assertion.
  const auto memoryOrNothing = [&](const vqtest::HostStatus& status) {
    const std::string text = status.text();
    return status.code() == 0 || status.code() == kMemoryFull ||
           (status.code() == -52003 &&
            (text.find("\"internal_error\":{\"api\":\"lua\",\"code\":4") != std::string::npos ||
             text.find("not enough memory") != std::string::npos ||
             text.find("failed to add embedded modules to preload table") != std::string::npos ||
             text.find(R"(\"error_constant\":\"vqapalerr_memoryFull\")") != std::string::npos ||
             setupAssertion(text)));
  };
  // A call that failed for memory, made again, succeeds.
  const auto describe = [&](const char* name, const std::function<char*(vq8217hal_Status*)>& call) {
    vqtest::HostStatus status;
    char* text = call(&status);
    if (status.code() != 0) {
      EXPECT_TRUE(memoryOrNothing(status)) << name << ": " << status.text();
      EXPECT_EQ(text, nullptr);
      vqtest::HostStatus again;
      text = call(&again);
      EXPECT_EQ(again.code(), 0) << name << " again: " << again.text();
    }
    EXPECT_NE(text, nullptr) << name;
    std::free(text);
  };
  // The interpreter's state and its libraries take the first few hundred
  // allocations: each fails in turn; the scripts' loading and the requests
  // after them, every 31st.
  Plan plan;
  plan.stride = 31;
  plan.dense = 1024;
  plan.family = alloc::Family::kWithMalloc;
  plan.afterEach = [&] {
    const std::string wrong = streams.check();
    if (!wrong.empty()) {
      streams.restore();
      ADD_FAILURE() << "the host's standard streams: " << wrong;
    }
  };
  sweep(
      "translator",
      [&] {
        vqtest::HostStatus status;
        vqxlator_Translator* translator = create("mxlator_vq8217HAL", kRegistration, &status.record);
        if (translator == nullptr) {
          EXPECT_TRUE(memoryOrNothing(status)) << status.text();
          vqtest::HostStatus again;
          translator = create("mxlator_vq8217HAL", kRegistration, &again.record);
          ASSERT_NE(translator, nullptr) << again.text();
        }
        describe("getStaticDesc", [&](vq8217hal_Status* s) {
          return translator->getStaticDesc(translator, -52005, VQXLATOR_LANGUAGE_ENGLISH, hostAllocate, nullptr, s);
        });
        describe("getDynamicDesc", [&](vq8217hal_Status* s) {
          return translator->getDynamicDesc(translator, kElaboration, VQXLATOR_LANGUAGE_ENGLISH, "json1", hostAllocate,
                                            nullptr, s);
        });
        translator->destroy(translator);
      },
      plan);

  // The last allocations of a creation, which register the scripts' global
  // function after the set-up, each fail in turn: the creation is refused
  // (with that registration's failure among them) and leaves nothing open.
  alloc::failAt(UINT64_MAX, alloc::Scope::kLibrary, alloc::Family::kWithMalloc);
  vqtest::HostStatus counting;
  vqxlator_Translator* whole = create("mxlator_vq8217HAL", kRegistration, &counting.record);
  const uint64_t total = alloc::counted();
  alloc::disarm();
  ASSERT_NE(whole, nullptr) << counting.text();
  whole->destroy(whole);
  bool registrationRefused = false;
  for (uint64_t n = total - 7; n <= total; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(total));
    vqtest::HostStatus status;
    alloc::failAt(n, alloc::Scope::kLibrary, alloc::Family::kWithMalloc);
    vqxlator_Translator* translator = create("mxlator_vq8217HAL", kRegistration, &status.record);
    alloc::disarm();
    if (translator != nullptr) {
      translator->destroy(translator);
    } else {
      EXPECT_TRUE(memoryOrNothing(status)) << status.text();
      registrationRefused |= status.text().find("failed to register vqmxl_unmapErrorCode") != std::string::npos;
    }
    plan.afterEach();
  }
  EXPECT_TRUE(registrationRefused);
}

}  // namespace
