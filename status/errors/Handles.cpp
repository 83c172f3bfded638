#include "status/errors/Handles.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "status/errors/Exception.h"

namespace vqerr::boundary {

class Lifetime {
 public:
  explicit Lifetime(std::shared_ptr<void> keeper) noexcept : keeper_(std::move(keeper)) {}

  // Guarded by the table's mutex.
  bool open = true;
  std::vector<uint64_t> within;      // handles that live within this owner
  std::vector<const void*> objects;  // objects it handed out

 private:
  std::shared_ptr<void> keeper_;  // goes with the last pin
};

namespace {

struct Entry {
  HandleKind kind;
  void* object;
  Pin owned;                 // owned handles
  std::weak_ptr<Lifetime> owner;  // handles within an owner
};

class HandleTable {
 public:
  static HandleTable& instance() {
    // Never destroyed (handles may be closed from static destructors), and
    // kept in the library's own storage, so that nothing of it is left on
    // the heap once the library is unloaded.
    alignas(HandleTable) static unsigned char storage[sizeof(HandleTable)];
    static HandleTable* const table = new (storage) HandleTable;
    return *table;
  }

  // At unload or exit: lets go of every object that open handles still keep
  // (a host may end without closing its sessions) and frees the table's own
  // memory. Objects go without the mutex and may close handles of their own.
  void closeAll() noexcept {
    std::unordered_map<uint64_t, Entry> entries;
    std::unordered_map<const void*, std::weak_ptr<Lifetime>> objects;
    {
      std::lock_guard lock(mutex_);
      entries.swap(entries_);
      objects.swap(objects_);
      for (auto& [token, entry] : entries) {
        if (entry.owned != nullptr) {
          entry.owned->open = false;
        }
      }
    }
    // Newest first, as a host closes them (a handle opened on a session's
    // companion goes before that session); an object goes here unless a
    // call in flight still pins it.
    std::vector<std::pair<uint64_t, Pin>> owned;
    for (auto& [token, entry] : entries) {
      if (entry.owned != nullptr) {
        owned.emplace_back(token, std::move(entry.owned));
      }
    }
    entries.clear();
    std::sort(owned.begin(), owned.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (auto& item : owned) {
      item.second.reset();
    }
  }

  void* add(Entry entry) {
    std::lock_guard lock(mutex_);
    const uint64_t token = next_++;
    entries_.emplace(token, std::move(entry));
    return reinterpret_cast<void*>(static_cast<uintptr_t>(token));
  }

  void* addWithin(HandleKind kind, void* object) {
    std::lock_guard lock(mutex_);
    std::shared_ptr<Lifetime> owner;
    if (const auto found = objects_.find(object); found != objects_.end()) {
      owner = found->second.lock();
      if (owner != nullptr && !owner->open) {
        owner = nullptr;
      }
    }
    const uint64_t token = next_++;
    if (owner != nullptr) {
      owner->within.push_back(token);
    }
    entries_.emplace(token, Entry{kind, object, nullptr, owner});
    return reinterpret_cast<void*>(static_cast<uintptr_t>(token));
  }

  bool noteWithin(void* handle, const void* object) {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(tokenOf(handle));
    if (found == entries_.end() || found->second.owned == nullptr) {
      return false;
    }
    const Pin& owner = found->second.owned;
    auto& slot = objects_[object];
    if (slot.lock() != owner) {
      slot = owner;
      owner->objects.push_back(object);
    }
    return true;
  }

  bool close(void* handle, HandleKind kind) noexcept {
    Pin released;
    {
      std::lock_guard lock(mutex_);
      const auto found = entries_.find(tokenOf(handle));
      if (found == entries_.end() || (kind != nullptr && found->second.kind != kind)) {
        return false;
      }
      released = std::move(found->second.owned);
      entries_.erase(found);
      if (released != nullptr) {
        released->open = false;
        for (const uint64_t token : released->within) {
          entries_.erase(token);
        }
        released->within.clear();
        for (const void* object : released->objects) {
          const auto known = objects_.find(object);
          if (known != objects_.end() && known->second.lock() == released) {
            objects_.erase(known);
          }
        }
        released->objects.clear();
      }
    }
    // Without the mutex: the owned object may go now, and its destruction
    // may close handles of its own.
    return true;
  }

  PinnedObject find(void* handle, HandleKind kind) {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(tokenOf(handle));
    if (found == entries_.end() || found->second.kind != kind) {
      return {};
    }
    const Entry& entry = found->second;
    return {entry.object, entry.owned != nullptr ? entry.owned : entry.owner.lock()};
  }

  size_t size() {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }

 private:
  static uint64_t tokenOf(void* handle) noexcept { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle)); }

