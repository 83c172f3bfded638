// The transceiver's RF configuration wrapper: the base wrapper, except that
// filter values are translated into the hardware filter codes of its path.
#pragma once
#include "rfconfig/RFConfigHALImpl/RFConfigBaseProxyWrapper.h"

namespace RFConfigV1 {

class RFConfigV1ProxyWrapper final : public RFConfigBaseProxyWrapper {
 public:
  using RFConfigBaseProxyWrapper::RFConfigBaseProxyWrapper;
  ~RFConfigV1ProxyWrapper() override;

  void setFilters(const RFConfigItem* items, uint32_t count) override;
};

}  // namespace RFConfigV1
