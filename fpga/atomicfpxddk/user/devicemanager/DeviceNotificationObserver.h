// Keeps the device manager current: a thread that blocks on the platform's
// device notification dispatcher for one kernel device interface and calls
// its listener each time a device of that interface comes or goes.
#pragma once
#include <atomic>
#include <cstdint>

#include "fpga/atomicfpxddk/user/devicemanager/ICallbackVoid.h"
#include "fpga/atomicfpxddk/user/sync/ReaderWriterLock.h"
#include "status/vqapal/notificationDispatcher.h"
#include "status/vqapal/tStatus.h"
#include "status/vqapal/threads.h"

namespace vqfpx {

class DeviceNotificationObserver final : public sdihal::nVQAPAL000::iThread {
 public:
  static constexpr const char* kThreadName = "vqfpx::DeviceNotificationObserver";

  // The name text is borrowed. Throws when the start-up event cannot be set up.
  explicit DeviceNotificationObserver(const char* interfaceName);
  // Stops and joins the thread.
  ~DeviceNotificationObserver() override;
  DeviceNotificationObserver(const DeviceNotificationObserver&) = delete;
  DeviceNotificationObserver& operator=(const DeviceNotificationObserver&) = delete;

  // Starts the thread and returns once it is set up (watching); a failed
  // set-up is thrown with its code, the thread having ended. Call once.
  void start(ICallbackVoid* listener);
  // Asks the thread to end; any thread may call it.
  void stop() noexcept;

  // The thread body.
  void run() override;

 private:
  void notifyListener() noexcept;

  sync::Event startedEvent_;
  std::atomic<int32_t> stopFlag_{0};
  nVQAPALS100::tStatus threadStatus_;
  ICallbackVoid* listener_ = nullptr;
  std::atomic<sdihal::nVQAPAL000::tNotificationDispatcher*> dispatcher_{nullptr};
  sdihal::nVQAPAL000::tThreadController threadController_;
  const char* interfaceName_;
};

}  // namespace vqfpx
