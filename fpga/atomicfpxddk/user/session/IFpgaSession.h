// The FPGA session interface handed to the FPGA-device host, in its versions.
//
// The host calls these operations by their position in the virtual table, so
// the order of the declarations below is part of the interface: each version
// derives from the one before and only appends. Every operation that can fail
// takes the host's platform status last; a negative code in it stops the
// operation before it does anything, and no exception ever leaves one.
//
// Typed families come in the element-type order Boolean, U8, U16, U32, U64,
// I8, I16, I32, I64, SGL, DBL, generated from VQFPX_FPGA_ELEMENT_TYPES.
#pragma once
#include <cstddef>
#include <cstdint>

#include "status/vqapal/tStatus.h"

namespace vqfpx {

class IFpgaSessionTraditional;
class IFpgaSession240;

// A Boolean element as the host holds it: one byte, 0 or 1.
using FpgaBoolean = uint8_t;

// The release function of a mapped peer-to-peer sink: release(context, fifo).
using PeerToPeerReleaseFunction = void (*)(void* context, uint32_t fifo);
// The release function of a host memory block or window: release(context).
using HostMemoryReleaseFunction = void (*)(void* context);

// X(Name, HostType) for every element type, in interface order.
#define VQFPX_FPGA_ELEMENT_TYPES(X) \
  X(Boolean, ::vqfpx::FpgaBoolean)  \
  X(U8, uint8_t)                    \
  X(U16, uint16_t)                  \
  X(U32, uint32_t)                  \
  X(U64, uint64_t)                  \
  X(I8, int8_t)                     \
  X(I16, int16_t)                   \
  X(I32, int32_t)                   \
  X(I64, int64_t)                   \
  X(Sgl, float)                     \
  X(Dbl, double)

// One member of each typed family; Tail is "= 0" in the interface and
// "override" in an implementation.
#define VQFPX_FPGA_READ(Name, Host, Tail) \
  virtual Host read##Name(uint32_t offset, bool checkStatus, nVQAPALS100::tStatus* status) Tail;
#define VQFPX_FPGA_WRITE(Name, Host, Tail) \
  virtual void write##Name(uint32_t offset, Host value, bool checkStatus, nVQAPALS100::tStatus* status) Tail;
#define VQFPX_FPGA_READ_ARRAY(Name, Host, Tail)                                               \
  virtual void readArray##Name(uint32_t offset, Host* values, size_t count, bool checkStatus, \
                               nVQAPALS100::tStatus* status) Tail;
#define VQFPX_FPGA_WRITE_ARRAY(Name, Host, Tail)                                                     \
  virtual void writeArray##Name(uint32_t offset, const Host* values, size_t count, bool checkStatus, \
                                nVQAPALS100::tStatus* status) Tail;
#define VQFPX_FPGA_READ_FIFO(Name, Host, Tail)                                                             \
  virtual void readFifo##Name(uint32_t fifo, Host* data, size_t count, uint32_t timeoutMs, bool* timedOut, \
                              size_t* remaining, nVQAPALS100::tStatus* status) Tail;
#define VQFPX_FPGA_WRITE_FIFO(Name, Host, Tail)                                                                   \
  virtual void writeFifo##Name(uint32_t fifo, const Host* data, size_t count, uint32_t timeoutMs, bool* timedOut, \
                               size_t* remaining, nVQAPALS100::tStatus* status) Tail;
#define VQFPX_FPGA_ACQUIRE_FIFO_READ(Name, Host, Tail)                                                         \
  virtual void acquireFifoReadElements##Name(uint32_t fifo, Host** elements, size_t count, uint32_t timeoutMs, \
                                             bool* timedOut, size_t* acquired, size_t* remaining,              \
                                             nVQAPALS100::tStatus* status) Tail;
