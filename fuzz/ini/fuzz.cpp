// INI reader: any bytes, read as a file under options taken from the first
// byte, must parse without fault (or be refused for a wide byte-order mark),
// and every stored item must be found again by its own section and key.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "status/toggles/ini.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

IniSection* sectionAt(IniHandle* handle, int32_t position) {
  return *static_cast<IniSection**>(dynarray_at(handle->sections, position));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  IniHandle* handle = ini_create(0);
  if (handle == nullptr) return 0;
  handle->options = data[0] & 0x0F;
  handle->mergeDuplicates = (data[0] >> 4) & 1;
  handle->caseSensitiveNames = (data[0] >> 5) & 1;

  // An in-memory file, so that the byte-order mark check runs too.
  const int fd = memfd_create("ini", MFD_CLOEXEC);
  if (fd >= 0 && write(fd, data + 1, size - 1) == static_cast<ssize_t>(size - 1)) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const int32_t result = ini_readFile(handle, path.c_str());
    check(result == 0 || result == kIniErrorUnsupportedEncoding);
    for (int32_t s = 1; s <= dynarray_count(handle->sections); ++s) {
      IniSection* section = sectionAt(handle, s);
      check(section->name[0] != '\0');
      for (int32_t i = 1; i <= dynarray_count(section->items); ++i) {
        const IniItem* item = *static_cast<IniItem**>(dynarray_at(section->items, i));
        const char* value = nullptr;
        const int32_t found = ini_getString(handle, section->name, item->key, &value);
        // Without merging, a repeated section name hides the later sections.
        if (handle->mergeDuplicates != 0) check(found == 1 && value != nullptr);
        check(ini_hasSection(handle, section->name) == 1);
        int32_t number = 0;
        const int32_t converted = ini_getInt32(handle, section->name, item->key, &number);
        check(converted == 1 || converted == 0 || converted == kIniErrorNotInt32);
      }
    }
  }
  if (fd >= 0) close(fd);
  ini_destroy(handle);
  return 0;
}
