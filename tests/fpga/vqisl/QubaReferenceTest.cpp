// The Quba reference holder, in a host that provides the Quba functions:
// this executable defines recorders for them.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "fpga/vqisl/QubaReference.h"

namespace {
std::vector<uint32_t> gReleased;
}  // namespace

extern "C" int32_t Quba_AddRef(uint32_t, void**) { return 0; }
extern "C" int32_t Quba_ReleaseRef(uint32_t reference) {
  gReleased.push_back(reference);
  return 0;
}

namespace {

// A retrieval in the order the exporting function uses the holder: `write`
// is the reference written (0: nothing), `fail` throws after that.
void retrieve(uint32_t* reference, uint32_t write, bool fail) {
  vqisl::QubaReference holder(reference);
  if (write != 0) *holder.get() = write;
  if (fail) throw std::runtime_error("retrieval failed");
  holder.detach();
}

class QubaReferenceTest : public ::testing::Test {
 protected:
  void SetUp() override { gReleased.clear(); }
};

TEST_F(QubaReferenceTest, AFailureAfterTheRetrievalGivesTheReferenceBack) {
  uint32_t reference = 0;
  EXPECT_THROW(retrieve(&reference, 0x1234, true), std::runtime_error);
  EXPECT_EQ(gReleased, std::vector<uint32_t>{0x1234});
  EXPECT_EQ(reference, 0u);
}

TEST_F(QubaReferenceTest, ASuccessKeepsTheReferenceWithTheCaller) {
  uint32_t reference = 0;
  retrieve(&reference, 0x77, false);
  EXPECT_TRUE(gReleased.empty());
  EXPECT_EQ(reference, 0x77u);
}

TEST_F(QubaReferenceTest, AFailureBeforeAnythingWasWrittenGivesTheEntryValueBack) {
  // The caller's variable is handed over with the call: whatever it holds
  // when the holder lets go unreleased is given back, and it reads 0.
  uint32_t reference = 0x55;
  EXPECT_THROW(retrieve(&reference, 0, true), std::runtime_error);
  EXPECT_EQ(gReleased, std::vector<uint32_t>{0x55});
  EXPECT_EQ(reference, 0u);

  gReleased.clear();
  reference = 0;
  EXPECT_THROW(retrieve(&reference, 0, true), std::runtime_error);
  EXPECT_EQ(gReleased, std::vector<uint32_t>{0});
  EXPECT_EQ(reference, 0u);
}

}  // namespace