#define VQFPX_FPGA_ACQUIRE_FIFO_WRITE(Name, Host, Tail)                                                         \
  virtual void acquireFifoWriteElements##Name(uint32_t fifo, Host** elements, size_t count, uint32_t timeoutMs, \
                                              bool* timedOut, size_t* acquired, size_t* remaining,              \
                                              nVQAPALS100::tStatus* status) Tail;

#define VQFPX_FPGA_PURE_READ(Name, Host) VQFPX_FPGA_READ(Name, Host, = 0)
#define VQFPX_FPGA_PURE_WRITE(Name, Host) VQFPX_FPGA_WRITE(Name, Host, = 0)
#define VQFPX_FPGA_PURE_READ_ARRAY(Name, Host) VQFPX_FPGA_READ_ARRAY(Name, Host, = 0)
#define VQFPX_FPGA_PURE_WRITE_ARRAY(Name, Host) VQFPX_FPGA_WRITE_ARRAY(Name, Host, = 0)
#define VQFPX_FPGA_PURE_READ_FIFO(Name, Host) VQFPX_FPGA_READ_FIFO(Name, Host, = 0)
#define VQFPX_FPGA_PURE_WRITE_FIFO(Name, Host) VQFPX_FPGA_WRITE_FIFO(Name, Host, = 0)
#define VQFPX_FPGA_PURE_ACQUIRE_FIFO_READ(Name, Host) VQFPX_FPGA_ACQUIRE_FIFO_READ(Name, Host, = 0)
#define VQFPX_FPGA_PURE_ACQUIRE_FIFO_WRITE(Name, Host) VQFPX_FPGA_ACQUIRE_FIFO_WRITE(Name, Host, = 0)
#define VQFPX_FPGA_OVERRIDE_READ(Name, Host) VQFPX_FPGA_READ(Name, Host, override)
#define VQFPX_FPGA_OVERRIDE_WRITE(Name, Host) VQFPX_FPGA_WRITE(Name, Host, override)
#define VQFPX_FPGA_OVERRIDE_READ_ARRAY(Name, Host) VQFPX_FPGA_READ_ARRAY(Name, Host, override)
#define VQFPX_FPGA_OVERRIDE_WRITE_ARRAY(Name, Host) VQFPX_FPGA_WRITE_ARRAY(Name, Host, override)
#define VQFPX_FPGA_OVERRIDE_READ_FIFO(Name, Host) VQFPX_FPGA_READ_FIFO(Name, Host, override)
#define VQFPX_FPGA_OVERRIDE_WRITE_FIFO(Name, Host) VQFPX_FPGA_WRITE_FIFO(Name, Host, override)
#define VQFPX_FPGA_OVERRIDE_ACQUIRE_FIFO_READ(Name, Host) VQFPX_FPGA_ACQUIRE_FIFO_READ(Name, Host, override)
#define VQFPX_FPGA_OVERRIDE_ACQUIRE_FIFO_WRITE(Name, Host) VQFPX_FPGA_ACQUIRE_FIFO_WRITE(Name, Host, override)

// Version 0: 113 operations, then the destructor pair.
class IFpgaSession {
 public:
  virtual int32_t getInterfaceVersion() = 0;
  virtual IFpgaSessionTraditional* openTraditional(uint32_t attribute, nVQAPALS100::tStatus* status) = 0;
  // A second, independent session on a copy of the opened session.
  virtual IFpgaSession240* duplicate(nVQAPALS100::tStatus* status) = 0;
  // attribute bit 30: bitfile is the XML text itself, else a path.
  virtual void open(const char* bitfile, const char* signature, uint32_t attribute, nVQAPALS100::tStatus* status) = 0;
  // Ends the session object.
  virtual void release() = 0;
  // Ends the session object; attribute bit 0 clear asks for an FPGA reset.
  virtual void close(uint32_t attribute, nVQAPALS100::tStatus* status) = 0;

