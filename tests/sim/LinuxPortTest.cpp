// Without the simulator loaded, the platform port is Linux's.
#include <gtest/gtest.h>

#include <string>

#include "status/vqapal/DeviceInterfaceProxy.h"
#include "status/vqapal/PlatformPort.h"

namespace {

using sdihal::nVQAPAL000::linuxPlatformPort;
using sdihal::nVQAPAL000::platformPort;

// With no simulator linked, vqsim_platformPort's address compares null and the port falls back to
// Linux's.
TEST(LinuxPort, UsedWhenNoSimulatorIsLoaded) {
  EXPECT_EQ(&vqsim_platformPort, nullptr);
  EXPECT_EQ(&platformPort(), &linuxPlatformPort());
  EXPECT_STREQ(platformPort().name, "linux");
  char path[64];
  // 7 is the length of "/dev/vq", which comes back unchanged, with no simulator root added.
  EXPECT_EQ(sdihal::nVQAPAL000::systemPath("/dev/vq", path, sizeof path), 7);
  EXPECT_STREQ(path, "/dev/vq");
}

TEST(LinuxPort, TransportReachesTheSystem) {
  sdihal::nVQAPAL000::tDeviceInterfaceProxy proxy;
  nVQAPALS100::tStatus status;
  proxy.open("/nonexistent/vq-device", status);
  // A missing file reaches the ENOENT row of the mapping.
  EXPECT_EQ(status.code, -52006);
  EXPECT_FALSE(proxy.isOpen());

  // A file that takes no ioctl: the driver's "not supported".
  nVQAPALS100::tStatus openStatus;
  proxy.open("/dev/null", openStatus);
  ASSERT_EQ(openStatus.code, 0);
  uint8_t in[4] = {};
  uint8_t out[4] = {};
  nVQAPALS100::tStatus callStatus;
  // The kernel refuses an ioctl on /dev/null with ENOTTY, which maps to -52002.
  proxy.call(0x00204215, in, sizeof in, out, sizeof out, callStatus);
  EXPECT_EQ(callStatus.code, -52002);
  nVQAPALS100::tStatus writeStatus;
  // The write returns the number of bytes taken.
  EXPECT_EQ(proxy.write("abc", 3, writeStatus), 3);
}

}  // namespace
