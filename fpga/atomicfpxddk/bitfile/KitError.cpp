#include "fpga/atomicfpxddk/bitfile/KitError.h"

#include <sys/mman.h>
#include <sys/stat.h>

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
  // Large blocks are filled right away: on huge pages they cost a fraction
  // of the page faults. Small ones come from the heap as they are.
  constexpr size_t kHugePage = size_t{2} << 20;
  if (size < 2 * kHugePage) return std::malloc(size);
  void* block = std::aligned_alloc(kHugePage, (size + kHugePage - 1) / kHugePage * kHugePage);
  if (block != nullptr) static_cast<void>(::madvise(block, size, MADV_HUGEPAGE));
  return block;
}

namespace {
struct FileCloser {
  FILE* file;
  ~FileCloser() {
    if (file != nullptr) std::fclose(file);
  }
};
}  // namespace

const char* readWholeFile(bool isPath, const char* pathOrContents, char** buffer, int32_t errorCode,
                          uint64_t* size) {
  if (!isPath) return pathOrContents;
  if (pathOrContents == nullptr || buffer == nullptr) throwError(errorCode);
  FileCloser file{std::fopen(pathOrContents, "rbe")};
  if (file.file == nullptr) throwError(errorCode);
  // Only a regular file has a size to read (a folder opens, but does not read).
  struct stat info {};
  if (::fstat(::fileno(file.file), &info) != 0 || !S_ISREG(info.st_mode)) throwError(errorCode);
  if (std::fseek(file.file, 0, SEEK_END) != 0) throwError(errorCode);
  const long end = std::ftell(file.file);
  // A directory or a pipe has no usable size; so has a file too large to hold.
  if (end < 0 || static_cast<unsigned long>(end) >= std::numeric_limits<size_t>::max()) throwError(errorCode);
  if (std::fseek(file.file, 0, SEEK_SET) != 0) throwError(errorCode);
  const size_t length = static_cast<size_t>(end);
  char* bytes = static_cast<char*>(allocateLarge(length + 1));
  if (bytes == nullptr) throwError(vqerr::vqapalerr_memoryFull);
  std::free(*buffer);
  *buffer = bytes;
  if (std::fread(bytes, 1, length, file.file) != length) throwError(errorCode);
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