  VQFPX_FPGA_ELEMENT_TYPES(VQFPX_FPGA_PURE_READ)
  VQFPX_FPGA_ELEMENT_TYPES(VQFPX_FPGA_PURE_WRITE)
  VQFPX_FPGA_ELEMENT_TYPES(VQFPX_FPGA_PURE_READ_ARRAY)
  VQFPX_FPGA_ELEMENT_TYPES(VQFPX_FPGA_PURE_WRITE_ARRAY)

  virtual void download(bool* downloadFailed, nVQAPALS100::tStatus* status) = 0;
  virtual void reset(nVQAPALS100::tStatus* status) = 0;
  virtual void abort(nVQAPALS100::tStatus* status) = 0;
  virtual void run(uint32_t attribute, bool* alreadyRunning, nVQAPALS100::tStatus* status) = 0;
  virtual void reserveIrqContext(nVQAPALS100::tStatus* status) = 0;
  virtual void unreserveIrqContext(nVQAPALS100::tStatus* status) = 0;
  virtual uint32_t waitOnIrqs(uint32_t mask, uint32_t timeoutMs, bool* timedOut, nVQAPALS100::tStatus* status) = 0;
  virtual void acknowledgeIrqs(uint32_t mask, nVQAPALS100::tStatus* status) = 0;
  virtual void configureFifo(uint32_t fifo, size_t requestedDepth, size_t* actualDepth,
                             nVQAPALS100::tStatus* status) = 0;
  virtual void startFifo(uint32_t fifo, nVQAPALS100::tStatus* status) = 0;
  virtual void stopFifo(uint32_t fifo, nVQAPALS100::tStatus* status) = 0;

  VQFPX_FPGA_ELEMENT_TYPES(VQFPX_FPGA_PURE_READ_FIFO)
  VQFPX_FPGA_ELEMENT_TYPES(VQFPX_FPGA_PURE_WRITE_FIFO)
  VQFPX_FPGA_ELEMENT_TYPES(VQFPX_FPGA_PURE_ACQUIRE_FIFO_READ)
  VQFPX_FPGA_ELEMENT_TYPES(VQFPX_FPGA_PURE_ACQUIRE_FIFO_WRITE)

  virtual void releaseFifoElements(uint32_t fifo, size_t count, nVQAPALS100::tStatus* status) = 0;
  virtual const char* getBitfileContents(nVQAPALS100::tStatus* status) = 0;
  virtual void unsupportedOperation(void* first, void* second, nVQAPALS100::tStatus* status) = 0;
  // *count: in the room of words, out 4.
  virtual void getSignature(uint32_t* words, size_t* count, nVQAPALS100::tStatus* status) = 0;
  // selector must be 0xFFFFFFFF.
  virtual void findRegister(const char* name, uint32_t selector, uint32_t* offset, nVQAPALS100::tStatus* status) = 0;
  virtual void findFifo(const char* name, uint32_t selector, uint32_t* fifo, nVQAPALS100::tStatus* status) = 0;
  virtual void getPeerToPeerFifoEndpoint(uint32_t fifo, uint32_t* endpoint, nVQAPALS100::tStatus* status) = 0;
  virtual void controlRequest(uint32_t target, uint32_t requestType, void* input, uint64_t inputSize, void* output,
                              uint64_t outputSize, nVQAPALS100::tStatus* status) = 0;

  virtual ~IFpgaSession() = default;
};

// Version 1: FIFO properties and the configuration commit.
class IFpgaSession171 : public IFpgaSession {
 public:
  // valueKind: 0 pointer, 1 uint32, 2 uint64, 3 int32, 4 int64.
  virtual void setFifoProperty(uint32_t fifo, uint32_t property, uint32_t valueKind, const void* value, void* unused,
                               nVQAPALS100::tStatus* status) = 0;
  virtual void getFifoProperty(uint32_t fifo, uint32_t property, uint32_t valueKind, void* value, void* unused,
                               nVQAPALS100::tStatus* status) = 0;
  virtual void commitFifoConfiguration(uint32_t fifo, nVQAPALS100::tStatus* status) = 0;
};

