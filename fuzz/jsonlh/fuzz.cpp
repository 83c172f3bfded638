// JSON helpers: any text either parses or throws the typed error; a parsed
// tree equals its deep copy and prints to text that parses again, and every
// accessor agrees with the type tests.
#include <cstdint>
#include <cstring>
#include <strings.h>
#include <string>

#include "status/errors/Exception.h"
#include "status/vqjsonlh/jsonlh.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

template <class Call>
bool throwsStatus(Call call, int32_t code) {
  try {
    call();
  } catch (const vqerr::ExceptionBase& error) {
    check(error.status.code == code);
    return true;
  }
  return false;
}

void visit(const cJSON* item) {
  check(throwsStatus([&] { vqjsonlh::requireObject(item); }, -52004) != vqjsonlh::isObject(item));
  check(throwsStatus([&] { vqjsonlh::requireArray(item); }, -52004) != vqjsonlh::isArray(item));
  check(throwsStatus([&] { vqjsonlh::requireString(item); }, -52004) != vqjsonlh::isString(item));
  check(throwsStatus([&] { vqjsonlh::requireNumber(item); }, -52004) != vqjsonlh::isNumber(item));
  check(throwsStatus([&] { vqjsonlh::requireBool(item); }, -52004) != vqjsonlh::isBool(item));
  if (vqjsonlh::isString(item)) check(vqjsonlh::getString(item) == vqjsonlh::getStringPtr(item));
  if (vqjsonlh::isBool(item)) check(vqjsonlh::getBool(item) == (item->type == cJSON_True));
  for (const cJSON* child = item->child; child != nullptr; child = child->next) {
    if (vqjsonlh::isObject(item)) {
      const cJSON* found = vqjsonlh::getObjectItem(item, child->string);
      check(found != nullptr && strcasecmp(found->string, child->string) == 0);
    }
    visit(child);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  vqjsonlh::JsonItemPtr root;
  try {
    root.reset(vqjsonlh::parse(text.c_str()));
  } catch (const vqerr::ExceptionBase& error) {
    check(error.status.code == -52005);
    return 0;
  }
  visit(root.get());
  const vqjsonlh::JsonItemPtr copy(vqjsonlh::duplicate(root.get()));
  check(vqjsonlh::equal(root.get(), copy.get()) && vqjsonlh::equal(copy.get(), root.get()));
  // The printed text parses again. (Values need not match: cJSON prints
  // numbers only to within rounding, and infinities as null.)
  const std::string printed = vqjsonlh::print(root.get());
  const vqjsonlh::JsonItemPtr again(vqjsonlh::parse(printed.c_str()));
  check(again.get() != nullptr);
  return 0;
}
