// The policies an attribute delegates to: a range that turns a requested value
// into the value put in force, a getter whose hooks run around every public
// read, and a setter whose hooks run around every public write and reset.
//
// Besides the interfaces: the do-nothing policies (one shared instance per
// value type, see nullRange() and friends), the setter of read-only
// attributes and the range of an enumeration.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "fpga/atomicfpxddk/attributes/AttributeInterfaces.h"

namespace atat {

template <class T>
class Range {
 public:
  Range() = default;
  Range(const Range&) = delete;
  Range& operator=(const Range&) = delete;
  virtual ~Range() = default;

  // The value to put in force for a request; a refusal throws a status
  // exception.
  virtual T coerce(const T& requested) const = 0;
  virtual bool isEqual(const T& first, const T& second) const = 0;
};

template <class T>
class Getter {
 public:
  virtual ~Getter() = default;
  virtual void beforeGet(iattr::AttributeInterface<T>& attribute) = 0;
  virtual void afterGet(iattr::AttributeInterface<T>& attribute) = 0;
};

template <class T>
class Setter {
 public:
  virtual ~Setter() = default;
  virtual void beforeSet(iattr::AttributeInterface<T>& attribute) = 0;
  virtual void beforeReset(iattr::AttributeInterface<T>& attribute) = 0;
  virtual void afterSet(iattr::AttributeInterface<T>& attribute) = 0;
  virtual void afterReset(iattr::AttributeInterface<T>& attribute) = 0;
};

template <class T>
struct DefaultComparison {
  bool operator()(const T& first, const T& second) const { return first == second; }
};

template <class T, class Comparison = DefaultComparison<T>>
class NullRange : public Range<T> {
 public:
  T coerce(const T& requested) const override { return requested; }
  bool isEqual(const T& first, const T& second) const override { return Comparison()(first, second); }
};

template <class T>
class NullGetter : public virtual Getter<T> {
 public:
  void beforeGet(iattr::AttributeInterface<T>&) override {}
  void afterGet(iattr::AttributeInterface<T>&) override {}
};

template <class T>
class NullSetter : public virtual Setter<T> {
 public:
  void beforeSet(iattr::AttributeInterface<T>&) override {}
  void beforeReset(iattr::AttributeInterface<T>&) override {}
  void afterSet(iattr::AttributeInterface<T>&) override {}
  void afterReset(iattr::AttributeInterface<T>&) override {}
};

// The shared do-nothing policies: one of each per value type, made on first
// use and never destroyed (a host's exit handler may still use an attribute).
// They hold no state.
template <class Policy>
Policy& neverDestroyed() {
  alignas(Policy) static unsigned char storage[sizeof(Policy)];
  static Policy* const instance = new (storage) Policy;
  return *instance;
}

template <class T>
NullRange<T>& nullRange() {
  return neverDestroyed<NullRange<T>>();
}

template <class T>
NullGetter<T>& nullGetter() {
  return neverDestroyed<NullGetter<T>>();
}

template <class T>
NullSetter<T>& nullSetter() {
  return neverDestroyed<NullSetter<T>>();
}

namespace detail {

// The refusals of the policies below, raised as status exceptions. A code of
// 0 raises an exception without code or items.
[[noreturn]] void throwNotSettable(int32_t code, int32_t line, uint32_t id, const char* name);
// The possible values are read where they are, count values at possible,
// each as the int32_t that valueAt gives for its index: a refusal needs no
// memory beyond its status text.
using EnumerationValueAt = int32_t (*)(const void* values, size_t index) noexcept;
[[noreturn]] void throwNotInEnumeration(int32_t code, int32_t enumerationId, int32_t requested,
                                        const void* possible, size_t count, EnumerationValueAt valueAt);

inline constexpr int32_t kNotSettableBeforeSetLine = 62;
inline constexpr int32_t kNotSettableAfterSetLine = 70;

}  // namespace detail

// The setter of a read-only attribute: every public write is refused with the
// error code before anything changes; a reset goes through.
template <class T>
class NotSettable : public virtual Setter<T> {
 public:
  explicit NotSettable(int32_t errorCode) noexcept : errorCode_(errorCode) {}

  void beforeSet(iattr::AttributeInterface<T>& attribute) override {
    detail::throwNotSettable(errorCode_, detail::kNotSettableBeforeSetLine, attribute.getId(), attribute.getName());
  }
  void beforeReset(iattr::AttributeInterface<T>&) override {}
  void afterSet(iattr::AttributeInterface<T>& attribute) override {
    detail::throwNotSettable(errorCode_, detail::kNotSettableAfterSetLine, attribute.getId(), attribute.getName());
  }
  void afterReset(iattr::AttributeInterface<T>&) override {}

 private:
  int32_t errorCode_;
};

// The range of an enumeration: a requested value is put in force unchanged
// when it is one of the possible values (or of the further accepted ones);
// any other value is refused with the error code, naming the requested value
// and the possible ones.
template <class T>
class EnumRange : public Range<T> {
 public:
  EnumRange(int32_t enumerationId, int32_t errorCode, std::vector<T> possibleValues,
            std::vector<T> furtherAcceptedValues = {})
      : enumerationId_(enumerationId),
        errorCode_(errorCode),
        possible_(std::move(possibleValues)),
        further_(std::move(furtherAcceptedValues)) {
    std::sort(possible_.begin(), possible_.end());
    std::sort(further_.begin(), further_.end());
  }

  T coerce(const T& requested) const override {
    if (std::binary_search(possible_.begin(), possible_.end(), requested) ||
        std::binary_search(further_.begin(), further_.end(), requested)) {
      return requested;
    }
    detail::throwNotInEnumeration(errorCode_, enumerationId_, static_cast<int32_t>(requested), possible_.data(),
                                  possible_.size(), &valueAt);
  }
  bool isEqual(const T& first, const T& second) const override { return first == second; }

  virtual T coerceValue(T value) const { return coerce(value); }
  virtual bool isSameValue(const T& first, const T& second) const { return first == second; }

 private:
  static int32_t valueAt(const void* values, size_t index) noexcept {
    return static_cast<int32_t>(static_cast<const T*>(values)[index]);
  }

  int32_t enumerationId_;
  int32_t errorCode_;
  std::vector<T> possible_;
  std::vector<T> further_;
};

}  // namespace atat
