#include "platform/DataAccessHALImpl/FileDataAccessor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "platform/DataAccessHALImpl/PlatformErrors.h"
#include "status/vqapal/PlatformPort.h"
#include "status/vqjsonconfig/LockableFile.h"

namespace dataaccesshal {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDataExtension = "bin";
constexpr const char* kTemporarySuffix = ".tmp.XXXXXX";
constexpr size_t kSequenceFileSize = 11;  // ten digits and a NUL
constexpr uint32_t kFirstSequence = 1;

// strerror_r comes in two flavours; both end up as a text.
[[maybe_unused]] const char* errorText(int result, const char* buffer) { return result == 0 ? buffer : ""; }
[[maybe_unused]] const char* errorText(const char* result, const char*) { return result != nullptr ? result : ""; }

const char* errnoText(int error, char* buffer, size_t size) {
  return errorText(strerror_r(error, buffer, size), buffer);
}

void requirePointer(const void* pointer) {
  if (pointer == nullptr) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
}

// "<what>", path, an empty item, and a closing text: a failed file step.
[[noreturn]] void throwFileFailure(int32_t code, const vqerr::ErrorLocation* location, const char* what,
                                   const std::string& path, const char* closing) {
  vqerr::throwWithItems(code, location, [&](const vqerr::ElaborationWriter& writer) {
    auto next = addEmptyItem(writer.addElaboration(what).addElaboration(path.c_str()));
    if (closing != nullptr) {
      next.addElaboration(closing);
    }
  });
}

[[noreturn]] void throwOsFailure(const char* what, const std::string& path, int error) {
  char text[256];
  throwFileFailure(vqmxl::kErrorSoftwareFault, VQ_DA_LOCATION("vqmxl::kErrorSoftwareFault"), what, path,
                   errnoText(error, text, sizeof text));
}

[[noreturn]] void throwPartitionZero(const char* what) {
  VQ_DA_THROW_ITEMS(kErrorOutOfRange, [&](const vqerr::ElaborationWriter& writer) {
    writer.addElaboration(what).addUsageUInt32("kUsageTypeRequestedValue", 0);
  });
}

// Leading white space, then decimal digits up to the first other character;
// no digit, or a value beyond 64 bits, is no number. The low 32 bits count.
bool parseSequence(const std::string& text, uint32_t& sequence) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) {
    ++i;
  }
  uint64_t value = 0;
  bool digits = false;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0; ++i) {
    const auto digit = static_cast<uint64_t>(text[i] - '0');
    if (value > (UINT64_MAX - digit) / 10) {
      return false;
    }
    value = value * 10 + digit;
    digits = true;
  }
  if (!digits) {
    return false;
  }
  sequence = static_cast<uint32_t>(value);
  return true;
}

// One partition's sequence file, open and locked from construction to
// destruction: the whole of a read, write or delete runs inside it.
class PartitionSession {
 public:
  explicit PartitionSession(const std::string& sequencePath) : file_(openSequenceFile(sequencePath), true) {
    file_.lock();
    try {
      sequence_ = readSequence();
    } catch (...) {
      file_.unlock();
      throw;
    }
  }
  ~PartitionSession() { file_.unlock(); }
  PartitionSession(const PartitionSession&) = delete;
  PartitionSession& operator=(const PartitionSession&) = delete;

  uint32_t sequence() const noexcept { return sequence_; }

  // Stores the next sequence number (wrapping to 0) and returns it.
  uint32_t advance() {
    const uint32_t next = sequence_ + 1;
    write(next);
    sequence_ = next;
    return next;
  }

 private:
  static const std::string& openSequenceFile(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    return path;
  }

  // An empty or unreadable sequence file starts the partition again at 1.
  uint32_t readSequence() {
    uint32_t sequence = 0;
    if (tryRead(sequence)) {
      return sequence;
    }
    write(kFirstSequence);
    std::string text;
    file_.readAll(text);
    if (!parseSequence(text, sequence)) {
      VQ_DA_THROW_SECTION(kErrorSoftwareFault);
    }
    return sequence;
  }

  bool tryRead(uint32_t& sequence) {
    std::string text;
    try {
      file_.readAll(text);
    } catch (const vqerr::ExceptionBase&) {
      return false;
    }
    return parseSequence(text, sequence);
  }

