// libVqFpga.so.13 stand-in: the FPGA interface library's sessions, FIFOs and
// interrupt contexts over the simulated platform's device model.
//
// FIFOs are in-memory rings per session and FIFO number. The ring's storage
// holds twice the depth, so that every transfer and acquisition is one
// contiguous piece: data lies at [head, head + count) and acquired write
// elements follow it; the data moves to the front when it has to and no
// element is held. Reads and writes start a stopped FIFO; stop empties it.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "fpga/vqisl/VqFpgaApi.h"
#include "vqfpgasim.h"
#include "sim/src/CEntry.h"
#include "sim/src/SimTime.h"
#include "vqsim_acq.h"
#include "vqsim_fifo.h"
#include "vqsim_fpga.h"
#include "vqsim_gen.h"
#include "vqsim_lib.h"

namespace {

// Serves the FPGA interface library's C entry points from one process-wide tLibrary guarded by one
// mutex. Each entry point goes through serve, which logs the call, lets a scripted result or an
// override replace it, and otherwise runs its body and wakes every waiter on the shared condition
// variable. Sessions open only on resources the device model reports; FIFOs must be declared by
// number, name, direction and element size, and each session gets a ring per FIFO on first use.
// The control side lets the device model and tests declare FIFOs, feed and drain them, inspect
// their state, read the call log and script results. Blocking calls wait on the condition
// variable, so a change made by one side releases a waiter on the other.
constexpr int32_t kInvalid = VQFPGASIM_INVALID_PARAMETER;
constexpr int32_t kNotFound = VQFPGASIM_NOT_FOUND;
// Open attribute bits: the bitfile is a path, or (contents bit) its text.
constexpr uint32_t kPathBit = 0x80000000u;
constexpr uint32_t kContentsBit = 0x40000000u;
constexpr int32_t kTimedOut = VQFPGASIM_TIMED_OUT;
// Time-out value that waits without limit, tested after vqsim::waitLimitMs has handled the
// requested time-out.
constexpr uint32_t kForever = 0xFFFFFFFFu;
// FindFifoPrivate resource type that matches a FIFO of either direction.
constexpr uint32_t kAnyResource = 0xFFFFFFFFu;
// Depth of a ring that was never configured.
constexpr size_t kDefaultDepth = 1024;
constexpr uint32_t kAcquiredProperty = 8;  // elements the host holds, read-only

// Every function of the library, for the override checks.
constexpr const char* kFunctions[] = {
    "VqFpgaDll_Open", "VqFpgaDll_Close", "VqFpgaDll_FindFifoPrivate", "VqFpgaDll_ConfigureFifo2",
    "VqFpgaDll_StartFifo", "VqFpgaDll_StopFifo", "VqFpgaDll_CommitFifoConfiguration",
    "VqFpgaDll_ReleaseFifoElements", "VqFpgaDll_GetPeerToPeerFifoEndpoint", "VqFpgaDll_SetFifoPropertyI32",
    "VqFpgaDll_SetFifoPropertyU32", "VqFpgaDll_SetFifoPropertyI64", "VqFpgaDll_SetFifoPropertyU64",
    "VqFpgaDll_SetFifoPropertyPtr", "VqFpgaDll_GetFifoPropertyI32", "VqFpgaDll_GetFifoPropertyU32",
    "VqFpgaDll_GetFifoPropertyI64", "VqFpgaDll_GetFifoPropertyU64", "VqFpgaDll_GetFifoPropertyPtr",
    "VqFpgaDll_ReadFifoU8", "VqFpgaDll_ReadFifoI16", "VqFpgaDll_ReadFifoU64", "VqFpgaDll_ReadFifoI64",
    "VqFpgaDll_WriteFifoU8", "VqFpgaDll_WriteFifoI16", "VqFpgaDll_WriteFifoU64", "VqFpgaDll_WriteFifoI64",
    "VqFpgaDll_AcquireFifoReadElementsU8", "VqFpgaDll_AcquireFifoReadElementsI16",
    "VqFpgaDll_AcquireFifoReadElementsU64", "VqFpgaDll_AcquireFifoReadElementsI64",
    "VqFpgaDll_AcquireFifoWriteElementsU8", "VqFpgaDll_AcquireFifoWriteElementsI16",
    "VqFpgaDll_AcquireFifoWriteElementsU64", "VqFpgaDll_AcquireFifoWriteElementsI64",
    "VqFpgaDll_ReserveIrqContext", "VqFpgaDll_UnreserveIrqContext", "VqFpgaDll_WaitOnIrqs",
    "VqFpgaDll_AcknowledgeIrqs",
};

// Quantum of a declaration that sets no other, and of a ring configured without a declaration.
constexpr size_t kDefaultDepthQuantum = 8;

// One declared FIFO, kept in tLibrary::declared by number and shared by all sessions; redeclaring
// builds a new one, so its quantum returns to the default.
struct tDeclaredFifo {
  std::string name;
  uint32_t direction;
  uint32_t elementSize;
  size_t depthQuantum = kDefaultDepthQuantum;  // a configure grants whole multiples of it
};

// The declaration's direction and element size are copied in only when the ring is created; depth,
// start state and data belong to one session.
struct tRing {
  uint32_t direction = VQFPGASIM_TARGET_TO_HOST;
  uint32_t elementSize = 1;
  size_t depth = kDefaultDepth;
  bool started = false;
  // CommitFifoConfiguration calls since the last configure; only reported through
  // vqfpgasim_fifoState.
  uint32_t committed = 0;
  // Allocated lazily by at(); configure clears it so the next access sizes it for the new depth.
  std::vector<uint8_t> storage;
  // Element index of the oldest data element in storage.
  size_t head = 0;
  size_t count = 0;     // elements in the FIFO
  size_t acquired = 0;  // elements the host holds
  // Raw 64-bit values set through the SetFifoProperty functions, by property number.
  std::map<uint32_t, uint64_t> properties;

