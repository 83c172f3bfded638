// The AVX2 block functions. Only these functions are compiled for AVX2 (the
// target pragma below); the library picks them when the processor and the
// operating system support AVX2, so it runs on any x86-64. The separate float
// arrays' block function also has a 512-bit loop, compiled for AVX-512F on
// its own and run only where the processor and the operating system support
// AVX-512F.
// The compiler's AVX-512 intrinsics start some results from a deliberately
// undefined register, which its flow analysis reports as uninitialised.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#include <atomic>

#include "wgen/WGenHALImpl/CpuFeatures.h"
#include "wgen/WGenHALImpl/SampleKernels.h"

namespace wgenhal {
namespace {

// The 512-bit loop's facts, from the process's feature probe: AVX-512F and
// the operating system saving the opmask and ZMM state (XCR0 bits 1, 2, 5,
// 6 and 7). Read once.
bool probeWide() noexcept {
  constexpr uint16_t kWide = CpuFeatures::kAvx512F | CpuFeatures::kOsXsave | CpuFeatures::kOsSavesZmm;
  const CpuFeatures host;
  return host.isAvx2Usable() && (host.word() & kWide) == kWide;
}

std::atomic<bool> wideAllowed{true};

}  // namespace

bool wideSeparateFloatsUsable() noexcept {
  static const bool usable = probeWide();
  return usable && wideAllowed.load(std::memory_order_relaxed);
}

void allowWideSeparateFloats(bool allowed) noexcept { wideAllowed.store(allowed, std::memory_order_relaxed); }

// Separate float I and Q arrays, sixteen samples (64 bytes) a step with
// AVX-512F, by the same rule as the 256-bit loop below: eight floats widened
// to eight doubles, multiplied by the double scale and truncated to eight
// int32 (0x80000000 for NaN and for products outside the int32 range, as the
// scalar conversion gives) per instruction; each 32-bit lane of the output
// takes the low 16 bits of I and, above them, the low 16 bits of Q (0 with no
// Q array), without saturation.
namespace {

__attribute__((target("avx2,avx512f"))) inline __m256i truncate8(const float* values, __m512d scale) {
  return _mm512_cvttpd_epi32(_mm512_mul_pd(_mm512_cvtps_pd(_mm256_loadu_ps(values)), scale));
}

__attribute__((target("avx2,avx512f"))) inline __m512i truncate16(const float* values, __m512d scale) {
  return _mm512_inserti64x4(_mm512_castsi256_si512(truncate8(values, scale)), truncate8(values + 8, scale), 1);
}

template <bool kStream, bool kWithQ>
__attribute__((target("avx2,avx512f"))) void separateFloatGroups16(const float* in, const float* quadrature,
                                                                  double scaleValue, uint8_t* destination,
                                                                  uint64_t groups) {
  const __m512d scale = _mm512_set1_pd(scaleValue);
  const __m512i low16 = _mm512_set1_epi32(0xFFFF);
  for (uint64_t group = 0; group < groups; ++group) {
    __m512i words = _mm512_and_si512(truncate16(in, scale), low16);
    if constexpr (kWithQ) {
      words = _mm512_or_si512(words, _mm512_slli_epi32(truncate16(quadrature, scale), 16));
      quadrature += 16;
    }
    if constexpr (kStream) {
      _mm512_stream_si512(reinterpret_cast<__m512i*>(destination), words);
    } else {
      _mm512_storeu_si512(destination, words);
    }
    in += 16;
    destination += 64;
  }
  if constexpr (kStream) _mm_sfence();
}

}  // namespace
}  // namespace wgenhal

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace wgenhal {
namespace {

// Four double products converted in the current rounding mode: four int32
// (0x80000000 for NaN and for results outside the int32 range).
inline __m128i convert4(__m256d values, __m256d scale) { return _mm256_cvtpd_epi32(_mm256_mul_pd(values, scale)); }

// Eight float products in single precision, converted the same way.
inline __m256i convert8(__m256 values, __m256 scale) { return _mm256_cvtps_epi32(_mm256_mul_ps(values, scale)); }

struct Scales {
  __m256d wide;
  __m256 single;
};

inline __m128i convert4(const double* values, const Scales& scale) {
  return convert4(_mm256_loadu_pd(values), scale.wide);
}

// Eight values narrowed to int16 with signed saturation.
inline __m128i convert8(const double* values, const Scales& scale) {
  return _mm_packs_epi32(convert4(values, scale), convert4(values + 4, scale));
}
inline __m128i convert8(const float* values, const Scales& scale) {
  const __m256i words = convert8(_mm256_loadu_ps(values), scale.single);
  return _mm_packs_epi32(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
}

// Each producer gives 16 bytes of output (8 int16) from a source position.
template <class T>
struct Interleaved {
  static constexpr uint64_t kUnits = 8;
  static __m128i piece(const SampleSource& source, uint64_t position, const Scales& scale) {
    return convert8(static_cast<const T*>(source.first) + position, scale);
  }
};

// Separate double I and Q arrays.
struct Separate {
  static constexpr uint64_t kUnits = 4;
  static __m128i piece(const SampleSource& source, uint64_t position, const Scales& scale) {
    const __m128i in = convert4(static_cast<const double*>(source.first) + position, scale);
    const __m128i quadrature = source.second == nullptr
                                   ? _mm_setzero_si128()
                                   : convert4(static_cast<const double*>(source.second) + position, scale);
    return _mm_packs_epi32(_mm_unpacklo_epi32(in, quadrature), _mm_unpackhi_epi32(in, quadrature));
  }
};

struct StreamStore {
  static constexpr bool kAligned = true;
  static void put(uint8_t* destination, __m256i value) {
    _mm256_stream_si256(reinterpret_cast<__m256i*>(destination), value);
  }
  static void finish() { _mm_sfence(); }
};

struct UnalignedStore {
  static constexpr bool kAligned = false;
  static void put(uint8_t* destination, __m256i value) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination), value);
  }
  static void finish() {}
};

