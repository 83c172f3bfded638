// Sample conversion kernels: caller samples (scaled double or float, separate
// or interleaved I/Q, or ready int16 pairs) into interleaved int16 I/Q.
//
// The scalar kernels multiply in double precision (a float value is widened
// first), truncate the product toward zero to an int32 and keep its low 16
// bits (a product outside the int32 range gives 0). The AVX2 kernels multiply
// doubles in double precision and floats in single precision (the scale
// rounded to float once), convert in the processor's current rounding mode
// and narrow to int16 with signed saturation; the one for separate float
// arrays is the exception: it keeps the scalar rule, byte for byte, four
// values per vector instruction (eight where AVX-512F is usable).
#pragma once
#include <cstddef>
#include <cstdint>

namespace wgenhal {

// The five kinds of source, in the order of the kernel tables.
enum class SourceKind : uint8_t {
  kInterleavedDouble,
  kInterleavedFloat,
  kNonInterleavedDouble,
  kNonInterleavedFloat,
  kUnscaledInt16,
};
inline constexpr size_t kSourceKinds = 5;

// Kernel variants, in table order.
enum class KernelLevel : uint8_t { kScalar, kAvx2 };
inline constexpr size_t kKernelLevels = 2;

// The caller's arrays: `first` is the interleaved data or the I array,
// `second` the Q array (null: Q is 0).
struct SampleSource {
  const void* first;
  const void* second;
  double scale;
};

// Bytes of output per position unit: a value (2) for interleaved and
// unscaled sources, a sample pair (4) for separate I and Q arrays.
constexpr uint32_t unitBytes(SourceKind kind) noexcept {
  return kind == SourceKind::kNonInterleavedDouble || kind == SourceKind::kNonInterleavedFloat ? 4u : 2u;
}

// Converts `blocks` whole blocks from source unit `position` to `destination`.
using BlockFunction = void (*)(const SampleSource& source, uint64_t position, uint8_t* destination,
                               uint64_t blocks);

// One variant: its block function for a destination at the alignment (with
// non-temporal stores), the same for any destination (ordinary stores), the alignment it wants ((base - destination) AND
// mask bytes ahead) and the block size (1 << shift bytes).
struct CopyKernel {
  BlockFunction block;
  BlockFunction blockUnaligned;
  uint64_t alignmentBase;
  uint64_t alignmentMask;
  uint64_t blockShift;
};

// The kernel of that kind and level; null block functions when the level is
// not built into this library. The separate float arrays' AVX2 kernel keeps
// the scalar kernel's alignment and block (4, 3, 2).
const CopyKernel& copyKernel(SourceKind kind, KernelLevel level) noexcept;

// The scalar rule for one product.
int16_t convertProduct(double product) noexcept;

// Converts `units` units one by one (the scalar kernel).
void convertUnits(SourceKind kind, const SampleSource& source, uint64_t position, uint8_t* destination,
                  uint64_t units) noexcept;

// Writes bytes [offset, offset + count) of the output stream to destination,
// with non-temporal stores where the destination's alignment allows.
void copyStream(SourceKind kind, KernelLevel level, const SampleSource& source, uint64_t count, uint64_t offset,
                uint8_t* destination) noexcept;

// The AVX2 block table, filled by the target-specific unit: index = kind; a
// null entry where the kind has no vector variant.
const CopyKernel* avx2Kernels() noexcept;

// Whether the separate float arrays' AVX2-level block function runs its
// 512-bit loop: the processor and the operating system support AVX-512F
// (probed once) and the loop is allowed. Otherwise it runs its 256-bit loop;
// both write the same bytes.
bool wideSeparateFloatsUsable() noexcept;
// Allows (the default) or forbids that 512-bit loop, for the whole process
// (the tests run both loops this way).
void allowWideSeparateFloats(bool allowed) noexcept;

}  // namespace wgenhal
