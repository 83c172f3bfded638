// Family handles as a host meets them, for every family opened on a device
// context: one handle per object, the same on every open; a family close
// leaves it working; a null object opens as a null handle; anything that is
// not a live context object of the family is refused and nothing is stored;
// once the device session closes, the handle is refused for good and sends
// nothing, also when a new session's objects take the same addresses.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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
#include "vq8217hal_mra.h"
#include "vq8217hal_resampler.h"
#include "vq8217hal_reservation.h"
#include "vq8217hal_rfconfig.h"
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

}  // namespace
