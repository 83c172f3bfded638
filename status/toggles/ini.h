// Reader of INI-style text files: the whole file is read once into ordered
// sections of ordered key/value items, then looked up by section and key as
// text or as a signed 32-bit integer. Plain procedural interface: handles,
// integer result codes, no exceptions.
//
// Section and key names compare ignoring ASCII letter case and leading and
// trailing blanks unless the handle asks for exact names.
#pragma once
#include <cstdint>
#include <cstdio>

#include "status/toggles/dynarray.h"

// Result codes.
inline constexpr int32_t kIniErrorUnsupportedEncoding = -3;  // UTF-16 or UTF-32 byte-order mark
inline constexpr int32_t kIniErrorNoMemory = -12;
inline constexpr int32_t kIniErrorInvalidArgument = -22;  // null path, or missing file
inline constexpr int32_t kIniErrorCannotOpen = -5001;     // the file exists but cannot be opened
inline constexpr int32_t kIniErrorRead = -5002;
inline constexpr int32_t kIniErrorNotInt32 = -5021;

// Option bits of IniHandle::options.
inline constexpr int32_t kIniKeepEmptyValues = 1;
inline constexpr int32_t kIniStripDoubleQuotes = 2;
inline constexpr int32_t kIniStripSingleQuotes = 4;
inline constexpr int32_t kIniColonAndUnnamedSection = 8;  // ':' separates too; keys before any header go to "(null)"

inline constexpr int32_t kIniPathCapacity = 260;

struct IniItem {
  char* key;
  char* value;
  int32_t line;   // line that last set it
  int32_t quote;  // removed quote: '"', '\'' or 0
};

struct IniSection {
  char* name;
  DynArray items;  // IniItem*, in file order
  int32_t line;    // line of its (last) header, -1 for "(null)"
};

struct IniHandle {
  DynArray sections;         // IniSection*, in file order
  IniSection* lastSection;   // most recent section look-up; cleared by every parse
  int32_t mergeDuplicates;   // repeated headers continue a section, repeated keys replace
  int32_t caseSensitiveNames;
  int32_t lastItemLine;      // line of the item found by the last successful key look-up
  int32_t options;
  int32_t firstIgnoredLine;  // -1 when every line was taken
  char filePath[kIniPathCapacity];  // last file read successfully; empty when its path did not fit
  int64_t fileTime;          // its modification time in seconds
};

// Delivers the next line, or part of it, into buffer (room for maxChars
// characters including the terminator). Negative on a read error.
using IniLineReader = int32_t (*)(void* state, char* buffer, int32_t maxChars, int32_t* endOfInput,
                                  int32_t* lineComplete, int32_t* lineNumber);
// Reads up to count bytes; 0, or kIniErrorRead when the stream's error indicator is set.
using IniBlockReader = int32_t (*)(FILE* stream, size_t count, size_t* bytesRead, void* buffer);

IniHandle* ini_create(int32_t reserved);
void ini_destroy(IniHandle* handle);

// Each replaces the handle's content and returns 0 or a negative code.
int32_t ini_readFile(IniHandle* handle, const char* path);
int32_t ini_readStream(IniHandle* handle, FILE* stream);
int32_t ini_parse(IniHandle* handle, IniLineReader reader, void* state);

// 1 found (out points at the stored value, valid until the next parse or
// destroy); 0 absent (out null).
int32_t ini_getString(IniHandle* handle, const char* section, const char* key, const char** out);
// 1 converted; 0 absent or blank; kIniErrorNotInt32 otherwise. out is written only on 1.
int32_t ini_getInt32(IniHandle* handle, const char* section, const char* key, int32_t* out);
int32_t ini_hasSection(IniHandle* handle, const char* section);
int32_t ini_hasKey(IniHandle* handle, const char* section, const char* key);
