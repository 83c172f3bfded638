// A host of the shared library: libvq8217hal.so.1 is opened with dlopen and
// the reservation family is reached through device_open, device_getContext
// and its exports only, on the transceiver alone and with a companion module,
// with two device sessions contending for the same resources.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/device/devicesession/DeviceSessionSupport.h"
#include "tests/support/HalLibrary.h"
#include "vq8217hal_device.h"
#include "vq8217hal_reservation.h"
#include "vqsim_reservation.h"

namespace {

using vqtest::halLibrary;

constexpr int32_t kAlreadyReserved = -1074097852;

class ReservationHost : public vqtest::FpgaSimFixture {
 protected:
  void SetUp() override {
    ASSERT_NE(halLibrary(), nullptr) << dlerror();
    FpgaSimFixture::SetUp();
  }
  void TearDown() override {
    for (void* device : devices) HAL(device_close)(device);
    FpgaSimFixture::TearDown();
  }
  // A reservation handle on a new device session ("ai/0" or "ao/0").
  void* open(const char* subsystem, const std::string& companion = "") {
    char members[2048];
    EXPECT_EQ(vqsim_sessionOptions(resourceName.c_str(), "uid-1", members, sizeof members), 0);
    const std::string options = std::string("{") + members + (companion.empty() ? "" : ", " + companion) + "}";
    void* device = nullptr;
    EXPECT_EQ(HAL(device_open)(options.c_str(), subsystem, &device), 0);
    devices.push_back(device);
    void* context = nullptr;
    EXPECT_EQ(HAL(device_getContext)(device, DEVICE_CONTEXT_RESERVATION, 0, &context), 0);
    void* handle = nullptr;
    EXPECT_EQ(HAL(reservation_open)("host", context, &handle), 0);
    return handle;
  }
  static uint32_t policy(void* handle, const char* descriptor) {
    uint32_t id = 0;
    EXPECT_EQ(HAL(reservation_findReservationPolicyID)(handle, descriptor, std::strlen(descriptor), &id), 0)
        << descriptor;
    return id;
  }
  static std::string companion(uint32_t kind) {
    char members[2048];
    EXPECT_EQ(vqsim_addCompanion(kind, "module0", 9, members, sizeof members), 0);
    return members;
  }
  uint32_t holder(const char* device, const char* descriptor) const {
    uint32_t client = 0;
    EXPECT_EQ(vqsim_reservationHolder(device, descriptor, &client), 0);
    return client;
  }

