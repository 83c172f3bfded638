#include "fpga/atomicfpxddk/user/devicemanager/DeviceNotificationObserver.h"

#include <exception>

#include "fpga/atomicfpxddk/bitfile/KitError.h"
#include "fpga/atomicfpxddk/boundary/ExceptionStatus.h"
#include "status/errors/Exception.h"
#include "status/vqapal/trace.h"

namespace vqfpx {
namespace {

constexpr const char* kObserverSiteComponent = "internal_sdi_hal24u";
constexpr const char* kObserverSiteFile = "atomicfpxddk/user/devicelist/DeviceNotificationObserver";
constexpr BoundarySite kSetUpSite{kObserverSiteComponent, kObserverSiteFile, 98};
constexpr BoundarySite kWaitSite{kObserverSiteComponent, kObserverSiteFile, 122};

}  // namespace

DeviceNotificationObserver::DeviceNotificationObserver(const char* interfaceName) : interfaceName_(interfaceName) {
  nVQAPALS100::tStatus status;
  startedEvent_.initialise(true, false, status);
  vqerr::throwIfFailed(status);
}

DeviceNotificationObserver::~DeviceNotificationObserver() {
  stop();
  threadController_.join();
  delete dispatcher_.exchange(nullptr);
}

void DeviceNotificationObserver::start(ICallbackVoid* listener) {
  listener_ = listener;
  nVQAPALS100::tStatus status;
  threadController_.start(this, 0, kThreadName, status);
  vqerr::throwIfFailed(status);
  startedEvent_.wait();
  if (threadStatus_.isError()) {
    throwErrorCode(threadStatus_.code);
  }
}

void DeviceNotificationObserver::stop() noexcept {
  stopFlag_.exchange(1);
  if (sdihal::nVQAPAL000::tNotificationDispatcher* dispatcher = dispatcher_.load()) {
    dispatcher->stop();
  }
}

void DeviceNotificationObserver::notifyListener() noexcept {
  if (listener_ == nullptr) {
    return;
  }
  // A failed rescan must not end the watching: it is traced (as the
  // library's own diagnostic), and the next notification rescans again.
  try {
    listener_->call();
  } catch (const vqerr::ExceptionBase& error) {
    VQ_TRACE(sdihal::nVQAPAL000::kDiagnosticTraceLevel, "device rescan failed: %i", error.status.code);
  } catch (const std::exception& error) {
    VQ_TRACE(sdihal::nVQAPAL000::kDiagnosticTraceLevel, "device rescan failed: %s", error.what());
  } catch (...) {
    VQ_TRACE(sdihal::nVQAPAL000::kDiagnosticTraceLevel, "device rescan failed");
  }
}

void DeviceNotificationObserver::run() {
  reportExceptions(&threadStatus_, kSetUpSite, [&] {
    const char* const names[] = {interfaceName_};
    nVQAPALS100::tStatus status;
    auto* dispatcher = new sdihal::nVQAPAL000::tNotificationDispatcher(names, status);
    delete dispatcher_.exchange(dispatcher);
    vqerr::throwIfFailed(status);
  });
  startedEvent_.set();
  if (threadStatus_.isError()) {
    return;
  }
  // Once one wait has failed, every later pass rescans once more, in case
  // the failure swallowed a change.
  nVQAPALS100::tStatus loopStatus;
  while (stopFlag_.load() == 0) {
    bool changed = false;
    // A failed wait is followed by the next one at once: each wait blocks
    // until the dispatcher has something new to report.
    reportExceptions(&loopStatus, kWaitSite, [&] {
      nVQAPALS100::tStatus wait;
      dispatcher_.load()->waitForChange(&changed, wait);
      vqerr::throwIfFailed(wait);
    });
    if (changed && stopFlag_.load() == 0) {
      notifyListener();
    }
    if (loopStatus.isError() && stopFlag_.load() == 0) {
      notifyListener();
    }
  }
}

}  // namespace vqfpx
