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
// partition list never shows it. It is built on the stack (the ordinary
// calls allocate nothing more for it); false when it would be longer than a
// path may be.
struct HeldName {
  char text[PATH_MAX];
};

bool heldDataPath(const std::string& dataPath, uint32_t sequence, HeldName& name) {
  const int length = std::snprintf(name.text, sizeof name.text, "%s.deleted-%.10u", dataPath.c_str(), sequence);
  return length > 0 && static_cast<size_t>(length) < sizeof name.text;
}

bool entryExists(const char* path) {
  struct stat info {};
  return ::lstat(path, &info) == 0;
}

// A delete that stopped between holding the data file aside and storing the
// next sequence number (the process ended) is settled under the partition's
// lock: when the stored number is the one the deletion marked, it was done
// and the held file goes; when the stored number is still the one before it,
// it was not done and the data file comes back (unless a new one was written
// since). Held files with other numbers are left alone.
void settleHeldDataFile(const std::string& dataPath, uint32_t sequence) {
  HeldName held;
  if (heldDataPath(dataPath, sequence, held) && entryExists(held.text)) {
    (void)std::remove(held.text);
  }
  if (heldDataPath(dataPath, sequence + 1, held) && entryExists(held.text)) {
    if (entryExists(dataPath.c_str())) {
      (void)std::remove(held.text);
    } else {
      (void)::rename(held.text, dataPath.c_str());
    }
  }
}

// The errno a regular file's rewrite with size bytes is bound to fail with,
// found before its old content is touched; 0 when it may go ahead. A size
// beyond the process's file-size limit fails as its write would; otherwise
// the blocks for the new content are reserved over the old file's, and a
// volume or quota without room for them fails now, the old length restored
// (a reservation that stopped part-way may have grown the file). Where the
// file system cannot reserve blocks, the write itself finds out.
int rewriteBlocker(int fd, const struct stat& old, uint64_t size) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      size > static_cast<uint64_t>(limit.rlim_cur)) {
    return EFBIG;
  }
  if (size == 0 || size > static_cast<uint64_t>(INT64_MAX)) {
    return size == 0 ? 0 : EFBIG;
  }
  int result = 0;
  do {
    result = ::fallocate(fd, 0, 0, static_cast<off_t>(size));
  } while (result != 0 && errno == EINTR);
  if (result != 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) {
    const int error = errno;
    struct stat now {};
    if (::fstat(fd, &now) == 0 && now.st_size != old.st_size) {
      (void)::ftruncate(fd, old.st_size);
    }
    return error;
  }
  return 0;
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
  HeldName held;
  if (S_ISDIR(info.st_mode) || !heldDataPath(dataPath, session.sequence() + 1, held)) {
    // An empty folder holds no bytes: it is made again if the number cannot
    // be stored. A file whose folder's path leaves no room for the held name
    // is removed as described, before the number is stored.
    if (std::remove(dataPath.c_str()) != 0) {
      throwOsFailure("File Delete failure: ", dataPath, errno);
    }
    try {
      *sequence = session.advance();
    } catch (...) {
      if (S_ISDIR(info.st_mode) && ::mkdir(dataPath.c_str(), info.st_mode & 07777) == 0) {
        (void)::chmod(dataPath.c_str(), info.st_mode & 07777);
        (void)::chown(dataPath.c_str(), info.st_uid, info.st_gid);
      }
      throw;
    }
    return;
  }
  if (::rename(dataPath.c_str(), held.text) != 0) {
    throwOsFailure("File Delete failure: ", dataPath, errno);
  }
  try {
    *sequence = session.advance();
  } catch (...) {
    (void)::rename(held.text, dataPath.c_str());
    throw;
  }
  // The partition is deleted; a held file that stays is tidied by the next
  // call on the partition.
  (void)std::remove(held.text);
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
// write creates is removed again when the write fails.
void FileDataAccessor::writeFile(const std::string& path, const void* data, uint64_t size,
                                 const std::function<void()>& afterwards) {
  fs::create_directories(fs::path(path).parent_path());
  bool created = false;
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd == -1 && errno == ENOENT) {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    created = fd != -1;
  }
  if (fd == -1) {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  }
  struct stat old {};
  if (fd == -1 || ::fstat(fd, &old) != 0) {
    if (fd != -1) {
      (void)::close(fd);
    }
    if (created) {
      (void)::unlink(path.c_str());
    }
    throwFileFailure(vqmxl::kErrorSoftwareFault, VQ_DA_LOCATION("vqmxl::kErrorSoftwareFault"),
                     "File Write failure: ", path, "File path may not have permission to write.");
  }
  struct Closer {
    int fd;
    const std::string& path;
    bool removeOnExit;
    ~Closer() {
      if (removeOnExit) {
        (void)::unlink(path.c_str());
      }
      (void)::close(fd);  // the data file's close is not checked
    }
  } closer{fd, path, created};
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
    const int blocker = rewriteBlocker(fd, old, size);
    if (blocker != 0) {
      rewrite.restore();
      throwOsFailure("File Write failure: ", path, blocker);
    }
  }
  // The new bytes go over the old ones from the start (keeping the blocks
  // just reserved), and a regular file is then cut to them.
  if (!rewrite.replace(data, size, {regular, false, 0})) {
    throwOsFailure("File Write failure: ", path, rewrite.error());
  }
  try {
    afterwards();
  } catch (...) {
    rewrite.restore();
    throw;
  }
  closer.removeOnExit = false;
}

}  // namespace dataaccesshal
