// Every device context identifier asked for on "ai/0", "ao/0" and "none",
// without a companion module and with each one (auxiliary switch, 8277 LO,
// 8257 LO, and the switch with the 8257 LO), as a host asks for it: the
// answer is an object (the same one, without kernel traffic, when asked
// again), an empty text, the endpoint text, null, or the code of a failure.
// With the 8257 LO, which of the companions the configuration, list-mode and
// self-calibration objects reach.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sim/vqgenr/include/vqgenrsim.h"
#include "tests/lifecycle/SimulatedHost.h"
#include "vq8217hal_basecardconfig.h"
#include "vq8217hal_device.h"
#include "vq8217hal_listmode.h"
#include "vq8217hal_loconfig.h"
#include "vq8217hal_selfcal.h"
#include "vqsim_fifo.h"

namespace {

// Contexts whose families are still being wired, or whose simulated device
// is not set up for them yet: while a switch is false the walk skips its
// rows (where the table gives an object or a code); set it to check them.
constexpr bool kAcquisitionContextWired = true;        // 13, multi-record acquisition
constexpr bool kGenerationContextWired = true;         // 15, waveform generation
constexpr bool kSynchronizationContextWired = true;    // 19, Krel synchronization
constexpr bool kSelfCalibrationContextWired = true;    // 24, self-calibration
constexpr bool kSelfCalibrationWith8257Wired = true;   // 24 with the 8257 LO
constexpr bool kReservationContextWired = true;        // 28, reservation

constexpr int32_t kInvalidParameter = VQ8217HAL_ERROR_INVALID_PARAMETER;
constexpr int32_t kSoftwareFault = VQ8217HAL_ERROR_SOFTWARE_FAULT;

using vqtest::Companion;
using vqtest::nameOf;
constexpr Companion kCompanions[] = {Companion::kNone, Companion::kSwitch, Companion::kLO8277, Companion::kLO8257,
                                     Companion::kSwitchAndLO8257};
const char* const kSubsystems[] = {"ai/0", "ao/0", "none"};

enum class Kind { kObject, kNull, kEmptyText, kEndpointText, kCode };
struct Answer {
  Kind kind;
  int32_t code = 0;
};
constexpr Answer kObject{Kind::kObject};
constexpr Answer kNull{Kind::kNull};
constexpr Answer kEmpty{Kind::kEmptyText};
constexpr Answer kEndpoint{Kind::kEndpointText};
constexpr Answer fails(int32_t code) { return {Kind::kCode, code}; }

struct Row {
  uint32_t id;
  Answer ai, ao, none;
  const bool* wired = nullptr;  // null: wired on main
};

const Row kRows[] = {
    {0, kObject, kObject, fails(kInvalidParameter)},  // data path: its session takes "ai/" or "ao/" only
    {1, kObject, kObject, kObject},          // LO configuration, own direction
    {2, kObject, kObject, kObject},          // resampler
    {3, kObject, kObject, kObject},          // frequency shift
    {4, kObject, kObject, kObject},          // impairments
    {5, kObject, kObject, kObject},          // digital offset
    {6, kObject, kObject, kObject},          // equalizer
    {7, kObject, kObject, kObject},          // base card
    {8, kObject, kObject, kObject},          // RF configuration
    {9, kObject, kObject, kObject},          // digital gain ("none" is an acquisition-class session)
    {10, kObject, kObject, kObject},         // trigger
    {11, kEmpty, kEmpty, kEmpty},            // the empty text
    {12, kObject, kNull, kObject},           // calibration-input DSP
    {13, kObject, kNull, kObject, &kAcquisitionContextWired},
    {14, kNull, kObject, kNull},             // calibration-output DSP
    {15, kNull, kObject, kNull, &kGenerationContextWired},
    {16, kObject, kObject, kObject},         // IQ data trigger
    {17, kEndpoint, kEndpoint, kEndpoint},   // peer-to-peer endpoint text
    {18, kObject, kObject, kObject},         // IQ manipulation
    {19, kObject, kObject, kObject, &kSynchronizationContextWired},
    {20, kNull, kNull, kNull},
    {21, kNull, kEmpty, kNull},
    {22, kObject, kObject, kObject},         // list mode
    {23, kObject, kObject, kObject},         // timer
    {24, kObject, kObject, kObject, &kSelfCalibrationContextWired},
    {25, kObject, kObject, fails(kSoftwareFault)},  // routing: no subsystem name for "none"
    {26, kNull, kNull, kNull},
    {27, kNull, kNull, kNull},
    {28, kObject, kObject, fails(kSoftwareFault), &kReservationContextWired},
    {29, kObject, kObject, kObject},         // LO configuration, other direction
    {30, kNull, kNull, kNull},
    {31, kNull, kNull, kNull},
    {32, kObject, kObject, kObject},         // data access
    {33, kObject, kObject, kObject},         // digital offset without hardware
    {34, kNull, kNull, kNull},               // the 8277 LO's settings (below)
    {35, kNull, kNull, kNull},
    {36, kNull, kNull, kNull},
    {1000, kNull, kNull, kNull},
    {0xFFFFFFFFu, kNull, kNull, kNull},
};

// What the companion changes in a row's answer.
Answer answerWith(Companion companion, uint32_t id, Answer plain) {
  if (id == 34 && companion == Companion::kLO8277) return kObject;
  return plain;
}

// The generator driver's stand-in (the 8257 LO module's driver) as the
// library found it, and its calls, each without its driver session: "Commit"
// for "Commit s3".
void* generatorDriver() {
  static void* const handle = dlopen(VQ_GENR_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  return handle;
}
#define GENR(name) (*::vqtest::resolveIn<decltype(name)>(generatorDriver(), #name))

std::vector<std::string> driverCalls() {
  std::vector<std::string> calls;
  for (size_t i = 0; i < GENR(vqgenrsim_callLogSize)(); ++i) {
    char line[256] = {};
    EXPECT_EQ(GENR(vqgenrsim_callLogEntry)(i, line, sizeof line, nullptr), 0);
    std::string call = line;
    const size_t session = call.find(" s");
    if (session != std::string::npos) {
      const size_t end = call.find(' ', session + 1);
      call.erase(session, end == std::string::npos ? std::string::npos : end - session);
    }
    calls.push_back(call);
  }
  return calls;
}

// The devices (resource names) of the logged kernel requests, in order.
std::vector<std::string> requestDevices() {
  std::vector<std::string> devices;
  for (size_t i = 0; i < vqsim_requestLogSize(); ++i) {
    char name[64] = {};
    EXPECT_EQ(vqsim_requestLogDevice(i, name, sizeof name), 0);
    devices.emplace_back(name);
  }
  return devices;
}

void clearLogs() {
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  ASSERT_EQ(GENR(vqgenrsim_clearCallLog)(), 0);
}

class ContextWalk : public vqtest::SimulatedHost {
 protected:
  void TearDown() override {
    for (void* device : devices) HAL(device_close)(device);
    EXPECT_EQ(vqfpgasim_openSessionCount(), 0u);
  }

  void* open(const std::string& text, const char* subsystem) {
    void* device = nullptr;
    EXPECT_EQ(HAL(device_open)(text.c_str(), subsystem, &device), 0) << subsystem << " " << text;
    if (device != nullptr) devices.push_back(device);
    return device;
  }

  // Asks for the context and checks the answer; a built object is the same
  // on a second request, which sends no kernel request.
  void check(void* device, uint32_t id, uint32_t flag, Answer want, const std::string& where) {
    void* object = &object;
    const int32_t code = HAL(device_getContext)(device, id, flag, &object);
    switch (want.kind) {
      case Kind::kCode:
        EXPECT_EQ(code, want.code) << where;
        return;
      case Kind::kNull:
        EXPECT_EQ(code, 0) << where;
        EXPECT_EQ(object, nullptr) << where;
        return;
      case Kind::kEmptyText:
        ASSERT_EQ(code, 0) << where;
        ASSERT_NE(object, nullptr) << where;
        EXPECT_STREQ(static_cast<const char*>(object), "") << where;
        return;
      case Kind::kEndpointText:
        ASSERT_EQ(code, 0) << where;
        ASSERT_NE(object, nullptr) << where;
        EXPECT_NE(std::string(static_cast<const char*>(object)).find("\"endpoints\""), std::string::npos) << where;
        return;
      case Kind::kObject: {
        ASSERT_EQ(code, 0) << where;
        ASSERT_NE(object, nullptr) << where;
        const size_t requests = vqsim_requestLogSize();
        void* again = nullptr;
        EXPECT_EQ(HAL(device_getContext)(device, id, flag, &again), 0) << where;
        EXPECT_EQ(again, object) << where << ": built once";
        EXPECT_EQ(vqsim_requestLogSize(), requests) << where << ": a kept object costs no request";
        return;
      }
    }
  }

  // The context's object (asserted present) as the family's handle.
  template <class Open>
  void* handleOn(void* device, uint32_t id, Open open) {
    void* object = nullptr;
    EXPECT_EQ(HAL(device_getContext)(device, id, 0, &object), 0) << id;
    EXPECT_NE(object, nullptr) << id;
    void* handle = nullptr;
    EXPECT_EQ(open(nullptr, object, &handle), 0) << id;
    return handle;
  }

  std::vector<void*> devices;
};

TEST_F(ContextWalk, EveryContextOnEverySubsystemWithEachCompanion) {
  for (Companion companion : kCompanions) {
    resetSimulator();
    const std::string text = options(companion);
    for (size_t s = 0; s < std::size(kSubsystems); ++s) {
      void* device = open(text, kSubsystems[s]);
      ASSERT_NE(device, nullptr) << nameOf(companion) << " " << kSubsystems[s];
      for (const Row& row : kRows) {
        const Answer plain = s == 0 ? row.ai : s == 1 ? row.ao : row.none;
        const std::string where =
            std::string(kSubsystems[s]) + " with " + nameOf(companion) + ", context " + std::to_string(row.id);
        const bool with8257 = companion == Companion::kLO8257 || companion == Companion::kSwitchAndLO8257;
        const bool pending = (row.wired != nullptr && !*row.wired) ||
                             (row.id == 24 && with8257 && !kSelfCalibrationWith8257Wired);
        if (pending && plain.kind != Kind::kNull) {
          continue;
        }
        check(device, row.id, 0, answerWith(companion, row.id, plain), where);
      }
      HAL(device_close)(device);
      devices.pop_back();
    }
  }
}

TEST_F(ContextWalk, TheFlagIsRefusedExceptWhereAGenerationSessionReadsIt) {
  const std::string text = options(Companion::kNone);
  for (const char* subsystem : {"ai/0", "none"}) {
    void* device = open(text, subsystem);
    for (uint32_t id : {0u, 9u, 11u, 12u, 13u, 17u, 32u, 35u}) {
      check(device, id, 1, fails(kInvalidParameter), std::string(subsystem) + " flag 1, context " + std::to_string(id));
    }
  }
  void* generation = open(text, "ao/0");
  for (uint32_t id : {0u, 11u, 17u, 32u, 35u}) {
    check(generation, id, 1, fails(kInvalidParameter), "ao/0 flag 1, context " + std::to_string(id));
  }
  check(generation, 9, 2, fails(kInvalidParameter), "ao/0 flag 2, context 9");
  check(generation, 14, 1, kObject, "ao/0 flag 1, context 14");
  check(generation, 21, 1, kEmpty, "ao/0 flag 1, context 21");
  // Digital-gain blocks 0 and 1 are two objects; the two offsets (5 and 33) too.
  void* block0 = nullptr;
  void* block1 = nullptr;
  ASSERT_EQ(HAL(device_getContext)(generation, 9, 0, &block0), 0);
  ASSERT_EQ(HAL(device_getContext)(generation, 9, 1, &block1), 0);
  EXPECT_NE(block0, nullptr);
  EXPECT_NE(block1, nullptr);
  EXPECT_NE(block0, block1);
  void* offset = nullptr;
  void* defaultOffset = nullptr;
  ASSERT_EQ(HAL(device_getContext)(generation, 5, 0, &offset), 0);
  ASSERT_EQ(HAL(device_getContext)(generation, 33, 0, &defaultOffset), 0);
  EXPECT_NE(offset, defaultOffset);
}

// With the switch and the 8257 LO together, the switch decides the LO
// configuration: a dispatch over the transceiver and the switch, word 12
// going to the switch and nothing to the LO module's driver. The
// base card and self-calibration do not look at the switch: they still
// dispatch to the 8257 module first, then to the transceiver.
TEST_F(ContextWalk, WithTheSwitchAndThe8257LOTheSwitchTakesTheLOConfigurationAndTheModuleTheRest) {
  void* device = open(options(Companion::kSwitchAndLO8257), "ai/0");
  ASSERT_NE(device, nullptr);

  void* lo = handleOn(device, 1, HAL(LOConfigV1_open));
  clearLogs();
  const int32_t words[2] = {3, 12};
  EXPECT_EQ(HAL(LOConfigV1_sendMessage)(lo, words, 2, 1), 0);
  EXPECT_EQ(requestDevices(), (std::vector<std::string>{"vqsw0", resourceName}));
  EXPECT_TRUE(driverCalls().empty());
  HAL(LOConfigV1_close)(lo);

  void* card = handleOn(device, 7, HAL(BasecardConfigV1_open));
  clearLogs();
  const BasecardReferenceClock clock{0, 6, 10000000.0};
  EXPECT_EQ(HAL(BasecardConfigV1_setReferenceClockSource)(card, 0, 5, &clock), 0);
  EXPECT_EQ(driverCalls(), std::vector<std::string>{"SetAttributeViString 1150001 OnboardClock"});
  EXPECT_EQ(requestDevices(), std::vector<std::string>{resourceName});
  HAL(BasecardConfigV1_close)(card);

  // The transceiver's calibration library ("pid" 0x6B96), loaded by path so
  // that the library finds it by name.
  ASSERT_NE(dlopen(VQ_SELFCAL_STANDINS "/vqtrxgroupbselfcal.so", RTLD_NOW | RTLD_GLOBAL), nullptr) << dlerror();
  void* selfcal = handleOn(device, 24, HAL(selfcal_open));
  clearLogs();
  EXPECT_EQ(HAL(selfcal_selfCalibrate)(selfcal, "OnboardClock"), 0);
  const std::vector<std::string> calibration = {"SetAttributeViBoolean 1250004 0", "Commit", "SelfCal"};
  const std::vector<std::string> calls = driverCalls();
  ASSERT_GE(calls.size(), calibration.size());
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 3), calibration);
  HAL(selfcal_close)(selfcal);
}

