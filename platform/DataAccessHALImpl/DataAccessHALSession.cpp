/*
 * Dispatches each indexed call to one accessor: accessorAt resolves the index, rejecting one past
 * the table (-52005) or an empty slot (software fault), and the remaining arguments go on
 * unchanged. getAccessors is the only call answered by the session itself. addEmptyItem writes the
 * {"type": "empty"} object that file failures put after their path.
 */
#include "platform/DataAccessHALImpl/DataAccessHALSession.h"

#include <utility>

#include "platform/DataAccessHALImpl/PlatformErrors.h"

namespace dataaccesshal {

DataAccessorInterface::~DataAccessorInterface() = default;
DataAccessHALInterface::~DataAccessHALInterface() = default;

// Works on a copy of the writer: the object is opened and closed at the given cursor, and only the
// copy's cursor moves past it. The caller's writer is left unchanged, so the caller can keep
// chaining on the returned one.
vqerr::ElaborationWriter addEmptyItem(const vqerr::ElaborationWriter& writer) noexcept {
  vqerr::ElaborationWriter next = writer;
  char* cursor = jsontext::addObject(writer.cursor, nullptr, writer.grower);
  cursor = jsontext::addString(cursor, "type", "empty", writer.grower);
  next.cursor = jsontext::leaveObject(cursor);
  return next;
}

// The accessors go in table order.
DataAccessHALSession::~DataAccessHALSession() {
  // Resetting in a loop destroys the accessors from index 0 upward, an order the vector's own
  // destruction does not promise.
  for (auto& accessor : accessors_) {
    accessor.reset();
  }
}

void DataAccessHALSession::addAccessor(std::unique_ptr<DataAccessorInterface> accessor) {
  accessors_.push_back(std::move(accessor));
}

DataAccessorInterface& DataAccessHALSession::accessorAt(uint64_t index) {
  if (index >= accessors_.size()) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  // A slot holding null, from addAccessor given a null pointer, is the session's fault, not the
  // caller's, so it is reported as a software fault.
  if (accessors_[index] == nullptr) {
    VQ_DA_THROW_SECTION(kErrorSoftwareFault);
  }
  return *accessors_[index];
}

// A count below the table size is refused, also 0 with an array: an array
// always comes with its capacity, so nothing is written past it.
void DataAccessHALSession::getAccessors(uint64_t* indices, uint64_t* count) {
  if (count == nullptr) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  const uint64_t n = accessors_.size();
  // With three accessors: count 0 and a null array is a size query and returns 3; count 2 with an
  // array, or count 0 with an array, throws and leaves *count unchanged; count 5 with an array
  // writes 0, 1, 2 and sets *count to 3.
  if (*count < n && (*count != 0 || indices != nullptr)) {
    VQ_DA_THROW(kErrorReadBufferTooSmall);
  }
  *count = n;
  if (indices != nullptr) {
    for (uint64_t i = 0; i < n; ++i) {
      // An accessor's identifier is simply its position, so the list is always 0 to n-1.
      indices[i] = i;
    }
  }
}

void DataAccessHALSession::getAccessorDescriptor(uint64_t accessor, AccessorDescriptor& descriptor) {
  accessorAt(accessor).getDescriptor(descriptor);
}

void DataAccessHALSession::getPartitionList(uint64_t accessor, uint32_t* ids, uint64_t* count) {
  accessorAt(accessor).getPartitionList(ids, count);
}

void DataAccessHALSession::getPartitionPath(uint64_t accessor, uint32_t partition, char* path, uint64_t* length) {
  accessorAt(accessor).getPartitionPath(partition, path, length);
}

void DataAccessHALSession::readPartition(uint64_t accessor, uint32_t partition, void* buffer, uint64_t* size,
                                         uint32_t* sequence) {
  accessorAt(accessor).readPartition(partition, buffer, size, sequence);
}

void DataAccessHALSession::writePartition(uint64_t accessor, uint32_t partition, bool hardCopy, const void* data,
                                          uint64_t size, uint32_t* sequence) {
  accessorAt(accessor).writePartition(partition, hardCopy, data, size, sequence);
}

void DataAccessHALSession::flushPartition(uint64_t accessor, uint32_t partition) {
  accessorAt(accessor).flushPartition(partition);
}

void DataAccessHALSession::deletePartition(uint64_t accessor, uint32_t partition, uint32_t* sequence) {
  accessorAt(accessor).deletePartition(partition, sequence);
}

}  // namespace dataaccesshal
