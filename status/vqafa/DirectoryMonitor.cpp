/*
 * Wraps one DirectoryMonitorImpl that watches a single path and turns each error status it reports
 * into a thrown vqerr::Exception; interrupt takes no status and never throws.
 */
#include "status/errors/Exception.h"
#include "status/vqafa/DirectoryMonitor.h"

namespace vqafa {
namespace {

void throwIfError(vqerr::Status& status) {
  if (!status.isError()) return;
  vqerr::Exception error;
  error.status.mergeMove(status);
  throw vqerr::Exception(error);
}

}  // namespace

DirectoryMonitor::DirectoryMonitor(const char* path) : DirectoryMonitor(path, vqerr::Status()) {}

// The path's address serves as a one-element path array, and a construction failure left in status
// is thrown at once.
DirectoryMonitor::DirectoryMonitor(const char* path, vqerr::Status&& status) : impl_(&path, 1, &status) {
  throwIfError(status);
}

DirectoryMonitor::~DirectoryMonitor() = default;

bool DirectoryMonitor::waitForChange(int32_t* changedIndex) {
  vqerr::Status status;
  const bool changed = impl_.waitForever(changedIndex, &status);
  throwIfError(status);
  return changed;
}

void DirectoryMonitor::interrupt() noexcept { impl_.wakeUp(); }

}  // namespace vqafa
