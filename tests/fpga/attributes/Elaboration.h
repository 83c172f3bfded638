// Reading a status exception's elaboration in the attribute and FIFO tests.
#pragma once
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "status/errors/Exception.h"

namespace vqtest {

// The status code and the items of "translator_info"."ordered_data", each
// printed compactly, of the status exception that body throws.
struct Thrown {
  int32_t code = 0;
  // Tells a status exception that carries code 0 apart from no exception at all, since both leave
  // code at 0.
  bool thrown = false;
  std::string translator;
  std::string file;
  std::string component;
  int32_t line = 0;
  std::vector<std::string> items;
};

// Catches only vqerr::ExceptionBase; anything else propagates. When body returns normally, the
// result keeps thrown false and empty fields.
template <class Body>
Thrown thrownStatus(Body&& body) {
  Thrown result;
  try {
    body();
  } catch (const vqerr::ExceptionBase& error) {
    result.thrown = true;
    result.code = error.status.code;
    // The status text is read as JSON. When it does not parse, only code and thrown are filled in.
    cJSON* root = cJSON_Parse(error.status.text());
    if (root == nullptr) {
      return result;
    }
    // Each field is copied only when present with the expected JSON type; otherwise it keeps its
    // empty or zero value.
    if (const cJSON* translator = cJSON_GetObjectItemCaseSensitive(root, "translator");
        cJSON_IsString(translator)) {
      result.translator = translator->valuestring;
    }
    if (const cJSON* file = cJSON_GetObjectItemCaseSensitive(root, "file"); cJSON_IsString(file)) {
      result.file = file->valuestring;
    }
    if (const cJSON* component = cJSON_GetObjectItemCaseSensitive(root, "component"); cJSON_IsString(component)) {
      result.component = component->valuestring;
    }
    if (const cJSON* line = cJSON_GetObjectItemCaseSensitive(root, "line"); cJSON_IsNumber(line)) {
      result.line = line->valueint;
    }
    const cJSON* info = cJSON_GetObjectItemCaseSensitive(root, "translator_info");
    // cJSON lookups on a null object return null, and cJSON_ArrayForEach over null visits nothing,
    // so a missing translator_info simply yields no items.
    const cJSON* data = cJSON_GetObjectItemCaseSensitive(info, "ordered_data");
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, data) {
      // Printed unformatted, so items compare equal to the compact strings built by idItem and
      // nameItem. The printed text is copied into the vector before it is freed.
      char* text = cJSON_PrintUnformatted(item);
      result.items.emplace_back(text != nullptr ? text : "");
      cJSON_free(text);
    }
    // Freed only after every value has been copied out, because the valuestring pointers belong to
    // root.
    cJSON_Delete(root);
  }
  return result;
}

// Builds the compact text an attribute-id item prints as: idItem(7) places 7 as a bare number. Key
// order must match the printed order for comparisons to hold.
inline std::string idItem(uint32_t id) {
  return R"({"type":"usage","usage":"kUsageTypeAttributeIdentifier","value":)" + std::to_string(id) +
         R"(,"value_type":"uint32_t"})";
}

// The name is inserted without escaping, so it is only meaningful for names free of quotes and
// backslashes.
inline std::string nameItem(const std::string& name) {
  return R"({"type":"usage","usage":"kUsageTypeChannelName","value":")" + name + R"(","value_type":"string"})";
}

}  // namespace vqtest
