// mra_retrieveRecordQuba's hold on the caller's Quba reference, in a host
// that provides Quba_ReleaseRef: this executable defines a recorder of it
// (and no Quba_AddRef, so no region is ever trimmed here).
#include <vector>

#include "tests/acquisition/host/MraHostSupport.h"

namespace {
std::vector<uint32_t> gReleased;
}  // namespace

extern "C" int32_t Quba_ReleaseRef(uint32_t reference) {
  gReleased.push_back(reference);
  return 0;
}

namespace {

using namespace vqtest;

constexpr int32_t kInvalidParameter = -52005;
constexpr uint32_t kHeld = 0x55;

class MraQuba : public MraHostFixture {};

// The reference and bytes-out pointers are refused before the reference is
// taken in charge; every later failure (a null info record or bytes-per-value
// pointer, a null handle, the engine's refusal) gives back what the variable
// held and leaves it at 0.
TEST_F(MraQuba, AFailureGivesTheHeldReferenceBackOnceUnlessItsOwnPointersAreRefused) {
  openAcquisition();
  const struct {
    const char* name;
    bool nullReference, nullBytes, nullInfo, nullBytesPerValue;
    int32_t liveCode;  // with the live handle; a null handle gives -52005 in every case
    bool released;
  } cases[] = {
      {"null reference", true, false, false, false, kInvalidParameter, false},
      {"null bytes out", false, true, false, false, kInvalidParameter, false},
      {"null reference and info", true, false, true, false, kInvalidParameter, false},
      {"null bytes out and bytes per value", false, true, false, true, kInvalidParameter, false},
      {"null info", false, false, true, false, kInvalidParameter, true},
      {"null bytes per value", false, false, false, true, kInvalidParameter, true},
      {"null info and bytes per value", false, false, true, true, kInvalidParameter, true},
      {"every pointer given", false, false, false, false, kNotInitiated, true},
  };
  for (const auto& c : cases) {
    for (void* handle : {static_cast<void*>(nullptr), mra}) {
      SCOPED_TRACE(std::string(c.name) + (handle == nullptr ? ", null handle" : ", live handle"));
      gReleased.clear();
      uint32_t reference = kHeld;
      uint64_t bytes = 7;
      mra_RetrieveInfo info{};
      int32_t bytesPerValue = 3;
      EXPECT_EQ(mra_retrieveRecordQuba(handle, 1, false, 0, c.nullReference ? nullptr : &reference,
                                       c.nullBytes ? nullptr : &bytes, 0, c.nullInfo ? nullptr : &info,
                                       c.nullBytesPerValue ? nullptr : &bytesPerValue),
                handle == nullptr ? kInvalidParameter : c.liveCode);
      EXPECT_EQ(gReleased, c.released ? std::vector<uint32_t>{kHeld} : std::vector<uint32_t>{});
      EXPECT_EQ(reference, c.released ? 0u : kHeld);
      EXPECT_EQ(bytes, 7u);
      EXPECT_EQ(bytesPerValue, 3);
    }
  }
}

}  // namespace
