// Shared by the script compiler tests: the library's name tables, and the
// code, location and usage items of a status exception in a compact form.
#pragma once
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "status/errors/Exception.h"
#include "tests/fpga/attributes/Elaboration.h"
#include "wgen/vqWfmScriptCompiler/NameTables.h"
#include "wgen/vqwgen/hwControl/HWRecords.h"

namespace scripttest {

inline vqwgen::HWControlConfiguration configuration(uint32_t allocationQuantum = 8, uint32_t minimumSubsetLength = 64) {
  vqwgen::HWControlConfiguration c;
  c.options[3] = 1;
  vqwfmscriptcompiler::addLibraryNameTables(c);
  c.allocationQuantum = allocationQuantum;
  c.minimumSubsetLength = minimumSubsetLength;
  return c;
}

// A failure: code, line of its location, and each usage item as "usage=value".
struct Failure {
  bool thrown = false;
  int32_t code = 0;
  int32_t line = 0;
  std::vector<std::string> items;
};

template <class Body>
Failure scriptFailure(Body&& body) {
  const vqtest::Thrown thrown = vqtest::thrownStatus(std::forward<Body>(body));
  Failure result{thrown.thrown, thrown.code, thrown.line, {}};
  for (const std::string& text : thrown.items) {
    cJSON* item = cJSON_Parse(text.c_str());
    const cJSON* value = cJSON_GetObjectItemCaseSensitive(item, "value");
    std::string shown;
    if (cJSON_IsString(value)) {
      shown = value->valuestring;
    } else if (char* printed = cJSON_PrintUnformatted(value)) {
      shown = printed;
      cJSON_free(printed);
    }
    const cJSON* usage = cJSON_GetObjectItemCaseSensitive(item, "usage");
    result.items.push_back(std::string(cJSON_IsString(usage) ? usage->valuestring : "") + "=" + shown);
    cJSON_Delete(item);
  }
  return result;
}

using Items = std::vector<std::string>;

// Line and position items followed by the rest.
inline Items atLine(uint32_t line, uint32_t position, Items rest = {}) {
  Items items{"kUsageTypeLineNumber=" + std::to_string(line), "kUsageTypePositionInLine=" + std::to_string(position)};
  items.insert(items.end(), rest.begin(), rest.end());
  return items;
}

}  // namespace scripttest
