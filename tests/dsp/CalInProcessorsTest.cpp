// The calibration-input FIFO reader, the per-tone measurement, the averager
// and the format-0 decoder, over an in-memory FIFO.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "dsp/DSPHALImpl/CalInFIFOProcessors.h"
#include "tests/dsp/CalInTestSupport.h"

namespace vqtest {
namespace {

using caldsphal::CalInCaptureSums;

// One-tone capture sums with the four correlation sums set; the other sums keep the values the
// constructor gives them.
CalInCaptureSums sumsOf(double w, double x, double y, double z) {
  CalInCaptureSums sums(1);
  sums.sumW[0] = w;
  sums.sumX[0] = x;
  sums.sumY[0] = y;
  sums.sumZ[0] = z;
  return sums;
}

TEST(CalInMeasurement, ToneArithmetic) {
  struct Case {
    double w, x, y, z;
    uint32_t n;
    double magnitude, phase, gainRatio, phaseSkew;
  };
  // The expected rows fit magnitude = |(w − z, x + y)| / n, with phase as that vector's angle. For
  // example, 3 − (−1) = 4 over n = 2 gives 2 at 0°; x + y = 4 over n = 4 gives 1 at 90°; (1, −1)
  // gives √2 at −45°. The gain ratio fits |(z, y)| / |(w, x)|, giving 1/3 in the first row.
  const Case cases[] = {
      {3, 0, 0, -1, 2, 2, 0, 1.0 / 3, 0},
      {0, 2, 2, 0, 4, 1, 90, 1, 0},
      {1, 0, -1, 0, 1, 1.4142135623730951, -45, 1, -90},  // 270 degrees fold to -90
      {-1, 0, 1, 0, 1, 1.4142135623730951, 135, 1, -90},
  };
  for (const Case& c : cases) {
    const auto m = dsphal::calcEQMeasurements(sumsOf(c.w, c.x, c.y, c.z), c.n, 0);
    EXPECT_DOUBLE_EQ(m.magnitude[0], c.magnitude) << c.w << c.x << c.y << c.z;
    EXPECT_DOUBLE_EQ(m.phase[0], c.phase) << c.w << c.x << c.y << c.z;
    EXPECT_DOUBLE_EQ(m.gainRatio[0], c.gainRatio) << c.w << c.x << c.y << c.z;
    EXPECT_NEAR(m.phaseSkew[0], c.phaseSkew, 1e-12) << c.w << c.x << c.y << c.z;
  }
}

TEST(CalInMeasurement, MeansOnlyForToneZeroAndRefusals) {
  CalInCaptureSums sums(2);
  // Word sums 6 and −3 over n = 3 give means 2 and −1. The means are computed only for tone 0, so
  // tone 1 leaves `mean0` at 0.
  sums.sumWord0 = 6;
  sums.sumWord1 = -3;
  sums.sumW = {1, 1};
  EXPECT_DOUBLE_EQ(dsphal::calcEQMeasurements(sums, 3, 0).mean0, 2);
  EXPECT_DOUBLE_EQ(dsphal::calcEQMeasurements(sums, 3, 0).mean1, -1);
  EXPECT_EQ(dsphal::calcEQMeasurements(sums, 3, 1).mean0, 0);
  std::string text;
  // Zero samples and a tone index equal to the tone count get the same code with different
  // messages.
  EXPECT_EQ(calInCodeOf([&] { dsphal::calcEQMeasurements(sums, 0, 0); }, &text), -52003);
  EXPECT_NE(text.find("numberOfSamplesAcquired must be greater than 0"), std::string::npos) << text;
  EXPECT_EQ(calInCodeOf([&] { dsphal::calcEQMeasurements(sums, 3, 2); }, &text), -52003);
  EXPECT_NE(text.find("tone_idx less than amount of tones"), std::string::npos) << text;
}

TEST(CalInMeasurement, AveragerRefusesWrongCountsAndNullArrays) {
  double a[2] = {7, 7}, b[2] = {7, 7}, c[2] = {7, 7}, d[2] = {7, 7};
  // Two-tone output arrays prefilled with 7, to show which entries get written.
  caldsphal::EQMeasurements out{a, b, c, d, 0, 0, 2};
  EQMeasurementsAverager averager(2);
  // Only tone 0 gets a measurement: magnitude 2, as in the first arithmetic row.
  averager.add(0, dsphal::calcEQMeasurements(sumsOf(3, 0, 0, -1), 2, 0));
  std::string text;
  // Tone 1 has no measurement: tone 0 is written, then the call fails.
  EXPECT_EQ(calInCodeOf([&] { averager.average(&out); }, &text), -52003);
  EXPECT_NE(text.find("_count must be greater than 0"), std::string::npos) << text;
  // Tone 0's magnitude 2 is written; tone 1's entry keeps its 7.
  EXPECT_DOUBLE_EQ(a[0], 2);
  EXPECT_EQ(a[1], 7);
  // An output tone count other than the averager's two is refused.
  out.numberOfTones = 1;
  EXPECT_EQ(calInCodeOf([&] { averager.average(&out); }, &text), -52003);
  EXPECT_NE(text.find("wrong num of tones averaged"), std::string::npos) << text;
  out.numberOfTones = 2;
  // A null output array gets a code of its own, different from the count errors.
  out.phase = nullptr;
  EXPECT_EQ(calInCodeOf([&] { averager.average(&out); }), -52005);
  // A null output is refused even by an averager with no tones.
  EXPECT_EQ(calInCodeOf([] { EQMeasurementsAverager(0).average(nullptr); }), -52005);
}

// A null array is refused where the averager first writes it: the entries
// written before it (the same tone's magnitude, then its phase ...) stay
// written, the later arrays untouched; all four given, every tone is written.
TEST(CalInMeasurement, ANullArrayIsRefusedAtItsOwnFirstEntry) {
  EQMeasurementsAverager averager(1);
  averager.add(0, dsphal::calcEQMeasurements(sumsOf(3, 0, 0, -1), 2, 0));
  // `missing` 0 to 3 nulls the magnitude, phase, gain or skew array in that order; 4 nulls none.
  for (int missing = 0; missing <= 4; ++missing) {
    SCOPED_TRACE(missing);
    double arrays[4] = {7, 7, 7, 7};
    double* given[4] = {&arrays[0], &arrays[1], &arrays[2], &arrays[3]};
    if (missing < 4) given[missing] = nullptr;
    caldsphal::EQMeasurements out{given[0], given[1], given[2], given[3], -7, -7, 1};
    EXPECT_EQ(calInCodeOf([&] { averager.average(&out); }), missing < 4 ? -52005 : 0);
    // Tone 0's values from sums 3, 0, 0, −1 over 2 samples: magnitude 2, phase 0, gain 1/3 and
    // skew 0.
    const double written[4] = {2, 0, 1.0 / 3, 0};
    for (int k = 0; k < 4; ++k) {
      if (k == missing) continue;
      EXPECT_DOUBLE_EQ(arrays[k], k < missing ? written[k] : 7.0) << k;
    }
    // The means are written only after all four arrays, so any refusal leaves their −7.
    EXPECT_EQ(out.mean0, missing < 4 ? -7 : 0);
  }
}

TEST(CalInFifoReader, ChunksAndLeftoverData) {
  FakeCalInFifo fifo;
  // One word more than requested: the 450000 words are read in chunks of at most 200000, and the
  // extra word is then reported as leftover.
  fifo.words.assign(450001, 5);
  std::vector<long> words(450000);
  std::string text;
  EXPECT_EQ(calInCodeOf([&] { dsphal::readCalInFifo(fifo, words.size(), words.data()); }, &text), -52007);
  EXPECT_NE(text.find("unexpected data remaining in DMA FIFO"), std::string::npos) << text;
  EXPECT_EQ(fifo.reads, (std::vector<size_t>{200000, 200000, 50000}));
  // The first read waits with a timeout of 30000.
  EXPECT_EQ(fifo.timeouts.front(), 30000u);
  // The words were copied before the leftover check failed.
  EXPECT_EQ(words.back(), 5);
  fifo.reads.clear();
  dsphal::readCalInFifo(fifo, 0, nullptr);  // a count of 0 reads nothing
  EXPECT_TRUE(fifo.reads.empty());
  // A failing read passes its own code through.
  fifo.failWith = -52007;
  EXPECT_EQ(calInCodeOf([&] { dsphal::readCalInFifo(fifo, 1, words.data()); }), -52007);
}

// Format-zero traits for a given lane count. With the fixed-point format {1, 32, 16}, a word of `1
// << 16` converts to 1.0.
caldsphal::CalInTraits formatZeroTraits(uint8_t lanes) {
  caldsphal::CalInTraits traits{};
  traits.samplesPerCycle = lanes;
  traits.dataFormat = FixedPoint::FxpType{1, 32, 16};  // scale 2^-16
  return traits;
}

TEST(CalInFormatZero, AveragesBlocksOfSixWordsPerLane) {
  const auto traits = formatZeroTraits(2);
  caldsphal::CalInSettingsRecord settings{};
  settings.cycles = 3;
  settings.numberOfAverages = 2;
  settings.numberOfTones = 5;  // the settings' tone count plays no part here
  FakeCalInFifo fifo;
  // `u` is 1.0 in this format.
  const long u = 1 << 16;
  // Block 1: W = 3, Z = -1 per lane; block 2: X = Y = 2 per lane. Status words 2 and 8.
  for (long lane = 0; lane < 2; ++lane) fifo.add({4 * u, 2 * u, 3 * u, 0, 0, -u});
  fifo.add({2});
  for (long lane = 0; lane < 2; ++lane) fifo.add({0, 0, 0, 2 * u, 2 * u, 0});
  fifo.add({8});
  // Two blocks of 2 lanes × 6 words, each followed by one status word: 26 words.
  ASSERT_EQ(fifo.words.size(), 26u);
  double magnitude, phase, gain, skew;
  caldsphal::EQMeasurements out{&magnitude, &phase, &gain, &skew, 0, 0, 1};
  // The starting 99 does not survive: status words 2 and 8 leave it at 10.
  uint64_t accumulator = 99;
  caldsphal::CalInFIFOProcessorV1 processor(fifo);
  processor.readMeasurements(settings, traits, &out, &accumulator);
  // N = 6: block 1 gives |8|/6, 0 deg, 1/3; block 2 |8|/6, 90 deg, 1.
  EXPECT_DOUBLE_EQ(magnitude, 8.0 / 6);
  EXPECT_DOUBLE_EQ(phase, 45);
  EXPECT_DOUBLE_EQ(gain, 2.0 / 3);
  EXPECT_NEAR(skew, 0, 1e-12);
  // Word 0 is 4 per lane, so 8 in block 1 and 0 in block 2, giving 8/6 averaged over 2 blocks.
  // Word 1 is 2 per lane, giving 4/6/2.
  EXPECT_DOUBLE_EQ(out.mean0, 8.0 / 6 / 2);
  EXPECT_DOUBLE_EQ(out.mean1, 4.0 / 6 / 2);
  EXPECT_EQ(accumulator, 10u);
  EXPECT_TRUE(fifo.words.empty());
}

TEST(CalInFormatZero, NoAveragesAndRawSamples) {
  const auto traits = formatZeroTraits(2);
  caldsphal::CalInSettingsRecord settings{};
  settings.cycles = 2;
  FakeCalInFifo fifo;
  caldsphal::CalInFIFOProcessorV1 processor(fifo);
  double value = 0;
  uint64_t accumulator = 0;
  caldsphal::EQMeasurements out{&value, &value, &value, &value, 0, 0, 1};
  std::string text;
  // With no averages the call is refused, and a wrong tone count is refused in turn. Neither
  // refusal reads the FIFO.
  EXPECT_EQ(calInCodeOf([&] { processor.readMeasurements(settings, traits, &out, &accumulator); }, &text), -52003);
  EXPECT_NE(text.find("_count must be greater than 0"), std::string::npos) << text;
  out.numberOfTones = 3;
  EXPECT_EQ(calInCodeOf([&] { processor.readMeasurements(settings, traits, &out, &accumulator); }, &text), -52003);
  EXPECT_NE(text.find("wrong num of tones averaged"), std::string::npos) << text;
  EXPECT_TRUE(fifo.reads.empty());

  // A null Q buffer is refused at the first Q sample, after the first I sample.
  fifo.add({1 << 16, -(1 << 15), 3, 4, 1, 1 << 14, 0, 0, 0, 4});
  double i[4] = {9, 9, 9, 9}, q[4];
  EXPECT_EQ(calInCodeOf([&] { processor.readRawIQData(settings, traits, i, nullptr, 64, &accumulator); }), -52005);
  // `i[0]` is 1 from `1 << 16` and the rest stay 9, yet all ten words were read before the
  // conversion failed.
  EXPECT_EQ(std::vector<double>(i, i + 4), (std::vector<double>{1, 9, 9, 9}));
  EXPECT_TRUE(fifo.words.empty());
  // Each cycle is two lanes of (I, Q) followed by a status word: `I = 1, 3/65536, 0.25, 0`, `Q =
  // −0.5, 4/65536, 0, 0`, and statuses 1 and 4 leave the accumulator at 5.
  fifo.add({1 << 16, -(1 << 15), 3, 4, 1, 1 << 14, 0, 0, 0, 4});
  processor.readRawIQData(settings, traits, i, q, 64, &accumulator);
  EXPECT_EQ(std::vector<double>(i, i + 4), (std::vector<double>{1, 3.0 / 65536, 0.25, 0}));
  EXPECT_EQ(std::vector<double>(q, q + 4), (std::vector<double>{-0.5, 4.0 / 65536, 0, 0}));
  EXPECT_EQ(accumulator, 5u);
}

// The words are read before they are converted, and a data format of any
// word length (0 here) is no refusal of its own: the words are converted.
TEST(CalInFormatZero, RawWordsOfAnyDataFormatAreReadAndConverted) {
  auto traits = formatZeroTraits(1);
  traits.dataFormat = FixedPoint::FxpType{1, 0, 0};
  caldsphal::CalInSettingsRecord settings{};
  settings.cycles = 1;
  FakeCalInFifo fifo;
  // One cycle of one lane: I, Q and a status word, fetched in a single 3-word read.
  fifo.add({1, 2, 0});
  caldsphal::CalInFIFOProcessorV1 processor(fifo);
  double i = 0, q = 0;
  uint64_t accumulator = 0;
  EXPECT_EQ(calInCodeOf([&] { processor.readRawIQData(settings, traits, &i, &q, 1, &accumulator); }), 0);
  EXPECT_EQ(fifo.reads, (std::vector<size_t>{3}));
  EXPECT_TRUE(fifo.words.empty());
}

TEST(CalInFormatZero, ErrorBits) {
  FakeCalInFifo fifo;
  caldsphal::CalInFIFOProcessorV1 processor(fifo);
  // With `ignore` set to 1, condition 1 is left out of the summary bit 0: status `0b0010` gives
  // `0x02`, and `0x03` with `ignore` at 0.
  struct Case {
    uint64_t status;
    uint8_t ignore;
    uint8_t before, after;
  };
  const Case cases[] = {
      {0, 0, 0xFF, 0xC0},       // nothing reported: bits 0..5 cleared, 6 and 7 kept
      {0b0010, 1, 0x00, 0x02},  // condition 1 alone, ignored for the summary
      {0b0010, 0, 0x40, 0x43},
      {0b1111, 1, 0x80, 0x9F},  // conditions 1..4 (bits 1, 2, 0, 3) and the summary
      {0b0001, 1, 0x20, 0x09},
  };
  for (const Case& c : cases) {
    // Status `0b0001` sets bit 3 and the summary, giving `0x09`; the prior bit 5 in `0x20` is
    // cleared.
    caldsphal::CalInErrors errors{c.before};
    processor.reportErrors(c.status, c.ignore, &errors);
    EXPECT_EQ(errors.bits, c.after) << c.status << " " << int(c.ignore);
  }
}

}  // namespace
}  // namespace vqtest
