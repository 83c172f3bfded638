// The RF configuration interface: what the RFConfigV1_ family calls on the
// object a device session hands out for the RF front end. Operations report
// failure by throwing a status exception.
#pragma once
#include <cstdint>

#include "vq8217hal_rfconfig.h"

namespace RFConfigV1 {

using ::RFCalSynthConfiguration;
using ::RFCommonModeAuxSetting;
using ::RFComponentId;
using ::RFConfigItem;
using ::RFConfigPair;
using ::RFPowerProtectionConfiguration;
using ::RFSettlingItem;
using ::RFStatusContext;

// Every operation is pure virtual and returns void, so a result is written through a
// caller-supplied pointer such as settled or resultBuffer, and a failure can only leave as an
// exception, which the exports turn into a code.
class RFConfigHALInterface {
 public:
  // Virtual so that an implementation is destroyed correctly through a pointer to this interface.
  virtual ~RFConfigHALInterface() = default;

  virtual void sendMessage(const void* message, uint32_t size, uint32_t kind) = 0;
  virtual void setSwitches(const RFConfigItem* items, uint32_t count) = 0;
  virtual void setReservableSwitches(const RFConfigItem* items, uint32_t count, uint32_t reservation) = 0;
  virtual void setFilters(const RFConfigItem* items, uint32_t count) = 0;
  virtual void setGains(const RFConfigItem* items, uint32_t count) = 0;
  virtual void setMixerConfiguration(const RFConfigItem* mixer, const void* data, uint32_t dataCount,
                                     const RFConfigPair* pairs, uint32_t pairCount) = 0;
  virtual void setCommonModeDACs(const RFConfigItem* items, uint32_t count) = 0;
  virtual void setCommonModeAuxSetting(const RFCommonModeAuxSetting* settings, uint32_t count) = 0;
  virtual void setCalSynthConfiguration(const RFCalSynthConfiguration* configuration, const RFConfigPair* pairs,
                                        uint32_t pairCount) = 0;
  virtual void setSettlingAfterIO(const RFSettlingItem* items, uint32_t count) = 0;
  virtual void setSettlingAfterLock(const void* items, uint32_t count) = 0;
  virtual void isSettled(uint8_t selector, bool* settled) = 0;
  virtual void waitUntilSettled(uint8_t selector, uint32_t timeout) = 0;
  virtual void checkStatus(const void* ids, uint32_t idCount, uint32_t resultBufferSize, void* resultBuffer) = 0;
  virtual void checkStatusWithContext(const void* ids, uint32_t idCount, uint32_t resultBufferSize,
                                      void* resultBuffer, uint32_t contextBufferSize, RFStatusContext* context) = 0;
  virtual void setPowerProtectionConfiguration(const RFPowerProtectionConfiguration* configuration) = 0;
  virtual void readPowerMeterValue(uint32_t meter, void* value) = 0;
  virtual void getSamples(uint32_t source, const RFComponentId* component, void* buffer, uint32_t count) = 0;

 protected:
  // Construction and copying are protected, so only a derived class can make or copy this base;
  // outside code cannot create a bare interface or slice an implementation by assigning through
  // it.
  RFConfigHALInterface() = default;
  RFConfigHALInterface(const RFConfigHALInterface&) = default;
  RFConfigHALInterface& operator=(const RFConfigHALInterface&) = default;
};

}  // namespace RFConfigV1
