/*
 * Supplies the Linux platform port, where each entry forwards to the libc or system call of the
 * same name. It chooses once per process between that port and a simulated port found through a
 * weak symbol. platformPort() caches the choice in a function-local static, and a namespace-scope
 * reference forces that first call during static initialisation. systemPath() puts the chosen
 * port's root in front of fixed paths.
 */
#include "status/vqapal/PlatformPort.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "status/vqapal/trace.h"

namespace sdihal::nVQAPAL000 {

namespace {

int linuxOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int linuxClose(int fd) { return ::close(fd); }
int linuxIoctl(int fd, unsigned long request, void* argument) { return ::ioctl(fd, request, argument); }
ssize_t linuxRead(int fd, void* buffer, size_t size) { return ::read(fd, buffer, size); }
ssize_t linuxWrite(int fd, const void* data, size_t size) { return ::write(fd, data, size); }
void* linuxMmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  return ::mmap(address, length, protection, flags, fd, offset);
}
int linuxMunmap(void* address, size_t length) { return ::munmap(address, length); }
// On Linux the system root is the real root, so systemPath leaves paths unchanged.
const char* linuxSystemRoot() { return ""; }
int linuxSocket(int domain, int type, int protocol) { return ::socket(domain, type, protocol); }
int linuxBind(int fd, const sockaddr* address, socklen_t length) { return ::bind(fd, address, length); }
int linuxGetsockname(int fd, sockaddr* address, socklen_t* length) { return ::getsockname(fd, address, length); }
int linuxGetsockopt(int fd, int level, int option, void* value, socklen_t* length) {
  return ::getsockopt(fd, level, option, value, length);
}
int linuxSetsockopt(int fd, int level, int option, const void* value, socklen_t length) {
  return ::setsockopt(fd, level, option, value, length);
}
ssize_t linuxRecvmsg(int fd, msghdr* message, int flags) { return ::recvmsg(fd, message, flags); }
DIR* linuxOpenDirectory(const char* path) { return ::opendir(path); }
dirent* linuxReadDirectory(DIR* directory) { return ::readdir(directory); }
int linuxCloseDirectory(DIR* directory) { return ::closedir(directory); }
FILE* linuxOpenFile(const char* path, const char* mode) { return std::fopen(path, mode); }

int linuxMonotonicTime(timespec* now) { return ::clock_gettime(CLOCK_MONOTONIC, now); }
void* linuxSymbol(void* handle, const char* name) { return ::dlsym(handle, name); }
void* linuxLoad(const char* path, int flags) { return ::dlopen(path, flags); }
const char* linuxLoadError() { return ::dlerror(); }
int linuxFtruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
int linuxFsync(int fd) { return ::fsync(fd); }

// The entries are positional and must follow the field order of tPlatformPort. ::nanosleep already
// has the entry's signature, so it is used directly, and structSize records this build's size.
constexpr tPlatformPort kLinuxPort = {
    sizeof(tPlatformPort), "linux",  &linuxOpen,   &linuxClose,       &linuxIoctl,
    &linuxRead,            &linuxWrite, &linuxMmap, &linuxMunmap,     &linuxSystemRoot,
    &linuxSocket,          &linuxBind, &linuxGetsockname, &linuxGetsockopt, &linuxSetsockopt,
    &linuxRecvmsg,         &linuxOpenDirectory, &linuxReadDirectory, &linuxCloseDirectory, &linuxOpenFile,
    &linuxMonotonicTime,   &::nanosleep,
    &linuxSymbol,          &linuxLoad,  &linuxLoadError,   &linuxFtruncate,  &linuxFsync,
};

const tPlatformPort* resolvePort() noexcept {
  // A weak symbol that no loaded library defines has a null address, which selects the Linux port.
  const tPlatformPort* simulated = &vqsim_platformPort;
  if (simulated == nullptr) {
    return &kLinuxPort;
  }
  // A provider built against another layout would have its entries at the wrong offsets, so a size
  // mismatch is traced and that provider is ignored.
  if (simulated->structSize != sizeof(tPlatformPort)) {
    VQ_TRACE(0, "platform port '%s' has size %u, expected %zu; using Linux",
             simulated->name != nullptr ? simulated->name : "?", simulated->structSize, sizeof(tPlatformPort));
    return &kLinuxPort;
  }
  return simulated;
}

// Bound while the library loads, so that the choice is made before any thread runs.
[[maybe_unused]] const tPlatformPort& gBoundAtLoad = platformPort();

}  // namespace

const tPlatformPort& platformPort() noexcept {
  // The static is initialised once, in a thread-safe way, and every later call returns the same
  // port.
  static const tPlatformPort* const port = resolvePort();
  return *port;
}

const tPlatformPort& linuxPlatformPort() noexcept { return kLinuxPort; }

int systemPath(const char* path, char* buffer, size_t capacity) noexcept {
  const int written = std::snprintf(buffer, capacity, "%s%s", platformPort().systemRoot(), path);
  // snprintf returns the length it needed, so a value at or above capacity means the text was cut
  // short: root "" with "/dev/vq" gives 7 and needs a capacity of 8 for the terminator.
  if (written < 0 || static_cast<size_t>(written) >= capacity) {
    if (capacity > 0) {
      buffer[0] = '\0';
    }
    errno = ENAMETOOLONG;
    return -1;
  }
  return written;
}

}  // namespace sdihal::nVQAPAL000
