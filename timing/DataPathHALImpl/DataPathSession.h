// The data-path session: the delays of the transceiver's data path (read and
// programmed), DSP overflow handling, equalizer bypass, messages, status
// flags, the done flag and the wait for it, and the trigger-timestamp
// settings and reference corrections of acquired records
// (TriggerTimestamps.cpp).
//
// The fixed-point types of the programmed delays, the trigger-timestamp
// type, the timestamping version and the type of timestamp fractions are
// read from the kernel when the session is built: an acquisition session
// reads the pre-route trigger delay, trigger-timestamp, version and
// analog front-end types; a generation session the marker, post-route event
// and analog front-end types. Types never read stay the default descriptor.
#pragma once
#include <cstdint>
#include <memory>

#include "status/FixedPoint/FixedPoint.h"
#include "status/vqapal/tStatus.h"

namespace sdihal {
class iInterfaceProxy_datapath;
}

namespace datapathhal {

struct DataPathStatus {
  uint8_t flag0, flag1, flag2, flag3, flag4;
};
static_assert(sizeof(DataPathStatus) == 5);

struct DataPathStatusWithContext {
  uint8_t flag0, flag1, flag2, flag3, flag4, flag5;
  uint8_t padding[2];
  uint64_t context0;
  uint64_t context1;
};
static_assert(sizeof(DataPathStatusWithContext) == 24);

// The host's trigger-timestamp request; the same layout carries the coerced
// request.
struct TriggerTimestampsRequest {
  double delay;
  uint8_t enableA, enableB, enableC;
  uint8_t fractionalTimestamps;
  uint8_t forceThirdTimestamp;
  uint8_t padding1[3];
  uint64_t timestampsPerRecord;  // written into the coerced request only
  double extraDelay;
  uint8_t extraA, extraB, extraC;  // extraDelay added to valueA, valueB1/B2, valueC
  uint8_t padding2[5];
};
static_assert(sizeof(TriggerTimestampsRequest) == 40);

// The settings as the kernel takes them.
struct TriggerTimestampsSettings {
  FixedPoint::FxpValue valueC;
  FixedPoint::FxpValue valueB1;
  FixedPoint::FxpValue valueB2;
  FixedPoint::FxpValue valueA;
  uint32_t fractionalTimestamps = 0;
  uint8_t padding[4] = {};
};
static_assert(sizeof(TriggerTimestampsSettings) == 72);

class DataPathHALInterface {
 public:
  virtual ~DataPathHALInterface() = default;
  virtual void sendMessages(const void* messages, uint32_t count) = 0;
  virtual void checkStatus(DataPathStatus* out) = 0;
  virtual void checkStatusWithContext(DataPathStatusWithContext* out) = 0;
  virtual void clearStatus(const DataPathStatus* flags) = 0;
  virtual void readDSPGroupDelay(double* out) = 0;
  virtual void readDSPPipelineDelay(uint32_t* inout) = 0;
  virtual void readDataDelayRange(uint32_t* first, uint32_t* second) = 0;
  virtual void programDataDelay(uint32_t delay) = 0;
  virtual void programDSPIgnoreOverflow(bool ignore) = 0;
  virtual void programEqBypass(bool bypass) = 0;
  virtual void getPFI0FpgaDelay(double* out) = 0;
  virtual void getRoutingDelay(double* out) = 0;
  virtual void getAuroraDelay(uint32_t* out) = 0;
  virtual void programAnalogFrontEndDelay(double delay) = 0;
  virtual void programMarkerDelay(double delay) = 0;
  virtual void programPostRouteEventDelay(double delay) = 0;
  virtual void programPreRouteTriggerDelay(double delay) = 0;
  virtual TriggerTimestampsSettings* computeTriggerTimestampsSettings(const TriggerTimestampsRequest* request,
                                                                      TriggerTimestampsRequest* coerced) = 0;
  virtual void destroyTriggerTimestampsSettings(TriggerTimestampsSettings* settings) = 0;
  virtual void applyTriggerTimestampsSettings(const TriggerTimestampsSettings* settings) = 0;
  virtual double computeReferenceSampleTimestamp(const uint64_t* words, uint64_t kind, double period) = 0;
  virtual double computeRelativeToFirstRecordT0(bool useLead, const uint64_t* firstWords, const uint64_t* words,
                                                uint64_t kind, double offset, double period) = 0;
  virtual double computeReferenceTriggerCorrection(const uint64_t* words, uint64_t kind, bool useLast, double period,
                                                   double offset) = 0;
  virtual bool isDone() = 0;
  virtual void waitForDone() = 0;
};

// A time split into whole and fractional ticks; the sign of tickPeriod is
// the sign of the whole value.
struct TimestampValue {
  uint64_t wholeTicks = 0;
  double fractionalTicks = 0.0;
  double tickPeriod = 1.0;

