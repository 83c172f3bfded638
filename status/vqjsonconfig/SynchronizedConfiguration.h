// A current copy (snapshot) of the image of one JSON configuration file,
// re-read on request and compared with the last one device by device, and
// the thread that turns file-system events in the file's folder into
// requests.
//
//   write (any process) -> inotify event -> DirectoryPoller::requestUpdate
//   -> waitForUpdate re-reads and compares on the waiter's thread -> changes
//
// A re-read that fails (not JSON, wrong member types, rejected version, a
// device that cannot be listed) leaves the snapshot as it was; the next
// request tries again. At construction every failure is thrown.
#pragma once
#include <pthread.h>

#include <atomic>
#include <memory>
#include <string>

#include "status/vqafa/DirectoryMonitor.h"
#include "status/vqapal/mutex.h"
#include "status/vqapal/threads.h"
#include "status/vqjsonconfig/ConfigurationData.h"
#include "status/vqjsonconfig/ConfigurationInterfaces.h"
#include "status/vqjsonconfig/LockableFile.h"

namespace vqjsonconfig {

// What changed from old to new: tokens new only (1), old only (2), in both
// but different (3); kinds without tokens are absent.
ChangeMap computeChanges(const ConfigurationData::EntryMap& oldEntries, const ConfigurationData::EntryMap& newEntries);
// Appends the source's tokens to the destination kind by kind.
void mergeChanges(ChangeMap& destination, const ChangeMap& source);

// A recursive, priority-inheriting platform mutex held for one scope.
class ScopedPlatformLock {
 public:
  explicit ScopedPlatformLock(sdihal::nVQAPAL000::tMutex& mutex) noexcept : mutex_(mutex) {
    (void)pthread_mutex_lock(&mutex_.mutex);
  }
  ~ScopedPlatformLock() { (void)pthread_mutex_unlock(&mutex_.mutex); }
  ScopedPlatformLock(const ScopedPlatformLock&) = delete;
  ScopedPlatformLock& operator=(const ScopedPlatformLock&) = delete;

 private:
  sdihal::nVQAPAL000::tMutex& mutex_;
};

class SynchronizedConfiguration final : public SynchronizedConfigurationInterface {
 public:
  // All three are borrowed and must outlive the object. Reads the file once
  // (a transaction that merges the present devices and writes if needed).
  // Every failure is thrown: mutex and condition failures (-52003,
  // -52008), every failure of the transaction (open, lock, read, a refused
  // content, merge, write), memory, and the device iterator's failures.
  SynchronizedConfiguration(LockableFile& file, DeviceIteratorFactoryInterface& iteratorFactory,
                            AttributeProviderInterface* provider);
  // Stops first; the threads that use the object must be gone.
  ~SynchronizedConfiguration() override;
  SynchronizedConfiguration(const SynchronizedConfiguration&) = delete;
  SynchronizedConfiguration& operator=(const SynchronizedConfiguration&) = delete;

  // Records the differences to the image as pending changes, takes a copy
  // of it as the snapshot and wakes the waiter.
  void update(const ConfigurationData& image) override;
  bool waitForUpdate(ChangeMap& changes) override;
  void requestUpdate() override;
  void stop() override;
  std::unique_ptr<ConfigurationData> getSnapshot() override;

 private:
  // A fresh image of the file, read in one transaction.
  std::unique_ptr<ConfigurationData> readImage(DeviceIteratorInterface& iterator);
  // readImage over a new iterator of the factory.
  std::unique_ptr<ConfigurationData> reread();
  void waitForEvent() noexcept;
  void releaseMutexes() noexcept;

  LockableFile& file_;
  DeviceIteratorFactoryInterface& iteratorFactory_;
  AttributeProviderInterface* provider_;
  ChangeMap pending_;
  sdihal::nVQAPAL000::tMutex snapshotMutex_{};
  sdihal::nVQAPAL000::tMutex waiterMutex_{};
  sdihal::nVQAPAL000::tMutex pendingMutex_{};
  std::unique_ptr<ConfigurationData> snapshot_;
  // The update event: auto-reset, on the monotonic clock when possible.
  pthread_cond_t condition_{};
  bool conditionInitialised_ = false;
  sdihal::nVQAPAL000::tMutex eventMutex_{};
  bool signalled_ = false;
  std::atomic<bool> stopFlag_{false};
};

// Waits for file-system events in one folder on its own thread and asks the
// configuration to re-read on each.
class DirectoryPoller final : private sdihal::nVQAPAL000::iThread {
 public:
  // Watches the folder and starts the thread; the monitor's and the thread
  // start's failures are thrown (-52008), with nothing left running.
  DirectoryPoller(SynchronizedConfigurationInterface& updateable, const std::string& directory);
  // Stops, wakes and joins the thread.
  ~DirectoryPoller() override;
  DirectoryPoller(const DirectoryPoller&) = delete;
  DirectoryPoller& operator=(const DirectoryPoller&) = delete;

 private:
  void run() override;

  SynchronizedConfigurationInterface& updateable_;
  std::atomic<bool> stopFlag_{false};
  vqafa::DirectoryMonitor monitor_;
  sdihal::nVQAPAL000::tThreadController thread_;
};

// The name both alias threads run under.
inline constexpr const char* kAliasThreadName = "internal_sdi_hal24u";

// Sleeps about 10 ms (resumed after signals); the pause of a thread that
// failed one pass and goes on.
void pauseAfterFailure() noexcept;

}  // namespace vqjsonconfig
