// What the mra_ host tests share: an acquisition device session ("ai/0")
// with the test bitfile, its acquisition context as an mra_ handle, the
// simulated acquisition's control, and the expected fetched bytes.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/wgen/GenerationSupport.h"
#include "vq8217hal_mra.h"
#include "vqsim_acq.h"

namespace vqtest {

inline constexpr int32_t kNotInitiated = -1074102005;   // 0xBFFA810B
inline constexpr int32_t kDataOverwritten = -1074101997;  // 0xBFFA8113
inline constexpr int32_t kOperationEnded = -1074101993;   // 0xBFFA8117
inline constexpr int32_t kNoRequest = -1074101994;        // 0xBFFA8116
inline constexpr uint32_t kPretrigger = 10;
inline constexpr uint32_t kPosttrigger = 20;
inline constexpr uint32_t kRecordLength = kPretrigger + kPosttrigger;

// The generation fixture (for loopback) with the acquisition side beside it.
class MraHostFixture : public GenerationFixture {
 protected:
  void SetUp() override {
    GenerationFixture::SetUp();
    ASSERT_EQ(vqsim_acqDeclareFifos(), 0);
    ASSERT_EQ(vqsim_acqSetRecordShape(resourceName.c_str(), kPretrigger, kPosttrigger, 2, 0), 0);
  }
  void TearDown() override {
    closeAcquisition();
    GenerationFixture::TearDown();
  }

  void openAcquisition() {
    ASSERT_EQ(device_open(options().c_str(), "ai/0", &acqDevice), 0);
    ASSERT_EQ(device_getContext(acqDevice, DEVICE_CONTEXT_MRA, 0, &context), 0);
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(mra_open(nullptr, context, &mra), 0);
  }

  void closeAcquisition() {
    if (mra != nullptr) mra_close(mra);
    mra = nullptr;
    if (acqDevice != nullptr) device_close(acqDevice);
    acqDevice = nullptr;
  }

  // Reset, then the settings of a finite acquisition, committed, prepared
  // and initiated.
  void start(uint64_t recordsInMemory, uint64_t numberOfRecords) {
    ASSERT_EQ(mra_reset(mra), 0);
    mra_AcquisitionSettings a{};
    a.recordsInMemory = recordsInMemory;
    a.memoryWordsPerRecord = 64;  // 64 words of 128 bits: 256 samples per slot
    a.numberOfRecords = numberOfRecords;
    a.finiteSamples = 1;
    a.finiteRecords = 1;
    a.timestampsPerRecord = 2;
    ASSERT_EQ(mra_deployAcquisitionSettings(mra, &a), 0);
    ASSERT_EQ(mra_commit(mra, false), 0);
    ASSERT_EQ(mra_prepareForInitiate(mra), 0);
    ASSERT_EQ(mra_initiate(mra), 0);
  }

  void advance(uint64_t samples) { ASSERT_EQ(vqsim_acqAdvance(resourceName.c_str(), samples), 0); }

  // Requests [first, first + count) of a record and retrieves it whole,
  // chunk by chunk of at most chunk samples; the bytes are copied out.
  std::vector<uint8_t> fetch(uint64_t record, uint64_t first, uint64_t count, uint64_t chunk = 1u << 20) {
    const mra_RecordRequestOptions options{};
    EXPECT_EQ(mra_requestRecord(mra, record, first, count, &options), 0);
    std::vector<uint8_t> bytes;
    bool done = false;
    for (int calls = 0; !done && calls < 1000; ++calls) {
      bool chunkDone = false;
      const void* data = nullptr;
      uint64_t size = 0;
      uint32_t bytesPerValue = 0;
      mra_RetrieveInfo info{};
      EXPECT_EQ(mra_retrieveRecord(mra, chunk, false, 1000, &data, &size, &info, &chunkDone, &bytesPerValue), 0);
      if (data == nullptr && size != 0) break;
      const uint8_t* at = static_cast<const uint8_t*>(data);
      bytes.insert(bytes.end(), at, at + size);
      EXPECT_EQ(mra_releaseRetrievedBytes(mra, size), 0);
      uint64_t outstanding = 0;
      EXPECT_EQ(mra_getNumberOfOutstandingRecordRequests(mra, &outstanding), 0);
      done = chunkDone && outstanding == 0;
    }
    return bytes;
  }

  void* acqDevice = nullptr;
  void* context = nullptr;
  void* mra = nullptr;
};

// The counting pattern of the simulated source: value k of sample n of
// record r is r x 65536 + 2n + k, kept in two little-endian bytes.
inline std::vector<uint8_t> counting(uint64_t record, uint64_t first, uint64_t count) {
  std::vector<uint8_t> bytes;
  for (uint64_t n = first; n < first + count; ++n) {
    for (uint64_t k = 0; k < 2; ++k) {
      const uint64_t value = record * 65536 + n * 2 + k;
      bytes.push_back(static_cast<uint8_t>(value));
      bytes.push_back(static_cast<uint8_t>(value >> 8));
    }
  }
  return bytes;
}

inline std::vector<uint8_t> bytesOf(const std::vector<int16_t>& iq) {
  std::vector<uint8_t> bytes(iq.size() * 2);
  std::memcpy(bytes.data(), iq.data(), bytes.size());
  return bytes;
}

}  // namespace vqtest
