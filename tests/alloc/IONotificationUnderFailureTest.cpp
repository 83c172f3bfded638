// Registering a notification object with the driver when memory runs out,
// over the simulated driver: registration takes no memory, so it is armed
// all the same and the driver's messages for it are delivered. The plan
// counts the library's allocations (linked into this executable), not the
// simulated driver's, which stand for the kernel's.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "status/vqapal/DeviceInterfaceProxy.h"
#include "status/vqapal/ioNotification.h"
#include "tests/alloc/FailingAllocator.h"
#include "tests/sim/SimFixture.h"

namespace {

namespace alloc = vqtest::alloc;
using nVQAPALS100::tStatus;
using sdihal::nVQAPAL000::tDeviceInterfaceProxy;
using sdihal::nVQAPAL000::tIONotification;
using sdihal::nVQAPAL000::tIONotificationReader;

constexpr uint32_t kCookie = 0x80000000;
constexpr int32_t kWaitMs = 5000;

uint64_t contextOf(const void* object) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object)); }

class IONotificationUnderFailure : public vqtest::SimFixture {
 protected:
  void SetUp() override {
    SimFixture::SetUp();
    alloc::useLibraryScope(reinterpret_cast<const void*>(&tIONotification::findRegistered));
    tStatus status;
    proxy.open(devicePath.c_str(), status);
    ASSERT_EQ(status.code, 0);
    reader = std::make_unique<tIONotificationReader>(0, status);
    ASSERT_EQ(status.code, 0);
  }

  void TearDown() override {
    alloc::disarm();
    SimFixture::TearDown();
  }

  tDeviceInterfaceProxy proxy;
  std::unique_ptr<tIONotificationReader> reader;
};

// The library's first allocation refused for each registration: every
// object is armed with status 0, nothing was allocated, and a first-kind
// message for each reaches it with its data, as without the failure. Many
// objects are registered at once, so that any room the registration took
// would have to grow; the last one also moves to another reader and back.
TEST_F(IONotificationUnderFailure, RegistrationIsArmedAndItsMessagesAreDelivered) {
  struct Case {
    const char* what;
    uint64_t failAt;  // 0: no failure
  };
  const Case cases[] = {{"first allocation refused", 1}, {"ordinary", 0}};
  constexpr size_t kObjects = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tStatus otherStatus;
    tIONotificationReader other(0, otherStatus);
    ASSERT_EQ(otherStatus.code, 0);
    std::vector<std::unique_ptr<tDemotionNotification>> objects;
    for (size_t i = 0; i < kObjects; ++i) {
      objects.push_back(std::make_unique<tDemotionNotification>());
    }
    const auto registerUnderFailure = [&](tIONotification& object, tIONotificationReader& target) {
      tStatus status;
      alloc::failAt(c.failAt, alloc::Scope::kLibrary);
      object.registerWithDriver(target, proxy, kCookie, status);
      const bool fired = alloc::fired();
      alloc::disarm();
      EXPECT_FALSE(fired);
      EXPECT_EQ(status.code, 0);
      EXPECT_TRUE(object.isArmed());
    };
    for (const auto& object : objects) {
      registerUnderFailure(*object, *reader);
    }
    registerUnderFailure(*objects.back(), other);
    registerUnderFailure(*objects.back(), *reader);

    for (size_t i = 0; i < kObjects; ++i) {
      const uint8_t data[4] = {1, 2, 3, static_cast<uint8_t>(i)};
      ASSERT_EQ(vqsim_sendNotification(reader->portId(), 1, contextOf(objects[i].get()), data, sizeof data), 0);
      int32_t kind = -1;
      uint8_t payload[32] = {};
      uint32_t length = 0;
      tStatus status;
      EXPECT_EQ(reader->read(&kind, payload, &length, status, kWaitMs), objects[i].get());
      EXPECT_EQ(status.code, 0);
      EXPECT_EQ(kind, 0);
      EXPECT_EQ(length, sizeof data);
      EXPECT_EQ(std::memcmp(payload, data, sizeof data), 0);
    }
    for (const auto& object : objects) {
      object->unregisterFromDriver();
    }
  }
}

}  // namespace
