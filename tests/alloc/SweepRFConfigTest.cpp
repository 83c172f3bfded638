// The RF, LO and base-card configuration families under allocation failure,
// and under refusals of one device's driver part-way through a dispatch that
// acts on two: with the switch module (the RF and LO dispatches split items
// and message words between the transceiver and the module), and with the
// 8257 LO module (the LO and base-card dispatches drive the module through
// the generator driver's stand-in). Also the LO-input-power device data and
// the LO daisy-chain alignment. Every call answers success or -52000, made
// again it gives what the steps done before the failure leave for it, and
// once the device session is closed no driver session, companion-LO entry
// or library memory is left; a replay on a fresh session sends each device
// what it sends on the state the run's steps left (with the run's session
// closed, what it sends after a run without a failure).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sim/vqgenr/include/vqgenrsim.h"
#include "tests/alloc/Sweep.h"
#include "vq8217hal_basecardconfig.h"
#include "vq8217hal_device.h"
#include "vq8217hal_loconfig.h"
#include "vq8217hal_loinpower.h"
#include "vq8217hal_rfconfig.h"
#include "vq8217hal_selfcal.h"
#include "vqsim.h"
#include "vqsim_cfg.h"

namespace {

using namespace vqtest::sweep;

constexpr const char* kRFSwitchName = "sweepSwitch";
constexpr const char* kModule57Name = "sweep57";
constexpr uint32_t kRFMessage = 0xC0205701;
constexpr uint32_t kRFGains = 0xC0205704;
constexpr uint32_t kLOMessage = 0xC0205601;
constexpr uint32_t kLOReservableSwitches = 0xC0205618;
constexpr int32_t kUnreadableItem = -1074097903;

// The generator driver's stand-in, which the fixture loaded by path.
struct Genr {
  decltype(&vqgenrsim_reset) reset = nullptr;
  decltype(&vqgenrsim_failCall) failCall = nullptr;
  decltype(&vqgenrsim_callLogSize) callLogSize = nullptr;
  decltype(&vqgenrsim_callLogEntry) callLogEntry = nullptr;
  decltype(&vqgenrsim_clearCallLog) clearCallLog = nullptr;
  decltype(&vqgenrsim_openSessionCount) openSessionCount = nullptr;

