// The AVX2 block functions. Only these functions are compiled for AVX2 (the
// target pragma below); the library picks them when the processor and the
// operating system support AVX2, so it runs on any x86-64.
#include <immintrin.h>

#include "wgen/WGenHALImpl/SampleKernels.h"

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

// `count` samples from `position`: groups of eight samples, the rest by the
// scalar kernel. The streaming variant (a destination at a multiple of 4)
// first converts up to seven samples by the scalar kernel, so that its
// non-temporal stores land at multiples of 32; the other stores unaligned.
template <class Store>
void separateFloatBlocks(const SampleSource& source, uint64_t position, uint8_t* destination, uint64_t count) {
  constexpr bool kAligning = Store::kAligned;
  uint64_t head = 0;
  if constexpr (kAligning) {
    head = ((32 - reinterpret_cast<uintptr_t>(destination)) & 31) / 4;
    if (head > count) head = count;
  }
  convertUnits(SourceKind::kNonInterleavedFloat, source, position, destination, head);
  position += head;
  destination += 4 * head;
  count -= head;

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
