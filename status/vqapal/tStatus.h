// nVQAPALS100::tStatus: the fixed-size status record of the platform layer and
// the kernel proxies. A record whose size field is below the full size is a
// short record: only its code is ever written.
#pragma once
#include <cstddef>
#include <cstdint>

namespace nVQAPALS100 {

class tStatus {
 public:
  static constexpr uint64_t kFullSize = 216;
  static constexpr size_t kComponentSize = 10;
  static constexpr size_t kFileSize = 101;
  static constexpr size_t kExtraWords = 10;

  static constexpr int64_t kMemoryFull = -52000;
  static constexpr int64_t kResourceNotFound = -52006;
  static constexpr int64_t kEndOfData = -52012;

  uint64_t size = kFullSize;
  int64_t code = 0;
  char component[kComponentSize] = {};
  char file[kFileSize] = {};
  uint64_t line = 0;
  uint64_t extra[kExtraWords] = {};

  tStatus() noexcept = default;

  bool isFull() const noexcept { return size >= kFullSize; }
  bool isError() const noexcept { return code < 0; }
  bool isNotError() const noexcept { return code >= 0; }
  bool isWarning() const noexcept { return code > 0; }

  bool setCode(int64_t newCode, const char* componentName, const char* fileName, uint64_t lineNumber) noexcept;
  bool merge(const tStatus& other) noexcept;
};

static_assert(sizeof(tStatus) == tStatus::kFullSize);
static_assert(offsetof(tStatus, code) == 8);
static_assert(offsetof(tStatus, component) == 16);
static_assert(offsetof(tStatus, file) == 26);
static_assert(offsetof(tStatus, line) == 128);
static_assert(offsetof(tStatus, extra) == 136);

}  // namespace nVQAPALS100

// Platform codes that keep their historical C spelling.
inline constexpr int64_t nVQAPALS100_tStatus_kSoftwareFault = -52003;
inline constexpr int64_t nVQAPALS100_tStatus_kInvalidParameter = -52005;
inline constexpr int64_t nVQAPALS100_tStatus_kOperationTimedOut = -52007;

// Sets a code with this source location and the unit's component name.
#define VQ_SET_STATUS(status, codeValue) (status).setCode((codeValue), VQ_COMPONENT_NAME, __FILE__, __LINE__)

#ifndef VQ_COMPONENT_NAME
#define VQ_COMPONENT_NAME "vq8217hal"
#endif
