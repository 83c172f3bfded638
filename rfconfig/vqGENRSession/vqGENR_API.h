// The generator driver's entry table: the driver's entry points, resolved
// by name when a device session with the 8257 LO module opens, each with an
// availability test (has_<name>) and, for the entries this library calls, a
// forwarding call with the driver function's own arguments. Nothing reaches
// the generator driver except through this table.
#pragma once
#include <array>
#include <cstddef>
#include <memory>

#include "rfconfig/vqGENRSession/vqGENREntries.h"

namespace vqgenrdynlib {

// The position of each entry in the table.
enum EntryIndex : size_t {
#define VQGENR_INDEX(name, kind) k_##name,
  VQGENR_ENTRY_LIST(VQGENR_INDEX)
#undef VQGENR_INDEX
  kEntryCount
};
static_assert(kEntryCount == 181);

// The driver's file name, found the way the loader finds any library.
inline constexpr const char* kDriverLibrary = "libvqgenr.so";

class vqGENR_APIInterface {
 public:
  virtual ~vqGENR_APIInterface() = default;

#define VQGENR_HAS(name, kind) virtual bool has_##name() const noexcept = 0;
  VQGENR_ENTRY_LIST(VQGENR_HAS)
#undef VQGENR_HAS

  // A forwarding call may be made only when its availability test is true.
#define VQGENR_FORWARD(name, parameters, arguments) virtual ViStatus name parameters const = 0;
  VQGENR_CALLED_ENTRIES(VQGENR_FORWARD)
#undef VQGENR_FORWARD

 protected:
  vqGENR_APIInterface() = default;
  vqGENR_APIInterface(const vqGENR_APIInterface&) = default;
  vqGENR_APIInterface& operator=(const vqGENR_APIInterface&) = default;
};

class vqGENR_API final : public vqGENR_APIInterface {
 public:
  using Addresses = std::array<void*, kEntryCount>;

  // Every address null.
  vqGENR_API() noexcept { addresses_.fill(nullptr); }
  explicit vqGENR_API(const Addresses& addresses) noexcept : addresses_(addresses) {}

#define VQGENR_HAS(name, kind) \
  bool has_##name() const noexcept override { return addresses_[k_##name] != nullptr; }
  VQGENR_ENTRY_LIST(VQGENR_HAS)
#undef VQGENR_HAS

#define VQGENR_FORWARD(name, parameters, arguments)                           \
  ViStatus name parameters const override {                                   \
    return reinterpret_cast<ViStatus(*) parameters>(addresses_[k_##name]) arguments; \
  }
  VQGENR_CALLED_ENTRIES(VQGENR_FORWARD)
#undef VQGENR_FORWARD

 private:
  Addresses addresses_;
};

// The driver's loader; the caller holds vq8217hal::loSessionMutex.
// Loads the driver library by name (immediate binding, global symbols); a
// library that will not load is thrown (-52005 with the loader's elaboration
// naming it). The library is never unloaded.
void* loadDriverLibrary();
// Looks every entry up by name in the loaded library, all of them even after
// a failure, and fills the table with what was found (null for a missing
// entry); then throws the first failure (-52005 naming the first missing
// entry).
void lookUpEntries(void* library, vqGENR_API& table);
// Both, into a new table.
std::unique_ptr<vqGENR_API> loadEntryTable();

}  // namespace vqgenrdynlib
