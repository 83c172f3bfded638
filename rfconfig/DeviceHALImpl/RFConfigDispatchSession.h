// The RF configuration of a transceiver with an auxiliary switch module:
// each operation goes to the transceiver (the device side), to the switch
// module (the companion side), or, for gains and settling after I/O, is
// split between them by component. The device side is always called first,
// and a failure there ends the operation.
#pragma once
#include <memory>

#include "rfconfig/RFConfigHALImpl/RFConfigHALInterface.h"

namespace vq8217HAL {

using RFConfigV1::RFConfigHALInterface;

class RFConfigDispatchSession final : public RFConfigHALInterface {
 public:
  // Takes both sides; a missing one is -52005 (what was given is destroyed,
  // the companion side first).
  RFConfigDispatchSession(std::unique_ptr<RFConfigHALInterface> device,
                          std::unique_ptr<RFConfigHALInterface> companion);
  ~RFConfigDispatchSession() override;

  // An item of the switch module: component type 1 or 128, index 200 or more.
  static bool isCompanionComponent(uint16_t componentType, uint8_t componentIndex) noexcept;

  void sendMessage(const void* message, uint32_t size, uint32_t kind) override;
  void setSwitches(const RFConfigItem* items, uint32_t count) override;
  void setReservableSwitches(const RFConfigItem* items, uint32_t count, uint32_t reservation) override;
  void setFilters(const RFConfigItem* items, uint32_t count) override;
  void setGains(const RFConfigItem* items, uint32_t count) override;
  void setMixerConfiguration(const RFConfigItem* mixer, const void* data, uint32_t dataCount,
                             const RFConfigPair* pairs, uint32_t pairCount) override;
  void setCommonModeDACs(const RFConfigItem* items, uint32_t count) override;
  void setCommonModeAuxSetting(const RFCommonModeAuxSetting* settings, uint32_t count) override;
  void setCalSynthConfiguration(const RFCalSynthConfiguration* configuration, const RFConfigPair* pairs,
                                uint32_t pairCount) override;
  void setSettlingAfterIO(const RFSettlingItem* items, uint32_t count) override;
  void setSettlingAfterLock(const void* items, uint32_t count) override;
  void isSettled(uint8_t selector, bool* settled) override;
  void waitUntilSettled(uint8_t selector, uint32_t timeout) override;
  void checkStatus(const void* ids, uint32_t idCount, uint32_t resultBufferSize, void* resultBuffer) override;
  void checkStatusWithContext(const void* ids, uint32_t idCount, uint32_t resultBufferSize, void* resultBuffer,
                              uint32_t contextBufferSize, RFStatusContext* context) override;
  void setPowerProtectionConfiguration(const RFPowerProtectionConfiguration* configuration) override;
  void readPowerMeterValue(uint32_t meter, void* value) override;
  void getSamples(uint32_t source, const RFComponentId* component, void* buffer, uint32_t count) override;

 private:
  // Calls send(side, items, count) with the device items, then the companion items.
  template <class Item, class Send>
  void split(const Item* items, uint32_t count, Send&& send);

  std::unique_ptr<RFConfigHALInterface> device_;
  std::unique_ptr<RFConfigHALInterface> companion_;
};

}  // namespace vq8217HAL
