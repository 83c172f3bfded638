/*
 * Implements the kernel transport over one device file descriptor, reaching the system only
 * through platformPort() so that a simulated platform can stand in. Each operation returns at
 * once, with 0, null or nothing, when the status already holds an error, and records a failure by
 * mapping errno through statusFromErrno. open comes before call, read, write and map; close sets
 * the descriptor back to -1, and the destructor calls close.
 */
#include "status/vqapal/DeviceInterfaceProxy.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "status/errors/codes.h"
#include "status/vqapal/ErrnoStatus.h"
#include "status/vqapal/PlatformPort.h"

// Records the mapped code of the current errno (0 leaves the status alone).
#define VQ_SET_ERRNO_STATUS(status) VQ_SET_STATUS((status), statusFromErrno(errno))

namespace sdihal::nVQAPAL000 {

// The qualified call names this class's close directly; during destruction an override from a
// derived class would not run anyway.
tDeviceInterfaceProxy::~tDeviceInterfaceProxy() { tDeviceInterfaceProxy::close(); }

bool tDeviceInterfaceProxy::isOpen() const { return fd != -1; }

void tDeviceInterfaceProxy::openInterface(const char* path, nVQAPALS100::tStatus& status) { open(path, status); }

void tDeviceInterfaceProxy::open(const char* path, nVQAPALS100::tStatus& status) {
  if (status.isError()) {
    return;
  }
  if (path != nullptr) {
    fd = platformPort().open(path, O_RDWR | O_CLOEXEC, 0);
  } else {
    // open(2) refuses a null path with EFAULT; the C library's open, which
    // is declared to take no null, is not handed one.
    fd = -1;
    errno = EFAULT;
  }
  if (fd == -1) {
    VQ_SET_ERRNO_STATUS(status);
  }
}

void tDeviceInterfaceProxy::close() {
  if (isOpen()) {
    (void)platformPort().close(fd);
    fd = -1;
  }
}

uint32_t tDeviceInterfaceProxy::call(uint32_t requestCode, void* input, uint32_t inputSize, void* output,
                                     uint32_t outputSize, nVQAPALS100::tStatus& status) {
  if (status.isError()) {
    return 0;
  }
  // The driver receives the buffer addresses as 64-bit integers; bytesReturned starts at 0, so a
  // call the driver fails before filling it returns 0.
  tIoctlDescriptor descriptor{reinterpret_cast<uintptr_t>(input), reinterpret_cast<uintptr_t>(output), inputSize,
                              outputSize, 0, 0};
  if (platformPort().ioctl(fd, requestCode, &descriptor) == -1) {
    VQ_SET_ERRNO_STATUS(status);
  }
  return descriptor.bytesReturned;
}

int32_t tDeviceInterfaceProxy::read(void* buffer, uint64_t size, nVQAPALS100::tStatus& status) {
  if (status.isError()) {
    return 0;
  }
  const ssize_t count = platformPort().read(fd, buffer, size);
  // Only -1 counts as a failure; a short count is returned as it is, cast to int32_t.
  if (count == -1) {
    VQ_SET_ERRNO_STATUS(status);
    return -1;
  }
  return static_cast<int32_t>(count);
}

int32_t tDeviceInterfaceProxy::write(const void* data, uint64_t size, nVQAPALS100::tStatus& status) {
  if (status.isError()) {
    return 0;
  }
  const ssize_t count = platformPort().write(fd, data, size);
  if (count == -1) {
    VQ_SET_ERRNO_STATUS(status);
    return -1;
  }
  return static_cast<int32_t>(count);
}

void* tDeviceInterfaceProxy::map(uint32_t region, uint64_t length, int access, tMappedRegion& mapped,
                                 nVQAPALS100::tStatus& status) {
  if (status.isError()) {
    return nullptr;
  }
  const int protection = access == kMapReadWrite ? (PROT_READ | PROT_WRITE) : PROT_READ;
  // The low 16 bits of region choose a page-sized slot of the device: region 0x10003 with
  // 4096-byte pages maps from offset 3 * 4096 = 12288.
  const off_t offset = static_cast<off_t>(region & 0xFFFFu) * static_cast<off_t>(sysconf(_SC_PAGESIZE));
  void* address = platformPort().mmap(nullptr, length, protection, MAP_SHARED, fd, offset);
  if (address == MAP_FAILED) {
    VQ_SET_ERRNO_STATUS(status);
    // Clearing mapped.address makes a later unmap of this region do nothing.
    mapped.address = nullptr;
    return nullptr;
  }
  mapped.address = address;
  mapped.length = length;
  return address;
}

void tDeviceInterfaceProxy::unmap(tMappedRegion& mapped) {
  if (mapped.address != nullptr) {
    (void)platformPort().munmap(mapped.address, mapped.length);
    mapped.address = nullptr;
  }
}

}  // namespace sdihal::nVQAPAL000
