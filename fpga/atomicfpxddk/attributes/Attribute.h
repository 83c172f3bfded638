// atat::Attribute<T>: one configurable property with three values side by
// side: the default (given at construction, target of reset), the desired
// value (last requested) and the coerced value (in force: what the range made
// of the desired value, or what a getter or the owner stored with
// setCoerced). It records who wrote the desired value last and whether it
// changed since the owner last applied it (dirty).
//
// The policies are not owned; they must outlive the attribute. A null policy
// pointer stands for the shared do-nothing policy of the value type.
//
//   atat::Attribute<unsigned int> depth(3, "", 16384, &range, nullptr, nullptr);
//   depth.set(1000);            // author user, coerced = range.coerce(1000), dirty
//   depth.get();                // getter hooks, then the coerced value
#pragma once
#include <cstdint>
#include <string>

#include "fpga/atomicfpxddk/attributes/AttributeInterfaces.h"
#include "fpga/atomicfpxddk/attributes/Policies.h"
#include "status/errors/Exception.h"

namespace atat {

// Who wrote the desired value last.
enum class Author : int32_t {
  kDefault = 0,   // never written, or reset
  kUser = 1,      // public set
  kInternal = 2,  // setDesired
};

namespace detail {
// Adds the attribute's id and, for a named attribute, its name to the
// translator data of a status.
void addAttributeItems(vqerr::Status& status, uint32_t id, const char* name) noexcept;
}  // namespace detail

template <class T>
class Attribute : public virtual iattr::AttributeInterface<T> {
 public:
  Attribute(uint32_t id, std::string name, const T& initialValue, const Range<T>* range, Getter<T>* getter,
            Setter<T>* setter)
      : id_(id),
        name_(std::move(name)),
        default_(initialValue),
        desired_(initialValue),
        coerced_(initialValue),
        range_(range != nullptr ? range : &nullRange<T>()),
        getter_(getter != nullptr ? getter : &nullGetter<T>()),
        setter_(setter != nullptr ? setter : &nullSetter<T>()) {}
  Attribute(const Attribute&) = delete;
  Attribute& operator=(const Attribute&) = delete;
  ~Attribute() override = default;

  iattr::AttributeInterface<T>& getAttributeInterface() override { return *this; }

  uint32_t getId() const override { return id_; }
  const char* getName() const override { return name_.c_str(); }
  int32_t getAuthor() const { return static_cast<int32_t>(author_); }
  bool isSetByUser() const override { return author_ == Author::kUser; }
  bool isSetInternally() const override { return author_ == Author::kInternal; }
  bool isDirty() const override { return dirty_; }
  void setDirty(bool dirty) override { dirty_ = dirty; }

  void reset() override {
    updateValue(default_, Author::kDefault, &Setter<T>::beforeReset, &Setter<T>::afterReset);
  }
  void setDesired(const T& value) override { updateValue(value, Author::kInternal, nullptr, nullptr); }
  void setCoerced(const T& value) override { coerced_ = value; }
  T getDesired() const override { return desired_; }
  T getCoerced() const override { return coerced_; }
  T getDefault() const override { return default_; }

  void setValue(const T& value) override {
    updateValue(value, Author::kUser, &Setter<T>::beforeSet, &Setter<T>::afterSet);
  }
  // The getter may refresh the coerced value in its hooks; it is read after both.
  T getValue() override {
    getter_->beforeGet(*this);
    getter_->afterGet(*this);
    return coerced_;
  }
  T getRequestedValue() override { return getDesired(); }

 private:
  using Hook = void (Setter<T>::*)(iattr::AttributeInterface<T>&);

  // Stores a new desired value and author (hooks only when given). A value
  // and author equal to the present ones store nothing and leave the dirty
  // flag alone. A failure after the before hook restores desired, coerced
  // and author and leaves the attribute dirty.
  void updateValue(const T& value, Author author, Hook before, Hook after) {
    const T requested = value;
    const T previousDesired = desired_;
    const T previousCoerced = coerced_;
    const Author previousAuthor = author_;
    if (before != nullptr) {
      (setter_->*before)(*this);
    }
    try {
      if (!range_->isEqual(requested, desired_) || author != author_) {
        desired_ = requested;
        coerced_ = coerceThroughRange(requested);
        author_ = author;
        setDirty(true);
      }
      if (after != nullptr) {
        (setter_->*after)(*this);
      }
    } catch (...) {
      desired_ = previousDesired;
      coerced_ = previousCoerced;
      author_ = previousAuthor;
      setDirty(true);
      throw;
    }
  }

  // The range's answer; its refusal gets this attribute's id and name added.
  T coerceThroughRange(const T& value) const {
    try {
      return range_->coerce(value);
    } catch (vqerr::ExceptionBase& error) {
      detail::addAttributeItems(error.status, id_, name_.c_str());
      throw;
    }
  }

  Author author_ = Author::kDefault;
  uint32_t id_;
  std::string name_;
  bool dirty_ = true;
  T default_;
  T desired_;
  T coerced_;
  const Range<T>* range_;
  Getter<T>* getter_;
  Setter<T>* setter_;
};

}  // namespace atat
