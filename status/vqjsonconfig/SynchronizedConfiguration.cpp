/*
 * Keeps a snapshot of one configuration file's image and reports per-device changes to a single
 * waiter. Each re-read is a full transaction over a fresh device iterator. waitForUpdate sleeps on
 * an auto-reset event, re-reads, diffs the result against the snapshot under snapshotMutex_, and
 * appends any changes that update() has left in pending_. requestUpdate sets the event, and stop
 * sets the stop flag before signalling it. DirectoryPoller's thread calls requestUpdate on each
 * change the monitor reports. All mutexes and the condition must exist before the first re-read in
 * the constructor.
 */
#include "status/vqjsonconfig/SynchronizedConfiguration.h"

#include <cerrno>
#include <ctime>
#include <exception>
#include <string>
#include <typeinfo>

#include "status/errors/Exception.h"
#include "status/vqapal/trace.h"
#include "status/vqjsonconfig/Configuration.h"
#include "status/vqjsonconfig/TraceException.h"

namespace vqjsonconfig {
namespace {

// The mutexes are held in place: setting one up takes no memory.
void createMutex(sdihal::nVQAPAL000::tMutex& mutex) {
  // Failure throws; the constructor's catch then releases what it had set up.
  if (!sdihal::nVQAPAL000::mutexInitialise(mutex)) {
    VQERR_THROW(vqapalerr_softwareFaultAPALInternalUseOnly);
  }
}

void destroyMutex(sdihal::nVQAPAL000::tMutex& mutex) noexcept { sdihal::nVQAPAL000::mutexRelease(mutex); }

// Returns pthread_cond_init's result, which is 0 on success; if the monotonic clock cannot be set,
// the default attributes are used.
int initialiseCondition(pthread_cond_t& condition) noexcept {
  pthread_condattr_t attributes;
  if (pthread_condattr_init(&attributes) != 0) {
    return pthread_cond_init(&condition, nullptr);
  }
  int result;
  if (pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC) != 0) {
    result = pthread_cond_init(&condition, nullptr);
  } else {
    result = pthread_cond_init(&condition, &attributes);
  }
  (void)pthread_condattr_destroy(&attributes);
  return result;
}

}  // namespace

