// Throwing helpers over cJSON items: parsing, type tests and requirements,
// member look-up, value access, item creation and deep comparison.
//
// Every violated expectation is thrown as a vqerr::Exception whose status
// names a JSON error constant; allocation failures of cJSON are thrown as
// std::bad_alloc. The helpers work on cJSON's own items and copy them only
// where a function says so.
#pragma once
#include <cjson/cJSON.h>

#include <cstdint>
#include <string>

namespace vqjsonlh {

// Owns one item tree and deletes it with cJSON_Delete.
class JsonItemPtr {
 public:
  JsonItemPtr() noexcept = default;
  explicit JsonItemPtr(cJSON* item) noexcept : item_(item) {}
  JsonItemPtr(const JsonItemPtr&) = delete;
  JsonItemPtr& operator=(const JsonItemPtr&) = delete;
  JsonItemPtr(JsonItemPtr&& other) noexcept : item_(other.release()) {}
  JsonItemPtr& operator=(JsonItemPtr&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~JsonItemPtr() { reset(); }

  // Deletes the owned tree, then owns `item` (or nothing).
  void reset(cJSON* item = nullptr) noexcept;
  // Gives up ownership and returns the item.
  cJSON* release() noexcept {
    cJSON* item = item_;
    item_ = nullptr;
    return item;
  }
  cJSON* get() const noexcept { return item_; }

 private:
  cJSON* item_ = nullptr;
};

// New item tree owned by the caller; text that does not parse throws -52005,
// a parse that failed for want of memory std::bad_alloc.
cJSON* parse(const char* text);

// New item tree owned by the caller, or null for a null text or one that is
// not JSON; text after the first complete value is ignored. A parse that
// failed for want of memory throws std::bad_alloc.
cJSON* parseLenient(const char* text);

// Each compares the whole type field, so items carrying cJSON's reference or
// constant-name flags pass none of the tests.
bool isNumber(const cJSON* item) noexcept;
bool isString(const cJSON* item) noexcept;
bool isBool(const cJSON* item) noexcept;
bool isObject(const cJSON* item) noexcept;
bool isArray(const cJSON* item) noexcept;

void requireObject(const cJSON* item);
void requireArray(const cJSON* item);
void requireString(const cJSON* item);
void requireNumber(const cJSON* item);
void requireBool(const cJSON* item);

// Case-insensitive member look-up, first match; absent throws -52006.
cJSON* getObjectItem(const cJSON* object, const char* name);

// The text of a member (names in any letter case, the first match) whose
// value is a string; null when there is none or it is not a string.
const char* findString(const cJSON* object, const char* name) noexcept;

std::string getString(const cJSON* item);
// The item's own text, not copied.
const char* getStringPtr(const cJSON* item);
bool getBool(const cJSON* item);

inline cJSON* asItem(cJSON* item) noexcept { return item; }
inline const cJSON* asItem(const cJSON* item) noexcept { return item; }

// Formatted JSON text.
std::string print(const cJSON* item);

cJSON* createObject();
cJSON* createNumber(uint32_t value);
cJSON* createString(const char* text);
cJSON* createStringFromString(const std::string& text);
// Deep copy with all children.
cJSON* duplicate(const cJSON* item);
// The object takes the item. When adding fails the item stays with the caller
// and std::bad_alloc is thrown.
void addItemToObject(cJSON* object, const char* name, cJSON* item);

// Deep equality: object members are matched by case-insensitive name, in any
// order; names that differ only in case pair up in their order within each
// object, and where their order or case differs between the objects, every
// member must be found both ways as cJSON's look-up finds it. Array elements
// pairwise in order; numbers with == (NaN never equal). Takes time in
// proportion to the size of the items.
bool equal(const cJSON* a, const cJSON* b);

}  // namespace vqjsonlh
