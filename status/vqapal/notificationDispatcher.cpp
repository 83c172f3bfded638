#include "status/vqapal/notificationDispatcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

#include "status/errors/codes.h"
#include "status/vqapal/ErrnoStatus.h"
#include "status/vqapal/PlatformPort.h"
#include "status/vqapal/memory.h"

#define VQ_SET_ERRNO_STATUS(status) VQ_SET_STATUS((status), statusFromErrno(errno))

namespace sdihal::nVQAPAL000 {

extern const char kAllInterfaces[] = "";

namespace {

// The driver's node folder and its parent, below the platform's system root.
const char* const gDeviceNodeDirectory = "/dev/vq";
constexpr const char* kParentDirectory = "/dev";
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_DELETE_SELF;
static_assert(kWatchMask == 0x700);
constexpr size_t kPathSize = 4096;
constexpr char kDispatcherWakeByte = 'q';

bool byteLess(const char* left, const char* right) noexcept { return std::strcmp(left, right) < 0; }

// Puts text into a node's string; false when the string had to grow and
// could not (it then keeps what it held, with its failed flag set).
bool assignText(tBasicString& target, const char* text) noexcept {
  const uint64_t length = std::strlen(text);
  const bool grows = length > target.capacity();
  target.assignBytes(text, length);
  return !(grows && target.failed());
}

}  // namespace

struct tNotificationDispatcher::tNotificationNode {
  tLink link;  // first: a node and its link share their address
  uint8_t created = 0;
  tBasicString devicePart;
  tBasicString interfaceName;
};

tNotificationDispatcher::tNotificationDispatcher(const char* const* names, nVQAPALS100::tStatus& status) noexcept
    : pending_{&pending_, &pending_}, free_{&free_, &free_} {
  initialise(names, 1, status);
}

tNotificationDispatcher::~tNotificationDispatcher() { release(); }

void tNotificationDispatcher::release() noexcept {
  stopped_.store(true);
  for (int32_t* fd : {&inotify_, &wakeRead_, &wakeWrite_}) {
    if (*fd != -1) {
      ::close(*fd);
      *fd = -1;
    }
  }
  names_.clearOwnedStrings();
  destroyAll(pending_);
  destroyAll(free_);
  freeCount_ = 0;
  watchAll_ = false;
  deviceWatch_ = -1;
  parentWatched_ = false;
}

void tNotificationDispatcher::initialise(const char* const* names, uint64_t count,
                                         nVQAPALS100::tStatus& status) noexcept {
  inotify_ = -1;
  wakeRead_ = -1;
  wakeWrite_ = -1;
  if (status.isError()) {
    return;
  }
  int wake[2];
  if (pipe(wake) == -1) {
    VQ_SET_ERRNO_STATUS(status);
    return;
  }
  wakeRead_ = wake[0];
  wakeWrite_ = wake[1];
  // Room for count more names; the gap is filled one name at a time below.
  // Without it no name is taken, and the dispatcher ends up stopped.
  if (!names_.growForInsert(names_.size(), count)) {
    VQ_SET_STATUS(status, vqerr::vqapalerr_memoryFull);
  }
  for (uint64_t i = 0; i < count && status.isNotError(); ++i) {
    const char* name = names[i];
    if (name == kAllInterfaces) {
      watchAll_ = true;
      names_.clearOwnedStrings();
      break;
    }
    const size_t length = std::strlen(name);
    auto* copy = static_cast<char*>(allocateArray(length + 1, status));
    if (copy == nullptr) {
      break;
    }
    std::memcpy(copy, name, length + 1);
    const uint64_t size = names_.size();
    if (!names_.growForInsert(size, 1)) {
      deallocateArray(copy);
      VQ_SET_STATUS(status, vqerr::vqapalerr_memoryFull);
      break;
    }
    names_[size] = copy;
    names_.setSize(size + 1);
  }
  std::sort(names_.begin(), names_.end(), byteLess);
  // Opened also when taking the names failed: a stopped dispatcher keeps the
  // descriptor until it is destroyed.
  inotify_ = inotify_init1(IN_CLOEXEC);
  if (inotify_ == -1) {
    VQ_SET_ERRNO_STATUS(status);
  }
  stopped_.store(status.isError());
  // Nodes present now are not reported: only later changes are.
  addWatches(false, status);
  stopped_.store(status.isError());
}

void tNotificationDispatcher::addWatches(bool scan, nVQAPALS100::tStatus& status) noexcept {
  if (status.isError()) {
    return;
  }
  char parent[kPathSize];
  char directory[kPathSize];
  if (systemPath(kParentDirectory, parent, sizeof parent) < 0 ||
      systemPath(gDeviceNodeDirectory, directory, sizeof directory) < 0) {
    VQ_SET_ERRNO_STATUS(status);
    return;
  }
  if (!parentWatched_) {
    if (inotify_add_watch(inotify_, parent, kWatchMask) == -1) {
      if (errno != ENOENT) {
        VQ_SET_ERRNO_STATUS(status);
      }
      return;
    }
    parentWatched_ = true;
  }
  if (deviceWatch_ != -1) {
    return;
  }
  deviceWatch_ = inotify_add_watch(inotify_, directory, kWatchMask);
  if (deviceWatch_ == -1) {
    // A missing folder is picked up when it is created.
    if (errno != ENOENT) {
      VQ_SET_ERRNO_STATUS(status);
    }
    return;
  }
  if (scan) {
    scanDeviceDirectory(status);
  }
}

void tNotificationDispatcher::scanDeviceDirectory(nVQAPALS100::tStatus& status) noexcept {
  char directory[kPathSize];
  if (systemPath(gDeviceNodeDirectory, directory, sizeof directory) < 0) {
    VQ_SET_ERRNO_STATUS(status);
    return;
  }
  DIR* folder = opendir(directory);
  if (folder == nullptr) {
    if (errno != ENOENT) {
      VQ_SET_ERRNO_STATUS(status);
    }
    return;
  }
  while (const dirent* entry = readdir(folder)) {
    // The entry holds the name and its terminator, not a whole d_name array.
    char name[sizeof entry->d_name];
    const size_t length = strnlen(entry->d_name, sizeof name - 1);
    std::memcpy(name, entry->d_name, length);
    name[length] = '\0';
    offerNodeName(name, true, status);
  }
  closedir(folder);
}

void tNotificationDispatcher::readEvents(uint32_t& batchMask, nVQAPALS100::tStatus& status) noexcept {
  // Room for one event with the longest name; a read may bring several shorter ones.
  alignas(inotify_event) char buffer[sizeof(inotify_event) + NAME_MAX + 1];
  static_assert(sizeof buffer == 272);
  ssize_t received;
  do {
    received = ::read(inotify_, buffer, sizeof buffer);
  } while (received == -1 && errno == EINTR);
  if (received == -1) {
    VQ_SET_ERRNO_STATUS(status);
    return;
  }
  const auto total = static_cast<size_t>(received);
  size_t offset = 0;
  while (total - offset >= sizeof(inotify_event)) {
    auto* event = reinterpret_cast<inotify_event*>(buffer + offset);
    const size_t eventSize = sizeof(inotify_event) + event->len;
    if (eventSize > total - offset) {
      break;
    }
    offset += eventSize;
    batchMask |= event->mask;
    if ((batchMask & IN_DELETE_SELF) != 0 && deviceWatch_ != -1 && event->wd == deviceWatch_) {
      // The folder went: its watch goes too, and comes back when the folder
      // is made again.
      inotify_rm_watch(inotify_, deviceWatch_);
      deviceWatch_ = -1;
      continue;
    }
    // Entries of either watched folder are matched alike.
    if ((event->mask & (IN_CREATE | IN_DELETE)) == 0 || event->len == 0) {
      continue;
    }
    event->name[event->len - 1] = '\0';
    offerNodeName(event->name, (event->mask & IN_CREATE) != 0, status);
  }
}

bool tNotificationDispatcher::matches(const char* interfaceName) const noexcept {
  if (watchAll_) {
    return true;
  }
  if (interfaceName == nullptr) {
    return false;
  }
  return std::binary_search(names_.begin(), names_.end(), interfaceName, byteLess);
}

void tNotificationDispatcher::offerNodeName(char* nodeName, bool created, nVQAPALS100::tStatus& status) noexcept {
  const char* devicePart = nullptr;
  const char* interfaceName = nullptr;
  if (char* first = std::strchr(nodeName, '\\'); first != nullptr) {
    *first = '\0';
    if (char* second = std::strchr(first + 1, '\\'); second != nullptr) {
      *second = '\0';
      devicePart = nodeName;
      interfaceName = first + 1;
    }
  }
  if (!matches(interfaceName)) {
    return;
  }
  if (interfaceName != nullptr) {
    queue(created, interfaceName, devicePart, status);
  } else {
    // Watching every interface: a node without the usual form is reported
    // under its own name (cut at its first backslash).
    queue(created, nodeName, "", status);
  }
}

void tNotificationDispatcher::queue(bool created, const char* interfaceName, const char* devicePart,
                                    nVQAPALS100::tStatus& status) noexcept {
  tNotificationNode* node = takeFreeNode(status);
  if (node == nullptr) {
    return;
  }
  node->created = created ? 1 : 0;
  const bool nameTaken = assignText(node->interfaceName, interfaceName);
  const bool deviceTaken = assignText(node->devicePart, devicePart);
  if (!nameTaken || !deviceTaken) {
    VQ_SET_STATUS(status, vqerr::vqapalerr_memoryFull);
  }
  // Queued all the same: the change is handed out, with the string that
  // could not grow keeping what it held and marked failed.
  append(pending_, &node->link);
}

tNotificationDispatcher::tNotificationNode* tNotificationDispatcher::takeFreeNode(
    nVQAPALS100::tStatus& status) noexcept {
  if (free_.next != &free_) {
    tLink* link = free_.next;
    unlink(link);
    --freeCount_;
    return reinterpret_cast<tNotificationNode*>(link);
  }
  void* memory = allocate(sizeof(tNotificationNode), status);
  return memory != nullptr ? new (memory) tNotificationNode{} : nullptr;
}

void tNotificationDispatcher::recycle(tNotificationNode* node) noexcept {
  if (freeCount_ < kMaxFreeNodes) {
    append(free_, &node->link);
    ++freeCount_;
  } else {
    node->~tNotificationNode();
    deallocate(node);
  }
}

void tNotificationDispatcher::unlink(tLink* link) noexcept {
  link->previous->next = link->next;
  link->next->previous = link->previous;
  link->previous = link->next = link;
}

void tNotificationDispatcher::append(tLink& list, tLink* link) noexcept {
  link->previous = list.previous;
  link->next = &list;
  list.previous->next = link;
  list.previous = link;
}

void tNotificationDispatcher::destroyAll(tLink& list) noexcept {
  while (list.next != &list) {
    tLink* link = list.next;
    unlink(link);
    auto* node = reinterpret_cast<tNotificationNode*>(link);
    node->~tNotificationNode();
    deallocate(node);
  }
}

void tNotificationDispatcher::waitForNotification(bool* changed, tBasicString& devicePart,
                                                  tBasicString& interfaceName, uint8_t* created,
                                                  nVQAPALS100::tStatus& status) noexcept {
  *changed = false;
  for (;;) {
    if (stopped_.load() || status.isError()) {
      return;
    }
    if (pending_.next != &pending_) {
      tLink* link = pending_.next;
      unlink(link);
      auto* node = reinterpret_cast<tNotificationNode*>(link);
      *created = node->created;
      node->devicePart.swap(devicePart);
      node->interfaceName.swap(interfaceName);
      recycle(node);
      *changed = true;
      return;
    }
    // An absent descriptor (-1) is left out of the wait.
    pollfd watched[2] = {{inotify_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    int ready;
    do {
      ready = ::poll(watched, 2, -1);
    } while (ready == -1 && errno == EINTR);
    if (ready == -1) {
      VQ_SET_ERRNO_STATUS(status);
      return;
    }
    // A descriptor that is not open fails the wait as a bad descriptor; a
    // hang-up or an error counts as readable, and the read tells what it is.
    if (((watched[0].revents | watched[1].revents) & POLLNVAL) != 0) {
      VQ_SET_STATUS(status, statusFromErrno(EBADF));
      return;
    }
    constexpr short kReadable = POLLIN | POLLHUP | POLLERR;
    if ((watched[1].revents & kReadable) != 0) {
      char byte = 0;
      ssize_t count;
      do {
        count = ::read(wakeRead_, &byte, 1);
      } while (count == -1 && errno == EINTR);
      if (count == 1) {
        return;
      }
    }
    if ((watched[0].revents & kReadable) != 0) {
      uint32_t batchMask = 0;
      readEvents(batchMask, status);
      if ((batchMask & IN_CREATE) != 0) {
        // A created "/dev/vq" is watched, and its nodes are reported.
        addWatches(true, status);
      }
    }
  }
}

void tNotificationDispatcher::waitForChange(bool* changed, nVQAPALS100::tStatus& status) noexcept {
  tBasicString devicePart;
  tBasicString interfaceName;
  uint8_t created = 0;
  waitForNotification(changed, devicePart, interfaceName, &created, status);
}

void tNotificationDispatcher::stop() noexcept {
  if (stopped_.exchange(true)) {
    return;
  }
  if (wakeWrite_ == -1) {
    return;
  }
  const char byte = kDispatcherWakeByte;
  while (::write(wakeWrite_, &byte, 1) == -1 && errno == EINTR) {
  }
}

}  // namespace sdihal::nVQAPAL000
