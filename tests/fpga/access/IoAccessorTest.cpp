// Register access by kernel requests, over the simulated FPGA's registers.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "fpga/atomicfpxddk/user/io/IoAccessor.h"
#include "fpga/atomicfpxddk/user/io/Personality.h"
#include "tests/fpga/support/FpgaTestSupport.h"
#include "tests/fpga/support/KitFixture.h"

namespace {

using vqtest::kRead32;
using vqtest::kWrite32;
using vqtest::kReadBlock;
using vqtest::kWriteBlock;

using vqtest::thrownCode;

// Each test gets a fresh IoAccessorIoctl over the fixture's proxy, built after KitFixture::SetUp
// so the proxy exists, and used through the IIoAccessor interface.
class IoAccessorTest : public vqtest::KitFixture {
 protected:
  void SetUp() override {
    KitFixture::SetUp();
    accessor = std::make_shared<vqfpx::user::IoAccessorIoctl>(proxy);
  }
  std::shared_ptr<vqfpx::user::IIoAccessor> accessor;
};

TEST_F(IoAccessorTest, ReadsAndWritesRegisters) {
  setReg(0x1000, 0xDEADBEEF);
  EXPECT_EQ(accessor->read32(0x1000), 0xDEADBEEFu);
  EXPECT_EQ(accessor->read32(0x1002), 0xDEADBEEFu);  // 2-byte aligned: its register
  // Offset 0x2006 is 2-byte aligned, so the write lands in the register at 0x2004.
  accessor->write32(0x2006, 0x12345678);
  EXPECT_EQ(reg(0x2004), 0x12345678u);

  const auto requests = vqtest::loggedRequests();
  // Two reads and one write are logged, and the second read carries 0x1000, not 0x1002, because
  // the offset is rounded down before the request is built; a write carries the offset at byte 0
  // and the value at byte 4.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].code, kRead32);
  EXPECT_EQ(requests[1].field<uint32_t>(0), 0x1000u);
  EXPECT_EQ(requests[2].code, kWrite32);
  EXPECT_EQ(requests[2].field<uint32_t>(0), 0x2004u);
  EXPECT_EQ(requests[2].field<uint32_t>(4), 0x12345678u);
}

// All four calls take an odd offset (0x1001, 0x1003, 0x11, 0x13), and each one throws -63084
// without logging a request.
TEST_F(IoAccessorTest, OddOffsetsAreRefusedBeforeAnyRequest) {
  uint32_t buffer[2] = {};
  const struct {
    const char* name;
    std::function<void()> call;
  } cases[] = {
      {"read32", [&] { (void)accessor->read32(0x1001); }},
      {"write32", [&] { accessor->write32(0x1003, 1); }},
      {"readBlock", [&] { accessor->readBlock(0x11, buffer, 8, 4, 0); }},
      {"writeBlock", [&] { accessor->writeBlock(0x13, buffer, 8, 4, 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(thrownCode(c.call), -63084);
  }
  EXPECT_EQ(vqsim_requestLogSize(), 0u);
}

// The block write's request holds the caller's pointer at byte 8, the byte count (12) at 16, the
// element width at 20 and the last argument at 24; the read from 0x302 is sent as 0x300.
TEST_F(IoAccessorTest, BlockTransfersMoveTheCallersBuffer) {
  const uint32_t words[3] = {1, 0xFFFFFFFF, 0x80000000};
  accessor->writeBlock(0x300, words, sizeof words, 4, 1);
  EXPECT_EQ(reg(0x304), 0xFFFFFFFFu);
  uint32_t back[3] = {};
  accessor->readBlock(0x302, back, sizeof back, 4, 0);
  EXPECT_EQ(std::memcmp(back, words, sizeof words), 0);

  const auto requests = vqtest::loggedRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].code, kWriteBlock);
  EXPECT_EQ(requests[0].field<uint64_t>(8), reinterpret_cast<uintptr_t>(words));
  EXPECT_EQ(requests[0].field<uint32_t>(16), sizeof words);
  EXPECT_EQ(requests[0].field<uint32_t>(20), 4u);
  EXPECT_EQ(requests[0].field<uint32_t>(24), 1u);
  EXPECT_EQ(requests[1].code, kReadBlock);
  EXPECT_EQ(requests[1].field<uint32_t>(0), 0x300u);

  // A byte count of 0 still reaches the kernel.
  accessor->readBlock(0x300, back, 0, 4, 0);
  EXPECT_EQ(vqsim_requestLogSize(), 3u);
}

TEST_F(IoAccessorTest, KernelErrorsAreThrownAndWarningsDropped) {
  ASSERT_EQ(vqsim_setKernelStatus(kWrite32, 1), 0);
  accessor->write32(0x10, 5);
  ASSERT_EQ(vqsim_setKernelStatus(kRead32, -63150), 0);
  try {
    (void)accessor->read32(0x10);
    ADD_FAILURE() << "no exception";
  } catch (const vqerr::Exception& error) {
    EXPECT_EQ(error.status.code, -63150);
    const std::string text = error.status.text();
    EXPECT_NE(text.find("apal_vq8217k/tInterfaceProxy_atomicfpxddktrx"), std::string::npos) << text;
    EXPECT_NE(text.find("394"), std::string::npos) << text;
  }
  ASSERT_EQ(vqsim_injectErrno(kWriteBlock, EIO), 0);
  uint32_t word = 0;
  EXPECT_EQ(thrownCode([&] { accessor->writeBlock(0, &word, 4, 4, 0); }), -52024);
}

// The read runs in a destructor while a runtime_error unwinds; with -1 injected it must not throw,
// so EXPECT_THROW still sees the first exception and `seen` is overwritten with 0.
TEST_F(IoAccessorTest, NoThrowWhileAnotherExceptionUnwinds) {
  ASSERT_EQ(vqsim_setKernelStatus(kRead32, -1), 0);
  uint32_t seen = 99;
  struct ReadOnUnwind {
    vqfpx::user::IIoAccessor& accessor;
    uint32_t& seen;
    ~ReadOnUnwind() { seen = accessor.read32(0); }
  };
  const auto unwind = [&] {
    ReadOnUnwind reader{*accessor, seen};
    throw std::runtime_error("first");
  };
  EXPECT_THROW(unwind(), std::runtime_error);
  EXPECT_EQ(seen, 0u);
}

// Texts map to codes and codes back to texts ending in a newline: "other;FPX Device Setup" shares
// the configuration code and is written back as "other;configuration", while a text in another
// case or an empty one gives -61141 and is written as "other".
TEST(Personality, TextsAndCodes) {
  const struct {
    const char* text;
    int32_t code;
    const char* written;
  } rows[] = {
      {"FPGAInterface", -61202, "FPGAInterface\n"},
      {"interactive", -61203, "interactive\n"},
      {"emulation", -61204, "emulation\n"},
      {"other;FpgaInterfaceCApi", -61200, "other;FpgaInterfaceCApi\n"},
      {"other;configuration", -61252, "other;configuration\n"},
      {"other;FPX Device Setup", -61252, "other;configuration\n"},
      {"other;FpgaInterfaceCApiGenericError", -63199, "other;FpgaInterfaceCApiGenericError\n"},
      {"Interactive", -61141, "other\n"},
      {"", -61141, "other\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(vqfpx::personalityToStatus(row.text), row.code);
    EXPECT_EQ(vqfpx::statusToPersonality(row.code), row.written);
  }
  const std::string chassis =
      "other;The chassis is in Palvane programming mode. In order to run FPGA Grelts, you must go to the chassis "
      "properties page, select FPGA programming mode, and deploy settings";
  EXPECT_EQ(vqfpx::personalityToStatus(chassis.c_str()), -61201);
  EXPECT_EQ(vqfpx::statusToPersonality(-61201), chassis + "\n");
  // A null text is treated like an unknown one, and code 0 is written as "other".
  EXPECT_EQ(vqfpx::personalityToStatus(nullptr), -61141);
  EXPECT_EQ(vqfpx::statusToPersonality(0), "other\n");
}

// Bits 26 to 28 pick the index into `codes`; 0xE3FFFFFF sets every other bit, so the result must
// not change, and 0x08000000 is 2 << 26, giving -61202.
TEST(Personality, RegisterBits) {
  const int32_t codes[8] = {-61200, -61201, -61202, -61203, -61204, -61252, -63199, -61141};
  for (uint32_t field = 0; field < 8; ++field) {
    EXPECT_EQ(vqfpx::personalityBitsToStatus(field << 26), codes[field]);
    EXPECT_EQ(vqfpx::personalityBitsToStatus((field << 26) | 0xE3FFFFFFu), codes[field]);  // other bits ignored
  }
  EXPECT_EQ(vqfpx::personalityBitsToStatus(0x08000000u), -61202);
}

}  // namespace