  void write(uint32_t sequence) {
    char text[kSequenceFileSize];
    std::snprintf(text, sizeof text, "%.10u", sequence);
    file_.writeAll(text, sizeof text);
  }

  vqjsonconfig::LockableFile file_;
  uint32_t sequence_ = 0;
};

bool dataFileExists(const std::string& path) { return fs::exists(fs::path(path)); }

// The whole partition through the platform port (where tests inject
// failures): a short count that made progress goes on with the rest, as
// buffered output does; a write that fails gives its errno, and one that
// writes nothing counts as a full volume.
bool writeAllBytes(int fd, const void* data, uint64_t size, int& error) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint64_t done = 0;
  while (done < size) {
    const ssize_t written = sdihal::nVQAPAL000::platformPort().write(fd, bytes + done, size - done);
    if (written < 0) {
      error = errno;
      return false;
    }
    if (written == 0) {
      error = ENOSPC;
      return false;
    }
    done += static_cast<uint64_t>(written);
  }
  return true;
}

// The extended attributes (access lists, security labels) of an open file,
// names and values sorted by name; false when they cannot be listed.
bool extendedAttributesOf(int fd, std::vector<std::pair<std::string, std::string>>& attributes) {
  attributes.clear();
  const ssize_t listed = ::flistxattr(fd, nullptr, 0);
  if (listed < 0) {
    return errno == ENOTSUP;
  }
  std::string names(static_cast<size_t>(listed), '\0');
  const ssize_t got = ::flistxattr(fd, names.data(), names.size());
  if (got < 0 || got > listed) {
    return false;
  }
  names.resize(static_cast<size_t>(got));
  for (size_t at = 0; at < names.size();) {
    const std::string name(names.c_str() + at);
    at += name.size() + 1;
    const ssize_t length = ::fgetxattr(fd, name.c_str(), nullptr, 0);
    if (length < 0) {
      return false;
    }
    std::string value(static_cast<size_t>(length), '\0');
    const ssize_t read = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
    if (read != length) {
      return false;
    }
    attributes.emplace_back(name, std::move(value));
  }
  std::sort(attributes.begin(), attributes.end());
  return true;
}

// Whether the new content should go to a second file rather than over the
// old one: yes where a second copy fits in the free space, and where even a
// rewrite in place would run out of space part-way (then the failure leaves
// the old bytes); no where only the rewrite in place, which frees the old
// bytes first, has room. Unknown free space counts as room.
bool secondCopyServes(int oldFd, const struct stat& old, uint64_t size) {
  struct statvfs volume {};
  if (::fstatvfs(oldFd, &volume) != 0 || volume.f_frsize == 0) {
    return true;
  }
  const uint64_t block = volume.f_frsize;
  const uint64_t freeBlocks = ::geteuid() == 0 ? volume.f_bfree : volume.f_bavail;
  if (freeBlocks > UINT64_MAX / block) {
    return true;
  }
  const uint64_t available = freeBlocks * block;
  const uint64_t needed = size / block * block + (size % block != 0 ? block : 0);
  const uint64_t released = static_cast<uint64_t>(old.st_blocks) * 512;
  return available >= needed || available + released < needed;
}

