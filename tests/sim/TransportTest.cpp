// The kernel transport over the simulated driver.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "status/vqapal/DeviceInterfaceProxy.h"
#include "status/vqapal/PlatformPort.h"
#include "tests/sim/SimFixture.h"

namespace {

using sdihal::nVQAPAL000::tDeviceInterfaceProxy;
using sdihal::nVQAPAL000::tIoctlDescriptor;
using sdihal::nVQAPAL000::tMappedRegion;
using nVQAPALS100::tStatus;

// Requests of the driver's tables with small blocks.
using vqtest::kModuleRev;
constexpr uint32_t kPowerConsumption = 0x00204208;  // 4 in, 8 out
constexpr const char* kTransportComponent = "internal_sdi_hal24u";

// Page size from the platform; every mapping below uses it as its length, and region offsets are
// whole multiples of it.
const size_t kPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));

class Transport : public vqtest::SimFixture {
 protected:
  // The fixture's own setup runs first so that devicePath is ready; an ASSERT failing here ends
  // the test before its body runs.
  void SetUp() override {
    SimFixture::SetUp();
    tStatus status;
    proxy.open(devicePath.c_str(), status);
    ASSERT_EQ(status.code, 0);
    ASSERT_TRUE(proxy.isOpen());
  }

  tDeviceInterfaceProxy proxy;
};

// The permissions column of /proc/self/maps for the mapping that holds address.
std::string mappingPermissions(const void* address) {
  // Each line of the maps file begins with a "begin-end" hexadecimal range and then the permission
  // letters, such as "rw-s".
  std::ifstream maps("/proc/self/maps");
  std::string line;
  const auto value = reinterpret_cast<uintptr_t>(address);
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range;
    std::string permissions;
    fields >> range >> permissions;
    const auto dash = range.find('-');
    const uintptr_t begin = std::stoull(range.substr(0, dash), nullptr, 16);
    const uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
    // The end address is exclusive, so an address equal to end belongs to the next mapping.
    if (value >= begin && value < end) {
      return permissions;
    }
  }
  // An address inside no listed mapping gives an empty string, which matches none of the expected
  // permission strings.
  return "";
}

TEST_F(Transport, DriverSeesTheCallDescriptorAndTheCodeUnchanged) {
  alignas(8) uint8_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  alignas(8) uint8_t out[8] = {};
  tStatus status;
  const uint32_t returned = proxy.call(kModuleRev, in, sizeof in, out, sizeof out, status);
  EXPECT_EQ(status.code, 0);
  // The proxy reports the count the driver wrote into the descriptor after the call, while the log
  // below keeps the descriptor as it arrived.
  EXPECT_EQ(returned, 8u);  // what the driver stored in the descriptor

  ASSERT_EQ(vqsim_requestLogSize(), 1u);
  uint32_t code = 0;
  uint8_t seen[8] = {};
  size_t inSize = 0;
  size_t outSize = 0;
  ASSERT_EQ(vqsim_requestLogEntry(0, &code, seen, sizeof seen, &inSize, &outSize), 0);
  EXPECT_EQ(code, kModuleRev);
  EXPECT_EQ(inSize, 8u);
  EXPECT_EQ(outSize, 8u);
  EXPECT_EQ(std::memcmp(seen, in, sizeof in), 0);

  // The descriptor is 32 bytes: the input address at 0, the output address at 8, then four 32-bit
  // words for input size, output size, bytes returned and a reserved word.
  uint8_t raw[32];
  ASSERT_EQ(vqsim_requestLogDescriptor(0, raw, sizeof raw), 0);
  uint64_t inputAddress;
  uint64_t outputAddress;
  uint32_t words[4];
  std::memcpy(&inputAddress, raw, 8);
  std::memcpy(&outputAddress, raw + 8, 8);
  std::memcpy(words, raw + 16, 16);
  EXPECT_EQ(inputAddress, reinterpret_cast<uintptr_t>(in));
  EXPECT_EQ(outputAddress, reinterpret_cast<uintptr_t>(out));
  EXPECT_EQ(words[0], 8u);  // input size
  EXPECT_EQ(words[1], 8u);  // output size
  EXPECT_EQ(words[2], 0u);  // bytes returned, cleared before the call
  EXPECT_EQ(words[3], 0u);  // reserved
}

