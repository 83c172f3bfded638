#include "status/vqjsonlh/jsonlh.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>

#include "status/errors/Exception.h"
#include "status/errors/codes.h"

namespace vqjsonlh {

namespace {

// Type expectations fail with -52004 and the JSON error constant that names them.
[[noreturn]] void throwNotAnObject() {
  vqerr::throwCode(vqerr::jsonErrorsTypeMismatch, VQERR_LOCATION(jsonErrorsNotAnObject));
}
[[noreturn]] void throwNotAnArray() {
  vqerr::throwCode(vqerr::jsonErrorsTypeMismatch, VQERR_LOCATION(jsonErrorsNotAnArray));
}
[[noreturn]] void throwTypeMismatch() {
  vqerr::throwCode(vqerr::jsonErrorsTypeMismatch, VQERR_LOCATION(jsonErrorsTypeMismatch));
}


bool hasType(const cJSON* item, int type) noexcept { return item != nullptr && item->type == type; }

cJSON* checkAllocated(cJSON* item) {
  if (item == nullptr) throw std::bad_alloc();
  return item;
}

// Member names compare as cJSON's look-up compares them: ASCII letters
// without regard to case.
bool sameName(const char* x, const char* y) noexcept {
  if (x == nullptr || y == nullptr) return x == y;
  for (;; ++x, ++y) {
    const int cx = std::tolower(static_cast<unsigned char>(*x));
    const int cy = std::tolower(static_cast<unsigned char>(*y));
    if (cx != cy) return false;
    if (cx == 0) return true;
  }
}

bool sameExactName(const char* x, const char* y) noexcept {
  if (x == nullptr || y == nullptr) return x == y;
  return std::strcmp(x, y) == 0;
}

// The member cJSON's look-up finds: letter case ignored, the first match.
const cJSON* lookedUp(const cJSON* object, const char* name) noexcept {
  return name != nullptr ? cJSON_GetObjectItem(object, name) : nullptr;
}

int namesakes(const cJSON* object, const char* name) noexcept {
  int count = 0;
  for (const cJSON* member = object->child; member != nullptr; member = member->next) {
    count += sameName(member->string, name) ? 1 : 0;
  }
  return count;
}

// The n-th member (from 0) whose name matches.
const cJSON* nthNamesake(const cJSON* object, const char* name, int n) noexcept {
  for (const cJSON* member = object->child; member != nullptr; member = member->next) {
    if (sameName(member->string, name) && n-- == 0) return member;
  }
  return nullptr;
}

// How many members before `member` in its object share its name but for
// letter case.
int earlierNamesakes(const cJSON* object, const cJSON* member) noexcept {
  int count = 0;
  for (const cJSON* before = object->child; before != member; before = before->next) {
    count += sameName(before->string, member->string) ? 1 : 0;
  }
  return count;
}

// Every name as often in `b` as in `a`, letter case ignored, with as many
// members in all: `b` then has no name that `a` lacks either.
bool sameNames(const cJSON* a, const cJSON* b) noexcept {
  // Counted side by side: a small object met with a large one costs no more
  // than the small one.
  const cJSON* x = a->child;
  const cJSON* y = b->child;
  for (; x != nullptr && y != nullptr; x = x->next, y = y->next) {
  }
  if (x != nullptr || y != nullptr) return false;
  for (const cJSON* member = a->child; member != nullptr; member = member->next) {
    if (namesakes(a, member->string) != namesakes(b, member->string)) return false;
  }
  return true;
}

// Names that several members share but for letter case (twins) stand in
// the same order on both sides, byte for byte: the k-th twin of `a` has the
// name of the k-th of `b`.
bool twinsInOrder(const cJSON* a, const cJSON* b) noexcept {
  for (const cJSON* member = a->child; member != nullptr; member = member->next) {
    if (namesakes(a, member->string) == 1) continue;
    const cJSON* other = nthNamesake(b, member->string, earlierNamesakes(a, member));
    if (other == nullptr || !sameExactName(other->string, member->string)) return false;
  }
  return true;
}

enum class Match {
  // Both ways alike (equal).
  equal,
  // Every member of the first item found in the second as cJSON's look-up
  // finds it, the names counted alike on both sides.
  foundIn,
};

bool matches(const cJSON* a, const cJSON* b, Match match);

// Each member of `a` with the member of `b` that cJSON's look-up finds
// (letter case ignored, the first match).
bool foundByName(const cJSON* a, const cJSON* b) {
  for (const cJSON* member = a->child; member != nullptr; member = member->next) {
    if (!matches(member, lookedUp(b, member->string), Match::foundIn)) return false;
  }
  return true;
}

// Members are found by name as cJSON finds them. Twins defeat that look-up
// two ways, and only there does the answer change: every twin meets the
// first of its namesakes, so that an object whose twins differ would be
// unequal to its own copy, and a change among twins could hide from a
// one-way look-up. So, settled by the names before any value is compared:
// - a name more often on one side than on the other is a difference;
// - twins that keep their names and order pair in order, the k-th with the
//   k-th, and every other member with its namesake: each member meets one
//   member;
// - twins in another order or letter case are found as cJSON finds them, and
//   so is everything inside them, and the match must hold both ways: one
//   pass from each side, in which each member meets the first of its
//   namesakes and costs no more than its own size.
// Either way each member is compared in one pair per pass, so the time taken
// grows with the size of the objects, not with their depth.
bool objectsMatch(const cJSON* a, const cJSON* b, Match match) {
  if (!sameNames(a, b)) return false;
  if (match == Match::foundIn) return foundByName(a, b);
  if (!twinsInOrder(a, b)) return foundByName(a, b) && foundByName(b, a);
  for (const cJSON* member = a->child; member != nullptr; member = member->next) {
    const cJSON* other = namesakes(a, member->string) > 1
                             ? nthNamesake(b, member->string, earlierNamesakes(a, member))
                             : lookedUp(b, member->string);
    if (!matches(member, other, Match::equal)) return false;
  }
  return true;
}

bool matches(const cJSON* a, const cJSON* b, Match match) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  if (a->type != b->type) return false;
  switch (a->type) {
    case cJSON_False:
    case cJSON_True:
    case cJSON_NULL:
      return true;
    case cJSON_Number:
      requireNumber(a);
      requireNumber(b);
      return a->valuedouble == b->valuedouble;
    case cJSON_String:
      return std::strcmp(getStringPtr(a), getStringPtr(b)) == 0;
    case cJSON_Array: {
      const cJSON* x = a->child;
      const cJSON* y = b->child;
      for (; x != nullptr && y != nullptr; x = x->next, y = y->next) {
        if (!matches(x, y, match)) return false;
      }
      return x == nullptr && y == nullptr;
    }
    case cJSON_Object:
      return objectsMatch(a, b, match);
    default:
      return false;
  }
}

}  // namespace