// A data file is rewritten in place: opened for writing and truncated, and
// the bytes written into it. A write that fails after the truncation would
// lose the stored partition, so where nobody can tell the difference the
// bytes go to a new file next to it that then replaces it whole: the old file
// is a regular one with content, one name and this user as its owner, the
// folder lets this user create and rename files, and the new file takes the
// old one's group, mode and extended attributes. A symbolic link is followed
// to its target, which is replaced in its own folder; the link stays. Every
// other file (another user's, a hard-linked one, a device) is rewritten in
// place, as are files whose attributes the new one cannot take, files that
// only a rewrite in place has room for, and files whose new copy fails where
// a rewrite in place may still succeed.
class Replacement {
 public:
  Replacement() = default;
  ~Replacement() { discard(); }
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  // Prepares the new file; false when the old one is to be rewritten in place.
  bool prepare(const std::string& path, int oldFd, const struct stat& old, uint64_t size) {
    if (!S_ISREG(old.st_mode) || old.st_size == 0 || old.st_nlink != 1 || old.st_uid != ::geteuid() ||
        !secondCopyServes(oldFd, old, size)) {
      return false;
    }
    if (!resolve(path, old)) {
      return false;
    }
    // A fresh name of its own next to the target: no file already there is
    // touched; where none can be made, the old file is rewritten in place.
    std::string name = target_ + kTemporarySuffix;
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ == -1) {
      return false;
    }
    temporary_ = std::move(name);
    created_ = true;
    if (!takeAttributes(oldFd, old)) {
      discard();
      return false;
    }
    return true;
  }

  int fd() const noexcept { return fd_; }

  // After the new file's write failed with the given errno: whether a
  // rewrite in place would fail as well, so that the old bytes are better
  // kept. A file-size limit stops it at the same point; a full volume or
  // quota leaves it the room the new file got plus the old file's blocks,
  // which it frees first. Anything else, or room unknown, is worth the try.
  bool inPlaceFailsToo(int error, const struct stat& old, uint64_t size) const {
    if (error == EFBIG) {
      return true;
    }
    if (error != ENOSPC && error != EDQUOT) {
      return false;
    }
    struct stat created {};
    if (::fstat(fd_, &created) != 0 || created.st_blksize <= 0) {
      return false;
    }
    const auto block = static_cast<uint64_t>(created.st_blksize);
    const uint64_t room = (static_cast<uint64_t>(created.st_blocks) + static_cast<uint64_t>(old.st_blocks)) * 512;
    const uint64_t needed = size / block * block + (size % block != 0 ? block : 0);
    return room < needed;
  }

  // Closes the new file and puts it in the old one's place; false when it
  // cannot be, and the new file is gone.
  bool commit() {
    (void)::close(fd_);  // the data file's close is not checked
    fd_ = -1;
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
      discard();
      return false;
    }
    created_ = false;
    return true;
  }

  void discard() noexcept {
    if (fd_ != -1) {
      (void)::close(fd_);
      fd_ = -1;
    }
    if (created_) {
      (void)::unlink(temporary_.c_str());
      created_ = false;
    }
  }

 private:
  // The file that the path names after its links; it must be the open one.
  bool resolve(const std::string& path, const struct stat& old) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0) {
      return false;
    }
    if (S_ISLNK(link.st_mode)) {
      char* resolved = ::realpath(path.c_str(), nullptr);
      if (resolved == nullptr) {
        return false;
      }
      target_ = resolved;
      std::free(resolved);
      if (::lstat(target_.c_str(), &link) != 0) {
        return false;
      }
    } else {
      target_ = path;
    }
    return S_ISREG(link.st_mode) && link.st_dev == old.st_dev && link.st_ino == old.st_ino;
  }

  // Group, mode and extended attributes as the old file has them, or false.
  // The owner is this user for both. Giving the group may clear set-id bits,
  // so the mode comes after it.
  bool takeAttributes(int oldFd, const struct stat& old) {
    struct stat created {};
    if (::fstat(fd_, &created) != 0) {
      return false;
    }
    if (created.st_gid != old.st_gid && ::fchown(fd_, static_cast<uid_t>(-1), old.st_gid) != 0) {
      return false;
    }
    if (::fchmod(fd_, old.st_mode & 07777) != 0 || ::fstat(fd_, &created) != 0) {
      return false;
    }
    if (created.st_uid != old.st_uid || created.st_gid != old.st_gid ||
        (created.st_mode & 07777) != (old.st_mode & 07777)) {
      return false;
    }
    std::vector<std::pair<std::string, std::string>> oldAttributes;
    std::vector<std::pair<std::string, std::string>> newAttributes;
    return extendedAttributesOf(oldFd, oldAttributes) && extendedAttributesOf(fd_, newAttributes) &&
           oldAttributes == newAttributes;
  }

  std::string target_;
  std::string temporary_;
  int fd_ = -1;
  bool created_ = false;
};

bool hasDataExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  const std::string extension = dot == std::string::npos ? name : name.substr(dot + 1);
  return extension.size() == 3 && strncasecmp(extension.c_str(), kDataExtension, 3) == 0;
}