TEST_F(Transport, StatusHoldingAnErrorSendsNothingAndMapsNothing) {
  tStatus status;
  status.setCode(-7, "earlier", "earlier.cpp", 3);
  uint8_t in[8] = {};
  uint8_t out[8] = {0xAB};
  // A status that already holds an error makes every operation return at once: call returns 0,
  // nothing reaches the driver, and out keeps its 0xAB.
  EXPECT_EQ(proxy.call(kModuleRev, in, sizeof in, out, sizeof out, status), 0u);
  EXPECT_EQ(vqsim_requestLogSize(), 0u);
  EXPECT_EQ(out[0], 0xAB);

  int marker = 0;
  tMappedRegion region{&marker, 123};
  // The region keeps its earlier contents (&marker, 123), so a failed map cannot be told apart
  // from a region left as it was.
  EXPECT_EQ(proxy.map(1, kPage, 1, region, status), nullptr);
  EXPECT_EQ(region.address, &marker);
  EXPECT_EQ(region.length, 123u);
  EXPECT_EQ(vqsim_mappingLogSize(), 0u);

  char buffer[4];
  EXPECT_EQ(proxy.write("abc", 3, status), 0);
  EXPECT_EQ(proxy.read(buffer, sizeof buffer, status), 0);
  EXPECT_EQ(status.code, -7);
  EXPECT_STREQ(status.file, "earlier.cpp");
}

TEST_F(Transport, FailedCallReportsTheMappedErrnoWithTheTransportsLocation) {
  ASSERT_EQ(vqsim_injectErrno(kModuleRev, ETIMEDOUT), 0);
  uint8_t in[8] = {};
  uint8_t out[8] = {};
  tStatus status;
  status.setCode(1, "caller", "caller.cpp", 1);  // a warning gives way to the error
  EXPECT_EQ(proxy.call(kModuleRev, in, sizeof in, out, sizeof out, status), 0u);
  // The ETIMEDOUT injected above arrives as -52007, and it replaces the caller's warning code 1
  // together with the caller's component, file and line.
  EXPECT_EQ(status.code, -52007);
  EXPECT_EQ(std::string(status.component), vqtest::storedComponent(kTransportComponent));
  EXPECT_NE(std::string(status.file).find("DeviceInterfaceProxy"), std::string::npos);
  EXPECT_GT(status.line, 0u);
}

TEST_F(Transport, CallsOnAClosedProxyFailWithResourceNotFound) {
  proxy.close();
  EXPECT_FALSE(proxy.isOpen());
  uint8_t in[8] = {};
  uint8_t out[8] = {};
  tStatus callStatus;
  // With no descriptor open, call, map and read each fail with -52006; read returns -1 where call
  // returns 0.
  EXPECT_EQ(proxy.call(kModuleRev, in, sizeof in, out, sizeof out, callStatus), 0u);
  EXPECT_EQ(callStatus.code, -52006);

  tStatus mapStatus;
  tMappedRegion region;
  EXPECT_EQ(proxy.map(0, kPage, 1, region, mapStatus), nullptr);
  EXPECT_EQ(region.address, nullptr);
  EXPECT_EQ(mapStatus.code, -52006);

  tStatus readStatus;
  char buffer[4];
  EXPECT_EQ(proxy.read(buffer, sizeof buffer, readStatus), -1);
  EXPECT_EQ(readStatus.code, -52006);
  EXPECT_EQ(vqsim_requestLogSize(), 0u);
}

TEST_F(Transport, OpenCloseAndReopen) {
  // SetUp opened one file, so exactly one is open before this test does anything.
  EXPECT_EQ(vqsim_openFileCount(), 1u);
  // Owners open a closed proxy only: opening again takes a new descriptor
  // and leaves the one held first to its owner.
  const int32_t first = proxy.descriptor();
  tStatus status;
  // openInterface on an open proxy does not close the old descriptor, so the count rises to 2
  // until the old one is closed through the platform port.
  proxy.openInterface(devicePath.c_str(), status);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(vqsim_openFileCount(), 2u);
  EXPECT_NE(proxy.descriptor(), first);
  ASSERT_EQ(sdihal::nVQAPAL000::platformPort().close(first), 0);
  EXPECT_EQ(vqsim_openFileCount(), 1u);

  proxy.close();
  proxy.close();  // closing a closed proxy does nothing
  EXPECT_FALSE(proxy.isOpen());
  EXPECT_EQ(vqsim_openFileCount(), 0u);
  {
    tDeviceInterfaceProxy neverOpened;
    EXPECT_FALSE(neverOpened.isOpen());
  }
  {
    tDeviceInterfaceProxy scoped;
    scoped.open(devicePath.c_str(), status);
    EXPECT_EQ(vqsim_openFileCount(), 1u);
  }
  EXPECT_EQ(vqsim_openFileCount(), 0u);  // the destructor closed it
}

