/*
 * Forwards each IQ manipulation setting to the kernel interface proxy as a single request,
 * prefixed with the session's instance, and passes every value through unchanged. Each request
 * runs inside dsphal::checked, which supplies the status object the proxy call fills in.
 */
#include "dsp/IQManipulationHALImpl/IQManipulationHALSession.h"

#include <utility>

#include "dsp/DSPHALImpl/DspSupport.h"
#include "proxies/iInterfaceProxy_iqmanip.h"

namespace iqmaniphal {

using dsphal::checked;
using Status = nVQAPALS100::tStatus;

IQManipulationHALSession::IQManipulationHALSession(std::shared_ptr<sdihal::iInterfaceProxy_iqmanip> api,
                                                   int32_t instance) noexcept
    : api_(std::move(api)), instance_(instance) {}

void IQManipulationHALSession::programIQRouting(int32_t first, int32_t second) {
  // The lambda captures by reference and gets its Status from checked, so this method keeps no
  // status of its own.
  checked([&](Status& status) { api_->programIQRouting(instance_, first, second, status); });
}

void IQManipulationHALSession::programIQChannelConfiguration(int32_t first, int32_t second) {
  checked([&](Status& status) { api_->programIQChannelConfiguration(instance_, first, second, status); });
}

void IQManipulationHALSession::programScaleDataByTwo(uint8_t flag) {
  checked([&](Status& status) { api_->programScaleDataByTwo(instance_, flag, status); });
}

}  // namespace iqmaniphal
