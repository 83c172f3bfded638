/*
 * Runs a thread that waits on the configuration for updates and tells every registered handler
 * when a wait reports one. To stop, the stop flag is set, the configuration is told to stop
 * waiting, and the thread is joined.
 */
#include "fpga/atomicfpxddk/user/aliases/AliasChangeWatcher.h"

#include "status/errors/Exception.h"
#include "status/vqjsonconfig/SynchronizedConfiguration.h"
#include "status/vqjsonconfig/TraceException.h"

namespace vqfpx {

AliasChangeWatcher::AliasChangeWatcher(vqjsonconfig::SynchronizedConfigurationInterface& configuration)
    : configuration_(configuration) {
  nVQAPALS100::tStatus status;
  // thread_ is the last member declared, so everything run() touches is already built when the
  // thread starts.
  thread_.start(this, 0, vqjsonconfig::kAliasThreadName, status);
  vqerr::throwIfFailed(status);
}

AliasChangeWatcher::~AliasChangeWatcher() { stop(); }

void AliasChangeWatcher::stop() noexcept {
  if (joined_) {
    return;
  }
  // The flag is set before the waits are woken, so the loop sees it as soon as waitForUpdate
  // returns.
  stopFlag_ = true;
  try {
    // A throw from stop is only traced, so the join still happens.
    configuration_.stop();
  } catch (...) {
    vqjsonconfig::traceCurrentException(vqjsonconfig::kDiagnosticTraceLevel);
  }
  thread_.join();
  joined_ = true;
}

void AliasChangeWatcher::run() {
  while (!stopFlag_.load()) {
    try {
      vqjsonconfig::ChangeMap changes;
      if (configuration_.waitForUpdate(changes)) {
        handlers_.notifyAll();
      }
    } catch (...) {
      // A failing handler or wait ends neither this thread nor the process.
      vqjsonconfig::traceCurrentException(vqjsonconfig::kDiagnosticTraceLevel);
      vqjsonconfig::pauseAfterFailure();
    }
  }
}

}  // namespace vqfpx
