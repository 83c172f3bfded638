// Family handles of the exported functions. A family handle is the address
// of the family's interface object; the object belongs to the device session
// that built it, except for the RF platform, whose handle owns its object.
//
// For every family three converters (shown for wgen):
//   wgenHandleFromSession(unused, object) -> handle   used by the family's open
//   wgenCloseHandle(handle)                           does nothing
//   wgenSessionFromHandle(handle) -> object           a null handle throws -52005
// The RF platform has no handle-from-session converter (rfplat_open makes
// the handle from the object its factory creates) and its close converter
// destroys the object.
#pragma once
#include "status/errors/Boundary.h"

// The families, each as (converter prefix, namespace, interface class).
#define VQ8217HAL_FAMILY_HANDLES(X)                                              \
  X(LOConfigV1, LOConfigV1, LOConfigHALInterface)                                \
  X(BasecardConfigV1, BasecardConfigV1, BasecardConfigHALInterface)              \
  X(RFConfigV1, RFConfigV1, RFConfigHALInterface)                                \
  X(listmode, listmodehal, ListModeHALInterface)                                 \
  X(selfcal, selfcalhal, SelfCalHALInterface)                                    \
  X(settingsHal, settingshal, SettingsHALInterface)                              \
  X(wgen, wgenhal, WGenHALInterface)                                             \
  X(da, dataaccesshal, DataAccessHALInterface)                                   \
  X(routinghal, routinghal, RoutingHALInterface)                                 \
  X(reservation, reservationhal, ReservationHALInterface)                        \
  X(calindsp, caldsphal, CalInDSPHALInterface)                                   \
  X(caloutdsp, caldsphal, CalOutDSPHALInterface)                                 \
  X(digitalgain, vqdspcontrol_interfaces::v1::iqGain, HWControlInterface)        \
  X(digitaloffset, digitaloffsethal, HWControlInterface)                         \
  X(equalizer, equalizerhal, EqualizerHALInterface)                              \
  X(freqshift, vqdspcontrol_interfaces::v1::freqShift, HWControlInterface)       \
  X(impairments, vqdspcontrol_interfaces::v1::iqImpairments, HWControlInterface) \
  X(iqDataTrigger, vqdspcontrol_interfaces::v1::iqDataTrigger, HWControlInterface) \
  X(resampler, vqdspcontrol_interfaces::v1::resampler, HWControlInterface)       \
  X(datapath, datapathhal, DataPathHALInterface)                                 \
  X(timer, timerhal, TimerHALInterface)                                          \
  X(trig, trighal, TrigHALInterface)                                             \
  X(iqmanip, iqmaniphal, IQManipulationHALInterface)                             \
  X(mra, mrahal, MRAHALSession)                                                  \
  X(krelsync, krelsynchal, KrelSyncSession)

#define VQ8217HAL_DECLARE_FAMILY_CLASS(prefix, ns, type) \
  namespace ns {                                         \
  class type;                                            \
  }
VQ8217HAL_FAMILY_HANDLES(VQ8217HAL_DECLARE_FAMILY_CLASS)
#undef VQ8217HAL_DECLARE_FAMILY_CLASS

namespace rfplat {
class RFPlatInterface;
}

namespace vq8217hal {

#define VQ8217HAL_DEFINE_CONVERTERS(prefix, ns, type)                                    \
  inline void* prefix##HandleFromSession(void* /*unused*/, ns::type* session) noexcept { \
    return session;                                                                      \
  }                                                                                      \
  inline void prefix##CloseHandle(void* /*handle*/) noexcept {}                          \
  inline ns::type* prefix##SessionFromHandle(void* handle) {                             \
    return &vqerr::boundary::sessionFromHandle<ns::type>(handle);                        \
  }
VQ8217HAL_FAMILY_HANDLES(VQ8217HAL_DEFINE_CONVERTERS)
#undef VQ8217HAL_DEFINE_CONVERTERS

// Destroys the platform object behind a non-null handle.
void rfplatCloseHandle(void* handle) noexcept;
inline rfplat::RFPlatInterface* rfplatSessionFromHandle(void* handle) {
  return &vqerr::boundary::sessionFromHandle<rfplat::RFPlatInterface>(handle);
}

// The open export's rule: the handle address must be given and hold a null
// handle (else -52005 and nothing is stored).
void storeHandle(void** handleOut, void* handle);

}  // namespace vq8217hal
