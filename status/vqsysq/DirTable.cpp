// The installation-directory table and its relocation.
#include <dlfcn.h>

#include <cstring>
#include <new>

#include "status/errors/HandlesAtUnload.h"
#include "status/errors/codes.h"
#include "status/vqapal/memory.h"
#include "status/vqdynlib/vqdynlib.h"
#include "status/vqhtl/allocator.h"
#include "status/vqsysq/detail.h"
#include "status/vqsysq/vqsysq.h"

namespace vqsysq {
namespace {

// One default directory: the name it is looked up by, and the fixed path that locate turns into
// its first value.
struct DefaultDir {
  const char* name;
  const char* path;
};

// In the order of construction and of relocation.
constexpr DefaultDir kDefaults[] = {
    {"prefixdir", "/usr"},
    {"execprefixdir", "/usr"},
    {"bindir", "/usr/bin"},
    {"sbindir", "/usr/sbin"},
    {"libdir", "/usr/lib"},
    {"lib32dir", "/usr/lib"},
    {"lib64dir", "/usr/lib64"},
    {"nativelibdir", "/usr/lib64"},
    {"multiarchlibdir", "/usr/lib/x86_64-linux-gnu"},
    {"libexecdir", "/usr/libexec"},
    {"sharedstatedir", "/var/lib"},
    {"datarootdir", "/usr/share"},
    {"datadir", "/usr/share"},
    {"sysconfdir", "/etc"},
    {"localstatedir", "/var"},
    {"runstatedir", "/var/run"},
    {"includedir", "/usr/include"},
    {"docdir", "/usr/share/doc"},
    {"initddir", "/etc/init.d"},
};

constexpr const char* kRelocationLibrary = "libvqrelocations.so.0";
constexpr const char* kRelocateSymbol = "get_relocated_dir";
// The most bytes the relocation function is allowed to write; the buffer is one byte larger.
constexpr size_t kRelocationBufferSize = 255;

// Entries are constructed in place in raw memory from vqhtl::detail::allocate, so the destructor
// runs by hand before that memory is released.
void destroyEntry(DirTableEntry* entry) noexcept {
  entry->~DirTableEntry();
  vqhtl::detail::release(entry);
}

}  // namespace

// Adds every default in table order, then lets the relocation library overwrite values; once
// status holds an error, add does nothing, so later entries are left out.
DirTable::DirTable(vqerr::Status& status) noexcept {
  for (const DefaultDir& dir : kDefaults) {
    Text located;
    detail::locate(dir.path, located, status);
    add(dir.name, located.c_str(), status);
  }

  // Without the library, or without its function, the defaults stay, unreported.
  vqerr::Status loading;
  // Load failures go into their own status, so a missing library never reaches the caller's
  // status.
  void* library = vqdynlib_load(kRelocationLibrary, RTLD_NOW | RTLD_GLOBAL, &loading);
  void* symbol = vqdynlib_getSymbol(library, kRelocateSymbol, &loading);
  if (library != nullptr && symbol != nullptr) {
    relocate_ = reinterpret_cast<Relocate>(symbol);
    relocateAll(status);
  }
  if (library != nullptr) vqdynlib_unload(library);
}

DirTable::~DirTable() {
  for (uint64_t i = 0; i < count_; ++i) destroyEntry(entries_[i]);
  vqhtl::detail::release(entries_);
}

// For each name, a positive result replaces the entry's value (its defaultValue keeps the
// default), zero keeps it, and a negative one sets resourceNotFound, which stops the loop before
// the next name.
void DirTable::relocateAll(vqerr::Status& status) noexcept {
  for (const DefaultDir& dir : kDefaults) {
    if (status.isError()) return;
    nVQAPALS100::tStatus memory;
    // One byte beyond what the library is told, so that the text is always
    // terminated, even when the library fills the whole buffer.
    auto* buffer = static_cast<char*>(sdihal::nVQAPAL000::allocateArray(kRelocationBufferSize + 1, memory));
    if (buffer == nullptr) {
      vqerr::Status::setFromApalStatus(memory, status);
      return;
    }
    // Zeroed so that any answer shorter than the buffer is terminated.
    std::memset(buffer, 0, kRelocationBufferSize + 1);
    const int result = relocate_(dir.name, buffer, kRelocationBufferSize);
    buffer[kRelocationBufferSize] = '\0';
    if (result > 0) {
      Text name;
      name.assignCString(dir.name, status);
      const DirTableEntry* const* entry = find(name);
      // find hands out a const slot; its distance from begin() indexes the same entry for writing.
      if (entry != end()) entries_[entry - begin()]->value.assignCString(buffer, status);
    } else if (result < 0) {
      status.setCode(vqerr::vqapalerr_resourceNotFound);
    }
    sdihal::nVQAPAL000::deallocateArray(buffer);
  }
}

void DirTable::add(const char* name, const char* text, vqerr::Status& status) noexcept {
  if (status.isError()) return;
  if (count_ == capacity_) {
    // Grows by half, and to at least 8: for the 19 defaults the capacity goes 8, 12, 18, 27.
    const uint64_t grown = capacity_ + capacity_ / 2;
    const uint64_t capacity = grown > 8 ? grown : 8;
    auto** larger = static_cast<DirTableEntry**>(vqhtl::detail::allocate(capacity * sizeof(DirTableEntry*)));
    if (larger == nullptr) {
      vqhtl::detail::reportMemoryFull(status);
      return;
    }
    // Only the pointers move; the entries keep their addresses.
    if (count_ != 0) std::memcpy(larger, entries_, count_ * sizeof(DirTableEntry*));
    vqhtl::detail::release(entries_);
    entries_ = larger;
    capacity_ = capacity;
  }
  void* memory = vqhtl::detail::allocate(sizeof(DirTableEntry));
  if (memory == nullptr) {
    vqhtl::detail::reportMemoryFull(status);
    return;
  }
  auto* entry = new (memory) DirTableEntry;
  entry->name.assignCString(name, status);
  entry->defaultValue.assignCString(text, status);
  entry->value.assignCString(text, status);
  // A failed copy or a failed status assignment counts as memory full, and the half-built entry is
  // destroyed rather than stored.
  if (status.isError() || !entry->status.assign(status)) {
    vqhtl::detail::reportMemoryFull(status);
    destroyEntry(entry);
    return;
  }
  // count_ grows only for complete entries, and those are all the destructor walks.
  entries_[count_++] = entry;
}

const DirTableEntry* const* DirTable::find(const Text& name) const noexcept {
  for (const DirTableEntry* const* entry = begin(); entry != end(); ++entry) {
    const Text& candidate = (*entry)->name;
    // Exact bytes, letter case included, with sizes compared first.
    if (candidate.size() == name.size() && std::memcmp(candidate.c_str(), name.c_str(), name.size()) == 0) return entry;
  }
  return end();
}

void DirTable::get(const char* name, Text& out, vqerr::Status& status) const noexcept {
  if (status.isError()) return;
  Text key;
  key.assignCString(name, status);
  if (status.isError()) return;
  const DirTableEntry* const* entry = find(key);
  if (entry == end()) {
    // An unknown name is reported as osFault and leaves out unchanged.
    status.setCode(vqerr::vqapalerr_osFault);
    return;
  }
  out.assign((*entry)->value.c_str(), (*entry)->value.size(), status);
}

const DirTable& getDirTable(vqerr::Status& status) noexcept {
  struct Built {
    vqerr::Status status;
    // Declared after status so that status exists when the table's constructor writes into it.
    DirTable table{status};
  };
  // Freed when the library is unloaded; kept at the process's end, where a
  // host's exit handler that runs after the library's tear-down may still
  // make a call that looks a directory up.
  static const vqerr::boundary::KeptAtExit<const Built> built;
  // Every caller gets the construction's error merged in, not only the first caller.
  status.merge(built->status);
  return built->table;
}

// Runs from a namespace-scope initializer at load; the error is dropped here and reaches callers
// later through getDirTable.
void initDirTableAtLoad() noexcept {
  vqerr::Status discarded;
  (void)getDirTable(discarded);
}

namespace {
// Builds the table, and loads the relocation library, when the library loads.
[[maybe_unused]] const bool kTableBuiltAtLoad = (initDirTableAtLoad(), true);
}  // namespace

}  // namespace vqsysq
