/*
 * Keeps a vector of entries sorted by id and then by case-insensitive name, so that add and find
 * share one binary search (lowerBound) and one key test (matches). add inserts at the found
 * position, which keeps the order without re-sorting, and find returns the attribute stored there.
 * Every refusal is raised through throwForKey with the code this registry was built with. The
 * dirty calls only pass through to the registered attributes.
 */
#include "fpga/atomicfpxddk/attributes/AttributeRegistry.h"

#include <algorithm>
#include <cstring>

#include "status/errors/Exception.h"
#include "status/vqcheckname/utf8compare.h"

namespace atat {

namespace {

constexpr const char* kAttributeRegistryFile = "atat/attributes/AttributeRegistry";
// Reported locations for a key added twice, a key not found and a typed lookup of another API
// type; the codes come from the constructor, not from here.
constexpr vqerr::ErrorLocation kAddedTwiceSite{kAttributeRegistryFile, 37, VQ_COMPONENT_NAME, "errorInternalError"};
constexpr vqerr::ErrorLocation kNotFoundSite{kAttributeRegistryFile, 78, VQ_COMPONENT_NAME, "errorAttributeNotFound"};
constexpr vqerr::ErrorLocation kWrongTypeSite{kAttributeRegistryFile, 104, VQ_COMPONENT_NAME, "errorWrongAttributeType"};

// A null name becomes the empty name, so strlen and the comparisons below always get a valid
// string.
const char* orEmpty(const char* name) noexcept { return name != nullptr ? name : ""; }

// The result is negative, zero or positive over the full byte ranges of both names, compared
// without regard to case; second must not be null.
int32_t compareNames(const std::string& first, const char* second) noexcept {
  return vqcheckname::compareUtf8CaseInsensitive(first.data(), first.data() + first.size(), second,
                                                 second + std::strlen(second));
}

// A status exception naming the id and, when not empty, the name; the code
// and the items only when the code is not 0.
template <class MoreItems>
[[noreturn]] void throwForKey(int32_t code, const vqerr::ErrorLocation& site, uint32_t id, const char* name,
                              MoreItems&& moreItems) {
  vqerr::Exception error;
  if (code != 0 && error.status.setCodeToElaborate(code, &site)) {
    vqerr::ElaborationWriter writer;
    vqerr::addTranslatorInfo(&writer, vqerr::kTranslatorName, error.status);
    writer = writer.addUsageUInt32("kUsageTypeAttributeIdentifier", id);
    // The name is never null here, since every caller passes it through orEmpty first.
    if (*name != '\0') {
      writer = writer.addUsageString("kUsageTypeChannelName", name);
    }
    moreItems(writer);
  }
  throw vqerr::Exception(error);
}

}  // namespace

AttributeRegistry::AttributeRegistry(int32_t errorAttributeNotFound, int32_t errorWrongAttributeType,
                                     int32_t errorInternalError)
    : errorAttributeNotFound_(errorAttributeNotFound),
      errorWrongAttributeType_(errorWrongAttributeType),
      errorInternalError_(errorInternalError) {}

AttributeRegistry::~AttributeRegistry() = default;

// Orders by id first and uses the name only to break ties. With entries (3,"b") and (5,"a"), a
// search for (3,"B") stops at (3,"b") because the names compare equal.
std::vector<AttributeRegistry::Entry>::const_iterator AttributeRegistry::lowerBound(uint32_t id,
                                                                                   const char* name) const noexcept {
  return std::lower_bound(entries_.begin(), entries_.end(), id, [name](const Entry& entry, uint32_t key) {
    if (entry.id != key) return entry.id < key;
    return compareNames(entry.name, name) < 0;
  });
}

bool AttributeRegistry::matches(const Entry& entry, uint32_t id, const char* name) const noexcept {
  return entry.id == id && compareNames(entry.name, name) == 0;
}

void AttributeRegistry::add(iattr::AttributeBaseInterface& attribute) {
  const char* name = orEmpty(attribute.getName());
  const uint32_t id = attribute.getId();
  // When the lower bound already holds an equal key, the exception is thrown before the insert, so
  // the registry stays unchanged.
  const auto at = lowerBound(id, name);
  if (at != entries_.end() && matches(*at, id, name)) {
    throwForKey(errorInternalError_, kAddedTwiceSite, id, name, [](const vqerr::ElaborationWriter& writer) {
      writer.addComment("The attribute id was already added to the attribute registry.");
    });
  }
  // Inserting at the lower bound keeps entries_ sorted. The entry stores a copy of the name and a
  // non-owning pointer to the attribute.
  entries_.insert(at, Entry{id, name, &attribute});
}

iattr::AttributeBaseInterface& AttributeRegistry::find(uint32_t id, const char* name) const {
  name = orEmpty(name);
  const auto at = lowerBound(id, name);
  // The end of the vector or a different key at the bound both mean the key is absent.
  if (at == entries_.end() || !matches(*at, id, name)) {
    throwForKey(errorAttributeNotFound_, kNotFoundSite, id, name, [](const vqerr::ElaborationWriter&) {});
  }
  return *at->attribute;
}

void AttributeRegistry::throwWrongType(uint32_t id, const char* name) const {
  throwForKey(errorWrongAttributeType_, kWrongTypeSite, id, orEmpty(name), [](const vqerr::ElaborationWriter&) {});
}

void AttributeRegistry::setDirty(bool dirty) {
  // Every entry is reached in key order.
  for (const Entry& entry : entries_) {
    entry.attribute->setDirty(dirty);
  }
}

bool AttributeRegistry::isDirty() const {
  return std::any_of(entries_.begin(), entries_.end(), [](const Entry& entry) { return entry.attribute->isDirty(); });
}

}  // namespace atat