  std::vector<void*> devices;
};

TEST_F(ReservationHost, TwoSessionsContendOnTheTransceiver) {
  void* acquisition = open("ai/0");
  void* generation = open("ao/0");
  uint32_t acquisitionClient = 0;
  ASSERT_EQ(HAL(reservation_getReservationClientID)(acquisition, &acquisitionClient), 0);
  const uint32_t lo = policy(acquisition, "LO Switch");
  int32_t dirty = 0;
  uint64_t info = 0;
  ASSERT_EQ(HAL(reservation_reserve)(acquisition, 1, &lo, &dirty, &info), 0);
  EXPECT_EQ(dirty, 1);

  EXPECT_EQ(HAL(reservation_reserve)(generation, 1, &lo, &dirty, &info), kAlreadyReserved);
  EXPECT_EQ(info, (uint64_t{acquisitionClient} << 32) | lo);
  char name[512] = {};
  uint64_t size = sizeof name - 1;
  ASSERT_EQ(HAL(reservation_findReservationClientIDDescriptor)(generation, acquisitionClient, name, &size), 0);
  EXPECT_NE(std::string(name).find("\"Device Context\""), std::string::npos) << name;
  EXPECT_NE(std::string(name).find("ai/0"), std::string::npos) << name;

  ASSERT_EQ(HAL(reservation_release)(acquisition, 1, &lo), 0);
  ASSERT_EQ(HAL(reservation_reserve)(generation, 1, &lo, &dirty, &info), 0);
  EXPECT_EQ(dirty, 1);  // the other client held it last

  // Handles: the text must be given and not empty; a close leaves the
  // handle working until the device session closes.
  void* context = nullptr;
  ASSERT_EQ(HAL(device_getContext)(devices[0], DEVICE_CONTEXT_RESERVATION, 0, &context), 0);
  void* handle = nullptr;
  EXPECT_EQ(HAL(reservation_open)("", context, &handle), -52005);
  EXPECT_EQ(HAL(reservation_open)(nullptr, context, &handle), -52005);
  EXPECT_EQ(HAL(reservation_open)("x", context, nullptr), -52005);
  EXPECT_EQ(handle, nullptr);
  HAL(reservation_close)(acquisition);
  EXPECT_EQ(HAL(reservation_releaseCache)(acquisition), 0) << "a close leaves the handle working";
  EXPECT_EQ(HAL(reservation_releaseCache)(nullptr), -52005);
}

TEST_F(ReservationHost, AFailureOnTheLOModuleGivesUpTheTransceiversPart) {
  const std::string module = companion(VQSIM_COMPANION_LO_8277);
  void* first = open("ai/0", module);
  void* second = open("ao/0", module);
  const uint32_t shared = policy(first, "LO Switch");  // on both modules
  const uint32_t out = policy(first, "LO Out Switch");  // on the LO module only
  EXPECT_EQ(shared, 1u);
  EXPECT_EQ(out, 2u);
  uint32_t firstClient = 0;
  ASSERT_EQ(HAL(reservation_getReservationClientID)(first, &firstClient), 0);

  // The second session holds the LO module's "LO Out Switch" ...
  const uint32_t secondOut = policy(second, "LO Out Switch");
  int32_t dirty[2] = {};
  uint64_t info = 0;
  ASSERT_EQ(HAL(reservation_reserve)(second, 1, &secondOut, dirty, &info), 0);
  uint32_t secondClient = 0;
  ASSERT_EQ(HAL(reservation_getReservationClientID)(second, &secondClient), 0);
  EXPECT_EQ(holder("module0", "LO Out Switch"), secondClient);

  // ... so the first one's reservation fails there, and the transceiver's
  // "LO Switch" that it had reserved first is released again.
  const uint32_t both[2] = {shared, out};
  EXPECT_EQ(HAL(reservation_reserve)(first, 2, both, dirty, &info), kAlreadyReserved);
  EXPECT_EQ(info, (uint64_t{secondClient} << 32) | out);  // the composite's token
  EXPECT_EQ(holder(resourceName.c_str(), "LO Switch"), 0u);
  EXPECT_EQ(holder("module0", "LO Switch"), 0u);
  char name[512] = {};
  uint64_t size = sizeof name - 1;
  ASSERT_EQ(HAL(reservation_findReservationClientIDDescriptor)(first, secondClient, name, &size), 0);
  EXPECT_NE(std::string(name).find("ao/0"), std::string::npos) << name;

  ASSERT_EQ(HAL(reservation_release)(second, 1, &secondOut), 0);
  ASSERT_EQ(HAL(reservation_reserve)(first, 2, both, dirty, &info), 0);
  EXPECT_EQ(holder(resourceName.c_str(), "LO Switch"), firstClient);
  EXPECT_EQ(holder("module0", "LO Switch"), firstClient);  // attached under the transceiver's client
  ASSERT_EQ(HAL(reservation_releaseCache)(first), 0);
  ASSERT_EQ(HAL(reservation_setIsListModeActive)(first, true), 0);
}

TEST_F(ReservationHost, TheSwitchModulesResourcesAndChildrenJoinTheTransceivers) {
  void* reservation = open("ai/0", companion(VQSIM_COMPANION_AUX_SWITCH));
  const uint32_t parent = policy(reservation, "Aux0");
  // Unlisted on the module and unknown on the transceiver: a token that
  // stands for nothing, which every use refuses.
  uint32_t id = 0;
  EXPECT_EQ(HAL(reservation_findReservationPolicyID)(reservation, "Aux9", 4, &id), 0);
  EXPECT_EQ(id, parent + 1);
  EXPECT_EQ(HAL(reservation_release)(reservation, 1, &id), -1074097800);
  uint64_t count = 0;
  // Children are known only once resolved by descriptor.
  EXPECT_EQ(HAL(reservation_getNumOfReservableChildIDs)(reservation, parent, &count), -1074097800);
  for (const char* child : {"Aux0 Switch 1", "Aux0 Switch 2", "Aux0 Switch 3", "Aux0 DSA 1", "Aux0 DSA 2", "Aux0 DSA 3"}) {
    policy(reservation, child);
  }
  ASSERT_EQ(HAL(reservation_getNumOfReservableChildIDs)(reservation, parent, &count), 0);
  EXPECT_EQ(count, 6u);
  uint32_t children[6] = {};
  ASSERT_EQ(HAL(reservation_findReservableChildIDs)(reservation, parent, &count, children), 0);
  EXPECT_EQ(children[0], parent + 2);

  // "IF0 Switch" is on both; reserved on both under one client.
  const uint32_t if0 = policy(reservation, "IF0 Switch");
  int32_t dirty = 42;
  uint64_t info = 0;
  ASSERT_EQ(HAL(reservation_setReservationCache)(reservation, 1, &if0), 0);
  ASSERT_EQ(HAL(reservation_reserveCache)(reservation, &dirty, &info), 0);
  EXPECT_EQ(dirty, 42);  // neither side reports its cache clean: the caller's value stays
  EXPECT_NE(holder("module0", "IF0 Switch"), 0u);
  EXPECT_EQ(holder("module0", "IF0 Switch"), holder(resourceName.c_str(), "IF0 Switch"));
  uint32_t context = 0;
  ASSERT_EQ(HAL(reservation_findDeviceActivityContextID)(reservation, "generation", 10, &context), 0);
  ASSERT_EQ(HAL(reservation_deferReleaseCacheUntilIdle)(reservation, context), 0);
  EXPECT_EQ(holder("module0", "IF0 Switch"), 0u);
}

}  // namespace
