// Standard directories: where the system finds the maker's shared files,
// system-wide state, libraries, temporary files and the user's
// configuration.
//
// Three forms: the SysqWrapper class and the free functions returning a text
// throw a vqerr::Exception when they fail; the functions taking a
// vqerr::Status fill a text under it and do nothing when it already holds an
// error.
//
// Fixed system paths ("/etc/veltrac/share/share.dir", "/var/local/veltrac",
// "/var/run", the shared directory's default and the installation-directory
// defaults) are located through the platform port: on a simulated platform
// they lie below its private root.
#pragma once
#include <cstdint>
#include <string>

#include "status/errors/Status.h"
#include "status/vqhtl/string.h"

namespace vqsysq {

using Text = vqhtl::basic_string<char>;

// ---------------------------------------------------------------------------
// Installation directories

struct DirTableEntry {
  Text name;
  Text defaultValue;
  Text value;  // the default unless the relocation library moved it
  vqerr::Status status;  // the construction status when the entry was added
};

// The named installation directories: built-in defaults, moved by the
// optional relocation library "libvqrelocations.so.0" when it is present.
class DirTable {
 public:
  // get_relocated_dir (name, buffer, buffer size): positive when the buffer
  // holds the relocated path, 0 for no relocation, negative for an error.
  using Relocate = int (*)(const char* name, char* buffer, size_t size);

  // Adds the defaults and applies the relocation library; failures go to status.
  explicit DirTable(vqerr::Status& status) noexcept;
  ~DirTable();
  DirTable(const DirTable&) = delete;
  DirTable& operator=(const DirTable&) = delete;

  // Copies the value of the named directory into out; -52008 for a name
  // that is not in the table (names are case-sensitive).
  void get(const char* name, Text& out, vqerr::Status& status) const noexcept;
  // The entry of that name (same length, same bytes), or end().
  const DirTableEntry* const* find(const Text& name) const noexcept;
  // Appends an entry whose default and value are the text.
  void add(const char* name, const char* text, vqerr::Status& status) noexcept;

  const DirTableEntry* const* begin() const noexcept { return entries_; }
  const DirTableEntry* const* end() const noexcept { return entries_ + count_; }

 private:
  void relocateAll(vqerr::Status& status) noexcept;

  // The relocation function, kept for the record; the library is unloaded
  // after construction and the function is never called again.
  Relocate relocate_ = nullptr;
  DirTableEntry** entries_ = nullptr;
  uint64_t count_ = 0;
  uint64_t capacity_ = 0;
};

// The table of this process, built on first use (at library load); merges
// the construction status into status on every call.
const DirTable& getDirTable(vqerr::Status& status) noexcept;
// Builds the table now; run by a static initialiser when the library loads.
void initDirTableAtLoad() noexcept;

// ---------------------------------------------------------------------------
// Throwing forms

class SysqWrapper {
 public:
  virtual ~SysqWrapper() = default;
  // "/var/run".
  virtual std::string getRunDir();
  // "/var/local/veltrac".
  virtual std::string getVarLocalDir();
  // The shared directory (see readSharedDir).
  virtual std::string getSharedDir();
  virtual std::string getShared32Dir();
  // TMPDIR unchanged when it is set (even empty), else "/tmp".
  virtual std::string getTempDir();
  // See userConfigDir.
  virtual std::string getUserConfigDir(bool create);
  // A fresh temporary file name from the system library's tmpnam; no file is made.
  virtual std::string getTempFileName();
};

// The values of "sharedstatedir" and "multiarchlibdir".
std::string getSharedStateDir();
std::string getMultiarchLibDir();

// ---------------------------------------------------------------------------
// Forms under a status

// The shared directory: the text of "/etc/veltrac/share/share.dir" through
// trimDirText, or "/usr/local/veltrac/share" when the file cannot be read.
// Never fails for file reasons.
void getSharedDir(Text& out, vqerr::Status& status) noexcept;
void readSharedDir(Text& out, vqerr::Status& status) noexcept;
void getVarLocalDirInto(Text& out, vqerr::Status& status) noexcept;
void getTempDirInto(Text& out, vqerr::Status& status) noexcept;
void getMultiarchLibDirInto(Text& out, vqerr::Status& status) noexcept;

// The user configuration directory: XDG_CONFIG_HOME through trimDirText
// (with create: made with every missing parent), else the home directory
// (HOME, or the password database) through trimDirText followed by
// "/.config" (with create: that one folder made). Folders are made at mode 0700.
void userConfigDir(Text& out, bool create, vqerr::Status& status) noexcept;

// ---------------------------------------------------------------------------
// Support

// Removes trailing blanks, NULs and '/', then leading blanks.
void trimDirText(Text& text) noexcept;
void trimDirText(std::string& text);
// The whole file followed by one NUL byte, which counts as content.
void readWholeFile(const char* path, Text& out, vqerr::Status& status) noexcept;

using MakeDirectory = void (*)(const char* path, vqerr::Status& status, bool* existed);
// One folder at mode 0700; existed (optional) tells whether it was there already.
void makeDirectory(const char* path, vqerr::Status& status, bool* existed) noexcept;
// The folder and every missing parent, made with makeOne, shallowest first.
void makeDirectories(const char* path, MakeDirectory makeOne, vqerr::Status& status, bool* existed) noexcept;

}  // namespace vqsysq