  bool toHost() const { return direction == VQFPGASIM_TARGET_TO_HOST; }
  size_t slots() const { return depth * 2; }
  // Takes an element index, not a byte offset. When the storage doesn't match slots() times
  // elementSize it is reallocated zero-filled, which loses its data; callers keep the index below
  // slots().
  uint8_t* at(size_t element) {
    if (storage.size() != slots() * elementSize) storage.assign(slots() * elementSize, 0);
    return storage.data() + element * elementSize;
  }
  // Moves the data to the front when [head, head + count + extra) would not
  // fit; only while no element is held.
  bool makeRoom(size_t extra) {
    // Example: depth 8 (16 slots), head 10, count 4, nothing held, extra 4: 18 > 16, so the 4
    // elements move to the front, head becomes 0 and 8 <= 16 succeeds. Held elements block the
    // move because acquisitions handed out pointers into storage.
    if (head + count + acquired + extra <= slots()) return true;
    if (acquired != 0) return false;
    std::memmove(at(0), at(head), count * elementSize);
    head = 0;
    return count + extra <= slots();
  }
  void empty() {
    // Storage, depth and the started flag are left as they are.
    head = count = acquired = 0;
  }
};

// Rings by FIFO number, created on demand by tLibrary::ring and destroyed with the session.
struct tSession {
  std::string resource;
  std::map<uint32_t, tRing> rings;
};

struct tIrqContext {
  // Owning session; unreserve and wait refuse a context used with another session, and Close drops
  // a session's contexts.
  uint32_t session;
};

// Entry-point names are the functions' own static texts: a log entry owns no memory.
struct tCall {
  const char* function;
  uint32_t session;
  // The FIFO number for FIFO calls, the interrupt mask for interrupt calls, 0 for the rest.
  uint64_t argument;
};

struct tLibrary {
  std::mutex mutex;
  // Notified after every served body and by the control functions that move data; every waiter
  // re-checks its predicate.
  std::condition_variable changed;
  std::map<uint32_t, tDeclaredFifo> declared;
  std::map<uint32_t, tSession> sessions;
  // Starts at 1 and only grows, so a closed handle is never reused; vqfpgasim_reset leaves it
  // unchanged.
  uint32_t nextSession = 1;
  // Owns each context; the key is the same address that is returned to the caller as the handle.
  std::map<const void*, std::unique_ptr<tIrqContext>> contexts;
  std::vector<tCall> log;
  // Results forced by vqfpgasim_overrideResult, by function name.
  std::map<std::string, int32_t> overrides;
  int32_t openWarning = 0;  // what a successful open returns

  static tLibrary& instance() {
    static tLibrary* const library = new tLibrary();  // never destroyed: late callers find it
    return *library;
  }

  // Null when the session isn't open or the FIFO isn't declared. A returned ring lives until its
  // session closes, its number is redeclared or the library resets, so callers that wait fetch it
  // again after every wake.
  tRing* ring(uint32_t session, uint32_t fifo) {
    const auto open = sessions.find(session);
    const auto declaration = declared.find(fifo);
    if (open == sessions.end() || declaration == declared.end()) return nullptr;
    auto [entry, created] = open->second.rings.try_emplace(fifo);
    // A new ring copies the declared direction and element size; an existing ring keeps its own.
    if (created) {
      entry->second.direction = declaration->second.direction;
      entry->second.elementSize = declaration->second.elementSize;
    }
    return &entry->second;
  }

