// The base card of a device session with a companion LO module: the
// transceiver's base-card session beside the companion's (the 8257 adaptor,
// or the do-nothing object for the 8277 module). Only the reference clock
// and messages concern the companion, which is called first unless the
// reference clock is shared from the companion's side (source 3), when the
// transceiver's type-1 messages go first.
//
// One session serves one thread at a time.
#pragma once
#include <cstdint>
#include <memory>

#include "rfconfig/BasecardConfigHALImpl/BasecardConfigHALInterface.h"

namespace BasecardConfigV1 {

class BasecardConfigDispatchSession final : public BasecardConfigHALInterface {
 public:
  using Side = std::unique_ptr<BasecardConfigHALInterface>;

  // Takes both; either null is -52005 (what was given is destroyed).
  BasecardConfigDispatchSession(Side device, Side companion);
  ~BasecardConfigDispatchSession() override;

  void setReferenceClockSource(uint32_t selector, uint32_t qualifier, const ReferenceClock* clock) override;
  void setReferenceClockOutputEnable(uint32_t selector, uint32_t qualifier, bool enable) override;
  void setGains(const GainItem* items, uint32_t count) override;
  void sendMessage(const uint32_t* values, uint32_t count, uint32_t type) override;
  void checkStatus(const void* items, uint32_t count, uint32_t size, void* results) override;
  void setAdcFullScale(const AdcFullScale* fullScale) override;
  void setAdcInputBufferCurrents(const AdcInputBufferCurrents* currents) override;
  void setSettlingAfterIO(const SettlingItem* items, uint32_t count) override;
  void setSettlingAfterLock(const SettlingItem* items, uint32_t count) override;

  bool deviceFirst() const noexcept { return deviceFirst_; }

 private:
  Side device_;
  Side companion_;
  bool deviceFirst_ = false;
};

}  // namespace BasecardConfigV1
