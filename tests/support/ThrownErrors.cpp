/*
 * Keeps, per thread, the text of each vqerr::Exception thrown while a ThrownErrors lives: the
 * wrapped throw entry appends it to the innermost recorder's vector and then throws as usual.
 * Recorders nest through two thread-locals. Each constructor makes itself current and each
 * destructor puts back the outer one, so recorders must end in reverse order on the thread that
 * made them.
 */
#include "tests/support/ThrownErrors.h"

#include <cjson/cJSON.h>
#include <cxxabi.h>

#include <typeinfo>

#include "status/errors/Exception.h"

namespace vqtest {
namespace {

thread_local ThrownErrors* thrownErrorsRecorder = nullptr;
thread_local std::vector<std::string>* thrownErrorsTexts = nullptr;

}  // namespace

ThrownErrors::ThrownErrors() : outer_(thrownErrorsRecorder) {
  thrownErrorsRecorder = this;
  thrownErrorsTexts = &texts_;
}

ThrownErrors::~ThrownErrors() {
  thrownErrorsRecorder = outer_;
  thrownErrorsTexts = outer_ != nullptr ? &outer_->texts_ : nullptr;
}

std::string ThrownErrors::first(const char* member) const {
  if (texts_.empty()) return "";
  cJSON* root = cJSON_Parse(texts_.front().c_str());
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, member);
  // A number member comes back through cJSON's int field, so 2.9 reads as "2".
  std::string value = cJSON_IsString(item)   ? item->valuestring
                      : cJSON_IsNumber(item) ? std::to_string(item->valueint)
                                             : "";
  cJSON_Delete(root);
  return value;
}

}  // namespace vqtest

extern "C" {

[[noreturn]] void __real___cxa_throw(void* object, std::type_info* type, void (*destroy)(void*));

[[noreturn]] void __wrap___cxa_throw(void* object, std::type_info* type, void (*destroy)(void*)) {
  // Only the exact type is kept: a class derived from vqerr::Exception does not compare equal to
  // it and is thrown unrecorded.
  if (vqtest::thrownErrorsTexts != nullptr && type != nullptr && *type == typeid(vqerr::Exception)) {
    const char* text = static_cast<vqerr::Exception*>(object)->status.text();
    vqtest::thrownErrorsTexts->push_back(text != nullptr ? text : "");
  }
  __real___cxa_throw(object, type, destroy);
}

}  // extern "C"