// Hexadecimal from the start of the name up to the first other character;
// 0 when there is none, 0xFFFFFFFF beyond 32 bits.
uint32_t partitionOfName(const std::string& name) {
  uint64_t value = 0;
  for (const char c : name) {
    const int digit = std::isdigit(static_cast<unsigned char>(c)) != 0 ? c - '0'
                      : (c >= 'a' && c <= 'f')                       ? c - 'a' + 10
                      : (c >= 'A' && c <= 'F')                       ? c - 'A' + 10
                                                                     : -1;
    if (digit < 0) {
      break;
    }
    value = value * 16 + static_cast<uint64_t>(digit);
    if (value > UINT32_MAX) {
      return UINT32_MAX;
    }
  }
  return static_cast<uint32_t>(value);
}

}  // namespace

FileDataAccessor::FileDataAccessor(std::string directory, std::string name)
    : directory_(std::move(directory)), name_(std::move(name)) {}

FileDataAccessor::~FileDataAccessor() = default;

std::string FileDataAccessor::pathOf(const char* prefix, uint32_t partition, const char* suffix) const {
  if (partition == 0) {
    return directory_;
  }
  char leaf[32];
  std::snprintf(leaf, sizeof leaf, "%s%08x%s", prefix, partition, suffix);
  std::string path = directory_;
  if (path.empty() || path.back() != '/') {
    path += '/';
  }
  return path + leaf;
}

std::string FileDataAccessor::dataFilePath(uint32_t partition) const { return pathOf("", partition, ".bin"); }

std::string FileDataAccessor::sequenceFilePath(uint32_t partition) const { return pathOf("seq_", partition, ""); }

void FileDataAccessor::getDescriptor(AccessorDescriptor& descriptor) {
  descriptor.type = AccessorDescriptor::kFile;
  descriptor.name = name_;
}

void FileDataAccessor::getPartitionList(uint32_t* ids, uint64_t* count) {
  std::vector<uint32_t> found;
  const fs::path folder(directory_);
  if (fs::is_directory(folder)) {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      if (!entry.is_regular_file()) {
        continue;
      }
      const std::string name = entry.path().filename().string();
      if (hasDataExtension(name)) {
        found.push_back(partitionOfName(name));
      }
    }
  }
  const uint64_t n = found.size();
  if (ids != nullptr) {
    if (*count < n) {
      *count = n;
      VQ_DA_THROW_SECTION(kErrorReadBufferTooSmall);
    }
    std::copy(found.begin(), found.end(), ids);
  }
  *count = n;
}

void FileDataAccessor::getPartitionPath(uint32_t partition, char* path, uint64_t* length) {
  const std::string text = dataFilePath(partition);
  const uint64_t needed = text.size() + 1;
  if (path != nullptr) {
    if (*length < needed) {
      VQ_DA_THROW_SECTION(kErrorBufferTooSmallForString);
    }
    std::memcpy(path, text.c_str(), needed);
  }
  *length = needed;
}

void FileDataAccessor::readPartition(uint32_t partition, void* buffer, uint64_t* size, uint32_t* sequence) {
  if (partition == 0) {
    throwPartitionZero("Cannot read partition");
  }
  PartitionSession session(sequenceFilePath(partition));
  const std::string dataPath = dataFilePath(partition);
  if (dataFileExists(dataPath)) {
    readFile(dataPath, buffer, size);
  } else if (*size != 0) {
    VQ_DA_THROW_ITEMS(kErrorInvalidStorage, [](const vqerr::ElaborationWriter& writer) {
      writer.addElaboration(
          "Partition does not exist - Create it by calling readPartition() first querying the size to obtain a "
          "sequence number.");
    });
  }
  *sequence = session.sequence();
}

void FileDataAccessor::writePartition(uint32_t partition, bool hardCopy, const void* data, uint64_t size,
                                      uint32_t* sequence) {
  if (!hardCopy) {
    VQ_DA_THROW_ITEMS(kErrorSoftwareFault, [](const vqerr::ElaborationWriter& writer) {
      writer.addElaboration("File data accessor does not support soft copies");
    });
  }
  if (partition == 0) {
    throwPartitionZero("Cannot write partition");
  }
  PartitionSession session(sequenceFilePath(partition));
  if (*sequence != session.sequence()) {
    VQ_DA_THROW_ITEMS(kErrorStorageAlteredPriorToSave, [](const vqerr::ElaborationWriter& writer) {
      writer.addElaboration("Incorrect Sequence Number");
    });
  }
  // The bytes are read here, not by a driver that checks the address.
  if (size != 0) {
    requirePointer(data);
  }
  writeFile(dataFilePath(partition), data, size);
  *sequence = session.advance();
}