void JsonItemPtr::reset(cJSON* item) noexcept {
  cJSON* old = item_;
  item_ = item;
  if (old != nullptr) cJSON_Delete(old);
}

namespace {

// cJSON is shared with the host, whose allocation hooks it keeps: its
// allocations fail as malloc's do, setting errno to ENOMEM, and that tells a
// parse that gave up for want of memory (std::bad_alloc) from bad text (null).
cJSON* parseOrRunOutOfMemory(const char* text) {
  const int saved = errno;
  errno = 0;
  cJSON* root = cJSON_Parse(text);
  const bool outOfMemory = root == nullptr && errno == ENOMEM;
  errno = saved;
  if (outOfMemory) throw std::bad_alloc();
  return root;
}

}  // namespace

cJSON* parse(const char* text) {
  // cJSON's parser reads the value the text starts with; what follows it is
  // not looked at.
  cJSON* root = text != nullptr ? parseOrRunOutOfMemory(text) : nullptr;
  if (root == nullptr) {
    vqerr::throwCode(vqerr::vqapalerr_invalidParameter, VQERR_LOCATION(jsonErrorsInvalidJSON));
  }
  return root;
}

cJSON* parseLenient(const char* text) {
  if (text == nullptr) return nullptr;
  return parseOrRunOutOfMemory(text);
}

bool isNumber(const cJSON* item) noexcept { return hasType(item, cJSON_Number); }
bool isString(const cJSON* item) noexcept { return hasType(item, cJSON_String); }
bool isBool(const cJSON* item) noexcept { return hasType(item, cJSON_False) || hasType(item, cJSON_True); }
bool isObject(const cJSON* item) noexcept { return hasType(item, cJSON_Object); }
bool isArray(const cJSON* item) noexcept { return hasType(item, cJSON_Array); }

void requireObject(const cJSON* item) {
  if (!isObject(item)) throwNotAnObject();
}
void requireArray(const cJSON* item) {
  if (!isArray(item)) throwNotAnArray();
}
void requireString(const cJSON* item) {
  if (!isString(item)) throwTypeMismatch();
}
void requireNumber(const cJSON* item) {
  if (!isNumber(item)) throwTypeMismatch();
}
void requireBool(const cJSON* item) {
  if (!isBool(item)) throwTypeMismatch();
}

cJSON* getObjectItem(const cJSON* object, const char* name) {
  requireObject(object);
  cJSON* member = name != nullptr ? cJSON_GetObjectItem(object, name) : nullptr;
  if (member == nullptr) {
    vqerr::throwCode(vqerr::vqapalerr_resourceNotFound, VQERR_LOCATION(jsonErrorsObjectItemNotFound));
  }
  return member;
}

const char* findString(const cJSON* object, const char* name) noexcept {
  const cJSON* item = cJSON_GetObjectItem(object, name);
  return cJSON_IsString(item) && item->valuestring != nullptr ? item->valuestring : nullptr;
}

std::string getString(const cJSON* item) { return std::string(getStringPtr(item)); }

const char* getStringPtr(const cJSON* item) {
  requireString(item);
  // cJSON leaves the text null only when it could not copy it.
  return item->valuestring != nullptr ? item->valuestring : "";
}

bool getBool(const cJSON* item) {
  requireBool(item);
  return item->type == cJSON_True;
}

std::string print(const cJSON* item) {
  char* text = cJSON_Print(item);
  if (text == nullptr) throw std::bad_alloc();
  struct Free {
    char* text;
    ~Free() { cJSON_free(text); }
  } owner{text};
  return std::string(text);
}

cJSON* createObject() { return checkAllocated(cJSON_CreateObject()); }

cJSON* createNumber(uint32_t value) { return checkAllocated(cJSON_CreateNumber(static_cast<double>(value))); }

cJSON* createString(const char* text) { return checkAllocated(cJSON_CreateString(text)); }

cJSON* createStringFromString(const std::string& text) { return createString(text.c_str()); }

cJSON* duplicate(const cJSON* item) { return checkAllocated(cJSON_Duplicate(item, 1)); }

void addItemToObject(cJSON* object, const char* name, cJSON* item) {
  const bool added = cJSON_AddItemToObject(object, name, item);
  if (!added || item->string == nullptr) throw std::bad_alloc();
}

bool equal(const cJSON* a, const cJSON* b) { return matches(a, b, Match::equal); }

}  // namespace vqjsonlh
