// The fetch FIFO's host side over the FPGA interface library's stand-in,
// fed by the simulated acquisition.
#include <numeric>

#include "fpga/vqisl/TbFifoFpgaHw.h"
#include "tests/acquisition/AcquisitionFixture.h"
#include "vqfpgatbsim.h"
#include "vqsim_lib.h"

namespace {

using namespace vqtest;

class FetchFifoTest : public AcquisitionFixture {
 protected:
  // A retrieval of one chunk covering a whole request of samples x 4 bytes.
  static RetrieveState chunkOf(uint64_t samples, uint64_t paddingBytes) {
    RetrieveState state;
    state.active = true;
    state.samplesThisChunk = samples;
    state.bytesLeftInChunk = samples * 4;
    state.request.numSamples = samples;
    state.request.byteCount = samples * 4;
    state.request.paddingBytes = paddingBytes;
    state.request.firstSample = 5;
    state.request.timestamps = {1000, 1001, 1002};
    return state;
  }
  FetchFifo fifo{&*fetchFifo};
  const uint8_t* data = nullptr;
  uint64_t bytes = 0;
  uint32_t bytesPerValue = 0;
};

TEST_F(FetchFifoTest, ConfigurationReachesTheLibraryOnlyWhenItChanged) {
  ASSERT_EQ(vqfpgasim_clearCallLog(), 0);
  fifo.configureFetchFifo();
  EXPECT_EQ(libraryCalls(),
            (std::vector<std::string>{"VqFpgaDll_StopFifo", "VqFpgaDll_ConfigureFifo2", "VqFpgaDll_StartFifo"}));
  EXPECT_EQ(fifo.grantedDepth(), 262144u);
  fifo.configureFetchFifo();
  fifo.setHostDMABufferSettings({262144, 5});
  fifo.configureFetchFifo();
  EXPECT_EQ(libraryCalls(),
            (std::vector<std::string>{"VqFpgaDll_StopFifo", "VqFpgaDll_ConfigureFifo2", "VqFpgaDll_StartFifo",
                                      "VqFpgaDll_StopFifo", "VqFpgaDll_SetFifoPropertyU64", "VqFpgaDll_StartFifo"}));
  // A failing step raises and leaves the configuration to be done again.
  fifo.setHostDMABufferSettings({64, 5});
  ASSERT_EQ(vqfpgasim_overrideResult("VqFpgaDll_ConfigureFifo2", -52005), 0);
  EXPECT_EQ(codeOf([&] { fifo.configureFetchFifo(); }), -52005);
  ASSERT_EQ(vqfpgasim_restoreResult("VqFpgaDll_ConfigureFifo2"), 0);
  fifo.configureFetchFifo();
  EXPECT_EQ(fifo.grantedDepth(), 64u);
  // A start that fails after a reconfiguration: the granted depth is the
  // FIFO's new one, and the next call configures again.
  fifo.setHostDMABufferSettings({128, 5});
  ASSERT_EQ(vqfpgasim_overrideResult("VqFpgaDll_StartFifo", -52005), 0);
  EXPECT_EQ(codeOf([&] { fifo.configureFetchFifo(); }), -52005);
  EXPECT_EQ(fifo.grantedDepth(), 128u);
  ASSERT_EQ(vqfpgasim_restoreResult("VqFpgaDll_StartFifo"), 0);
  ASSERT_EQ(vqfpgasim_clearCallLog(), 0);
  fifo.configureFetchFifo();
  EXPECT_EQ(libraryCalls(),
            (std::vector<std::string>{"VqFpgaDll_StopFifo", "VqFpgaDll_ConfigureFifo2", "VqFpgaDll_StartFifo"}));
}

// 100 bytes of data and 12 of padding through a FIFO granting 64: the first
// call delivers 64, the second 36 and holds the padding with them.
TEST_F(FetchFifoTest, AChunkLargerThanTheFifoTakesSeveralCallsAndThePaddingGoesWithTheLastData) {
  fifo.setHostDMABufferSettings({64, 0});
  fifo.configureFetchFifo();
  std::vector<uint8_t> stream(112);
  std::iota(stream.begin(), stream.end(), uint8_t{0});
  ASSERT_EQ(vqfpgasim_targetWrite(session, kFetchFifo, stream.data(), 64), 0);
  RetrieveState state = chunkOf(25, 12);
  uint64_t kept[2] = {};
  uint64_t keptCount = 0;
  RetrieveInfo info{0, 0, 0, kept, 2, 2, &keptCount};
  HWTraits traits{};
  traits.fetchValuesPerSample = 2;
  traits.fetchBytesPerValue = 2;
  fifo.receiveHWTraits(traits);
  fifo.fetch(state, 0, &data, &bytes, &info, &bytesPerValue);
  EXPECT_EQ(bytes, 64u);
  EXPECT_EQ(data[63], 63);
  EXPECT_EQ(state.bytesLeftInChunk, 36u);
  EXPECT_EQ(fifo.heldPaddingBytes(), 0u);
  EXPECT_EQ(info.firstSample, 5u);
  EXPECT_EQ(keptCount, 2u);
  EXPECT_EQ(kept[1], 1001u);
  EXPECT_EQ(bytesPerValue, 2u);
  fifo.releaseElements(64, false);

  ASSERT_EQ(vqfpgasim_targetWrite(session, kFetchFifo, stream.data() + 64, 48), 0);
  fifo.fetch(state, 0, &data, &bytes, &info, &bytesPerValue);
  EXPECT_EQ(bytes, 36u);
  EXPECT_EQ(data[0], 64);
  EXPECT_EQ(fifo.heldElements(), 48u);
  EXPECT_EQ(fifo.heldPaddingBytes(), 12u);
  EXPECT_EQ(codeOf([&] { fifo.releaseElements(49, true); }), -52003);
  fifo.releaseElements(36, true);  // the padding goes with the last data
  EXPECT_EQ(fifo.heldElements(), 0u);
  vqfpgasim_FifoState fifoState{};
  ASSERT_EQ(vqfpgasim_fifoState(session, kFetchFifo, &fifoState), 0);
  EXPECT_EQ(fifoState.count, 0u);
}

TEST_F(FetchFifoTest, AShortAcquisitionDeliversWhatCameAndHoldsNoPadding) {
  fifo.configureFetchFifo();
  const uint8_t some[40] = {};
  ASSERT_EQ(vqfpgasim_targetWrite(session, kFetchFifo, some, sizeof some), 0);
  RetrieveState state = chunkOf(25, 12);
  RetrieveInfo info{};
  ASSERT_EQ(vqfpgasim_overrideResult("VqFpgaDll_AcquireFifoReadElementsU8", -52007), 0);
  EXPECT_EQ(codeOf([&] { fifo.fetch(state, 0, &data, &bytes, &info, &bytesPerValue); }), -52007);
  EXPECT_EQ(bytes, 0u);
  EXPECT_EQ(state.bytesLeftInChunk, 100u);
  ASSERT_EQ(vqfpgasim_restoreResult("VqFpgaDll_AcquireFifoReadElementsU8"), 0);
  // Draining gives back what is held and empties the FIFO.
  fifo.drainFetchFifo();
  vqfpgasim_FifoState fifoState{};
  ASSERT_EQ(vqfpgasim_fifoState(session, kFetchFifo, &fifoState), 0);
  EXPECT_EQ(fifoState.count, 0u);
  // The region path needs the run-time's wrapper.
  RetrieveState whole = chunkOf(4, 0);
  uint32_t reference = 0;
  int32_t perValue = 0;
  EXPECT_EQ(codeOf([&] { fifo.fetchQuba(whole, 0, &reference, &bytes, 0, &info, &perValue); }), -52002);
  whole.bytesLeftInChunk = 8;
  EXPECT_EQ(codeOf([&] { fifo.fetchQuba(whole, 0, &reference, &bytes, 0, &info, &perValue); }), -52003);
}

// The whole request as one region of the graphical run-time: the caller's
// argument reaches the region entry unchanged, and the padding is acquired
// with the data and then cut off the record's length. A refused extra
// reference gives the region back once and clears the caller's reference.
TEST_F(FetchFifoTest, AQubaRegionHoldsTheRequestAndItsLengthLeavesThePaddingOut) {
  vqisl::TbFifoFpgaHw<unsigned char> runtimeFifo(session, kFetchFifo);
  FetchFifo quba(&runtimeFifo);
  quba.configureFetchFifo();
  std::vector<uint8_t> stream(112);
  std::iota(stream.begin(), stream.end(), uint8_t{0});
  constexpr uint64_t kArgument = 0x1122334455667788u;
  const struct {
    const char* name;
    uint64_t padding;
    int32_t addRefResult;  // scripted; 0 runs the stand-in
    bool nullDataBlock;
    int32_t code;
    bool kept;        // the caller keeps a live region
    uint64_t length;  // its length field afterwards
  } cases[] = {
      {"padding cut off", 12, 0, false, 0, true, 100},
      {"no padding", 0, 0, false, 0, true, 100},
      {"memory full", 12, 2, false, -52000, false, 0},
      {"reference refused", 12, 7, false, -52003, false, 0},
      {"null data block", 12, 0, true, -52003, true, 112},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(vqfpgasim_targetWrite(session, kFetchFifo, stream.data(), 100 + c.padding), 0);
    if (c.addRefResult != 0) {
      ASSERT_EQ(vqsim_libScriptResult("VqFpgaTb", "Quba_AddRef", 0, c.addRefResult), 0);
    }
    ASSERT_EQ(vqfpgatb_nullDataBlock(c.nullDataBlock ? 1 : 0), 0);
    ASSERT_EQ(vqsim_libClearCallLog(), 0);
    RetrieveState state = chunkOf(25, c.padding);
    RetrieveInfo info{};
    uint32_t reference = 0;
    int32_t perValue = 0;
    EXPECT_EQ(codeOf([&] { quba.fetchQuba(state, 0, &reference, &bytes, kArgument, &info, &perValue); }), c.code);
    if (c.kept) {
      vqfpgatb_Region region{};
      ASSERT_EQ(vqfpgatb_region(reference, &region), 0);
      EXPECT_EQ(region.argument, kArgument);
      EXPECT_EQ(region.elements, 100 + c.padding);
      EXPECT_EQ(region.references, 1u);  // the extra reference was given back
      EXPECT_EQ(region.length, c.length);
      EXPECT_EQ(region.data[99], 99);
      if (c.code == 0) {
        EXPECT_EQ(bytes, 100u);
        EXPECT_EQ(info.firstSample, 5u);
      }
      if (c.padding == 0) {
        for (size_t i = 0; i < vqsim_libCallLogSize(); ++i) {
          char function[64] = {};
          ASSERT_EQ(vqsim_libCallLogEntry(i, nullptr, 0, function, sizeof function, nullptr), 0);
          EXPECT_STRNE(function, "Quba_AddRef");
        }
      }
      EXPECT_EQ(Quba_ReleaseRef(reference), 0);  // the caller lets go
    } else {
      EXPECT_EQ(reference, 0u);
    }
    EXPECT_EQ(vqfpgatb_liveRegions(), 0u);
    vqfpgasim_FifoState fifoState{};
    ASSERT_EQ(vqfpgasim_fifoState(session, kFetchFifo, &fifoState), 0);
    EXPECT_EQ(fifoState.count, 0u);  // every element went back with its region
  }
  ASSERT_EQ(vqfpgatb_nullDataBlock(0), 0);
}

// A record request makes the simulated FPGA stream the counting pattern,
// padded to whole transfers, and answer in the status FIFO.
TEST_F(FetchFifoTest, ARecordRequestStreamsTheRequestedSamples) {
  fifo.configureFetchFifo();
  deploy(1, 1, 0);
  states->commit(0);
  tStatus status;
  const FpgaRecordRequest request{0, 0, 5 * 32, 3 * 32, 0, 0, 0};  // samples 3 to 7 of record 0
  proxy->requestRecord(request, status);
  ASSERT_EQ(status.code, 0);
  RetrieveState state = chunkOf(5, 12);
  RetrieveInfo info{};
  fifo.fetch(state, 1000, &data, &bytes, &info, &bytesPerValue);
  ASSERT_EQ(bytes, 20u);
  for (uint16_t n = 0; n < 5; ++n) {
    uint16_t values[2];
    std::memcpy(values, data + 4 * n, sizeof values);
    EXPECT_EQ(values[0], (3 + n) * 2);
    EXPECT_EQ(values[1], (3 + n) * 2 + 1);
  }
  EXPECT_EQ(fifo.heldElements(), 32u);  // 5 samples padded to 8
  uint64_t words[2] = {9, 9};
  size_t remaining = 0;
  statusFifo->read(reinterpret_cast<unsigned long*>(words), 2, 0, &remaining, status);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(words[0], 0u);  // RequestStatus
  EXPECT_EQ(words[1], 0u);  // not overwritten
}

}  // namespace
