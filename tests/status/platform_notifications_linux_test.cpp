// Enumeration, the device notification dispatcher and the notification reader
// over the Linux port (no simulator in this executable, no driver on the
// machine): a real generic-netlink socket and a "/dev/vq" that is missing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>

#include "status/vqapal/enumeration.h"
#include "status/vqapal/ioNotification.h"
#include "status/vqapal/notificationDispatcher.h"
#include "tests/sim/BoundedThread.h"

namespace {

using namespace std::chrono_literals;
using nVQAPALS100::tStatus;

bool driverPresent() {
  struct stat info{};
  return stat("/proc/driver/vq", &info) == 0 || stat("/dev/vq", &info) == 0;
}

TEST(PlatformNotificationsLinux, NoDriverMeansNothingListedAndNothingFailed) {
  if (driverPresent()) {
    GTEST_SKIP() << "a driver is installed on this machine";
  }
  sdihal::nVQAPAL000::tDeviceInterfaceIterator iterator;
  tStatus status;
  iterator.find("vq8217k_vq8217k", status);
  EXPECT_EQ(status.code, 0);
  EXPECT_TRUE(iterator.atEnd());

  // The missing node folder is no error; stop ends the wait.
  const char* names[] = {"vq8217k_vq8217k"};
  sdihal::nVQAPAL000::tNotificationDispatcher dispatcher(names, status);
  EXPECT_EQ(status.code, 0);
  bool changed = true;
  tStatus waitStatus;
  {
    vqtest::BoundedThread waiter([&] { dispatcher.waitForChange(&changed, waitStatus); });
    EXPECT_FALSE(waiter.endsWithin(100ms));
    dispatcher.stop();
    EXPECT_TRUE(waiter.endsWithin(2000ms));
  }
  EXPECT_FALSE(changed);
  EXPECT_EQ(waitStatus.code, 0);
}

TEST(PlatformNotificationsLinux, ReaderOnARealNetlinkSocket) {
  tStatus status;
  sdihal::nVQAPAL000::tIONotificationReader reader(0, status);
  ASSERT_EQ(status.code, 0);
  EXPECT_NE(reader.portId(), 0u);
  EXPECT_NE(reader.portId(), 0xFFFFFFFFu);

  int32_t kind = -1;
  uint32_t length = 7;
  tStatus timedOut;
  EXPECT_EQ(reader.read(&kind, nullptr, &length, timedOut, 0), nullptr);
  EXPECT_EQ(timedOut.code, -52007);

  reader.stop(status);
  tStatus stopped;
  EXPECT_EQ(reader.read(&kind, nullptr, &length, stopped, 1000), nullptr);
  EXPECT_EQ(stopped.code, 0);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(length, 0u);
}

}  // namespace
