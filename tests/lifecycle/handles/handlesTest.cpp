// Family handles as a host meets them, for every family opened on a device
// context: one handle per object, the same on every open; a family close
// leaves it working; a null object opens as a null handle; anything that is
// not a live context object of the family is refused and nothing is stored;
// once the device session closes, the handle is refused for good and sends
// nothing, also when a new session's objects take the same addresses.
#include <dlfcn.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/lifecycle/ExitChild.h"
#include "tests/lifecycle/SimulatedHost.h"
#include "tests/support/HostStatus.h"
#include "vq8217hal_basecardconfig.h"
#include "vq8217hal_calindsp.h"
#include "vq8217hal_caloutdsp.h"
#include "vq8217hal_da.h"
#include "vq8217hal_datapath.h"
#include "vq8217hal_device.h"
#include "vq8217hal_digitalgain.h"
#include "vq8217hal_digitaloffset.h"
#include "vq8217hal_equalizer.h"
#include "vq8217hal_freqshift.h"
#include "vq8217hal_impairments.h"
#include "vq8217hal_iqdatatrigger.h"
#include "vq8217hal_iqmanip.h"
#include "vq8217hal_krelsync.h"
#include "vq8217hal_listmode.h"
#include "vq8217hal_loconfig.h"
#include "vq8217hal_loinpower.h"
#include "vq8217hal_mra.h"
#include "vq8217hal_resampler.h"
#include "vq8217hal_reservation.h"
#include "vq8217hal_rfconfig.h"
#include "vq8217hal_rfplat.h"
#include "vq8217hal_routing.h"
#include "vq8217hal_selfcal.h"
#include "vq8217hal_settingshal.h"
#include "vq8217hal_timer.h"
#include "vq8217hal_trig.h"
#include "vq8217hal_wgen.h"

