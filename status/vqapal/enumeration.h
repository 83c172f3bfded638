// Device interface enumeration: the kernel driver lists, under
// "/proc/driver/vq/", one folder per device and below it
// "deviceInterfaces/<interface name>\<instance>" per interface the device
// offers. tDeviceInterfaceIterator walks the interface folders of one kind
// across all devices and reads, for the current one, its device file path,
// the device's bus and device properties, and the device's folder name.
//
// The listing is a snapshot taken by find(); the driver's tree is reached
// through the platform port (its system root, folder listing and file opens).
#pragma once
#include <cstdint>

#include "status/vqapal/containers.h"
#include "status/vqapal/tStatus.h"

namespace sdihal::nVQAPAL000 {

// A device file path as readInterfacePath gives it: the text, NUL-terminated,
// and its length counting the NUL.
struct tInterfacePath {
  char path[256];
  uint64_t length;
};

class tDeviceInterfaceIterator {
 public:
  tDeviceInterfaceIterator() noexcept;
  ~tDeviceInterfaceIterator();
  tDeviceInterfaceIterator(const tDeviceInterfaceIterator&) = delete;
  tDeviceInterfaceIterator& operator=(const tDeviceInterfaceIterator&) = delete;

  // Lists the interface folders named interfaceName + "\" + anything of
  // every device, sorted, as glob(3) of "<driver folder>*/deviceInterfaces/
  // <name>\\*" with GLOB_ONLYDIR would: folders and links to folders only,
  // hidden device folders left out, a folder that cannot be read left out.
  // Runs whatever the status holds. Nothing found is an empty listing and no
  // error; running out of memory is -52003, with no current entry
  // (as glob's result, emptied first). A listing made before is not released (its entries stay valid)
  // until the iterator goes; owners make a new iterator for a new listing.
  void find(const char* const& interfaceName, nVQAPALS100::tStatus& status) noexcept;
  bool atEnd() const noexcept;
  // Moves to the next entry; nothing at the end.
  void next() noexcept;

  // The current entry's "interfacePath": -52006 when it cannot be opened (or
  // there is no current entry), -52024 on a read error, -52019 when longer
  // than 255 bytes; the record is untouched on failure.
  void readInterfacePath(tInterfacePath& path, nVQAPALS100::tStatus& status) noexcept;
  // One property file of the current entry's device, copied as raw bytes.
  // The byte count is stored in *count (when not null) once the file is read;
  // a null buffer or one smaller than the file gives -52019. -52006 when the
  // file cannot be opened or there is no current entry, -52024 on a read
  // error. At most 4096 bytes are read.
  void readBusProperties(const char* property, void* buffer, uint64_t size, uint64_t* count,
                         nVQAPALS100::tStatus& status) noexcept;
  void readDeviceProperties(const char* property, void* buffer, uint64_t size, uint64_t* count,
                            nVQAPALS100::tStatus& status) noexcept;
  // The current entry's device folder name; -52006 without a current entry.
  void getDeviceName(tBasicString& name, nVQAPALS100::tStatus& status) noexcept;
  // The current interface's name: its folder's name (the interface name, a
  // backslash and the driver's instance part); empty without a current entry.
  const char* getInterfaceName() const noexcept;

 private:
  void readProperty(const char* kind, const char* property, void* buffer, uint64_t size, uint64_t* count,
                    nVQAPALS100::tStatus& status) noexcept;

  // The newest listing: a block that links the listing made before it (and
  // so on, newest first), then its paths, null-terminated.
  char** listing_ = nullptr;
  char** current_ = nullptr;
};

// The device folder name in an interface folder path: the text after the
// driver's "/proc/driver/vq/" (when the path begins with it) up to
// "/deviceInterfaces/" (or the whole rest when that is absent). Nothing with
// an error status; -52000 when the string cannot hold it.
void deviceNameFromInterfaceDirectory(const char* path, tBasicString& name, nVQAPALS100::tStatus& status) noexcept;

}  // namespace sdihal::nVQAPAL000
