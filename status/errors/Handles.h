// Handles of the exported functions. A handle is a number from one counter
// that is never used twice, not an address: it names one object for its
// whole life, and once closed it is refused (-52005) for good, even when a
// later object takes the same address.
//
// What a handle names lives in one of three ways:
// - owned: the handle keeps the object (a device session, an RF platform
//   object); closing the handle lets go of it;
// - within: the object belongs to something an owned handle keeps (the
//   interface objects a device session hands out); the handle is refused once
//   that owner's handle is closed;
// - borrowed: an object the caller keeps alive (an object the library did not
//   hand out through an owned handle).
//
// A call in flight keeps what it looked up alive: the boundary helpers open a
// call scope, and every lookup made in it pins the owner until the scope
// ends. Closing a handle never waits: the owned object goes when the last
// call that pinned it returns, on that call's thread.
#pragma once
#include <cstdint>
#include <memory>

namespace vqerr::boundary {

// Tells families apart: a handle of one kind is refused by another kind.
using HandleKind = const void*;

template <class T>
HandleKind handleKind() noexcept {
  static const char tag = 0;
  return &tag;
}

// Keeps an owned object alive while its handle is open or a call is in flight.
class Lifetime;
using Pin = std::shared_ptr<Lifetime>;

struct PinnedObject {
  void* object = nullptr;
  Pin pin;  // null for a borrowed object
};

// A new handle that owns keeper; object is what lookups give (usually
// keeper.get(), or an interface of it). Throws -52005 for a null object.
void* openOwnedHandle(HandleKind kind, void* object, std::shared_ptr<void> keeper);

// A new handle on object. When an owned handle's object handed object out
// (noteObjectWithin), the new handle lives within that owner; otherwise the
// object is borrowed. Throws -52005 for a null object.
void* openHandle(HandleKind kind, void* object);

// Records that object belongs to what the owned handle owner keeps; handles
// later made on object live within it. -52005 for an owner that is not open.
void noteObjectWithin(void* owner, const void* object);

// Closes the handle (of that kind; any kind for null). Owned: the owner is
// let go and every handle within it is refused from now on. Returns false for
// a handle that is not open (or of another kind).
bool closeHandle(void* handle, HandleKind kind = nullptr) noexcept;

// The object behind an open handle of that kind, pinned by the caller's own
// reference; -52005 for a null, closed, unknown or foreign handle or one
// whose owner is closed.
PinnedObject lookUpHandle(void* handle, HandleKind kind);

// As lookUpHandle; inside a call scope the pin is held until the scope ends.
void* objectFromHandle(void* handle, HandleKind kind);

// One exported call: pins taken by objectFromHandle while it is open are
// released when it ends (scopes nest).
class CallScope {
 public:
  CallScope() noexcept;
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  size_t mark_;
};

// Open handles (every kind); for tests.
size_t openHandleCount() noexcept;

}  // namespace vqerr::boundary
