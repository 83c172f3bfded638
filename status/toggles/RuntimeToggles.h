// Run-time feature toggles: named int32 settings read from a system-settings
// INI file, with a built-in default when the file, its section or its value
// is missing.
//
// SystemSettingsAccessor is the process-side store: the mutex, the file path,
// the parsed files and which toggles object uses which of them. A
// RuntimeToggles object is one product's view: it builds the path
// "/var/local/<vendor>/systemsettings/<product>_<file name>", reads a toggle
// from the section "<product><toggle name>", key "Value", and keeps every
// value it has handed out or been given until reset.
//
// The fixed path is reached through the platform port, so a simulated
// platform reads the file below its own root.
#pragma once
#include <cstdint>
#include <cstring>

#include "status/toggles/ini.h"
#include "status/toggles/rbtree.h"
#include "status/vqapal/mutex.h"
#include "status/vqapal/tStatus.h"

namespace runtime_toggles {

// Sizes of the inline texts.
inline constexpr uint64_t kPathCapacity = 4096;
inline constexpr uint64_t kNameCapacity = 512;

// The toggles file of this library and its one toggle.
inline constexpr const char* kFeaturesProduct = "vqrf";
inline constexpr const char* kFeaturesFileName = "features.ini";
inline constexpr const char* kFeaturesVendor = "veltrac";
inline constexpr const char* kUpperBoundOfThreadsInPool = "UpperBoundValueOfThreadsInPool";

// A text handed in by reference: characters are NUL-terminated (or null);
// the length travels along but is not relied on.
struct TextRef {
  const char* characters = nullptr;
  uint64_t length = 0;

  TextRef() noexcept = default;
  TextRef(const char* text) noexcept  // NOLINT: implicit on purpose
      : characters(text), length(text != nullptr ? std::strlen(text) : 0) {}
};

// A node key: the external text when set (look-ups), else the inline copy
// (every stored node).
template <uint64_t N>
struct KeyText {
  const char* external = nullptr;
  char characters[N] = {};

  const char* text() const noexcept { return external != nullptr ? external : characters; }
};

struct FileCacheNode {
  rbtree::Node links;
  KeyText<kPathCapacity> path;
  IniHandle* handle = nullptr;  // owned by the cache
};

struct FileUserNode {
  rbtree::Node links;
  const void* user = nullptr;
  IniHandle* handle = nullptr;
};

struct ToggleValueNode {
  rbtree::Node links;
  KeyText<kNameCapacity> name;
  int32_t value = 0;
};

class iSystemSettingsAccessor {
 public:
  virtual ~iSystemSettingsAccessor() = default;
  virtual sdihal::nVQAPAL000::tMutexHandle* getMutex() noexcept = 0;
  virtual rbtree::Root* getFileCache() noexcept = 0;
  virtual rbtree::Root* getFileUsers() noexcept = 0;
  virtual char* getFilePath() noexcept = 0;
  virtual nVQAPALS100::tStatus* getStatus() noexcept = 0;
};

class SystemSettingsAccessor final : public iSystemSettingsAccessor {
 public:
  // A status error on entry, or a failed mutex creation, is copied into the
  // accessor's own status; the given status keeps it too.
  explicit SystemSettingsAccessor(nVQAPALS100::tStatus& status) noexcept;
  // Frees every node of both trees and the mutex. The parsed files are
  // released by their users' detach, which runs first.
  ~SystemSettingsAccessor() override;
  SystemSettingsAccessor(const SystemSettingsAccessor&) = delete;
  SystemSettingsAccessor& operator=(const SystemSettingsAccessor&) = delete;

  sdihal::nVQAPAL000::tMutexHandle* getMutex() noexcept override { return &mutex_; }
  rbtree::Root* getFileCache() noexcept override { return &fileCache_; }
  rbtree::Root* getFileUsers() noexcept override { return &fileUsers_; }
  char* getFilePath() noexcept override { return filePath_; }
  nVQAPALS100::tStatus* getStatus() noexcept override { return &status_; }

 private:
  sdihal::nVQAPAL000::tMutexHandle mutex_ = nullptr;
  rbtree::Root fileCache_;
  rbtree::Root fileUsers_;
  char filePath_[kPathCapacity] = {};
  nVQAPALS100::tStatus status_;
};

// The arguments are the value type handed out, the value type kept in the
// value nodes and the interface revision; this library uses int32 only.
template <typename Value, typename Stored, unsigned long Revision>
class iRuntimeToggles;
template <typename Value, typename Stored, unsigned long Revision>
class RuntimeToggles;

template <>
class iRuntimeToggles<int, int, 12ul> {
 public:
  virtual ~iRuntimeToggles() = default;
  // Writes the toggle's value, or the default, into out (see the class comment).
  virtual void getValue(TextRef name, int32_t defaultValue, int32_t* out, nVQAPALS100::tStatus& status) noexcept = 0;
  // The value that getValue hands out for this name until reset.
  virtual void setValue(TextRef name, int32_t value, nVQAPALS100::tStatus& status) noexcept = 0;
  // Forgets every value and the parsed file, then reads the file again now.
  virtual void resetAndReload(nVQAPALS100::tStatus& status) noexcept = 0;
  // Reads the file now unless it is cached.
  virtual void load(nVQAPALS100::tStatus& status) noexcept = 0;
  // Forgets every value and the parsed file; the next look-up reads it again.
  virtual void reset(nVQAPALS100::tStatus& status) noexcept = 0;
};

template <>
class RuntimeToggles<int, int, 12ul> final : public iRuntimeToggles<int, int, 12ul> {
 public:
  // The accessor is not owned and must outlive this object.
  explicit RuntimeToggles(iSystemSettingsAccessor* accessor) noexcept : accessor_(accessor) {}
  ~RuntimeToggles() override;
  RuntimeToggles(const RuntimeToggles&) = delete;
  RuntimeToggles& operator=(const RuntimeToggles&) = delete;

  // Names the product (also the prefix of every section), the last part of
  // the file name and the vendor folder; at most 511 characters each.
  void initialize(TextRef product, TextRef fileName, TextRef vendor, nVQAPALS100::tStatus& status) noexcept;

  void getValue(TextRef name, int32_t defaultValue, int32_t* out, nVQAPALS100::tStatus& status) noexcept override;
  void setValue(TextRef name, int32_t value, nVQAPALS100::tStatus& status) noexcept override;
  void resetAndReload(nVQAPALS100::tStatus& status) noexcept override;
  void load(nVQAPALS100::tStatus& status) noexcept override;
  void reset(nVQAPALS100::tStatus& status) noexcept override;

  // The object's own status: while it holds an error, every operation does nothing.
  const nVQAPALS100::tStatus& status() const noexcept { return status_; }

 private:
  class Lock;

  void buildFilePath(char* buffer, nVQAPALS100::tStatus& status) const noexcept;
  void attachFile(nVQAPALS100::tStatus& status) noexcept;
  void detachFile() noexcept;
  void dropFile() noexcept;
  void dropValues() noexcept;
  ToggleValueNode* findValue(const char* name) noexcept;
  ToggleValueNode* addValue(const char* name, int32_t value, nVQAPALS100::tStatus& status) noexcept;

  char product_[kNameCapacity] = {};
  char fileName_[kNameCapacity] = {};
  char vendor_[kNameCapacity] = {};
  const char* root_ = nullptr;
  iSystemSettingsAccessor* accessor_ = nullptr;
  rbtree::Root values_;
  nVQAPALS100::tStatus status_;
};

using IntRuntimeToggles = RuntimeToggles<int, int, 12ul>;

}  // namespace runtime_toggles
