// Raising the error codes of the stored-data accessors: each with its error
// constant's name, and most with the translator section.
#pragma once
#include <utility>

#include "status/errors/Exception.h"

// A static error location for a code whose constant is named by text.
#define VQ_DA_LOCATION(constantText)                                                            \
  ([]() noexcept -> const ::vqerr::ErrorLocation* {                                             \
    static constexpr ::vqerr::ErrorLocation location_{__FILE__, __LINE__, VQ_COMPONENT_NAME,    \
                                                      constantText};                            \
    return &location_;                                                                          \
  }())

// vqmxl::<name>, with the translator section and the items that `items`
// (a callable taking a vqerr::ElaborationWriter) writes.
#define VQ_DA_THROW_ITEMS(name, items) \
  ::vqerr::throwWithItems(::vqmxl::name, VQ_DA_LOCATION("vqmxl::" #name), items)
// vqmxl::<name> with the translator section and no items.
#define VQ_DA_THROW_SECTION(name) VQ_DA_THROW_ITEMS(name, [](const ::vqerr::ElaborationWriter&) {})
// vqmxl::<name> with the location only.
#define VQ_DA_THROW(name) ::vqerr::throwCode(::vqmxl::name, VQ_DA_LOCATION("vqmxl::" #name))

namespace dataaccesshal {

// {"type": "empty"}: an item that stands between the text items of a file
// error.
vqerr::ElaborationWriter addEmptyItem(const vqerr::ElaborationWriter& writer) noexcept;

}  // namespace dataaccesshal
