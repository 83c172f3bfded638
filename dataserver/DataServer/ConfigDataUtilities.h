// The configuration data type registry, which binds each type number to its
// class name, its record class and the creator of its items, and the
// store's lookups in it.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

#include "caldata/CalDataC/Partition.h"
#include "caldata/CalDataC/Redirect.h"
#include "dataserver/DataServer/CalDataStructWrapper.h"
#include "dataserver/DataServer/ConfigData.h"
#include "status/errors/HandlesAtUnload.h"

namespace SdiDataServer {

class ConfigDataClassMapping {
 public:
  // Makes items of one record class.
  class iConfigDataCreator {
   public:
    // From a stored element; its bytes are copied.
    virtual std::shared_ptr<ConfigData> create(const CalDataC::ConfigData& element) const = 0;
    // From a stored element whose bytes are taken over; the element keeps an
    // empty payload (and all of it when the creation fails).
    virtual std::shared_ptr<ConfigData> create(CalDataC::ConfigData& element) const = 0;
    // From a UID head, a data instance and bytes, which are copied.
    virtual std::shared_ptr<ConfigData> create(uint32_t uidHead, uint8_t dataInstance, const void* bytes,
                                               uint64_t length) const = 0;
    virtual ~iConfigDataCreator() = default;
  };

  struct RecordItems;
  template <class T>
  class ConfigDataCreator;

  struct ClassRecord {
    ConfigDataType type = kConfigDataTypeInvalid;
    std::unique_ptr<iConfigDataCreator> creator;
  };

  // Class names are compared byte for byte; lookups take any text view.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
  };
  using ClassNameMap = std::unordered_map<std::string, ClassRecord, NameHash, std::equal_to<>>;
  using TypeMap = std::unordered_map<std::type_index, ConfigDataType>;

  // Makes an item of one record class's typed class from a source.
  using MakeItem = std::shared_ptr<ConfigData> (*)(const ConfigDataSource& source);
  template <class T>
  static std::shared_ptr<ConfigData> makeItem(const ConfigDataSource& source) {
    return std::make_shared<CalDataStructWrapper<T>>(source);
  }

  // Rows of the registration table. A class row registers a record class
  // under a name and a number; a type row enters an in-process type, which
  // has no name and no creator, by its number only.
  struct ClassRow {
    const char* name;
    ConfigDataType type;
    void (*registerRow)(ConfigDataClassMapping& mapping, const std::string& name, ConfigDataType type);
  };
  struct TypeRow {
    ConfigDataType type;
    const std::type_info& (*typeOf)() noexcept;
  };
  // Registered in this order: the parsed record classes (in parts, one per
  // record family, in order), the raw-bytes classes, the in-process types,
  // the test classes.
  struct Table {
    std::span<const std::span<const ClassRow>> recordClasses;
    std::span<const ClassRow> rawBytesClasses;
    std::span<const TypeRow> inProcessTypes;
    std::span<const ClassRow> testClasses;
  };

  template <class T>
  static constexpr ClassRow classRow(const char* name, ConfigDataType type) noexcept {
    return ClassRow{name, type,
                    [](ConfigDataClassMapping& mapping, const std::string& rowName, ConfigDataType rowType) {
                      mapping.registerClass<T>(rowName, rowType);
                    }};
  }
  template <class T>
  static constexpr TypeRow typeRow(ConfigDataType type) noexcept {
    return TypeRow{type, []() noexcept -> const std::type_info& { return typeid(T); }};
  }

  // The registry of the library's table.
  ConfigDataClassMapping();
  // A registry of the given table. Any failure empties both maps again and
  // passes on.
  explicit ConfigDataClassMapping(const Table& table);
  virtual ~ConfigDataClassMapping();

  ConfigDataClassMapping(const ConfigDataClassMapping&) = delete;
  ConfigDataClassMapping& operator=(const ConfigDataClassMapping&) = delete;

  // Registers T under the name and the number, with a creator of its own. A
  // name already present is kErrorSoftwareFault "duplicate class name" and
  // changes nothing; so is a record class already present, after the name
  // has been entered.
  template <class T>
  void registerClass(const std::string& name, ConfigDataType type);
  // Enters an in-process type; one already present keeps its number.
  void insertType(const std::type_info& type, ConfigDataType number);