template <class Producer, class Store, uint64_t kBlockBytes>
void blocks(const SampleSource& source, uint64_t position, uint8_t* destination, uint64_t count) {
  const Scales scale{_mm256_set1_pd(source.scale), _mm256_set1_ps(static_cast<float>(source.scale))};
  for (uint64_t store = 0; store < count * (kBlockBytes / 32); ++store) {
    const __m128i low = Producer::piece(source, position, scale);
    const __m128i high = Producer::piece(source, position + Producer::kUnits, scale);
    Store::put(destination, _mm256_set_m128i(high, low));
    position += 2 * Producer::kUnits;
    destination += 32;
  }
  Store::finish();
}

// Separate float I and Q arrays, by the scalar rule (not the rounding and
// saturation of the other vector kernels): each float widened to double,
// multiplied by the double scale, truncated toward zero to an int32 (the
// truncating conversion gives 0x80000000 for NaN and for products outside the
// int32 range, as the scalar conversion does) and the low 16 bits kept.
// The kernel's block is one sample, so the head, the blocks and the tail
// split as the scalar kernel's do; the vector loop runs inside the blocks.

// Four values truncated to four int32.
inline __m128i truncate4(const float* values, __m256d scale) {
  return _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(values)), scale));
}

// Eight samples: 32 bytes of I0, Q0, I1, Q1 and so on. Each 32-bit lane
// takes the low 16 bits of I and, above them, the low 16 bits of Q (0 with
// no Q array): no saturation.
template <bool kWithQ>
inline __m256i separateFloats8(const float* in, const float* quadrature, __m256d scale) {
  const __m256i words = _mm256_set_m128i(truncate4(in + 4, scale), truncate4(in, scale));
  if constexpr (!kWithQ) {
    return _mm256_blend_epi16(words, _mm256_setzero_si256(), 0xAA);
  } else {
    const __m256i high =
        _mm256_slli_epi32(_mm256_set_m128i(truncate4(quadrature + 4, scale), truncate4(quadrature, scale)), 16);
    return _mm256_blend_epi16(words, high, 0xAA);
  }
}

// `groups` groups of eight samples.
template <class Store, bool kWithQ>
void separateFloatGroups(const float* in, const float* quadrature, __m256d scale, uint8_t* destination,
                         uint64_t groups) {
  for (uint64_t group = 0; group < groups; ++group) {
    Store::put(destination, separateFloats8<kWithQ>(in, quadrature, scale));
    in += 8;
    if constexpr (kWithQ) quadrature += 8;
    destination += 32;
  }
  Store::finish();
}