  // Waits until ready() or the time-out; false when it timed out.
  template <class Ready>
  bool waitFor(std::unique_lock<std::mutex>& lock, uint32_t timeout, Ready ready) {
    // The predicate is checked under the lock before any wait, so a condition already met returns
    // at once; wait_for returns the predicate's last value.
    timeout = vqsim::waitLimitMs(timeout);
    if (timeout == kForever) {
      changed.wait(lock, ready);
      return true;
    }
    return changed.wait_for(lock, std::chrono::milliseconds(timeout), ready);
  }
};

bool knownFunction(const char* name) {
  // Linear search of kFunctions; lets the override calls refuse names that no entry point has.
  for (const char* function : kFunctions) {
    if (std::strcmp(function, name) == 0) return true;
  }
  return false;
}

// Logs the call, then runs body(library, lock) unless the function's result
// is overridden. Everything a body changes wakes the waiters.
// No exception leaves an entry point (see CEntry.h).
template <class Body>
int32_t serve(const char* function, uint32_t session, uint64_t argument, Body&& body) noexcept {
  tLibrary& library = tLibrary::instance();
  return vqsim::guardedEntry(VQFPGASIM_MEMORY_FULL, kInvalid, [&] {
    std::unique_lock lock(library.mutex);
    // Logged before any scripted or overridden result is returned, so every call appears in the
    // log.
    library.log.push_back({function, session, argument});
    int32_t scripted = 0;
    // A scripted result from vqsim_libEnter wins over an override and skips the body.
    if (vqsim_libEnter("VqFpga", function, session, &scripted) == 1) {
      return scripted;
    }
    const auto overridden = library.overrides.find(function);
    if (overridden != library.overrides.end()) {
      return overridden->second;
    }
    const int32_t result = body(library, lock);
    // Only a body that ran wakes waiters; a scripted or overridden call changes nothing.
    library.changed.notify_all();
    return result;
  });
}

// The ring of a transfer of elements of type T in a direction; null when the
// session, the FIFO, the direction or the element size do not fit.
template <class T>
tRing* transferRing(tLibrary& library, uint32_t session, uint32_t fifo, uint32_t direction) {
  tRing* ring = library.ring(session, fifo);
  // The element size must equal sizeof(T), so each typed function works only on FIFOs declared
  // with that element size.
  return ring != nullptr && ring->direction == direction && ring->elementSize == sizeof(T) ? ring : nullptr;
}

// Blocks until count elements are present, then copies and consumes them. A count above the depth
// could never be met and is refused, as is any read while the host holds acquired elements, since
// the head would move under them. A count of 0 succeeds at once, and reading starts the FIFO.
template <class T>
int32_t readFifo(const char* function, uint32_t session, uint32_t fifo, T* data, size_t count, uint32_t timeout,
                 size_t* remaining) {
  return serve(function, session, fifo, [&](tLibrary& library, std::unique_lock<std::mutex>& lock) {
    tRing* ring = transferRing<T>(library, session, fifo, VQFPGASIM_TARGET_TO_HOST);
    if (ring == nullptr || (data == nullptr && count != 0) || ring->acquired != 0 || count > ring->depth) {
      return kInvalid;
    }
    ring->started = true;
    const bool ready = library.waitFor(lock, timeout, [&] {
      // Fetched again on every wake: a close, reset or redeclaration during the wait destroys the
      // ring, and the read then returns kInvalid.
      ring = transferRing<T>(library, session, fifo, VQFPGASIM_TARGET_TO_HOST);
      return ring == nullptr || ring->count >= count;
    });
    if (ring == nullptr) return kInvalid;  // closed meanwhile
    if (!ready) {
      // On time-out nothing is consumed, and remaining tells how many elements are there.
      if (remaining != nullptr) *remaining = ring->count;
      return kTimedOut;
    }
    if (count != 0) std::memcpy(data, ring->at(ring->head), count * sizeof(T));
    ring->head += count;
    ring->count -= count;
    // An emptied ring starts again at the front, which spares a later move.
    if (ring->count == 0) ring->head = 0;
    if (remaining != nullptr) *remaining = ring->count;
    return 0;
  });
}

// The device takes what the host pushed into a host-to-target FIFO that it
// consumes as it arrives (the generation download: see vqsim_gen.h).
void deliverToDevice(tLibrary& library, uint32_t session, uint32_t fifo, tRing& ring) {
  // Target-to-host and empty rings have nothing to deliver.
  if (ring.toHost() || ring.count == 0) return;
  const auto declaration = library.declared.find(fifo);
  const auto open = library.sessions.find(session);
  if (declaration == library.declared.end() || open == library.sessions.end()) return;
  const size_t taken = vqsim_genConsume(open->second.resource.c_str(), declaration->second.name.c_str(),
                                        ring.at(ring.head), ring.count * ring.elementSize);
  // Partial elements taken count as not taken: with 4-byte elements and 10 bytes taken, 2 elements
  // leave the FIFO.
  const size_t elements = taken / ring.elementSize;
  ring.head += elements;
  ring.count -= elements;
  // The head stays put while write room is held, since that room lies right after the data and
  // must not shift.
  if (ring.count == 0 && ring.acquired == 0) ring.head = 0;
}

// Blocks until the FIFO has count free elements and makeRoom can place them right after the data,
// copies them there and offers the data to the device. It refuses the same cases as readFifo, and
// remaining reports the free room, on time-out too.
template <class T>
int32_t writeFifo(const char* function, uint32_t session, uint32_t fifo, const T* data, size_t count,
                  uint32_t timeout, size_t* remaining) {
  return serve(function, session, fifo, [&](tLibrary& library, std::unique_lock<std::mutex>& lock) {
    tRing* ring = transferRing<T>(library, session, fifo, VQFPGASIM_HOST_TO_TARGET);
    if (ring == nullptr || (data == nullptr && count != 0) || ring->acquired != 0 || count > ring->depth) {
      return kInvalid;
    }
    ring->started = true;
    const bool ready = library.waitFor(lock, timeout, [&] {
      ring = transferRing<T>(library, session, fifo, VQFPGASIM_HOST_TO_TARGET);
      // makeRoom may move the data while waiting, even when the wait then times out.
      return ring == nullptr || (ring->depth - ring->count >= count && ring->makeRoom(count));
    });
    if (ring == nullptr) return kInvalid;
    if (!ready) {
      if (remaining != nullptr) *remaining = ring->depth - ring->count;
      return kTimedOut;
    }
    if (count != 0) std::memcpy(ring->at(ring->head + ring->count), data, count * sizeof(T));
    ring->count += count;
    // A FIFO the device consumes may be emptier again by the time remaining is computed.
    deliverToDevice(library, session, fifo, *ring);
    if (remaining != nullptr) *remaining = ring->depth - ring->count;
    return 0;
  });
}

// Read acquisitions hand out elements after those already held; write
// acquisitions hand out free room after the data and the held room.
template <class T>
int32_t acquireElements(const char* function, uint32_t direction, uint32_t session, uint32_t fifo, T** elements,
                        size_t count, uint32_t timeout, size_t* acquired, size_t* remaining) {
  return serve(function, session, fifo, [&](tLibrary& library, std::unique_lock<std::mutex>& lock) {
    tRing* ring = transferRing<T>(library, session, fifo, direction);
    if (ring == nullptr || elements == nullptr || count > ring->depth) {
      return kInvalid;
    }
    ring->started = true;
    // Read side: data not yet held. Write side: room left after the data and the held room.
    // Example: a write ring with depth 8, count 3 and acquired 2 gives 3.
    const auto available = [&] {
      return ring->toHost() ? ring->count - ring->acquired : ring->depth - ring->count - ring->acquired;
    };
    const bool ready = library.waitFor(lock, timeout, [&] {
      ring = transferRing<T>(library, session, fifo, direction);
      // Read acquisitions take data already contiguous after the head; write acquisitions need
      // makeRoom to fit the new room after the data and the held room.
      return ring == nullptr || (available() >= count && (ring->toHost() || ring->makeRoom(count)));
    });
    if (ring == nullptr) return kInvalid;
    if (!ready) {
      if (acquired != nullptr) *acquired = 0;
      // On time-out nothing is acquired, and remaining reports what is available now.
      if (remaining != nullptr) *remaining = available();
      return kTimedOut;
    }
    // A pointer into storage; makeRoom moves nothing while acquired is nonzero, and configure
    // refuses while elements are held.
    const size_t first = ring->toHost() ? ring->head + ring->acquired : ring->head + ring->count + ring->acquired;
    *elements = reinterpret_cast<T*>(ring->at(first));
    ring->acquired += count;
    if (acquired != nullptr) *acquired = count;
    if (remaining != nullptr) *remaining = available();
    return 0;
  });
}

// A FIFO operation that needs only its ring.
template <class Body>
int32_t onRing(const char* function, uint32_t session, uint32_t fifo, Body&& body) {
  // For calls that never wait; a null ring gives kInvalid.
  return serve(function, session, fifo, [&](tLibrary& library, std::unique_lock<std::mutex>&) {
    tRing* ring = library.ring(session, fifo);
    return ring != nullptr ? body(*ring) : kInvalid;
  });
}

int32_t setProperty(const char* function, uint32_t session, uint32_t fifo, uint32_t property, uint64_t value) {
  return onRing(function, session, fifo, [&](tRing& ring) {
    // The acquired-count property is read-only.
    if (property == kAcquiredProperty) return kInvalid;
    ring.properties[property] = value;
    return 0;
  });
}

template <class T>
int32_t getProperty(const char* function, uint32_t session, uint32_t fifo, uint32_t property, T* value) {
  return onRing(function, session, fifo, [&](tRing& ring) {
    if (value == nullptr) return kInvalid;
    // An unset property reads 0, except the acquired-count property, which reads the ring's
    // current held count.
    uint64_t bits = property == kAcquiredProperty ? ring.acquired : 0;
    if (const auto found = ring.properties.find(property); found != ring.properties.end()) bits = found->second;
    // Pointer reads turn the stored bits back into an address; other types narrow them by
    // static_cast, so a value read as U32 keeps its low 32 bits.
    if constexpr (std::is_pointer_v<T>) {
      *value = reinterpret_cast<T>(static_cast<uintptr_t>(bits));
    } else {
      *value = static_cast<T>(bits);
    }
    return 0;
  });
}

// The session's resource name; empty when the session is not open.
std::string resourceOf(tLibrary& library, uint32_t session) {
  const auto open = library.sessions.find(session);
  return open != library.sessions.end() ? open->second.resource : std::string();
}

}  // namespace

