/*
 * Finds the folders behind the translator's path variables, writing each into a caller's text and
 * reporting allocation failures in the status. Fixed maker paths go through the platform port's
 * systemPath and are used as written when that mapping fails. The shared folder is read from a
 * file and trimmed, with a fixed default when the file cannot be read. The library folder is
 * constant, and the temporary folder comes from TMPDIR.
 */
#include "translator/vqxlatormgr/SystemDirs.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "status/vqapal/PlatformPort.h"

namespace vqxlator {

namespace {

constexpr const char* kShareDirFile = "/etc/veltrac/share/share.dir";
constexpr const char* kDefaultSharedDir = "/usr/local/veltrac/share";
constexpr const char* kCommonAppDataDir = "/var/local/veltrac";
constexpr const char* kMultiarchLibDir = "/usr/lib/x86_64-linux-gnu";
constexpr size_t kPathBuffer = 4096;

// The platform's location of a fixed path; false when it does not fit.
bool mapped(const char* path, char (&buffer)[kPathBuffer]) noexcept {
  return sdihal::nVQAPAL000::systemPath(path, buffer, sizeof buffer) >= 0;
}

void assignMapped(const char* path, vqhtl::basic_string<char>& text, vqerr::Status& status) noexcept {
  char buffer[kPathBuffer];
  text.assignCString(mapped(path, buffer) ? buffer : path, status);
}

struct CloseFile {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

// The whole file into the text; false when it cannot be opened or read.
bool readWholeFile(const char* path, vqhtl::basic_string<char>& text, vqerr::Status& status) noexcept {
  std::unique_ptr<std::FILE, CloseFile> file(std::fopen(path, "rb"));
  if (file == nullptr) {
    return false;
  }
  text.erase(0, text.size());
  char chunk[512];
  size_t count = 0;
  while ((count = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
    text.append(chunk, chunk + count, status);
  }
  // A read error is told apart from end of file only here; append failures go to the status, not
  // into this result.
  return std::ferror(file.get()) == 0;
}

bool isTrailingJunk(char c) noexcept {
  return c == '\0' || c == '/' || std::isspace(static_cast<unsigned char>(c)) != 0;
}

void trimDirText(vqhtl::basic_string<char>& text) noexcept {
  uint64_t end = text.size();
  // Trailing white space, NULs and slashes are removed, but only leading white space: "
  // /opt/share/\n" becomes "/opt/share", and "/" becomes empty.
  while (end > 0 && isTrailingJunk(text.data()[end - 1])) {
    --end;
  }
  text.erase(end, text.size() - end);
  uint64_t begin = 0;
  while (begin < end && std::isspace(static_cast<unsigned char>(text.data()[begin])) != 0) {
    ++begin;
  }
  text.erase(0, begin);
}

}  // namespace

void sharedDir(vqhtl::basic_string<char>& text, vqerr::Status& status) noexcept {
  if (status.isError()) {
    return;
  }
  char file[kPathBuffer];
  // Failures while reading go to this local status, so they fall back to the default instead of
  // reaching the caller.
  vqerr::Status local;
  vqhtl::basic_string<char> content;
  if (mapped(kShareDirFile, file) && readWholeFile(file, content, local) && !local.isError()) {
    trimDirText(content);
    // A file that trims to nothing gives an empty folder, not the default.
    text.assign(content.c_str(), content.size(), status);
    return;
  }
  assignMapped(kDefaultSharedDir, text, status);
}

void multiarchLibDir(vqhtl::basic_string<char>& text, vqerr::Status& status) noexcept {
  text.assignCString(kMultiarchLibDir, status);
}

void commonAppDataDir(vqhtl::basic_string<char>& text, vqerr::Status& status) noexcept {
  if (!status.isError()) {
    assignMapped(kCommonAppDataDir, text, status);
  }
}

void tempDir(vqhtl::basic_string<char>& text, vqerr::Status& status) noexcept {
  const char* value = std::getenv("TMPDIR");
  text.assignCString(value != nullptr ? value : "/tmp", status);
}

}  // namespace vqxlator
