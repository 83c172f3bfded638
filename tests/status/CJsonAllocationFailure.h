// A test helper that fails one chosen allocation of cJSON.
#pragma once
#include <cjson/cJSON.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>

namespace vqtest {

// Fails the n-th allocation that cJSON makes (from 1) while it lives, as
// malloc fails; cJSON's default allocation hooks are back afterwards.
class CJsonAllocationFailure {
 public:
  explicit CJsonAllocationFailure(int n) {
    remaining_ = n;
    fired_ = false;
    cJSON_Hooks hooks{&allocate, &deallocate};
    cJSON_InitHooks(&hooks);
  }
  ~CJsonAllocationFailure() { cJSON_InitHooks(nullptr); }
  CJsonAllocationFailure(const CJsonAllocationFailure&) = delete;
  CJsonAllocationFailure& operator=(const CJsonAllocationFailure&) = delete;
  bool fired() const { return fired_; }

 private:
  static void* allocate(size_t size) {
    if (--remaining_ == 0) {
      fired_ = true;
      errno = ENOMEM;
      return nullptr;
    }
    return std::malloc(size);
  }
  static void deallocate(void* block) { std::free(block); }
  static inline int remaining_ = 0;
  static inline bool fired_ = false;
};

}  // namespace vqtest
