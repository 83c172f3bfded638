#include "status/vqapal/enumeration.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "status/errors/codes.h"
#include "status/vqapal/ErrnoStatus.h"
#include "status/vqapal/PlatformPort.h"

namespace sdihal::nVQAPAL000 {

namespace {

constexpr size_t kPathBufferSize = 4096;
constexpr size_t kReadLimit = 4096;
constexpr size_t kMaxInterfacePath = 255;
constexpr int kOpenAttempts = 10;
constexpr int32_t kReadFault = -52024;

constexpr const char* kDriverFolder = "/proc/driver/vq/";
constexpr const char* kInterfacesMarker = "/deviceInterfaces/";

// A listing is one malloc'd block of slots: the first links the listing
// made before it on the same iterator (null for none), then its paths
// (malloc'd texts), then the null that ends them.
constexpr size_t kLinkSlots = 1;

char** earlierListing(char** block) noexcept { return reinterpret_cast<char**>(block[0]); }

// The paths of one listing while it is made, in a block laid out as above
// that keeps room for its link and its ending null. Nothing here throws.
class tPathList {
 public:
  tPathList() noexcept = default;
  tPathList(const tPathList&) = delete;
  tPathList& operator=(const tPathList&) = delete;
  ~tPathList() {
    for (size_t i = 0; i < count_; ++i) {
      std::free(block_[kLinkSlots + i]);
    }
    std::free(static_cast<void*>(block_));
  }

  bool add(const char* path) noexcept {
    if (kLinkSlots + count_ + 1 >= capacity_) {
      const size_t capacity = capacity_ == 0 ? 8 : capacity_ * 2;
      void* grown = std::realloc(block_, capacity * sizeof(char*));
      if (grown == nullptr) {
        return false;
      }
      block_ = static_cast<char**>(grown);
      capacity_ = capacity;
      block_[0] = nullptr;
    }
    char* copy = strdup(path);
    if (copy == nullptr) {
      return false;
    }
    block_[kLinkSlots + count_++] = copy;
    block_[kLinkSlots + count_] = nullptr;
    return true;
  }

  size_t count() const noexcept { return count_; }

  // The paths in glob's order (strcoll), then the block handed over, linked
  // to the listing made before.
  char** release(char** earlier) noexcept {
    char** paths = block_ + kLinkSlots;
    std::sort(paths, paths + count_, [](const char* a, const char* b) noexcept { return std::strcoll(a, b) < 0; });
    block_[0] = reinterpret_cast<char*>(earlier);
    char** block = block_;
    block_ = nullptr;
    count_ = 0;
    capacity_ = 0;
    return block;
  }

 private:
  char** block_ = nullptr;
  size_t count_ = 0;
  size_t capacity_ = 0;
};

// A folder of the driver's tree, closed when it goes.
class tOpenFolder {
 public:
  explicit tOpenFolder(const char* path) noexcept : folder_(platformPort().openDirectory(path)) {}
  tOpenFolder(const tOpenFolder&) = delete;
  tOpenFolder& operator=(const tOpenFolder&) = delete;
  ~tOpenFolder() {
    if (folder_ != nullptr) {
      platformPort().closeDirectory(folder_);
    }
  }
  bool isOpen() const noexcept { return folder_ != nullptr; }
  const dirent* next() noexcept { return platformPort().readDirectory(folder_); }

