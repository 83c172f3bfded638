// Device notification dispatcher: tells one waiting thread when device nodes
// of given interface kinds appear in or vanish from the driver's node folder
// "/dev/vq".
//
// The folder is watched with inotify, and so is its parent "/dev", so that the
// folder is picked up when the driver creates it late and watched again when
// it is deleted and made anew. Node names read "<device>\<interface>\<rest>".
// Nodes present when the dispatcher starts are not reported; nodes present
// when "/dev/vq" itself appears later are (as created).
//
// One thread waits; stop() may be called from any other thread and ends the
// current wait at once (a byte on a wake-up pipe) and every later one.
#pragma once
#include <atomic>
#include <cstdint>

#include "status/vqapal/containers.h"
#include "status/vqapal/tStatus.h"

namespace sdihal::nVQAPAL000 {

// Passed as an interface name, selects every interface. Recognised by its
// address, not by its (empty) text.
extern const char kAllInterfaces[];

class tNotificationDispatcher {
 public:
  // Watches the one interface name names[0] (or kAllInterfaces).
  tNotificationDispatcher(const char* const* names, nVQAPALS100::tStatus& status) noexcept;
  virtual ~tNotificationDispatcher();
  tNotificationDispatcher(const tNotificationDispatcher&) = delete;
  tNotificationDispatcher& operator=(const tNotificationDispatcher&) = delete;

  // Opens the wake-up pipe and inotify, takes copies of count names (sorted)
  // and adds the watches. Called once, by the constructor: the descriptors
  // are taken as absent, not closed. On failure the dispatcher stays stopped.
  void initialise(const char* const* names, uint64_t count, nVQAPALS100::tStatus& status) noexcept;

  // Blocks until a matching change is available and hands out the oldest
  // (changed = true, its device part and interface name swapped into the
  // caller's strings, created 1 for a new node and 0 for a removed one), or
  // until stopped, woken or failed (changed = false).
  void waitForNotification(bool* changed, tBasicString& devicePart, tBasicString& interfaceName, uint8_t* created,
                           nVQAPALS100::tStatus& status) noexcept;
  // The same, discarding what changed.
  void waitForChange(bool* changed, nVQAPALS100::tStatus& status) noexcept;

  // Stops for good and wakes the waiter; only the first call writes.
  void stop() noexcept;

 private:
  struct tLink {
    tLink* previous;
    tLink* next;
  };
  struct tNotificationNode;

  static constexpr uint32_t kMaxFreeNodes = 8;

  void release() noexcept;
  void addWatches(bool scan, nVQAPALS100::tStatus& status) noexcept;
  void scanDeviceDirectory(nVQAPALS100::tStatus& status) noexcept;
  void readEvents(uint32_t& batchMask, nVQAPALS100::tStatus& status) noexcept;
  bool matches(const char* interfaceName) const noexcept;
  // Queues the change of one node name (modified in place); nothing when the
  // name does not match.
  void offerNodeName(char* nodeName, bool created, nVQAPALS100::tStatus& status) noexcept;
  void queue(bool created, const char* interfaceName, const char* devicePart, nVQAPALS100::tStatus& status) noexcept;
  tNotificationNode* takeFreeNode(nVQAPALS100::tStatus& status) noexcept;
  void recycle(tNotificationNode* node) noexcept;
  static void unlink(tLink* link) noexcept;
  static void append(tLink& list, tLink* link) noexcept;
  static void destroyAll(tLink& list) noexcept;

  tVector<char*> names_;
  tLink pending_;
  tLink free_;
  uint32_t freeCount_ = 0;
  int32_t inotify_ = -1;
  int32_t wakeRead_ = -1;
  int32_t wakeWrite_ = -1;
  bool watchAll_ = false;
  int32_t deviceWatch_ = -1;
  bool parentWatched_ = false;
  std::atomic<bool> stopped_{true};
};

}  // namespace sdihal::nVQAPAL000
