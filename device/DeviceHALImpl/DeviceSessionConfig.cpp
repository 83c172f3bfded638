// The RF and LO configuration contexts of a device session, on the
// transceiver: its RF configuration (8) and the LO configurations of its own
// side (1) and of the other side (29), each built on first request and kept
// until the session is destroyed. Configurations that would have to reach
// the auxiliary switch module or the companion LO module are not in the
// library yet (-52002).
#include <memory>
#include <utility>

#include "device/DeviceHALImpl/DeviceSession.h"
#include "fpga/vqisl/IRQContext.h"
#include "proxies/tInterfaceProxy_vq8217k.h"
#include "rfconfig/DeviceHALImpl/LOConfigV1ProxyWrapper.h"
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
  if (auxSwitch().present()) {
    refuseCompanion("the RF configuration of the auxiliary switch module is not in the library yet");
  }
  std::shared_ptr<sdihal::iInterfaceProxy_RFConfigV1> kernel(deviceProxy(), deviceProxy().get());
  auto wrapper = std::make_unique<RFConfigV1::RFConfigV1ProxyWrapper>(
      directionOf(subsystemInstance()), std::move(kernel), makeIrqContext(fpgaSession()));
  return slot.keep<RFConfigV1::RFConfigHALInterface>(std::move(wrapper));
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
