// The trigger session: terminal ids by name, triggers, trigger delays,
// markers, RF blanking, exported pulse widths, software triggers and trigger
// holdoffs, each (but the name look-up and the holdoff arithmetic) one
// request of the transceiver's trigger sub-interface.
//
// Values the hardware takes in fixed point are quantized into the types the
// kernel reports; each type is asked for once per session, on first use.
#pragma once
#include <cstdint>
#include <memory>

#include "status/FixedPoint/FixedPoint.h"

namespace sdihal {
class iInterfaceProxy_trig;
}

namespace trighal {

// Host records; the trigger configuration and marker behaviour are passed to
// the kernel as they are.
struct alignas(4) TriggerConfiguration {
  uint8_t bytes[20];
};
struct alignas(4) MarkerBehavior {
  uint8_t bytes[8];
};

struct HoldoffRequest {
  double firstHoldoffSeconds;
  double secondHoldoffSeconds;
  double firstMinimumSeconds;
  double secondMinimumSeconds;
  double tickRate;  // ticks per second
  uint8_t recordFlag;
  uint8_t keepCounts;
  uint8_t padding[6];
};
static_assert(sizeof(HoldoffRequest) == 48);

// Made by computeHoldoffSettings, owned by the host until destroyed.
struct HoldoffSettings {
  uint64_t firstCount;
  bool firstFlag;
  uint8_t padding1[7];
  uint64_t secondCount;
  bool secondFlag;
  uint8_t padding2[7];
};
static_assert(sizeof(HoldoffSettings) == 32);

class TrigHALInterface {
 public:
  virtual ~TrigHALInterface() = default;
  virtual int32_t getTriggerID(const char* name) = 0;
  virtual void programTrigger(uint32_t id, const TriggerConfiguration* configuration) = 0;
  virtual void programExportPulseWidth(uint32_t id, uint16_t width) = 0;
  virtual void programMarkerBehavior(uint32_t id, const MarkerBehavior* behavior) = 0;
  virtual void programRFBlankingMarkerMask(uint8_t mask) = 0;
  virtual void programRFBlankingMarkerOffsetInDACSamples(double offset) = 0;
  virtual void programRFUnblankingMarkerOffsetInDACSamples(double offset) = 0;
  virtual void programRFBlankingDelayInDataClockTicks(uint16_t ticks) = 0;
  virtual void programTriggerDelay(uint32_t id, uint64_t delay) = 0;
  virtual void sendSoftwareTrigger(uint32_t id) = 0;
  virtual void programAdditionalGroupDelay(uint32_t id, uint8_t value) = 0;
  virtual void programBypassTriggerTimestampRecovery(uint32_t id, bool bypass) = 0;
  virtual void programSettledGatesReadyForAdvance(bool enable) = 0;
  // A new record; the coerced request may be the request itself.
  virtual HoldoffSettings* computeHoldoffSettings(const HoldoffRequest* request, HoldoffRequest* coerced) = 0;
  virtual void destroyHoldoffSettings(HoldoffSettings* settings) = 0;
  virtual void applyHoldoffSettings(const HoldoffSettings* settings) = 0;
};

// The id of a terminal name (exact, case-sensitive); -52005 for a null or
// unknown name.
int32_t triggerIdOf(const char* name);

class TrigHALSession final : public TrigHALInterface {
 public:
  explicit TrigHALSession(std::shared_ptr<sdihal::iInterfaceProxy_trig> api) noexcept;
  ~TrigHALSession() override;

  int32_t getTriggerID(const char* name) override;
  void programTrigger(uint32_t id, const TriggerConfiguration* configuration) override;
  void programExportPulseWidth(uint32_t id, uint16_t width) override;
  void programMarkerBehavior(uint32_t id, const MarkerBehavior* behavior) override;
  void programRFBlankingMarkerMask(uint8_t mask) override;
  void programRFBlankingMarkerOffsetInDACSamples(double offset) override;
  void programRFUnblankingMarkerOffsetInDACSamples(double offset) override;
  void programRFBlankingDelayInDataClockTicks(uint16_t ticks) override;
  void programTriggerDelay(uint32_t id, uint64_t delay) override;
  void sendSoftwareTrigger(uint32_t id) override;
  void programAdditionalGroupDelay(uint32_t id, uint8_t value) override;
  void programBypassTriggerTimestampRecovery(uint32_t id, bool bypass) override;
  void programSettledGatesReadyForAdvance(bool enable) override;
  HoldoffSettings* computeHoldoffSettings(const HoldoffRequest* request, HoldoffRequest* coerced) override;
  void destroyHoldoffSettings(HoldoffSettings* settings) override;
  void applyHoldoffSettings(const HoldoffSettings* settings) override;

  // The trigger sub-interface, for the sessions built over triggers.
  sdihal::iInterfaceProxy_trig& kernel() const noexcept { return *api_; }

 private:
  void fetchBlankingTypes();
  void fetchExportPulseWidthType();
  uint32_t countingMode();

  std::shared_ptr<sdihal::iInterfaceProxy_trig> api_;
  bool blankingTypesFetched_ = false;
  bool exportPulseWidthTypeFetched_ = false;
  bool countingModeFetched_ = false;
  FixedPoint::FxpType blankingOffsetType_{};
  FixedPoint::FxpType unblankingOffsetType_{};
  FixedPoint::FxpType exportPulseWidthType_{};
  uint32_t holdoffCountingMode_ = 1;
};

}  // namespace trighal
