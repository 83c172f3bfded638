// The trigger-clock synchronization session: configures the trigger-clock
// divisor and trigger synchronization, sends sync pulses, shifts the clock,
// and measures where the trigger clock lies relative to the sync event, in
// seconds, with the computer of the measurement kind the kernel reports.
#pragma once
#include <cstdint>
#include <memory>

#include "timing/KrelSyncHALImpl/KrelSyncControl.h"
#include "timing/KrelSyncHALImpl/MeasurementComputers.h"
#include "timing/vqftdc/FTDCMeasurementComputer.h"

namespace krelsynchal {

class KrelSyncSession {
 public:
  // Asks the kernel for the measurement kind and builds its computer
  // (kind 0 also asks for the converter's parameters); any other kind is -52003.
  explicit KrelSyncSession(std::unique_ptr<KrelSyncControlInterface> control);
  virtual ~KrelSyncSession();

  void configureKrel(uint32_t countA, uint32_t countB);
  void configureTriggerSynchronization(uint64_t count, const uint32_t* values);
  void enableKrelMeasurement();
  void disableKrelMeasurement();
  void sendSyncPulse();
  void readKrelMeasurement(uint32_t selector, double pulsePeriod, double* syncMeasurementInSeconds);
  void applyMediumAdjustment(uint32_t value);
  void applyCoarseAdjustment(uint32_t value1, uint32_t value2);
  void calibrateTDC();
  void setConverterDelayInSeconds(double delay);

  uint32_t measurementKind() const noexcept { return measurementKind_; }
  uint32_t krelDivisor() const noexcept { return krelDivisor_; }

 private:
  double measure(uint32_t selector, double pulsePeriod);

  std::unique_ptr<KrelSyncControlInterface> control_;
  uint32_t measurementKind_;
  std::unique_ptr<vqftdc::FTDCMeasurementComputer> ftdc_;
  std::unique_ptr<PulseInjectionMeasurementComputer> pulseInjection_;
  std::unique_ptr<PulseStretcherMeasurementComputer> pulseStretcher_;
  uint32_t krelDivisor_ = 0;
  double converterDelayInSeconds_ = 0.0;
};

}  // namespace krelsynchal