void FileDataAccessor::flushPartition(uint32_t /*partition*/) { VQ_DA_THROW_SECTION(kErrorSoftwareFault); }

void FileDataAccessor::deletePartition(uint32_t partition, uint32_t* sequence) {
  if (partition == 0) {
    throwPartitionZero("Cannot delete partition");
  }
  PartitionSession session(sequenceFilePath(partition));
  const std::string dataPath = dataFilePath(partition);
  if (!dataFileExists(dataPath)) {
    return;
  }
  if (::unlink(dataPath.c_str()) != 0) {
    throwOsFailure("File Delete failure: ", dataPath, errno);
  }
  *sequence = session.advance();
}

void FileDataAccessor::readFile(const std::string& path, void* buffer, uint64_t* size) {
  const uint64_t requested = *size;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd == -1) {
    *size = 0;
    if (requested != 0) {
      throwFileFailure(vqmxl::kErrorInvalidStorage, VQ_DA_LOCATION("vqmxl::kErrorInvalidStorage"),
                       "Could not open file: ", path, nullptr);
    }
    return;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
    throwFileFailure(vqmxl::kErrorSoftwareFault, VQ_DA_LOCATION("vqmxl::kErrorSoftwareFault"),
                     "File Size Exceeded: ", path, nullptr);
  }
  const auto length = static_cast<uint64_t>(end);
  if (buffer != nullptr) {
    if (length > requested) {
      VQ_DA_THROW_SECTION(kErrorReadBufferTooSmall);
    }
    auto* bytes = static_cast<uint8_t*>(buffer);
    uint64_t done = 0;
    while (done < length) {
      const ssize_t got = sdihal::nVQAPAL000::platformPort().read(fd, bytes + done, length - done);
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        // The file ended early or could not be read: never half a partition.
        throwOsFailure("File Read failure: ", path, got < 0 ? errno : EIO);
      }
      done += static_cast<uint64_t>(got);
    }
  }
  *size = length;
}

void FileDataAccessor::writeFile(const std::string& path, const void* data, uint64_t size) {
  fs::create_directories(fs::path(path).parent_path());
  // Opened for writing as for a rewrite in place, but not yet truncated: a
  // file that cannot be written fails here, before anything changes.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  struct stat old {};
  if (fd == -1 || ::fstat(fd, &old) != 0) {
    if (fd != -1) {
      (void)::close(fd);
    }
    throwFileFailure(vqmxl::kErrorSoftwareFault, VQ_DA_LOCATION("vqmxl::kErrorSoftwareFault"),
                     "File Write failure: ", path, "File path may not have permission to write.");
  }
  struct Closer {
    int fd;
    ~Closer() { (void)::close(fd); }  // the data file's close is not checked
  } closer{fd};
  int error = 0;
  // Everything that allocates comes before the rename: once the file is
  // replaced, the caller's sequence number must move on.
  Replacement replacement;
  // Where the new file cannot be completed or put in place, it is removed
  // and the old one rewritten in place, unless that would fail as well.
  if (size != 0 && replacement.prepare(path, fd, old, size)) {
    if (!writeAllBytes(replacement.fd(), data, size, error)) {
      const bool keepOld = replacement.inPlaceFailsToo(error, old, size);
      replacement.discard();
      if (keepOld) {
        throwOsFailure("File Write failure: ", path, error);
      }
    } else if (replacement.commit()) {
      return;
    }
  }
  if (S_ISREG(old.st_mode) && ::ftruncate(fd, 0) != 0) {
    throwFileFailure(vqmxl::kErrorSoftwareFault, VQ_DA_LOCATION("vqmxl::kErrorSoftwareFault"),
                     "File Write failure: ", path, "File path may not have permission to write.");
  }
  if (!writeAllBytes(fd, data, size, error)) {
    throwOsFailure("File Write failure: ", path, error);
  }
}

}  // namespace dataaccesshal
