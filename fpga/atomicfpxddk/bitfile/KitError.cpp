#include "fpga/atomicfpxddk/bitfile/KitError.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "status/errors/Exception.h"

namespace vqfpx {

void throwErrorCode(int64_t code) {
  vqerr::Exception exception;
  exception.status.setCode(static_cast<int32_t>(code));
  throw exception;
}

void throwError(int32_t code) { throwErrorCode(static_cast<int64_t>(code)); }

void* allocateLarge(size_t size) noexcept {
  // Blocks of several megabytes ask for 2 MiB pages over the aligned stretch
  // inside them: a fraction of the page faults when the block is fresh. The
  // block itself comes from malloc as any other, so that the allocator can
  // hand the same memory back, already mapped, to the next large read. Where
  // the system has no huge pages the request fails and changes nothing.
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  void* block = std::malloc(size);
  if (block == nullptr || size < 2 * kHugePage) return block;
  const auto start = reinterpret_cast<uintptr_t>(block);
  const uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (start + size) & ~(kHugePage - 1);
  if (begin < end) static_cast<void>(::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE));
  return block;
}

ReadOnlyFile::ReadOnlyFile(const char* path, int32_t code) : errorCode(code) {
  if (path == nullptr) throwError(errorCode);
  file = std::fopen(path, "rbe");
  if (file == nullptr) throwError(errorCode);
  // A folder opens but never reads, and its end position may be any size
  // (a buffer of that size would be asked for in vain); a file too large to
  // hold has no usable size. Anything else is sized by its end position.
  struct stat info {};
  const bool folder = ::fstat(::fileno(file), &info) == 0 && S_ISDIR(info.st_mode);
  long end = -1;
  if (!folder && std::fseek(file, 0, SEEK_END) == 0) {
    end = std::ftell(file);
  }
  if (end < 0 || static_cast<unsigned long>(end) >= std::numeric_limits<size_t>::max() ||
      std::fseek(file, 0, SEEK_SET) != 0) {
    std::fclose(file);  // the destructor does not run for a constructor that throws
    throwError(errorCode);
  }
  length = static_cast<size_t>(end);
}

ReadOnlyFile::~ReadOnlyFile() { std::fclose(file); }

void ReadOnlyFile::readAt(size_t offset, char* bytes, size_t count) const {
  const int descriptor = ::fileno(file);
  while (count > 0) {
    const ssize_t got = ::pread(descriptor, bytes, count, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throwError(errorCode);
    bytes += got;
    offset += static_cast<size_t>(got);
    count -= static_cast<size_t>(got);
  }
}

const char* readWholeFile(bool isPath, const char* pathOrContents, char** buffer, int32_t errorCode,
                          uint64_t* size) {
  if (!isPath) return pathOrContents;
  if (pathOrContents == nullptr || buffer == nullptr) throwError(errorCode);
  const ReadOnlyFile file(pathOrContents, errorCode);
  const size_t length = file.size();
  char* bytes = static_cast<char*>(allocateLarge(length + 1));
  if (bytes == nullptr) throwError(vqerr::vqapalerr_memoryFull);
  std::free(*buffer);
  *buffer = bytes;
  file.readAt(0, bytes, length);
  bytes[length] = '\0';
  if (size != nullptr) *size = length;
  return bytes;
}

void copyStringToBuffer(const std::string& text, char* buffer, uint32_t bufferSize, int32_t* lengthOut) {
  if (lengthOut != nullptr) *lengthOut = static_cast<int32_t>(text.size());
  if (buffer == nullptr) return;
  if (text.size() >= bufferSize) throwError(kErrorStringBufferTooSmall);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
}

}  // namespace vqfpx
