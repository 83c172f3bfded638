// The route library loaded at run time: its entry table, filled by name, and
// the owner that keeps the library loaded for as long as the table is used.
#pragma once
#include <array>

#include "routing/RoutingHALImpl/RoCoApi.h"
#include "status/errors/Status.h"

namespace vqrocoapi::dynlib {

// For every entry, in table order: whether it was found, and a call that
// passes its arguments on unchanged.
class RoCoLibInterface {
 public:
  virtual ~RoCoLibInterface();
#define VQROCOAPI_DECLARE(result, name, parameters, arguments) \
  virtual bool has_##name() const noexcept = 0;                \
  virtual result name parameters const = 0;
  VQROCOAPI_ENTRIES(VQROCOAPI_DECLARE)
#undef VQROCOAPI_DECLARE
};

class RoCoLib final : public RoCoLibInterface {
 public:
#define VQROCOAPI_DEFINE(result, name, parameters, arguments)                             \
  bool has_##name() const noexcept override { return entries[k_##name] != nullptr; }      \
  result name parameters const override { return entry_##name() arguments; }              \
  name##_t* entry_##name() const noexcept { return reinterpret_cast<name##_t*>(entries[k_##name]); }
  VQROCOAPI_ENTRIES(VQROCOAPI_DEFINE)
#undef VQROCOAPI_DEFINE

  // Null until looked up, and null when the look-up failed.
  std::array<void*, kEntryCount> entries{};
};

// Looks every entry up as prefix + name + suffix, also after a failure; the
// first failing look-up's code and elaboration stay in the status. Does
// nothing when the status already holds an error.
void loadRoCoLibEntries(void* handle, RoCoLib& table, vqerr::Status& status, const char* prefix,
                        const char* suffix) noexcept;

}  // namespace vqrocoapi::dynlib

namespace vqdynlib {

// A loaded library's handle (null when nothing is loaded), unloaded with its owner.
class AutoLib {
 public:
  AutoLib() noexcept = default;
  AutoLib(const AutoLib&) = delete;
  AutoLib& operator=(const AutoLib&) = delete;
  ~AutoLib();

  void* handle = nullptr;
};

// A loaded library together with its entry table.
template <class Table>
class AutoLibWithInterface : private AutoLib {
 public:
  using AutoLib::handle;
  Table table;
};

}  // namespace vqdynlib
