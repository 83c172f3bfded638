// The FIFO operations of the host's FPGA session. Each data operation tells
// the user-mode session, with an element descriptor built on the stack, which
// element type the host means; the FIFO layer checks it against the FIFO.
#include "fpga/atomicfpxddk/user/session/FpgaSession.h"

namespace vqfpx {

namespace {

// The descriptor of each typed family member.
using FifoTypeBoolean = TypeBoolean;
using FifoTypeU8 = TypeU8;
using FifoTypeU16 = TypeU16;
using FifoTypeU32 = TypeU32;
using FifoTypeU64 = TypeU64;
using FifoTypeI8 = TypeI8;
using FifoTypeI16 = TypeI16;
using FifoTypeI32 = TypeI32;
using FifoTypeI64 = TypeI64;
using FifoTypeSgl = TypeSgl;
using FifoTypeDbl = TypeDbl;

// The host's time-out goes on as it is: 0xFFFFFFFF is the FIFO layer's -1,
// waiting without limit.
int32_t timeoutOf(uint32_t timeoutMs) noexcept { return static_cast<int32_t>(timeoutMs); }

// The host's typed element pointer, as the untyped one the FIFO layer fills:
// the layer writes the host's variable itself, at the steps where it clears
// it and hands out the elements.
template <class Host>
void** untypedElements(Host** elements) noexcept {
  // Only the pointer's type changes: the FIFO layer's stores go straight into the host's Host*
  // variable, so nothing is copied back after the call.
  return reinterpret_cast<void**>(elements);
}

}  // namespace

// Used for region transfers only; the typed families build their descriptors from the fixed
// FifoType aliases instead.
Type regionElementType(uint32_t sizeInBytes, bool isSigned) noexcept {
  // Stays kComposite for every size other than 1, 2, 4 and 8, including 0 and sizes such as 3.
  ElementType type = ElementType::kComposite;
  switch (sizeInBytes) {
    case 1:
      type = isSigned ? ElementType::kI8 : ElementType::kU8;
      break;
    case 2:
      type = isSigned ? ElementType::kI16 : ElementType::kU16;
      break;
    case 4:
      type = isSigned ? ElementType::kI32 : ElementType::kU32;
      break;
    case 8:
      type = isSigned ? ElementType::kI64 : ElementType::kU64;
      break;
    default:
      break;
  }
  // The width follows the byte size: size 4 signed gives kI32 with 32 bits, size 3 gives
  // kComposite with 24 bits and 3 bytes.
  const uint32_t bits = sizeInBytes * 8u;
  // The bit count goes in twice, once unsigned and once as int32_t, alongside the byte size and
  // signedness.
  return Type(type, bits, sizeInBytes, isSigned, static_cast<int32_t>(bits));
}

// Each expansion defines four typed operations for one Name/Host pair; they differ only in the
// descriptor type built on the stack, while forward supplies the session test, the error gate and
// the status mapping. __LINE__ in the body yields the line of the invocation below, so every typed
// FIFO operation reports the same location.
#define VQFPX_DEFINE_FIFO_FAMILIES(Name, Host)                                                                         \
  void FpgaSession::readFifo##Name(uint32_t fifo, Host* data, size_t count, uint32_t timeoutMs, bool* timedOut,        \
                                   size_t* remaining, nVQAPALS100::tStatus* status) {                                  \
    forward(status, __LINE__, [&](user::Session& session) {                                                            \
      const FifoType##Name type;                                                                                       \
      session.readFifo(type, fifo, data, count, timeoutOf(timeoutMs), timedOut, remaining);                            \
    });                                                                                                                \
  }                                                                                                                    \
  void FpgaSession::writeFifo##Name(uint32_t fifo, const Host* data, size_t count, uint32_t timeoutMs, bool* timedOut, \
                                    size_t* remaining, nVQAPALS100::tStatus* status) {                                 \
    forward(status, __LINE__, [&](user::Session& session) {                                                            \
      const FifoType##Name type;                                                                                       \
      session.writeFifo(type, fifo, data, count, timeoutOf(timeoutMs), timedOut, remaining);                           \
    });                                                                                                                \
  }                                                                                                                    \
  void FpgaSession::acquireFifoReadElements##Name(uint32_t fifo, Host** elements, size_t count, uint32_t timeoutMs,    \
                                                  bool* timedOut, size_t* acquired, size_t* remaining,                 \
                                                  nVQAPALS100::tStatus* status) {                                      \
    forward(status, __LINE__, [&](user::Session& session) {                                                            \
      const FifoType##Name type;                                                                                       \
      session.acquireFifoReadElements(type, fifo, untypedElements(elements), count, timeoutOf(timeoutMs), timedOut,    \
                                      acquired, remaining);                                                            \
    });                                                                                                                \
  }                                                                                                                    \
  void FpgaSession::acquireFifoWriteElements##Name(uint32_t fifo, Host** elements, size_t count, uint32_t timeoutMs,   \
                                                   bool* timedOut, size_t* acquired, size_t* remaining,                \
                                                   nVQAPALS100::tStatus* status) {                                     \
    forward(status, __LINE__, [&](user::Session& session) {                                                            \
      const FifoType##Name type;                                                                                       \
      session.acquireFifoWriteElements(type, fifo, untypedElements(elements), count, timeoutOf(timeoutMs), timedOut,   \
                                       acquired, remaining);                                                           \
    });                                                                                                                \
  }