extern "C" {

int32_t VqFpgaDll_Open(const char* bitfile, const char*, const char* resource, uint32_t attribute,
                       uint32_t* session) {
  return serve(__func__, 0, 0, [&](tLibrary& library, std::unique_lock<std::mutex>&) {
    if (bitfile == nullptr || resource == nullptr || session == nullptr) return kInvalid;
    // With the bitfile-path attribute the first argument names a file that
    // must be readable; with the contents bit it is the bitfile text.
    if ((attribute & kContentsBit) != 0) {
      // The contents bit is tested first, so with both bits set only a non-empty text is required;
      // with neither bit the bitfile is not checked.
      if (*bitfile == '\0') return kInvalid;
    } else if ((attribute & kPathBit) != 0 && ::access(bitfile, R_OK) != 0) {
      return kNotFound;
    }
    // vqsim_fpgaDeviceExists returns 1 for a known device; -ENOMEM maps to the library's
    // memory-full code and any other value to not found.
    const int32_t exists = vqsim_fpgaDeviceExists(resource);
    if (exists == -ENOMEM) return VQFPGASIM_MEMORY_FULL;  // the simulator could not look
    if (exists != 1) return kNotFound;
    tSession opened;
    opened.resource = resource;
    const uint32_t handle = library.nextSession;
    library.sessions.emplace(handle, std::move(opened));  // nothing kept when this fails
    // Advanced only after the session is stored, so a failed store uses up no handle.
    ++library.nextSession;
    *session = handle;
    // Success returns openWarning, 0 unless a test set a positive warning.
    return library.openWarning;
  });
}

int32_t VqFpgaDll_Close(uint32_t session, uint32_t) {
  return serve(__func__, session, 0, [&](tLibrary& library, std::unique_lock<std::mutex>&) {
    // Erasing the session destroys its rings, and the IRQ contexts reserved on it go too; the
    // second argument is unused.
    if (library.sessions.erase(session) == 0) return kInvalid;
    std::erase_if(library.contexts, [&](const auto& entry) { return entry.second->session == session; });
    return 0;
  });
}

int32_t VqFpgaDll_FindFifoPrivate(uint32_t session, const char* name, uint32_t resourceType, uint32_t* fifo) {
  return serve(__func__, session, 0, [&](tLibrary& library, std::unique_lock<std::mutex>&) {
    if (library.sessions.count(session) == 0 || name == nullptr || fifo == nullptr) return kInvalid;
    // Searched in FIFO-number order, so the lowest-numbered match of name and direction wins;
    // kAnyResource matches either direction.
    for (const auto& [number, declaration] : library.declared) {
      if (declaration.name == name && (resourceType == kAnyResource || resourceType == declaration.direction)) {
        *fifo = number;
        return 0;
      }
    }
    return kNotFound;
  });
}

// The granted depth: the requested one rounded up to whole multiples of the
// FIFO's depth quantum (8 elements unless a test set another), at least one
// quantum. Configuring empties and stops the FIFO.
int32_t VqFpgaDll_ConfigureFifo2(uint32_t session, uint32_t fifo, size_t requestedDepth, size_t* actualDepth) {
  // Example with quantum 8: a request of 0 gives 8, 13 gives (13 + 7) / 8 * 8 = 16, and 16 stays
  // 16. Held elements refuse reconfiguration, and the cap keeps requestedDepth + quantum - 1 and
  // the storage size of 2 * depth * element size below SIZE_MAX.
  return onRing(__func__, session, fifo, [&](tRing& ring) {
    if (ring.acquired != 0 || requestedDepth > (SIZE_MAX >> 8)) return kInvalid;
    // The body only gets the ring, so the declarations are reached through the instance; serve
    // already holds the mutex.
    const auto& declared = tLibrary::instance().declared;  // the library's mutex is held
    const auto declaration = declared.find(fifo);
    const size_t quantum = declaration != declared.end() ? declaration->second.depthQuantum : kDefaultDepthQuantum;
    ring.depth = requestedDepth < quantum ? quantum : (requestedDepth + quantum - 1) / quantum * quantum;
    ring.storage.clear();
    ring.empty();
    ring.started = false;
    ring.committed = 0;
    if (actualDepth != nullptr) *actualDepth = ring.depth;
    return 0;
  });
}

int32_t VqFpgaDll_StartFifo(uint32_t session, uint32_t fifo) {
  return onRing(__func__, session, fifo, [&](tRing& ring) {
    // Only sets the flag; reads, writes and acquisitions set it too.
    ring.started = true;
    return 0;
  });
}

int32_t VqFpgaDll_StopFifo(uint32_t session, uint32_t fifo) {
  return onRing(__func__, session, fifo, [&](tRing& ring) {
    // Discards the data and the held elements; the storage keeps its size.
    ring.started = false;
    ring.empty();
    return 0;
  });
}

int32_t VqFpgaDll_CommitFifoConfiguration(uint32_t session, uint32_t fifo) {
  return onRing(__func__, session, fifo, [&](tRing& ring) {
    // Counted, with no other effect.
    ++ring.committed;
    return 0;
  });
}

int32_t VqFpgaDll_ReleaseFifoElements(uint32_t session, uint32_t fifo, size_t count) {
  return serve(__func__, session, fifo, [&](tLibrary& library, std::unique_lock<std::mutex>&) {
    tRing* found = library.ring(session, fifo);
    if (found == nullptr) return kInvalid;
    tRing& ring = *found;
    // Releasing more than is held is refused.
    if (count > ring.acquired) return kInvalid;
    ring.acquired -= count;
    // Read releases drop the oldest held elements from the data; write releases turn held room
    // into data and offer it to the device.
    if (ring.toHost()) {
      ring.head += count;
      ring.count -= count;
      if (ring.count == 0) ring.head = 0;
    } else {
      ring.count += count;
      deliverToDevice(library, session, fifo, ring);
    }
    return 0;
  });
}

// Endpoints: (session << 16) | 0x8000 | FIFO number.
int32_t VqFpgaDll_GetPeerToPeerFifoEndpoint(uint32_t session, uint32_t fifo, uint32_t* endpoint) {
  // Example: session 2 and FIFO 5 give 0x20000 | 0x8000 | 5 = 0x28005. The ring lookup requires an
  // open session and a declared FIFO.
  return onRing(__func__, session, fifo, [&](tRing&) {
    if (endpoint == nullptr) return kInvalid;
    *endpoint = (session << 16) | 0x8000u | (fifo & 0x7FFFu);
    return 0;
  });
}

int32_t VqFpgaDll_SetFifoPropertyI32(uint32_t session, uint32_t fifo, uint32_t property, int32_t value) {
  // Sign-extended first, so -1 is stored as all ones and reads back as -1 from GetFifoPropertyI32
  // and as 0xFFFFFFFF from the U32 getter.
  return setProperty(__func__, session, fifo, property, static_cast<uint64_t>(static_cast<int64_t>(value)));
}
int32_t VqFpgaDll_SetFifoPropertyU32(uint32_t session, uint32_t fifo, uint32_t property, uint32_t value) {
  return setProperty(__func__, session, fifo, property, value);
}
int32_t VqFpgaDll_SetFifoPropertyI64(uint32_t session, uint32_t fifo, uint32_t property, int64_t value) {
  return setProperty(__func__, session, fifo, property, static_cast<uint64_t>(value));
}
int32_t VqFpgaDll_SetFifoPropertyU64(uint32_t session, uint32_t fifo, uint32_t property, uint64_t value) {
  return setProperty(__func__, session, fifo, property, value);
}
int32_t VqFpgaDll_SetFifoPropertyPtr(uint32_t session, uint32_t fifo, uint32_t property, void* value) {
  return setProperty(__func__, session, fifo, property, reinterpret_cast<uintptr_t>(value));
}
int32_t VqFpgaDll_GetFifoPropertyI32(uint32_t session, uint32_t fifo, uint32_t property, int32_t* value) {
  return getProperty(__func__, session, fifo, property, value);
}
int32_t VqFpgaDll_GetFifoPropertyU32(uint32_t session, uint32_t fifo, uint32_t property, uint32_t* value) {
  return getProperty(__func__, session, fifo, property, value);
}
int32_t VqFpgaDll_GetFifoPropertyI64(uint32_t session, uint32_t fifo, uint32_t property, int64_t* value) {
  return getProperty(__func__, session, fifo, property, value);
}
int32_t VqFpgaDll_GetFifoPropertyU64(uint32_t session, uint32_t fifo, uint32_t property, uint64_t* value) {
  return getProperty(__func__, session, fifo, property, value);
}
int32_t VqFpgaDll_GetFifoPropertyPtr(uint32_t session, uint32_t fifo, uint32_t property, void** value) {
  return getProperty(__func__, session, fifo, property, value);
}

// The typed families, one row per element type.
#define VQFPGA_TYPED_FUNCTIONS(Suffix, Type)                                                                    \
  int32_t VqFpgaDll_ReadFifo##Suffix(uint32_t session, uint32_t fifo, Type* data, size_t count,                 \
                                     uint32_t timeout, size_t* remaining) {                                     \
    return readFifo(__func__, session, fifo, data, count, timeout, remaining);                                  \
  }                                                                                                             \
  int32_t VqFpgaDll_WriteFifo##Suffix(uint32_t session, uint32_t fifo, const Type* data, size_t count,          \
                                      uint32_t timeout, size_t* remaining) {                                    \
    return writeFifo(__func__, session, fifo, data, count, timeout, remaining);                                 \
  }                                                                                                             \
  int32_t VqFpgaDll_AcquireFifoReadElements##Suffix(uint32_t session, uint32_t fifo, Type** elements,           \
                                                    size_t count, uint32_t timeout, size_t* acquired,           \
                                                    size_t* remaining) {                                        \
    return acquireElements(__func__, VQFPGASIM_TARGET_TO_HOST, session, fifo, elements, count, timeout,         \
                           acquired, remaining);                                                                \
  }                                                                                                             \
  int32_t VqFpgaDll_AcquireFifoWriteElements##Suffix(uint32_t session, uint32_t fifo, Type** elements,          \
                                                     size_t count, uint32_t timeout, size_t* acquired,          \
                                                     size_t* remaining) {                                       \
    return acquireElements(__func__, VQFPGASIM_HOST_TO_TARGET, session, fifo, elements, count, timeout,         \
                           acquired, remaining);                                                                \
  }

