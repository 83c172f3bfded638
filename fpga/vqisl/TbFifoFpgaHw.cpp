/*
 * Wraps a FIFO so that plain transfers and element acquisitions first check FIFO property 8 and
 * set the refusal code when it is nonzero. Region acquisitions go through two entry points
 * resolved from the companion library at construction. A load failure is kept in loadStatus_ and
 * is copied into the caller's status by each region call. The template is built here for four
 * element types.
 */
#include "fpga/vqisl/TbFifoFpgaHw.h"

#include <algorithm>
#include <cstring>

#include "fpga/atomicfpxddk/boundary/ExceptionStatus.h"
#include "status/errors/codes.h"
#include "status/vqdynlib/vqdynlib.h"

// Declared weak, so its address is null in processes that do not provide it.
extern "C" int32_t Test_GetCurrentESystemIndex(void) __attribute__((weak));

namespace vqisl {

namespace {

constexpr const char* kTbFifoFile = "vqisl/TbFifoFpgaHw";
// The generation and acquisition sessions that use this wrapper report as the library.
constexpr const char* kTbFifoComponent = "vq8217hal";
constexpr const char* kCompanionLibrary = "libVqFpgaTb.so";
constexpr int kLoadFlags = 0x102;  // RTLD_NOW | RTLD_GLOBAL
constexpr uint32_t kHeldElementsProperty = 8;
constexpr int32_t kRegionKind = 5;
constexpr int32_t kRegionWidth = 8;

}  // namespace

// The null test must come first: calling an unresolved weak symbol would jump to address zero.
bool isInsideGraphicalEnvironment() noexcept {
  return Test_GetCurrentESystemIndex != nullptr && Test_GetCurrentESystemIndex() >= 0;
}

template <class T>
TbFifoFpgaHw<T>::TbFifoFpgaHw(uint32_t session, uint32_t fifo) noexcept : FifoFpgaHw<T>(session, fifo) {
  // Each step runs only if the one before succeeded. After the first failure the later entry
  // pointers stay null and loadStatus_ keeps that error.
  library_ = vqdynlib_load(kCompanionLibrary, kLoadFlags, &loadStatus_);
  if (library_ != nullptr && !loadStatus_.isError()) {
    readRegion_ = reinterpret_cast<RegionFunction>(
        vqdynlib_getSymbol(library_, "VqFpgaTb_AcquireFifoReadRegionScalar", &loadStatus_));
    if (readRegion_ != nullptr && !loadStatus_.isError()) {
      writeRegion_ = reinterpret_cast<RegionFunction>(
          vqdynlib_getSymbol(library_, "VqFpgaTb_AcquireFifoWriteRegionScalar", &loadStatus_));
    }
  }
}

template <class T>
TbFifoFpgaHw<T>::~TbFifoFpgaHw() {
  // Unloads only a library that was actually loaded.
  if (library_ != nullptr) {
    vqdynlib_unload(library_);
  }
  loadStatus_.releaseJson();
}

template <class T>
void TbFifoFpgaHw<T>::refuseWhileHeld(nVQAPALS100::tStatus& status) {
  // A status that already holds an error is left untouched, so the first failure stands.
  if (status.isError()) {
    return;
  }
  if (this->getPropertyU64(kHeldElementsProperty, status) != 0) {
    status.setCode(static_cast<int32_t>(refusalCode_), kTbFifoComponent, kTbFifoFile, 219);
  }
}

template <class T>
void TbFifoFpgaHw<T>::read(T* data, size_t count, uint32_t timeout, size_t* remaining, nVQAPALS100::tStatus& status) {
  refuseWhileHeld(status);
  // The base transfer is still called; a refusal reaches it only through the status.
  FifoFpgaHw<T>::read(data, count, timeout, remaining, status);
}

template <class T>
void TbFifoFpgaHw<T>::write(const T* data, size_t count, uint32_t timeout, size_t* remaining,
                            nVQAPALS100::tStatus& status) {
  refuseWhileHeld(status);
  FifoFpgaHw<T>::write(data, count, timeout, remaining, status);
}

template <class T>
void TbFifoFpgaHw<T>::acquireReadElements(T** elements, size_t count, uint32_t timeout, size_t* acquired,
                                          size_t* remaining, nVQAPALS100::tStatus& status) {
  refuseWhileHeld(status);
  FifoFpgaHw<T>::acquireReadElements(elements, count, timeout, acquired, remaining, status);
}

template <class T>
void TbFifoFpgaHw<T>::acquireWriteElements(T** elements, size_t count, uint32_t timeout, size_t* acquired,
                                           size_t* remaining, nVQAPALS100::tStatus& status) {
  refuseWhileHeld(status);
  FifoFpgaHw<T>::acquireWriteElements(elements, count, timeout, acquired, remaining, status);
}

template <class T>
void TbFifoFpgaHw<T>::acquireRegion(RegionFunction function, uint64_t missingLine, uint64_t resultLine,
                                    uint32_t* regionReference, size_t count, uint32_t timeout, size_t* acquired,
                                    uint64_t argument, nVQAPALS100::tStatus& status) {
  // The checks run in this order: an earlier error, then a load failure, then a missing entry, and
  // only then the library call.
  if (status.isError()) {
    return;
  }
  if (loadStatus_.isError()) {
    // The loader's failure with its own component, file and line.
    vqfpx::copyExceptionStatus(loadStatus_, &status);
    return;
  }
  // Reached when loading reported no error but left this entry unresolved.
  if (function == nullptr) {
    status.setCode(vqerr::vqapalerr_featureUnsupported, kTbFifoComponent, kTbFifoFile, missingLine);
    return;
  }
  // The wrapper's arguments are passed with kind 5 and width 8 after the count. The result is
  // stored whatever its sign.
  const int32_t result = function(this->session(), this->fifo(), regionReference, count, kRegionKind, kRegionWidth,
                                  timeout, acquired, argument);
  status.setCode(result, kTbFifoComponent, kTbFifoFile, resultLine);
}

template <class T>
void TbFifoFpgaHw<T>::acquireReadRegion(uint32_t* regionReference, size_t count, uint32_t timeout, size_t* acquired,
                                        uint64_t argument, nVQAPALS100::tStatus& status) {
  // The two numbers are the lines reported for a missing entry and for the call's result.
  acquireRegion(readRegion_, 116, 140, regionReference, count, timeout, acquired, argument, status);
}

template <class T>
void TbFifoFpgaHw<T>::acquireWriteRegion(uint32_t* regionReference, size_t count, uint32_t timeout, size_t* acquired,
                                         uint64_t argument, nVQAPALS100::tStatus& status) {
  acquireRegion(writeRegion_, 161, 186, regionReference, count, timeout, acquired, argument, status);
}

// These match the extern declarations in the header, so other units use these instances and do not
// build their own.
template class TbFifoFpgaHw<unsigned char>;
template class TbFifoFpgaHw<short>;
template class TbFifoFpgaHw<unsigned long>;
template class TbFifoFpgaHw<long>;

}  // namespace vqisl
