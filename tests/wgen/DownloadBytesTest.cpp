// The raw bytes a waveform download pushes through the download FIFO, as the
// simulated device consumed them (vqsim_genRecordDownloads): the zero head
// fill, the samples, the zero tail fill that completes the last alignment
// quantum; and the instruction words of a script with their padding.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/wgen/GenerationSupport.h"

namespace {

class DownloadBytes : public vqtest::GenerationFixture {
 protected:
  struct Recorded {
    vqsim_GenDownload download{};
    std::vector<uint8_t> bytes;
  };
  std::vector<Recorded> recorded() const {
    std::vector<Recorded> all;
    for (size_t i = 0;; ++i) {
      Recorded one;
      const int32_t result = vqsim_genRecordedDownload(resourceName.c_str(), i, &one.download, nullptr, 0);
      if (result == -ENOENT) break;
      EXPECT_EQ(result, 0);
      one.bytes.resize(one.download.size);
      EXPECT_EQ(vqsim_genRecordedDownload(resourceName.c_str(), i, &one.download, one.bytes.data(),
                                          one.bytes.size()),
                0);
      all.push_back(std::move(one));
    }
    return all;
  }
};

TEST_F(DownloadBytes, AWaveformsDownloadIsItsSamplesBetweenZeroFills) {
  openGeneration();
  ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_allocateWaveform(wgen, "W", 64, s); }), 0) << lastText;
  ASSERT_EQ(vqsim_genRecordDownloads(resourceName.c_str(), true), 0);
  // Ten samples (40 bytes) from sample 8 (byte 32): the data does not end on a quantum.
  ASSERT_EQ(call([&](vq8217hal_Status* s) {
              wgen_setArbWaveformNextWritePosition(wgen, "W", WGEN_POSITION_FROM_START, 8, s);
            }),
            0)
      << lastText;
  const auto samples = vqtest::ramp(10, 100);
  ASSERT_EQ(writeI16("W", samples), 0) << lastText;

  const auto downloads = recorded();
  ASSERT_EQ(downloads.size(), 1u);
  const Recorded& waveform = downloads[0];
  EXPECT_EQ(waveform.download.kind, 1);
  EXPECT_EQ(waveform.download.size, waveform.download.expected) << "the whole transfer was consumed";
  EXPECT_GT(waveform.download.tailPadding, 0u);
  EXPECT_EQ(waveform.download.address + waveform.download.headPadding, 32u) << "the data lands at sample 8";
  std::vector<uint8_t> expected(waveform.download.headPadding, 0);
  const auto* data = reinterpret_cast<const uint8_t*>(samples.data());
  expected.insert(expected.end(), data, data + samples.size() * sizeof(int16_t));
  expected.insert(expected.end(), waveform.download.tailPadding, 0);
  EXPECT_EQ(waveform.bytes, expected);
  EXPECT_EQ(waveform.bytes.size() % 16, 0u) << "whole 128-bit download elements";

  // The instruction download of a script: whole 16-byte instructions, padded to whole elements.
  ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_writeScript(wgen, "script s generate W end script", s); }), 0)
      << lastText;
  ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_initiate(wgen, s); }), 0) << lastText;
  const auto all = recorded();
  ASSERT_GE(all.size(), 2u);
  const Recorded& script = all.back();
  EXPECT_EQ(script.download.kind, 0);
  EXPECT_GT(script.download.instructions, 0u);
  ASSERT_EQ(script.bytes.size(), script.download.expected);
  ASSERT_GE(script.bytes.size(), size_t{16} * script.download.instructions);
  for (size_t k = size_t{16} * script.download.instructions; k < script.bytes.size(); ++k) {
    EXPECT_EQ(script.bytes[k], 0) << "padding byte " << k;
  }

  // Off: nothing more is recorded, and what was recorded stays.
  ASSERT_EQ(vqsim_genRecordDownloads(resourceName.c_str(), false), 0);
  ASSERT_EQ(writeI16("V", vqtest::ramp(64, 0)), 0) << lastText;
  EXPECT_EQ(recorded().size(), all.size());
}

}  // namespace
