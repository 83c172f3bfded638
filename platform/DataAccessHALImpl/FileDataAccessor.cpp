#include "platform/DataAccessHALImpl/FileDataAccessor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "platform/DataAccessHALImpl/PlatformErrors.h"
#include "status/vqapal/PlatformPort.h"
#include "status/vqapal/fileRewrite.h"
#include "status/vqjsonconfig/LockableFile.h"

namespace dataaccesshal {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDataExtension = "bin";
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

  // An empty or unreadable sequence file (a read that fails, or reads that
  // end before its length) starts the partition again at 1.
  uint32_t readSequence() {
    uint32_t sequence = 0;
    if (tryRead(sequence)) {
      return sequence;
    }
    write(kFirstSequence, true);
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

  // A reset writes over a file that could not be read.
  void write(uint32_t sequence, bool reset = false) {
    char text[kSequenceFileSize];
    std::snprintf(text, sizeof text, "%.10u", sequence);
    file_.writeAll(text, sizeof text, reset);
  }

  vqjsonconfig::LockableFile file_;
  uint32_t sequence_ = 0;
};

bool dataFileExists(const std::string& path) { return fs::exists(fs::path(path)); }

// A data file being deleted is held aside under its own name with the
// sequence number that marks its deletion, until that number is stored:
// "0000001a.bin.deleted-0000000004". The name does not end in ".bin", so the
// partition list never shows it. The data file and its held name are reached
// through their folder's descriptor, so the held name fits whatever the
// length of the folder's path; both are built on the stack (the ordinary
// calls allocate nothing more for them).
class DataFolder {
 public:
  // Opens the folder of dataPath; valid() is false when it cannot be opened
  // (errno tells why).
  explicit DataFolder(const std::string& dataPath) {
    const size_t slash = dataPath.rfind('/');
    const char* leaf = dataPath.c_str();
    char folder[PATH_MAX] = ".";
    if (slash != std::string::npos) {
      const size_t length = slash == 0 ? 1 : slash;
      if (length >= sizeof folder) {
        errno = ENAMETOOLONG;
        return;
      }
      std::memcpy(folder, dataPath.c_str(), length);
      folder[length] = '\0';
      leaf += slash + 1;
    }
    if (std::snprintf(leaf_, sizeof leaf_, "%s", leaf) >= static_cast<int>(sizeof leaf_)) {
      errno = ENAMETOOLONG;
      return;
    }
    fd_ = ::open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  ~DataFolder() {
    if (fd_ != -1) {
      (void)::close(fd_);
    }
  }
  DataFolder(const DataFolder&) = delete;
  DataFolder& operator=(const DataFolder&) = delete;

  bool valid() const noexcept { return fd_ != -1; }
  int fd() const noexcept { return fd_; }
  // The data file's own name within the folder.
  const char* leaf() const noexcept { return leaf_; }

 private:
  int fd_ = -1;
  char leaf_[NAME_MAX + 1] = {};
};

struct HeldName {
  char text[NAME_MAX + 1];
};

bool heldDataName(const DataFolder& folder, uint32_t sequence, HeldName& name) {
  const int length = std::snprintf(name.text, sizeof name.text, "%s.deleted-%.10u", folder.leaf(), sequence);
  return length > 0 && static_cast<size_t>(length) < sizeof name.text;
}

bool entryExists(const DataFolder& folder, const char* name) {
  struct stat info {};
  return ::fstatat(folder.fd(), name, &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// Removed as remove() removes: a file (a symbolic link itself), or an empty
// folder.
void removeEntry(const DataFolder& folder, const char* name) {
  if (::unlinkat(folder.fd(), name, 0) != 0) {
    (void)::unlinkat(folder.fd(), name, AT_REMOVEDIR);
  }
}

// A delete that stopped between holding the data file aside and storing the
// next sequence number (the process ended) is settled under the partition's
// lock: when the stored number is the one the deletion marked, it was done
// and the held file goes; when the stored number is still the one before it,
// it was not done and the data file comes back (unless a new one was written
// since). Held files with other numbers are left alone.
void settleHeldDataFile(const std::string& dataPath, uint32_t sequence) {
  const DataFolder folder(dataPath);
  if (!folder.valid()) {
    return;
  }
  HeldName held;
  if (heldDataName(folder, sequence, held) && entryExists(folder, held.text)) {
    removeEntry(folder, held.text);
  }
  if (heldDataName(folder, sequence + 1, held) && entryExists(folder, held.text)) {
    if (entryExists(folder, folder.leaf())) {
      removeEntry(folder, held.text);
    } else {
      (void)::renameat(folder.fd(), held.text, folder.fd(), folder.leaf());
    }
  }
}

// The errno a regular file's rewrite with size bytes is bound to fail with
// before its old content is touched: a size beyond the process's file-size
// limit, whose write would raise SIGXFSZ (ending the process by default,
// with the partition half written) and then fail; 0 when it may go ahead.
// Room on the volume is not looked for: a write that runs out of it fails
// part-way and the old bytes come back.
int rewriteBlocker(uint64_t size) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      size > static_cast<uint64_t>(limit.rlim_cur)) {
    return EFBIG;
  }
  return 0;
}

// When path names a symbolic link (or a chain of them) whose final target
// does not exist, the path of that target, to be created by a write through
// the link. False for anything else, and for a chain too long to follow.
bool missingLinkTarget(const std::string& path, std::string& target) {
  constexpr int kMostLinks = 40;  // as the kernel follows
  std::string current = path;
  for (int links = 0; links < kMostLinks; ++links) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0) {
      if (errno != ENOENT || links == 0) {
        return false;
      }
      target = std::move(current);
      return true;
    }
    if (!S_ISLNK(info.st_mode)) {
      return false;
    }
    char text[PATH_MAX];
    const ssize_t length = ::readlink(current.c_str(), text, sizeof text);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof text) {
      return false;
    }
    std::string next(text, static_cast<size_t>(length));
    if (next.front() != '/') {
      const size_t slash = current.rfind('/');
      next = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + next;
    }
    current = std::move(next);
  }
  return false;
}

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
  settleHeldDataFile(dataPath, session.sequence());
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
  const std::string dataPath = dataFilePath(partition);
  settleHeldDataFile(dataPath, session.sequence());
  // The old bytes come back when the sequence number cannot follow them.
  writeFile(dataPath, data, size, [&] { *sequence = session.advance(); });
}