  static const Genr& get() {
    static const Genr genr = [] {
      Genr bound;
      void* library = dlopen(VQ_GENR_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
      const auto bind = [&](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(library, name));
      };
      bind(bound.reset, "vqgenrsim_reset");
      bind(bound.failCall, "vqgenrsim_failCall");
      bind(bound.callLogSize, "vqgenrsim_callLogSize");
      bind(bound.callLogEntry, "vqgenrsim_callLogEntry");
      bind(bound.clearCallLog, "vqgenrsim_clearCallLog");
      bind(bound.openSessionCount, "vqgenrsim_openSessionCount");
      return bound;
    }();
    return genr;
  }
  bool ready() const { return openSessionCount != nullptr && failCall != nullptr; }
  // The calls since the log was cleared, one per line.
  std::string lines() const {
    std::string text;
    for (size_t i = 0; i < callLogSize(); ++i) {
      char line[512] = {};
      EXPECT_EQ(callLogEntry(i, line, sizeof line, nullptr), 0);
      text += std::string(line) + "\n";
    }
    return text;
  }
};

// The requests logged since the log was cleared: device and code, one per line.
std::string requestsByDevice() {
  std::string text;
  for (size_t i = 0; i < vqsim_requestLogSize(); ++i) {
    uint32_t code = 0;
    char device[64] = {};
    EXPECT_EQ(vqsim_requestLogEntry(i, &code, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(vqsim_requestLogDevice(i, device, sizeof device), 0);
    char line[96];
    std::snprintf(line, sizeof line, "%s %08X\n", device, code);
    text += line;
  }
  return text;
}

size_t requestsWithCode(uint32_t wanted) {
  size_t count = 0;
  for (size_t i = 0; i < vqsim_requestLogSize(); ++i) {
    uint32_t code = 0;
    EXPECT_EQ(vqsim_requestLogEntry(i, &code, nullptr, 0, nullptr, nullptr), 0);
    count += code == wanted ? 1 : 0;
  }
  return count;
}

// The next request with that code answers as usual, the one after it with
// the status alone (a status-only output block): refused, changing nothing.
void refuseSecond(uint32_t code, int32_t status, size_t outSize = 4) {
  std::vector<uint8_t> block(outSize, 0);
  std::memcpy(block.data(), &status, sizeof status);
  ASSERT_EQ(vqsim_queueReplyWithPointees(code, nullptr, 0, nullptr, 0), 0);
  ASSERT_EQ(vqsim_queueReply(code, block.data(), block.size()), 0);
}

// A call run through `succeeds`, by name.
struct Step {
  const char* name;
  std::function<int32_t()> call;
};

class RFConfigAllocationSweep : public AllocationSweep {
 protected:
  // The options with the switch module (added at each sequence's start:
  // the sweep's first run starts on a reset simulator).
  std::string withSwitch() {
    char members[2048] = {};
    const int32_t added = vqsim_addCompanion(VQSIM_COMPANION_AUX_SWITCH, kRFSwitchName, 10, members, sizeof members);
    if (added == 0) switchMembers_ = members;
    EXPECT_TRUE(added == 0 || added == -EEXIST) << added;
    return options.substr(0, options.size() - 1) + ", " + switchMembers_ + "}";
  }
  // The options with the 8257 LO module, driven through the generator driver.
  std::string with8257() const {
    return options.substr(0, options.size() - 1) + ", \"lo\": {\"resourceName\": \"" + kModule57Name +
           "\", \"pid\": \"27457\"}}";
  }

  template <class Open>
  static void* familyHandle(Open open, void* device, uint32_t context) {
    void* object = contextOf(device, context);
    void* handle = nullptr;
    if (object != nullptr) {
      EXPECT_EQ(open(nullptr, object, &handle), 0);
    }
    return handle;
  }
  static void* contextOf(void* device, uint32_t id) {
    void* object = nullptr;
    succeeds("device_getContext", [&] { return HAL(device_getContext)(device, id, 0, &object); });
    return object;
  }

  static void runAll(const std::vector<Step>& steps) {
    for (const Step& step : steps) succeeds(step.name, step.call);
  }

  std::string switchMembers_;
};

// Items and records the sequences send.
struct Records {
  RFConfigItem rfSwitches[2] = {{1, 2, 3, 0}, {2, 1, 210, 0}};
  // Two for the transceiver, two for the switch module (type 1 or 128, index 200 or more).
  RFConfigItem rfGains[4] = {{10, 1, 200, 0}, {11, 2, 200, 0}, {12, 128, 255, 0}, {13, 1, 199, 0}};
  RFConfigItem rfFilter = {56, 5, 1, 0};
  RFConfigItem mixer = {7, 9, 0, 0};
  uint32_t mixerData[2] = {1, 2};
  RFConfigPair pairs[2] = {{1, 2}, {3, 4}};
  uint32_t auxFirst[2] = {5, 6};
  uint32_t auxSecond[2] = {7, 8};
  RFCommonModeAuxSetting aux{auxFirst, auxSecond, 2, 4, 1};
  RFCalSynthConfiguration calSynth{3, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  RFSettlingItem rfSettling[3] = {{1, 2, 1, 200, 0}, {3, 4, 5, 0, 0}, {5, 6, 128, 201, 0}};
  uint8_t lockItems[16] = {1, 2, 3, 4};
  RFPowerProtectionConfiguration protection{1, 2, 3, 0, 4};
  RFComponentId component{1, 2};
  uint32_t samples[4] = {};
  int32_t ids[3] = {1, 2, 3};
  int32_t results[3] = {};
  RFStatusContext rfContext[3] = {};
  LOStatusContext loContext[3] = {};
  double meter = 0;
  bool flag = false;
  LOSynthConfiguration synth{1, 2, 3, 0, 0.00062, 4, 5, 6, 7, 7, 0, 2.5e9};
  LOConfigPair loPairs[1] = {{1, 2}};
  // One item for the transceiver, one for the switch module.
  LOConfigItem loItems[2] = {{1, 2, 3, 0}, {4, 1, 200, 0}};
  LOSelfCalResult selfCal{};
  LOEnableSelector enable{1, 2, 0};
  uint32_t loSession = 0;
  BasecardReferenceClock clock{1, 0, 10e6};
  BasecardGainItem bcGains[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
  BasecardAdcFullScale fullScale{1.5, 1, 2};
  BasecardAdcInputBufferCurrents currents{{20, 40, 60, 80}, 1, 2};
  BasecardSettlingItem settle{100000, 100000, 0x1000, 22};
  uint32_t lockMessage[2] = {7, 0};
};

// Every RF configuration call; the gains and settling items split between
// the transceiver and the switch module.
std::vector<Step> rfSteps(void* rf, uint32_t pathIndex, Records& r) {
  // A filter value of the path's table.
  r.rfFilter.value = pathIndex == 0 ? 56 : 48;
  return {
      {"RFConfigV1_sendMessage", [=, &r] { return HAL(RFConfigV1_sendMessage)(rf, r.lockItems, 4, 5); }},
      {"RFConfigV1_setSwitches", [=, &r] { return HAL(RFConfigV1_setSwitches)(rf, r.rfSwitches, 2); }},
      {"RFConfigV1_setReservableSwitches",
       [=, &r] { return HAL(RFConfigV1_setReservableSwitches)(rf, r.rfSwitches, 2, 7); }},
      {"RFConfigV1_setFilters", [=, &r] { return HAL(RFConfigV1_setFilters)(rf, &r.rfFilter, 1); }},
      {"RFConfigV1_setGains", [=, &r] { return HAL(RFConfigV1_setGains)(rf, r.rfGains, 4); }},
      {"RFConfigV1_setMixerConfiguration",
       [=, &r] { return HAL(RFConfigV1_setMixerConfiguration)(rf, &r.mixer, r.mixerData, 2, r.pairs, 2); }},
      {"RFConfigV1_setCommonModeDACs", [=, &r] { return HAL(RFConfigV1_setCommonModeDACs)(rf, r.rfSwitches, 2); }},
      {"RFConfigV1_setCommonModeAuxSetting",
       [=, &r] { return HAL(RFConfigV1_setCommonModeAuxSetting)(rf, &r.aux, 1); }},
      {"RFConfigV1_setCalSynthConfiguration",
       [=, &r] { return HAL(RFConfigV1_setCalSynthConfiguration)(rf, &r.calSynth, r.pairs, 2); }},
      {"RFConfigV1_setSettlingAfterIO", [=, &r] { return HAL(RFConfigV1_setSettlingAfterIO)(rf, r.rfSettling, 3); }},
      {"RFConfigV1_setSettlingAfterLock",
       [=, &r] { return HAL(RFConfigV1_setSettlingAfterLock)(rf, r.lockItems, 1); }},
      {"RFConfigV1_isSettled", [=, &r] { return HAL(RFConfigV1_isSettled)(rf, 0, &r.flag); }},
      {"RFConfigV1_waitUntilSettled", [=] { return HAL(RFConfigV1_waitUntilSettled)(rf, 0, 100); }},
      {"RFConfigV1_checkStatus", [=, &r] { return HAL(RFConfigV1_checkStatus)(rf, r.ids, 3, 12, r.results); }},
      {"RFConfigV1_checkStatusWithContext",
       [=, &r] { return HAL(RFConfigV1_checkStatusWithContext)(rf, r.ids, 3, 12, r.results, 72, r.rfContext); }},
      {"RFConfigV1_setPowerProtectionConfiguration",
       [=, &r] { return HAL(RFConfigV1_setPowerProtectionConfiguration)(rf, &r.protection); }},
      {"RFConfigV1_readPowerMeterValue", [=, &r] { return HAL(RFConfigV1_readPowerMeterValue)(rf, 1, &r.meter); }},
      {"RFConfigV1_getSamples",
       [=, &r] { return HAL(RFConfigV1_getSamples)(rf, 1, &r.component, r.samples, 4); }},
  };
}

// Every LO configuration call of the LO with that index (its filter table's
// values); the message words and reservable switches split with a companion.
std::vector<Step> loSteps(void* lo, uint32_t loIndex, Records& r) {
  static const LOConfigItem kFilters[2] = {{5, 3, 1, 0}, {7, 3, 1, 0}};
  static const int32_t kWords[4] = {3, 12, 9, 12};
  const LOConfigItem* filter = &kFilters[loIndex];
  return {
      {"LOConfigV1_setSynthConfiguration",
       [=, &r] { return HAL(LOConfigV1_setSynthConfiguration)(lo, 0, &r.synth, r.loPairs, 1); }},
      {"LOConfigV1_setSynthOutputEnable", [=] { return HAL(LOConfigV1_setSynthOutputEnable)(lo, 0, true); }},
      {"LOConfigV1_sendMessage", [=] { return HAL(LOConfigV1_sendMessage)(lo, kWords, 4, 1); }},
      {"LOConfigV1_setSwitches", [=, &r] { return HAL(LOConfigV1_setSwitches)(lo, r.loItems, 2); }},
      {"LOConfigV1_setReservableSwitches",
       [=, &r] { return HAL(LOConfigV1_setReservableSwitches)(lo, r.loItems, 2, 5); }},
      {"LOConfigV1_setFilters", [=] { return HAL(LOConfigV1_setFilters)(lo, filter, 1); }},
      {"LOConfigV1_setReservableFilters", [=] { return HAL(LOConfigV1_setReservableFilters)(lo, filter, 1, 5); }},
      {"LOConfigV1_setGains", [=, &r] { return HAL(LOConfigV1_setGains)(lo, r.loItems, 2); }},
      {"LOConfigV1_setSettlingAfterIO", [=, &r] { return HAL(LOConfigV1_setSettlingAfterIO)(lo, r.lockItems, 1); }},
      {"LOConfigV1_setSettlingAfterLock",
       [=, &r] { return HAL(LOConfigV1_setSettlingAfterLock)(lo, r.lockItems, 1); }},
      {"LOConfigV1_isSettled", [=, &r] { return HAL(LOConfigV1_isSettled)(lo, 0, &r.flag); }},
      {"LOConfigV1_waitUntilSettled", [=] { return HAL(LOConfigV1_waitUntilSettled)(lo, 0, 100); }},
      {"LOConfigV1_readSynthSelfCalResult",
       [=, &r] { return HAL(LOConfigV1_readSynthSelfCalResult)(lo, 0, &r.selfCal); }},
      {"LOConfigV1_setEnable", [=, &r] { return HAL(LOConfigV1_setEnable)(lo, &r.enable, true); }},
      {"LOConfigV1_readPowerMeterValue", [=, &r] { return HAL(LOConfigV1_readPowerMeterValue)(lo, 1, &r.meter); }},
      {"LOConfigV1_checkStatus", [=, &r] { return HAL(LOConfigV1_checkStatus)(lo, r.ids, 3, 12, r.results); }},
      {"LOConfigV1_checkStatusWithContext",
       [=, &r] { return HAL(LOConfigV1_checkStatusWithContext)(lo, r.ids, 3, 12, r.results, 72, r.loContext); }},
      {"LOConfigV1_reserveSwitch", [=, &r] { return HAL(LOConfigV1_reserveSwitch)(lo, 3, true, &r.flag); }},
      {"LOConfigV1_releaseSwitch", [=, &r] { return HAL(LOConfigV1_releaseSwitch)(lo, 3, true, &r.flag); }},
      {"LOConfigV1_getLOControlViSession", [=, &r] { return HAL(LOConfigV1_getLOControlViSession)(lo, &r.loSession); }},
  };
}

// Every base-card call; with an LO module the reference clock and the
// messages reach the module as well.
std::vector<Step> basecardSteps(void* bc, Records& r) {
  return {
      {"BasecardConfigV1_setReferenceClockSource",
       [=, &r] { return HAL(BasecardConfigV1_setReferenceClockSource)(bc, 0, 0, &r.clock); }},
      {"BasecardConfigV1_setReferenceClockOutputEnable",
       [=] { return HAL(BasecardConfigV1_setReferenceClockOutputEnable)(bc, 0, 0, true); }},
      {"BasecardConfigV1_setGains", [=, &r] { return HAL(BasecardConfigV1_setGains)(bc, r.bcGains, 2); }},
      {"BasecardConfigV1_setSettlingAfterLock",
       [=, &r] { return HAL(BasecardConfigV1_setSettlingAfterLock)(bc, &r.settle, 1); }},
      {"BasecardConfigV1_sendMessage", [=, &r] { return HAL(BasecardConfigV1_sendMessage)(bc, r.lockMessage, 2, 1); }},
      {"BasecardConfigV1_checkStatus",
       [=, &r] { return HAL(BasecardConfigV1_checkStatus)(bc, r.ids, 1, 4, r.results); }},
      {"BasecardConfigV1_setAdcFullScale", [=, &r] { return HAL(BasecardConfigV1_setAdcFullScale)(bc, &r.fullScale); }},
      {"BasecardConfigV1_setAdcInputBufferCurrents",
       [=, &r] { return HAL(BasecardConfigV1_setAdcInputBufferCurrents)(bc, &r.currents); }},
      {"BasecardConfigV1_setSettlingAfterIO",
       [=, &r] { return HAL(BasecardConfigV1_setSettlingAfterIO)(bc, &r.settle, 1); }},
  };
}

// With the switch module: the transceiver's and the module's RF
// configuration, both LOs (each a dispatch with the module's LO
// configuration) and the base card.
// The calls that send one item record each (the common-mode DACs, one
// request per item, and a mixer configuration without pairs) copy the item
// and send it: they allocate nothing, so the library's running out of
// memory does not keep them from the driver.
TEST_F(RFConfigAllocationSweep, OneItemRecordsAreSentWithoutAnAllocation) {
  void* device = openDevice("ai/0");
  ASSERT_NE(device, nullptr);
  void* rf = familyHandle(HAL(RFConfigV1_open), device, DEVICE_CONTEXT_RF_CONFIG);
  ASSERT_NE(rf, nullptr);
  Records r;
  const struct {
    const char* name;
    uint32_t code;
    size_t requests;
    std::function<int32_t()> call;
  } calls[] = {
      {"RFConfigV1_setCommonModeDACs", 0xC0205706, 2,
       [&] { return HAL(RFConfigV1_setCommonModeDACs)(rf, r.rfSwitches, 2); }},
      {"RFConfigV1_setMixerConfiguration", 0xC0205705, 1,
       [&] { return HAL(RFConfigV1_setMixerConfiguration)(rf, &r.mixer, r.mixerData, 2, nullptr, 0); }},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.name);
    forgetSimulatorLogs();
    alloc::failAt(1, alloc::Scope::kLibrary);
    const int32_t code = c.call();
    const bool allocated = alloc::fired();
    alloc::disarm();
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(allocated);
    EXPECT_EQ(requestsWithCode(c.code), c.requests);
  }
  HAL(RFConfigV1_close)(rf);
  HAL(device_close)(device);
}

TEST_F(RFConfigAllocationSweep, ConfigurationWithTheSwitchModule) {
  Plan plan;
  plan.stride = 3;
  plan.dense = 400;
  // What each device is sent for the split calls on a fresh session, and
  // what the switch module's configuration keeps.
  plan.replay = [&] {
    const std::string sessionOptions = withSwitch();
    void* device = nullptr;
    EXPECT_EQ(HAL(device_open)(sessionOptions.c_str(), "ai/0", &device), 0);
    if (device == nullptr) return std::string("no device");
    Records r;
    void* rf = familyHandle(HAL(RFConfigV1_open), device, DEVICE_CONTEXT_RF_CONFIG);
    void* lo = familyHandle(HAL(LOConfigV1_open), device, DEVICE_CONTEXT_LO_CONFIG);
    EXPECT_EQ(vqsim_clearRequestLog(), 0);
    const int32_t words[3] = {3, 12, 9};
    EXPECT_EQ(HAL(RFConfigV1_setGains)(rf, r.rfGains, 4), 0);
    EXPECT_EQ(HAL(RFConfigV1_setSettlingAfterIO)(rf, r.rfSettling, 3), 0);
    EXPECT_EQ(HAL(RFConfigV1_sendMessage)(rf, r.lockItems, 4, 1), 0);
    EXPECT_EQ(HAL(LOConfigV1_sendMessage)(lo, words, 3, 1), 0);
    EXPECT_EQ(HAL(LOConfigV1_setReservableSwitches)(lo, r.loItems, 2, 5), 0);
    std::string text = requestsByDevice();
    uint8_t record[16] = {};
    size_t size = 0;
    const int32_t found = vqsim_cfgRecord(kRFSwitchName, VQSIM_CFG_RF, "setGains", VQSIM_CFG_COMPONENT(128, 255),
                                          record, sizeof record, &size);
    text += "switch gain record " + std::to_string(found) + " " + std::to_string(size);
    HAL(RFConfigV1_close)(rf);
    HAL(LOConfigV1_close)(lo);
    HAL(device_close)(device);
    return text;
  };
  sweep(
      "configuration with the switch module",
      [&] {
        const std::string sessionOptions = withSwitch();
        void* device = nullptr;
        succeeds("device_open", [&] { return HAL(device_open)(sessionOptions.c_str(), "ai/0", &device); });
        if (device == nullptr) return;
        Records r;
        void* rf = familyHandle(HAL(RFConfigV1_open), device, DEVICE_CONTEXT_RF_CONFIG);
        if (rf != nullptr) runAll(rfSteps(rf, 0, r));
        void* own = familyHandle(HAL(LOConfigV1_open), device, DEVICE_CONTEXT_LO_CONFIG);
        if (own != nullptr) runAll(loSteps(own, 0, r));
        void* other = familyHandle(HAL(LOConfigV1_open), device, DEVICE_CONTEXT_OTHER_LO_CONFIG);
        if (other != nullptr) runAll(loSteps(other, 1, r));
        void* bc = familyHandle(HAL(BasecardConfigV1_open), device, DEVICE_CONTEXT_BASECARD_CONFIG);
        if (bc != nullptr) runAll(basecardSteps(bc, r));
        HAL(RFConfigV1_close)(rf);
        HAL(LOConfigV1_close)(own);
        HAL(LOConfigV1_close)(other);
        HAL(BasecardConfigV1_close)(bc);
        HAL(device_close)(device);
      },
      plan);
}

// With the 8257 LO module: the device session opens and registers a driver
// session; its LO and base-card configurations act on the module through it
// (frequency, output, settling, messages, the reference clock, status).
// Every open refused for memory leaves no driver session and no
// companion-LO entry (the next open under the same key succeeds); once the
// device session is closed its driver session is closed.
TEST_F(RFConfigAllocationSweep, ConfigurationWithThe8257LOModule) {
  const Genr& genr = Genr::get();
  ASSERT_TRUE(genr.ready());
  const std::string sessionOptions = with8257();
  const auto moduleSteps = [](void* lo, void* bc, Records& r) {
    static const int32_t kCommit[2] = {3, 9};
    static const int32_t kModule[1] = {9};
    static const int32_t kMixed[3] = {1, 9, 2};
    static const uint32_t kZero[1] = {0};
    static const BasecardReferenceClock kDeviceFirst{3, 0, 10e6};
    static const BasecardReferenceClock kOnboard{4, 0, 10e6};
    return std::vector<Step>{
        {"LOConfigV1_setSynthConfiguration",
         [=, &r] { return HAL(LOConfigV1_setSynthConfiguration)(lo, 9, &r.synth, nullptr, 0); }},
        {"LOConfigV1_setSynthOutputEnable", [=] { return HAL(LOConfigV1_setSynthOutputEnable)(lo, 9, true); }},
        {"LOConfigV1_setSettling", [=] { return HAL(LOConfigV1_setSettling)(lo, 1, 2.5); }},
        {"LOConfigV1_sendMessage", [=] { return HAL(LOConfigV1_sendMessage)(lo, kCommit, 2, 1); }},
        {"LOConfigV1_sendMessage", [=] { return HAL(LOConfigV1_sendMessage)(lo, kModule, 1, 2); }},
        {"LOConfigV1_waitUntilSettled", [=] { return HAL(LOConfigV1_waitUntilSettled)(lo, 0, 100); }},
        {"LOConfigV1_checkStatus", [=, &r] { return HAL(LOConfigV1_checkStatus)(lo, kMixed, 3, 12, r.results); }},
        {"LOConfigV1_checkStatusWithContext",
         [=, &r] {
           return HAL(LOConfigV1_checkStatusWithContext)(lo, kMixed, 3, 12, r.results, 72, r.loContext);
         }},
        {"LOConfigV1_sendMessage", [=] { return HAL(LOConfigV1_sendMessage)(lo, kModule, 1, 3); }},
        {"LOConfigV1_sendMessage", [=] { return HAL(LOConfigV1_sendMessage)(lo, kModule, 1, 10); }},
        {"BasecardConfigV1_setReferenceClockSource",
         [=] { return HAL(BasecardConfigV1_setReferenceClockSource)(bc, 0, 0, &kDeviceFirst); }},
        {"BasecardConfigV1_sendMessage",
         [=, &r] { return HAL(BasecardConfigV1_sendMessage)(bc, r.lockMessage, 2, 1); }},
        {"BasecardConfigV1_sendMessage", [=] { return HAL(BasecardConfigV1_sendMessage)(bc, kZero, 1, 2); }},
        {"BasecardConfigV1_sendMessage", [=] { return HAL(BasecardConfigV1_sendMessage)(bc, nullptr, 0, 3); }},
        {"BasecardConfigV1_setReferenceClockSource",
         [=] { return HAL(BasecardConfigV1_setReferenceClockSource)(bc, 0, 0, &kOnboard); }},
    };
  };
  Plan plan;
  plan.stride = 3;
  plan.dense = 300;
  plan.afterEach = [&] { EXPECT_EQ(genr.openSessionCount(), 0u) << "a driver session was left open"; };
  // A fresh session under the same key (an entry left behind would refuse
  // it): what the driver is asked, in order.
  plan.replay = [&] {
    std::string text = "open driver sessions " + std::to_string(genr.openSessionCount()) + "\n";
    genr.reset();
    void* device = nullptr;
    const int32_t opened = HAL(device_open)(sessionOptions.c_str(), "ao/0", &device);
    text += "device_open " + std::to_string(opened) + "\n";
    if (device == nullptr) return text;
    Records r;
    void* lo = nullptr;
    void* bc = nullptr;
    void* object = nullptr;
    EXPECT_EQ(HAL(device_getContext)(device, DEVICE_CONTEXT_LO_CONFIG, 0, &object), 0);
    EXPECT_EQ(HAL(LOConfigV1_open)(nullptr, object, &lo), 0);
    EXPECT_EQ(HAL(device_getContext)(device, DEVICE_CONTEXT_BASECARD_CONFIG, 0, &object), 0);
    EXPECT_EQ(HAL(BasecardConfigV1_open)(nullptr, object, &bc), 0);
    for (const Step& step : moduleSteps(lo, bc, r)) {
      if (std::strcmp(step.name, "LOConfigV1_waitUntilSettled") == 0) continue;  // the time left varies
      text += std::string(step.name) + " " + std::to_string(step.call()) + "\n";
    }
    HAL(device_close)(device);
    return text + genr.lines();
  };
  sweep(
      "configuration with the 8257 LO module",
      [&] {
        void* device = nullptr;
        if (!succeeds("device_open", [&] { return HAL(device_open)(sessionOptions.c_str(), "ao/0", &device); },
                      [&] { EXPECT_EQ(genr.openSessionCount(), 0u) << "a refused open left a driver session"; })) {
          return;
        }
        Records r;
        void* lo = familyHandle(HAL(LOConfigV1_open), device, DEVICE_CONTEXT_LO_CONFIG);
        void* bc = familyHandle(HAL(BasecardConfigV1_open), device, DEVICE_CONTEXT_BASECARD_CONFIG);
        if (lo != nullptr && bc != nullptr) {
          runAll(moduleSteps(lo, bc, r));
          runAll(loSteps(lo, 1, r));
        }
        void* other = familyHandle(HAL(LOConfigV1_open), device, DEVICE_CONTEXT_OTHER_LO_CONFIG);
        if (other != nullptr) runAll(loSteps(other, 0, r));
        void* rf = familyHandle(HAL(RFConfigV1_open), device, DEVICE_CONTEXT_RF_CONFIG);
        if (rf != nullptr) runAll(rfSteps(rf, 1, r));
        HAL(device_close)(device);
      },
      plan);
}

// The switch module's driver refuses its part of a split call: the
// transceiver's part stays applied (the dispatch goes on to the module only
// after the transceiver), and the call made again applies the module's part;
// a refusal of the first device's part ends the call before the second.
TEST_F(RFConfigAllocationSweep, SwitchModuleRefusalsPartWayThroughADispatch) {
  resetSimulator();
  const std::string sessionOptions = withSwitch();
  void* device = nullptr;
  ASSERT_EQ(HAL(device_open)(sessionOptions.c_str(), "ai/0", &device), 0);
  Records r;
  void* rf = familyHandle(HAL(RFConfigV1_open), device, DEVICE_CONTEXT_RF_CONFIG);
  void* lo = familyHandle(HAL(LOConfigV1_open), device, DEVICE_CONTEXT_LO_CONFIG);
  ASSERT_TRUE(rf != nullptr && lo != nullptr);
  constexpr int32_t kRefused = -52008;
  uint8_t record[16] = {};
  size_t size = 0;
  const auto recorded = [&](const char* name, uint64_t key) {
    return vqsim_cfgRecord(name, VQSIM_CFG_RF, "setGains", key, record, sizeof record, &size);
  };

  refuseSecond(kRFGains, kRefused);
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  EXPECT_EQ(HAL(RFConfigV1_setGains)(rf, r.rfGains, 4), kRefused);
  EXPECT_EQ(requestsByDevice(), resourceName + " C0205704\n" + kRFSwitchName + " C0205704\n");
  EXPECT_EQ(recorded(resourceName.c_str(), VQSIM_CFG_COMPONENT(2, 200)), 0);
  EXPECT_EQ(recorded(kRFSwitchName, VQSIM_CFG_COMPONENT(128, 255)), -ENOENT);
  EXPECT_EQ(HAL(RFConfigV1_setGains)(rf, r.rfGains, 4), 0);
  EXPECT_EQ(recorded(kRFSwitchName, VQSIM_CFG_COMPONENT(128, 255)), 0);

  // The transceiver first: its refusal leaves the module unasked.
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  ASSERT_EQ(vqsim_setKernelStatus(kRFMessage, kRefused), 0);
  EXPECT_EQ(HAL(RFConfigV1_sendMessage)(rf, r.lockItems, 4, 1), kRefused);
  ASSERT_EQ(vqsim_setKernelStatus(kRFMessage, 0), 0);
  EXPECT_EQ(requestsByDevice(), resourceName + " C0205701\n");

  // LO messages: the module's words first; its refusal leaves the own words unsent.
  const int32_t words[2] = {3, 12};
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  ASSERT_EQ(vqsim_setKernelStatus(kLOMessage, kRefused), 0);
  EXPECT_EQ(HAL(LOConfigV1_sendMessage)(lo, words, 2, 1), kRefused);
  ASSERT_EQ(vqsim_setKernelStatus(kLOMessage, 0), 0);
  EXPECT_EQ(requestsByDevice(), std::string(kRFSwitchName) + " C0205601\n");
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  EXPECT_EQ(HAL(LOConfigV1_sendMessage)(lo, words, 2, 1), 0);
  EXPECT_EQ(requestsByDevice(), std::string(kRFSwitchName) + " C0205601\n" + resourceName + " C0205601\n");

  // Reservable LO switches: the own part first, then the module's.
  refuseSecond(kLOReservableSwitches, kRefused);
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  EXPECT_EQ(HAL(LOConfigV1_setReservableSwitches)(lo, r.loItems, 2, 5), kRefused);
  EXPECT_EQ(requestsWithCode(kLOReservableSwitches), 2u);
  EXPECT_EQ(HAL(LOConfigV1_setReservableSwitches)(lo, r.loItems, 2, 5), 0);

  HAL(device_close)(device);
  for (size_t i = 0; i < vqsim_failureCount(); ++i) {
    char text[512];
    ASSERT_EQ(vqsim_failureText(i, text, sizeof text), 0);
    ADD_FAILURE() << "simulated driver: " << text;
  }
}

// The generator driver refuses the 8257 module's part of a dispatch: the
// module goes first for LO messages and the reference clock, so the
// transceiver is left unasked; the module's run state changes only with a
// call that went through, so the message made again reaches it; a refused
// status check is reported in the module's result word.
TEST_F(RFConfigAllocationSweep, GeneratorDriverRefusalsPartWayThroughADispatch) {
  const Genr& genr = Genr::get();
  ASSERT_TRUE(genr.ready());
  resetSimulator();
  genr.reset();
  const std::string sessionOptions = with8257();
  void* device = nullptr;
  ASSERT_EQ(HAL(device_open)(sessionOptions.c_str(), "ao/0", &device), 0);
  Records r;
  void* lo = familyHandle(HAL(LOConfigV1_open), device, DEVICE_CONTEXT_LO_CONFIG);
  void* bc = familyHandle(HAL(BasecardConfigV1_open), device, DEVICE_CONTEXT_BASECARD_CONFIG);
  ASSERT_TRUE(lo != nullptr && bc != nullptr);
  constexpr int32_t kRefused = -1074118079;
  const auto fresh = [&] {
    genr.clearCallLog();
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
  };

  const int32_t commit[2] = {3, 9};
  fresh();
  ASSERT_EQ(genr.failCall("vqGENR_Commit", 0, kRefused, nullptr), 0);
  EXPECT_EQ(HAL(LOConfigV1_sendMessage)(lo, commit, 2, 1), kRefused);
  EXPECT_EQ(genr.lines(), "SetAttributeViBoolean s1 1250004 0\nCommit s1 -> -1074118079\nClearError s1\n");
  EXPECT_EQ(requestsWithCode(kLOMessage), 0u);
  fresh();
  EXPECT_EQ(HAL(LOConfigV1_sendMessage)(lo, commit, 2, 1), 0);
  EXPECT_EQ(genr.lines(), "SetAttributeViBoolean s1 1250004 0\nCommit s1\n");
  EXPECT_EQ(requestsWithCode(kLOMessage), 1u);

  // A refused initiate leaves the module not initiated: made again, it initiates.
  const int32_t module[1] = {9};
  fresh();
  ASSERT_EQ(genr.failCall("vqGENR_Initiate", 0, kRefused, nullptr), 0);
  EXPECT_EQ(HAL(LOConfigV1_sendMessage)(lo, module, 1, 2), kRefused);
  EXPECT_EQ(HAL(LOConfigV1_sendMessage)(lo, module, 1, 2), 0);
  EXPECT_EQ(HAL(LOConfigV1_sendMessage)(lo, module, 1, 2), 0);  // initiated: not passed on
  EXPECT_EQ(genr.lines(), "Initiate s1 -> -1074118079\nClearError s1\nInitiate s1\n");

  // The status check: the transceiver's words around the module's, whose
  // refusal is its result word.
  const int32_t mixed[3] = {1, 9, 2};
  int32_t results[3] = {7, 7, 7};
  fresh();
  ASSERT_EQ(genr.failCall("vqGENR_CheckGenerationStatus", 0, kRefused, nullptr), 0);
  EXPECT_EQ(HAL(LOConfigV1_checkStatus)(lo, mixed, 3, 12, results), 0);
  EXPECT_EQ(results[1], kRefused);
  EXPECT_EQ(results[0], 0);
  EXPECT_EQ(results[2], 0);
  EXPECT_EQ(requestsWithCode(0xC0205610), 2u);

  // The reference clock: the module's first; its refusal leaves the
  // transceiver's clock as it was.
  const BasecardReferenceClock external{1, 0, 10e6};
  fresh();
  ASSERT_EQ(genr.failCall("vqGENR_SetAttributeViString", 0, kRefused, nullptr), 0);
  EXPECT_EQ(HAL(BasecardConfigV1_setReferenceClockSource)(bc, 0, 0, &external), kRefused);
  EXPECT_EQ(requestsWithCode(0xC0204002), 0u);
  EXPECT_EQ(HAL(BasecardConfigV1_setReferenceClockSource)(bc, 0, 0, &external), 0);
  EXPECT_EQ(requestsWithCode(0xC0204002), 1u);

  HAL(device_close)(device);
  EXPECT_EQ(genr.openSessionCount(), 0u);
}

// The LO input power data of one device, written, read and deleted without
// a device session: a write refused for memory leaves the stored file as it
// was; a read refused for memory writes no output beyond what its steps had
// written; a replay writes, reads back and deletes on the state the run's
// steps left (its own write deleted again).
TEST_F(RFConfigAllocationSweep, LOInputPowerDeviceData) {
  constexpr int32_t kProduct = 0x6B96;
  const double first[2][3] = {{1.0, 2.0, 3.0}, {4.5, 5.5, 6.5}};
  const double second[2][3] = {{7.0, 8.0, 9.0}, {1.5, 2.5, 3.5}};
  const auto readBack = [](const char* serial, int32_t selector) {
    int32_t exists = 7;
    double value = 0;
    int64_t integer = 0;
    double a[3] = {};
    double b[3] = {};
    uint64_t count = 9;
    const int32_t code =
        HAL(vq8217_ReadLOInPowerDeviceData)(kProduct, serial, selector, &exists, &value, &integer, a, b, 3, &count);
    char text[256];
    std::snprintf(text, sizeof text, "%d exists %d value %g integer %lld count %llu [%g %g %g] [%g %g %g]", code,
                  exists, value, static_cast<long long>(integer), static_cast<unsigned long long>(count), a[0], a[1],
                  a[2], b[0], b[1], b[2]);
    return std::string(text);
  };
  Plan plan;
  plan.stride = 29;
  plan.dense = 40;
  plan.replay = [&] {
    std::string text;
    text += std::to_string(HAL(vq8217_WriteLOInPowerDeviceData)(kProduct, "5EED", 1, 2.5, 1000, first[0], first[1], 3));
    text += "; " + readBack("5EED", 1);
    int32_t deleted = 7;
    text += "; " + std::to_string(HAL(vq8217_DeleteLOInPowerDeviceData)(kProduct, "5EED", 1, &deleted));
    text += " deleted " + std::to_string(deleted) + "; " + readBack("5EED", 1);
    return text;
  };
  sweep(
      "LO input power device data",
      [&] {
        int32_t deleted = 7;
        succeeds("vq8217_DeleteLOInPowerDeviceData",
                 [&] { return HAL(vq8217_DeleteLOInPowerDeviceData)(kProduct, "1A2B", 1, &deleted); });
        std::string stored;
        succeeds("vq8217_ReadLOInPowerDeviceData", [&] {
          stored = readBack("1A2B", 1);
          return std::stoi(stored);
        });
        EXPECT_EQ(stored.substr(0, 10), "0 exists 0");
        for (const auto* arrays : {first, second}) {
          const double value = arrays == first ? 2.5 : 3.5;
          succeeds(
              "vq8217_WriteLOInPowerDeviceData",
              [&] {
                return HAL(vq8217_WriteLOInPowerDeviceData)(kProduct, "1A2B", 1, value, 1000, arrays[0], arrays[1], 3);
              },
              [&] { EXPECT_EQ(readBack("1A2B", 1), stored) << "a refused write changed the stored data"; });
          std::string read;
          succeeds("vq8217_ReadLOInPowerDeviceData", [&] {
            read = readBack("1A2B", 1);
            const int32_t code = std::stoi(read);
            // The stored item's wrapper reports any failure to parse it,
            // running out of memory included, as data it cannot read: the
            // record is read last, and no other failure of the read gives
            // that code (shown below).
            return code == kUnreadableItem && alloc::fired() ? kMemoryFull : code;
          });
          EXPECT_NE(read.find(arrays == first ? "value 2.5" : "value 3.5"), std::string::npos) << read;
          stored = read;
        }
        succeeds("vq8217_DeleteLOInPowerDeviceData",
                 [&] { return HAL(vq8217_DeleteLOInPowerDeviceData)(kProduct, "1A2B", 1, &deleted); });
      },
      plan);

  // A read with each of its allocations failing in turn: the stored record
  // is parsed last, after the partition is read and the item found, and
  // only a failure while it is parsed is data that cannot be read; every
  // failure before is -52000.
  ASSERT_EQ(HAL(vq8217_WriteLOInPowerDeviceData)(kProduct, "1A2B", 1, 2.5, 1000, first[0], first[1], 3), 0);
  std::vector<int32_t> codes;
  for (uint64_t n = 1;; ++n) {
    ASSERT_LT(n, 10000u);
    alloc::failAt(n, alloc::Scope::kLibrary);
    const std::string read = readBack("1A2B", 1);
    alloc::disarm();
    if (!alloc::fired()) {
      EXPECT_EQ(read.substr(0, 10), "0 exists 1") << read;
      break;
    }
    // (-52003 from a lockable file's mutex is as good as -52000.)
    const int32_t code = std::stoi(read);
    codes.push_back(code != kUnreadableItem && memoryFailure(code) ? kMemoryFull : code);
  }
  const auto parse = std::find(codes.begin(), codes.end(), kUnreadableItem);
  EXPECT_NE(parse, codes.begin()) << "the read allocates nothing before the record";
  EXPECT_NE(parse, codes.end()) << "no allocation of the record's parse failed";
  EXPECT_EQ(std::count(codes.begin(), parse, kMemoryFull), parse - codes.begin()) << ::testing::PrintToString(codes);
  EXPECT_EQ(std::count(parse, codes.end(), kUnreadableItem), codes.end() - parse) << ::testing::PrintToString(codes);
  int32_t deleted = 0;
  EXPECT_EQ(HAL(vq8217_DeleteLOInPowerDeviceData)(kProduct, "1A2B", 1, &deleted), 0);
}

// A read of the LO-input-power table reads the partition into the byte
// string that the store parses, sized to the partition first: no other copy
// of the partition's bytes is made. The first large allocation of the read
// is then the stored table's own parse, whose failure is that of an item
// that cannot be read.
TEST_F(RFConfigAllocationSweep, AnLOInputPowerReadHoldsThePartitionOnce) {
  constexpr int32_t kProduct = 0x6B96;
  constexpr uint64_t kCount = 4096;  // 32 KiB in each array
  std::vector<double> values(kCount);
  for (uint64_t i = 0; i < kCount; ++i) values[i] = static_cast<double>(i);
  ASSERT_EQ(HAL(vq8217_WriteLOInPowerDeviceData)(kProduct, "B16", 1, 2.5, 9, values.data(), values.data(), kCount),
            0);
  std::vector<double> first(kCount);
  std::vector<double> second(kCount);
  const auto read = [&] {
    int32_t exists = 0;
    double value = 0;
    int64_t integer = 0;
    uint64_t count = 0;
    return HAL(vq8217_ReadLOInPowerDeviceData)(kProduct, "B16", 1, &exists, &value, &integer, first.data(),
                                               second.data(), kCount, &count);
  };
  alloc::failFirstOfAtLeast(16 * 1024, alloc::Scope::kLibrary);
  const int32_t refused = read();
  const bool fired = alloc::fired();
  alloc::disarm();
  EXPECT_TRUE(fired);
  EXPECT_EQ(refused, kUnreadableItem);
  EXPECT_EQ(read(), 0);
  EXPECT_EQ(first, values);
  int32_t deleted = 0;
  EXPECT_EQ(HAL(vq8217_DeleteLOInPowerDeviceData)(kProduct, "B16", 1, &deleted), 0);
}

// The LO daisy-chain alignment loads the group calibration library, runs
// its entry on a thread of its own and unloads it: refused for memory
// anywhere on that way, it leaves no thread or library behind and made
// again succeeds.
TEST_F(RFConfigAllocationSweep, LODaisyChainAlignment) {
  // Loaded by path first, the stand-in is what the library finds by name.
  ASSERT_NE(dlopen(VQ_BINARY_DIR "/sim/selfcal/vqTRXGroupBSelfCal.dll", RTLD_NOW | RTLD_GLOBAL), nullptr) << dlerror();
  sweep("LO daisy-chain alignment", [&] {
    int32_t a = 1;
    int32_t b = 2;
    int32_t c = 3;
    succeeds("AlignLODaisyChain8217", [&] { return HAL(AlignLODaisyChain8217)(1, &a, &b, 3, &c, 2.5, -1e9); });
  });
}

}  // namespace
