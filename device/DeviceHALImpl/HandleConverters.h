// Family handles of the exported functions (see status/errors/Handles.h): a
// handle is a number that names one object for its whole life, never the
// object's address. A handle made on an object that a device session handed
// out (device_getContext) lives within that session: it is refused (-52005)
// once the session is closed, and a call in flight keeps the session alive.
//
// For every family three converters (shown for wgen):
//   wgenHandleFromSession(unused, object) -> handle   a new handle on the object
//                                                     (-52005 for a null object)
//   wgenCloseHandle(handle)                           closes it: refused from then on
//   wgenSessionFromHandle(handle) -> object           -52005 for a null, closed
//                                                     or another family's handle
// The RF platform's handle owns its object: rfplatHandleFromSession takes the
// object its factory created, and rfplatCloseHandle lets go of it (it goes
// when the last call in flight returns).
#pragma once
#include <memory>
#include <utility>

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

namespace rfplat {
class RFPlatInterface;
}
namespace p2phal {
class p2pHALSession;
}

namespace vq8217hal {

// Closing a family handle and looking its object up.
#define VQ8217HAL_DEFINE_HANDLE_LOOKUP(prefix, ns, type)                                        \
  inline void prefix##CloseHandle(void* handle) noexcept {                                      \
    vqerr::boundary::closeHandle(handle, vqerr::boundary::handleKind<ns::type>());              \
  }                                                                                             \
  inline ns::type* prefix##SessionFromHandle(void* handle) {                                    \
    return &vqerr::boundary::sessionFromHandle<ns::type>(handle);                               \
  }

#define VQ8217HAL_DEFINE_CONVERTERS(prefix, ns, type)                                           \
  inline void* prefix##HandleFromSession(void* /*unused*/, ns::type* session) {                 \
    return vqerr::boundary::openHandle(vqerr::boundary::handleKind<ns::type>(), session);       \
  }                                                                                             \
  VQ8217HAL_DEFINE_HANDLE_LOOKUP(prefix, ns, type)
VQ8217HAL_FAMILY_HANDLES(VQ8217HAL_DEFINE_CONVERTERS)
#undef VQ8217HAL_DEFINE_CONVERTERS

// A new handle that owns the object (its class must be complete where this
// is instantiated).
template <class T>
void* ownedHandleFromSession(std::shared_ptr<T> object) {
  T* raw = object.get();
  return vqerr::boundary::openOwnedHandle(vqerr::boundary::handleKind<T>(), raw, std::move(object));
}
template <class T>
void* ownedHandleFromSession(std::unique_ptr<T> object) {
  return ownedHandleFromSession(std::shared_ptr<T>(std::move(object)));
}

// A handle that owns the platform object.
void* rfplatHandleFromSession(void* unused, std::unique_ptr<rfplat::RFPlatInterface> platform);
void rfplatCloseHandle(void* handle) noexcept;
inline rfplat::RFPlatInterface* rfplatSessionFromHandle(void* handle) {
  return &vqerr::boundary::sessionFromHandle<rfplat::RFPlatInterface>(handle);
}

// A handle that owns a peer-to-peer session (p2p_open makes the session
// itself); defined with the p2p_ family.
void* p2pHandleFromSession(void* unused, std::unique_ptr<p2phal::p2pHALSession> session);
void p2pCloseHandle(void* handle) noexcept;
inline p2phal::p2pHALSession* p2pSessionFromHandle(void* handle) {
  return &vqerr::boundary::sessionFromHandle<p2phal::p2pHALSession>(handle);
}

// Handles that own what they name and are made from a shared owner: the
// routing adaptor's sessions and terminal iterators, as (prefix, namespace,
// class). Closing the handle lets go of the object.
#define VQ8217HAL_OWNED_HANDLES(X)                    \
  X(routingAdaptor, vqark, ARKRoutingAdaptorSession) \
  X(terminalIterator, vqark, ARKTerminalIterator)

}  // namespace vq8217hal
VQ8217HAL_OWNED_HANDLES(VQ8217HAL_DECLARE_FAMILY_CLASS)
#undef VQ8217HAL_DECLARE_FAMILY_CLASS
namespace vq8217hal {

#define VQ8217HAL_DEFINE_OWNED_CONVERTERS(prefix, ns, type)                                    \
  inline void* prefix##HandleFromSession(void* /*unused*/, std::shared_ptr<ns::type> object) {  \
    return ownedHandleFromSession(std::move(object));                                           \
  }                                                                                             \
  VQ8217HAL_DEFINE_HANDLE_LOOKUP(prefix, ns, type)
VQ8217HAL_OWNED_HANDLES(VQ8217HAL_DEFINE_OWNED_CONVERTERS)
#undef VQ8217HAL_DEFINE_OWNED_CONVERTERS
#undef VQ8217HAL_DEFINE_HANDLE_LOOKUP

// The open export's rule: the handle address must be given and hold a null
// handle (else -52005, nothing is stored and the new handle is closed).
void storeHandle(void** handleOut, void* handle);

}  // namespace vq8217hal