void FileDataAccessor::flushPartition(uint32_t /*partition*/) { VQ_DA_THROW_SECTION(kErrorSoftwareFault); }

void FileDataAccessor::deletePartition(uint32_t partition, uint32_t* sequence) {
  if (partition == 0) {
    throwPartitionZero("Cannot delete partition");
  }
  PartitionSession session(sequenceFilePath(partition));
  const std::string dataPath = dataFilePath(partition);
  settleHeldDataFile(dataPath, session.sequence());
  if (!dataFileExists(dataPath)) {
    return;
  }
  // Removed as remove() removes: a file (a symbolic link itself), or an
  // empty folder. Nothing is gone until the next sequence number is stored:
  // a stale writer must not find the partition's old number again.
  struct stat info {};
  if (::lstat(dataPath.c_str(), &info) != 0) {
    throwOsFailure("File Delete failure: ", dataPath, errno);
  }
  if (S_ISDIR(info.st_mode)) {
    // An empty folder holds no bytes: it is removed, then the number is
    // stored, and a number that cannot be stored leaves it removed.
    if (std::remove(dataPath.c_str()) != 0) {
      throwOsFailure("File Delete failure: ", dataPath, errno);
    }
    *sequence = session.advance();
    return;
  }
  const DataFolder folder(dataPath);
  HeldName held;
  // A data file's name is 12 characters: its held name always fits.
  (void)heldDataName(folder, session.sequence() + 1, held);
  if (!folder.valid() || ::renameat(folder.fd(), folder.leaf(), folder.fd(), held.text) != 0) {
    throwOsFailure("File Delete failure: ", dataPath, errno);
  }
  try {
    *sequence = session.advance();
  } catch (...) {
    (void)::renameat(folder.fd(), held.text, folder.fd(), folder.leaf());
    throw;
  }
  // The partition is deleted; a held file that stays is tidied by the next
  // call on the partition.
  removeEntry(folder, held.text);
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

// The data file is opened for reading and writing, so that its old content
// can be held while the new one is written; one that may only be written is
// opened as described and rewritten without a copy. A data file that this
// write creates is removed again when the write fails; under a symbolic link
// whose target is missing, that is the target (the link stays).
void FileDataAccessor::writeFile(const std::string& path, const void* data, uint64_t size,
                                 const std::function<void()>& afterwards) {
  fs::create_directories(fs::path(path).parent_path());
  const std::string* createdPath = nullptr;
  std::string target;
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd == -1 && errno == ENOENT) {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd != -1) {
      createdPath = &path;
    } else if (errno == EEXIST && missingLinkTarget(path, target)) {
      // The open below would create the link's target: it is created here,
      // where it is known to be new.
      fd = ::open(target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd != -1) {
        createdPath = &target;
      }
    }
  }
  if (fd == -1) {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  }
  struct stat old {};
  if (fd == -1 || ::fstat(fd, &old) != 0) {
    if (fd != -1) {
      (void)::close(fd);
    }
    if (createdPath != nullptr) {
      (void)::unlink(createdPath->c_str());
    }
    throwFileFailure(vqmxl::kErrorSoftwareFault, VQ_DA_LOCATION("vqmxl::kErrorSoftwareFault"),
                     "File Write failure: ", path, "File path may not have permission to write.");
  }
  struct Closer {
    int fd;
    const std::string* removeOnExit;
    ~Closer() {
      if (removeOnExit != nullptr) {
        (void)::unlink(removeOnExit->c_str());
      }
      (void)::close(fd);  // the data file's close is not checked
    }
  } closer{fd, createdPath};
  // The bytes are first read here (the open came first), not by a driver
  // that checks the address; nothing of the data file has changed yet.
  if (size != 0) {
    requirePointer(data);
  }
  const bool regular = S_ISREG(old.st_mode);
  sdihal::nVQAPAL000::tFileRewrite rewrite(fd);
  if (rewrite.holdError() != 0) {
    // Old bytes that cannot be held are not written over.
    throwOsFailure("File Write failure: ", path, rewrite.holdError());
  }
  if (regular) {
    const int blocker = rewriteBlocker(size);
    if (blocker != 0) {
      throwOsFailure("File Write failure: ", path, blocker);
    }
  }
  // The new bytes go over the old ones from the start, and a regular file is
  // then cut to them.
  if (!rewrite.replace(data, size, {regular, false, 0})) {
    throwOsFailure("File Write failure: ", path, rewrite.error());
  }
  try {
    afterwards();
  } catch (...) {
    rewrite.restore();
    throw;
  }
  closer.removeOnExit = nullptr;
}

}  // namespace dataaccesshal
