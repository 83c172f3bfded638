// Routing under allocation failure: the routinghal_ family over the route
// library's stand-in (imports, exports and internal signals deployed,
// applied, reset and applied again), and the routing adaptor's plug-in entry
// points over the simulated routing engine (a session with its reader
// thread and demotion registration, the terminal walk, one route from
// calculation to destruction). Every call that fails for memory succeeds
// when made again; afterwards no library session, route or container is
// left in the route library, no adaptor thread runs, no device file is
// open, and a replay on a fresh device session or adaptor session gives
// what it gives on the state the run's steps left (the route library's
// calls included).
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>

#include "sim/vqroco/include/vqrocosim.h"
#include "tests/alloc/Sweep.h"
#include "tests/support/ChildProcess.h"
#include "vq8217hal_routing.h"
#include "vq8217hal_routingadaptor.h"
#include "vqsim_routing.h"

// (The sweep files are built as one unit: each keeps its names apart.)
namespace {
namespace routing {

using namespace vqtest::sweep;

// The route library's stand-in, which the fixture loaded, and its controls.
struct RouteLibrary {
  // Once the fixture has loaded it.
  void bind() {
    void* handle = dlopen(VQ_ROCO_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    const auto control = [&](auto& slot, const char* name) {
      slot = handle != nullptr ? reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(handle, name))
                               : nullptr;
    };
    control(callLogSize, "vqrocosim_callLogSize");
    control(callLogEntry, "vqrocosim_callLogEntry");
    control(clearCallLog, "vqrocosim_clearCallLog");
    control(openObjectCount, "vqrocosim_openObjectCount");
    control(routeCount, "vqrocosim_routeCount");
    control(failCall, "vqrocosim_failCall");
  }
  bool ready() const {
    return callLogSize && callLogEntry && clearCallLog && openObjectCount && routeCount && failCall;
  }

  decltype(&vqrocosim_callLogSize) callLogSize = nullptr;
  decltype(&vqrocosim_callLogEntry) callLogEntry = nullptr;
  decltype(&vqrocosim_clearCallLog) clearCallLog = nullptr;
  decltype(&vqrocosim_openObjectCount) openObjectCount = nullptr;
  decltype(&vqrocosim_routeCount) routeCount = nullptr;
  decltype(&vqrocosim_failCall) failCall = nullptr;

  // The calls since the last clear, one per line, and the routes by state.
  // The stand-in numbers its sessions, containers and attributes objects on
  // from run to run: they are named here by their order in these lines.
  std::string calls() const {
    std::string lines;
    std::map<std::string, std::string> names;
    for (size_t i = 0; i < callLogSize(); ++i) {
      char line[1024] = {};
      callLogEntry(i, line, sizeof line);
      std::istringstream words(line);
      std::string word;
      while (words >> word) {
        if (word.size() > 1 && std::strchr("sca", word[0]) != nullptr &&
            word.find_first_not_of("0123456789", 1) == std::string::npos) {
          const auto [named, added] = names.try_emplace(word, word.substr(0, 1) + "#" + std::to_string(names.size()));
          word = named->second;
        }
        lines += word + " ";
      }
      lines += "\n";
    }
    clearCallLog();
    return lines;
  }
  std::string routes() const {
    return "routes calculated " + std::to_string(routeCount(VQROCOSIM_CALCULATED)) + ", reserved " +
           std::to_string(routeCount(VQROCOSIM_RESERVED)) + ", programmed " +
           std::to_string(routeCount(VQROCOSIM_PROGRAMMED)) + "; open objects " + std::to_string(openObjectCount());
  }
};


void* hostRealloc(void* current, uint64_t size) { return std::realloc(current, size); }

std::atomic<int> demotions{0};
void onDemotion(void*, int32_t reason, vq8217hal_Status*) {
  if (reason == 101) ++demotions;
}

bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kThreadWait;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

constexpr const char* kSource = "/vqsim0/PFI0";
constexpr const char* kDestinations = "/vqsim0/PFI1, /vqsim0/PFI2";

class RoutingSweep : public AllocationSweep {
 protected:
  void SetUp() override {
    AllocationSweep::SetUp();
    library.bind();
    ASSERT_TRUE(library.ready()) << dlerror();
  }

