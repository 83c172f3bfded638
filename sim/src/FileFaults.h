// Faults and holds of the library's operations on stored files (control API
// in include/vqsim_files.h), as the simulated port's file calls meet them.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace vqsim {

// Before an open of a path that is not a simulated device file: waits while
// a hold takes it.
void holdFileOpen(const char* path);
// Before a read or write of a descriptor that is not a simulated device file.
void holdFileTransfer(int fd, bool write);
// A read of a regular file that a read fault takes: true with result set.
bool takeFileReadFault(int fd, void* buffer, size_t size, ssize_t& result);
// A cut or forcing to storage of a regular file that a step fault takes:
// true with errno set (the step is not carried out).
bool takeFileStepFault(int fd, uint32_t step);
// vqsim_reset(): every fault and hold goes; a held operation goes on.
void resetFileFaults() noexcept;

}  // namespace vqsim
