// The decoders of the calibration-input measurement FIFO (formats 0 and 1),
// the per-tone EQ measurement and its averaging.
#pragma once
#include <cstdint>
#include <vector>

#include "dsp/DSPHALImpl/CalInRecords.h"
#include "fpga/vqisl/Fifo.h"
#include "status/errors/Exception.h"

namespace sdihal {
class iInterfaceProxy_calindsp;
}

namespace caldsphal {

// One block's sums: S0, S1 and the four sums of each tone.
struct CalInCaptureSums {
  double sumWord0 = 0;
  double sumWord1 = 0;
  std::vector<double> sumW, sumX, sumY, sumZ;
  uint32_t numberOfTones = 0;

  explicit CalInCaptureSums(uint32_t tones) : sumW(tones), sumX(tones), sumY(tones), sumZ(tones), numberOfTones(tones) {}
};

// Format 0: per lane S0, S1, W, X, Y, Z; one tone.
class CalInFIFOProcessorV1 final : public iCalInFIFOProcessor {
 public:
  explicit CalInFIFOProcessorV1(vqisl::Fifo<long>& fifo) noexcept : fifo_(fifo) {}
  void readMeasurements(const CalInSettingsRecord& settings, const CalInTraits& traits, EQMeasurements* measurements,
                        uint64_t* statusAccumulator) override;
  void readRawIQData(const CalInSettingsRecord& settings, const CalInTraits& traits, double* iData, double* qData,
                     uint64_t capacity, uint64_t* statusAccumulator) override;
  void reportErrors(uint64_t statusAccumulator, uint8_t ignoreCondition1, CalInErrors* errors) override;

 private:
  vqisl::Fifo<long>& fifo_;
};

// Format 1: S0, S1, then W, X, Y, Z per tone slot; raw samples follow the
// blocks as packed 16-bit I and Q.
class CalInFIFOProcessorV2 final : public iCalInFIFOProcessor {
 public:
  CalInFIFOProcessorV2(vqisl::Fifo<long>& fifo, sdihal::iInterfaceProxy_calindsp& api) noexcept
      : fifo_(fifo), api_(api) {}
  void readMeasurements(const CalInSettingsRecord& settings, const CalInTraits& traits, EQMeasurements* measurements,
                        uint64_t* statusAccumulator) override;
  void readRawIQData(const CalInSettingsRecord& settings, const CalInTraits& traits, double* iData, double* qData,
                     uint64_t capacity, uint64_t* statusAccumulator) override;
  void reportErrors(uint64_t statusAccumulator, uint8_t ignoreCondition1, CalInErrors* errors) override;

 private:
  vqisl::Fifo<long>& fifo_;
  sdihal::iInterfaceProxy_calindsp& api_;
};

}  // namespace caldsphal

namespace dsphal {

struct EQToneMeasurement {
  std::vector<double> magnitude{0.0}, phase{0.0}, gainRatio{0.0}, phaseSkew{0.0};
  double mean0 = 0;
  double mean1 = 0;
  uint32_t numberOfTones = 1;
};

// The measurement of tone t from one block's sums over n samples.
EQToneMeasurement calcEQMeasurements(const caldsphal::CalInCaptureSums& sums, uint32_t n, uint32_t t);

// Raises code with the elaboration member {member: message}.
[[noreturn]] void raiseCalIn(int32_t code, const vqerr::ErrorLocation* location, const char* member,
                             const char* message);
#define VQ_CALIN_FAIL(constantName, member, message) \
  ::dsphal::raiseCalIn(::vqerr::constantName, VQERR_LOCATION(constantName), member, message)

// Reads count words into words: chunks of at most 200000, 30 s each; data
// left in the FIFO afterwards is -52007.
void readCalInFifo(vqisl::Fifo<long>& fifo, uint64_t count, long* words);

}  // namespace dsphal

class EQMeasurementsAverager {
 public:
  explicit EQMeasurementsAverager(uint32_t numberOfTones);
  void add(uint32_t tone, const dsphal::EQToneMeasurement& measurement);
  void average(caldsphal::EQMeasurements* out) const;

 private:
  struct Tone {
    uint32_t count = 0;
    double magnitude = 0, phase = 0, gainRatio = 0, phaseSkew = 0;
  };
  uint32_t numberOfTones_;
  std::vector<Tone> tones_;
  double mean0_ = 0;
  double mean1_ = 0;
};
