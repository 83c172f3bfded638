/*
 * Decodes the calibration-input FIFO into EQ measurements and raw I/Q samples for two word
 * formats. readCalInFifo fills a zeroed vector in chunks. Each block's words are summed into a
 * CalInCaptureSums, turned into one tone's measurement by calcEQMeasurements, and fed to an
 * EQMeasurementsAverager, whose average() writes the caller's record. The status words of all
 * blocks are ORed into one accumulator, and reportErrors maps that value onto the error record's
 * bits. Format 0 has one tone and lane-interleaved words; format 1 has fixed-size tone-slot
 * blocks, followed in raw mode by packed 16-bit samples.
 */
#include "dsp/DSPHALImpl/CalInFIFOProcessors.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "dsp/DSPHALImpl/DspSupport.h"
#include "proxies/iInterfaceProxy_calindsp.h"
#include "status/errors/jsontext.h"

namespace dsphal {

namespace {

// The most words one FIFO read asks for; readCalInFifo splits larger counts into pieces of this
// size.
constexpr uint64_t kChunk = 200000;
constexpr uint32_t kReadTimeoutMs = 30000;
constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr const char* kAverage = "EQMeasurementsAverager::average";
constexpr const char* kCalc = "dsphal::calcEQMeasurements";

double degrees(double radians) { return radians * 180.0 / kPi; }

// The scale of a format-0 measurement word, which is read as a signed 64-bit
// integer whatever the data format says: 2^-(WL - IWL).
double dataScale(const caldsphal::CalInTraits& traits) {
  // For example, wordLength 16 and integerWordLength 1 give ldexp(1, -15), so a word of 16384
  // scales to 0.5.
  return std::ldexp(1.0, traits.dataFormat.integerWordLength - traits.dataFormat.wordLength);
}

// Every other data word is a fixed-point number of the data format: the whole
// word as it comes from the FIFO, read as signed when the format is signed.
double dataValue(long word, FixedPoint::FxpType format) {
  // The long's bits are reinterpreted as uint64 unchanged, and the format then decides the sign
  // and the binary point.
  return FixedPoint::toDouble(FixedPoint::FxpValue(static_cast<uint64_t>(word), format));
}

// The FIFO's words of one read, zeroed, released when the operation ends.
std::vector<long> readWords(vqisl::Fifo<long>& fifo, uint64_t count) {
  std::vector<long> words(count, 0);
  readCalInFifo(fifo, count, words.data());
  return words;
}

// Format 1 measurement blocks: every tone of every block measured and
// handed to add(tone, measurement); the status words ORed into *accumulator.
// Only the first numberOfTones of the T slots are decoded; more tones than
// slots (traits refreshed to fewer slots) run on into the words that follow,
// which are decoded as they are while they lie within the words read. A tone
// whose words would lie past them is refused there.
template <class Add>
void decodeV2Blocks(const std::vector<long>& words, const caldsphal::CalInSettingsRecord& settings,
                    const caldsphal::CalInTraits& traits, uint64_t* accumulator, Add&& add) {
  const FixedPoint::FxpType format = traits.dataFormat;
  // Two sum words, four words per tone slot and one trailing status word; maxNumberOfTones 8 gives
  // 35 words, with the status word at index 34.
  const uint64_t blockSize = 4ull * traits.maxNumberOfTones + 3;
  for (uint32_t block = 0; block < settings.numberOfAverages; ++block) {
    const uint64_t start = block * blockSize;
    const long* w = words.data() + start;
    caldsphal::CalInCaptureSums sums(settings.numberOfTones);
    sums.sumWord0 = dataValue(w[0], format);
    sums.sumWord1 = dataValue(w[1], format);
    for (uint32_t t = 0; t < settings.numberOfTones; ++t) {
      // Index start + 5 + 4t is tone t's Z word, the last one it reads. If that index lies outside
      // the read words, the block is refused before any out-of-range read.
      if (start + 5 + 4ull * t >= words.size()) {
        VQ_CALIN_FAIL(vqapalerr_softwareFaultAPALInternalUseOnly, "CalInFIFOProcessorV2",
                      "numberOfTones is above maxNumberOfTones");
      }
      sums.sumW[t] = dataValue(w[2 + 4 * t], format);
      sums.sumX[t] = dataValue(w[3 + 4 * t], format);
      sums.sumY[t] = dataValue(w[4 + 4 * t], format);
      sums.sumZ[t] = dataValue(w[5 + 4 * t], format);
      // acquisitionLength is the sample count n that the sums are divided by.
      add(t, calcEQMeasurements(sums, settings.acquisitionLength, t));
    }
    *accumulator |= static_cast<uint64_t>(w[blockSize - 1]);
  }
}

// One entry of a caller's array (the per-tone results, the raw samples):
// a null array is refused where it is first written, after the entries
// written before it.
void writeAt(double* array, uint64_t index, double value) {
  // The check runs on every write, so entries already written remain when a later write fails.
  requirePointer(array);
  array[index] = value;
}

// The samples a capture writes, counted in the format it was decoded in,
// must fit the caller's buffers. The count the session checked comes from
// the traits, which a refresh may have changed to another format than the
// one this processor decodes: then more samples can come than were counted.
void requireRoom(uint64_t samples, uint64_t capacity) {
  // The capacity is the caller's size clamped at 0, so a negative size rejects any non-empty
  // capture.
  if (samples > capacity) {
    VQ_CALIN_FAIL(vqapalerr_invalidParameter, "CalInDSPSession::readRawIQData", "I and Q data buffers are too small");
  }
}

}  // namespace

void raiseCalIn(int32_t code, const vqerr::ErrorLocation* location, const char* member, const char* message) {
  // The JSON elaboration is added inside the throw callback, so it is attached to the status
  // before that status is thrown.
  vqerr::throwCode(code, location, [&](vqerr::Status& status) {
    status.addStringGrowing(jsontext::rootCursor(status.json), member, message);
  });
}

void readCalInFifo(vqisl::Fifo<long>& fifo, uint64_t count, long* words) {
  size_t remaining = 0;
  // For example, 450000 words are read as chunks of 200000, 200000 and 50000.
  for (uint64_t done = 0; done < count;) {
    const uint64_t chunk = std::min(count - done, kChunk);
    checked([&](nVQAPALS100::tStatus& status) {
      fifo.read(words + done, static_cast<size_t>(chunk), kReadTimeoutMs, &remaining, status);
    });
    done += chunk;
  }
  // Only the count left after the last chunk is checked. A non-zero count means the capture
  // produced more words than the settings predicted.
  if (count != 0 && remaining != 0) {
    VQ_CALIN_FAIL(vqapalerr_operationTimedOut, "CalInDSPSession::readFifo", "unexpected data remaining in DMA FIFO");
  }
}

EQToneMeasurement calcEQMeasurements(const caldsphal::CalInCaptureSums& sums, uint32_t n, uint32_t t) {
  // n is the divisor of the magnitude and of both means.
  if (n == 0) {
    VQ_CALIN_FAIL(vqapalerr_softwareFaultAPALInternalUseOnly, kCalc, "numberOfSamplesAcquired must be greater than 0");
  }
  // Both the declared tone count and the actual vector size are checked, because the two can
  // disagree.
  if (t >= sums.numberOfTones || t >= sums.sumW.size()) {
    VQ_CALIN_FAIL(vqapalerr_softwareFaultAPALInternalUseOnly, kCalc, "tone_idx less than amount of tones");
  }
  EQToneMeasurement m;
  const double count = static_cast<double>(n);
  // Only tone 0 carries the two means; the other tones leave them at 0, and the averager adds them
  // only for tone 0.
  if (t == 0) {
    m.mean0 = sums.sumWord0 / count;
    m.mean1 = sums.sumWord1 / count;
  }
  const double w = sums.sumW[t], x = sums.sumX[t], y = sums.sumY[t], z = sums.sumZ[t];
  // The tone is the complex value (W - Z) + j(X + Y). For example, W=3, X=0, Y=4, Z=0 gives
  // magnitude 5/n and phase about 53.13 degrees.
  const double re = w - z;
  const double im = x + y;
  m.magnitude[0] = std::abs(std::complex<double>(re, im)) / count;
  m.phase[0] = degrees(std::atan2(im, re));
  // The ratio of the (Y, Z) vector's length to the (W, X) vector's length.
  m.gainRatio[0] = std::abs(std::complex<double>(y, z)) / std::abs(std::complex<double>(w, x));
  // The angle of (Y, Z) minus the angle of (W, X), plus 90 degrees. The atan2 of sin and cos folds
  // it into (-180, 180]: 170 - (-10) + 90 = 270 becomes -90.
  const double theta = std::atan2(z, y) - std::atan2(x, w) + kHalfPi;
  m.phaseSkew[0] = degrees(std::atan2(std::sin(theta), std::cos(theta)));
  return m;
}

}  // namespace dsphal

