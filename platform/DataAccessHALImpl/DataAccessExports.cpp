// The exported da_ family: the pointers each function needs, then the
// handle, then one call on the data-access session; failures are merged
// into the caller's status.
#include <cstring>
#include <utility>

#include "status/errors/HandleConverters.h"
#include "platform/DataAccessHALImpl/DataAccessInterfaces.h"
#include "platform/DataAccessHALImpl/PlatformErrors.h"
#include "status/errors/Boundary.h"
#include "vq8217hal_da.h"

namespace dataaccesshal {

namespace {

// Only for out-parameters the call always writes; optional buffers are left to the session or
// accessor, where null asks for a size.
void require(const void* pointer) {
  if (pointer == nullptr) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
}

DataAccessHALInterface& session(void* handle) { return *vq8217hal::daSessionFromHandle(handle); }

template <class Call>
void guarded(vq8217hal_Status* status, Call&& call) {
  // Any error thrown inside the call is caught at this boundary and merged into the caller's
  // status instead of crossing the C interface.
  vqerr::boundary::callStatus(reinterpret_cast<vqerr::Status*>(status), std::forward<Call>(call));
}

}  // namespace

}  // namespace dataaccesshal

using dataaccesshal::guarded;
using dataaccesshal::require;
using dataaccesshal::session;

extern "C" {

VQDA_API void da_open(void* /*reserved*/, void* daSession, void** handle, vq8217hal_Status* status) {
  guarded(status, [&] {
    auto* object = static_cast<dataaccesshal::DataAccessHALInterface*>(daSession);
    // The reserved argument is ignored. The handle only wraps the session object it is given; it
    // does not take it over.
    vq8217hal::storeHandle(handle, vq8217hal::daHandleFromSession(nullptr, object));
  });
}

VQDA_API void da_close(void* handle) {
  // There is no status to report into, so the close runs quietly.
  vqerr::boundary::callQuietly([&] { vq8217hal::daCloseHandle(handle); });
}

VQDA_API void da_getAccessors(void* handle, uint64_t* indices, uint64_t* count, vq8217hal_Status* status) {
  guarded(status, [&] {
    require(count);
    session(handle).getAccessors(indices, count);
  });
}

VQDA_API void da_getAccessorDescriptor(void* handle, uint64_t accessor, int32_t* type, char* name, uint64_t* length,
                                       vq8217hal_Status* status) {
  guarded(status, [&] {
    // Only length is always needed: a null name asks for the length, and type is then optional.
    require(length);
    dataaccesshal::AccessorDescriptor descriptor;
    session(handle).getAccessorDescriptor(accessor, descriptor);
    const uint64_t needed = descriptor.name.size() + 1;
    if (name != nullptr) {
      require(type);
      // A buffer that is too small throws before *length is written, so the caller keeps its own
      // capacity. Example: the name "Common" needs 7 bytes with its NUL, and a length of 6 is
      // refused.
      if (*length < needed) {
        VQ_DA_THROW_SECTION(kErrorBufferTooSmallForString);
      }
      std::memcpy(name, descriptor.name.c_str(), needed);
    }
    *length = needed;
    // Type is written after the name and length have succeeded.
    if (type != nullptr) {
      *type = descriptor.type;
    }
  });
}

VQDA_API void da_getPartitionList(void* handle, uint64_t accessor, uint32_t* ids, uint64_t* count,
                                  vq8217hal_Status* status) {
  guarded(status, [&] {
    require(count);
    // A null ids array asks only for the count.
    session(handle).getPartitionList(accessor, ids, count);
  });
}

VQDA_API void da_getPartitionPath(void* handle, uint64_t accessor, uint32_t partition, char* path, uint64_t* length,
                                  vq8217hal_Status* status) {
  guarded(status, [&] {
    require(length);
    session(handle).getPartitionPath(accessor, partition, path, length);
  });
}

VQDA_API void da_readPartition(void* handle, uint64_t accessor, uint32_t partition, void* buffer, uint64_t* size,
                               uint32_t* sequence, vq8217hal_Status* status) {
  guarded(status, [&] {
    // Buffer may be null, to ask for the size; size and sequence are always written.
    require(sequence);
    require(size);
    session(handle).readPartition(accessor, partition, buffer, size, sequence);
  });
}

VQDA_API void da_writePartition(void* handle, uint64_t accessor, uint32_t partition, bool hardCopy, const void* data,
                                uint64_t size, uint32_t* sequence, vq8217hal_Status* status) {
  guarded(status, [&] {
    require(sequence);
    // Data is not checked here; the file accessor requires it only when size is not 0.
    session(handle).writePartition(accessor, partition, hardCopy, data, size, sequence);
  });
}

VQDA_API void da_flushPartition(void* handle, uint64_t accessor, uint32_t partition, vq8217hal_Status* status) {
  // Flush has no out-parameters to check.
  guarded(status, [&] { session(handle).flushPartition(accessor, partition); });
}

VQDA_API void da_deletePartition(void* handle, uint64_t accessor, uint32_t partition, uint32_t* sequence,
                                 vq8217hal_Status* status) {
  guarded(status, [&] {
    // Sequence receives the number that marks the deletion.
    require(sequence);
    session(handle).deletePartition(accessor, partition, sequence);
  });
}

}  // extern "C"
