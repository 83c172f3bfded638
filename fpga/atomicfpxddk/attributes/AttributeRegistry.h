// atat::AttributeRegistry: the index through which an owner of typed
// attributes finds them again by (id, name), untyped or as the public
// interface of an API type. Names match without regard to case (Unicode case
// folding); a null name is the empty name. The registry does not own the
// attributes. It also stands for one dirty flag over all of them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fpga/atomicfpxddk/attributes/AttributeInterfaces.h"

namespace atat {

class AttributeRegistry : public virtual iattr::DirtyableInterface {
 public:
  // The codes thrown by a lookup that finds nothing, by a typed lookup of
  // another API type and by adding a key twice. A code of 0 throws a status
  // exception without code.
  AttributeRegistry(int32_t errorAttributeNotFound, int32_t errorWrongAttributeType, int32_t errorInternalError);
  AttributeRegistry(const AttributeRegistry&) = delete;
  AttributeRegistry& operator=(const AttributeRegistry&) = delete;
  ~AttributeRegistry() override;

  // Registers the attribute under its id and name; an equal key present
  // already is refused and the registry stays as it was.
  void add(iattr::AttributeBaseInterface& attribute);

  iattr::AttributeBaseInterface& find(uint32_t id, const char* name) const;

  template <class P>
  iattr::PublicAPIAttributeInterface<P>& getTypedAttribute(uint32_t id, const char* name) const {
    iattr::AttributeBaseInterface& found = find(id, name);
    if (auto* typed = dynamic_cast<iattr::PublicAPIAttributeInterface<P>*>(&found)) {
      return *typed;
    }
    throwWrongType(id, name);
  }

  // setDirty reaches every attribute in key order; isDirty is true as soon
  // as one attribute is dirty.
  void setDirty(bool dirty) override;
  bool isDirty() const override;

  size_t size() const noexcept { return entries_.size(); }

 private:
  struct Entry {
    uint32_t id;
    std::string name;
    iattr::AttributeBaseInterface* attribute;
  };

  // The first entry whose key is not below (id, name).
  std::vector<Entry>::const_iterator lowerBound(uint32_t id, const char* name) const noexcept;
  bool matches(const Entry& entry, uint32_t id, const char* name) const noexcept;
  [[noreturn]] void throwWrongType(uint32_t id, const char* name) const;

  int32_t errorAttributeNotFound_;
  int32_t errorWrongAttributeType_;
  int32_t errorInternalError_;
  std::vector<Entry> entries_;  // sorted by key
};

}  // namespace atat
