// The time-to-digital converter's skew computation: the measurement clock
// and start offset from the driver's parameter record (or the defaults), and
// a skew in seconds from the fine start and stop readings and the coarse count.
#pragma once
#include <cstdint>

#include "status/FixedPoint/FixedPoint.h"

namespace vqftdc {

// 48 bytes, filled by the driver; size and version are set before asking.
struct FTDCParameters {
  uint32_t size;
  uint32_t version;
  uint32_t valid;
  uint32_t padding;
  uint64_t startClockCycles;
  uint32_t mclkMultiplier;
  uint32_t mclkDivisor;
  uint32_t mclkTimebaseRateNumerator;
  uint32_t mclkTimebaseRateDenominator;
  uint32_t startClockRateNumerator;
  uint32_t startClockRateDenominator;
};
static_assert(sizeof(FTDCParameters) == 48);

class FTDCMeasurementComputer {
 public:
  // Refuses (-52005) a zero divisor or multiplier and a rate that is not a
  // positive finite number.
  FTDCMeasurementComputer(const FTDCParameters& parameters, uint64_t defaultMultiplier, uint64_t defaultDivisor,
                          uint64_t defaultStartClockCycles, double defaultTimebaseRate,
                          double defaultStartClockRate);
  virtual ~FTDCMeasurementComputer() = default;

  double computeMeasurement(const FixedPoint::FxpValue& start, const FixedPoint::FxpValue& stop,
                            uint64_t coarseCount, double stopClockPeriod, double stopPulsePeriod) const;

  double mclkPeriod() const noexcept { return mclkPeriod_; }
  double startOffset() const noexcept { return startOffset_; }

 private:
  double mclkTimebaseRate_;
  uint64_t mclkMultiplier_;
  uint64_t mclkDivisor_;
  double startOffset_ = 0.0;
  double mclkPeriod_ = 0.0;
};

}  // namespace vqftdc