  std::mutex mutex_;
  // Starts far from small integers that a caller may pass by mistake.
  uint64_t next_ = 0x10000;
  std::unordered_map<uint64_t, Entry> entries_;
  std::unordered_map<const void*, std::weak_ptr<Lifetime>> objects_;
};

// The location every refused handle reports, as the handle converters of
// every family name it.
constexpr ErrorLocation kRefusedHandle{"HALUtilities/ErrorHandling", 134, "vq8217hal", "vqapalerr_invalidParameter"};

[[noreturn]] void refuseHandle() { throwCode(vqapalerr_invalidParameter, &kRefusedHandle); }

// Made when the first handle is opened, that is after every object the
// library builds at load: its tear-down runs before theirs, so the objects
// that open handles keep (device sessions and what they built) go while
// everything they use is still there.
struct OpenHandlesAtUnload {
  ~OpenHandlesAtUnload() { HandleTable::instance().closeAll(); }
};

HandleTable& tableForNewHandle() {
  static OpenHandlesAtUnload closeAtUnload;
  return HandleTable::instance();
}

// The pins of the calls in flight on one thread. Trivially destructible on
// purpose: a thread-local object with a destructor keeps the library loaded
// (dlclose cannot unload it) until every thread that touched it has ended.
// Pins beyond the inline ones go to a list that is freed when the outermost
// call scope ends, so nothing stays allocated between calls.
class PinStack {
 public:
  void push(Pin pin) {
    if (size_ < kInline) {
      new (slot(size_)) Pin(std::move(pin));
    } else {
      if (more_ == nullptr) {
        more_ = new std::vector<Pin>;
      }
      more_->push_back(std::move(pin));
    }
    ++size_;
  }
  Pin pop() noexcept {
    --size_;
    if (size_ < kInline) {
      Pin last = std::move(*slot(size_));
      slot(size_)->~Pin();
      return last;
    }
    Pin last = std::move(more_->back());
    more_->pop_back();
    return last;
  }
  size_t size() const noexcept { return size_; }
  void freeSpare() noexcept {
    if (size_ == 0 && more_ != nullptr) {
      delete more_;
      more_ = nullptr;
    }
  }

 private:
  static constexpr size_t kInline = 8;
  Pin* slot(size_t index) noexcept { return std::launder(reinterpret_cast<Pin*>(inline_)) + index; }

  alignas(Pin) unsigned char inline_[kInline * sizeof(Pin)];
  std::vector<Pin>* more_;
  size_t size_;
};

constinit thread_local PinStack callPins{};
constinit thread_local size_t openScopes = 0;

}  // namespace

void* openOwnedHandle(HandleKind kind, void* object, std::shared_ptr<void> keeper) {
  if (object == nullptr) {
    refuseHandle();
  }
  auto lifetime = std::make_shared<Lifetime>(std::move(keeper));
  return tableForNewHandle().add(Entry{kind, object, std::move(lifetime), {}});
}

void* openHandle(HandleKind kind, void* object) {
  if (object == nullptr) {
    refuseHandle();
  }
  return tableForNewHandle().addWithin(kind, object);
}

void noteObjectWithin(void* owner, const void* object) {
  if (object != nullptr && !HandleTable::instance().noteWithin(owner, object)) {
    refuseHandle();
  }
}

bool closeHandle(void* handle, HandleKind kind) noexcept {
  return handle != nullptr && HandleTable::instance().close(handle, kind);
}

PinnedObject lookUpHandle(void* handle, HandleKind kind) {
  if (handle == nullptr) [[unlikely]] {
    refuseHandle();
  }
  PinnedObject found = HandleTable::instance().find(handle, kind);
  if (found.object == nullptr) {
    refuseHandle();
  }
  return found;
}

void* objectFromHandle(void* handle, HandleKind kind) {
  PinnedObject found = lookUpHandle(handle, kind);
  if (openScopes != 0 && found.pin != nullptr) {
    callPins.push(std::move(found.pin));
  }
  return found.object;
}

CallScope::CallScope() noexcept : mark_(callPins.size()) { ++openScopes; }

CallScope::~CallScope() {
  --openScopes;
  // Released one by one: an owner let go here may run a call scope of its own.
  while (callPins.size() > mark_) {
    Pin last = callPins.pop();
  }
  if (openScopes == 0) {
    callPins.freeSpare();
  }
}

size_t openHandleCount() noexcept {
  try {
    return HandleTable::instance().size();
  } catch (...) {
    return 0;
  }
}

}  // namespace vqerr::boundary
