// The status record as a C host of the library keeps it, with its own buffer
// callback: the text, zero bytes, and the byte 'J' last.
#pragma once
#include <cjson/cJSON.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vq8217hal_status.h"

namespace vqtest {

inline bool hostReallocate(vq8217hal_Status* status, uint32_t capacity) {
  if (capacity == 0) {
    std::free(status->json);
    status->json = nullptr;
    status->capacity = 0;
    return true;
  }
  if (capacity <= status->capacity) {
    return true;
  }
  const char* old = status->json != nullptr ? status->json : "{}";
  if (std::strlen(old) + 2 > capacity) {
    return false;
  }
  auto* buffer = static_cast<char*>(std::calloc(capacity, 1));
  if (buffer == nullptr) {
    return false;
  }
  std::strcpy(buffer, old);
  buffer[capacity - 1] = 'J';
  std::free(status->json);
  status->json = buffer;
  status->capacity = capacity;
  return true;
}

struct HostStatus {
  vq8217hal_Status record{0, 0, &hostReallocate, nullptr};
  HostStatus() = default;
  HostStatus(const HostStatus&) = delete;
  HostStatus& operator=(const HostStatus&) = delete;
  ~HostStatus() { std::free(record.json); }

  vq8217hal_Status* operator&() { return &record; }
  int32_t code() const { return record.code; }
  std::string text() const { return record.json != nullptr ? record.json : ""; }
  // A top-level text member of the elaboration ("" when missing).
  std::string member(const char* name) const {
    cJSON* root = cJSON_Parse(record.json != nullptr ? record.json : "");
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, name);
    std::string value = cJSON_IsString(item) ? item->valuestring : "";
    cJSON_Delete(root);
    return value;
  }
};

}  // namespace vqtest