// ---------------------------------------------------------------- averager

EQMeasurementsAverager::EQMeasurementsAverager(uint32_t numberOfTones)
    : numberOfTones_(numberOfTones), tones_(numberOfTones) {}

void EQMeasurementsAverager::add(uint32_t tone, const dsphal::EQToneMeasurement& m) {
  // Indices run from 0 to numberOfTones_ - 1, as sized by the constructor.
  if (tone >= numberOfTones_) {
    VQ_CALIN_FAIL(vqapalerr_softwareFaultAPALInternalUseOnly, "EQMeasurementsAverager::add",
                  "tone_idx less than amount of tones");
  }
  Tone& sums = tones_[tone];
  sums.magnitude += m.magnitude[0];
  sums.phase += m.phase[0];
  sums.gainRatio += m.gainRatio[0];
  sums.phaseSkew += m.phaseSkew[0];
  ++sums.count;
  if (tone == 0) {
    mean0_ += m.mean0;
    mean1_ += m.mean1;
  }
}

void EQMeasurementsAverager::average(caldsphal::EQMeasurements* out) const {
  dsphal::requirePointer(out);
  // The caller's record must have been prepared for the same tone count that was accumulated.
  if (out->numberOfTones != numberOfTones_) {
    VQ_CALIN_FAIL(vqapalerr_softwareFaultAPALInternalUseOnly, dsphal::kAverage, "wrong num of tones averaged");
  }
  if (numberOfTones_ == 0) {
    VQ_CALIN_FAIL(vqapalerr_softwareFaultAPALInternalUseOnly, dsphal::kAverage,
                  "_count must be greater than 0. Call add() before calling average()");
  }
  for (uint32_t t = 0; t < numberOfTones_; ++t) {
    const Tone& sums = tones_[t];
    // Every tone must have received at least one add(). This also guarantees the tone-0 divisor
    // used for the means below.
    if (sums.count == 0) {
      VQ_CALIN_FAIL(vqapalerr_softwareFaultAPALInternalUseOnly, dsphal::kAverage,
                    "_count must be greater than 0. Call add() before calling average()");
    }
    const double count = sums.count;
    // Each value is a plain arithmetic mean of the per-block values, with phases averaged in
    // degrees.
    dsphal::writeAt(out->magnitude, t, sums.magnitude / count);
    dsphal::writeAt(out->phase, t, sums.phase / count);
    dsphal::writeAt(out->gainRatio, t, sums.gainRatio / count);
    dsphal::writeAt(out->phaseSkew, t, sums.phaseSkew / count);
  }
  out->mean0 = mean0_ / tones_[0].count;
  out->mean1 = mean1_ / tones_[0].count;
}

