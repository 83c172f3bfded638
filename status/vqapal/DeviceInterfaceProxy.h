// The kernel transport: one open device file of the driver and the six
// operations on it (kernel call, read, write, map, unmap, close). Every kernel
// proxy class derives from tDeviceInterfaceProxy; the request sub-interfaces
// share it through the virtual base iInterfaceProxy.
//
// Nothing here throws. Every operation that takes a status does nothing when
// the status already holds an error, and reports an operating-system failure
// as the platform errno table's code (ErrnoStatus.h).
#pragma once
#include <cstddef>
#include <cstdint>

#include "status/vqapal/tStatus.h"

namespace sdihal::nVQAPAL000 {

// The call descriptor handed to the driver with every kernel request.
struct tIoctlDescriptor {
  uint64_t inputAddress;
  uint64_t outputAddress;
  uint32_t inputSize;
  uint32_t outputSize;
  uint32_t bytesReturned;
  uint32_t reserved;
};
static_assert(sizeof(tIoctlDescriptor) == 32);
static_assert(offsetof(tIoctlDescriptor, outputAddress) == 8);
static_assert(offsetof(tIoctlDescriptor, inputSize) == 16);
static_assert(offsetof(tIoctlDescriptor, outputSize) == 20);
static_assert(offsetof(tIoctlDescriptor, bytesReturned) == 24);
static_assert(offsetof(tIoctlDescriptor, reserved) == 28);

// A mapped driver region; address is null when nothing is mapped.
struct tMappedRegion {
  void* address = nullptr;
  uint64_t length = 0;
};

// map() access value that asks for a writable mapping; any other is read-only.
inline constexpr int kMapReadWrite = 1;

class iInterfaceProxy {
 public:
  virtual ~iInterfaceProxy() = default;
  virtual void close() = 0;
  virtual uint32_t call(uint32_t requestCode, void* input, uint32_t inputSize, void* output, uint32_t outputSize,
                        nVQAPALS100::tStatus& status) = 0;
  virtual int32_t read(void* buffer, uint64_t size, nVQAPALS100::tStatus& status) = 0;
  virtual int32_t write(const void* data, uint64_t size, nVQAPALS100::tStatus& status) = 0;
  virtual void* map(uint32_t region, uint64_t length, int access, tMappedRegion& mapped,
                    nVQAPALS100::tStatus& status) = 0;
  virtual void unmap(tMappedRegion& mapped) = 0;

 protected:
  iInterfaceProxy() = default;
  iInterfaceProxy(const iInterfaceProxy&) = default;
  iInterfaceProxy& operator=(const iInterfaceProxy&) = default;
};

class tDeviceInterfaceProxy : public virtual iInterfaceProxy {
 public:
  tDeviceInterfaceProxy() noexcept = default;
  ~tDeviceInterfaceProxy() override;
  tDeviceInterfaceProxy(const tDeviceInterfaceProxy&) = delete;
  tDeviceInterfaceProxy& operator=(const tDeviceInterfaceProxy&) = delete;

  void close() override;
  uint32_t call(uint32_t requestCode, void* input, uint32_t inputSize, void* output, uint32_t outputSize,
                nVQAPALS100::tStatus& status) override;
  int32_t read(void* buffer, uint64_t size, nVQAPALS100::tStatus& status) override;
  int32_t write(const void* data, uint64_t size, nVQAPALS100::tStatus& status) override;
  void* map(uint32_t region, uint64_t length, int access, tMappedRegion& mapped,
            nVQAPALS100::tStatus& status) override;
  void unmap(tMappedRegion& mapped) override;

  virtual bool isOpen() const;
  virtual void openInterface(const char* path, nVQAPALS100::tStatus& status);
  // Opens the device file read-write, close-on-exec. Owners open a closed
  // proxy only: a descriptor already held is not closed here.
  virtual void open(const char* path, nVQAPALS100::tStatus& status);

  // The open descriptor, -1 when closed (for the notification registration).
  int32_t descriptor() const noexcept { return fd; }

 private:
  int32_t fd = -1;
};

}  // namespace sdihal::nVQAPAL000
