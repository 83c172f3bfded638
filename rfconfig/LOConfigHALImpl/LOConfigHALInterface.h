// The LO configuration interface: what the LOConfigV1_ family calls on the
// object a device session hands out for one LO. Operations report failure by
// throwing a status exception.
#pragma once
#include <cstdint>

#include "vq8217hal_loconfig.h"

namespace LOConfigV1 {

using ::LOConfigItem;
using ::LOConfigPair;
using ::LOEnableSelector;
using ::LOSelfCalResult;
using ::LOStatusContext;
using ::LOSynthConfiguration;

// Pure virtual except for the destructor and setReservableSwitches, so a class must override every
// other operation before it can be instantiated.
class LOConfigHALInterface {
 public:
  // Virtual so that deleting an object through this interface runs the derived destructor.
  virtual ~LOConfigHALInterface() = default;

  virtual void setSynthConfiguration(uint32_t synthSelector, const LOSynthConfiguration* configuration,
                                     const LOConfigPair* pairs, uint32_t pairCount) = 0;
  virtual void setSynthOutputEnable(uint32_t synthSelector, bool enable) = 0;
  virtual void sendMessage(const int32_t* words, uint32_t count, uint32_t messageType) = 0;
  virtual void setSwitches(const LOConfigItem* items, uint32_t count) = 0;
  // Without an override, reservable switches are plain switches and the
  // reservation word is dropped.
  virtual void setReservableSwitches(const LOConfigItem* items, uint32_t count, uint32_t /*reservation*/) {
    setSwitches(items, count);
  }
  virtual void setFilters(const LOConfigItem* items, uint32_t count) = 0;
  // Unlike setReservableSwitches, this has no fallback and must be overridden.
  virtual void setReservableFilters(const LOConfigItem* items, uint32_t count, uint32_t reservation) = 0;
  virtual void setGains(const LOConfigItem* items, uint32_t count) = 0;
  virtual void setSettlingAfterIO(const void* items, uint32_t count) = 0;
  virtual void setSettlingAfterLock(const void* items, uint32_t count) = 0;
  virtual void setSettling(uint32_t mode, double value) = 0;
  virtual void isSettled(uint8_t selector, bool* settled) = 0;
  virtual void waitUntilSettled(uint8_t selector, uint32_t timeLimitMs) = 0;
  virtual void readSynthSelfCalResult(uint32_t synthSelector, LOSelfCalResult* result) = 0;
  virtual void setEnable(LOEnableSelector selector, bool enable) = 0;
  virtual void readPowerMeterValue(uint32_t meter, void* value) = 0;
  virtual void checkStatus(const int32_t* ids, uint32_t idCount, uint32_t resultBufferSize,
                           int32_t* resultBuffer) = 0;
  virtual void checkStatusWithContext(const int32_t* ids, uint32_t idCount, uint32_t resultBufferSize,
                                      int32_t* resultBuffer, uint32_t contextBufferSize,
                                      LOStatusContext* context) = 0;
  // Unlike most operations, these report an outcome through their return value rather than only by
  // throwing.
  virtual bool reserveSwitch(uint32_t switchId, bool flag) = 0;
  virtual bool releaseSwitch(uint32_t switchId, bool flag) = 0;
  virtual uint32_t getLOControlViSession() = 0;

 protected:
  // Construction and copying are protected: only derived classes can build or copy the interface
  // part, and code holding a base reference cannot copy-slice an object through it.
  LOConfigHALInterface() = default;
  LOConfigHALInterface(const LOConfigHALInterface&) = default;
  LOConfigHALInterface& operator=(const LOConfigHALInterface&) = default;
};

}  // namespace LOConfigV1
