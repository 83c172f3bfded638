// The RF configuration of one RF path over a kernel proxy's RF configuration
// requests: arguments are checked, caller records are turned into the
// driver's records, and each operation sends one request (or a fixed short
// sequence); a negative kernel status is thrown, a warning dropped.
//
// The wrapper attaches to its path when it is built and holds the optional
// FPGA interrupt context, on which waitUntilSettled waits for the path's
// settle interrupt, for its whole life.
#pragma once
#include <cstdint>
#include <memory>

#include "fpga/vqisl/IRQContext.h"
#include "proxies/iInterfaceProxy_RFConfigV1.h"
#include "rfconfig/RFConfigHALImpl/RFConfigHALInterface.h"

namespace RFConfigV1 {

class RFConfigBaseProxyWrapper : public RFConfigHALInterface {
 public:
  using Proxy = std::shared_ptr<sdihal::iInterfaceProxy_RFConfigV1>;

  // pathIndex: 0 acquisition, 1 generation. Sends the attach request; on
  // failure the IRQ context and the proxy reference are released again.
  RFConfigBaseProxyWrapper(uint32_t pathIndex, Proxy proxy, std::unique_ptr<vqisl::IRQContext> irqContext);
  ~RFConfigBaseProxyWrapper() override;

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

  uint32_t pathIndex() const noexcept { return pathIndex_; }

 protected:
  // Filters with their codes already chosen.
  void sendFilters(const RFConfigItem* items, uint32_t count, uint32_t (*codeOf)(uint32_t pathIndex, uint32_t value));
  sdihal::iInterfaceProxy_RFConfigV1& kernel() const noexcept { return *proxy_; }

 private:
  void waitForSettleInterrupt(uint8_t selector, uint32_t timeout);

  const uint32_t pathIndex_;
  Proxy proxy_;
  std::unique_ptr<vqisl::IRQContext> irqContext_;
};

}  // namespace RFConfigV1
