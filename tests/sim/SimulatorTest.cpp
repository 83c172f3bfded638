// The simulated platform itself: its port, its root, its default device and
// the scripting of its driver.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "status/vqapal/DeviceInterfaceProxy.h"
#include "status/vqapal/PlatformPort.h"
#include "tests/sim/SimFixture.h"

namespace {

using sdihal::nVQAPAL000::platformPort;
using sdihal::nVQAPAL000::systemPath;
using sdihal::nVQAPAL000::tDeviceInterfaceProxy;
using nVQAPALS100::tStatus;

using vqtest::kModuleRev;

bool isDirectory(const std::string& path) {
  struct stat info{};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

class Simulator : public vqtest::SimFixture {
 protected:
  // Issues one request through a fresh transport; returns the status code.
  int64_t issue(uint32_t code, uint32_t inSize, uint32_t outSize, uint8_t* out = nullptr) {
    tDeviceInterfaceProxy proxy;
    tStatus status;
    proxy.open(devicePath.c_str(), status);
    alignas(8) uint8_t in[128] = {};
    alignas(8) uint8_t scratch[128] = {};
    proxy.call(code, in, inSize, out != nullptr ? out : scratch, outSize, status);
    return status.code;
  }
};

TEST_F(Simulator, PortAndFixedPathsComeFromTheSimulator) {
  EXPECT_STREQ(platformPort().name, "vqsim");
  const std::string root = vqsim_rootDir();
  ASSERT_FALSE(root.empty());
  for (const char* folder : {"/proc/driver/vq", "/dev/vq", "/var/lib", "/var/local", "/etc/veltrac"}) {
    char path[4096];
    ASSERT_GT(systemPath(folder, path, sizeof path), 0);
    EXPECT_EQ(std::string(path), root + folder);
    EXPECT_TRUE(isDirectory(path)) << path;
  }
  char small[8];
  errno = 0;
  EXPECT_EQ(systemPath("/etc/veltrac", small, sizeof small), -1);
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_STREQ(small, "");
}

TEST_F(Simulator, DefaultDeviceIsOneTransceiverFile) {
  EXPECT_EQ(resourceName, "vqsim0");
  EXPECT_EQ(devicePath, std::string(vqsim_rootDir()) + "/dev/vq/vqsim0\\vq8217k_vq8217k\\0");
  struct stat info{};
  EXPECT_EQ(stat(devicePath.c_str(), &info), 0);  // a node in the device folder
  EXPECT_EQ(VQSIM_DEFAULT_PRODUCT_ID, 0x6B96u);
  EXPECT_EQ(VQSIM_DEFAULT_MODEL, 8217u);

  char name[4];
  EXPECT_EQ(vqsim_defaultDevice(name, sizeof name, nullptr, 0), -ENOBUFS);
  EXPECT_EQ(vqsim_defaultDevice(nullptr, 0, nullptr, 0), 0);
}

// A device file's driver name opens the same simulated file as its path
// below the root, in every process; other paths stay Linux's.
TEST_F(Simulator, DeviceFilesOpenByTheirDriverNames) {
  ASSERT_EQ(vqsim_addDevice("vqsim7", 9), 0);
  const struct {
    const char* name;
    std::string file;
  } cases[] = {
      {VQSIM_DEFAULT_DEVICE_FILE, devicePath},
      {"/dev/vq/vqsim7\\vq8217k_atomicfpxddktrx\\0",
       std::string(vqsim_rootDir()) + "/dev/vq/vqsim7\\vq8217k_atomicfpxddktrx\\0"},
  };
  for (const auto& entry : cases) {
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
    tDeviceInterfaceProxy proxy;
    tStatus status;
    proxy.open(entry.name, status);
    ASSERT_EQ(status.code, 0) << entry.name;
    uint8_t in[8] = {};
    uint8_t out[8] = {};
    proxy.call(kModuleRev, in, sizeof in, out, sizeof out, status);
    EXPECT_EQ(status.code, 0) << entry.name;
    char path[512] = {};
    ASSERT_EQ(vqsim_requestLogPath(0, path, sizeof path), 0);
    EXPECT_EQ(path, entry.file);
  }
  // A name below the folder that is no device file is no file below the root either.
  errno = 0;
  EXPECT_EQ(platformPort().open("/dev/vq/vqsim9\\vq8217k_vq8217k\\0", O_RDWR, 0), -1);
  EXPECT_EQ(errno, ENOENT);
  const size_t before = vqsim_openFileCount();
  const int file = platformPort().open("/dev/null", O_RDWR, 0);
  ASSERT_GE(file, 0);
  EXPECT_EQ(vqsim_openFileCount(), before);
  platformPort().close(file);
}

TEST_F(Simulator, DefaultAnswerIsStatusZeroWithZeroedOutput) {
  uint8_t out[8];
  std::memset(out, 0xCC, sizeof out);
  EXPECT_EQ(issue(kModuleRev, 8, 8, out), 0);
  for (uint8_t byte : out) {
    EXPECT_EQ(byte, 0);
  }
}

// The transport leaves the answer's status field to the proxies: these checks
// read it from the output block.
TEST_F(Simulator, ScriptedStatusesRepliesAndErrorsAndReset) {
  uint8_t out[8] = {};
  const auto answered = [&](uint8_t* block) {
    int32_t status = 0;
    std::memcpy(&status, block + 4, 4);  // getModuleRev: {revision, kernelStatus}
    return status;
  };
  ASSERT_EQ(vqsim_setKernelStatus(kModuleRev, -1234), 0);
  EXPECT_EQ(issue(kModuleRev, 8, 8, out), 0);
  EXPECT_EQ(answered(out), -1234);

  // Replies win over the scripted status, once each, in order.
  const uint8_t first[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  const uint8_t second[8] = {2, 0, 0, 0, 7, 0, 0, 0};
  ASSERT_EQ(vqsim_queueReply(kModuleRev, first, sizeof first), 0);
  ASSERT_EQ(vqsim_queueReply(kModuleRev, second, sizeof second), 0);
  issue(kModuleRev, 8, 8, out);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(answered(out), 0);
  issue(kModuleRev, 8, 8, out);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(answered(out), 7);
  issue(kModuleRev, 8, 8, out);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(answered(out), -1234);

  ASSERT_EQ(vqsim_setKernelStatus(kModuleRev, 0), 0);
  issue(kModuleRev, 8, 8, out);
  EXPECT_EQ(answered(out), 0);

  ASSERT_EQ(vqsim_injectErrno(kModuleRev, EIO), 0);
  EXPECT_EQ(issue(kModuleRev, 8, 8), -52024);
  ASSERT_EQ(vqsim_injectErrno(kModuleRev, 0), 0);
  EXPECT_EQ(issue(kModuleRev, 8, 8), 0);

  // Reset forgets every script.
  ASSERT_EQ(vqsim_setKernelStatus(kModuleRev, 5), 0);
  ASSERT_EQ(vqsim_injectErrno(kModuleRev, EIO), 0);
  ASSERT_EQ(vqsim_queueReply(kModuleRev, second, sizeof second), 0);
  ASSERT_EQ(vqsim_blockRequests(kModuleRev), 0);
  ASSERT_EQ(vqsim_reset(), 0);
  EXPECT_EQ(vqsim_requestLogSize(), 0u);
  EXPECT_EQ(issue(kModuleRev, 8, 8, out), 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(answered(out), 0);
}

TEST_F(Simulator, MisuseOfTheControlInterfaceIsRefused) {
  const uint8_t block[16] = {};
  EXPECT_LT(vqsim_queueReply(kModuleRev, block, 7), 0);   // not the output size
  EXPECT_LT(vqsim_queueReply(0x0020EEEE, block, 8), 0);   // no such request
  EXPECT_LT(vqsim_queueReply(kModuleRev, nullptr, 8), 0);
  EXPECT_LT(vqsim_setKernelStatus(0x0020EEEE, 1), 0);
  EXPECT_LT(vqsim_injectErrno(kModuleRev, -5), 0);
  EXPECT_LT(vqsim_requestLogEntry(0, nullptr, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_LT(vqsim_requestLogDescriptor(0, nullptr, 0), 0);
  EXPECT_LT(vqsim_failureText(0, nullptr, 0), 0);
  EXPECT_LT(vqsim_mappingLogEntry(0, nullptr, nullptr, nullptr), 0);
  EXPECT_LT(vqsim_injectOpenErrno("/not/a/device", EIO), 0);
  EXPECT_LT(vqsim_waitForBlockedRequests(kModuleRev, 1, -1), 0);
  EXPECT_EQ(vqsim_waitForBlockedRequests(kModuleRev, 1, 0), -ETIMEDOUT);
  EXPECT_LT(vqsim_writeDeviceMemory(devicePath.c_str(), ~uint64_t{0} - 2, block, 4), 0);
}

// Moving the clock on is seen by the port at once and is never undone; a
// move past the end of the clock's range is refused rather than wrapping.
TEST_F(Simulator, TheClockIsMovedOnAtOnceAndNeverBack) {
  constexpr uint64_t kNsPerS = 1000000000;
  const auto now = [] {
    timespec t{};
    EXPECT_EQ(platformPort().monotonicTime(&t), 0);
    return static_cast<uint64_t>(t.tv_sec) * kNsPerS + static_cast<uint64_t>(t.tv_nsec);
  };
  const uint64_t before = now();
  ASSERT_EQ(vqsim_advanceClock(601 * kNsPerS), 0);
  const uint64_t moved = now();
  EXPECT_GE(moved - before, 601 * kNsPerS);
  ASSERT_EQ(vqsim_reset(), 0);
  EXPECT_GE(now(), moved);
  EXPECT_EQ(vqsim_advanceClock(~uint64_t{0}), -ERANGE);
  EXPECT_GE(now(), moved);
  EXPECT_EQ(vqsim_advanceClock(0), 0);
}

TEST_F(Simulator, BlockSizeMismatchIsRefusedAndRecorded) {
  EXPECT_EQ(issue(kModuleRev, 12, 8), -52005);
  std::string failures = takeFailures();
  EXPECT_NE(failures.find("rfplat.getModuleRev"), std::string::npos) << failures;
  EXPECT_NE(failures.find("12"), std::string::npos) << failures;

  EXPECT_EQ(issue(kModuleRev, 8, 4), -52005);
  EXPECT_NE(takeFailures().find("getModuleRev"), std::string::npos);

  // A code of no table: the driver does not know the request.
  EXPECT_EQ(issue(0x0020EEEE, 4, 4), -52002);
  failures = takeFailures();
  EXPECT_NE(failures.find("0x0020EEEE"), std::string::npos) << failures;
  // Both reached the driver and are logged.
  EXPECT_EQ(vqsim_requestLogSize(), 3u);
}

TEST_F(Simulator, RequestLogCopiesUpToTheCapacity) {
  tDeviceInterfaceProxy proxy;
  tStatus status;
  proxy.open(devicePath.c_str(), status);
  uint8_t in[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  uint8_t out[8];
  proxy.call(kModuleRev, in, 8, out, 8, status);
  uint8_t partial[3] = {};
  size_t inSize = 0;
  ASSERT_EQ(vqsim_requestLogEntry(0, nullptr, partial, sizeof partial, &inSize, nullptr), 0);
  EXPECT_EQ(inSize, 8u);
  EXPECT_EQ(partial[0], 9);
  EXPECT_EQ(partial[2], 7);
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  EXPECT_EQ(vqsim_requestLogSize(), 0u);

  // With logging off the request is still answered, but not recorded; a
  // reset records again.
  uint8_t logged[8];
  std::memcpy(logged, out, sizeof out);
  ASSERT_EQ(vqsim_setRequestLogging(0), 0);
  status = tStatus();
  std::memset(out, 0xEE, sizeof out);
  proxy.call(kModuleRev, in, 8, out, 8, status);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(std::memcmp(out, logged, sizeof out), 0);  // the same answer
  EXPECT_EQ(vqsim_requestLogSize(), 0u);
  proxy.close();
  ASSERT_EQ(vqsim_reset(), 0);
  char name[64];
  char path[512];
  ASSERT_EQ(vqsim_defaultDevice(name, sizeof name, path, sizeof path), 0);
  tDeviceInterfaceProxy again;
  status = tStatus();
  again.open(path, status);
  again.call(kModuleRev, in, 8, out, 8, status);
  EXPECT_EQ(vqsim_requestLogSize(), 1u);
}

// The interface-version query points at 4-byte path elements, counted by
// bufferSize: the log keeps them, but not an address the table does not size
// (the sub-session list's result buffer), a null address or an absurd count.
TEST_F(Simulator, RequestLogKeepsThePointedToBytes) {
  constexpr uint32_t kVersionQuery = 0x0020420A;  // 0 ptr buffer; 8 uint32 bufferSize (16 in, 8 out)
  tDeviceInterfaceProxy proxy;
  tStatus status;
  proxy.open(devicePath.c_str(), status);
  uint8_t path[8] = {0x61, 0x09, 0, 0, 0x60, 0x09, 1, 0};
  struct {
    uint64_t address;
    uint32_t count;
    int32_t caller;
  } in{reinterpret_cast<uintptr_t>(path), 2, 0};
  uint8_t out[8];
  proxy.call(kVersionQuery, &in, sizeof in, out, sizeof out, status);
  std::memset(path, 0xFF, sizeof path);  // the caller's buffer changes afterwards
  in = {0, 5, 0};
  proxy.call(kVersionQuery, &in, sizeof in, out, sizeof out, status);
  in = {reinterpret_cast<uintptr_t>(path), 0x40000000, 0};
  proxy.call(kVersionQuery, &in, sizeof in, out, sizeof out, status);

  uint8_t copied[16] = {};
  size_t size = 0;
  ASSERT_EQ(vqsim_requestLogPointee(0, "buffer", copied, sizeof copied, &size), 0);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(std::memcmp(copied, "\x61\x09\0\0\x60\x09\x01\0", 8), 0);
  ASSERT_EQ(vqsim_requestLogPointee(0, "buffer", copied, 3, &size), 0);  // cut to the capacity
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(vqsim_requestLogPointee(0, "bufferSize", copied, sizeof copied, &size), -ENOENT);
  EXPECT_EQ(vqsim_requestLogPointee(0, nullptr, copied, sizeof copied, &size), -EINVAL);
  EXPECT_EQ(vqsim_requestLogPointee(9, "buffer", copied, sizeof copied, &size), -ERANGE);
  ASSERT_EQ(vqsim_requestLogPointee(1, "buffer", nullptr, 0, &size), 0);  // null address
  EXPECT_EQ(size, 0u);
  ASSERT_EQ(vqsim_requestLogPointee(2, "buffer", nullptr, 0, &size), 0);  // 4 GiB: refused, not read
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(vqsim_failureCount(), 1u);
  ASSERT_EQ(vqsim_clearFailures(), 0);
}

}  // namespace
