/*
 * Builds the process-wide registry of configuration data classes from the library's table and
 * answers the store's lookups in it. The constructor walks the table's parts in a fixed order.
 * Class rows call back into registerClass, which reaches registerName to enter the name with a new
 * creator and the record class with its number. Type rows go straight to insertType. The
 * record-item helpers turn a record class back into its number and build the item that a creator's
 * make function returns, while ConfigDataUtilities only reads the shared registry through
 * configDataClassMapping.
 */
#include "dataserver/DataServer/ConfigDataUtilities.h"

#include <string>
#include <utility>

#include "dataserver/DataServer/DataServerErrors.h"
#include "status/errors/HandlesAtUnload.h"

namespace SdiDataServer {

namespace {

// The sites of the registry's duplicate errors: a repeated class name and a
// repeated record class.
constexpr vqerr::ErrorLocation kDuplicateName{"DataServer/ConfigDataUtilities", 343, "internal_sdi_hal24u",
                                              "vqmxl::kErrorSoftwareFault"};
constexpr vqerr::ErrorLocation kDuplicateRecordType{"DataServer/ConfigDataUtilities", 353, "internal_sdi_hal24u",
                                                    "vqmxl::kErrorSoftwareFault"};

// Both duplicate errors carry the offending name as the usage value; only the location tells a
// repeated name from a repeated record class.
[[noreturn]] void throwDuplicate(const std::string& name, const vqerr::ErrorLocation* location) {
  vqerr::throwWithItems(vqmxl::kErrorSoftwareFault, location, [&name](vqerr::ElaborationWriter writer) {
    writer.addElaboration("duplicate class name").addUsageString("kUsageTypeValue", name.c_str());
  });
}

[[noreturn]] void throwMissingName(std::string_view className, const vqerr::ErrorLocation* location) {
  vqerr::throwWithItems(vqmxl::kErrorSoftwareFault, location, [className](vqerr::ElaborationWriter writer) {
    writer = writer.addElaboration("could not find class name");
    // Made once the code is set: without memory for it the elaboration ends here.
    const std::string name(className);
    writer.addUsageString("kUsageTypeValue", name.c_str());
  });
}

}  // namespace

namespace {
// Destroyed with its creators when the library is unloaded; kept at the
// process's end, where a host's exit handler that runs after the library's
// tear-down may still read or write stored configuration data. When memory
// runs out while the library loads, the load goes on without it and the
// first lookup builds it.
const ProcessClassMapping processClassMapping{[] { return ConfigDataClassMapping(); }};
}  // namespace

const ProcessClassMapping& configDataClassMapping = processClassMapping;

ConfigDataClassMapping::ConfigDataClassMapping() : ConfigDataClassMapping(configDataTypeTable()) {}

ConfigDataClassMapping::ConfigDataClassMapping(const Table& table) {
  // Both maps rehash once they hold more entries than buckets, which keeps lookups short as the
  // table grows.
  classNameMap_.max_load_factor(1.0f);
  typeMap_.max_load_factor(1.0f);
  // Should a row fail, the members are destroyed in reverse order: the type
  // map first, then the names with their creators.
  for (std::span<const ClassRow> part : table.recordClasses) {
    registerRows(part);
  }
  registerRows(table.rawBytesClasses);
  // Type rows come after the class rows and go through insertType, which ignores a record class
  // already entered, so an in-process type already registered by a class row keeps that row's
  // number. Test classes come last and go through registerName, so one that repeats any earlier
  // record class throws kDuplicateRecordType.
  for (const TypeRow& row : table.inProcessTypes) {
    insertType(row.typeOf(), row.type);
  }
  registerRows(table.testClasses);
}

ConfigDataClassMapping::~ConfigDataClassMapping() {
  typeMap_.clear();
  classNameMap_.clear();
}

void ConfigDataClassMapping::registerRows(std::span<const ClassRow> rows) {
  for (const ClassRow& row : rows) {
    // Each row's registerRow was built by classRow<T>, so this call reaches registerClass<T> with
    // the row's name copied into a std::string.
    row.registerRow(*this, std::string(row.name), row.type);
  }
}

std::shared_ptr<ConfigData> ConfigDataClassMapping::RecordItems::fromElement(MakeItem make,
                                                                             const std::type_info& recordType,
                                                                             const CalDataC::ConfigData& element) {
  // getTypeOf raises when the record class was never registered, so an unregistered T fails before
  // anything is made.
  const ConfigDataType type = configDataClassMapping->getTypeOf(recordType);
  // The source points at the element's own payload bytes and takes nothing over, so the element is
  // left as it was.
  auto item = make(ConfigDataSource{type, ConfigDataUID(element.uid), element.dataInstance,
                                     element.payload.data(), element.payload.length(), nullptr});
  item->keepStoredPriority(element.priority);
  return item;
}

std::shared_ptr<ConfigData> ConfigDataClassMapping::RecordItems::takingElement(MakeItem make,
                                                                               const std::type_info& recordType,
                                                                               CalDataC::ConfigData& element) {
  const ConfigDataType type = configDataClassMapping->getTypeOf(recordType);
  // Passing the payload's address with no bytes lets the item take the payload over instead of
  // copying it.
  auto item = make(ConfigDataSource{type, ConfigDataUID(element.uid), element.dataInstance, nullptr, 0,
                                     &element.payload});
  item->keepStoredPriority(element.priority);
  return item;
}

std::shared_ptr<ConfigData> ConfigDataClassMapping::RecordItems::fromBytes(MakeItem make,
                                                                           const std::type_info& recordType,
                                                                           uint32_t uidHead, uint8_t dataInstance,
                                                                           const void* bytes, uint64_t length) {
  const ConfigDataType type = configDataClassMapping->getTypeOf(recordType);
  return make(ConfigDataSource{type, ConfigDataUID(uidHead), dataInstance, bytes, length, nullptr});
}

void ConfigDataClassMapping::registerName(const std::string& name, ConfigDataType type,
                                          std::unique_ptr<iConfigDataCreator> creator,
                                          const std::type_info& recordType) {
  // The entry goes in with no creator first, so a repeated name is refused before the new creator
  // is moved in.
  const auto [entry, inserted] = classNameMap_.try_emplace(name, ClassRecord{type, nullptr});
  if (!inserted) {
    // The refused creator goes with this frame.
    throwDuplicate(name, &kDuplicateName);
  }
  entry->second.creator = std::move(creator);
  // A repeated record class is found only after the name is in the map, so that name stays
  // registered with its creator when this throws.
  if (!typeMap_.try_emplace(std::type_index(recordType), type).second) {
    throwDuplicate(name, &kDuplicateRecordType);
  }
}

void ConfigDataClassMapping::insertType(const std::type_info& type, ConfigDataType number) {
  typeMap_.try_emplace(std::type_index(type), number);
}

std::string ConfigDataUtilities::getClassName(ConfigDataType type, bool raiseIfMissing) const {
  // A linear scan over all names that compares numbers as int32_t; when two names share a number,
  // the one met first in the map's iteration order is returned.
  for (const auto& [name, record] : configDataClassMapping->classNames()) {
    if (static_cast<int32_t>(record.type) == static_cast<int32_t>(type)) {
      return name;
    }
  }
  if (!raiseIfMissing) {
    return std::string();
  }
  // A number n above kLastStoredConfigDataType yields the text "configDataType n" instead of an
  // error, e.g. "configDataType 12345" when 12345 lies above it.
  if (static_cast<int32_t>(type) > kLastStoredConfigDataType) {
    return "configDataType " + std::to_string(static_cast<uint32_t>(type));
  }
  const uint32_t number = static_cast<uint32_t>(type);
  vqerr::throwWithItems(vqmxl::kErrorSoftwareFault,
                        SDI_SITE(vqmxl::kErrorSoftwareFault, "DataServer/ConfigDataUtilities", 397), [number](vqerr::ElaborationWriter writer) {
                          writer.addElaboration("could not find data type").addUsageUInt32("kUsageTypeValue", number);
                        });
}

ConfigDataType ConfigDataUtilities::getType(std::string_view className, bool raiseIfMissing) const {
  const auto& names = configDataClassMapping->classNames();
  // NameHash and std::equal_to<> let find take the string_view directly, without building a
  // std::string.
  const auto entry = names.find(className);
  if (entry != names.end()) {
    return entry->second.type;
  }
  if (raiseIfMissing) {
    throwMissingName(className, SDI_SITE(vqmxl::kErrorSoftwareFault, "DataServer/ConfigDataUtilities", 368));
  }
  return kConfigDataTypeInvalid;
}

std::shared_ptr<ConfigData> ConfigDataUtilities::create(std::string_view className, CalDataC::ConfigData& element,
                                                        bool raiseIfMissing) const {
  const auto& names = configDataClassMapping->classNames();
  const auto entry = names.find(className);
  if (entry != names.end()) {
    // The element is non-const here, so the creator's taking overload runs and the element's
    // payload moves into the item.
    return entry->second.creator->create(element);
  }
  if (raiseIfMissing) {
    throwMissingName(className, SDI_SITE(vqmxl::kErrorSoftwareFault, "DataServer/ConfigDataUtilities", 436));
  }
  return nullptr;
}

}  // namespace SdiDataServer
