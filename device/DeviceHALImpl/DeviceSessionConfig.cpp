// The RF, LO and base-card configuration contexts of a device session: its
// RF configuration (8, split with the auxiliary switch module when there is
// one), the LO configurations of its own side (1) and of the other side
// (29), and the base card (7), each built on first request and kept until
// the session is destroyed. Configurations that would have to reach the
// companion LO module, and the LO configuration of the auxiliary switch
// module, are not in the library yet (-52002).
#include <memory>
#include <utility>

#include "device/DeviceHALImpl/DeviceSession.h"
#include "fpga/vqisl/IRQContext.h"
#include "proxies/tInterfaceProxy_vq8217k.h"
#include "proxies/tInterfaceProxy_vq8345k.h"
#include "rfconfig/BasecardConfigHALImpl/BasecardConfigSession.h"
#include "rfconfig/DeviceHALImpl/LOConfigV1ProxyWrapper.h"
#include "rfconfig/DeviceHALImpl/RFConfigDispatchSession.h"
#include "rfconfig/RFConfigHALImpl/RFConfigV1ProxyWrapper.h"
#include "status/errors/Exception.h"
#include "status/errors/jsontext.h"

namespace vq8217hal {

namespace {

// The direction word: 0 for an acquisition session, 1 otherwise.
uint32_t directionOf(SubsystemInstance subsystem) { return kindOf(subsystem) == kAcquisition ? 0 : 1; }

// The settle interrupt context of the transceiver's wrappers, on the
// session's FPGA session; none without one.
std::unique_ptr<vqisl::IRQContext> makeIrqContext(AutoFpgaSession* fpga) {
  if (fpga == nullptr) {
    return nullptr;
  }
  nVQAPALS100::tStatus status;
  auto context = std::make_unique<vqisl::IRQContextFpgaHw>(fpga->getSession(), status);
  vqerr::throwIfFailed(status);
  return context;
}

[[noreturn]] void refuseCompanion(const char* reason) {
  vqerr::throwCode(vqerr::vqapalerr_featureUnsupported, VQERR_LOCATION(vqapalerr_featureUnsupported),
                   [&](vqerr::Status& status) {
                     status.addStringGrowing(jsontext::rootCursor(status.json), "DeviceSession", reason);
                   });
}

}  // namespace

void* DeviceSession::getRFConfig(ContextSlot& slot) {
  const uint32_t direction = directionOf(subsystemInstance());
  std::shared_ptr<sdihal::iInterfaceProxy_RFConfigV1> kernel(deviceProxy(), deviceProxy().get());
  std::unique_ptr<RFConfigV1::RFConfigHALInterface> wrapper = std::make_unique<RFConfigV1::RFConfigV1ProxyWrapper>(
      direction, std::move(kernel), makeIrqContext(fpgaSession()));
  if (auxSwitch().present()) {
    std::shared_ptr<sdihal::iInterfaceProxy_RFConfigV1> switchKernel(switchProxy_, switchProxy_.get());
    auto switchWrapper = std::make_unique<RFConfigV1::RFConfigBaseProxyWrapper>(direction, std::move(switchKernel),
                                                                                nullptr);
    wrapper = std::make_unique<vq8217HAL::RFConfigDispatchSession>(std::move(wrapper), std::move(switchWrapper));
  }
  return slot.keep<RFConfigV1::RFConfigHALInterface>(std::move(wrapper));
}

void* DeviceSession::getBasecardConfig(ContextSlot& slot) {
  std::shared_ptr<sdihal::iInterfaceProxy_BasecardConfigV1> kernel(deviceProxy(), deviceProxy().get());
  switch (lo().pid) {
    case 0:
      break;
    case kPidLO8257:
    case kPidLO8277:
      refuseCompanion("the base card with a companion LO module is not in the library yet");
    default:
      VQERR_THROW(vqapalerr_invalidParameter);
  }
  auto session = std::make_unique<BasecardConfigV1::BasecardConfigSession>(
      static_cast<int32_t>(directionOf(subsystemInstance())), std::move(kernel));
  return slot.keep<BasecardConfigV1::BasecardConfigHALInterface>(std::move(session));
}

void* DeviceSession::getOwnLOConfig(ContextSlot& slot) {
  return makeLOConfig(slot, directionOf(subsystemInstance()));
}

void* DeviceSession::getOtherLOConfig(ContextSlot& slot) {
  return makeLOConfig(slot, 1 - directionOf(subsystemInstance()));
}

void* DeviceSession::makeLOConfig(ContextSlot& slot, uint32_t loIndex) {
  if (auxSwitch().present()) {
    refuseCompanion("the LO configuration of the auxiliary switch module is not in the library yet");
  }
  switch (lo().pid) {
    case 0:
    case kPidLO8277:
      break;
    case kPidLO8257:
      refuseCompanion("the LO configuration of the 8257 LO module is not in the library yet");
    default:
      VQERR_THROW(vqapalerr_invalidParameter);
  }
  std::shared_ptr<sdihal::iInterfaceProxy_LOConfigV1> kernel(deviceProxy(), deviceProxy().get());
  auto wrapper = std::make_unique<LOConfigV1::LOConfigV1ProxyWrapper>(loIndex, std::move(kernel),
                                                                      makeIrqContext(fpgaSession()));
  return slot.keep<LOConfigV1::LOConfigHALInterface>(std::move(wrapper));
}

}  // namespace vq8217hal
