// Text trimming, whole-file reading, folder creation and the failure reports
// of the standard-directory units.
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "status/errors/Exception.h"
#include "status/errors/codes.h"
#include "status/errors/jsontext.h"
#include "status/vqafa/elaboration.h"
#include "status/vqapal/PlatformPort.h"
#include "status/vqhtl/allocator.h"
#include "status/vqsysq/detail.h"

namespace vqsysq {
namespace detail {

// Does nothing when setCodeToElaborate declines the code. Otherwise it adds the errno elaboration,
// unless errnoValue is kNoErrno, and then a "vqsysq_debug" JSON object with "desc" first and the
// members after it in the order given.
void reportFailure(vqerr::Status& status, int32_t code, const vqerr::ErrorLocation* location, int errnoValue,
                   const char* description, std::initializer_list<DebugMember> members) noexcept {
  if (!status.setCodeToElaborate(code, location)) return;
  if (errnoValue != kNoErrno) vqafa::detail::addErrnoElaboration(status, errnoValue);
  const jsontext::Grower grower = vqerr::statusGrower(status);
  char* cursor = jsontext::addObject(status.jsonCursor(2), "vqsysq_debug", grower);
  cursor = jsontext::addString(cursor, "desc", description, grower);
  for (const DebugMember& member : members) {
    // A member with text is written as a string. One with null text is written as its number, so
    // {"fileSize", nullptr, size} lands as an unsigned 64-bit value.
    cursor = member.text != nullptr ? jsontext::addString(cursor, member.name, member.text, grower)
                                    : jsontext::addUInt64(cursor, member.name, member.number, grower);
  }
  jsontext::leaveObject(cursor);
}

// Fills out only when systemPath fits the located path into the PATH_MAX buffer. A negative return
// is reported as an OS fault with ENAMETOOLONG, and out is left untouched.
void locate(const char* fixedPath, Text& out, vqerr::Status& status) noexcept {
  if (status.isError()) return;
  char located[PATH_MAX];
  if (sdihal::nVQAPAL000::systemPath(fixedPath, located, sizeof located) < 0) {
    reportFailure(status, vqerr::vqapalerr_osFault, VQSYSQ_LOCATION(vqapalerr_osFault), ENAMETOOLONG,
                  "system path too long", {{"path", fixedPath}});
    return;
  }
  out.assignCString(located, status);
}

// Returns quietly when status holds no error. Otherwise the error is moved into the exception's
// status before the throw.
void throwIfError(vqerr::Status& status) {
  if (!status.isError()) return;
  vqerr::Exception error;
  error.status.mergeMove(status);
  throw vqerr::Exception(error);
}

}  // namespace detail

namespace {

bool isSpace(char c) noexcept { return std::isspace(static_cast<unsigned char>(c)) != 0; }
// Trailing NULs and slashes count as junk, so the text "/" trims to nothing.
bool isTrailingJunk(char c) noexcept { return c == '\0' || c == '/' || isSpace(c); }

// [begin, end) of the text that trimming keeps.
void trimmedRange(const char* text, uint64_t size, uint64_t* begin, uint64_t* end) noexcept {
  // Trailing junk goes first, so a text of only junk ends with begin == end. For " /usr/x/ \0"
  // (size 10), last drops '\0', ' ' and '/' to stop at 7, and first skips the blank to 1, which
  // keeps "/usr/x".
  uint64_t last = size;
  while (last > 0 && isTrailingJunk(text[last - 1])) --last;
  uint64_t first = 0;
  while (first < last && isSpace(text[first])) ++first;
  *begin = first;
  *end = last;
}

// Closes the file on every return taken after fopen succeeded.
struct FileCloser {
  std::FILE* file;
  ~FileCloser() { std::fclose(file); }
};

}  // namespace

void trimDirText(Text& text) noexcept {
  uint64_t begin = 0;
  uint64_t end = 0;
  trimmedRange(text.c_str(), text.size(), &begin, &end);
  // The tail is erased before the head; erasing the head first would shift the end offset.
  text.erase(end, text.size() - end);
  text.erase(0, begin);
}

void trimDirText(std::string& text) {
  uint64_t begin = 0;
  uint64_t end = 0;
  trimmedRange(text.data(), text.size(), &begin, &end);
  text = text.substr(begin, end - begin);
}

// An unopenable file is reported as resourceNotFound with the errno of fopen.
void readWholeFile(const char* path, Text& out, vqerr::Status& status) noexcept {
  if (status.isError()) return;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    detail::reportFailure(status, vqerr::vqapalerr_resourceNotFound, VQSYSQ_LOCATION_AT(vqapalerr_resourceNotFound, 224),
                          errno, "error opening file", {{"filename", path}});
    return;
  }
  const FileCloser closer{file};
  const long end = std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : -1L;
  // An empty file gives end 0 and size 0; a negative ftell is caught by the check below.
  const uint64_t size = end > 0 ? static_cast<uint64_t>(end) : 0;
  if (end < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
    detail::reportFailure(status, vqerr::vqapalerr_osFault, VQSYSQ_LOCATION(vqapalerr_osFault), errno,
                          "cannot tell the size of the file", {{"filename", path}});
    return;
  }
  // One byte more than the file, so even an empty file gets its closing NUL.
  auto* bytes = static_cast<char*>(vqhtl::detail::allocate(size + 1));
  if (bytes == nullptr) {
    vqhtl::detail::reportMemoryFull(status);
    return;
  }
  // Cleared so that a short read that sets no errno reports 0, not an older value.
  errno = 0;
  const size_t got = std::fread(bytes, 1, size, file);
  if (got != size) {
    detail::reportFailure(status, vqerr::vqapalerr_osFault, VQSYSQ_LOCATION_AT(vqapalerr_osFault, 249), errno,
                          "didn't read full content of file",
                          {{"fileSize", nullptr, size}, {"fread_return", nullptr, got}, {"filename", path}});
  } else {
    bytes[size] = '\0';
    // out gets size + 1 bytes with the NUL; a 5-byte file gives a 6-byte text.
    out.assign(bytes, size + 1, status);
  }
  vqhtl::detail::release(bytes);
}

