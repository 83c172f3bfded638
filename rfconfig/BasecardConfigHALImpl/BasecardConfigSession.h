// The transceiver's base card: each operation checks and converts its
// arguments and sends one request of the kernel proxy's base-card group;
// certain messages are followed by a wait for the base card's PLL to settle,
// polled on the monotonic clock.
#pragma once
#include <cstdint>
#include <memory>

#include "proxies/iInterfaceProxy_BasecardConfigV1.h"
#include "rfconfig/BasecardConfigHALImpl/BasecardConfigHALInterface.h"

namespace BasecardConfigV1 {

class BasecardConfigSession final : public BasecardConfigHALInterface {
 public:
  using Proxy = std::shared_ptr<sdihal::iInterfaceProxy_BasecardConfigV1>;

  // sideWord: 0 for an acquisition session, 1 otherwise. A null proxy is -52005.
  BasecardConfigSession(int32_t sideWord, Proxy proxy);
  ~BasecardConfigSession() override;

  void setReferenceClockSource(uint32_t selector, uint32_t qualifier, const ReferenceClock* clock) override;
  void setReferenceClockOutputEnable(uint32_t selector, uint32_t qualifier, bool enable) override;
  void setGains(const GainItem* items, uint32_t count) override;
  void sendMessage(const uint32_t* values, uint32_t count, uint32_t type) override;
  void checkStatus(const void* items, uint32_t count, uint32_t size, void* results) override;
  void setAdcFullScale(const AdcFullScale* fullScale) override;
  void setAdcInputBufferCurrents(const AdcInputBufferCurrents* currents) override;
  void setSettlingAfterIO(const SettlingItem* items, uint32_t count) override;
  void setSettlingAfterLock(const SettlingItem* items, uint32_t count) override;

  // How long the PLL must have been settled before a settle wait ends.
  uint32_t settleTimeUs() const noexcept { return settleTimeUs_; }

  // The overall limit of a settle wait.
  static constexpr uint64_t kSettleLimitNs = 10'000'000'000;

 private:
  void sendRequest(const uint32_t* values, uint32_t count, uint32_t type);
  void waitForSettle();
  uint32_t poll();

  const int32_t sideWord_;
  Proxy proxy_;
  uint32_t settleTimeUs_ = 500000;
};

}  // namespace BasecardConfigV1