  // The number of a record class; kErrorSoftwareFault "could not find config
  // data type" when it is not registered.
  ConfigDataType getTypeOf(const std::type_info& type) const;

  const ClassNameMap& classNames() const noexcept { return classNameMap_; }
  const TypeMap& types() const noexcept { return typeMap_; }

 private:
  void registerName(const std::string& name, ConfigDataType type, std::unique_ptr<iConfigDataCreator> creator,
                    const std::type_info& recordType);
  void registerRows(std::span<const ClassRow> rows);

  ClassNameMap classNameMap_;
  TypeMap typeMap_;
};

// The library's table.
const ConfigDataClassMapping::Table& configDataTypeTable() noexcept;

// The process-wide registry, built while the library loads (or, when memory
// ran out then, by its first lookup, which raises std::bad_alloc when it
// cannot build it either); destroyed when the library is unloaded, kept at
// the process's end.
using ProcessClassMapping = vqerr::boundary::KeptAtExitBuiltOnFirstUse<ConfigDataClassMapping>;
extern const ProcessClassMapping& configDataClassMapping;

// What the creators of every record class share: a class's own part is
// making an item of its typed class from a source (make).
// An item made from a stored element has priority 0 whatever the element's
// priority byte holds; it keeps that byte only to write it back unchanged.
struct ConfigDataClassMapping::RecordItems {
  static std::shared_ptr<ConfigData> fromElement(MakeItem make, const std::type_info& recordType,
                                                 const CalDataC::ConfigData& element);
  static std::shared_ptr<ConfigData> takingElement(MakeItem make, const std::type_info& recordType,
                                                   CalDataC::ConfigData& element);
  static std::shared_ptr<ConfigData> fromBytes(MakeItem make, const std::type_info& recordType, uint32_t uidHead,
                                               uint8_t dataInstance, const void* bytes, uint64_t length);
};

// Makes the items of record class T; holds no data.
template <class T>
class ConfigDataClassMapping::ConfigDataCreator final : public iConfigDataCreator {
 public:
  std::shared_ptr<ConfigData> create(const CalDataC::ConfigData& element) const override {
    return RecordItems::fromElement(&makeItem<T>, typeid(T), element);
  }
  std::shared_ptr<ConfigData> create(CalDataC::ConfigData& element) const override {
    return RecordItems::takingElement(&makeItem<T>, typeid(T), element);
  }
  std::shared_ptr<ConfigData> create(uint32_t uidHead, uint8_t dataInstance, const void* bytes,
                                     uint64_t length) const override {
    return RecordItems::fromBytes(&makeItem<T>, typeid(T), uidHead, dataInstance, bytes, length);
  }
};

template <class T>
void ConfigDataClassMapping::registerClass(const std::string& name, ConfigDataType type) {
  registerName(name, type, std::make_unique<ConfigDataCreator<T>>(), typeid(T));
}

// The store's lookups in the process-wide registry. A miss is an error only
// when raiseIfMissing is set.
class ConfigDataUtilities {
 public:
  virtual ~ConfigDataUtilities() = default;

  // The class name of a number. Without a name: the empty text; raising,
  // "configDataType <n>" above 9999, else kErrorSoftwareFault "could not
  // find data type".
  std::string getClassName(ConfigDataType type, bool raiseIfMissing) const;
  // The number of a class name, 0 when missing; raising, kErrorSoftwareFault
  // "could not find class name".
  ConfigDataType getType(std::string_view className, bool raiseIfMissing) const;
  // A new item of the named class that takes the element's bytes over;
  // missing, an empty pointer or, raising, "could not find class name".
  std::shared_ptr<ConfigData> create(std::string_view className, CalDataC::ConfigData& element,
                                     bool raiseIfMissing) const;
};

// The text of a stored class name.
inline std::string_view classNameOf(const sdihal::nVQAPAL000::tBasicString& text) noexcept {
  return std::string_view(text.c_str(), text.length());
}

}  // namespace SdiDataServer
