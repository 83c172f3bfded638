/*
 * Checks the errno-to-status mapping in two ways. First it compares the table and its lookup
 * function with a reference built here. Then it runs each errno end to end: the simulator makes a
 * kernel call fail with it, and the test reads the code that the device proxy reports. The
 * reference gives every value from 0 to 200 the default first, then overwrites each listed errno
 * with its code.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <map>

#include "tests/sim/SimFixture.h"
#include "status/vqapal/DeviceInterfaceProxy.h"
#include "status/vqapal/ErrnoStatus.h"

namespace {

using sdihal::nVQAPAL000::errnoStatusTable;
using sdihal::nVQAPAL000::statusFromErrno;

// The errno table written out by code; every errno not listed is -52008.
std::map<int, int32_t> expectedTable() {
  const std::map<int32_t, std::vector<int>> byCode = {
      {0, {0}},
      {-52000, {ENOMEM, ENFILE, EMFILE}},
      {-52002, {ENOTTY, EOPNOTSUPP}},
      {-52005, {EINVAL}},
      {-52006, {ENOENT, ESRCH, ENXIO, EBADF, ENODEV}},
      {-52007, {ETIMEDOUT}},
      {-52011, {EALREADY, EINPROGRESS}},
      {-52012, {ENOSPC, EOVERFLOW}},
      {-52013, {EEXIST, EADDRINUSE}},
      {-52014, {EOWNERDEAD}},
      {-52015, {EDEADLK, ENOLCK}},
      {-52019, {ENOBUFS}},
      {-52020, {EIDRM}},
      {-52023, {ECONNABORTED}},
      {-52024, {EIO, EPIPE, EBADMSG}},
      {-52025, {EINTR, ECONNRESET}},
      {-52026, {EPERM, EACCES, EROFS}},
      {-52031, {EBUSY}},
  };
  std::map<int, int32_t> table;
  // The range reaches 200, past the table's 131 entries, so out-of-table lookups are checked too.
  for (int error = 0; error <= 200; ++error) {
    table[error] = -52008;
  }
  for (const auto& [code, errors] : byCode) {
    for (int error : errors) {
      table[error] = code;
    }
  }
  return table;
}

TEST(ErrnoTable, EveryValueMapsAsListed) {
  const auto expected = expectedTable();
  ASSERT_EQ(errnoStatusTable.size(), 131u);
  for (const auto& [error, code] : expected) {
    EXPECT_EQ(statusFromErrno(error), code) << "errno " << error;
    // Only values below the table's size can index it; the rest go through statusFromErrno alone.
    if (error < 131) {
      EXPECT_EQ(errnoStatusTable[static_cast<size_t>(error)], code) << "errno " << error;
    }
  }
  // The numbers that the table singles out.
  EXPECT_EQ(statusFromErrno(130), -52014);
  // 131 is the first value past the table's end, and -1 is below its start.
  EXPECT_EQ(statusFromErrno(131), -52008);
  // 41 and 58 lie inside the table but are not listed, so they take the default.
  EXPECT_EQ(statusFromErrno(41), -52008);
  EXPECT_EQ(statusFromErrno(58), -52008);
  EXPECT_EQ(statusFromErrno(-1), -52008);
}

class ErrnoThroughDriver : public vqtest::SimFixture {};

// Every errno that a failing kernel call leaves reaches the caller's status as
// the table's code; errno 0 is the one value that leaves the status alone.
TEST_F(ErrnoThroughDriver, FailedKernelCallsReportTheMappedCode) {
  constexpr uint32_t kCode = 0x00204201;  // 8-byte blocks
  sdihal::nVQAPAL000::tDeviceInterfaceProxy proxy;
  nVQAPALS100::tStatus openStatus;
  proxy.open(devicePath.c_str(), openStatus);
  ASSERT_EQ(openStatus.code, 0);
  const auto expected = expectedTable();
  // The loop runs to 140, past the table's end, and every value stays within the reference's
  // 0..200 keys, so at() cannot throw.
  for (int error = 1; error <= 140; ++error) {
    ASSERT_EQ(vqsim_injectErrno(kCode, error), 0);
    uint8_t in[8] = {};
    uint8_t out[8] = {};
    nVQAPALS100::tStatus status;
    proxy.call(kCode, in, sizeof in, out, sizeof out, status);
    EXPECT_EQ(status.code, expected.at(error)) << "errno " << error;
  }
}

}  // namespace
