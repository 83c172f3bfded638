#include "fpga/atomicfpxddk/hostmemory/HostBuffer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "fpga/atomicfpxddk/bitfile/KitError.h"
#include "status/errors/codes.h"
#include "status/vqapal/PlatformPort.h"

namespace vqfpx {

namespace detail {
namespace {
int memfdCreateSyscall(const char* name, unsigned int flags) {
  return static_cast<int>(::syscall(SYS_memfd_create, name, flags));
}
}  // namespace
MemfdCreate memfdCreate = &memfdCreateSyscall;
}  // namespace detail

namespace {
constexpr int kMpolPreferred = 1;
constexpr unsigned int kMfdCloexec = 1U;  // MFD_CLOEXEC
constexpr uint64_t kWholeLength = std::numeric_limits<uint64_t>::max();

struct FileCloser {
  int fd;
  ~FileCloser() {
    if (fd >= 0) ::close(fd);
  }
};
}  // namespace

uint64_t getPageSize() noexcept {
  const long size = ::sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<uint64_t>(size) : 4096;
}

int32_t getHighestNumaNode(const char* nodeDirectory) noexcept {
  if (nodeDirectory == nullptr) return -1;
  const int fd = ::open(nodeDirectory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  DIR* directory = ::fdopendir(fd);
  if (directory == nullptr) {
    ::close(fd);
    return -1;
  }
  long highest = -1;
  while (const dirent* entry = ::readdir(directory)) {
    if (std::strncmp(entry->d_name, "node", 4) != 0) continue;
    const long number = std::strtol(entry->d_name + 4, nullptr, 10);
    if (number > highest) highest = number;
  }
  ::closedir(directory);
  return static_cast<int32_t>(highest);
}

int32_t getHighestNumaNode() noexcept {
  char path[PATH_MAX];
  if (sdihal::nVQAPAL000::systemPath("/sys/devices/system/node", path, sizeof path) < 0) return -1;
  return getHighestNumaNode(path);
}

void bindToNumaNode(void* address, uint64_t length, int32_t node) {
  if (node == -1) return;
  constexpr unsigned kBitsPerWord = sizeof(unsigned long) * CHAR_BIT;
  // Any other node goes to the kernel; a negative one as the bit of its
  // unsigned value, which no kernel knows.
  const uint64_t bit = static_cast<uint32_t>(node);
  // The kernel reads one bit less than the count it is given.
  const unsigned long maxNode = static_cast<unsigned long>(bit) + 2;
  // It reads at most a page of mask bits (x86-64 kernels have 4 KiB pages)
  // and refuses a longer count before reading any of it: the mask has room
  // for a page of bits, and only the words it reads are cleared.
  constexpr uint64_t kReadableBits = 4096 * CHAR_BIT;
  unsigned long mask[kReadableBits / kBitsPerWord];
  const uint64_t words = bit < kReadableBits ? bit / kBitsPerWord + 1 : 1;
  std::memset(mask, 0, words * sizeof mask[0]);
  if (bit < kReadableBits) mask[bit / kBitsPerWord] = 1UL << (bit % kBitsPerWord);
  // A node the kernel does not know is its error (-52003), unless it has no
  // NUMA at all.
  if (::syscall(SYS_mbind, address, length, kMpolPreferred, mask, maxNode, 0U) != 0 && errno != ENOSYS) {
    throwError(vqerr::vqapalerr_softwareFaultAPALInternalUseOnly);
  }
}

void* allocatePageAlignedBuffer(uint64_t size, int32_t node) {
  void* buffer = ::valloc(size);
  if (buffer == nullptr) throwError(vqerr::vqapalerr_memoryFull);
  try {
    bindToNumaNode(buffer, size, node);
  } catch (...) {
    std::free(buffer);
    throw;
  }
  return buffer;
}

MirroredRing::MirroredRing(uint64_t ringLength, uint64_t ringMirrorLength, int32_t node)
    : length(ringLength), mirrorLength(ringMirrorLength == kWholeLength ? ringLength : ringMirrorLength) {
  const uint64_t pageSize = getPageSize();
  // A length of 0 fails the reservation below (-52000); one of 2^63 or more
  // fails the file's resize (-52003) before anything is mapped.
  if (length < mirrorLength || length % pageSize != 0) {
    throwError(vqerr::vqapalerr_invalidParameter);
  }

  FileCloser file{detail::memfdCreate("mirroredBuffer", kMfdCloexec)};
  if (file.fd < 0) {
    if (errno != ENOSYS) throwError(vqerr::vqapalerr_softwareFaultAPALInternalUseOnly);
    char name[] = "/tmp/mirrorAllocationXXXXXX";
    file.fd = ::mkostemp(name, O_CLOEXEC);
    if (file.fd < 0) throwError(vqerr::vqapalerr_softwareFaultAPALInternalUseOnly);
    if (::unlink(name) != 0) throwError(vqerr::vqapalerr_softwareFaultAPALInternalUseOnly);
  }
  if (::ftruncate(file.fd, static_cast<off_t>(length)) != 0) {
    throwError(vqerr::vqapalerr_softwareFaultAPALInternalUseOnly);
  }

  const size_t total = static_cast<size_t>(length + mirrorLength);
  void* reservation = ::mmap(nullptr, total, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (reservation == MAP_FAILED) throwError(vqerr::vqapalerr_memoryFull);

  void* base = ::mmap(reservation, static_cast<size_t>(length), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED,
                      file.fd, 0);
  if (base == MAP_FAILED) {
    // The addresses keep the reservation only when it cannot be given back.
    baseAddress = ::munmap(reservation, total) == 0 ? nullptr : reservation;
    throwError(vqerr::vqapalerr_softwareFaultAPALInternalUseOnly);
  }
  baseAddress = base;
  void* mirror = ::mmap(static_cast<char*>(base) + length, static_cast<size_t>(mirrorLength),
                        PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, file.fd, 0);
  if (mirror == MAP_FAILED) {
    if (::munmap(reservation, total) == 0) baseAddress = nullptr;
    throwError(vqerr::vqapalerr_softwareFaultAPALInternalUseOnly);
  }
  mirrorAddress = mirror;
  try {
    bindToNumaNode(baseAddress, length, node);
  } catch (...) {
    ::munmap(baseAddress, total);
    baseAddress = mirrorAddress = nullptr;
    throw;
  }
}

MirroredRing::~MirroredRing() {
  if (baseAddress != nullptr && baseAddress != reinterpret_cast<void*>(~uintptr_t{0})) {
    ::munmap(baseAddress, static_cast<size_t>(length + mirrorLength));
  }
}

void HostBuffer::freeBuffer(void* pointer) noexcept { std::free(pointer); }

void HostBuffer::allocate(uint64_t length, uint64_t mirrorLength, int32_t node) {
  release();
  if (mirrorLength != 0) {
    ring = new MirroredRing(length, mirrorLength, node);
  } else {
    plainBuffer = allocatePageAlignedBuffer(length, node);
  }
}

void HostBuffer::release() noexcept {
  if (plainBuffer != nullptr) deleter(plainBuffer);
  plainBuffer = nullptr;
  delete ring;
  ring = nullptr;
}

void* HostBuffer::getAddress() const noexcept { return ring != nullptr ? ring->getBaseAddress() : plainBuffer; }

}  // namespace vqfpx
