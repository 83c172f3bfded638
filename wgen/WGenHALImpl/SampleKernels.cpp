#include "wgen/WGenHALImpl/SampleKernels.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

namespace wgenhal {

int16_t convertProduct(double product) noexcept {
  // The truncating conversion gives 0x80000000 for NaN and for products
  // outside the int32 range; the low 16 bits of that are 0.
  const int32_t whole = _mm_cvttsd_si32(_mm_set_sd(product));
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(whole)));
}

namespace {

// The product of one value in double precision; a float value is widened first.
inline double productOf(double value, double scale) noexcept { return value * scale; }
inline double productOf(float value, double scale) noexcept { return static_cast<double>(value) * scale; }

inline void put(uint8_t* destination, uint64_t index, int16_t value) noexcept {
  std::memcpy(destination + 2 * index, &value, sizeof value);
}

template <class T>
void convertInterleaved(const SampleSource& source, uint64_t position, uint8_t* destination, uint64_t units) {
  const T* values = static_cast<const T*>(source.first) + position;
  for (uint64_t i = 0; i < units; ++i) {
    put(destination, i, convertProduct(productOf(values[i], source.scale)));
  }
}

template <class T>
void convertSeparate(const SampleSource& source, uint64_t position, uint8_t* destination, uint64_t units) {
  const T* in = static_cast<const T*>(source.first) + position;
  const T* quadrature = static_cast<const T*>(source.second);
  for (uint64_t i = 0; i < units; ++i) {
    put(destination, 2 * i, convertProduct(productOf(in[i], source.scale)));
    put(destination, 2 * i + 1,
        quadrature == nullptr ? int16_t{0}
                              : convertProduct(productOf(quadrature[position + i], source.scale)));
  }
}

void copyValues(const SampleSource& source, uint64_t position, uint8_t* destination, uint64_t units) {
  if (units != 0) {
    std::memcpy(destination, static_cast<const int16_t*>(source.first) + position, 2 * units);
  }
}

// The scalar kernels, by kind: one unit per block.
constexpr BlockFunction kScalar[kSourceKinds] = {
    &convertInterleaved<double>, &convertInterleaved<float>, &convertSeparate<double>,
    &convertSeparate<float>,     &copyValues,
};

constexpr uint64_t shiftOf(uint32_t bytes) { return bytes == 4 ? 2 : 1; }

constexpr CopyKernel scalarKernel(SourceKind kind) {
  const BlockFunction function = kScalar[static_cast<size_t>(kind)];
  return {function, function, unitBytes(kind), unitBytes(kind) - 1u, shiftOf(unitBytes(kind))};
}

constexpr CopyKernel kScalarKernels[kSourceKinds] = {
    scalarKernel(SourceKind::kInterleavedDouble),    scalarKernel(SourceKind::kInterleavedFloat),
    scalarKernel(SourceKind::kNonInterleavedDouble), scalarKernel(SourceKind::kNonInterleavedFloat),
    scalarKernel(SourceKind::kUnscaledInt16),
};

constexpr CopyKernel kMissing{};

// One unit into a small buffer, for a range that starts or ends inside a unit.
void partialUnit(SourceKind kind, const SampleSource& source, uint64_t position, uint32_t skip, uint8_t* destination,
                 uint64_t bytes) noexcept {
  uint8_t unit[4];
  convertUnits(kind, source, position, unit, 1);
  std::memcpy(destination, unit + skip, bytes);
}

}  // namespace

void convertUnits(SourceKind kind, const SampleSource& source, uint64_t position, uint8_t* destination,
                  uint64_t units) noexcept {
  kScalar[static_cast<size_t>(kind)](source, position, destination, units);
}

const CopyKernel& copyKernel(SourceKind kind, KernelLevel level) noexcept {
  const size_t index = static_cast<size_t>(kind);
  switch (level) {
    case KernelLevel::kScalar:
      return kScalarKernels[index];
    case KernelLevel::kAvx2:
      if (avx2Kernels() == nullptr) return kMissing;
      return avx2Kernels()[index].block != nullptr ? avx2Kernels()[index] : kScalarKernels[index];
  }
  return kMissing;
}

// Offsets and counts in whole samples convert as a scalar head, vector
// blocks and a scalar tail of whole units. The FIFO can also grant a chunk
// that ends inside a sample (2-byte elements make chunks of 2 mod 4 bytes):
// the part of the sample already written is then not written again at the
// next offset, and the rest of the chunk is not left unwritten, so the
// stream in DMA memory stays the converted data byte for byte instead of
// shifting by a value.
void copyStream(SourceKind kind, KernelLevel level, const SampleSource& source, uint64_t count, uint64_t offset,
                uint8_t* destination) noexcept {
  const uint32_t unit = unitBytes(kind);
  uint64_t position = offset / unit;
  const uint32_t skip = static_cast<uint32_t>(offset % unit);
  if (skip != 0 && count != 0) {
    const uint64_t bytes = std::min<uint64_t>(count, unit - skip);
    partialUnit(kind, source, position, skip, destination, bytes);
    destination += bytes;
    count -= bytes;
    ++position;
  }
  uint64_t units = count / unit;
  const uint64_t rest = count % unit;

  const CopyKernel& kernel = copyKernel(kind, level);
  if (level != KernelLevel::kScalar && kernel.block != nullptr) {
    // A scalar head brings the destination to the kernel's alignment; a
    // destination that whole units cannot align takes the unaligned blocks.
    const uint64_t ahead = (kernel.alignmentBase - reinterpret_cast<uintptr_t>(destination)) & kernel.alignmentMask;
    BlockFunction blocks = kernel.block;
    uint64_t head = 0;
    if (ahead % unit == 0) {
      head = std::min(units, ahead / unit);
    } else {
      blocks = kernel.blockUnaligned;
    }
    convertUnits(kind, source, position, destination, head);
    position += head;
    destination += head * unit;
    units -= head;
    const uint64_t unitsPerBlock = (uint64_t{1} << kernel.blockShift) / unit;
    const uint64_t blockCount = units / unitsPerBlock;
    if (blockCount != 0) {
      blocks(source, position, destination, blockCount);
      position += blockCount * unitsPerBlock;
      destination += blockCount * unitsPerBlock * unit;
      units -= blockCount * unitsPerBlock;
    }
  }
  convertUnits(kind, source, position, destination, units);
  position += units;
  destination += units * unit;
  if (rest != 0) {
    partialUnit(kind, source, position, 0, destination, rest);
  }
}

}  // namespace wgenhal
