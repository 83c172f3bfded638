// The object behind an rfplat_open handle, built from the caller's option
// text: the transceiver's own platform session, or a dispatch session over
// the transceiver and its LO module.
//
// Option text: a device interface path (beginning with "/"), or a JSON
// object (member names in any letter case; values count only as strings):
//   {"deviceInterfacePath": "...", "sessionUID": "...",
//    "lo": {"resourceName": "...", "pid": "27474", "deviceInterfacePath": "..."}}
// An "lo" with a resource name needs its product id in decimal: 27457
// (0x6B41, the 8257 module, found in the companion-LO session map under its
// resource name and "sessionUID") or 27474 (0x6B52, the 8277 module, opened
// on its own device interface path).
#pragma once
#include <memory>

#include "device/DeviceHALImpl/LOSessionMap.h"
#include "platform/RFPlatImpl/RFPlatInterface.h"

namespace rfplat {

// The platform of the 8257 LO module behind its generator-driver session.
// The entry keeps the session; once it is erased (its device session
// closed), the object refuses what would reach the session (-52005).
std::unique_ptr<RFPlatInterface> makeLOAdaptor8257(const std::shared_ptr<vq8217hal::LOSessionEntry>& entry);

}  // namespace rfplat

namespace vq8217hal {

// The reserved text must be null or empty. Failures are thrown.
std::unique_ptr<rfplat::RFPlatInterface> rfplatCreateInstance(const char* options, const char* reserved);

}  // namespace vq8217hal
