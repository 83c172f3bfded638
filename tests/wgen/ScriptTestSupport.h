// Shared by the script compiler tests: the library's name tables, and the
// code, location and usage items of a status exception in a compact form.
#pragma once
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "status/errors/Exception.h"
#include "wgen/vqwgen/hwControl/HWRecords.h"

namespace scripttest {

inline vqwgen::HWControlConfiguration configuration(uint32_t allocationQuantum = 8, uint32_t minimumSubsetLength = 64) {
  vqwgen::HWControlConfiguration c;
  c.options[3] = 1;
  for (uint32_t m : {0u, 1u, 2u, 3u, 7u}) c.markerNameMap.emplace("marker" + std::to_string(m), m);
  for (uint32_t t = 0; t < 4; ++t) c.scriptTriggerNameMap.emplace("scripttrigger" + std::to_string(t), t);
  c.allocationQuantum = allocationQuantum;
  c.minimumSubsetLength = minimumSubsetLength;
  return c;
}

// A failure: code, error constant, and each usage item as "usage=value".
struct Failure {
  bool thrown = false;
  int32_t code = 0;
  std::string constant;
  int32_t line = 0;
  bool hasTranslator = false;
  std::vector<std::string> items;
};

inline std::string valueText(const cJSON* value) {
  if (cJSON_IsString(value)) return value->valuestring;
  char* printed = cJSON_PrintUnformatted(value);
  std::string text = printed != nullptr ? printed : "";
  cJSON_free(printed);
  return text;
}

template <class Body>
Failure failureOf(Body&& body) {
  Failure result;
  try {
    body();
  } catch (const vqerr::ExceptionBase& error) {
    result.thrown = true;
    result.code = error.status.code;
    cJSON* root = cJSON_Parse(error.status.text());
    EXPECT_NE(root, nullptr) << error.status.text();
    if (root == nullptr) return result;
    result.constant = valueText(cJSON_GetObjectItemCaseSensitive(root, "error_constant"));
    const cJSON* line = cJSON_GetObjectItemCaseSensitive(root, "line");
    if (cJSON_IsNumber(line)) result.line = line->valueint;
    const cJSON* info = cJSON_GetObjectItemCaseSensitive(root, "translator_info");
    result.hasTranslator = info != nullptr;
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(info, "ordered_data")) {
      result.items.push_back(valueText(cJSON_GetObjectItemCaseSensitive(item, "usage")) + "=" +
                             valueText(cJSON_GetObjectItemCaseSensitive(item, "value")));
    }
    cJSON_Delete(root);
  }
  return result;
}

using Items = std::vector<std::string>;

// Line and position items followed by the rest.
inline Items at(uint32_t line, uint32_t position, Items rest = {}) {
  Items items{"kUsageTypeLineNumber=" + std::to_string(line), "kUsageTypePositionInLine=" + std::to_string(position)};
  items.insert(items.end(), rest.begin(), rest.end());
  return items;
}

}  // namespace scripttest