// The aliases above must name every type VQFPX_FPGA_ELEMENT_TYPES lists, since FifoType##Name is
// pasted from its names; a missing one fails to compile.
VQFPX_FPGA_ELEMENT_TYPES(VQFPX_DEFINE_FIFO_FAMILIES)
#undef VQFPX_DEFINE_FIFO_FAMILIES

void FpgaSession::configureFifo(uint32_t fifo, size_t requestedDepth, size_t* actualDepth,
                                nVQAPALS100::tStatus* status) {
  // The requested depth goes on as given; actualDepth is written by the session, not here.
  forward(status, __LINE__, [&](user::Session& session) { session.configureFifo(fifo, requestedDepth, actualDepth); });
}

void FpgaSession::startFifo(uint32_t fifo, nVQAPALS100::tStatus* status) {
  // Only the FIFO number is passed; start, stop, commit and unconfigure all share this shape.
  forward(status, __LINE__, [&](user::Session& session) { session.startFifo(fifo); });
}

void FpgaSession::stopFifo(uint32_t fifo, nVQAPALS100::tStatus* status) {
  forward(status, __LINE__, [&](user::Session& session) { session.stopFifo(fifo); });
}

void FpgaSession::releaseFifoElements(uint32_t fifo, size_t count, nVQAPALS100::tStatus* status) {
  // count is passed unchanged; any check against elements acquired earlier is left to the session.
  forward(status, __LINE__, [&](user::Session& session) { session.releaseFifoElements(fifo, count); });
}

void FpgaSession::setFifoProperty(uint32_t fifo, uint32_t property, uint32_t valueKind, const void* value, void*,
                                  nVQAPALS100::tStatus* status) {
  // The trailing unused argument is dropped; value and valueKind go on together unchanged.
  forward(status, __LINE__, [&](user::Session& session) { session.setFifoProperty(fifo, property, valueKind, value); });
}

void FpgaSession::getFifoProperty(uint32_t fifo, uint32_t property, uint32_t valueKind, void* value, void*,
                                  nVQAPALS100::tStatus* status) {
  // value is written by the session; as in setFifoProperty the unused argument is dropped.
  forward(status, __LINE__, [&](user::Session& session) { session.getFifoProperty(fifo, property, valueKind, value); });
}

void FpgaSession::commitFifoConfiguration(uint32_t fifo, nVQAPALS100::tStatus* status) {
  forward(status, __LINE__, [&](user::Session& session) { session.commitFifoConfiguration(fifo); });
}

void FpgaSession::readFifoComposite(uint32_t fifo, void* data, uint32_t elementSize, size_t count, uint32_t timeoutMs,
                                    bool* timedOut, size_t* remaining, nVQAPALS100::tStatus* status) {
  forward(status, __LINE__, [&](user::Session& session) {
    // The host's element size is the only type information here; the descriptor carries it and no
    // signedness, and lives on the stack just for this call.
    const Composite type(elementSize);
    session.readFifo(type, fifo, data, count, timeoutOf(timeoutMs), timedOut, remaining);
  });
}

