// The status exceptions of the attribute framework and their elaboration.
#include "fpga/atomicfpxddk/attributes/Attribute.h"
#include "fpga/atomicfpxddk/attributes/Policies.h"
#include "status/errors/Exception.h"
#include "status/errors/jsontext.h"

namespace atat {

namespace {

// Usage keys for the identification items; AttributeRegistry.cpp writes its items under the same
// keys.
constexpr const char* kUsageAttributeIdentifier = "kUsageTypeAttributeIdentifier";
constexpr const char* kUsageChannelName = "kUsageTypeChannelName";

// The location reported when an enumeration range refuses a value.
constexpr vqerr::ErrorLocation kEnumRangeSite{"atat/ranges/EnumRange", 165, VQ_COMPONENT_NAME, "errorCode"};
// Index 0 is the before-set site and index 1 the after-set site; throwNotSettable chooses between
// them by the line it is given.
constexpr vqerr::ErrorLocation kNotSettableSites[] = {
    {"atat/attributes/NotSettable", detail::kNotSettableBeforeSetLine, VQ_COMPONENT_NAME, "errorCode"},
    {"atat/attributes/NotSettable", detail::kNotSettableAfterSetLine, VQ_COMPONENT_NAME, "errorCode"},
};

// Returns the writer placed after the id item. A name item follows only for a name that is neither
// null nor empty.
vqerr::ElaborationWriter addIdentification(const vqerr::ElaborationWriter& writer, uint32_t id, const char* name) {
  vqerr::ElaborationWriter next = writer.addUsageUInt32(kUsageAttributeIdentifier, id);
  if (name != nullptr && *name != '\0') {
    next = next.addUsageString(kUsageChannelName, name);
  }
  return next;
}

// Reads the int32_t at index; throwNotInEnumeration uses it for the single requested value, which
// it holds in a local variable.
int32_t int32At(const void* values, size_t index) noexcept { return static_cast<const int32_t*>(values)[index]; }

// {"type": "usage", "usage": usage, "value": v or [v, ...],
//  "value_type": {"type": "enum", "id": enumerationId, "value_type": "int32_t"}}
// with the count values that valueAt reads from values.
vqerr::ElaborationWriter addEnumerationItem(const vqerr::ElaborationWriter& writer, const char* usage,
                                            const void* values, size_t count, detail::EnumerationValueAt valueAt,
                                            bool list, int32_t enumerationId) {
  // All items share the writer's grower. In list form an array with count values is written, so a
  // count of 0 gives an empty array; otherwise only index 0 is read.
  const jsontext::Grower& grower = writer.grower;
  char* cursor = jsontext::addObject(writer.cursor, nullptr, grower);
  cursor = jsontext::addString(cursor, "type", "usage", grower);
  cursor = jsontext::addString(cursor, "usage", usage, grower);
  if (list) {
    cursor = jsontext::addArray(cursor, "value", grower);
    for (size_t i = 0; i < count; ++i) {
      cursor = jsontext::addInt32(cursor, nullptr, valueAt(values, i), grower);
    }
    cursor = jsontext::leaveArray(cursor);
  } else {
    cursor = jsontext::addInt32(cursor, "value", valueAt(values, 0), grower);
  }
  cursor = jsontext::addObject(cursor, "value_type", grower);
  cursor = jsontext::addString(cursor, "type", "enum", grower);
  cursor = jsontext::addInt32(cursor, "id", enumerationId, grower);
  cursor = jsontext::addString(cursor, "value_type", "int32_t", grower);
  cursor = jsontext::leaveObject(cursor);
  // The copy keeps the grower and all other writer fields; only the cursor moves past the closed
  // outer object.
  vqerr::ElaborationWriter next = writer;
  next.cursor = jsontext::leaveObject(cursor);
  return next;
}

}  // namespace

namespace detail {

// Writes translator information into the status, then the id item and, when the name is set, the
// name item.
void addAttributeItems(vqerr::Status& status, uint32_t id, const char* name) noexcept {
  vqerr::ElaborationWriter writer;
  vqerr::addTranslatorInfo(&writer, vqerr::kTranslatorName, status);
  addIdentification(writer, id, name);
}

void throwNotSettable(int32_t code, int32_t line, uint32_t id, const char* name) {
  vqerr::Exception error;
  // Any line other than kNotSettableAfterSetLine selects the before-set site.
  const vqerr::ErrorLocation* site = line == kNotSettableAfterSetLine ? &kNotSettableSites[1] : &kNotSettableSites[0];
  // With a code of 0, or when the status takes no elaboration, an exception without code or items
  // is still thrown.
  if (code != 0 && error.status.setCodeToElaborate(code, site)) {
    vqerr::ElaborationWriter writer;
    vqerr::addTranslatorInfo(&writer, vqerr::kTranslatorName, error.status);
    addIdentification(writer, id, name);
  }
  throw vqerr::Exception(error);
}

void throwNotInEnumeration(int32_t code, int32_t enumerationId, int32_t requested, const void* possible,
                           size_t count, EnumerationValueAt valueAt) {
  vqerr::Exception error;
  if (code != 0 && error.status.setCodeToElaborate(code, &kEnumRangeSite)) {
    vqerr::ElaborationWriter writer;
    vqerr::addTranslatorInfo(&writer, vqerr::kTranslatorName, error.status);
    // The requested value is written first as a single value, followed by the possible values as a
    // list read through the caller's valueAt.
    writer = addEnumerationItem(writer, "kUsageTypeRequestedValue", &requested, 1, &int32At, false, enumerationId);
    addEnumerationItem(writer, "kUsageTypePossibleValues", possible, count, valueAt, true, enumerationId);
  }
  throw vqerr::Exception(error);
}

}  // namespace detail

}  // namespace atat