  double value() const noexcept;
  // Sets the value x with the magnitude of the current period. A quotient
  // that is not a number or does not fit the whole ticks (a zero or
  // non-finite period) is kept whole in the fraction, so value() still
  // follows the arithmetic.
  void assign(double x) noexcept;
  // this -= other, exact in the whole ticks when both share one period.
  void subtract(const TimestampValue& other) noexcept;
};

// The timestamps of one record from its raw words: kind 2 (two whole-tick
// words), 3 (three), 4 (two, each whole ticks then a fraction word) or 6
// (three, each with a fraction word); any other kind reads as 2.
struct RecordTimestamps {
  bool hasLead = false;
  TimestampValue lead;
  TimestampValue middle;
  TimestampValue last;

  static RecordTimestamps fromWords(const uint64_t* words, uint64_t kind, FixedPoint::FxpType fractionType,
                                    double period);
};

class DataPathSession final : public DataPathHALInterface {
 public:
  // subsystem: the device session's kind (low 32 bits: 1 acquisition,
  // 2 generation) and instance; any other kind is -52005.
  DataPathSession(std::shared_ptr<sdihal::iInterfaceProxy_datapath> api, uint64_t subsystem);
  ~DataPathSession() override;

  void sendMessages(const void* messages, uint32_t count) override;
  void checkStatus(DataPathStatus* out) override;
  void checkStatusWithContext(DataPathStatusWithContext* out) override;
  void clearStatus(const DataPathStatus* flags) override;
  void readDSPGroupDelay(double* out) override;
  void readDSPPipelineDelay(uint32_t* inout) override;
  void readDataDelayRange(uint32_t* first, uint32_t* second) override;
  void programDataDelay(uint32_t delay) override;
  void programDSPIgnoreOverflow(bool ignore) override;
  void programEqBypass(bool bypass) override;
  void getPFI0FpgaDelay(double* out) override;
  void getRoutingDelay(double* out) override;
  void getAuroraDelay(uint32_t* out) override;
  void programAnalogFrontEndDelay(double delay) override;
  void programMarkerDelay(double delay) override;
  void programPostRouteEventDelay(double delay) override;
  void programPreRouteTriggerDelay(double delay) override;
  TriggerTimestampsSettings* computeTriggerTimestampsSettings(const TriggerTimestampsRequest* request,
                                                              TriggerTimestampsRequest* coerced) override;
  void destroyTriggerTimestampsSettings(TriggerTimestampsSettings* settings) override;
  void applyTriggerTimestampsSettings(const TriggerTimestampsSettings* settings) override;
  double computeReferenceSampleTimestamp(const uint64_t* words, uint64_t kind, double period) override;
  double computeRelativeToFirstRecordT0(bool useLead, const uint64_t* firstWords, const uint64_t* words,
                                        uint64_t kind, double offset, double period) override;
  double computeReferenceTriggerCorrection(const uint64_t* words, uint64_t kind, bool useLast, double period,
                                           double offset) override;
  bool isDone() override;
  void waitForDone() override;

  uint32_t timestampingVersion() const noexcept { return timestampingVersion_; }

 private:
  void programDelay(const FixedPoint::FxpType& type, double delay,
                    void (sdihal::iInterfaceProxy_datapath::*send)(const FixedPoint::FxpValue&,
                                                                   nVQAPALS100::tStatus&));
  double readDelay(void (sdihal::iInterfaceProxy_datapath::*read)(FixedPoint::FxpValue*, nVQAPALS100::tStatus&));
  RecordTimestamps timestampsOf(const uint64_t* words, uint64_t kind, double period) const;

  std::shared_ptr<sdihal::iInterfaceProxy_datapath> api_;
  uint64_t subsystem_;
  FixedPoint::FxpType analogFrontEndDelayType_{};
  FixedPoint::FxpType markerDelayType_{};
  FixedPoint::FxpType preRouteTriggerDelayType_{};
  FixedPoint::FxpType postRouteEventDelayType_{};
  FixedPoint::FxpType triggerTimestampsType_{};
  FixedPoint::FxpType timestampFractionType_{};
  uint32_t timestampingVersion_ = 1;
  TriggerTimestampsSettings triggerTimestampsSettings_{};
};

}  // namespace datapathhal
