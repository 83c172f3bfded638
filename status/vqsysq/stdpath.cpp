// The standard directories: fixed places, environment variables, the
// shared-directory file and the user's configuration folder.
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "status/errors/codes.h"
#include "status/vqsysq/detail.h"
#include "status/vqsysq/vqsysq.h"

namespace vqsysq {
namespace {

constexpr const char* kRunDir = "/var/run";
constexpr const char* kVarLocalDir = "/var/local/veltrac";
constexpr const char* kShareDirFile = "/etc/veltrac/share/share.dir";
constexpr const char* kDefaultSharedDir = "/usr/local/veltrac/share";
constexpr const char* kDefaultTempDir = "/tmp";
constexpr const char* kConfigFolder = "/.config";
constexpr size_t kPasswordBufferSize = 1024;

// Copies size() bytes, so the result does not stop at an embedded zero byte.
std::string toString(const Text& text) { return std::string(text.c_str(), text.size()); }

// Runs fill under a fresh status and returns its text, or throws its error.
template <typename Fill>
std::string throwingText(Fill&& fill) {
  // A fresh status per call, so fill starts clean and its error turns into the exception thrown
  // below.
  vqerr::Status status;
  Text text;
  fill(text, status);
  detail::throwIfError(status);
  return toString(text);
}

// The home directory: HOME when set, else the password database.
void homeDir(Text& out, vqerr::Status& status) noexcept {
  // HOME is taken as set, even when empty; only an unset HOME falls back to the password database.
  if (const char* home = std::getenv("HOME")) {
    out.assignCString(home, status);
    return;
  }
  passwd entry{};
  passwd* result = nullptr;
  char buffer[kPasswordBufferSize];
  // getpwuid_r returns its error number instead of setting errno; that number goes into the
  // report.
  const int error = getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &result);
  if (error != 0) {
    detail::reportFailure(status, vqerr::vqapalerr_resourceNotFound, VQSYSQ_LOCATION_AT(vqapalerr_resourceNotFound, 337),
                          error, "getpwuid_r failed");
    return;
  }
  // A zero return with no result means the user has no entry.
  if (result == nullptr) {
    detail::reportFailure(status, vqerr::vqapalerr_resourceNotFound, VQSYSQ_LOCATION(vqapalerr_resourceNotFound),
                          detail::kNoErrno, "no password database entry for the user");
    return;
  }
  out.assignCString(entry.pw_dir, status);
}

}  // namespace

// The file is read under a local status, so a missing or unreadable file falls back to the default
// directory without any error reaching the caller; text that was read passes through trimDirText
// before it is handed out.
void readSharedDir(Text& out, vqerr::Status& status) noexcept {
  if (status.isError()) return;
  vqerr::Status local;
  Text file;
  Text content;
  detail::locate(kShareDirFile, file, local);
  readWholeFile(file.c_str(), content, local);
  if (local.isError()) {
    // Any failure to read the file leaves the default in force, unreported.
    detail::locate(kDefaultSharedDir, out, status);
    return;
  }
  trimDirText(content);
  out.swap(content);
}

void getSharedDir(Text& out, vqerr::Status& status) noexcept { readSharedDir(out, status); }

void getVarLocalDirInto(Text& out, vqerr::Status& status) noexcept { detail::locate(kVarLocalDir, out, status); }

void getTempDirInto(Text& out, vqerr::Status& status) noexcept {
  if (status.isError()) return;
  // TMPDIR is used as set, with no trimming; when it is unset, /tmp is used.
  const char* value = std::getenv("TMPDIR");
  out.assignCString(value != nullptr ? value : kDefaultTempDir, status);
}

void getMultiarchLibDirInto(Text& out, vqerr::Status& status) noexcept {
  if (status.isError()) return;
  getDirTable(status).get("multiarchlibdir", out, status);
}

// XDG_CONFIG_HOME, trimmed, wins; otherwise the trimmed home directory gets /.config appended, so
// /home/u gives /home/u/.config. With create, the XDG path is made with every missing parent, the
// home one only as its last folder.
void userConfigDir(Text& out, bool create, vqerr::Status& status) noexcept {
  if (status.isError()) return;
  Text dir;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME")) {
    dir.assignCString(xdg, status);
    trimDirText(dir);
    if (status.isError()) return;
    out.swap(dir);
    // out is already set when directory creation runs, so a failure there leaves the path in out
    // and the error in status.
    if (create) makeDirectories(out.c_str(), &makeDirectory, status, nullptr);
    return;
  }
  homeDir(dir, status);
  if (status.isError()) return;
  trimDirText(dir);
  const char* folder = kConfigFolder;
  dir.append(folder, folder + std::strlen(folder), status);
  if (status.isError()) return;
  out.swap(dir);
  if (create) makeDirectory(out.c_str(), status, nullptr);
}

// Reads the table's value, which is the relocated one when relocation replaced it.
std::string getSharedStateDir() {
  return throwingText(
      [](Text& text, vqerr::Status& status) { getDirTable(status).get("sharedstatedir", text, status); });
}

std::string getMultiarchLibDir() { return throwingText(&getMultiarchLibDirInto); }

std::string SysqWrapper::getRunDir() {
  return throwingText([](Text& text, vqerr::Status& status) { detail::locate(kRunDir, text, status); });
}

std::string SysqWrapper::getVarLocalDir() { return throwingText(&getVarLocalDirInto); }

std::string SysqWrapper::getSharedDir() { return throwingText(&readSharedDir); }

// Gives the same text as getSharedDir: both read the one shared-directory file.
std::string SysqWrapper::getShared32Dir() { return throwingText(&readSharedDir); }

std::string SysqWrapper::getTempDir() { return throwingText(&getTempDirInto); }

std::string SysqWrapper::getUserConfigDir(bool create) {
  return throwingText([create](Text& text, vqerr::Status& status) { userConfigDir(text, create, status); });
}

std::string SysqWrapper::getTempFileName() {
  // tmpnam without a buffer hands out its static name: copied at once.
  const char* name = std::tmpnam(nullptr);
  // A null name is reported with errno into a fresh status, which throwIfError then throws.
  if (name == nullptr) {
    vqerr::Status status;
    detail::reportFailure(status, vqerr::vqapalerr_osFault, VQSYSQ_LOCATION(vqapalerr_osFault), errno,
                          "tmpnam gave no name");
    detail::throwIfError(status);
  }
  return std::string(name);
}

}  // namespace vqsysq
