#include "status/vqapal/enumeration.h"

#include <cerrno>
#include <cstdio>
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

// Copies text into out with the glob metacharacters escaped, so that a system
// root holding one of them is matched literally. False when it does not fit.
bool appendEscaped(char* out, size_t capacity, size_t& used, const char* text) noexcept {
  for (const char* c = text; *c != '\0'; ++c) {
    const bool special = std::strchr("*?[]\\", *c) != nullptr;
    if (used + (special ? 2 : 1) >= capacity) {
      return false;
    }
    if (special) {
      out[used++] = '\\';
    }
    out[used++] = *c;
  }
  out[used] = '\0';
  return true;
}

// The driver opens its files lazily and may refuse an open while it does; a
// few immediate retries ride that out.
FILE* openDriverFile(const char* path) noexcept {
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    if (FILE* file = std::fopen(path, "re"); file != nullptr) {
      return file;
    }
  }
  return nullptr;
}

}  // namespace

tDeviceInterfaceIterator::tDeviceInterfaceIterator() noexcept = default;

tDeviceInterfaceIterator::~tDeviceInterfaceIterator() { globfree(&result_); }

void tDeviceInterfaceIterator::find(const char* const& interfaceName, nVQAPALS100::tStatus& status) noexcept {
  // The pattern is formatted into a 4096-byte buffer; a text that does not
  // fit is cut there. The system root is escaped so that it matches literally.
  char folder[kPathBufferSize];
  char pattern[kPathBufferSize];
  size_t used = 0;
  if (systemPath(kDriverFolder, folder, sizeof folder) < 0 || !appendEscaped(pattern, sizeof pattern, used, folder)) {
    pattern[used] = '\0';
  }
  // The two backslashes are the glob escape of the one between the interface
  // name and the driver's instance part.
  std::snprintf(pattern + used, sizeof pattern - used, "*/deviceInterfaces/%s\\\\*", interfaceName);
  // No error callback: a folder that cannot be read is left out and the
  // other devices are still listed. A second find replaces current only.
  const int result = platformPort().glob(pattern, GLOB_ONLYDIR, nullptr, &result_);
  if (result == 0) {
    current_ = result_.gl_pathv;
  } else if (result == GLOB_NOMATCH) {
    current_ = nullptr;
  } else {
    VQ_SET_STATUS(status, vqerr::vqapalerr_softwareFaultAPALInternalUseOnly);
  }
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