// Four families, for 1-, 2- and 8-byte elements; each works only on FIFOs whose declared element
// size matches its type.
VQFPGA_TYPED_FUNCTIONS(U8, uint8_t)
VQFPGA_TYPED_FUNCTIONS(I16, int16_t)
VQFPGA_TYPED_FUNCTIONS(U64, uint64_t)
VQFPGA_TYPED_FUNCTIONS(I64, int64_t)
#undef VQFPGA_TYPED_FUNCTIONS

int32_t VqFpgaDll_ReserveIrqContext(uint32_t session, VqFpgaDll_IrqContext* context) {
  return serve(__func__, session, 0, [&](tLibrary& library, std::unique_lock<std::mutex>&) {
    // The handle is the context's address; the map owns the context until unreserve, close or
    // reset.
    if (library.sessions.count(session) == 0 || context == nullptr) return kInvalid;
    auto created = std::make_unique<tIrqContext>(tIrqContext{session});
    *context = created.get();
    library.contexts[created.get()] = std::move(created);
    return 0;
  });
}

int32_t VqFpgaDll_UnreserveIrqContext(uint32_t session, VqFpgaDll_IrqContext context) {
  return serve(__func__, session, 0, [&](tLibrary& library, std::unique_lock<std::mutex>&) {
    const auto found = library.contexts.find(context);
    // Only the reserving session may release a context.
    if (found == library.contexts.end() || found->second->session != session) return kInvalid;
    library.contexts.erase(found);
    return 0;
  });
}

