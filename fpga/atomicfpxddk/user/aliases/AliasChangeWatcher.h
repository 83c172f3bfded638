// Calls the registered change handlers, on its own thread, whenever a
// re-read of the alias file finds that the devices' entries changed.
#pragma once
#include <atomic>

#include "fpga/atomicfpxddk/IChangeNotificationHandler.h"
#include "fpga/atomicfpxddk/user/sync/ReaderWriterLock.h"
#include "status/vqapal/threads.h"
#include "status/vqjsonconfig/ConfigurationInterfaces.h"

namespace vqfpx {

class AliasChangeWatcher final : private sdihal::nVQAPAL000::iThread {
 public:
  // The configuration is borrowed. Starts the thread; failures are thrown
  // (-52003 for the handler set, -52008 for the thread).
  explicit AliasChangeWatcher(vqjsonconfig::SynchronizedConfigurationInterface& configuration);
  // Stops the thread (stop()).
  ~AliasChangeWatcher() override;
  AliasChangeWatcher(const AliasChangeWatcher&) = delete;
  AliasChangeWatcher& operator=(const AliasChangeWatcher&) = delete;

  // Counted: a handler added twice must be removed twice. A handler must
  // stay alive until removed; removing waits for a running notification.
  void addHandler(IChangeNotificationHandler* handler) { handlers_.add(handler); }
  void removeHandler(IChangeNotificationHandler* handler) noexcept { handlers_.remove(handler); }

  // Stops the configuration's waits and joins the thread; the handlers stay
  // (added and removed as before, told of nothing any more). Once is
  // enough; again does nothing. Not while another thread stops it.
  void stop() noexcept;

 private:
  void run() override;

  ChangeNotifierSet handlers_;
  vqjsonconfig::SynchronizedConfigurationInterface& configuration_;
  std::atomic<bool> stopFlag_{false};
  bool joined_ = false;
  sdihal::nVQAPAL000::tThreadController thread_;
};

}  // namespace vqfpx