// Version 2: the FPGA state and composite (cluster) FIFO elements.
class IFpgaSession180 : public IFpgaSession171 {
 public:
  virtual uint32_t getFpgaState(nVQAPALS100::tStatus* status) = 0;
  virtual void readFifoComposite(uint32_t fifo, void* data, uint32_t elementSize, size_t count, uint32_t timeoutMs,
                                 bool* timedOut, size_t* remaining, nVQAPALS100::tStatus* status) = 0;
  virtual void writeFifoComposite(uint32_t fifo, const void* data, uint32_t elementSize, size_t count,
                                  uint32_t timeoutMs, bool* timedOut, size_t* remaining,
                                  nVQAPALS100::tStatus* status) = 0;
  virtual void acquireFifoReadElementsComposite(uint32_t fifo, void** elements, uint32_t elementSize, size_t count,
                                                uint32_t timeoutMs, bool* timedOut, size_t* acquired, size_t* remaining,
                                                nVQAPALS100::tStatus* status) = 0;
  virtual void acquireFifoWriteElementsComposite(uint32_t fifo, void** elements, uint32_t elementSize, size_t count,
                                                 uint32_t timeoutMs, bool* timedOut, size_t* acquired,
                                                 size_t* remaining, nVQAPALS100::tStatus* status) = 0;
};

// Version 3: the feature flag and FIFO regions.
class IFpgaSession185 : public IFpgaSession180 {
 public:
  virtual int32_t getFeatureFlag() = 0;
  virtual void acquireFifoReadRegion(uint32_t fifo, void** region, void** elements, bool isSigned, uint32_t elementSize,
                                     size_t count, uint32_t timeoutMs, bool* timedOut, size_t* acquired,
                                     size_t* remaining, nVQAPALS100::tStatus* status) = 0;
  virtual void acquireFifoWriteRegion(uint32_t fifo, void** region, void** elements, bool isSigned,
                                      uint32_t elementSize, size_t count, uint32_t timeoutMs, bool* timedOut,
                                      size_t* acquired, size_t* remaining, nVQAPALS100::tStatus* status) = 0;
  virtual void releaseFifoRegion(uint32_t fifo, void* region, nVQAPALS100::tStatus* status) = 0;
};

// Version 4: unconfiguring a FIFO and peer-to-peer sinks.
class IFpgaSession200 : public IFpgaSession185 {
 public:
  virtual void unconfigureFifo(uint32_t fifo, nVQAPALS100::tStatus* status) = 0;
  virtual void mapPeerToPeerSink(uint32_t fifo, uint64_t* size, void** address, void** releaseContext,
                                 PeerToPeerReleaseFunction* release, nVQAPALS100::tStatus* status) = 0;
};

// Version 5: the host memory buffer.
class IFpgaSession207 : public IFpgaSession200 {
 public:
  virtual void getMemoryBlock(const char* name, uint64_t* size, uint64_t* address, void** releaseContext,
                              HostMemoryReleaseFunction* release, nVQAPALS100::tStatus* status) = 0;
  // The buffer's window and page sizes, addresses, release contexts and
  // release functions, in that order.
  virtual void getHostMemoryBuffer(const char* name, uint64_t* windowSize, uint64_t* pageSize, void** windowAddress,
                                   void** pageAddress, void** windowContext, void** pageContext,
                                   HostMemoryReleaseFunction* windowRelease, HostMemoryReleaseFunction* pageRelease,
                                   nVQAPALS100::tStatus* status) = 0;
};

// Version 6: 132 operations in all.
class IFpgaSession240 : public IFpgaSession207 {
 public:
  virtual void reservedSessionOperation(void* first, void* second, void* third, void* fourth,
                                        nVQAPALS100::tStatus* status) = 0;
};

}  // namespace vqfpx
