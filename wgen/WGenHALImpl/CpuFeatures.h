// The processor features that choose the sample conversion kernels: a 16-bit
// word of CPUID and XCR0 facts, probed once per process.
#pragma once
#include <cstdint>

namespace wgenhal {

class CpuFeatures {
 public:
  enum Bit : uint16_t {
    kSse = 1u << 0,
    kSse2 = 1u << 1,
    kSse3 = 1u << 2,
    kSsse3 = 1u << 3,
    kSse41 = 1u << 4,
    kSse42 = 1u << 5,
    kAvx = 1u << 6,
    kAvx2 = 1u << 7,
    kAvx512F = 1u << 8,
    kAvx512BW = 1u << 9,
    kOsXsave = 1u << 10,
    kOsSavesYmm = 1u << 11,
    kOsSavesZmm = 1u << 12,
  };

  // The running processor's features.
  CpuFeatures() noexcept;
  // A given word (tests choose kernels this way).
  explicit CpuFeatures(uint16_t word) noexcept : word_(word) {}
  ~CpuFeatures() = default;

  uint16_t word() const noexcept { return word_; }
  bool isAvx2Usable() const noexcept { return (word_ & kAvx2Mask) == kAvx2Mask; }

  // The word from raw CPUID leaf 1 ECX/EDX, leaf 7 EBX and XCR0 (read only
  // when AVX and OSXSAVE are both present).
  static uint16_t decode(uint32_t leaf1Ecx, uint32_t leaf1Edx, uint32_t leaf7Ebx, uint64_t (*readXcr0)()) noexcept;

  static constexpr uint16_t kAvx2Mask = kAvx2 | kOsXsave | kOsSavesYmm;

 private:
  uint16_t word_;
};

}  // namespace wgenhal