// With the 8257 LO list mode is the null object (traits: value 1, flag
// true; a session over the list FIFO gives 5000), but the transceiver's
// list FIFO is still looked up and its list-mode block opened, by the path
// 2401/0, 2404/0 of "ai/0", before the null object takes the session's place.
TEST_F(ContextWalk, With8257LOListModeOpensTheTransceiversBlockBeforeTheNullObjectReplacesIt) {
  ASSERT_EQ(vqsim_fifoDeclare("list mode.acq.fifo 0", 6, VQSIM_FIFO_HOST_TO_TARGET, 8), 0);
  void* device = open(options(Companion::kLO8257), "ai/0");
  ASSERT_NE(device, nullptr);
  clearLogs();
  void* object = nullptr;
  ASSERT_EQ(HAL(device_getContext)(device, 22, 0, &object), 0);
  ASSERT_NE(object, nullptr);
  size_t opened = 0;
  for (size_t i = 0; i < vqsim_requestLogSize(); ++i) {
    uint32_t code = 0;
    ASSERT_EQ(vqsim_requestLogEntry(i, &code, nullptr, 0, nullptr, nullptr), 0);
    if (code != 0x00205203) continue;
    ++opened;
    EXPECT_EQ(requestDevices()[i], resourceName);
    uint8_t ids[16] = {};
    size_t size = 0;
    ASSERT_EQ(vqsim_requestLogPointee(i, "ids", ids, sizeof ids, &size), 0);
    const uint8_t path[8] = {0x61, 0x09, 0, 0, 0x64, 0x09, 0, 0};  // 2401/0, 2404/0
    EXPECT_EQ(size, sizeof path);
    EXPECT_EQ(std::memcmp(ids, path, sizeof path), 0);
  }
  EXPECT_EQ(opened, 1u);
  EXPECT_TRUE(driverCalls().empty());

  void* list = nullptr;
  ASSERT_EQ(HAL(listmode_open)(nullptr, object, &list), 0);
  ListModeTraits traits{};
  ASSERT_EQ(HAL(listmode_getTraits)(list, &traits), 0);
  EXPECT_EQ(traits.limit, 1);
  EXPECT_EQ(traits.isPresent, 1u);
  HAL(listmode_close)(list);
}

}  // namespace
