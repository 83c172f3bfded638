// A traditional host's image, with memory running out: the session copies the
// bytes (and, for a flash image, its name) before it downloads them or writes
// them to the flash, so a copy that cannot be made is -52000 with nothing
// downloaded or written. Without a failure the copy is what reaches the
// driver, never the host's own buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/alloc/FailingAllocator.h"
#include "tests/fpga/traditional/TraditionalFixture.h"

namespace vqtest::traditionalimage {
namespace {

namespace alloc = vqtest::alloc;

constexpr uint32_t kFlashWrite = 0x40208332;
constexpr uint32_t kBitstream = 1;
constexpr uint32_t kFlashImage = 2;

class TraditionalImageUnderFailure : public TraditionalFixture {
 protected:
  void SetUp() override {
    TraditionalFixture::SetUp();
    // The session's allocations are those of code of this executable.
    alloc::useLibraryScope(reinterpret_cast<const void*>(&vqfpx::getPageSize));
  }
  void TearDown() override {
    alloc::disarm();
    TraditionalFixture::TearDown();
  }

  // writeImage with the n-th allocation failing (0: none); its code.
  int64_t writeImageFailingAt(uint64_t n, const std::vector<uint8_t>& bytes, const char* name, uint32_t kind) {
    Status status;
    alloc::failAt(n, alloc::Scope::kLibrary);
    api().writeImage(bytes.data(), static_cast<uint32_t>(bytes.size()), name,
                     name != nullptr ? static_cast<uint32_t>(std::char_traits<char>::length(name)) : 0, kind,
                     &status);
    alloc::disarm();
    return status.code;
  }
};

TEST_F(TraditionalImageUnderFailure, ABitstreamThatCannotBeCopiedIsNotDownloaded) {
  openUserSession();
  const std::vector<uint8_t> bitstream = {1, 2, 3, 4, 5, 6, 7, 8};

  // The ordinary download sends a copy of the bytes.
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  EXPECT_EQ(writeImageFailingAt(0, bitstream, nullptr, kBitstream), 0);
  const auto downloads = loggedRequests();
  ASSERT_GE(downloads.size(), 1u);
  EXPECT_EQ(downloads[0].code, kDownloadRequest);
  EXPECT_NE(downloads[0].field<uint64_t>(0), reinterpret_cast<uint64_t>(bitstream.data()));
  EXPECT_EQ(downloads[0].field<uint32_t>(8), bitstream.size());

  // The copy is the first allocation: failing, nothing is downloaded.
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  EXPECT_EQ(writeImageFailingAt(1, bitstream, nullptr, kBitstream), -52000);
  EXPECT_TRUE(alloc::fired());
  EXPECT_EQ(countRequests(kDownloadRequest), 0u);
  EXPECT_EQ(mode(), vqfpx::FpgaSessionTraditional::kModeUserSession);
}

TEST_F(TraditionalImageUnderFailure, AFlashImageWhoseBytesOrNameCannotBeCopiedIsNotWritten) {
  const std::vector<uint8_t> image = {9, 8, 7, 6, 5};
  const char* const name = "an image name longer than a short text";

  // The ordinary write sends a copy of the bytes.
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  EXPECT_EQ(writeImageFailingAt(0, image, name, kFlashImage), 0);
  const auto writes = loggedRequests();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].code, kFlashWrite);
  EXPECT_NE(writes[0].field<uint64_t>(0), reinterpret_cast<uint64_t>(image.data()));
  uint8_t written[8] = {};
  size_t writtenSize = 0;
  ASSERT_EQ(vqsim_fpgaFlash(resourceName.c_str(), nullptr, written, sizeof written, &writtenSize, nullptr), 0);
  EXPECT_EQ(std::vector<uint8_t>(written, written + writtenSize), image);

  // The bytes, then the name: either copy failing writes nothing.
  for (const uint64_t n : {1u, 2u}) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
    EXPECT_EQ(writeImageFailingAt(n, image, name, kFlashImage), -52000);
    EXPECT_TRUE(alloc::fired());
    EXPECT_EQ(vqsim_requestLogSize(), 0u);
  }
}

}  // namespace
}  // namespace vqtest::traditionalimage
