// The interfaces through which a typed attribute is seen: untyped (id, name,
// authorship, dirty flag, reset), through the public API in the type the API
// passes, and through the accessors that its owner and its policies use for
// the default, desired and coerced values.
//
// One attribute object (atat::Attribute<T>) answers through all of them.
#pragma once
#include <cstdint>
#include <type_traits>

namespace iattr {

class AuthorshipInfoInterface {
 public:
  // True when the desired value was written last by the owner (setDesired).
  virtual bool isSetInternally() const = 0;
  // True when the desired value was written last through the public API.
  virtual bool isSetByUser() const = 0;

 protected:
  AuthorshipInfoInterface() = default;
  AuthorshipInfoInterface(const AuthorshipInfoInterface&) = default;
  AuthorshipInfoInterface& operator=(const AuthorshipInfoInterface&) = default;
  ~AuthorshipInfoInterface() = default;
};

class AttributeInfoBaseInterface : public virtual AuthorshipInfoInterface {
 public:
  virtual ~AttributeInfoBaseInterface() = default;
  virtual uint32_t getId() const = 0;
  // NUL-terminated, empty for an unnamed attribute.
  virtual const char* getName() const = 0;
};

class DirtyableInterface {
 public:
  virtual void setDirty(bool dirty) = 0;
  virtual bool isDirty() const = 0;
  virtual ~DirtyableInterface() = default;
};

class ResetableInterface {
 public:
  virtual void reset() = 0;
  virtual ~ResetableInterface() = default;
};

// The untyped handle that registries keep.
class AttributeBaseInterface : public AttributeInfoBaseInterface,
                               public DirtyableInterface,
                               public ResetableInterface {};

// The attribute as the public API sees it, in the API's value type P.
template <class P>
class PublicAPIAttributeInterface {
 public:
  virtual void set(P value) = 0;
  // The value in force.
  virtual P get() = 0;
  // The value last requested.
  virtual P getRequested() = 0;
  virtual ~PublicAPIAttributeInterface() = default;
};

// The type in which the public API passes an attribute's value: the value
// type itself, except for enumerations, which travel as int.
template <class T>
struct ApiType {
  using type = T;
};

template <class T>
  requires std::is_enum_v<T>
struct ApiType<T> {
  using type = int;
};

template <class T>
using ApiTypeOf = typename ApiType<T>::type;

template <class T>
class APIAttribute : public AttributeBaseInterface, public PublicAPIAttributeInterface<ApiTypeOf<T>> {
 public:
  using Api = ApiTypeOf<T>;

  virtual T getValue() = 0;
  virtual void setValue(const T& value) = 0;
  virtual T getRequestedValue() = 0;

  // An enumeration takes the API's int as it is; its range decides whether
  // the value is one of the enumeration's.
  void set(Api value) override { setValue(static_cast<T>(value)); }
  Api get() override { return static_cast<Api>(getValue()); }
  Api getRequested() override { return static_cast<Api>(getRequestedValue()); }
};

template <class T>
class AttributeAccessibleInterface {
 public:
  virtual ~AttributeAccessibleInterface() = default;
};

template <class T>
class CoercedReaderAccessibleInterface {
 public:
  virtual T getCoerced() const = 0;
  virtual ~CoercedReaderAccessibleInterface() = default;
};

template <class T>
class CoercedWriterAccessibleInterface {
 public:
  virtual void setCoerced(const T& value) = 0;
  virtual ~CoercedWriterAccessibleInterface() = default;
};

template <class T>
class DesiredReaderAccessibleInterface {
 public:
  virtual T getDesired() const = 0;
  virtual ~DesiredReaderAccessibleInterface() = default;
};

template <class T>
class DesiredWriterAccessibleInterface : public DesiredReaderAccessibleInterface<T>,
                                         public virtual AuthorshipInfoInterface {
 public:
  virtual void setDesired(const T& value) = 0;
};

template <class T>
class DefaultInfoInterface {
 public:
  virtual T getDefault() const = 0;
  virtual ~DefaultInfoInterface() = default;
};

// Everything an attribute offers; what the policy hooks receive.
template <class T>
class AttributeInterface : public virtual APIAttribute<T>,
                           public virtual AttributeAccessibleInterface<T>,
                           public virtual CoercedReaderAccessibleInterface<T>,
                           public virtual CoercedWriterAccessibleInterface<T>,
                           public virtual DesiredWriterAccessibleInterface<T>,
                           public virtual DefaultInfoInterface<T> {
 public:
  virtual AttributeInterface<T>& getAttributeInterface() = 0;
};

}  // namespace iattr
