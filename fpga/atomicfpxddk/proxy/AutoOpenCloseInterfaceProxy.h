// The kernel proxy of one device interface that is open for exactly its own
// lifetime: the constructor opens the interface file (or throws its status),
// the destructor closes it.
//
//   using KitProxy = vqfpx::AutoOpenCloseInterfaceProxy<sdihal::tInterfaceProxy_atomicfpxddktrx>;
//   auto proxy = std::make_shared<KitProxy>(path);
//   std::shared_ptr<sdihal::iInterfaceProxy_atomicfpxddk_io> io = proxy;  // keeps the proxy open
#pragma once
#include "status/errors/Exception.h"
#include "status/vqapal/tStatus.h"

namespace vqfpx {

template <class Proxy>
class AutoOpenCloseInterfaceProxy final : public Proxy {
 public:
  // Throws the open's status (errno mapped) as a vqerr::Exception, unless
  // another exception is already unwinding: the proxy then stays closed.
  explicit AutoOpenCloseInterfaceProxy(const char* path) {
    nVQAPALS100::tStatus status;
    this->open(path, status);
    if (status.isError()) {
      this->close();
      vqerr::throwIfFailed(status);
    }
  }
  ~AutoOpenCloseInterfaceProxy() override { this->close(); }
  AutoOpenCloseInterfaceProxy(const AutoOpenCloseInterfaceProxy&) = delete;
  AutoOpenCloseInterfaceProxy& operator=(const AutoOpenCloseInterfaceProxy&) = delete;
};

}  // namespace vqfpx
