// The platform port: the one table through which the library reaches the
// operating system for everything device-specific.
//
// Device files (open, close, ioctl, read, write, mmap, munmap), the reads
// and writes of the library's stored files with their cutting and forcing to
// storage, the driver's generic-netlink notification socket, and the root below which every fixed
// system path lies ("/proc/driver/vq", "/dev/vq", "/var/lib", "/var/local",
// "/etc/veltrac" ...) all go through it. Every entry behaves like the libc
// call of the same name: -1 (or MAP_FAILED) with errno set on failure.
//
// The port is chosen once per process. When a library that defines
// `vqsim_platformPort` (the simulated platform, libvq8217sim.so) is loaded
// before this code first runs, its table is used; otherwise the Linux table.
// There is no switch besides loading that library.
#pragma once
#include <dirent.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace sdihal::nVQAPAL000 {

struct tPlatformPort {
  // sizeof(tPlatformPort) as the provider was built; a port of another size is ignored.
  uint32_t structSize;
  // "linux" or the provider's name; for diagnostics only.
  const char* name;

  // Device files.
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  int (*ioctl)(int fd, unsigned long request, void* argument);
  ssize_t (*read)(int fd, void* buffer, size_t size);
  ssize_t (*write)(int fd, const void* data, size_t size);
  void* (*mmap)(void* address, size_t length, int protection, int flags, int fd, off_t offset);
  int (*munmap)(void* address, size_t length);

  // Fixed system paths: the folder that stands for "/". The Linux port
  // answers ""; a simulated platform answers its private root (no trailing
  // slash). Build paths with systemPath() below.
  const char* (*systemRoot)();

  // The driver's generic-netlink notification socket. Descriptors made by
  // `socket` are closed through `close` and waited on with plain poll.
  int (*socket)(int domain, int type, int protocol);
  int (*bind)(int fd, const sockaddr* address, socklen_t length);
  int (*getsockname)(int fd, sockaddr* address, socklen_t* length);
  int (*getsockopt)(int fd, int level, int option, void* value, socklen_t* length);
  int (*setsockopt)(int fd, int level, int option, const void* value, socklen_t length);
  ssize_t (*recvmsg)(int fd, msghdr* message, int flags);

  // The driver's tree (device-interface enumeration): listing its folders,
  // as opendir(3), readdir(3) and closedir(3), and opening its files for
  // reading, as fopen(3). The streams are read and closed with stdio.
  DIR* (*openDirectory)(const char* path);
  dirent* (*readDirectory)(DIR* directory);
  int (*closeDirectory)(DIR* directory);
  FILE* (*openFile)(const char* path, const char* mode);

  // The monotonic clock and sleeping on it, for the library's polled
  // hardware waits (as clock_gettime(CLOCK_MONOTONIC) and nanosleep(2)). A
  // simulated platform may run this clock faster than real time.
  int (*monotonicTime)(timespec* now);
  int (*nanosleep)(const timespec* request, timespec* remaining);

  // Looking up an entry point of a run-time-loaded library, as dlsym(3).
  void* (*symbol)(void* handle, const char* name);

  // Loading a library by name or path, as dlopen(3), and the loader's text
  // for the last failure of this thread, as dlerror(3).
  void* (*load)(const char* path, int flags);
  const char* (*loadError)();

  // Stored files: cutting an open file to a length and forcing it to
  // storage, as ftruncate(2) and fsync(2).
  int (*ftruncate)(int fd, off_t length);
  int (*fsync)(int fd);
};

// The port of this process (resolved on first use, which is at load).
const tPlatformPort& platformPort() noexcept;

// The Linux port, whatever the process uses.
const tPlatformPort& linuxPlatformPort() noexcept;

// Writes the platform's location of a fixed system path (absolute, e.g.
// "/dev/vq") into buffer: the system root followed by the path. Returns the
// length written, or -1 with errno ENAMETOOLONG when it does not fit (the
// buffer then holds an empty text when capacity > 0).
int systemPath(const char* path, char* buffer, size_t capacity) noexcept;

}  // namespace sdihal::nVQAPAL000

// Defined by the simulated platform only; weakly bound, so its address is null
// in a process that has not loaded it.
extern "C" __attribute__((weak)) const sdihal::nVQAPAL000::tPlatformPort vqsim_platformPort;