// Waits on the device's interrupt lines, outside the library's lock.
int32_t VqFpgaDll_WaitOnIrqs(uint32_t session, VqFpgaDll_IrqContext context, uint32_t irqs, uint32_t timeout,
                             uint32_t* irqsAsserted, uint8_t* timedOut) {
  return serve(__func__, session, irqs, [&](tLibrary& library, std::unique_lock<std::mutex>& lock) {
    const auto found = library.contexts.find(context);
    // A context can belong only to an open session, since Close drops its contexts, so the
    // resource found below is that session's.
    if (found == library.contexts.end() || found->second->session != session) return kInvalid;
    // Copied before unlocking, because the session can close during the wait.
    const std::string resource = resourceOf(library, session);
    // Unlocked so other calls, acknowledgement among them, proceed during the wait; the lock is
    // taken again because serve notifies and unlocks through it afterwards.
    lock.unlock();
    const int32_t result = vqsim_fpgaWaitOnIrqs(resource.c_str(), irqs, timeout, irqsAsserted, timedOut);
    lock.lock();
    // Any nonzero simulator result becomes kInvalid.
    return result == 0 ? 0 : kInvalid;
  });
}

int32_t VqFpgaDll_AcknowledgeIrqs(uint32_t session, uint32_t irqs) {
  return serve(__func__, session, irqs, [&](tLibrary& library, std::unique_lock<std::mutex>&) {
    const std::string resource = resourceOf(library, session);
    // Needs an open session but no IRQ context.
    if (resource.empty()) return kInvalid;
    return vqsim_fpgaAcknowledgeIrqs(resource.c_str(), irqs) == 0 ? 0 : kInvalid;
  });
}

// The simulated acquisition writes its status and fetch FIFOs through here.
const bool gAcquisitionWriter = (vqsim_acqSetFifoWriter(&vqfpgasim_targetWriteNamed), true);
// vqsim_reset() resets this stand-in too.
const bool gResetWithSimulator = (vqsim_libOnReset([] { (void)vqfpgasim_reset(); }), true);
// Registered during static initialization; the comma expression makes the call part of
// initializing a constant.
const bool gAcquisitionDeclarer = (vqsim_acqSetFifoDeclarer(&vqfpgasim_declareFifo), true);
// The simulated generation declares its download FIFO through here.
const bool gGenerationDeclarer = (vqsim_genSetFifoDeclarer(&vqfpgasim_declareFifo), true);

// ---------------------------------------------------------------- control side

extern "C++" {  // a C++ helper inside the C entry points
namespace {

// The rings of the FIFO of that name and direction in every session open on
// the device.
std::vector<tRing*> namedRings(tLibrary& library, const char* resourceName, const char* fifoName,
                               uint32_t direction) {
  // Every declared number with that name and direction, crossed with every session on the
  // resource; library.ring creates any missing ring, so the list holds no null pointers and
  // includes sessions that never used the FIFO.
  std::vector<tRing*> rings;
  for (const auto& [number, declaration] : library.declared) {
    if (declaration.name != fifoName || declaration.direction != direction) continue;
    for (const auto& [handle, session] : library.sessions) {
      if (session.resource == resourceName) rings.push_back(library.ring(handle, number));
    }
  }
  return rings;
}

}  // namespace
}  // extern "C++"

int32_t vqsim_fifoDeclare(const char* name, uint32_t number, uint32_t direction, uint32_t elementSize) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    // The direction constants of the two headers must agree, since the value is passed on
    // unchanged.
    static_assert(VQSIM_FIFO_TARGET_TO_HOST == VQFPGASIM_TARGET_TO_HOST &&
                  VQSIM_FIFO_HOST_TO_TARGET == VQFPGASIM_HOST_TO_TARGET);
    return vqfpgasim_declareFifo(name, number, direction, elementSize);
  });
}

