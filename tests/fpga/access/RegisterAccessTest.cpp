// Register arrays with the completion check, over the kernel accessor and
// the simulated FPGA's registers.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "fpga/atomicfpxddk/user/io/RegisterAccess.h"
#include "tests/fpga/support/FpgaTestSupport.h"
#include "tests/fpga/support/KitFixture.h"

namespace {

constexpr uint32_t kControl = 0x40000;
using vqtest::kRead32;
using vqtest::kWrite32;
using vqtest::kReadBlock;
using vqtest::kWriteBlock;

using vqtest::thrownCode;

class RegisterAccessTest : public vqtest::KitFixture {
 protected:
  void SetUp() override {
    KitFixture::SetUp();
    access.emplace(std::make_shared<vqfpx::user::IoAccessorIoctl>(proxy), kControl);
  }
  // The codes of the requests sent so far, and forgets them.
  std::vector<uint32_t> takeCodes() {
    std::vector<uint32_t> codes;
    for (const auto& request : vqtest::loggedRequests()) codes.push_back(request.code);
    EXPECT_EQ(vqsim_clearRequestLog(), 0);
    return codes;
  }
  std::optional<vqfpx::user::RegisterAccess> access;
};

TEST_F(RegisterAccessTest, SixtyFourBitValuesTravelHighWordFirst) {
  access->write64(0x100, 0x1122334455667788u, false);
  EXPECT_EQ(reg(0x100), 0x11223344u);
  EXPECT_EQ(reg(0x104), 0x55667788u);
  const auto requests = vqtest::loggedRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].code, kWriteBlock);
  EXPECT_EQ(requests[0].field<uint32_t>(16), 8u);  // bytes
  EXPECT_EQ(requests[0].field<uint32_t>(20), 4u);  // element width
  EXPECT_EQ(requests[0].field<uint32_t>(24), 0u);
  EXPECT_EQ(access->read64(0x100, false), 0x1122334455667788u);

  const double values[2] = {1.5, -2.25};
  access->writeArray64(0x200, values, 2, false);
  uint64_t bits;
  std::memcpy(&bits, &values[1], 8);
  EXPECT_EQ(reg(0x208), static_cast<uint32_t>(bits >> 32));
  double back[2] = {};
  access->readArray64(0x200, back, 2, false);
  EXPECT_EQ(back[0], 1.5);
  EXPECT_EQ(back[1], -2.25);
  int64_t negative = 0;
  access->readArray64(0x200, &negative, 1, false);
  std::memcpy(&bits, &values[0], 8);
  EXPECT_EQ(static_cast<uint64_t>(negative), bits);
}

TEST_F(RegisterAccessTest, OneThirtyTwoBitElementIsASingleRegisterAccess) {
  setReg(0x10, 7);
  setReg(0x14, 8);
  uint32_t one = 0;
  access->readArray32(0x10, &one, 1, false);
  EXPECT_EQ(one, 7u);
  EXPECT_EQ(takeCodes(), std::vector<uint32_t>{kRead32});

  int32_t two[2] = {};
  access->readArray32(0x10, two, 2, false);
  EXPECT_EQ(two[1], 8);
  auto requests = vqtest::loggedRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].code, kReadBlock);
  EXPECT_EQ(requests[0].field<uint32_t>(16), 8u);
  EXPECT_EQ(vqsim_clearRequestLog(), 0);

  const float value = -0.5f;
  access->writeArray32(0x20, &value, 1, false);
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  EXPECT_EQ(reg(0x20), bits);
  EXPECT_EQ(takeCodes(), std::vector<uint32_t>{kWrite32});

  // A count of 0 is a block request of 0 bytes.
  access->writeArray32(0x20, &value, 0, false);
  access->readArray64(0x20, static_cast<uint64_t*>(nullptr), 0, false);
  requests = vqtest::loggedRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].code, kWriteBlock);
  EXPECT_EQ(requests[0].field<uint32_t>(16), 0u);
  EXPECT_EQ(requests[1].code, kReadBlock);
  EXPECT_EQ(requests[1].field<uint32_t>(16), 0u);
}

TEST_F(RegisterAccessTest, TheCompletionCheckFollowsTheTransfer) {
  setReg(kControl, 0x2);
  const uint32_t words[2] = {5, 6};
  access->writeArray32(0x30, words, 2, true);
  EXPECT_EQ(takeCodes(), (std::vector<uint32_t>{kWriteBlock, kRead32}));
  EXPECT_EQ(access->checkCompletion(), 0x2u);

  setReg(kControl, 0x12);
  const uint32_t again[2] = {7, 8};
  EXPECT_EQ(thrownCode([&] { access->writeArray32(0x30, again, 2, true); }), -61046);
  EXPECT_EQ(reg(0x34), 8u);  // the transfer took place
  uint64_t read = 0;
  EXPECT_EQ(thrownCode([&] { read = access->read64(0x30, true); }), -61046);
  EXPECT_EQ(thrownCode([&] { access->writeArray32(0x30, again, 2, false); }), 0);
}

TEST_F(RegisterAccessTest, CountsBeyondThirtyTwoBitsOfBytesAreRefused) {
  uint32_t word = 0;
  EXPECT_EQ(thrownCode([&] { access->readArray32(0, &word, 0x40000000u, false); }), -52005);
  EXPECT_EQ(thrownCode([&] { access->readArray64(0, reinterpret_cast<uint64_t*>(&word), 0x20000000u, false); }),
            -52005);
  EXPECT_EQ(vqsim_requestLogSize(), 0u);

  // The largest counts that fit go out whole (the driver fails them here,
  // before any byte moves; the simulated driver notes the 4 GiB buffers it
  // would not look at).
  ASSERT_EQ(vqsim_injectErrno(kReadBlock, EIO), 0);
  EXPECT_NE(thrownCode([&] { access->readArray32(0, &word, 0x3FFFFFFFu, false); }), 0);
  EXPECT_NE(thrownCode([&] { access->readArray64(0, reinterpret_cast<uint64_t*>(&word), 0x1FFFFFFFu, false); }), 0);
  ASSERT_EQ(vqsim_injectErrno(kReadBlock, 0), 0);
  EXPECT_NE(takeFailures().find("points buffer at 4294967288 bytes"), std::string::npos);
  const auto requests = vqtest::loggedRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].field<uint32_t>(16), 0xFFFFFFFCu);
  EXPECT_EQ(requests[1].field<uint32_t>(16), 0xFFFFFFF8u);
}

TEST_F(RegisterAccessTest, TheAccessorOutlivesAReconfiguration) {
  // The FPGA object holds the accessor and replaces it at a configure; a
  // session's register access keeps using the one it was built with.
  auto fpgaAccessor = std::make_shared<vqfpx::user::IoAccessorIoctl>(proxy);
  vqfpx::user::RegisterAccess sessionAccess(fpgaAccessor, kControl);
  const size_t open = vqsim_openFileCount();
  fpgaAccessor = std::make_shared<vqfpx::user::IoAccessorIoctl>(std::make_shared<vqtest::KitProxy>(devicePath.c_str()));
  proxy.reset();
  access.reset();
  EXPECT_EQ(vqsim_openFileCount(), open + 1);  // the new proxy, and the old one stays open for the session
  setReg(0x50, 0xAB);
  uint32_t value = 0;
  sessionAccess.readArray32(0x50, &value, 1, false);
  EXPECT_EQ(value, 0xABu);
}

}  // namespace