namespace {

using vqtest::Companion;
using vqtest::HostStatus;

constexpr int32_t kInvalid = -52005;

// A status family's call as a code.
template <class Call>
int32_t statusCode(Call&& call) {
  HostStatus status;
  call(&status);
  return status.code();
}

// One family: where its object comes from, and its open, close and one call.
struct Family {
  const char* name;
  uint32_t context;
  const char* subsystem;
  Companion companion;
  int32_t (*open)(void* object, void** handle);
  void (*close)(void* handle);
  int32_t (*call)(void* handle);
};

#define OPEN_INT(prefix) [](void* object, void** handle) { return HAL(prefix##_open)(nullptr, object, handle); }
#define OPEN_STATUS(prefix)                                                              \
  [](void* object, void** handle) {                                                      \
    return statusCode([&](vq8217hal_Status* s) { HAL(prefix##_open)(nullptr, object, handle, s); }); \
  }
#define CLOSE(prefix) [](void* handle) { HAL(prefix##_close)(handle); }

const Family kFamilies[] = {
    {"datapath", 0, "ai/0", Companion::kNone, OPEN_INT(datapath), CLOSE(datapath),
     [](void* h) { datapath_Status s{}; return HAL(datapath_checkStatus)(h, &s); }},
    {"LOConfigV1", 1, "ai/0", Companion::kNone, OPEN_INT(LOConfigV1), CLOSE(LOConfigV1),
     [](void* h) { return HAL(LOConfigV1_setSynthOutputEnable)(h, 0, false); }},
    {"resampler", 2, "ai/0", Companion::kNone, OPEN_INT(resampler), CLOSE(resampler),
     [](void* h) { int32_t type = 0; return HAL(resampler_getType)(h, &type); }},
    {"freqshift", 3, "ai/0", Companion::kNone, OPEN_INT(freqshift), CLOSE(freqshift),
     [](void* h) { vq8217hal_FxpType t{}; return HAL(freqshift_getFrequencyShiftFxpConfig)(h, &t); }},
    {"impairments", 4, "ao/0", Companion::kNone, OPEN_INT(impairments), CLOSE(impairments),
     [](void* h) { impairments_FxpConfigs c{}; return HAL(impairments_getFxpConfigs)(h, &c); }},
    {"digitaloffset", 5, "ai/0", Companion::kNone, OPEN_INT(digitaloffset), CLOSE(digitaloffset),
     [](void* h) { digitaloffset_Traits t{}; return HAL(digitaloffset_getTraits)(h, &t); }},
    {"equalizer", 6, "ai/0", Companion::kNone, OPEN_INT(equalizer), CLOSE(equalizer),
     [](void* h) { equalizer_Traits t{}; return HAL(equalizer_getTraits)(h, &t); }},
    {"BasecardConfigV1", 7, "ao/0", Companion::kNone, OPEN_INT(BasecardConfigV1), CLOSE(BasecardConfigV1),
     [](void* h) { const BasecardGainItem g{1, 2, 3, 0}; return HAL(BasecardConfigV1_setGains)(h, &g, 1); }},
    {"RFConfigV1", 8, "ai/0", Companion::kNone, OPEN_INT(RFConfigV1), CLOSE(RFConfigV1),
     [](void* h) { const RFConfigItem i{1, 1, 1, 0}; return HAL(RFConfigV1_setGains)(h, &i, 1); }},
    {"digitalgain", 9, "ai/0", Companion::kNone, OPEN_INT(digitalgain), CLOSE(digitalgain),
     [](void* h) { digitalgain_FxpConfigs c{}; return HAL(digitalgain_getFxpConfigs)(h, &c); }},
    {"trig", 10, "ai/0", Companion::kNone, OPEN_INT(trig), CLOSE(trig),
     [](void* h) { return HAL(trig_sendSoftwareTrigger)(h, 1); }},
    {"calindsp", 12, "ai/0", Companion::kNone, OPEN_INT(calindsp), CLOSE(calindsp),
     [](void* h) { calindsp_Traits t{}; return HAL(calindsp_getTraits)(h, &t, true); }},
    {"mra", 13, "ai/0", Companion::kNone, OPEN_INT(mra), CLOSE(mra),
     [](void* h) { mra_HWTraits t{}; return HAL(mra_getTraits)(h, &t, true); }},
    {"caloutdsp", 14, "ao/0", Companion::kNone, OPEN_INT(caloutdsp), CLOSE(caloutdsp),
     [](void* h) { caloutdsp_Traits t{}; return HAL(caloutdsp_getTraits)(h, &t, true); }},
    {"wgen", 15, "ao/0", Companion::kNone, OPEN_STATUS(wgen),
     [](void* h) { HostStatus s; HAL(wgen_close)(h, &s); },
     [](void* h) { wgen_Traits t{}; return statusCode([&](vq8217hal_Status* s) { HAL(wgen_getTraits)(h, &t, 1, s); }); }},
    {"iqDataTrigger", 16, "ai/0", Companion::kNone, OPEN_INT(iqDataTrigger), CLOSE(iqDataTrigger),
     [](void* h) { vq8217hal_FxpType t{}; return HAL(iqDataTrigger_getPowerEdgeFxpConfigs)(h, &t); }},
    {"iqmanip", 18, "ai/0", Companion::kNone, OPEN_INT(iqmanip), CLOSE(iqmanip),
     [](void* h) { return HAL(iqmanip_programIQRouting)(h, 0, 0); }},
    {"krelsync", 19, "ai/0", Companion::kNone, OPEN_INT(krelsync), CLOSE(krelsync),
     [](void* h) { return HAL(krelsync_enableKrelMeasurement)(h); }},
    {"listmode", 22, "ai/0", Companion::kNone, OPEN_INT(listmode), CLOSE(listmode),
     [](void* h) { ListModeTraits t{}; return HAL(listmode_getTraits)(h, &t); }},
    {"timer", 23, "ai/0", Companion::kNone, OPEN_INT(timer), CLOSE(timer),
     [](void* h) { bool present = false; return HAL(timer_getTraits)(h, &present); }},
    {"selfcal", 24, "ai/0", Companion::kNone, OPEN_INT(selfcal), CLOSE(selfcal),
     // Without a status record the session answers -52003, without loading the library.
     [](void* h) { return HAL(selfcal_intermediateSelfTestDevice)(h, nullptr); }},
    {"routinghal", 25, "ai/0", Companion::kNone, OPEN_STATUS(routinghal),
     [](void* h) { HostStatus s; HAL(routinghal_close)(h, &s); },
     [](void* h) { return statusCode([&](vq8217hal_Status* s) { HAL(routinghal_sendMessage)(h, ROUTINGHAL_MESSAGE_RESET, s); }); }},
    {"reservation", 28, "ai/0", Companion::kNone,
     [](void* object, void** handle) { return HAL(reservation_open)("client", object, handle); }, CLOSE(reservation),
     [](void* h) { uint32_t id = 0; return HAL(reservation_getReservationClientID)(h, &id); }},
    {"LOConfigV1 (other direction)", 29, "ao/0", Companion::kNone, OPEN_INT(LOConfigV1), CLOSE(LOConfigV1),
     [](void* h) { return HAL(LOConfigV1_setSynthOutputEnable)(h, 0, false); }},
    {"da", 32, "ai/0", Companion::kNone, OPEN_STATUS(da), CLOSE(da),
     [](void* h) {
       uint64_t indices[8] = {};
       uint64_t count = 8;
       return statusCode([&](vq8217hal_Status* s) { HAL(da_getAccessors)(h, indices, &count, s); });
     }},
    {"digitaloffset (default)", 33, "ao/0", Companion::kNone, OPEN_INT(digitaloffset), CLOSE(digitaloffset),
     [](void* h) { digitaloffset_Traits t{}; return HAL(digitaloffset_getTraits)(h, &t); }},
    {"settingsHal", 34, "ai/0", Companion::kLO8277, OPEN_STATUS(settingsHal), CLOSE(settingsHal),
     [](void* h) {
       const uint8_t data[4] = {1, 2, 3, 4};
       return statusCode([&](vq8217hal_Status* s) { HAL(settingsHal_deploy)(h, data, sizeof data, s); });
     }},
};

class FamilyHandles : public vqtest::SimulatedHost {
 protected:
  void TearDown() override {
    for (void* device : devices) HAL(device_close)(device);
    EXPECT_EQ(vqfpgasim_openSessionCount(), 0u);
  }

  void* openDevice(const Family& family, const std::string& text) {
    void* device = nullptr;
    EXPECT_EQ(HAL(device_open)(text.c_str(), family.subsystem, &device), 0) << family.name;
    devices.push_back(device);
    return device;
  }
  void closeDevice(void* device) {
    HAL(device_close)(device);
    std::erase(devices, device);
  }
  static void* contextOf(void* device, uint32_t id) {
    void* object = nullptr;
    EXPECT_EQ(HAL(device_getContext)(device, id, 0, &object), 0) << "context " << id;
    return object;
  }

  // An open that must be refused and store nothing.
  static void expectRefused(const Family& family, void* object, const char* what) {
    void* handle = nullptr;
    EXPECT_EQ(family.open(object, &handle), kInvalid) << family.name << ": " << what;
    EXPECT_EQ(handle, nullptr) << family.name << ": " << what;
  }

  std::vector<void*> devices;
};

TEST_F(FamilyHandles, EveryFamilyFollowsTheHandleRules) {
  for (const Family& family : kFamilies) {
    SCOPED_TRACE(family.name);
    resetSimulator();
    const std::string text = options(family.companion);
    void* device = openDevice(family, text);
    ASSERT_NE(device, nullptr);
    void* object = contextOf(device, family.context);
    ASSERT_NE(object, nullptr);

    // One handle per object, the same on every open; a close leaves it working.
    void* handle = nullptr;
    ASSERT_EQ(family.open(object, &handle), 0);
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(handle, object);
    EXPECT_NE(family.call(handle), kInvalid);
    void* again = nullptr;
    ASSERT_EQ(family.open(object, &again), 0);
    EXPECT_EQ(again, handle);
    family.close(handle);
    EXPECT_NE(family.call(handle), kInvalid) << "after the family's close";
    family.close(handle);

    // The open rules: the handle variable must be given and empty (the
    // reservation family does not look at it).
    if (family.context != 28) {
      void* held = handle;
      EXPECT_EQ(family.open(object, &held), kInvalid);
      EXPECT_EQ(held, handle);
    }
    EXPECT_EQ(family.open(object, nullptr), kInvalid);

    // A null object opens as a null handle, which every call refuses.
    void* null = nullptr;
    EXPECT_EQ(family.open(nullptr, &null), 0);
    EXPECT_EQ(null, nullptr);
    EXPECT_EQ(family.call(nullptr), kInvalid);

    // Objects that are not this family's live context objects.
    void* foreign = contextOf(device, family.context == 10 ? 0 : 10);
    int onStack = 0;
    expectRefused(family, foreign, "another family's context object");
    expectRefused(family, device, "the device handle");
    expectRefused(family, reinterpret_cast<void*>(0x1234), "0x1234");
    expectRefused(family, &onStack, "a stack address");
    expectRefused(family, static_cast<char*>(object) + 8, "inside the object");

    // Handle values with the bits between the tag and the generation set.
    const auto withTagBits = [](void* value) {
      return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(value) | (uintptr_t{0xF} << 52));
    };
    EXPECT_EQ(family.call(withTagBits(handle)), kInvalid);
    void* forgedContext = nullptr;
    EXPECT_EQ(HAL(device_getContext)(withTagBits(device), family.context, 0, &forgedContext), kInvalid);
    EXPECT_EQ(forgedContext, nullptr);

    // The device session closes: the handle is refused for good and sends
    // nothing; its object is no longer a context object.
    closeDevice(device);
    const size_t requests = vqsim_requestLogSize();
    EXPECT_EQ(family.call(handle), kInvalid);
    EXPECT_EQ(vqsim_requestLogSize(), requests);
    expectRefused(family, object, "a context of a closed session");

    // A new session: the stale object stays refused until the new session
    // hands it out; the old handle stays refused even when the new object
    // takes the old address.
    void* next = openDevice(family, text);
    ASSERT_NE(next, nullptr);
    expectRefused(family, object, "a context of a closed session, with a new session open");
    void* renewed = contextOf(next, family.context);
    void* nextHandle = nullptr;
    ASSERT_EQ(family.open(renewed, &nextHandle), 0);
    EXPECT_NE(nextHandle, handle);
    EXPECT_NE(family.call(nextHandle), kInvalid);
    EXPECT_EQ(family.call(handle), kInvalid);
    closeDevice(next);
  }
}

// ---- at the process's end

// A host's exit handler registered before the library was loaded runs after
// the library's own end. On device sessions that the host opened before and
// never closed, it asks for every family's context, opens the family and
// makes its call: each answers as the same call did on sessions of their own
// before the end, except the LO families on the 8257 LO: the library's end
// closed its generator-driver session with the companion-LO map's entries,
// so their contexts, which would reach it, are refused. An RF-platform
// handle opened on the 8257 LO's session still reads the transceiver's
// sensor; the LO input power data, kept without a session, is written, read
// and deleted. Then the handler closes every session: their FPGA sessions
// and device files close, the LO's generator-driver session stays closed,
// and the handles are refused. The sanitized run sees any object that the
// library's end destroyed and a call still reached.

constexpr Companion kExitCompanions[] = {Companion::kNone, Companion::kLO8277, Companion::kLO8257};

// Families called at exit: the table above, and the LO families on the 8257
// LO (through the generator driver), all on one "ai/0" session: a second
// session on the same LO and session ID cannot open.
std::vector<Family> familiesAtExit() {
  std::vector<Family> families(std::begin(kFamilies), std::end(kFamilies));
  for (const Family& family : kFamilies) {
    if (family.context == 1 || family.context == 7 || family.context == 29) {
      Family onTheLO = family;
      onTheLO.companion = Companion::kLO8257;
      onTheLO.subsystem = "ai/0";
      families.push_back(onTheLO);
    }
  }
  return families;
}

size_t (*genrOpenSessionCount)() = nullptr;

struct AtExit {
  std::vector<Family> families;
  std::vector<int32_t> expected;                     // each family's answer before the end
  std::map<std::pair<std::string, Companion>, void*> devices;  // (subsystem, companion) -> session
  std::map<Companion, std::string> options;
  void* platform = nullptr;
  size_t files = 0;
};
AtExit gAtExit;

[[noreturn]] void failAtExit(int code, const char* what, const char* name, int32_t got, int32_t wanted) {
  std::fprintf(stderr, "at exit: %s of %s: %d, expected %d\n", what, name, got, wanted);
  std::fflush(stderr);
  _exit(code);
}

// Opens a session for each (subsystem, companion) the families ask for.
std::map<std::pair<std::string, Companion>, void*> openSessions(const AtExit& run) {
  std::map<std::pair<std::string, Companion>, void*> devices;
  for (const Family& family : run.families) {
    auto& device = devices[{family.subsystem, family.companion}];
    if (device == nullptr) {
      EXPECT_EQ(HAL(device_open)(run.options.at(family.companion).c_str(), family.subsystem, &device), 0)
          << family.name;
    }
  }
  return devices;
}

// Every family on those sessions: its context asked for, opened, called and
// closed. The answers, in table order; a failure to open is the answer.
std::vector<int32_t> callEveryFamily(const AtExit& run,
                                     const std::map<std::pair<std::string, Companion>, void*>& devices) {
  std::vector<int32_t> answers;
  for (const Family& family : run.families) {
    void* object = nullptr;
    const int32_t asked = HAL(device_getContext)(devices.at({family.subsystem, family.companion}), family.context,
                                                 0, &object);
    void* handle = nullptr;
    const int32_t opened = asked != 0 ? asked : object == nullptr ? -1 : family.open(object, &handle);
    answers.push_back(opened != 0 ? opened : family.call(handle));
    if (handle != nullptr) family.close(handle);
  }
  return answers;
}

void callAndCloseEveryFamilyAtExit() {
  AtExit& run = gAtExit;
  // The library's end closed the 8257 LO's generator-driver session.
  if (genrOpenSessionCount() != 0) failAtExit(39, "generator-driver sessions", "the 8257 LO", 1, 0);
  const std::vector<int32_t> answers = callEveryFamily(run, run.devices);
  for (size_t i = 0; i < answers.size(); ++i) {
    const int32_t wanted = run.families[i].companion == Companion::kLO8257 ? kInvalid : run.expected[i];
    if (answers[i] != wanted) failAtExit(40, "the call", run.families[i].name, answers[i], wanted);
  }
  // The LO input power data, kept in a partition file without a session:
  // written, read back and deleted.
  const double first[] = {1.0, 2.0};
  const double second[] = {3.0, 4.0};
  const int32_t written = HAL(vq8217_WriteLOInPowerDeviceData)(0x7A1B, "AE01", 1, 2.5, 1000, first, second, 2);
  if (written != 0) failAtExit(47, "a write", "the LO input power data", written, 0);
  int32_t exists = 0;
  double value = 0.0;
  int64_t integer = 0;
  double readFirst[2] = {};
  double readSecond[2] = {};
  uint64_t count = 0;
  const int32_t read = HAL(vq8217_ReadLOInPowerDeviceData)(0x7A1B, "AE01", 1, &exists, &value, &integer, readFirst,
                                                           readSecond, 2, &count);
  if (read != 0 || exists != 1 || value != 2.5 || integer != 1000 || count != 2 || readFirst[1] != 2.0 ||
      readSecond[0] != 3.0) {
    failAtExit(48, "a read", "the LO input power data", read, 0);
  }
  int32_t deleted = 0;
  if (HAL(vq8217_DeleteLOInPowerDeviceData)(0x7A1B, "AE01", 1, &deleted) != 0 || deleted != 1) _exit(49);
  double celsius = 0.0;
  const int32_t temperature = HAL(rfplat_getTemperature)(run.platform, "fpga", 0, &celsius);
  if (temperature != 0) failAtExit(41, "a temperature", "the 8257 LO's platform", temperature, 0);
  HAL(rfplat_close)(run.platform);
  // Handles of the families on a session, refused once it is closed.
  void* trig = nullptr;
  void* object = nullptr;
  void* aiSession = run.devices.at({"ai/0", Companion::kNone});
  if (HAL(device_getContext)(aiSession, 10, 0, &object) != 0 || HAL(trig_open)(nullptr, object, &trig) != 0) _exit(42);
  for (const auto& [key, device] : run.devices) HAL(device_close)(device);
  if (vqfpgasim_openSessionCount() != 0) failAtExit(43, "FPGA sessions", "every session", 0, 0);
  if (vqsim_openFileCount() != run.files) failAtExit(44, "open device files", "every session", 0, 0);
  if (genrOpenSessionCount() != 0) failAtExit(45, "generator-driver sessions", "the 8257 LO", 0, 0);
  const int32_t refused = HAL(trig_sendSoftwareTrigger)(trig, 1);
  if (refused != kInvalid) failAtExit(46, "a call", "a closed session's trigger", refused, kInvalid);
}

class FamilyHandlesAtExitChild : public vqtest::SimulatedHost {
 protected:
  void SetUp() override {
    if (!vqtest::inExitChild()) GTEST_SKIP() << "runs only in the child of the exit test";
    // The stand-ins first, so that they are still there when the handler
    // runs; the handler before the library.
    void* genr = dlopen(VQ_GENR_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(genr, nullptr) << dlerror();
    ASSERT_NE(dlopen(VQ_ROCO_LIBRARY, RTLD_NOW | RTLD_GLOBAL), nullptr) << dlerror();
    genrOpenSessionCount = reinterpret_cast<size_t (*)()>(dlsym(genr, "vqgenrsim_openSessionCount"));
    ASSERT_NE(genrOpenSessionCount, nullptr);
    ASSERT_EQ(std::atexit(&callAndCloseEveryFamilyAtExit), 0);
    vqtest::SimulatedHost::SetUp();
  }
};

TEST_F(FamilyHandlesAtExitChild, CallsAndClosesEveryFamilyFromAnExitHandlerRegisteredBeforeTheLoad) {
  AtExit& run = gAtExit;
  run.families = familiesAtExit();
  run.files = vqsim_openFileCount();
  for (const Companion companion : kExitCompanions) run.options[companion] = options(companion);
  // The answers before the end, on sessions of their own.
  auto before = openSessions(run);
  run.expected = callEveryFamily(run, before);
  for (const auto& [key, device] : before) HAL(device_close)(device);
  for (size_t i = 0; i < run.expected.size(); ++i) {
    EXPECT_NE(run.expected[i], kInvalid) << run.families[i].name;
  }
  ASSERT_EQ(genrOpenSessionCount(), 0u);
  // The sessions the host leaves open; the handler asks for their contexts.
  run.devices = openSessions(run);
  ASSERT_EQ(HAL(rfplat_open)(run.options.at(Companion::kLO8257).c_str(), nullptr, &run.platform), 0);
  ASSERT_GT(genrOpenSessionCount(), 0u);
  std::exit(::testing::Test::HasFailure() ? 3 : 0);
}

TEST(FamilyHandlesAtExit, EveryFamilyIsServedAndEverySessionClosesFromAnExitHandlerAfterTheLibrarysEnd) {
  vqtest::expectChildEndsCleanly(
      "FamilyHandlesAtExitChild.CallsAndClosesEveryFamilyFromAnExitHandlerRegisteredBeforeTheLoad");
}

}  // namespace
