#include "fpga/atomicfpxddk/user/devicemanager/DeviceManager.h"

#include "proxies/tInterfaceProxy_atomicfpxddktrx.h"
#include "status/errors/Exception.h"

namespace vqfpx {
namespace detail {

const BoundarySite kEnumerateSite{"vq8217hal", "atomicfpxddk/user/devicemanager/DeviceManagerPxi", 198};
const BoundarySite kPxiLookUpSite{"vq8217hal", "atomicfpxddk/user/PxiHelpers", 92};
const BoundarySite kPxiLocationSite{"vq8217hal", "atomicfpxddk/user/devicemanager/DeviceManagerPxi", 148};

void initialiseOrThrow(sync::RecursiveMutex& mutex) {
  // Reported where the platform's synchronization header reports it.
  static constexpr vqerr::ErrorLocation kMutexFailure{"vqapal/quarks/synchronization", 588, "vq8217hal",
                                                      "vqapalerr_softwareFaultAPALInternalUseOnly"};
  nVQAPALS100::tStatus status;
  mutex.initialise(status);
  if (status.isError()) {
    vqerr::throwCode(vqerr::vqapalerr_softwareFaultAPALInternalUseOnly, &kMutexFailure);
  }
}

uint32_t locationCode(uint32_t bus, uint32_t device, uint32_t function) noexcept {
  return 0x10000000u | (bus << 16) | ((255u - device) << 8) | function;
}

}  // namespace detail

// The kit's manager, so that its code is checked with the library.
template class DeviceManagerPxiTemplate<sdihal::tInterfaceProxy_atomicfpxddktrx>;

}  // namespace vqfpx