void pauseAfterFailure() noexcept {
  // 10 * 1000 * 1000 ns is 10 ms; nanosleep writes back the unslept rest, so an interrupted sleep
  // resumes with only the remainder.
  timespec remaining{0, 10 * 1000 * 1000};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

// Example: old {a, b}, new {b', c} with b' differing gives {1: [c], 2: [a], 3: [b]}; each list
// follows map order, so it is sorted.
ChangeMap computeChanges(const ConfigurationData::EntryMap& oldEntries,
                         const ConfigurationData::EntryMap& newEntries) {
  ChangeMap changes;
  for (const auto& [token, entry] : newEntries) {
    const auto old = oldEntries.find(token);
    if (old == oldEntries.end()) {
      changes[kDeviceAdded].push_back(token);
    } else if (*old->second != *entry) {
      changes[kDeviceChanged].push_back(token);
    }
  }
  for (const auto& [token, entry] : oldEntries) {
    if (newEntries.count(token) == 0) {
      changes[kDeviceRemoved].push_back(token);
    }
  }
  return changes;
}

// Tokens are not deduplicated: after merging, a token can appear twice in one kind or under two
// kinds.
void mergeChanges(ChangeMap& destination, const ChangeMap& source) {
  for (const auto& [kind, tokens] : source) {
    auto& list = destination[kind];
    list.insert(list.end(), tokens.begin(), tokens.end());
  }
}

// ------------------------------------------------ SynchronizedConfiguration

SynchronizedConfiguration::SynchronizedConfiguration(LockableFile& file,
                                                     DeviceIteratorFactoryInterface& iteratorFactory,
                                                     AttributeProviderInterface* provider)
    : file_(file), iteratorFactory_(iteratorFactory), provider_(provider) {
  try {
    createMutex(snapshotMutex_);
    createMutex(waiterMutex_);
    createMutex(pendingMutex_);
    // conditionInitialised_ tells releaseMutexes whether the condition may be destroyed.
    if (initialiseCondition(condition_) != 0) {
      VQERR_THROW(vqapalerr_osFault);
    }
    conditionInitialised_ = true;
    createMutex(eventMutex_);
    // The first snapshot: one transaction over the devices present now.
    // Any failure of it is the construction's.
    snapshot_ = reread();
  } catch (...) {
    releaseMutexes();
    throw;
  }
}

SynchronizedConfiguration::~SynchronizedConfiguration() {
  // Stopping first ensures no waitForUpdate is still using snapshot_ when it is freed.
  stop();
  snapshot_.reset();
  releaseMutexes();
  pending_.clear();
}

void SynchronizedConfiguration::releaseMutexes() noexcept {
  destroyMutex(eventMutex_);
  if (conditionInitialised_) {
    (void)pthread_cond_destroy(&condition_);
    conditionInitialised_ = false;
  }
  destroyMutex(pendingMutex_);
  destroyMutex(waiterMutex_);
  destroyMutex(snapshotMutex_);
}

std::unique_ptr<ConfigurationData> SynchronizedConfiguration::readImage(DeviceIteratorInterface& iterator) {
  // getData is copied because the transaction, with its lock on the file, ends when this function
  // returns.
  Configuration transaction(file_, &iterator, provider_, nullptr);
  return std::make_unique<ConfigurationData>(transaction.getData());
}

// The transaction and the iterator are gone (the file unlocked) before the
// copy is compared with the snapshot.
std::unique_ptr<ConfigurationData> SynchronizedConfiguration::reread() {
  const std::unique_ptr<DeviceIteratorInterface> iterator = iteratorFactory_.createIterator();
  return readImage(*iterator);
}

void SynchronizedConfiguration::requestUpdate() {
  // Setting signalled_ under eventMutex_ means a request cannot fall between the waiter's check
  // and its wait; several requests before a wake collapse into one.
  ScopedPlatformLock lock(eventMutex_);
  signalled_ = true;
  (void)pthread_cond_signal(&condition_);
}

void SynchronizedConfiguration::waitForEvent() noexcept {
  ScopedPlatformLock lock(eventMutex_);
  while (!signalled_) {
    // A failing wait ends the loop and is treated like an event.
    if (pthread_cond_wait(&condition_, &eventMutex_.mutex) != 0) {
      break;
    }
  }
  // Clearing the flag makes the event auto-reset.
  signalled_ = false;
}

bool SynchronizedConfiguration::waitForUpdate(ChangeMap& changes) {
  changes.clear();
  // Held for the whole call, so waiters run one at a time and stop() can block until none is left.
  ScopedPlatformLock waiter(waiterMutex_);
  for (;;) {
    waitForEvent();
    // stop() sets the flag before signalling, so the wake that follows always sees it.
    if (stopFlag_.load()) {
      return false;
    }
    try {
      std::unique_ptr<ConfigurationData> fresh = reread();
      std::unique_ptr<ConfigurationData> old;
      {
        // The diff and the swap happen together under the lock, so getSnapshot and update never
        // see a half-swapped snapshot; the old image is freed after the lock is released.
        ScopedPlatformLock lock(snapshotMutex_);
        changes = computeChanges(snapshot_->getDevices(), fresh->getDevices());
        old = std::move(snapshot_);
        snapshot_ = std::move(fresh);
      }
    } catch (const std::exception&) {
      // The snapshot stays as it was; the next request tries again.
    }
    {
      // Changes recorded by update() are reported even when this re-read failed.
      ScopedPlatformLock lock(pendingMutex_);
      if (!pending_.empty()) {
        mergeChanges(changes, pending_);
        pending_.clear();
      }
    }
    // No changes at all: go back to waiting.
    if (!changes.empty()) {
      return true;
    }
  }
}

void SynchronizedConfiguration::update(const ConfigurationData& image) {
  // pendingMutex_ is held around snapshotMutex_; waitForUpdate takes each one on its own, never
  // nested.
  ScopedPlatformLock pending(pendingMutex_);
  {
    ScopedPlatformLock lock(snapshotMutex_);
    mergeChanges(pending_, computeChanges(snapshot_->getDevices(), image.getDevices()));
    auto copy = std::make_unique<ConfigurationData>(image);
    snapshot_.swap(copy);
  }
  if (!pending_.empty()) {
    // Wakes the waiter, which re-reads and then returns these pending changes.
    requestUpdate();
  }
}

void SynchronizedConfiguration::stop() {
  stopFlag_ = true;
  requestUpdate();
  // Blocks until any running waitForUpdate has returned.
  ScopedPlatformLock waiter(waiterMutex_);
}

std::unique_ptr<ConfigurationData> SynchronizedConfiguration::getSnapshot() {
  ScopedPlatformLock lock(snapshotMutex_);
  // Cloned under the lock, so the caller's copy is independent of later swaps.
  return snapshot_->clone();
}

// ------------------------------------------------------------ DirectoryPoller

DirectoryPoller::DirectoryPoller(SynchronizedConfigurationInterface& updateable, const std::string& directory)
    : updateable_(updateable), monitor_(directory.c_str()) {
  nVQAPALS100::tStatus status;
  thread_.start(this, 0, kAliasThreadName, status);
  vqerr::throwIfFailed(status);
}

DirectoryPoller::~DirectoryPoller() {
  // The flag comes before the interrupt, so the woken thread returns instead of requesting an
  // update.
  stopFlag_ = true;
  monitor_.interrupt();
  thread_.join();
}

void DirectoryPoller::run() {
  while (!stopFlag_.load()) {
    try {
      // A change or a wake-up; only the destructor wakes the monitor, after
      // setting the stop flag.
      static_cast<void>(monitor_.waitForChange());
      if (stopFlag_.load()) {
        return;
      }
      updateable_.requestUpdate();
    } catch (const std::exception&) {
      traceCurrentException();
      // A monitor that keeps failing retries every 10 ms rather than spinning.
      pauseAfterFailure();
    }
  }
}

}  // namespace vqjsonconfig
