// Items of the PXI query library: each wraps one of the library's opaque
// handles, closes it when destroyed and turns failed calls into status
// exceptions that carry the library's code and elaboration.
//
// Items are returned by value; copying one asks the library for a second
// handle to the same item. Every item must be destroyed before the library.
#pragma once
#include <cstdint>
#include <vector>

#include "fpga/atomicfpxddk/pxiquery/QPXILibrary.h"

namespace vqqpxi {

class Chassis;
class Slot;
class TriggerBridge;

class Item {
 public:
  // Takes over handle (0 for none); library is not owned.
  Item(Handle handle, QPXILibrary* library) noexcept : library_(library), handle_(handle) {}
  // A second handle to the same item (0 stays 0); a failed duplicate is thrown.
  Item(const Item& other);
  Item(Item&& other) noexcept : library_(other.library_), handle_(other.handle_) { other.handle_ = 0; }
  Item& operator=(const Item&) = delete;
  Item& operator=(Item&&) = delete;
  // Closes the handle, also when it is 0.
  virtual ~Item();

  virtual uint32_t getU32Attribute(uint32_t attribute);
  virtual const char* getStringAttribute(uint32_t attribute);
  // The contained items of that kind, in the library's order.
  virtual std::vector<Item> getItems(uint32_t kind);

  Handle handle() const noexcept { return handle_; }
  QPXILibrary* library() const noexcept { return library_; }

 protected:
  QPXILibrary* library_;
  Handle handle_;
};

class Chassis : public Item {
 public:
  using Item::Item;
  uint32_t getU32Attribute(uint32_t attribute) override { return Item::getU32Attribute(attribute); }
  const char* getStringAttribute(uint32_t attribute) override { return Item::getStringAttribute(attribute); }
  virtual std::vector<Slot> getSlots();
  virtual std::vector<TriggerBridge> getTriggerBridges();
};

class Device : public Item {
 public:
  using Item::Item;
  virtual Slot openContainingSlot();
  virtual Chassis openContainingChassis();
  // {0, bus, device, function} from the device's attributes.
  virtual DeviceAddress getAddress();
  uint32_t getU32Attribute(uint32_t attribute) override { return Item::getU32Attribute(attribute); }
  const char* getStringAttribute(uint32_t attribute) override { return Item::getStringAttribute(attribute); }
};

class Slot : public Item {
 public:
  using Item::Item;
  uint32_t getU32Attribute(uint32_t attribute) override { return Item::getU32Attribute(attribute); }
  const char* getStringAttribute(uint32_t attribute) override { return Item::getStringAttribute(attribute); }
  virtual std::vector<Device> getDevices();
  virtual Chassis openContainingChassis();
};

class TriggerBridge : public Item {
 public:
  using Item::Item;
  uint32_t getU32Attribute(uint32_t attribute) override { return Item::getU32Attribute(attribute); }
  const char* getStringAttribute(uint32_t attribute) override { return Item::getStringAttribute(attribute); }
  virtual Chassis openContainingChassis();
};

class Session : public Item {
 public:
  // Opens a session (the kit always passes 0); a failure is thrown.
  Session(uint32_t argument, QPXILibrary* library);
  Session(const Session&) = default;
  Session(Session&&) noexcept = default;

  virtual Device openDeviceByAddr(DeviceAddress address);
  virtual Chassis openChassisByNumber(uint32_t number);
  virtual std::vector<Chassis> getChassis();
  uint32_t getU32Attribute(uint32_t attribute) override { return Item::getU32Attribute(attribute); }
  const char* getStringAttribute(uint32_t attribute) override { return Item::getStringAttribute(attribute); }
  // The library's result; blocks inside the library.
  virtual uint32_t waitForInvalidation(uint32_t argument);
  // Releases a thread blocked in waitForInvalidation.
  virtual void cancelWaitForInvalidation();
};

// Throws status as a vqerr::Exception carrying its code and elaboration when
// it holds an error and no exception is already unwinding.
void throwIfLibraryFailed(vqerr::Status& status);

// The items of one kind contained in the item `handle`, each of class T.
template <class T>
std::vector<T> collectItems(QPXILibrary* library, Handle handle, uint32_t kind);

}  // namespace vqqpxi
