// The AVX-512 block functions (64-byte blocks). Only these functions are
// compiled for AVX-512 (the target pragma below); the library picks them when
// the processor and the operating system support AVX-512F and BW.
// The compiler's AVX-512 intrinsics start some results from a deliberately
// undefined register, which its flow analysis reports as uninitialised.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "wgen/WGenHALImpl/SampleKernels.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,avx512f,avx512bw"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512bw")
#endif

namespace wgenhal {
namespace {

// Eight products rounded (to nearest, ties to even, whatever the rounding
// mode), NaN made 0 and saturated: eight int32 in the int16 range.
inline __m256i convert8(__m512d values, __m512d scale) {
  __m512d product = _mm512_mul_pd(values, scale);
  const __mmask8 ordered = _mm512_cmp_pd_mask(product, product, _CMP_ORD_Q);
  product = _mm512_maskz_max_pd(ordered, product, _mm512_set1_pd(-32768.0));
  product = _mm512_min_pd(product, _mm512_set1_pd(32767.0));
  return _mm512_cvt_roundpd_epi32(product, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
}

inline __m512i join(__m256i low, __m256i high) {
  return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
}

struct Scales {
  __m512d wide;
  __m512 single;
};

// Sixteen values as sixteen int32.
inline __m512i convert16(const double* values, const Scales& scale) {
  return join(convert8(_mm512_loadu_pd(values), scale.wide), convert8(_mm512_loadu_pd(values + 8), scale.wide));
}
// Eight values as eight int32.
inline __m256i convert8(const double* values, const Scales& scale) {
  return convert8(_mm512_loadu_pd(values), scale.wide);
}

// Each producer gives 32 bytes of output (16 int16) from a source position.
template <class T>
struct Interleaved {
  static constexpr uint64_t kUnits = 16;
  static __m256i piece(const SampleSource& source, uint64_t position, const Scales& scale) {
    return _mm512_cvtsepi32_epi16(convert16(static_cast<const T*>(source.first) + position, scale));
  }
};

template <class T>
struct Separate {
  static constexpr uint64_t kUnits = 8;
  static __m256i piece(const SampleSource& source, uint64_t position, const Scales& scale) {
    const __m256i in = convert8(static_cast<const T*>(source.first) + position, scale);
    const __m256i quadrature = source.second == nullptr
                                   ? _mm256_setzero_si256()
                                   : convert8(static_cast<const T*>(source.second) + position, scale);
    const __m512i pairs =
        _mm512_permutexvar_epi32(_mm512_setr_epi32(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15),
                                 join(in, quadrature));
    return _mm512_cvtsepi32_epi16(pairs);
  }
};

// Sixteen products as int32, rounded as convert16 rounds and NaN made 0, but
// clamped above only: below the int16 range they stay below it (the
// conversion's out-of-range answer is the most negative int32), and the
// saturating pack brings them to -32768.
inline __m512i convert16Low(__m512 values, __m512 scale) {
  const __m512 product = _mm512_mul_ps(values, scale);
  const __mmask16 ordered = _mm512_cmp_ps_mask(product, product, _CMP_ORD_Q);
  return _mm512_maskz_cvt_roundps_epi32(ordered, _mm512_min_ps(product, _mm512_set1_ps(32767.0f)),
                                        _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
}

// Single precision, a whole block at a time: sixteen I and sixteen Q values
// in one conversion each, packed with saturation (I0..I3 Q0..Q3 in each
// 128-bit lane) and put in pair order inside each lane.
template <>
struct Separate<float> {
  static constexpr uint64_t kUnits = 8;
  static __m512i block(const SampleSource& source, uint64_t position, const Scales& scale) {
    const __m512i in = convert16Low(_mm512_loadu_ps(static_cast<const float*>(source.first) + position), scale.single);
    const __m512i quadrature =
        source.second == nullptr
            ? _mm512_setzero_si512()
            : convert16Low(_mm512_loadu_ps(static_cast<const float*>(source.second) + position), scale.single);
    const __m512i pairOrder = _mm512_broadcast_i32x4(
        _mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15));
    return _mm512_shuffle_epi8(_mm512_packs_epi32(in, quadrature), pairOrder);
  }
};

// Single precision, a whole block at a time: two conversions of sixteen
// values, packed with saturation (four values of each in every 128-bit lane)
// and put back in order with one permute of 64-bit quarters. The source is
// fetched 2 KiB ahead: long transfers read from memory at a rate the
// hardware prefetcher alone does not reach. A prefetch never faults, also
// past the end of the caller's array.
template <>
struct Interleaved<float> {
  static constexpr uint64_t kUnits = 16;
  static __m512i block(const SampleSource& source, uint64_t position, const Scales& scale) {
    const float* values = static_cast<const float*>(source.first) + position;
    const uintptr_t ahead = reinterpret_cast<uintptr_t>(values) + 2048;
    _mm_prefetch(reinterpret_cast<const char*>(ahead), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(ahead + 64), _MM_HINT_T0);
    const __m512i low = convert16Low(_mm512_loadu_ps(values), scale.single);
    const __m512i high = convert16Low(_mm512_loadu_ps(values + 16), scale.single);
    return _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7), _mm512_packs_epi32(low, high));
  }
};

struct Copy {
  static constexpr uint64_t kUnits = 16;
  static __m256i piece(const SampleSource& source, uint64_t position, const Scales&) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(static_cast<const int16_t*>(source.first) + position));
  }
};

struct StreamStore {
  static void put(uint8_t* destination, __m512i value) { 
    _mm512_stream_si512(reinterpret_cast<__m512i*>(destination), value);
  }
  static void finish() { _mm_sfence(); }
};

struct UnalignedStore {
  static void put(uint8_t* destination, __m512i value) { _mm512_storeu_si512(destination, value); }
  static void finish() {}
};

// 64 bytes of output: two pieces, or the producer's own block.
template <class Producer>
inline __m512i blockOf(const SampleSource& source, uint64_t position, const Scales& scale) {
  if constexpr (requires { Producer::block(source, position, scale); }) {
    return Producer::block(source, position, scale);
  } else {
    return join(Producer::piece(source, position, scale), Producer::piece(source, position + Producer::kUnits, scale));
  }
}

template <class Producer, class Store>
void blocks(const SampleSource& source, uint64_t position, uint8_t* destination, uint64_t count) {
  const Scales scale{_mm512_set1_pd(source.scale), _mm512_set1_ps(static_cast<float>(source.scale))};
  for (uint64_t block = 0; block < count; ++block) {
    Store::put(destination, blockOf<Producer>(source, position, scale));
    position += 2 * Producer::kUnits;
    destination += 64;
  }
  Store::finish();
}

template <class Producer>
constexpr CopyKernel kernel() {
  return {&blocks<Producer, StreamStore>, &blocks<Producer, UnalignedStore>, 64, 63, 6};
}

constexpr CopyKernel kKernels[kSourceKinds] = {
    kernel<Interleaved<double>>(), kernel<Interleaved<float>>(), kernel<Separate<double>>(),
    kernel<Separate<float>>(),     kernel<Copy>(),
};

}  // namespace

const CopyKernel* avx512Kernels() noexcept { return kKernels; }

}  // namespace wgenhal

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#pragma GCC diagnostic pop
