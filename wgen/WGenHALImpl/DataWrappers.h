// The five converting sample sources of a waveform write: scaled double or
// float samples, interleaved or in separate I and Q arrays (Q may be absent),
// and ready int16 pairs. Each converts any byte range of its output stream
// straight into the destination with the kernel chosen at construction from
// the processor features. They hold the caller's arrays without owning them.
#pragma once
#include <cstdint>

#include "wgen/WGenHALImpl/CpuFeatures.h"
#include "wgen/WGenHALImpl/SampleKernels.h"
#include "wgen/vqwgen/hwControl/DataWrapperInterface.h"

namespace wgenhal {

// The fastest kernel level the features allow for that kind of source.
KernelLevel chooseKernelLevel(const CpuFeatures& features, SourceKind kind) noexcept;

template <SourceKind Kind>
struct SourceSample;
template <>
struct SourceSample<SourceKind::kInterleavedDouble> { using type = double; };
template <>
struct SourceSample<SourceKind::kInterleavedFloat> { using type = float; };
template <>
struct SourceSample<SourceKind::kNonInterleavedDouble> { using type = double; };
template <>
struct SourceSample<SourceKind::kNonInterleavedFloat> { using type = float; };
template <>
struct SourceSample<SourceKind::kUnscaledInt16> { using type = int16_t; };

template <SourceKind Kind>
class ConvertingDataWrapper final : public vqwgen::DataWrapperInterface {
 public:
  using Sample = typename SourceSample<Kind>::type;
  static constexpr bool kSeparate = unitBytes(Kind) == 4;
  static constexpr bool kScaled = Kind != SourceKind::kUnscaledInt16;

  // Interleaved scaled samples: 2 x samples values.
  ConvertingDataWrapper(const CpuFeatures& features, const Sample* data, uint64_t samples, double scale) noexcept
    requires(kScaled && !kSeparate)
      : ConvertingDataWrapper(features, SampleSource{data, nullptr, scale}, samples) {}
  // Separate I and Q arrays of `samples` values each; Q may be null (Q = 0).
  ConvertingDataWrapper(const CpuFeatures& features, const Sample* in, const Sample* quadrature, uint64_t samples,
                        double scale) noexcept
    requires(kSeparate)
      : ConvertingDataWrapper(features, SampleSource{in, quadrature, scale}, samples) {}
  // Ready int16 pairs.
  ConvertingDataWrapper(const CpuFeatures& features, const Sample* data, uint64_t samples) noexcept
    requires(!kScaled)
      : ConvertingDataWrapper(features, SampleSource{data, nullptr, 1.0}, samples) {}

  uint64_t getNumberOfSamples() const override { return samples_; }
  bool needDataCopy() const override { return true; }
  // Not supported: these sources are only copied.
  const void* getBufferPtr(uint64_t byteOffset) const override;
  void copyData(uint64_t byteCount, uint64_t byteOffset, void* destination) const override {
    copyStream(Kind, level_, source_, byteCount, byteOffset, static_cast<uint8_t*>(destination));
  }

  KernelLevel kernelLevel() const noexcept { return level_; }

 private:
  ConvertingDataWrapper(const CpuFeatures& features, SampleSource source, uint64_t samples) noexcept
      : source_(source),
        samples_(samples),
        features_(features),
        level_(chooseKernelLevel(features, Kind)) {}

  SampleSource source_;
  uint64_t samples_;
  CpuFeatures features_;
  KernelLevel level_;
};

using ScaledDataWrapperCopyInterleaved_DBL = ConvertingDataWrapper<SourceKind::kInterleavedDouble>;
using ScaledDataWrapperCopyInterleaved_Float = ConvertingDataWrapper<SourceKind::kInterleavedFloat>;
using ScaledDataWrapperCopyNonInterleaved_DBL = ConvertingDataWrapper<SourceKind::kNonInterleavedDouble>;
using ScaledDataWrapperCopyNonInterleaved_Float = ConvertingDataWrapper<SourceKind::kNonInterleavedFloat>;
using UnscaledDataWrapperCopyInterleaved = ConvertingDataWrapper<SourceKind::kUnscaledInt16>;

extern template class ConvertingDataWrapper<SourceKind::kInterleavedDouble>;
extern template class ConvertingDataWrapper<SourceKind::kInterleavedFloat>;
extern template class ConvertingDataWrapper<SourceKind::kNonInterleavedDouble>;
extern template class ConvertingDataWrapper<SourceKind::kNonInterleavedFloat>;
extern template class ConvertingDataWrapper<SourceKind::kUnscaledInt16>;

}  // namespace wgenhal
