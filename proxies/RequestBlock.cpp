// The transport step every generated request method shares.
#include "proxies/RequestBlock.h"

#include "status/vqapal/DeviceInterfaceProxy.h"

namespace sdihal::requests {

bool exchange(nVQAPAL000::iInterfaceProxy& transport, uint32_t code, void* in, uint32_t inSize, void* out,
              uint32_t outSize, nVQAPALS100::tStatus& status) {
  // A fresh status takes the transport's outcome, so the caller's status gets only a failure,
  // merged in. On success the caller's status is untouched, and true tells the caller to read the
  // output block.
  nVQAPALS100::tStatus local;
  (void)transport.call(code, in, inSize, out, outSize, local);
  if (local.isError()) {
    status.merge(local);
    return false;
  }
  return true;
}

// The outcome lands in a local status that is discarded, so the caller never sees a failed
// notification.
void notify(nVQAPAL000::iInterfaceProxy& transport, uint32_t code, void* in, uint32_t inSize) {
  nVQAPALS100::tStatus local;
  (void)transport.call(code, in, inSize, nullptr, 0, local);
}

}  // namespace sdihal::requests