  // The routing family of a device session, opened without a failure.
  void* openRouting(void* device) {
    void* routing = nullptr;
    vqtest::HostStatus opened;
    HAL(routinghal_open)(nullptr, contextOf(device, DEVICE_CONTEXT_ROUTING), &routing, &opened);
    EXPECT_EQ(opened.code(), 0) << opened.text();
    return routing;
  }

  // A routing family call's code.
  static int32_t routingCode(Call&& call) {
    return codeOf([&](vq8217hal_Status* s) { call(s); });
  }

  // The routes a device session of the acquisition subsystem makes for one
  // import, one export and one internal signal, applied; then reset and
  // applied again; closed with the device session.
  void routeAndReset(bool checked) {
    void* device = checked ? openDevice("ai/0") : nullptr;
    if (!checked) HAL(device_open)(options.c_str(), "ai/0", &device);
    if (device == nullptr) return;
    void* context = checked ? contextOf(device, DEVICE_CONTEXT_ROUTING) : nullptr;
    if (!checked) HAL(device_getContext)(device, DEVICE_CONTEXT_ROUTING, 0, &context);
    void* routing = nullptr;
    if (context != nullptr) {
      vqtest::HostStatus opened;
      HAL(routinghal_open)(nullptr, context, &routing, &opened);
      EXPECT_EQ(opened.code(), 0);
    }
    if (routing != nullptr) {
      const auto call = [&](const char* name, auto&& body) {
        if (checked) {
          succeeds(name, [&] { return routingCode(body); });
        } else {
          body(nullptr);
        }
      };
      vqtest::HostStatus ignored;
      const auto status = [&](vq8217hal_Status* s) { return s != nullptr ? s : &ignored.record; };
      call("routinghal_deployImportSignal", [&](vq8217hal_Status* s) {
        HAL(routinghal_deployImportSignal)(routing, ROUTINGHAL_START_TRIGGER, kSource, status(s));
      });
      call("routinghal_deployExportSignal", [&](vq8217hal_Status* s) {
        HAL(routinghal_deployExportSignal)(routing, ROUTINGHAL_DONE_EVENT, kDestinations, status(s));
      });
      call("routinghal_deployInternalSignal", [&](vq8217hal_Status* s) {
        HAL(routinghal_deployInternalSignal)(routing, "/vqsim0/PFI3", "/vqsim0/ai/0/UserDestination0", status(s));
      });
      // The reset forgets the internal signal: the second apply makes the
      // import's and the export's routes only.
      size_t expected = 4;
      for (const int32_t message : {ROUTINGHAL_MESSAGE_APPLY, ROUTINGHAL_MESSAGE_RESET, ROUTINGHAL_MESSAGE_APPLY}) {
        if (checked) library.clearCallLog();
        call("routinghal_sendMessage",
             [&](vq8217hal_Status* s) { HAL(routinghal_sendMessage)(routing, message, status(s)); });
        if (checked && message == ROUTINGHAL_MESSAGE_APPLY) {
          EXPECT_EQ(library.routeCount(VQROCOSIM_PROGRAMMED), expected) << library.routes();
          expected = 3;
        }
        if (checked && message == ROUTINGHAL_MESSAGE_RESET) {
          // The reset that completed resets each PFI terminal once.
          const std::string calls = library.calls();
          const std::string last = calls.substr(std::min(calls.rfind("initiateDeviceReset"), calls.size()));
          size_t resets = 0;
          for (size_t at = last.find("/PFI"); at != std::string::npos; at = last.find("/PFI", at + 1)) ++resets;
          EXPECT_EQ(resets, 4u) << last;
        }
      }
      vqtest::HostStatus named;
      const char* name = HAL(routinghal_getTerminalName)(routing, ROUTINGHAL_DONE_EVENT, &named);
      if (named.code() == 0) {
        EXPECT_STREQ(name, ("/" + resourceName + "/ai/0/DoneEvent").c_str());
      }
      HAL(routinghal_close)(routing, &ignored.record);
    }
    HAL(device_close)(device);
  }

