// mra_retrieveRecordQuba end to end inside the graphical run-time: this
// executable answers Test_GetCurrentESystemIndex, so the fetch FIFO hands out
// regions through the libVqFpgaTb.so stand-in, which also serves Quba_AddRef
// and Quba_ReleaseRef and counts each region's references.
#include <string>
#include <vector>

#include "tests/acquisition/host/MraHostSupport.h"
#include "vqfpgatbsim.h"
#include "vqsim_lib.h"

extern "C" int32_t Test_GetCurrentESystemIndex(void) { return 0; }

namespace {

using namespace vqtest;

constexpr uint64_t kFirst = 5;
constexpr uint64_t kCount = kRecordLength - kFirst;
constexpr uint64_t kBytes = kCount * 4;  // two values of two bytes per sample
constexpr uint64_t kArgument = 0x1122334455667788u;

class MraQubaRegion : public MraHostFixture {};

// The Quba calls of one retrieval, from the stand-ins' call log: the region's
// reference (the argument of the first Quba_AddRef, with which the padding is
// trimmed off the region) and the Quba_ReleaseRef calls with it and with any
// other nonzero value.
struct QubaCalls {
  uint32_t region = 0;
  int regionReleases = 0;
  int otherReleases = 0;
};

QubaCalls qubaCalls() {
  QubaCalls calls;
  for (size_t i = 0; i < vqsim_libCallLogSize(); ++i) {
    char function[64] = {};
    uint64_t argument = 0;
    EXPECT_EQ(vqsim_libCallLogEntry(i, nullptr, 0, function, sizeof function, &argument), 0);
    const std::string name = function;
    if (name == "Quba_AddRef" && calls.region == 0) {
      calls.region = static_cast<uint32_t>(argument);
    } else if (name == "Quba_ReleaseRef" && argument != 0) {
      ++(argument == calls.region ? calls.regionReleases : calls.otherReleases);
    }
  }
  return calls;
}

// A retrieval that returns normally leaves the region's one reference in the
// caller's variable (the holder lets go of it); a failure after the region
// was taken leaves the variable at 0 and every reference taken on the way
// given back exactly once, so that no region outlives the call.
TEST_F(MraQubaRegion, TheCallerKeepsTheRegionOnSuccessAndAFailureAfterItWasTakenGivesItBackOnce) {
  openAcquisition();
  const struct {
    const char* name;
    int32_t addRefResult;      // scripted result of the trimming's Quba_AddRef; 0 runs the stand-in
    bool nullDataBlock;        // that Quba_AddRef hands out no data block
    int32_t statusReadResult;  // scripted result of the status FIFO read after the fetch; 0: none
    int32_t code;
    int regionReleases;        // Quba_ReleaseRef calls with the region's reference
  } cases[] = {
      {"success", 0, false, 0, 0, 1},  // only the trimming's extra reference
      {"memory full for the extra reference", 2, false, 0, -52000, 1},
      {"null data block", 0, true, 0, -52003, 2},
      {"status read fails after the fetch", 0, false, -52007, -52007, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start(4, 1);
    advance(kRecordLength);
    const mra_RecordRequestOptions options{};
    ASSERT_EQ(mra_requestRecord(mra, 0, kFirst, kCount, &options), 0);
    if (c.addRefResult != 0) {
      ASSERT_EQ(vqsim_libScriptResult("VqFpgaTb", "Quba_AddRef", 0, c.addRefResult), 0);
    }
    if (c.statusReadResult != 0) {
      ASSERT_EQ(vqsim_libScriptResult("VqFpga", "VqFpgaDll_ReadFifoU64", 0, c.statusReadResult), 0);
    }
    ASSERT_EQ(vqfpgatb_nullDataBlock(c.nullDataBlock ? 1 : 0), 0);
    ASSERT_EQ(vqsim_libClearCallLog(), 0);

    uint32_t reference = 0;
    uint64_t bytes = 0;
    mra_RetrieveInfo info{};
    int32_t bytesPerValue = 0;
    EXPECT_EQ(mra_retrieveRecordQuba(mra, 1u << 20, false, 1000, &reference, &bytes, kArgument, &info,
                                     &bytesPerValue),
              c.code);
    const QubaCalls calls = qubaCalls();
    ASSERT_NE(calls.region, 0u);
    EXPECT_EQ(calls.regionReleases, c.regionReleases);
    EXPECT_EQ(calls.otherReleases, 0);
    if (c.code == 0) {
      EXPECT_EQ(reference, calls.region);
      vqfpgatb_Region region{};
      ASSERT_EQ(vqfpgatb_region(reference, &region), 0);
      EXPECT_EQ(region.references, 1u);
      EXPECT_EQ(region.argument, kArgument);
      EXPECT_EQ(region.length, kBytes);         // the padding is not counted,
      EXPECT_EQ(region.elements, kBytes + 12);  // but held: 100 bytes fill seven 16-byte words
      EXPECT_EQ(std::vector<uint8_t>(region.data, region.data + kBytes), counting(0, kFirst, kCount));
      EXPECT_EQ(bytes, kBytes);
      EXPECT_EQ(bytesPerValue, 2);
      EXPECT_EQ(info.samples, kCount);
      EXPECT_EQ(info.firstSample, kFirst);
      EXPECT_EQ(info.valuesPerSample, 2u);
      EXPECT_EQ(Quba_ReleaseRef(reference), 0);  // the caller lets go
    } else {
      EXPECT_EQ(reference, 0u);
    }
    EXPECT_EQ(vqfpgatb_liveRegions(), 0u);
  }
  ASSERT_EQ(vqfpgatb_nullDataBlock(0), 0);
}

}  // namespace