void makeDirectory(const char* path, vqerr::Status& status, bool* existed) noexcept {
  if (status.isError()) return;
  // Made at mode 0700. On success existed is false.
  if (mkdir(path, 0700) == 0) {
    if (existed != nullptr) *existed = false;
    return;
  }
  const int error = errno;
  if (error == EEXIST) {
    struct stat info {};
    if (stat(path, &info) != 0) return;
    // An existing directory counts as success. An existing non-directory is a name collision.
    if (S_ISDIR(info.st_mode)) {
      if (existed != nullptr) *existed = true;
      return;
    }
    detail::reportFailure(status, vqerr::vqapalerr_objectNameCollision,
                          VQSYSQ_LOCATION_AT(vqapalerr_objectNameCollision, 179), error, "path exist but not a dir",
                          {{"path", path}});
  } else if (error == ENOENT) {
    // ENOENT becomes resourceNotFound, which is the code on which makeDirectories climbs to the
    // parent.
    detail::reportFailure(status, vqerr::vqapalerr_resourceNotFound, VQSYSQ_LOCATION_AT(vqapalerr_resourceNotFound, 194),
                          error, "parent not found");
  } else {
    detail::reportFailure(status, vqerr::vqapalerr_osFault, VQSYSQ_LOCATION_AT(vqapalerr_osFault, 202), error, "mkdir failed",
                          {{"path", path}});
  }
}

void makeDirectories(const char* path, MakeDirectory makeOne, vqerr::Status& status, bool* existed) noexcept {
  if (status.isError()) return;
  static constexpr vqerr::ErrorLocation kWorkBufferFull{"vqhtl/err/Allocator", 32, "vq8217hal",
                                                        "vqapalerr_memoryFull"};
  const size_t length = std::strlen(path);
  // Works on a copy whose slashes are cut to NUL and later restored, so path itself is never
  // written.
  auto* work = static_cast<char*>(vqhtl::detail::allocate(length + 1));
  if (work == nullptr) {
    status.setCodeWithLocation(vqerr::vqapalerr_memoryFull, &kWorkBufferFull);
    return;
  }
  std::memcpy(work, path, length + 1);
  if (existed != nullptr) *existed = true;

  // Where the path was cut, deepest first; grown to max(needed, 8, 1.5 x).
  uint64_t* cuts = nullptr;
  uint64_t cutCount = 0;
  uint64_t cutCapacity = 0;
  for (;;) {
    // A fresh status for each attempt, so a deeper path's failure is never merged into the
    // caller's status.
    vqerr::Status local;
    bool found = false;
    makeOne(work, local, &found);
    if (!local.isError()) {
      // The flag of the first call that succeeded, whatever the calls after it make.
      if (existed != nullptr) *existed = *existed && found;
      // Restores the shallowest cut first. For "/a/b/c" with "/a" present, the cuts are 4 then 2,
      // and the restore makes "/a/b" and then "/a/b/c".
      for (uint64_t i = cutCount; i-- > 0 && !status.isError();) {
        work[cuts[i]] = '/';
        makeOne(work, status, nullptr);
      }
      break;
    }
    // Only resourceNotFound with a slash still left leads to the parent. Any other failure is
    // handed to status as it is.
    char* slash = local.code == vqerr::vqapalerr_resourceNotFound ? std::strrchr(work, '/') : nullptr;
    if (slash == nullptr) {
      status.mergeMove(local);
      break;
    }
    if (cutCount == cutCapacity) {
      // The capacity goes 0, 8, 12, 18, and so on.
      const uint64_t grown = cutCapacity + cutCapacity / 2;
      const uint64_t capacity = grown > 8 ? grown : 8;
      auto* larger = static_cast<uint64_t*>(vqhtl::detail::allocate(capacity * sizeof(uint64_t)));
      if (larger == nullptr) {
        vqhtl::detail::reportMemoryFull(status);
        break;
      }
      if (cutCount != 0) std::memcpy(larger, cuts, cutCount * sizeof(uint64_t));
      vqhtl::detail::release(cuts);
      cuts = larger;
      cutCapacity = capacity;
    }
    cuts[cutCount++] = static_cast<uint64_t>(slash - work);
    *slash = '\0';
  }
  // Reached by every break, after a failure too, so both buffers are always released.
  vqhtl::detail::release(cuts);
  vqhtl::detail::release(work);
}

}  // namespace vqsysq
