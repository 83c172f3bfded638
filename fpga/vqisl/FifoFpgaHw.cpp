/*
 * Implements the hardware FIFO wrapper by forwarding each call to the FPGA interface library with
 * the stored session and FIFO numbers. The element type picks the read, write and element-acquire
 * functions through a traits table; every other function is the same for all types. callLibrary
 * and getProperty skip the call when the status already holds an error. Otherwise they store the
 * library's result, tagged with the calling method's source line.
 */
#include "fpga/vqisl/Fifo.h"
#include "fpga/vqisl/VqFpgaApi.h"
#include "status/errors/codes.h"

namespace vqisl {

namespace {

constexpr const char* kFifoFpgaHwFile = "vqisl/FifoFpgaHw";

// The library's result goes into the status unchanged, widened with its sign.
void storeResult(nVQAPALS100::tStatus& status, int32_t result, uint64_t line) noexcept {
  status.setCode(static_cast<int64_t>(result), VQ_COMPONENT_NAME, kFifoFpgaHwFile, line);
}

// The typed functions of each element type.
template <class T>
struct TypedFunctions;

// Pastes the suffix into the four typed library names; for example, (short, I16) binds read to
// VqFpgaDll_ReadFifoI16. The primary template has no body, so an element type missing here fails
// to compile.
#define VQISL_TYPED_FUNCTIONS(Type, Suffix)                                            \
  template <>                                                                          \
  struct TypedFunctions<Type> {                                                        \
    static constexpr auto read = &VqFpgaDll_ReadFifo##Suffix;                          \
    static constexpr auto write = &VqFpgaDll_WriteFifo##Suffix;                        \
    static constexpr auto acquireRead = &VqFpgaDll_AcquireFifoReadElements##Suffix;    \
    static constexpr auto acquireWrite = &VqFpgaDll_AcquireFifoWriteElements##Suffix;  \
  };

VQISL_TYPED_FUNCTIONS(unsigned char, U8)
VQISL_TYPED_FUNCTIONS(short, I16)
VQISL_TYPED_FUNCTIONS(unsigned long, U64)
VQISL_TYPED_FUNCTIONS(long, I64)
#undef VQISL_TYPED_FUNCTIONS

// One library call on (session, fifo, arguments...) under the status rule.
template <class Function, class... Arguments>
void callLibrary(nVQAPALS100::tStatus& status, uint64_t line, Function function, uint32_t session, uint32_t fifo,
                 Arguments... arguments) noexcept {
  // Returning early leaves outputs such as remaining or actualDepth unwritten.
  if (status.isError()) {
    return;
  }
  // The library gets session and fifo first, then the arguments in the order given. The caller's
  // __LINE__ marks which method stored the result.
  storeResult(status, function(session, fifo, arguments...), line);
}

// A property read: the local value starts at 0 and is returned whatever the
// result was; nothing is called while the status holds an error.
template <class Value, class Function>
Value getProperty(nVQAPALS100::tStatus& status, uint64_t line, Function function, uint32_t session, uint32_t fifo,
                  uint32_t property) noexcept {
  // Zero-initialised, so a call that writes nothing still returns 0, or nullptr for the pointer
  // property.
  Value value{};
  if (status.isError()) {
    return Value{};
  }
  // The value is returned even when the result is an error or a warning, so callers must check the
  // status, not the value.
  storeResult(status, function(session, fifo, property, &value), line);
  return value;
}

}  // namespace

template <class T>
void FifoFpgaHw<T>::read(T* data, size_t count, uint32_t timeout, size_t* remaining, nVQAPALS100::tStatus& status) {
  // Forwards to the element type's read, for example VqFpgaDll_ReadFifoU8 for unsigned char,
  // passing data, count, timeout and remaining in that order.
  callLibrary(status, __LINE__, TypedFunctions<T>::read, session_, fifo_, data, count, timeout, remaining);
}

template <class T>
void FifoFpgaHw<T>::write(const T* data, size_t count, uint32_t timeout, size_t* remaining,
                          nVQAPALS100::tStatus& status) {
  callLibrary(status, __LINE__, TypedFunctions<T>::write, session_, fifo_, data, count, timeout, remaining);
}

template <class T>
void FifoFpgaHw<T>::configure(size_t requestedDepth, size_t* actualDepth, nVQAPALS100::tStatus& status) {
  callLibrary(status, __LINE__, &VqFpgaDll_ConfigureFifo2, session_, fifo_, requestedDepth, actualDepth);
}

template <class T>
void FifoFpgaHw<T>::restart(nVQAPALS100::tStatus& status) {
  // Only an error from the stop skips the start. After a warning the start still runs, and a
  // success from the start keeps the warning in the status.
  callLibrary(status, __LINE__, &VqFpgaDll_StopFifo, session_, fifo_);
  callLibrary(status, __LINE__, &VqFpgaDll_StartFifo, session_, fifo_);
}

template <class T>
void FifoFpgaHw<T>::start(nVQAPALS100::tStatus& status) {
  callLibrary(status, __LINE__, &VqFpgaDll_StartFifo, session_, fifo_);
}

template <class T>
void FifoFpgaHw<T>::stop(nVQAPALS100::tStatus& status) {
  callLibrary(status, __LINE__, &VqFpgaDll_StopFifo, session_, fifo_);
}

template <class T>
void FifoFpgaHw<T>::acquireReadElements(T** elements, size_t count, uint32_t timeout, size_t* acquired,
                                        size_t* remaining, nVQAPALS100::tStatus& status) {
  // acquired and remaining are passed through for the library to fill; nothing is written to them
  // when the call is skipped.
  callLibrary(status, __LINE__, TypedFunctions<T>::acquireRead, session_, fifo_, elements, count, timeout, acquired,
              remaining);
}

template <class T>
void FifoFpgaHw<T>::acquireWriteElements(T** elements, size_t count, uint32_t timeout, size_t* acquired,
                                         size_t* remaining, nVQAPALS100::tStatus& status) {
  callLibrary(status, __LINE__, TypedFunctions<T>::acquireWrite, session_, fifo_, elements, count, timeout, acquired,
              remaining);
}

// Regions are not served by this library: -52002, applied under the
// precedence rule whatever the status held.
template <class T>
void FifoFpgaHw<T>::acquireReadRegion(uint32_t*, size_t, uint32_t, size_t*, uint64_t, nVQAPALS100::tStatus& status) {
  storeResult(status, vqerr::vqapalerr_featureUnsupported, __LINE__);
}

template <class T>
void FifoFpgaHw<T>::acquireWriteRegion(uint32_t*, size_t, uint32_t, size_t*, uint64_t, nVQAPALS100::tStatus& status) {
  storeResult(status, vqerr::vqapalerr_featureUnsupported, __LINE__);
}

template <class T>
void FifoFpgaHw<T>::releaseElements(size_t count, nVQAPALS100::tStatus& status) {
  callLibrary(status, __LINE__, &VqFpgaDll_ReleaseFifoElements, session_, fifo_, count);
}

template <class T>
uint32_t FifoFpgaHw<T>::getPeerToPeerEndpoint(nVQAPALS100::tStatus& status) {
  // Starts at 0 and, as with getProperty, is returned whatever the library reported.
  uint32_t endpoint = 0;
  if (status.isError()) {
    return 0;
  }
  // Follows the same status rule as callLibrary, written out here because the endpoint has to be
  // returned.
  storeResult(status, VqFpgaDll_GetPeerToPeerFifoEndpoint(session_, fifo_, &endpoint), __LINE__);
  return endpoint;
}

template <class T>
void FifoFpgaHw<T>::setPropertyI32(uint32_t property, int32_t value, nVQAPALS100::tStatus& status) {
  // Each setter forwards property and value unchanged; the function's suffix sets the width of the
  // value.
  callLibrary(status, __LINE__, &VqFpgaDll_SetFifoPropertyI32, session_, fifo_, property, value);
}

template <class T>
void FifoFpgaHw<T>::setPropertyU32(uint32_t property, uint32_t value, nVQAPALS100::tStatus& status) {
  callLibrary(status, __LINE__, &VqFpgaDll_SetFifoPropertyU32, session_, fifo_, property, value);
}

template <class T>
void FifoFpgaHw<T>::setPropertyI64(uint32_t property, int64_t value, nVQAPALS100::tStatus& status) {
  callLibrary(status, __LINE__, &VqFpgaDll_SetFifoPropertyI64, session_, fifo_, property, value);
}

template <class T>
void FifoFpgaHw<T>::setPropertyU64(uint32_t property, uint64_t value, nVQAPALS100::tStatus& status) {
  callLibrary(status, __LINE__, &VqFpgaDll_SetFifoPropertyU64, session_, fifo_, property, value);
}

template <class T>
void FifoFpgaHw<T>::setPropertyPtr(uint32_t property, void* value, nVQAPALS100::tStatus& status) {
  callLibrary(status, __LINE__, &VqFpgaDll_SetFifoPropertyPtr, session_, fifo_, property, value);
}

template <class T>
int32_t FifoFpgaHw<T>::getPropertyI32(uint32_t property, nVQAPALS100::tStatus& status) {
  return getProperty<int32_t>(status, __LINE__, &VqFpgaDll_GetFifoPropertyI32, session_, fifo_, property);
}

template <class T>
uint32_t FifoFpgaHw<T>::getPropertyU32(uint32_t property, nVQAPALS100::tStatus& status) {
  return getProperty<uint32_t>(status, __LINE__, &VqFpgaDll_GetFifoPropertyU32, session_, fifo_, property);
}

template <class T>
int64_t FifoFpgaHw<T>::getPropertyI64(uint32_t property, nVQAPALS100::tStatus& status) {
  return getProperty<int64_t>(status, __LINE__, &VqFpgaDll_GetFifoPropertyI64, session_, fifo_, property);
}

template <class T>
uint64_t FifoFpgaHw<T>::getPropertyU64(uint32_t property, nVQAPALS100::tStatus& status) {
  return getProperty<uint64_t>(status, __LINE__, &VqFpgaDll_GetFifoPropertyU64, session_, fifo_, property);
}

template <class T>
void* FifoFpgaHw<T>::getPropertyPtr(uint32_t property, nVQAPALS100::tStatus& status) {
  return getProperty<void*>(status, __LINE__, &VqFpgaDll_GetFifoPropertyPtr, session_, fifo_, property);
}

template <class T>
void FifoFpgaHw<T>::commitConfiguration(nVQAPALS100::tStatus& status) {
  callLibrary(status, __LINE__, &VqFpgaDll_CommitFifoConfiguration, session_, fifo_);
}

// These definitions back the header's extern template declarations, so the four types are compiled
// only here; any other element type has no definition to link against.
template class FifoFpgaHw<unsigned char>;
template class FifoFpgaHw<short>;
template class FifoFpgaHw<unsigned long>;
template class FifoFpgaHw<long>;

}  // namespace vqisl