  RouteLibrary library;
};

TEST_F(RoutingSweep, RoutesDeployedAppliedAndReset) {
  // Some 570 allocations, each failing in turn.
  Plan plan;
  plan.dense = 1000;
  plan.afterEach = [&] {
    EXPECT_EQ(library.openObjectCount(), 0u) << "route library objects outlive their device session";
    EXPECT_EQ(library.routeCount(VQROCOSIM_ANY_STATE), 0u) << library.routes();
  };
  plan.replay = [&] {
    library.clearCallLog();
    routeAndReset(false);
    return library.calls() + library.routes();
  };
  sweep(
      "routing", [&] { routeAndReset(true); }, plan);
}

// The route library failing part-way through an apply or a reset: the call
// reports the library's failure, and the same message sent again completes
// it; the routes are then those of a run without the failure, each made
// once, and the reset resets each PFI terminal once.
TEST_F(RoutingSweep, RouteLibraryFailuresPartWay) {
  struct Case {
    const char* what;
    int32_t message;  // the message that meets the failure
    const char* entry;
    uint32_t skip;
  };
  const Case cases[] = {
      {"the library session cannot be made", ROUTINGHAL_MESSAGE_APPLY, "vqrocoapi_createSession", 0},
      {"the third route cannot be calculated", ROUTINGHAL_MESSAGE_APPLY, "vqrocoapi_calculateRoute", 2},
      {"attributes for the second route cannot be made", ROUTINGHAL_MESSAGE_APPLY, "vqrocoapi_RouteAttributes_new", 1},
      {"a route cannot be torn down", ROUTINGHAL_MESSAGE_RESET, "vqrocoapi_unreserveRoute", 1},
      {"the device reset cannot begin", ROUTINGHAL_MESSAGE_RESET, "vqrocoapi_initiateDeviceReset", 0},
      {"the terminals cannot be listed", ROUTINGHAL_MESSAGE_RESET, "vqrocoapi_getTerminalNamesAndAttributesForDevice", 0},
      {"the third terminal's name cannot be read", ROUTINGHAL_MESSAGE_RESET,
       "vqrocoapi_TerminalIterator_getStringAttribute", 2},
      {"a PFI terminal cannot be reset", ROUTINGHAL_MESSAGE_RESET, "vqrocoapi_resetTerminal", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetSimulator();
    void* device = openDevice("ai/0");
    ASSERT_NE(device, nullptr);
    void* routing = nullptr;
    vqtest::HostStatus status;
    HAL(routinghal_open)(nullptr, contextOf(device, DEVICE_CONTEXT_ROUTING), &routing, &status);
    HAL(routinghal_deployImportSignal)(routing, ROUTINGHAL_START_TRIGGER, kSource, &status);
    HAL(routinghal_deployExportSignal)(routing, ROUTINGHAL_DONE_EVENT, kDestinations, &status);
    HAL(routinghal_deployInternalSignal)(routing, "/vqsim0/PFI3", "/vqsim0/ai/0/UserDestination0", &status);
    ASSERT_EQ(status.code(), 0) << status.text();
    if (c.message == ROUTINGHAL_MESSAGE_RESET) {
      HAL(routinghal_sendMessage)(routing, ROUTINGHAL_MESSAGE_APPLY, &status);
      ASSERT_EQ(status.code(), 0) << status.text();
    }
    library.clearCallLog();
    ASSERT_EQ(library.failCall(c.entry, c.skip, -89999), 0);
    vqtest::HostStatus failed;
    HAL(routinghal_sendMessage)(routing, c.message, &failed);
    // Tear-downs swallow the library's failures.
    if (std::strcmp(c.entry, "vqrocoapi_unreserveRoute") != 0) {
      EXPECT_EQ(failed.code(), -89999) << failed.text();
    }
    vqtest::HostStatus again;
    HAL(routinghal_sendMessage)(routing, c.message, &again);
    EXPECT_EQ(again.code(), 0) << again.text();
    const std::string calls = library.calls();
    if (c.message == ROUTINGHAL_MESSAGE_APPLY) {
      EXPECT_EQ(library.routeCount(VQROCOSIM_PROGRAMMED), 4u) << library.routes() << "\n" << calls;
      EXPECT_EQ(library.routeCount(VQROCOSIM_ANY_STATE), 4u) << library.routes() << "\n" << calls;
    } else {
      EXPECT_EQ(library.routeCount(VQROCOSIM_PROGRAMMED), 0u) << library.routes();
      // The PFI terminals reset by the reset that completed.
      const std::string last = calls.substr(calls.rfind("initiateDeviceReset"));
      for (const char* pfi : {"/vqsim0/PFI0", "/vqsim0/PFI1", "/vqsim0/PFI2", "/vqsim0/PFI3"}) {
        size_t count = 0;
        for (size_t at = last.find(std::string("resetTerminal s#") ); at != std::string::npos;
             at = last.find("resetTerminal s#", at + 1)) {
          const size_t end = last.find('\n', at);
          if (last.substr(at, end - at).find(std::string(" ") + pfi + " ") != std::string::npos) ++count;
        }
        EXPECT_EQ(count, 1u) << pfi << " reset " << count << " times:\n" << last;
      }
    }
    HAL(routinghal_close)(routing, &status);
    HAL(device_close)(device);
    EXPECT_EQ(library.openObjectCount(), 0u);
    EXPECT_EQ(library.routeCount(VQROCOSIM_ANY_STATE), 0u);
  }
}

// An import's source is kept as its qualified name and that name's folded
// key, both made before either is stored, so that a source refused for
// memory leaves the import as it was. (Were the name stored before its key
// was made, a refused source would be routed by the next apply under the
// key it replaced, the empty one here, and an apply after the import was
// cleared would keep that route programmed: a source the host cleared,
// still driving the trigger, reported as success.) Each allocation of the
// import failing in turn: -52000, and neither the apply after it nor the
// apply after the import is cleared programs a route. With memory to spare
// the apply routes the source and the apply after clearing tears it down.
TEST_F(RoutingSweep, AnImportRefusedForMemoryLeavesItsSourceAsItWas) {
  // Longer than a short text's inline room: its name and key take memory.
  const std::string source = "/" + resourceName + "/ao/0/UserSource0";
  // The key is a text reserved for the name's length and then filled: its
  // allocation is told by the size such a text asks for (the name's copies
  // ask for the length and its end).
  size_t keySize = 0;
  {
    std::string key;
    alloc::failAt(1, alloc::Scope::kThisThread);
    try {
      key.reserve(source.size());
    } catch (const std::bad_alloc&) {
      keySize = alloc::failedAllocationSize();
    }
    alloc::disarm();
  }
  ASSERT_NE(keySize, 0u);
  ASSERT_NE(keySize, source.size() + 1) << "the key's allocation is not told from the name's";
  bool keyRefused = false;
  for (uint64_t n = 1; n < 100; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " of the import failing");
    void* device = openDevice("ai/0");
    ASSERT_NE(device, nullptr);
    void* const routing = openRouting(device);
    ASSERT_FALSE(HasFailure());
    vqtest::HostStatus imported;
    alloc::failAt(n, alloc::Scope::kLibrary);
    HAL(routinghal_deployImportSignal)(routing, ROUTINGHAL_START_TRIGGER, source.c_str(), &imported);
    alloc::disarm();
    const bool fired = alloc::fired();
    const std::string site = fired ? alloc::failureSite() : std::string();
    keyRefused |= fired && alloc::failedAllocationSize() == keySize;
    EXPECT_EQ(imported.code(), fired ? kMemoryFull : 0) << site;
    vqtest::HostStatus applied;
    HAL(routinghal_sendMessage)(routing, ROUTINGHAL_MESSAGE_APPLY, &applied);
    EXPECT_EQ(applied.code(), 0) << applied.text();
    EXPECT_EQ(library.routeCount(VQROCOSIM_PROGRAMMED), fired ? 0u : 1u) << library.routes() << "\n" << site;
    vqtest::HostStatus cleared;
    HAL(routinghal_deployImportSignal)(routing, ROUTINGHAL_START_TRIGGER, "", &cleared);
    HAL(routinghal_sendMessage)(routing, ROUTINGHAL_MESSAGE_APPLY, &cleared);
    EXPECT_EQ(cleared.code(), 0) << cleared.text();
    EXPECT_EQ(library.routeCount(VQROCOSIM_PROGRAMMED), 0u) << "a cleared source still routed\n" << site;
    HAL(routinghal_close)(routing, &cleared.record);
    HAL(device_close)(device);
    if (!fired) break;
  }
  EXPECT_TRUE(keyRefused) << "no allocation of the source's key failed";
}

// The first reset of a device session lists the device's terminals on the
// route library's main session: that session is made first, then the list
// of attribute names the library is given. With that list's memory failing,
// the reset fails for memory after the main session was made; the reset
// made again lists the terminals on it, without making another.
TEST_F(RoutingSweep, AFirstTerminalListingMakesTheMainSessionBeforeItsNames) {
  int namesFailed = 0;
  for (uint64_t n = 1; n < 200; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    resetSimulator();
    void* device = openDevice("ai/0");
    ASSERT_NE(device, nullptr);
    void* const routing = openRouting(device);
    ASSERT_FALSE(HasFailure());
    library.clearCallLog();
    vqtest::HostStatus reset;
    alloc::failAt(n, alloc::Scope::kLibrary);
    HAL(routinghal_sendMessage)(routing, ROUTINGHAL_MESSAGE_RESET, &reset);
    alloc::disarm();
    const bool fired = alloc::fired();
    const std::string site = fired ? alloc::failureSite() : std::string();
    const std::string failedCalls = library.calls();
    vqtest::HostStatus again;
    HAL(routinghal_sendMessage)(routing, ROUTINGHAL_MESSAGE_RESET, &again);
    EXPECT_EQ(again.code(), 0) << again.text();
    const std::string calls = library.calls();
    vqtest::HostStatus closed;
    HAL(routinghal_close)(routing, &closed);
    HAL(device_close)(device);
    if (!fired) {
      EXPECT_EQ(reset.code(), 0) << reset.text();
      break;
    }
    EXPECT_TRUE(memoryFailure(reset.code())) << reset.code() << " " << reset.text();
    // The failures between the main session's making and the listing (the
    // names' list): the reset session, then the main session, and nothing
    // asked of it.
    const size_t resetAt = failedCalls.rfind("completeDeviceReset");
    if (resetAt == std::string::npos ||
        failedCalls.substr(resetAt) != "completeDeviceReset s#0 " + resourceName + " \ncreateSession s#1 \n") {
      continue;
    }
    ++namesFailed;
    // Made again: a new reset session, the terminals listed on the main one
    // made before.
    EXPECT_EQ(calls.find("createSession"), calls.rfind("createSession")) << calls;
    EXPECT_NE(calls.find("getTerminalNamesAndAttributesForDevice"), std::string::npos) << calls;
  }
  EXPECT_GT(namesFailed, 0);
}

// The adaptor's session: made (its reader thread started, its demotion
// registered), the terminals walked, one route calculated, reserved,
// programmed, followed, taken down and destroyed, a terminal reset and its
// cost asked, a demotion received, and the session destroyed.
class AdaptorSweep : public RoutingSweep {
 protected:
  // A call with a status: its code; a call refused for memory leaves the
  // host's answer as it was.
  template <class Call>
  static int32_t adaptorCode(Call&& call) {
    vqtest::HostStatus status;
    call(&status.record);
    return status.code();
  }