// ---------------------------------------------------------------- processors

namespace caldsphal {

using dsphal::dataScale;
using dsphal::dataValue;
using dsphal::readWords;

void CalInFIFOProcessorV1::readMeasurements(const CalInSettingsRecord& settings, const CalInTraits& traits,
                                            EQMeasurements* measurements, uint64_t* statusAccumulator) {
  const uint64_t lanes = traits.samplesPerCycle;
  // Six words per lane plus one status word: 4 lanes give 25 words per block.
  const uint64_t blockSize = 6 * lanes + 1;
  // All blocks are read up front, so the FIFO is emptied even when decoding then fails.
  const std::vector<long> words = readWords(fifo_, settings.numberOfAverages * blockSize);
  *statusAccumulator = 0;
  const double scale = dataScale(traits);
  EQMeasurementsAverager averager(1);
  for (uint32_t block = 0; block < settings.numberOfAverages; ++block) {
    const long* w = words.data() + block * blockSize;
    CalInCaptureSums sums(1);
    // After this loop, w points at the block's status word, which the line after the add() reads.
    for (uint64_t k = 0; k < lanes; ++k, w += 6) {
      sums.sumWord0 += static_cast<double>(w[0]) * scale;
      sums.sumWord1 += static_cast<double>(w[1]) * scale;
      sums.sumW[0] += static_cast<double>(w[2]) * scale;
      sums.sumX[0] += static_cast<double>(w[3]) * scale;
      sums.sumY[0] += static_cast<double>(w[4]) * scale;
      sums.sumZ[0] += static_cast<double>(w[5]) * scale;
    }
    // n is lanes × cycles. The session sets cycles to acquisitionLength / lanes, so 4 lanes and
    // 100 cycles give n = 400.
    averager.add(0, dsphal::calcEQMeasurements(sums, static_cast<uint32_t>(lanes * settings.cycles), 0));
    *statusAccumulator |= static_cast<uint64_t>(*w);
  }
  averager.average(measurements);
}

void CalInFIFOProcessorV1::readRawIQData(const CalInSettingsRecord& settings, const CalInTraits& traits,
                                         double* iData, double* qData, uint64_t capacity,
                                         uint64_t* statusAccumulator) {
  const uint64_t lanes = traits.samplesPerCycle;
  const uint64_t blockSize = 2 * lanes + 1;
  const FixedPoint::FxpType format = traits.dataFormat;
  const std::vector<long> words = readWords(fifo_, settings.cycles * blockSize);
  *statusAccumulator = 0;
  // The words are read before this check, so a too-small buffer still leaves the FIFO drained.
  dsphal::requireRoom(uint64_t{settings.cycles} * lanes, capacity);
  uint64_t sample = 0;
  for (uint32_t block = 0; block < settings.cycles; ++block) {
    const long* w = words.data() + block * blockSize;
    for (uint64_t k = 0; k < lanes; ++k, ++sample) {
      dsphal::writeAt(iData, sample, dataValue(w[2 * k], format));
      dsphal::writeAt(qData, sample, dataValue(w[2 * k + 1], format));
    }
    *statusAccumulator |= static_cast<uint64_t>(w[2 * lanes]);
  }
}

void CalInFIFOProcessorV1::reportErrors(uint64_t s, uint8_t ignoreCondition1, CalInErrors* errors) {
  dsphal::requirePointer(errors);
  // Bits 6 and 7 are kept; the five low bits are rebuilt from s alone.
  uint8_t bits = errors->bits & 0xC0;
  if (s != 0) {
    // The summary bit stays clear only when condition 1 is ignored and s has nothing set except
    // bit 1. For example, s = 2 with ignoreCondition1 set gives bits 0b10.
    const bool summary = ignoreCondition1 == 0 || (s & ~uint64_t{2}) != 0;
    // Mapping: bit 0 is the summary, bits 1 and 2 come from s bits 1 and 2, bit 3 from s bit 0,
    // and bit 4 from s bit 3.
    bits |= (summary ? 1 : 0) | ((s >> 1) & 1) << 1 | ((s >> 2) & 1) << 2 | (s & 1) << 3 | ((s >> 3) & 1) << 4;
  }
  errors->bits = bits;
}

void CalInFIFOProcessorV2::readMeasurements(const CalInSettingsRecord& settings, const CalInTraits& traits,
                                            EQMeasurements* measurements, uint64_t* statusAccumulator) {
  const std::vector<long> words = readWords(fifo_, settings.numberOfAverages * (4ull * traits.maxNumberOfTones + 3));
  *statusAccumulator = 0;
  // Checked after the read so the FIFO is drained first; a zero-tone averager would fail only in
  // average().
  if (settings.numberOfTones == 0) {
    VQ_CALIN_FAIL(vqapalerr_softwareFaultAPALInternalUseOnly, dsphal::kAverage,
                  "_count must be greater than 0. Call add() before calling average()");
  }
  EQMeasurementsAverager averager(settings.numberOfTones);
  dsphal::decodeV2Blocks(words, settings, traits, statusAccumulator,
                         [&](uint32_t t, const dsphal::EQToneMeasurement& m) { averager.add(t, m); });
  averager.average(measurements);
}

void CalInFIFOProcessorV2::readRawIQData(const CalInSettingsRecord& settings, const CalInTraits& traits,
                                         double* iData, double* qData, uint64_t capacity,
                                         uint64_t* statusAccumulator) {
  const uint64_t blockWords = settings.numberOfAverages * (4ull * traits.maxNumberOfTones + 3);
  // In raw mode the hardware sends the measurement blocks first, then acquisitionLength packed
  // sample words.
  const std::vector<long> words = readWords(fifo_, blockWords + settings.acquisitionLength);
  *statusAccumulator = 0;
  // The blocks' measurements are not wanted here, only their status words.
  dsphal::decodeV2Blocks(words, settings, traits, statusAccumulator,
                         [](uint32_t, const dsphal::EQToneMeasurement&) {});
  dsphal::requireRoom(settings.acquisitionLength, capacity);
  for (uint32_t i = 0; i < settings.acquisitionLength; ++i) {
    const auto word = static_cast<uint64_t>(words[blockWords + i]);
    dsphal::writeAt(iData, i, static_cast<int16_t>(word & 0xFFFF) / 32768.0);
    dsphal::writeAt(qData, i, static_cast<int16_t>((word >> 16) & 0xFFFF) / 32768.0);
  }
}

void CalInFIFOProcessorV2::reportErrors(uint64_t s, uint8_t ignoreCondition1, CalInErrors* errors) {
  dsphal::requirePointer(errors);
  // Clears bits 0, 1, 3, 4 and 5; bits 6 and 7 pass through, and bit 2 is set from the kernel flag
  // below.
  errors->bits &= static_cast<uint8_t>(~0x3B);
  nVQAPALS100::tStatus status;
  const uint8_t flag = api_.readErrorFlag(status);
  // Bit 2 is written before the status is checked, so a failed flag request still leaves its bit
  // in the record.
  errors->bits = static_cast<uint8_t>((errors->bits & ~0x04) | (flag & 1) << 2);
  vqerr::throwIfFailed(status);
  // With no kernel flag and a zero accumulator, the record keeps only bit 2 cleared and the
  // untouched high bits.
  if ((flag & 1) == 0 && s == 0) {
    return;
  }
  bool summary = true;
  if (ignoreCondition1 != 0) {
    // When condition 1 is ignored, s bit 32 alone does not raise the summary. For example, s = 1
    // << 32 sets bit 1 but not bit 0.
    summary = (s & ~(uint64_t{1} << 32)) != 0;
  }
  // Bit 5 is raised when any of s's low 17 bits is set.
  errors->bits |= static_cast<uint8_t>((summary ? 1 : 0) | ((s >> 32) & 1) << 1 | ((s & 0x1FFFF) != 0 ? 1 : 0) << 5);
}

}  // namespace caldsphal