 private:
  DIR* folder_;
};

// A folder that cannot be opened is left out of a listing, as glob leaves
// it out without an error callback; only memory running out is a failure
// (a listing that silently lost a device would look complete).
bool openFailedForWantOfMemory(const tOpenFolder& folder) noexcept { return !folder.isOpen() && errno == ENOMEM; }

// What glob's GLOB_ONLYDIR keeps: folders, and links (or entries of unknown
// kind) that lead to a folder.
bool isFolder(const dirent& entry, const char* path) noexcept {
  if (entry.d_type == DT_DIR) {
    return true;
  }
  if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) {
    return false;
  }
  struct stat info {};
  return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// Lists "<driverFolder>*/deviceInterfaces/<namePattern>" into paths: the
// driver folder taken literally, every device folder whose name does not
// begin with a dot, then the interface folders that match namePattern
// (fnmatch, a leading dot matched only by a dot, as glob matches). False
// when memory ran out.
bool listInterfaceFolders(const char* driverFolder, const char* namePattern, tPathList& paths) noexcept {
  tOpenFolder devices(driverFolder);
  if (!devices.isOpen()) {
    return !openFailedForWantOfMemory(devices);
  }
  while (const dirent* device = devices.next()) {
    if (device->d_name[0] == '.') {
      continue;
    }
    if (device->d_type != DT_DIR && device->d_type != DT_LNK && device->d_type != DT_UNKNOWN) {
      continue;
    }
    char interfaces[PATH_MAX];
    const int length = std::snprintf(interfaces, sizeof interfaces, "%s%s/deviceInterfaces", driverFolder, device->d_name);
    if (length < 0 || static_cast<size_t>(length) >= sizeof interfaces) {
      continue;
    }
    // A device entry that is no folder, or has no interfaces, cannot be opened.
    tOpenFolder folder(interfaces);
    if (!folder.isOpen()) {
      if (openFailedForWantOfMemory(folder)) {
        return false;
      }
      continue;
    }
    while (const dirent* entry = folder.next()) {
      const int matched = ::fnmatch(namePattern, entry->d_name, FNM_PERIOD);
      if (matched == FNM_NOMATCH) {
        continue;
      }
      if (matched != 0) {
        return false;
      }
      char path[PATH_MAX];
      const int pathLength = std::snprintf(path, sizeof path, "%s/%s", interfaces, entry->d_name);
      if (pathLength < 0 || static_cast<size_t>(pathLength) >= sizeof path || !isFolder(*entry, path)) {
        continue;
      }
      if (!paths.add(path)) {
        return false;
      }
    }
  }
  return true;
}

// The driver opens its files lazily and may refuse an open while it does; a
// few immediate retries ride that out.
FILE* openDriverFile(const char* path) noexcept {
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    if (FILE* file = platformPort().openFile(path, "re"); file != nullptr) {
      return file;
    }
  }
  return nullptr;
}

}  // namespace

tDeviceInterfaceIterator::tDeviceInterfaceIterator() noexcept = default;

tDeviceInterfaceIterator::~tDeviceInterfaceIterator() {
  char** block = listing_;
  while (block != nullptr) {
    for (char** path = block + kLinkSlots; *path != nullptr; ++path) {
      std::free(*path);
    }
    char** earlier = earlierListing(block);
    std::free(static_cast<void*>(block));
    block = earlier;
  }
}

void tDeviceInterfaceIterator::find(const char* const& interfaceName, nVQAPALS100::tStatus& status) noexcept {
  // The driver folder is taken literally (a system root may hold any
  // character); below it, every device folder and, in its interface
  // folder, the names made of the interface name, a backslash and anything.
  // The two backslashes of the pattern are the escape of that one. A name
  // that does not fit the 4096-byte pattern is cut there.
  char folder[kPathBufferSize];
  char namePattern[kPathBufferSize];
  std::snprintf(namePattern, sizeof namePattern, "%s\\\\*", interfaceName);
  tPathList paths;
  // A driver folder whose name does not fit lists nothing.
  if (systemPath(kDriverFolder, folder, sizeof folder) >= 0 && !listInterfaceFolders(folder, namePattern, paths)) {
    // As glob's result, emptied before it is filled: no current entry.
    current_ = nullptr;
    VQ_SET_STATUS(status, vqerr::vqapalerr_softwareFaultAPALInternalUseOnly);
    return;
  }
  if (paths.count() == 0) {
    current_ = nullptr;
    return;
  }
  // A listing made before stays until the iterator goes, linked from the
  // new one: entries handed out from it (interface names) stay valid.
  listing_ = paths.release(listing_);
  current_ = listing_ + kLinkSlots;
}

bool tDeviceInterfaceIterator::atEnd() const noexcept { return current_ == nullptr || *current_ == nullptr; }

void tDeviceInterfaceIterator::next() noexcept {
  if (!atEnd()) {
    ++current_;
  }
}

void tDeviceInterfaceIterator::readInterfacePath(tInterfacePath& path, nVQAPALS100::tStatus& status) noexcept {
  if (atEnd()) {
    VQ_SET_STATUS(status, vqerr::vqapalerr_resourceNotFound);
    return;
  }
  char fileName[kPathBufferSize];
  const int written = std::snprintf(fileName, sizeof fileName, "%s/interfacePath", *current_);
  if (written < 0 || static_cast<size_t>(written) >= sizeof fileName) {
    VQ_SET_STATUS(status, vqerr::vqapalerr_resourceNotFound);
    return;
  }
  if (status.isError()) {
    return;
  }
  FILE* file = openDriverFile(fileName);
  if (file == nullptr) {
    VQ_SET_STATUS(status, vqerr::vqapalerr_resourceNotFound);
    return;
  }
  char bytes[kReadLimit];
  const size_t count = std::fread(bytes, 1, sizeof bytes, file);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    VQ_SET_STATUS(status, kReadFault);
    return;
  }
  if (count > kMaxInterfacePath) {
    VQ_SET_STATUS(status, vqerr::vqapalerr_bufferTooSmall);
    return;
  }
  // Taken as it is: a trailing newline the driver wrote stays in the path.
  std::memcpy(path.path, bytes, count);
  path.path[count] = '\0';
  path.length = count + 1;
}