  // Runs the host's order; returns what the calls gave (when not checked,
  // for the replay) as text.
  std::string session(bool checked) {
    std::string seen;
    const ThreadIds threadsBefore = runningThreads();
    const size_t filesBefore = vqsim_openFileCount();
    void* session = nullptr;
    const auto create = [&](vq8217hal_Status* s) {
      session = HAL(vqroco_ra_vq8217hal_createSessionWithDemotionFunc)(devicePath.c_str(), &hostRealloc, &onDemotion,
                                                                       nullptr, s);
    };
    if (checked) {
      if (!succeeds("vqroco_ra_vq8217hal_createSessionWithDemotionFunc", [&] { return adaptorCode(create); }, [&] {
            EXPECT_EQ(session, nullptr);
            EXPECT_TRUE(threadsEndedSince(threadsBefore)) << "a refused session left its reader running";
            EXPECT_EQ(vqsim_openFileCount(), filesBefore) << "a refused session left its device file open";
            EXPECT_EQ(vqsim_routingDemote(devicePath.c_str()), 0) << "a refused session stayed registered";
          })) {
        return seen;
      }
    } else {
      vqtest::HostStatus status;
      create(&status.record);
      seen += "created " + std::to_string(status.code());
      if (session == nullptr) return seen;
    }
    char* answer = nullptr;
    const auto step = [&](const char* name, auto&& body) {
      if (checked) {
        return succeeds(name, [&] { return adaptorCode(body); });
      }
      vqtest::HostStatus status;
      body(&status.record);
      seen += std::string(", ") + name + " " + std::to_string(status.code());
      return status.code() == 0;
    };
    step("getHandledConstraints",
         [&](vq8217hal_Status* s) { HAL(vqroco_ra_vq8217hal_getHandledConstraints)(session, &answer, s); });
    if (!checked) seen += std::string(" ") + answer;

    // The terminal walk, which also resets the first terminal and asks what
    // resetting it would take.
    void* terminals = nullptr;
    if (step("getAllTerminals",
             [&](vq8217hal_Status* s) { terminals = HAL(vqroco_ra_vq8217hal_getAllTerminals)(session, s); })) {
      step("TerminalIterator_resetTerminal", [&](vq8217hal_Status* s) {
        HAL(vqroco_ra_vq8217hal_TerminalIterator_resetTerminal)(terminals, "default", s);
      });
      step("TerminalIterator_calculateResetTerminal", [&](vq8217hal_Status* s) {
        HAL(vqroco_ra_vq8217hal_TerminalIterator_calculateResetTerminal)(session, terminals, "floating", s);
      });
      size_t count = 0;
      vqtest::HostStatus walked;
      while (!HAL(vqroco_ra_vq8217hal_TerminalIterator_isEnd)(terminals) && walked.code() == 0 && count < 1000) {
        HAL(vqroco_ra_vq8217hal_TerminalIterator_next)(terminals, &walked.record);
        ++count;
      }
      if (checked) {
        EXPECT_EQ(count, 393u);
      }
      if (!checked) seen += " " + std::to_string(count) + " terminals";
      HAL(vqroco_ra_vq8217hal_TerminalIterator_destroy)(terminals);
    }

    uint32_t ticket = 0;
    step("calculateRoute", [&](vq8217hal_Status* s) {
      HAL(vqroco_ra_vq8217hal_calculateRoute)(session, R"([{"terminal": "PFI0", "cost": 1, "constraints": {}}])",
                                              R"(["PXI_Trig5"])", "{}", &answer, s);
      const std::string text = answer != nullptr ? answer : "";
      const size_t at = text.find("\"ticket\":");
      if (at != std::string::npos) ticket = static_cast<uint32_t>(std::strtoul(text.c_str() + at + 9, nullptr, 10));
    });
    // (Tickets count on in the simulated driver from run to run.)
    if (!checked) {
      std::string text = answer;
      const std::string number = std::to_string(ticket);
      const size_t at = text.find("\"ticket\":" + number);
      if (at != std::string::npos) text.replace(at + 9, number.size(), "T");
      seen += " " + text;
    }
    step("reserveRoute", [&](vq8217hal_Status* s) { HAL(vqroco_ra_vq8217hal_reserveRoute)(session, ticket, &answer, s); });
    step("programRoute", [&](vq8217hal_Status* s) { HAL(vqroco_ra_vq8217hal_programRoute)(session, ticket, s); });
    step("getRouteTerminalPath",
         [&](vq8217hal_Status* s) { HAL(vqroco_ra_vq8217hal_getRouteTerminalPath)(session, ticket, &answer, s); });
    if (!checked) seen += std::string(" ") + answer;
    uint8_t reserved = 9;
    uint8_t programmed = 9;
    vqsim_routingRoute(resourceName.c_str(), ticket, nullptr, &reserved, &programmed);
    if (checked) {
      EXPECT_EQ(reserved, 1);
      EXPECT_EQ(programmed, 1);
    } else {
      seen += ", route reserved " + std::to_string(reserved) + " programmed " + std::to_string(programmed);
    }
    HAL(vqroco_ra_vq8217hal_unprogramRoute)(session, ticket);
    HAL(vqroco_ra_vq8217hal_unreserveRoute)(session, ticket);
    HAL(vqroco_ra_vq8217hal_beginExceptionalRouteDestruction)(session);
    HAL(vqroco_ra_vq8217hal_destroyRoute)(session, ticket);
    const bool gone = vqsim_routingRoute(resourceName.c_str(), ticket, nullptr, nullptr, nullptr) == -ENOENT;
    if (checked) {
      EXPECT_TRUE(gone) << "route " << ticket << " outlives its destruction";
    } else {
      seen += gone ? ", destroyed" : ", not destroyed";
    }

    // The driver's demotion reaches the host.
    const int before = demotions.load();
    const int sent = vqsim_routingDemote(devicePath.c_str());
    const bool heard = eventually([&] { return demotions.load() == before + 1; });
    if (checked) {
      EXPECT_EQ(sent, 1);
      EXPECT_TRUE(heard);
    } else {
      seen += ", demotion sent " + std::to_string(sent) + (heard ? " heard" : " not heard");
    }
    HAL(vqroco_ra_vq8217hal_destroySession)(session);
    std::free(answer);
    const bool threadsEnded = threadsEndedSince(threadsBefore);
    if (checked) {
      EXPECT_TRUE(threadsEnded) << "the session's reader outlives it";
      EXPECT_EQ(vqsim_openFileCount(), filesBefore);
      EXPECT_EQ(vqsim_routingDemote(devicePath.c_str()), 0) << "the destroyed session stayed registered";
    } else {
      seen += threadsEnded ? ", reader ended" : ", reader left running";
      seen += ", files " + std::to_string(vqsim_openFileCount() - filesBefore);
    }
    return seen;
  }
};

TEST_F(AdaptorSweep, SessionTerminalsAndOneRoute) {
  // A dozen allocations, the C library's (the reader thread's name) among them.
  Plan plan;
  plan.family = alloc::Family::kWithMalloc;
  plan.replay = [&] { return session(false); };
  sweep(
      "routing adaptor", [&] { session(true); }, plan);
}

// Each driver step of a session's creation failing: the device file's open,
// the topography request and the demotion registration. The creation fails
// with the step's failure and leaves no reader thread, no open device file
// and no registration with the driver; the creation made again succeeds and
// its session hears the driver's demotion.
TEST_F(AdaptorSweep, DriverStepsOfACreationThatFail) {
  constexpr uint32_t kTopographyName = 0x208008;
  constexpr uint32_t kRegister = 0x4010FF00;
  struct Case {
    const char* what;
    int openErrno;
    uint32_t request;
    int requestErrno;
    int32_t code;
  };
  const Case cases[] = {
      {"the device file cannot be opened", EACCES, 0, 0, 0},
      {"the topography cannot be asked for", 0, kTopographyName, EIO, 0},
      {"the demotion cannot be registered", 0, kRegister, EIO, -52008},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetSimulator();
    const ThreadIds threadsBefore = runningThreads();
    const size_t filesBefore = vqsim_openFileCount();
    if (c.openErrno != 0) {
      ASSERT_EQ(vqsim_injectOpenErrno(devicePath.c_str(), c.openErrno), 0);
    }
    if (c.request != 0) {
      ASSERT_EQ(vqsim_injectErrno(c.request, c.requestErrno), 0);
    }
    vqtest::HostStatus failed;
    void* session = HAL(vqroco_ra_vq8217hal_createSessionWithDemotionFunc)(devicePath.c_str(), &hostRealloc,
                                                                           &onDemotion, nullptr, &failed.record);
    EXPECT_EQ(session, nullptr);
    EXPECT_LT(failed.code(), 0);
    if (c.code != 0) {
      EXPECT_EQ(failed.code(), c.code) << failed.text();
    }
    EXPECT_TRUE(threadsEndedSince(threadsBefore)) << "the reader outlives the refused session";
    EXPECT_EQ(vqsim_openFileCount(), filesBefore) << "the device file stays open";
    EXPECT_EQ(vqsim_routingDemote(devicePath.c_str()), 0) << "the refused session stays registered";

    if (c.openErrno != 0) {
      ASSERT_EQ(vqsim_injectOpenErrno(devicePath.c_str(), 0), 0);
    }
    if (c.request != 0) {
      ASSERT_EQ(vqsim_injectErrno(c.request, 0), 0);
    }
    vqtest::HostStatus status;
    session = HAL(vqroco_ra_vq8217hal_createSessionWithDemotionFunc)(devicePath.c_str(), &hostRealloc, &onDemotion,
                                                                     nullptr, &status.record);
    ASSERT_NE(session, nullptr) << status.text();
    const int before = demotions.load();
    EXPECT_EQ(vqsim_routingDemote(devicePath.c_str()), 1);
    EXPECT_TRUE(eventually([&] { return demotions.load() == before + 1; }));
    HAL(vqroco_ra_vq8217hal_destroySession)(session);
    EXPECT_TRUE(threadsEndedSince(threadsBefore));
    EXPECT_EQ(vqsim_openFileCount(), filesBefore);
  }
}

// The process's first session of the adaptor, each of its creation's
// allocations (operator new's) failing in turn: registering its demotion is the creation's last
// step, and no creation refused for memory got as far as it (the index of
// the host's sessions has room for the first ones from the library's load).
// In a process of its own, so that it is the process's first session.
TEST_F(AdaptorSweep, AFirstSessionTakesNoMemoryOnceItIsRegisteredInChild) {
  if (std::getenv("VQ_ADAPTOR_FIRST_SESSION") == nullptr) GTEST_SKIP() << "runs in a process of its own";
  constexpr uint32_t kRegister = 0x4010FF00;
  const auto registered = [] {
    for (size_t i = 0; i < vqsim_requestLogSize(); ++i) {
      uint32_t code = 0;
      EXPECT_EQ(vqsim_requestLogEntry(i, &code, nullptr, 0, nullptr, nullptr), 0);
      if (code == kRegister) return true;
    }
    return false;
  };
  for (uint64_t n = 1; n < 200; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " of the creation failing");
    forgetSimulatorLogs();
    vqtest::HostStatus status;
    alloc::failAt(n, alloc::Scope::kLibrary);
    void* session = HAL(vqroco_ra_vq8217hal_createSessionWithDemotionFunc)(devicePath.c_str(), &hostRealloc,
                                                                           &onDemotion, nullptr, &status.record);
    alloc::disarm();
    if (!alloc::fired()) {
      EXPECT_EQ(status.code(), 0);
      EXPECT_TRUE(registered());
      HAL(vqroco_ra_vq8217hal_destroySession)(session);
      return;
    }
    EXPECT_EQ(session, nullptr);
    EXPECT_LT(status.code(), 0);
    EXPECT_FALSE(registered()) << "a creation refused for memory after its registration";
  }
  ADD_FAILURE() << "the creation never succeeded";
}

TEST_F(AdaptorSweep, AFirstSessionTakesNoMemoryOnceItIsRegistered) {
  if (std::getenv("VQ_ADAPTOR_FIRST_SESSION") != nullptr) GTEST_SKIP();
  EXPECT_EQ(vqtest::runCaseInChild("AdaptorSweep.AFirstSessionTakesNoMemoryOnceItIsRegisteredInChild",
                                   "VQ_ADAPTOR_FIRST_SESSION", "1"),
            0);
}

}  // namespace routing
}  // namespace
