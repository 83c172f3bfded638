// The wrapper of the transceiver's own LOs: the base wrapper, except that
// filter values are translated into the hardware filter codes of its LO and
// that waitUntilSettled returns at once (the LOs settle in the driver).
#pragma once
#include "rfconfig/LOConfigHALImpl/LOConfigBaseProxyWrapper.h"

namespace LOConfigV1 {

class LOConfigV1ProxyWrapper final : public LOConfigBaseProxyWrapper {
 public:
  using LOConfigBaseProxyWrapper::LOConfigBaseProxyWrapper;
  ~LOConfigV1ProxyWrapper() override;

  void setFilters(const LOConfigItem* items, uint32_t count) override;
  void setReservableFilters(const LOConfigItem* items, uint32_t count, uint32_t reservation) override;
  void waitUntilSettled(uint8_t selector, uint32_t timeLimitMs) override;
};

}  // namespace LOConfigV1
