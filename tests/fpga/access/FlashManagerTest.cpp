// The flash manager over the kit's kernel proxy and the simulated flash.
#include <gtest/gtest.h>

#include <vector>

#include "fpga/atomicfpxddk/user/flash/FlashManager.h"
#include "tests/fpga/support/FpgaTestSupport.h"
#include "tests/fpga/support/KitFixture.h"

namespace {

constexpr uint32_t kReadWord = 0x80208334u;
constexpr uint32_t kWriteImage = 0x40208332u;

using vqtest::thrownCode;

class FlashManagerTest : public vqtest::KitFixture {
 protected:
  void SetUp() override {
    KitFixture::SetUp();
    flash = std::make_shared<vqfpx::FlashManager>(proxy);
  }
  std::shared_ptr<vqfpx::IFlashManager> flash;
};

// The write request names the caller's buffer by address at offset 0 and its byte count at offset
// 8, so with the 5-byte image these read back as image.data() and 5.
TEST_F(FlashManagerTest, WritesAndReadsTheFlash) {
  const std::vector<uint8_t> image = {1, 2, 3, 4, 5};
  flash->writeBlock(image);
  flash->writeWord(0xA5A5);
  EXPECT_EQ(flash->readWord(), 0xA5A5u);
  flash->execute();
  flash->execute();

  uint32_t word = 0;
  std::vector<uint8_t> stored(16);
  size_t size = 0;
  uint32_t executes = 0;
  // The simulated flash reports its last word, its stored bytes (at most 16 here, with `size`
  // giving the real length) and how many executes it saw, so the two execute calls above must give
  // 2.
  ASSERT_EQ(vqsim_fpgaFlash(resourceName.c_str(), &word, stored.data(), stored.size(), &size, &executes), 0);
  stored.resize(size);
  EXPECT_EQ(stored, image);
  EXPECT_EQ(word, 0xA5A5u);
  EXPECT_EQ(executes, 2u);

  const auto requests = vqtest::loggedRequests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].code, kWriteImage);
  EXPECT_EQ(requests[0].field<uint64_t>(0), reinterpret_cast<uintptr_t>(image.data()));
  EXPECT_EQ(requests[0].field<uint32_t>(8), 5u);
}

TEST_F(FlashManagerTest, AFlashWithoutReadsReportsNotSupported) {
  const struct {
    int32_t kernel;
    int32_t thrown;
  } cases[] = {{-63171, -63193}, {-63170, -63193}, {-63172, -63172}, {-1, -1}, {3, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kernel);
    ASSERT_EQ(vqsim_setKernelStatus(kReadWord, c.kernel), 0);
    EXPECT_EQ(thrownCode([&] { (void)flash->readWord(); }), c.thrown);
  }
}

TEST_F(FlashManagerTest, CapabilitiesNeedNoRequest) {
  // The answer 7 comes without a kernel request, which the empty log proves.
  EXPECT_EQ(flash->getCapabilities(), 7u);
  EXPECT_EQ(vqsim_requestLogSize(), 0u);
}

TEST_F(FlashManagerTest, KernelErrorsAreThrown) {
  ASSERT_EQ(vqsim_setKernelStatus(kWriteImage, -5), 0);
  EXPECT_EQ(thrownCode([&] { flash->writeBlock({1}); }), -5);
  ASSERT_EQ(vqsim_setKernelStatus(0x40208335u, 2), 0);  // a warning is dropped
  EXPECT_EQ(thrownCode([&] { flash->execute(); }), 0);
}

}  // namespace
