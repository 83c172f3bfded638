// The synchronization hardware as the session sees it: one operation per
// kernel request of the synchronization sub-interface. Each takes the
// caller's platform status last and does nothing when it already holds an
// error.
#pragma once
#include <cstdint>
#include <memory>

#include "status/FixedPoint/FixedPoint.h"
#include "status/vqapal/tStatus.h"
#include "timing/vqftdc/FTDCMeasurementComputer.h"

namespace sdihal {
class iInterfaceProxy_krelsync;
}

namespace krelsynchal {

using nVQAPALS100::tStatus;

// KrelSyncSession owns one of these and makes every hardware call through it, so a test double can
// replace the kernel.
class KrelSyncControlInterface {
 public:
  virtual ~KrelSyncControlInterface() = default;
  // The session also keeps countA + countB as the divisor that a later measurement read requires
  // to be non-zero.
  virtual void configureKrel(uint32_t countA, uint32_t countB, tStatus& status) = 0;
  // Takes one index and a pointer to its one value. The session calls it once per entry of its
  // array.
  virtual void configureTriggerSynchronization(uint32_t index, const uint32_t* value, tStatus& status) = 0;
  virtual void enableKrelMeasurement(tStatus& status) = 0;
  virtual void disableKrelMeasurement(tStatus& status) = 0;
  virtual void sendSyncPulse(tStatus& status) = 0;
  // The start and stop fine values and the coarse count feed the time-to-digital computer for the
  // chosen selector.
  virtual void readFineTDCMeasurement(uint32_t selector, FixedPoint::FxpValue* start, FixedPoint::FxpValue* stop,
                                      uint64_t* coarseCount, tStatus& status) = 0;
  virtual void applyCoarseAdjustment(uint32_t value1, uint32_t value2, tStatus& status) = 0;
  virtual void applyMediumAdjustment(uint32_t value, tStatus& status) = 0;
  // The caller sets the record's size and version before the request fills it.
  virtual void getFTDCParameters(vqftdc::FTDCParameters* record, tStatus& status) = 0;
  // 4 when the status already held an error or the request failed.
  virtual uint32_t getMeasurementKind(tStatus& status) = 0;
  // 0 on failure.
  virtual uint32_t getPulseInjectionSampleCount(tStatus& status) = 0;
  // samples must have room for count entries, count being what getPulseInjectionSampleCount
  // returned.
  virtual void readPulseInjectionSamples(int32_t* samples, uint32_t count, uint32_t* first, uint32_t* second,
                                         tStatus& status) = 0;
  // The three counts go unchanged to the pulse-stretcher computer.
  virtual void readPulseStretcherMeasurement(uint64_t* a, uint64_t* b, uint64_t* c, tStatus& status) = 0;
  virtual void readTDCCalibrationData(const uint8_t* settings, uint64_t* readings, uint32_t count,
                                      tStatus& status) = 0;
};

// Over the transceiver's synchronization sub-interface; without one (null)
// every operation reports -52006.
class KrelSyncControlProxy final : public KrelSyncControlInterface {
 public:
  // api may be null; the proxy is still built and every call then reports the missing
  // sub-interface.
  explicit KrelSyncControlProxy(std::shared_ptr<sdihal::iInterfaceProxy_krelsync> api) noexcept;
  ~KrelSyncControlProxy() override;

  void configureKrel(uint32_t countA, uint32_t countB, tStatus& status) override;
  void configureTriggerSynchronization(uint32_t index, const uint32_t* value, tStatus& status) override;
  void enableKrelMeasurement(tStatus& status) override;
  void disableKrelMeasurement(tStatus& status) override;
  void sendSyncPulse(tStatus& status) override;
  void readFineTDCMeasurement(uint32_t selector, FixedPoint::FxpValue* start, FixedPoint::FxpValue* stop,
                              uint64_t* coarseCount, tStatus& status) override;
  void applyCoarseAdjustment(uint32_t value1, uint32_t value2, tStatus& status) override;
  void applyMediumAdjustment(uint32_t value, tStatus& status) override;
  void getFTDCParameters(vqftdc::FTDCParameters* record, tStatus& status) override;
  uint32_t getMeasurementKind(tStatus& status) override;
  uint32_t getPulseInjectionSampleCount(tStatus& status) override;
  void readPulseInjectionSamples(int32_t* samples, uint32_t count, uint32_t* first, uint32_t* second,
                                 tStatus& status) override;
  void readPulseStretcherMeasurement(uint64_t* a, uint64_t* b, uint64_t* c, tStatus& status) override;
  void readTDCCalibrationData(const uint8_t* settings, uint64_t* readings, uint32_t count,
                              tStatus& status) override;

 private:
  // Shared with the caller. Null stays null for the proxy's lifetime.
  std::shared_ptr<sdihal::iInterfaceProxy_krelsync> api_;
};

}  // namespace krelsynchal
