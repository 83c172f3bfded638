/*
 * Chooses the kernel level for a source kind and reports that a buffer pointer is unsupported.
 * These wrappers only copy. All five kinds are instantiated here to match the header's extern
 * declarations.
 */
#include "wgen/WGenHALImpl/DataWrappers.h"

#include "status/errors/Exception.h"

namespace wgenhal {

// Returns only kAvx2 or kScalar. AVX2 needs the AVX2, OSXSAVE and YMM-saving bits and a non-null
// AVX2 block function for the kind; anything else falls back to scalar.
KernelLevel chooseKernelLevel(const CpuFeatures& features, SourceKind kind) noexcept {
  if (features.isAvx2Usable() && copyKernel(kind, KernelLevel::kAvx2).block != nullptr) {
    return KernelLevel::kAvx2;
  }
  return KernelLevel::kScalar;
}

namespace {

// Each wrapper reports under its own source name, in the order of the kinds.
constexpr vqerr::ErrorLocation kNotSupported[kSourceKinds] = {
    {"WGenHALImpl/ScaledDataWrapperCopyInterleaved_DBL", __LINE__, "vq8217hal", "vqapalerr_featureUnsupported"},
    {"WGenHALImpl/ScaledDataWrapperCopyInterleaved_Float", __LINE__, "vq8217hal", "vqapalerr_featureUnsupported"},
    {"WGenHALImpl/ScaledDataWrapperCopyNonInterleaved_DBL", __LINE__, "vq8217hal", "vqapalerr_featureUnsupported"},
    {"WGenHALImpl/ScaledDataWrapperCopyNonInterleaved_Float", __LINE__, "vq8217hal",
     "vqapalerr_featureUnsupported"},
    {"WGenHALImpl/UnscaledDataWrapperCopyInterleaved", __LINE__, "vq8217hal", "vqapalerr_featureUnsupported"},
};

}  // namespace

template <SourceKind Kind>
const void* ConvertingDataWrapper<Kind>::getBufferPtr(uint64_t) const {
  // kNotSupported is indexed by Kind, so its entries must follow the SourceKind order. The lambda
  // adds a getBufferPtr note at the root of the status JSON.
  vqerr::throwCode(vqerr::vqapalerr_featureUnsupported, &kNotSupported[static_cast<size_t>(Kind)],
                   [](vqerr::Status& status) {
                     status.addStringGrowing(jsontext::rootCursor(status.json), "getBufferPtr",
                                             "Unsupported when needDataCopy is only true.");
                   });
}

// The header declares these extern, so each kind needs its line here. A new kind also needs an
// entry in kNotSupported.
template class ConvertingDataWrapper<SourceKind::kInterleavedDouble>;
template class ConvertingDataWrapper<SourceKind::kInterleavedFloat>;
template class ConvertingDataWrapper<SourceKind::kNonInterleavedDouble>;
template class ConvertingDataWrapper<SourceKind::kNonInterleavedFloat>;
template class ConvertingDataWrapper<SourceKind::kUnscaledInt16>;

}  // namespace wgenhal