// `count` samples from `position`: groups of sixteen samples by the 512-bit
// loop where it is usable, then groups of eight, the rest by the scalar
// kernel. The streaming variant (a destination at a multiple of 4) first
// converts up to fifteen samples (seven without the 512-bit loop) by the
// scalar kernel, so that its non-temporal stores land at multiples of 64
// (32); the other stores unaligned.
template <class Store>
void separateFloatBlocks(const SampleSource& source, uint64_t position, uint8_t* destination, uint64_t count) {
  constexpr bool kAligning = Store::kAligned;
  const bool wide = wideSeparateFloatsUsable();
  // The 512-bit loop streams whole 64-byte lines, the 256-bit loop 32 bytes.
  const uintptr_t line = wide ? 64 : 32;
  uint64_t head = 0;
  if constexpr (kAligning) {
    head = ((line - reinterpret_cast<uintptr_t>(destination)) & (line - 1)) / 4;
    if (head > count) head = count;
  }
  convertUnits(SourceKind::kNonInterleavedFloat, source, position, destination, head);
  position += head;
  destination += 4 * head;
  count -= head;

  if (wide && count >= 16) {
    const uint64_t groups = count / 16;
    const float* in = static_cast<const float*>(source.first) + position;
    const float* quadrature = static_cast<const float*>(source.second);
    if (quadrature != nullptr) {
      separateFloatGroups16<kAligning, true>(in, quadrature + position, source.scale, destination, groups);
    } else {
      separateFloatGroups16<kAligning, false>(in, nullptr, source.scale, destination, groups);
    }
    position += 16 * groups;
    destination += 64 * groups;
    count -= 16 * groups;
  }

  const uint64_t groups = count / 8;
  if (groups != 0) {
    const __m256d scale = _mm256_set1_pd(source.scale);
    const float* in = static_cast<const float*>(source.first) + position;
    const float* quadrature = static_cast<const float*>(source.second);
    if (quadrature != nullptr) {
      separateFloatGroups<Store, true>(in, quadrature + position, scale, destination, groups);
    } else {
      separateFloatGroups<Store, false>(in, nullptr, scale, destination, groups);
    }
    position += 8 * groups;
    destination += 32 * groups;
    count -= 8 * groups;
  }
  convertUnits(SourceKind::kNonInterleavedFloat, source, position, destination, count);
}

constexpr CopyKernel separateFloatKernel() {
  return {&separateFloatBlocks<StreamStore>, &separateFloatBlocks<UnalignedStore>, 4, 3, 2};
}

template <class Producer, uint64_t kShift>
constexpr CopyKernel kernel() {
  constexpr uint64_t bytes = uint64_t{1} << kShift;
  return {&blocks<Producer, StreamStore, bytes>, &blocks<Producer, UnalignedStore, bytes>, bytes, bytes - 1, kShift};
}

// Ready int16 pairs, 64 bytes a block with 256-bit loads: non-temporal loads
// from a source at a multiple of 64, unaligned loads otherwise.
template <class Store>
void copyBlocks(const SampleSource& source, uint64_t position, uint8_t* destination, uint64_t count) {
  const auto* from = reinterpret_cast<const __m256i*>(static_cast<const int16_t*>(source.first) + position);
  const bool aligned = reinterpret_cast<uintptr_t>(from) % 64 == 0;
  for (uint64_t store = 0; store < 2 * count; ++store) {
    Store::put(destination, aligned ? _mm256_stream_load_si256(from) : _mm256_loadu_si256(from));
    ++from;
    destination += 32;
  }
  Store::finish();
}

constexpr CopyKernel int16CopyKernel() { return {&copyBlocks<StreamStore>, &copyBlocks<UnalignedStore>, 64, 63, 6}; }

constexpr CopyKernel kKernels[kSourceKinds] = {
    kernel<Interleaved<double>, 5>(), kernel<Interleaved<float>, 6>(), kernel<Separate, 6>(),
    separateFloatKernel(),            int16CopyKernel(),
};

}  // namespace

const CopyKernel* avx2Kernels() noexcept { return kKernels; }

}  // namespace wgenhal

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#pragma GCC diagnostic pop