int32_t vqsim_fifoSetDepthQuantum(const char* fifoName, uint32_t quantum) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    // Applies to every declared FIFO with that name, taking effect at its next configure; quanta
    // from 1 to 2^20 are accepted, and redeclaring the FIFO restores the default.
    if (fifoName == nullptr || quantum == 0 || quantum > (1u << 20)) return -EINVAL;
    tLibrary& library = tLibrary::instance();
    std::lock_guard lock(library.mutex);
    bool found = false;
    for (auto& [number, declaration] : library.declared) {
      if (declaration.name == fifoName) {
        declaration.depthQuantum = quantum;
        found = true;
      }
    }
    return found ? 0 : -ENOENT;
  });
}

int32_t vqsim_fifoPush(const char* resourceName, const char* fifoName, const void* elements, size_t count,
                       uint32_t timeoutMs) {
  // Feeds the same elements to the target-to-host FIFO of that name in every session on the
  // resource, all or none: it waits until each ring has room for the whole count.
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (resourceName == nullptr || fifoName == nullptr || (elements == nullptr && count != 0)) return -EINVAL;
    tLibrary& library = tLibrary::instance();
    std::unique_lock lock(library.mutex);
    const auto rings = [&] { return namedRings(library, resourceName, fifoName, VQFPGASIM_TARGET_TO_HOST); };
    const bool ready = library.waitFor(lock, timeoutMs, [&] {
      const auto targets = rings();
      // With no matching ring all_of is true, so the wait ends at once and the call returns
      // -ENOENT.
      return std::all_of(targets.begin(), targets.end(), [&](tRing* ring) {
        return ring->depth - ring->count >= count && ring->makeRoom(count);
      });
    });
    const auto targets = rings();
    if (targets.empty()) return -ENOENT;
    if (!ready) return -ETIMEDOUT;
    for (tRing* ring : targets) {
      // Each ring copies count elements of its own element size from the same buffer.
      if (count != 0) std::memcpy(ring->at(ring->head + ring->count), elements, count * ring->elementSize);
      ring->count += count;
    }
    // Not served through serve, so waiters are woken here.
    library.changed.notify_all();
    return 0;
  });
}

int32_t vqsim_fifoTake(const char* resourceName, const char* fifoName, void* elements, size_t count,
                       uint32_t timeoutMs, size_t* taken) {
  // Drains the host-to-target FIFO of that name in the first matching session, lowest FIFO number
  // first and then lowest session handle.
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    // Zeroed first, so every failure reports nothing taken.
    if (taken != nullptr) *taken = 0;
    if (resourceName == nullptr || fifoName == nullptr || (elements == nullptr && count != 0)) return -EINVAL;
    tLibrary& library = tLibrary::instance();
    std::unique_lock lock(library.mutex);
    const auto source = [&]() -> tRing* {
      const auto rings = namedRings(library, resourceName, fifoName, VQFPGASIM_HOST_TO_TARGET);
      return rings.empty() ? nullptr : rings.front();
    };
    const bool ready = library.waitFor(lock, timeoutMs, [&] {
      tRing* ring = source();
      return ring == nullptr || ring->count >= count;
    });
    tRing* ring = source();
    if (ring == nullptr) return -ENOENT;
    // On time-out whatever is there is still taken: asking for 10 with 4 present copies 4, sets
    // *taken to 4 and returns -ETIMEDOUT.
    const size_t took = std::min(count, ring->count);
    if (took != 0) std::memcpy(elements, ring->at(ring->head), took * ring->elementSize);
    ring->head += took;
    ring->count -= took;
    if (ring->count == 0 && ring->acquired == 0) ring->head = 0;
    if (taken != nullptr) *taken = took;
    library.changed.notify_all();
    return ready ? 0 : -ETIMEDOUT;
  });
}

int32_t vqfpgasim_reset(void) {
  // Clears declarations, sessions, contexts, the log, overrides and the open warning, but not
  // nextSession; the wake lets blocked calls find their rings gone.
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    tLibrary& library = tLibrary::instance();
    std::lock_guard lock(library.mutex);
    library.declared.clear();
    library.sessions.clear();
    library.contexts.clear();
    library.log.clear();
    library.overrides.clear();
    library.openWarning = 0;
    library.changed.notify_all();
    return 0;
  });
}

int32_t vqfpgasim_declareFifo(const char* name, uint32_t number, uint32_t direction, uint32_t elementSize) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    // Element sizes must be 1, 2, 4 or 8, and no direction above VQFPGASIM_HOST_TO_TARGET is
    // accepted.
    if (name == nullptr || direction > VQFPGASIM_HOST_TO_TARGET ||
        (elementSize != 1 && elementSize != 2 && elementSize != 4 && elementSize != 8)) {
      return -EINVAL;
    }
    tLibrary& library = tLibrary::instance();
    std::lock_guard lock(library.mutex);
    // Replaces any declaration of the number, resetting its quantum to the default.
    library.declared[number] = {name, direction, elementSize};
    for (auto& [handle, session] : library.sessions) {
      // Existing rings of the number are destroyed in every session, so the next use creates one
      // with the new direction and element size and the default depth.
      session.rings.erase(number);
    }
    return 0;
  });
}

int32_t vqfpgasim_targetWrite(uint32_t session, uint32_t fifo, const void* bytes, size_t size) {
  // Device-side push into one target-to-host FIFO without waiting. Size must be whole elements: 6
  // bytes of 2-byte elements are 3 elements, 5 bytes are refused; too little room gives -ENOBUFS
  // and writes nothing.
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    tLibrary& library = tLibrary::instance();
    std::lock_guard lock(library.mutex);
    tRing* ring = library.ring(session, fifo);
    if (ring == nullptr || !ring->toHost() || (bytes == nullptr && size != 0) || size % ring->elementSize != 0) {
      return -EINVAL;
    }
    const size_t count = size / ring->elementSize;
    if (ring->depth - ring->count < count || !ring->makeRoom(count)) {
      return -ENOBUFS;
    }
    if (size != 0) std::memcpy(ring->at(ring->head + ring->count), bytes, size);
    ring->count += count;
    library.changed.notify_all();
    return 0;
  });
}