void tDeviceInterfaceIterator::readBusProperties(const char* property, void* buffer, uint64_t size, uint64_t* count,
                                                 nVQAPALS100::tStatus& status) noexcept {
  readProperty("busProperties", property, buffer, size, count, status);
}

void tDeviceInterfaceIterator::readDeviceProperties(const char* property, void* buffer, uint64_t size,
                                                    uint64_t* count, nVQAPALS100::tStatus& status) noexcept {
  readProperty("deviceProperties", property, buffer, size, count, status);
}

void tDeviceInterfaceIterator::readProperty(const char* kind, const char* property, void* buffer, uint64_t size,
                                            uint64_t* count, nVQAPALS100::tStatus& status) noexcept {
  if (atEnd()) {
    VQ_SET_STATUS(status, vqerr::vqapalerr_resourceNotFound);
    return;
  }
  // <device folder>/deviceInterfaces/<interface> -> <device folder>/<kind>/<property>
  char fileName[kPathBufferSize];
  const size_t length = strnlen(*current_, sizeof fileName - 1);
  std::memcpy(fileName, *current_, length);
  fileName[length] = '\0';
  for (int component = 0; component < 2; ++component) {
    if (char* slash = std::strrchr(fileName, '/'); slash != nullptr) {
      *slash = '\0';
    }
  }
  const size_t used = std::strlen(fileName);
  const int written = std::snprintf(fileName + used, sizeof fileName - used, "/%s/%s", kind, property);
  if (written < 0 || static_cast<size_t>(written) >= sizeof fileName - used) {
    VQ_SET_STATUS(status, vqerr::vqapalerr_resourceNotFound);
    return;
  }
  if (status.isError()) {
    return;
  }
  FILE* file = openDriverFile(fileName);
  if (file == nullptr) {
    VQ_SET_STATUS(status, vqerr::vqapalerr_resourceNotFound);
    return;
  }
  char bytes[kReadLimit];
  const size_t read = std::fread(bytes, 1, sizeof bytes, file);
  if (std::ferror(file) != 0) {
    VQ_SET_STATUS(status, kReadFault);
  } else {
    if (count != nullptr) {
      *count = read;
    }
    if (buffer != nullptr && size >= read) {
      std::memcpy(buffer, bytes, read);
    } else {
      VQ_SET_STATUS(status, vqerr::vqapalerr_bufferTooSmall);
    }
  }
  std::fclose(file);
}

void tDeviceInterfaceIterator::getDeviceName(tBasicString& name, nVQAPALS100::tStatus& status) noexcept {
  if (atEnd()) {
    VQ_SET_STATUS(status, vqerr::vqapalerr_resourceNotFound);
    return;
  }
  deviceNameFromInterfaceDirectory(*current_, name, status);
}

const char* tDeviceInterfaceIterator::getInterfaceName() const noexcept {
  if (atEnd()) {
    return "";
  }
  const char* slash = std::strrchr(*current_, '/');
  return slash != nullptr ? slash + 1 : *current_;
}

void deviceNameFromInterfaceDirectory(const char* path, tBasicString& name, nVQAPALS100::tStatus& status) noexcept {
  if (status.isError()) {
    return;
  }
  name.assignBytes(nullptr, 0);
  if (path == nullptr) {
    return;
  }
  char folder[kPathBufferSize];
  const char* prefix = systemPath(kDriverFolder, folder, sizeof folder) < 0 ? kDriverFolder : folder;
  const size_t prefixLength = std::strlen(prefix);
  if (std::strncmp(path, prefix, prefixLength) == 0) {
    path += prefixLength;
  }
  const char* end = std::strstr(path, kInterfacesMarker);
  if (end == nullptr) {
    end = path + std::strlen(path);
  }
  name.assign(path, end);
  if (name.failed()) {
    VQ_SET_STATUS(status, vqerr::vqapalerr_memoryFull);
  }
}

}  // namespace sdihal::nVQAPAL000