void FpgaSession::writeFifoComposite(uint32_t fifo, const void* data, uint32_t elementSize, size_t count,
                                     uint32_t timeoutMs, bool* timedOut, size_t* remaining,
                                     nVQAPALS100::tStatus* status) {
  forward(status, __LINE__, [&](user::Session& session) {
    const Composite type(elementSize);
    // Same as the read: one Composite per call, built from the host's element size.
    session.writeFifo(type, fifo, data, count, timeoutOf(timeoutMs), timedOut, remaining);
  });
}

void FpgaSession::acquireFifoReadElementsComposite(uint32_t fifo, void** elements, uint32_t elementSize, size_t count,
                                                   uint32_t timeoutMs, bool* timedOut, size_t* acquired,
                                                   size_t* remaining, nVQAPALS100::tStatus* status) {
  forward(status, __LINE__, [&](user::Session& session) {
    const Composite type(elementSize);
    // elements already has type void**, so it goes on directly without untypedElements.
    session.acquireFifoReadElements(type, fifo, elements, count, timeoutOf(timeoutMs), timedOut, acquired, remaining);
  });
}

void FpgaSession::acquireFifoWriteElementsComposite(uint32_t fifo, void** elements, uint32_t elementSize, size_t count,
                                                    uint32_t timeoutMs, bool* timedOut, size_t* acquired,
                                                    size_t* remaining, nVQAPALS100::tStatus* status) {
  forward(status, __LINE__, [&](user::Session& session) {
    const Composite type(elementSize);
    session.acquireFifoWriteElements(type, fifo, elements, count, timeoutOf(timeoutMs), timedOut, acquired, remaining);
  });
}

void FpgaSession::acquireFifoReadRegion(uint32_t fifo, void** region, void** elements, bool isSigned,
                                        uint32_t elementSize, size_t count, uint32_t timeoutMs, bool* timedOut,
                                        size_t* acquired, size_t* remaining, nVQAPALS100::tStatus* status) {
  forward(status, __LINE__, [&](user::Session& session) {
    // Region operations carry signedness, so regionElementType maps sizes 1, 2, 4 and 8 to integer
    // types and any other to composite; e.g. size 2 unsigned gives kU16.
    const Type type = regionElementType(elementSize, isSigned);
    // Both region and elements arrive as the host's pointers and go on unchanged for the session
    // to fill, alongside acquired and remaining.
    session.acquireFifoReadRegion(type, fifo, region, elements, count, timeoutOf(timeoutMs), timedOut, acquired,
                                  remaining);
  });
}

void FpgaSession::acquireFifoWriteRegion(uint32_t fifo, void** region, void** elements, bool isSigned,
                                         uint32_t elementSize, size_t count, uint32_t timeoutMs, bool* timedOut,
                                         size_t* acquired, size_t* remaining, nVQAPALS100::tStatus* status) {
  forward(status, __LINE__, [&](user::Session& session) {
    // The same descriptor rule as the read side: signedness and size decide, e.g. size 8 signed
    // gives kI64.
    const Type type = regionElementType(elementSize, isSigned);
    session.acquireFifoWriteRegion(type, fifo, region, elements, count, timeoutOf(timeoutMs), timedOut, acquired,
                                   remaining);
  });
}

void FpgaSession::releaseFifoRegion(uint32_t fifo, void* region, nVQAPALS100::tStatus* status) {
  // region goes on unchanged; this layer does not compare it with an earlier acquire.
  forward(status, __LINE__, [&](user::Session& session) { session.releaseFifoRegion(fifo, region); });
}

void FpgaSession::unconfigureFifo(uint32_t fifo, nVQAPALS100::tStatus* status) {
  // Only the FIFO number is passed on, like startFifo and stopFifo.
  forward(status, __LINE__, [&](user::Session& session) { session.unconfigureFifo(fifo); });
}

}  // namespace vqfpx