TEST_F(Transport, OpenFailuresKeepTheProxyClosed) {
  struct Case {
    int error;
    int64_t code;
  };
  // Each case pairs an injected open errno with the status code it must produce; -52000 for EMFILE
  // is the code this table expects for that errno.
  for (const Case& c : {Case{ENOENT, -52006}, Case{EACCES, -52026}, Case{EBUSY, -52031}, Case{EMFILE, -52000}}) {
    ASSERT_EQ(vqsim_injectOpenErrno(devicePath.c_str(), c.error), 0);
    tDeviceInterfaceProxy other;
    tStatus status;
    other.open(devicePath.c_str(), status);
    EXPECT_EQ(status.code, c.code) << "errno " << c.error;
    EXPECT_FALSE(other.isOpen());
    EXPECT_EQ(std::string(status.component), vqtest::storedComponent(kTransportComponent));
  }
  // An injected errno of 0 clears the injection so that later opens in the fixture succeed.
  ASSERT_EQ(vqsim_injectOpenErrno(devicePath.c_str(), 0), 0);

  // A path that is not there at all.
  tDeviceInterfaceProxy missing;
  tStatus status;
  missing.open((std::string(vqsim_rootDir()) + "/dev/vq/none\\vq8217k_vq8217k\\0").c_str(), status);
  EXPECT_EQ(status.code, -52006);
  EXPECT_FALSE(missing.isOpen());

  // A null path fails as open(2) refuses it (EFAULT), at the same place.
  tStatus nullPath;
  // The null path must be reported from the same component, file and line as the missing path
  // above, so both failures come through one reporting site.
  missing.open(nullptr, nullPath);
  EXPECT_EQ(nullPath.code, -52008);
  EXPECT_FALSE(missing.isOpen());
  EXPECT_STREQ(nullPath.component, status.component);
  EXPECT_STREQ(nullPath.file, status.file);
  EXPECT_EQ(nullPath.line, status.line);

  // An error status opens nothing.
  tStatus failed;
  failed.setCode(-1, "x", "x", 1);
  missing.open(devicePath.c_str(), failed);
  EXPECT_FALSE(missing.isOpen());
}