int32_t vqfpgasim_targetWriteNamed(const char* resourceName, const char* fifoName, const void* bytes, size_t size) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (resourceName == nullptr || fifoName == nullptr) return -EINVAL;
    std::vector<std::pair<uint32_t, uint32_t>> targets;
    {
      tLibrary& library = tLibrary::instance();
      std::lock_guard lock(library.mutex);
      for (const auto& [number, declaration] : library.declared) {
        // Matches by name only; host-to-target FIFOs of that name fail in vqfpgasim_targetWrite
        // with -EINVAL.
        if (declaration.name != fifoName) continue;
        for (const auto& [handle, session] : library.sessions) {
          if (session.resource == resourceName) targets.emplace_back(handle, number);
        }
      }
    }
    int32_t result = targets.empty() ? -ENOENT : 0;
    // Targets were collected under the lock and are written after it is released, because
    // vqfpgasim_targetWrite takes the same mutex, which is not recursive.
    for (const auto& [handle, number] : targets) {
      const int32_t written = vqfpgasim_targetWrite(handle, number, bytes, size);
      // Every target is tried; the result is the last failure, or 0.
      if (written != 0) result = written;
    }
    return result;
  });
}

int32_t vqfpgasim_targetRead(uint32_t session, uint32_t fifo, void* bytes, size_t capacity, size_t* size) {
  // Device-side drain of a host-to-target FIFO without waiting: it takes as many whole elements as
  // capacity holds, possibly none. Example: capacity 7 with 4-byte elements takes at most 1, and
  // *size is in bytes.
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    tLibrary& library = tLibrary::instance();
    std::lock_guard lock(library.mutex);
    tRing* ring = library.ring(session, fifo);
    if (ring == nullptr || ring->toHost() || (bytes == nullptr && capacity != 0)) {
      return -EINVAL;
    }
    const size_t count = std::min(capacity / ring->elementSize, ring->count);
    if (count != 0) std::memcpy(bytes, ring->at(ring->head), count * ring->elementSize);
    ring->head += count;
    ring->count -= count;
    if (ring->count == 0 && ring->acquired == 0) ring->head = 0;
    if (size != nullptr) *size = count * ring->elementSize;
    library.changed.notify_all();
    return 0;
  });
}

int32_t vqfpgasim_fifoState(uint32_t session, uint32_t fifo, vqfpgasim_FifoState* state) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    tLibrary& library = tLibrary::instance();
    std::lock_guard lock(library.mutex);
    // For host-to-target rings held room counts as occupied, so occupancy is data plus held room;
    // for target-to-host rings held elements are still within count.
    tRing* ring = library.ring(session, fifo);
    if (ring == nullptr || state == nullptr) {
      return -EINVAL;
    }
    *state = {ring->depth, ring->count + (ring->toHost() ? 0 : ring->acquired), ring->acquired,
              ring->started ? 1u : 0u, ring->committed};
    return 0;
  });
}

size_t vqfpgasim_openSessionCount(void) {
  // guardedEntry gives 0 when an exception escapes.
  return vqsim::guardedEntry<size_t>(0, 0, [&]() -> size_t {
    tLibrary& library = tLibrary::instance();
    std::lock_guard lock(library.mutex);
    return library.sessions.size();
  });
}

size_t vqfpgasim_irqContextCount(void) {
  return vqsim::guardedEntry<size_t>(0, 0, [&]() -> size_t {
    tLibrary& library = tLibrary::instance();
    std::lock_guard lock(library.mutex);
    return library.contexts.size();
  });
}

size_t vqfpgasim_callLogSize(void) {
  return vqsim::guardedEntry<size_t>(0, 0, [&]() -> size_t {
    tLibrary& library = tLibrary::instance();
    std::lock_guard lock(library.mutex);
    return library.log.size();
  });
}

int32_t vqfpgasim_callLogEntry(size_t index, char* function, size_t capacity, uint32_t* session,
                               uint64_t* argument) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    tLibrary& library = tLibrary::instance();
    std::lock_guard lock(library.mutex);
    // An index past the end of the log gives -ERANGE.
    if (index >= library.log.size()) {
      return -ERANGE;
    }
    const tCall& call = library.log[index];
    if (function != nullptr) {
      const size_t length = std::strlen(call.function);
      // The name is copied with its terminator, so capacity must exceed its length; a null
      // function skips it.
      if (length + 1 > capacity) return -ENOBUFS;
      std::memcpy(function, call.function, length + 1);
    }
    if (session != nullptr) *session = call.session;
    if (argument != nullptr) *argument = call.argument;
    return 0;
  });
}

int32_t vqfpgasim_clearCallLog(void) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    tLibrary& library = tLibrary::instance();
    std::lock_guard lock(library.mutex);
    // Only the log is cleared; overrides and sessions stay.
    library.log.clear();
    return 0;
  });
}

int32_t vqfpgasim_overrideResult(const char* function, int32_t result) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    // Only names in kFunctions are accepted; the forced result holds until restoreResult or reset,
    // and calls are still logged.
    if (function == nullptr || !knownFunction(function)) {
      return -EINVAL;
    }
    tLibrary& library = tLibrary::instance();
    std::lock_guard lock(library.mutex);
    library.overrides[function] = result;
    return 0;
  });
}

int32_t vqfpgasim_openWarning(int32_t warning) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    // Negative warnings are refused, so a successful open never returns a negative code.
    if (warning < 0) {
      return -EINVAL;
    }
    tLibrary& library = tLibrary::instance();
    std::lock_guard lock(library.mutex);
    library.openWarning = warning;
    return 0;
  });
}

int32_t vqfpgasim_restoreResult(const char* function) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (function == nullptr || !knownFunction(function)) {
      return -EINVAL;
    }
    tLibrary& library = tLibrary::instance();
    std::lock_guard lock(library.mutex);
    // Removing a name that has no override is not an error.
    library.overrides.erase(function);
    return 0;
  });
}

}  // extern "C"
