// Typed FIFOs of the FPGA interface library, as the streaming engines hold
// them, and their implementation over that library.
//
// Every operation reports through the caller's platform status, passed last,
// and never throws. An operation called while the status already holds an
// error does nothing: no library call, no output written, and a value result
// of 0. Otherwise the library's result is stored unchanged with the
// component "internal_sdi_hal24u" under the status precedence (0 changes
// nothing, a warning only replaces success, an error replaces both).
#pragma once
#include <cstddef>
#include <cstdint>

#include "status/vqapal/tStatus.h"

namespace vqisl {

// Resource type of VqFpgaDll_FindFifoPrivate that matches any FIFO.
inline constexpr uint32_t kResourceTypeAny = 0xFFFFFFFFu;

template <class T>
class Fifo {
 public:
  virtual ~Fifo() = default;

  virtual void read(T* data, size_t count, uint32_t timeout, size_t* remaining, nVQAPALS100::tStatus& status) = 0;
  virtual void write(const T* data, size_t count, uint32_t timeout, size_t* remaining,
                     nVQAPALS100::tStatus& status) = 0;
  virtual void configure(size_t requestedDepth, size_t* actualDepth, nVQAPALS100::tStatus& status) = 0;
  // Stop, then start; a failing stop skips the start.
  virtual void restart(nVQAPALS100::tStatus& status) = 0;
  virtual void start(nVQAPALS100::tStatus& status) = 0;
  virtual void stop(nVQAPALS100::tStatus& status) = 0;
  virtual void acquireReadElements(T** elements, size_t count, uint32_t timeout, size_t* acquired, size_t* remaining,
                                   nVQAPALS100::tStatus& status) = 0;
  virtual void acquireWriteElements(T** elements, size_t count, uint32_t timeout, size_t* acquired,
                                    size_t* remaining, nVQAPALS100::tStatus& status) = 0;
  // A region of count elements held by a reference of the graphical
  // run-time. argument goes unchanged to the library that serves regions;
  // its meaning is that library's.
  virtual void acquireReadRegion(uint32_t* regionReference, size_t count, uint32_t timeout, size_t* acquired,
                                 uint64_t argument, nVQAPALS100::tStatus& status) = 0;
  virtual void acquireWriteRegion(uint32_t* regionReference, size_t count, uint32_t timeout, size_t* acquired,
                                  uint64_t argument, nVQAPALS100::tStatus& status) = 0;
  virtual void releaseElements(size_t count, nVQAPALS100::tStatus& status) = 0;
  virtual uint32_t getPeerToPeerEndpoint(nVQAPALS100::tStatus& status) = 0;
  virtual void setPropertyI32(uint32_t property, int32_t value, nVQAPALS100::tStatus& status) = 0;
  virtual void setPropertyU32(uint32_t property, uint32_t value, nVQAPALS100::tStatus& status) = 0;
  virtual void setPropertyI64(uint32_t property, int64_t value, nVQAPALS100::tStatus& status) = 0;
  virtual void setPropertyU64(uint32_t property, uint64_t value, nVQAPALS100::tStatus& status) = 0;
  virtual void setPropertyPtr(uint32_t property, void* value, nVQAPALS100::tStatus& status) = 0;
  virtual int32_t getPropertyI32(uint32_t property, nVQAPALS100::tStatus& status) = 0;
  virtual uint32_t getPropertyU32(uint32_t property, nVQAPALS100::tStatus& status) = 0;
  virtual int64_t getPropertyI64(uint32_t property, nVQAPALS100::tStatus& status) = 0;
  virtual uint64_t getPropertyU64(uint32_t property, nVQAPALS100::tStatus& status) = 0;
  virtual void* getPropertyPtr(uint32_t property, nVQAPALS100::tStatus& status) = 0;
  virtual void commitConfiguration(nVQAPALS100::tStatus& status) = 0;

 protected:
  Fifo() = default;
  Fifo(const Fifo&) = default;
  Fifo& operator=(const Fifo&) = default;
};

// One FIFO of one open FPGA-interface session. The wrapper opens, closes and
// looks up nothing, and its destructor leaves the FIFO as it is. Region
// acquisition is not supported here: it reports -52002.
// Instantiated for unsigned char, short, unsigned long and long.
template <class T>
class FifoFpgaHw : public Fifo<T> {
 public:
  FifoFpgaHw(uint32_t session, uint32_t fifo) noexcept : session_(session), fifo_(fifo) {}
  ~FifoFpgaHw() override = default;

  uint32_t session() const noexcept { return session_; }
  uint32_t fifo() const noexcept { return fifo_; }

  void read(T* data, size_t count, uint32_t timeout, size_t* remaining, nVQAPALS100::tStatus& status) override;
  void write(const T* data, size_t count, uint32_t timeout, size_t* remaining,
             nVQAPALS100::tStatus& status) override;
  void configure(size_t requestedDepth, size_t* actualDepth, nVQAPALS100::tStatus& status) override;
  void restart(nVQAPALS100::tStatus& status) override;
  void start(nVQAPALS100::tStatus& status) override;
  void stop(nVQAPALS100::tStatus& status) override;
  void acquireReadElements(T** elements, size_t count, uint32_t timeout, size_t* acquired, size_t* remaining,
                           nVQAPALS100::tStatus& status) override;
  void acquireWriteElements(T** elements, size_t count, uint32_t timeout, size_t* acquired, size_t* remaining,
                            nVQAPALS100::tStatus& status) override;
  void acquireReadRegion(uint32_t* regionReference, size_t count, uint32_t timeout, size_t* acquired,
                         uint64_t argument, nVQAPALS100::tStatus& status) override;
  void acquireWriteRegion(uint32_t* regionReference, size_t count, uint32_t timeout, size_t* acquired,
                          uint64_t argument, nVQAPALS100::tStatus& status) override;
  void releaseElements(size_t count, nVQAPALS100::tStatus& status) override;
  uint32_t getPeerToPeerEndpoint(nVQAPALS100::tStatus& status) override;
  void setPropertyI32(uint32_t property, int32_t value, nVQAPALS100::tStatus& status) override;
  void setPropertyU32(uint32_t property, uint32_t value, nVQAPALS100::tStatus& status) override;
  void setPropertyI64(uint32_t property, int64_t value, nVQAPALS100::tStatus& status) override;
  void setPropertyU64(uint32_t property, uint64_t value, nVQAPALS100::tStatus& status) override;
  void setPropertyPtr(uint32_t property, void* value, nVQAPALS100::tStatus& status) override;
  int32_t getPropertyI32(uint32_t property, nVQAPALS100::tStatus& status) override;
  uint32_t getPropertyU32(uint32_t property, nVQAPALS100::tStatus& status) override;
  int64_t getPropertyI64(uint32_t property, nVQAPALS100::tStatus& status) override;
  uint64_t getPropertyU64(uint32_t property, nVQAPALS100::tStatus& status) override;
  void* getPropertyPtr(uint32_t property, nVQAPALS100::tStatus& status) override;
  void commitConfiguration(nVQAPALS100::tStatus& status) override;

 private:
  const uint32_t session_;
  const uint32_t fifo_;
};

extern template class FifoFpgaHw<unsigned char>;
extern template class FifoFpgaHw<short>;
extern template class FifoFpgaHw<unsigned long>;
extern template class FifoFpgaHw<long>;

}  // namespace vqisl