TEST_F(Transport, RegionIndexCountsItsLow16BitsOnly) {
  const uint8_t pattern[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  ASSERT_EQ(vqsim_writeDeviceMemory(devicePath.c_str(), kPage, pattern, sizeof pattern), 0);
  tStatus status;
  tMappedRegion first;
  tMappedRegion second;
  auto* one = static_cast<uint8_t*>(proxy.map(1, kPage, 1, first, status));
  // 65536 + 1 keeps only its low 16 bits, which is 1, so both calls map offset 1 × kPage and share
  // the same device bytes.
  auto* alias = static_cast<uint8_t*>(proxy.map(65536 + 1, kPage, 1, second, status));
  ASSERT_EQ(status.code, 0);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(alias, nullptr);
  EXPECT_EQ(first.address, one);
  EXPECT_EQ(first.length, kPage);
  EXPECT_EQ(std::memcmp(one, pattern, sizeof pattern), 0);
  EXPECT_EQ(std::memcmp(alias, pattern, sizeof pattern), 0);
  // A write through the second mapping shows up in the first one and in the simulated device
  // memory at kPage + 8.
  alias[8] = 0x5A;  // one set of bytes behind both mappings
  EXPECT_EQ(one[8], 0x5A);
  uint8_t back = 0;
  ASSERT_EQ(vqsim_readDeviceMemory(devicePath.c_str(), kPage + 8, &back, 1), 0);
  EXPECT_EQ(back, 0x5A);

  ASSERT_EQ(vqsim_mappingLogSize(), 2u);
  uint64_t offset = 0;
  for (size_t i = 0; i < 2; ++i) {
    ASSERT_EQ(vqsim_mappingLogEntry(i, &offset, nullptr, nullptr), 0);
    EXPECT_EQ(offset, kPage);
  }
  // The highest region index.
  tMappedRegion last;
  EXPECT_NE(proxy.map(0xFFFF, kPage, 1, last, status), nullptr);
  ASSERT_EQ(vqsim_mappingLogEntry(2, &offset, nullptr, nullptr), 0);
  // 0xFFFF is the largest index that survives the 16-bit cut, and it gives offset 65535 × kPage.
  EXPECT_EQ(offset, 0xFFFFull * kPage);

  proxy.unmap(first);
  EXPECT_EQ(first.address, nullptr);
  // unmap clears address, so calling it a second time finds an empty region and does nothing.
  proxy.unmap(first);  // an empty region: nothing
  proxy.unmap(second);
  proxy.unmap(last);
}

TEST_F(Transport, OnlyAccessOneMapsWritable) {
  struct Case {
    int access;
    int protection;
    const char* permissions;
  };
  for (const Case& c : {Case{1, PROT_READ | PROT_WRITE, "rw-s"}, Case{2, PROT_READ, "r--s"},
                        Case{0, PROT_READ, "r--s"}}) {
    // The reset empties the mapping log, so entry 0 always belongs to the current case's mapping.
    ASSERT_EQ(vqsim_reset(), 0);
    tStatus status;
    tMappedRegion region;
    void* address = proxy.map(3, kPage, c.access, region, status);
    ASSERT_NE(address, nullptr);
    int protection = 0;
    ASSERT_EQ(vqsim_mappingLogEntry(0, nullptr, nullptr, &protection), 0);
    EXPECT_EQ(protection, c.protection) << "access " << c.access;
    // The trailing "s" marks a shared mapping; only access 1 adds "w", and access 0 and 2 are both
    // read-only.
    EXPECT_EQ(mappingPermissions(address), c.permissions) << "access " << c.access;
    proxy.unmap(region);
  }
}

TEST_F(Transport, ReadAndWriteReachTheDeviceFile) {
  tStatus status;
  EXPECT_EQ(proxy.write("hello", 5, status), 5);
  char buffer[8] = {};
  // buffer starts zeroed and has room for 8 bytes, so the 5 bytes read back are followed by a
  // terminator for EXPECT_STREQ.
  EXPECT_EQ(proxy.read(buffer, sizeof buffer, status), 5);
  EXPECT_STREQ(buffer, "hello");
  EXPECT_EQ(status.code, 0);

  // The size goes to the device as it is: a read larger than 32 bits can
  // count returns what the device has (nothing left here).
  tStatus large;
  // 2147483648 is one more than INT32_MAX; the device has nothing left after the read above, so
  // the result is 0 with no error.
  EXPECT_EQ(proxy.read(buffer, uint64_t{INT32_MAX} + 1, large), 0);
  EXPECT_EQ(large.code, 0);
}

// The transport holds no lock: a call blocked in the driver does not hold up
// another call on the same descriptor.
TEST_F(Transport, CallsOnOneDescriptorRunConcurrently) {
  ASSERT_EQ(vqsim_blockRequests(kModuleRev), 0);
  // Starting at 1 rather than 0 lets the test tell "the call has not returned yet" apart from "the
  // call returned success".
  std::atomic<int64_t> blockedResult{1};
  std::thread blocked([&] {
    uint8_t in[8] = {};
    uint8_t out[8] = {};
    tStatus status;
    proxy.call(kModuleRev, in, sizeof in, out, sizeof out, status);
    blockedResult = status.code;
  });
  // The test waits until the other thread's request is actually held in the driver; otherwise the
  // second call could finish before the first had even started.
  const int32_t waited = vqsim_waitForBlockedRequests(kModuleRev, 1, 10000);
  EXPECT_EQ(waited, 0);
  uint8_t in[4] = {};
  uint8_t out[8] = {};
  tStatus status;
  // The second call uses a different request code from the blocked one, so only the transport's
  // own locking could hold it up.
  proxy.call(kPowerConsumption, in, sizeof in, out, sizeof out, status);
  EXPECT_EQ(status.code, 0);
  // The blocked thread's result is still 1 after the second call finished, so the two calls on one
  // descriptor overlapped.
  EXPECT_EQ(blockedResult.load(), 1);  // still inside the driver
  EXPECT_EQ(vqsim_releaseRequests(kModuleRev), 0);
  blocked.join();
  // Once released, the blocked call completes with status 0, and join makes its store visible
  // before this check.
  EXPECT_EQ(blockedResult.load(), 0);
}

}  // namespace
