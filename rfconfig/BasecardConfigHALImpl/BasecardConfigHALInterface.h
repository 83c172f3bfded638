// The base-card configuration interface: what the BasecardConfigV1_ family
// calls on the object a device session hands out for the base card.
// Operations report failure by throwing a status exception.
#pragma once
#include <cstdint>

#include "vq8217hal_basecardconfig.h"

namespace BasecardConfigV1 {

using ReferenceClock = ::BasecardReferenceClock;
using GainItem = ::BasecardGainItem;
using AdcFullScale = ::BasecardAdcFullScale;
using AdcInputBufferCurrents = ::BasecardAdcInputBufferCurrents;
using SettlingItem = ::BasecardSettlingItem;

class BasecardConfigHALInterface {
 public:
  virtual ~BasecardConfigHALInterface() = default;

  virtual void setReferenceClockSource(uint32_t selector, uint32_t qualifier, const ReferenceClock* clock) = 0;
  virtual void setReferenceClockOutputEnable(uint32_t selector, uint32_t qualifier, bool enable) = 0;
  virtual void setGains(const GainItem* items, uint32_t count) = 0;
  virtual void sendMessage(const uint32_t* values, uint32_t count, uint32_t type) = 0;
  virtual void checkStatus(const void* items, uint32_t count, uint32_t size, void* results) = 0;
  virtual void setAdcFullScale(const AdcFullScale* fullScale) = 0;
  virtual void setAdcInputBufferCurrents(const AdcInputBufferCurrents* currents) = 0;
  virtual void setSettlingAfterIO(const SettlingItem* items, uint32_t count) = 0;
  virtual void setSettlingAfterLock(const SettlingItem* items, uint32_t count) = 0;

 protected:
  BasecardConfigHALInterface() = default;
  BasecardConfigHALInterface(const BasecardConfigHALInterface&) = default;
  BasecardConfigHALInterface& operator=(const BasecardConfigHALInterface&) = default;
};

// The base card of a companion that has none: every operation does nothing.
class BasecardConfigHALNull final : public BasecardConfigHALInterface {
 public:
  void setReferenceClockSource(uint32_t, uint32_t, const ReferenceClock*) override {}
  void setReferenceClockOutputEnable(uint32_t, uint32_t, bool) override {}
  void setGains(const GainItem*, uint32_t) override {}
  void sendMessage(const uint32_t*, uint32_t, uint32_t) override {}
  void checkStatus(const void*, uint32_t, uint32_t, void*) override {}
  void setAdcFullScale(const AdcFullScale*) override {}
  void setAdcInputBufferCurrents(const AdcInputBufferCurrents*) override {}
  void setSettlingAfterIO(const SettlingItem*, uint32_t) override {}
  void setSettlingAfterLock(const SettlingItem*, uint32_t) override {}
};

}  // namespace BasecardConfigV1
