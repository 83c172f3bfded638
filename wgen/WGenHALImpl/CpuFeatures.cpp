/*
 * Reads CPUID leaves 1 and 7 (subleaf 0) once per process and turns the selected register bits
 * into the feature word through a table. The operating system's register-saving bits come from
 * XCR0, read only when AVX and OSXSAVE are both reported. decode is kept apart from the probe, so
 * raw register values and an XCR0 reader can be passed in directly.
 */
#include "wgen/WGenHALImpl/CpuFeatures.h"

#include <cpuid.h>

namespace wgenhal {

namespace {

// source indexes the sources array built in decode, and position is the bit within that register.
struct FeatureBit {
  uint8_t source;  // 0: leaf 1 EDX, 1: leaf 1 ECX, 2: leaf 7 EBX
  uint8_t position;
  uint16_t bit;
};

constexpr FeatureBit kFeatureBits[] = {
    {0, 25, CpuFeatures::kSse},     {0, 26, CpuFeatures::kSse2},     {1, 0, CpuFeatures::kSse3},
    {1, 9, CpuFeatures::kSsse3},    {1, 19, CpuFeatures::kSse41},    {1, 20, CpuFeatures::kSse42},
    {1, 28, CpuFeatures::kAvx},     {2, 5, CpuFeatures::kAvx2},      {2, 16, CpuFeatures::kAvx512F},
    {2, 30, CpuFeatures::kAvx512BW}, {1, 27, CpuFeatures::kOsXsave},
};

uint64_t readXcr0() {
  uint32_t low = 0;
  uint32_t high = 0;
  // XGETBV with ECX 0 reads XCR0; decode calls this only once OSXSAVE is reported.
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (uint64_t{high} << 32) | low;
}

uint16_t probe() noexcept {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // With no leaf 1 the word stays 0, so chooseKernelLevel picks the scalar level.
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
    return 0;
  }
  const uint32_t leaf1Ecx = ecx;
  const uint32_t leaf1Edx = edx;
  uint32_t leaf7Ebx = 0;
  // Without leaf 7, leaf7Ebx stays 0 and the AVX2 and AVX-512 bits stay clear.
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0) {
    leaf7Ebx = ebx;
  }
  return CpuFeatures::decode(leaf1Ecx, leaf1Edx, leaf7Ebx, &readXcr0);
}

}  // namespace

uint16_t CpuFeatures::decode(uint32_t leaf1Ecx, uint32_t leaf1Edx, uint32_t leaf7Ebx,
                             uint64_t (*xcr0)()) noexcept {
  const uint32_t sources[] = {leaf1Edx, leaf1Ecx, leaf7Ebx};
  uint16_t word = 0;
  for (const FeatureBit& feature : kFeatureBits) {
    if ((sources[feature.source] >> feature.position) & 1u) {
      word |= feature.bit;
    }
  }
  if ((word & (kAvx | kOsXsave)) == (kAvx | kOsXsave)) {
    const uint64_t value = xcr0();
    // The 0xE6 mask contains 0x6, so kOsSavesZmm never appears without kOsSavesYmm. For example,
    // XCR0 0x7 gives Ymm only, and 0xE7 gives both.
    if ((value & 0x6u) == 0x6u) word |= kOsSavesYmm;
    if ((value & 0xE6u) == 0xE6u) word |= kOsSavesZmm;
  }
  return word;
}

CpuFeatures::CpuFeatures() noexcept {
  // The function-local static runs probe once, thread-safely; later constructions copy the cached
  // word.
  static const uint16_t probed = probe();
  word_ = probed;
}

}  // namespace wgenhal
