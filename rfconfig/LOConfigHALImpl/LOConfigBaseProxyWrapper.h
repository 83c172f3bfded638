// The LO configuration of one LO over a kernel proxy's LO configuration
// requests: arguments are checked, caller records are turned into the
// driver's records, and each operation sends one request; a negative kernel
// status is thrown, a warning dropped. The settle wait happens in the
// kernel.
//
// The wrapper attaches to its LO when it is built and holds the optional
// FPGA interrupt context for its whole life (no operation uses it).
#pragma once
#include <cstdint>
#include <memory>

#include "fpga/vqisl/IRQContext.h"
#include "proxies/iInterfaceProxy_LOConfigV1.h"
#include "rfconfig/LOConfigHALImpl/LOConfigHALInterface.h"

namespace LOConfigV1 {

class LOConfigBaseProxyWrapper : public LOConfigHALInterface {
 public:
  using Proxy = std::shared_ptr<sdihal::iInterfaceProxy_LOConfigV1>;

  // loIndex: 0 acquisition side, 1 generation side. Sends the attach
  // request; on failure the IRQ context and the proxy reference are
  // released again.
  LOConfigBaseProxyWrapper(uint32_t loIndex, Proxy proxy, std::unique_ptr<vqisl::IRQContext> irqContext);
  ~LOConfigBaseProxyWrapper() override;

  void setSynthConfiguration(uint32_t synthSelector, const LOSynthConfiguration* configuration,
                             const LOConfigPair* pairs, uint32_t pairCount) override;
  void setSynthOutputEnable(uint32_t synthSelector, bool enable) override;
  void sendMessage(const int32_t* words, uint32_t count, uint32_t messageType) override;
  void setSwitches(const LOConfigItem* items, uint32_t count) override;
  void setReservableSwitches(const LOConfigItem* items, uint32_t count, uint32_t reservation) override;
  void setFilters(const LOConfigItem* items, uint32_t count) override;
  void setReservableFilters(const LOConfigItem* items, uint32_t count, uint32_t reservation) override;
  void setGains(const LOConfigItem* items, uint32_t count) override;
  void setSettlingAfterIO(const void* items, uint32_t count) override;
  void setSettlingAfterLock(const void* items, uint32_t count) override;
  void setSettling(uint32_t mode, double value) override;
  void isSettled(uint8_t selector, bool* settled) override;
  void waitUntilSettled(uint8_t selector, uint32_t timeLimitMs) override;
  void readSynthSelfCalResult(uint32_t synthSelector, LOSelfCalResult* result) override;
  void setEnable(LOEnableSelector selector, bool enable) override;
  void readPowerMeterValue(uint32_t meter, void* value) override;
  void checkStatus(const int32_t* ids, uint32_t idCount, uint32_t resultBufferSize, int32_t* resultBuffer) override;
  void checkStatusWithContext(const int32_t* ids, uint32_t idCount, uint32_t resultBufferSize,
                              int32_t* resultBuffer, uint32_t contextBufferSize, LOStatusContext* context) override;
  bool reserveSwitch(uint32_t switchId, bool flag) override;
  bool releaseSwitch(uint32_t switchId, bool flag) override;
  uint32_t getLOControlViSession() override;

  uint32_t loIndex() const noexcept { return loIndex_; }

 protected:
  using CodeOf = uint32_t (*)(uint32_t loIndex, uint32_t value);
  // Filters with the codes codeOf chooses; reservation null for plain filters.
  void sendFilters(const LOConfigItem* items, uint32_t count, const uint32_t* reservation, CodeOf codeOf);

 private:
  sdihal::iInterfaceProxy_LOConfigV1& kernel() const noexcept { return *proxy_; }

  const uint32_t loIndex_;
  Proxy proxy_;
  std::unique_ptr<vqisl::IRQContext> irqContext_;
};

}  // namespace LOConfigV1
