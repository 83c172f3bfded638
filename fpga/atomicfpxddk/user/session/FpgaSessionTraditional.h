// The session that older FPGA-device hosts ("traditional targets") open on a
// device. They talk through numbered attributes: a bitfile is handed over as
// string attribute 14 and downloaded by writing attribute 23, and FIFOs,
// block transfers, 32-bit registers and interrupts are plain calls that
// report into the caller's platform status instead of throwing.
//
// The session starts without an FPGA session and answers attributes through
// the device's attribute handler chain and its flash manager (mode 0). One
// fixed call sequence of a legacy host switches it to answering from a small
// fixed table (mode 1); the download attribute then creates a user-mode
// session through the device's session factory, and FPGA operations are
// forwarded to it from then on (mode 2).
//
// The host calls the interface through its virtual table: the order of the
// operations below is part of the interface. Every operation takes the
// caller's status last and never throws. Unless noted, an operation does
// nothing and returns its failure value when that status already holds an
// error, or when the caller passes none (there is then nowhere to report;
// readFifo still clears its elements-read output first).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fpga/atomicfpxddk/user/IDevice.h"
#include "fpga/atomicfpxddk/user/attributes/AttributeHandler.h"
#include "fpga/atomicfpxddk/user/devicemanager/DeviceInfo.h"
#include "fpga/atomicfpxddk/user/flash/FlashManager.h"
#include "fpga/atomicfpxddk/user/legacy/LegacyCommandDetector.h"
#include "status/vqapal/tStatus.h"

namespace vqfpx {

namespace user {
class Session;
}

class IFpgaSessionTraditional {
 public:
  using Status = nVQAPALS100::tStatus;

  // 0xFFFFFFFF on failure.
  virtual uint32_t getU32Attribute(uint32_t attribute, Status* status) = 0;
  virtual void getStringAttribute(uint32_t attribute, char* buffer, uint32_t bufferSize, int32_t* lengthOut,
                                  Status* status) = 0;
  virtual void setU32Attribute(uint32_t attribute, uint32_t value, Status* status) = 0;
  virtual void setStringAttribute(uint32_t attribute, const char* text, Status* status) = 0;
  // kind 1 downloads a bitstream into the FPGA of the session, kind 2 writes
  // a flash image (without data: starts the image request); both work on a
  // copy of the bytes made first (memory running short: -52000, nothing
  // downloaded or written).
  virtual void writeImage(const void* data, uint32_t size, const char* name, uint32_t nameLength, uint32_t kind,
                          Status* status) = 0;
  virtual void reset(Status* status) = 0;
  virtual void noOperation7(Status* status) = 0;
  virtual void noOperation8(Status* status) = 0;
  virtual void noOperation9(Status* status) = 0;
  virtual void unsupported10(uint64_t argument, Status* status) = 0;
  virtual void unsupported11(uint64_t argument, Status* status) = 0;
  virtual void unsupported12(uint64_t first, uint64_t second, Status* status) = 0;

  // FIFOs; -63032 before a user-mode session exists. The type index selects
  // the element type: 1 I8, 2 I16, 3 I32, 4 I64, 5 U8, 6 U16, 7 U32, 8 U64.
  // The actual depth is the user-mode session's own (size_t) output.
  virtual void configureFifo(uint32_t fifo, uint32_t requestedDepth, size_t* actualDepth, Status* status) = 0;
  virtual void startFifo(uint32_t fifo, Status* status) = 0;
  virtual void stopFifo(uint32_t fifo, Status* status) = 0;
  // *elementsRead is set to 0 first; once the session was asked (or the type
  // index refused, -52005) it is count, also after a time-out (-50400).
  virtual void readFifo(uint32_t fifo, void* destination, uint32_t count, const uint32_t* typeIndex,
                        uint32_t timeoutMs, uint32_t* elementsRead, int32_t* elementsRemaining, Status* status) = 0;
  virtual void writeFifo(uint32_t fifo, const void* source, uint32_t count, const uint32_t* typeIndex,
                         uint32_t timeoutMs, int32_t* emptyElementsRemaining, Status* status) = 0;
  virtual void acquireFifoElements(uint32_t fifo, void** elements, uint32_t count, const uint32_t* typeIndex,
                                   bool write, uint32_t timeoutMs, uint64_t* elementsAcquired,
                                   uint64_t* elementsRemaining, Status* status) = 0;
  virtual void releaseFifoElements(uint32_t fifo, uint32_t count, Status* status) = 0;
  virtual void noOperation20(Status* status) = 0;
  virtual void unsupported21(uint64_t first, uint64_t second, uint64_t third, Status* status) = 0;

  // Block transfers of count elements; the width word's bits 0 to 3 give
  // the element width (1, 2, 4 or 8 bytes), its bit 4 the transfer flag.
  virtual void readBlock(uint32_t offset, uint32_t count, void* buffer, uint32_t widthWord, Status* status) = 0;
  virtual void writeBlock(uint32_t offset, uint32_t count, const void* buffer, uint32_t widthWord,
                          Status* status) = 0;
  virtual int64_t unsupported24(uint64_t argument, Status* status) = 0;
  // 0xFFFFFFFF on failure.
  virtual uint32_t read32(uint32_t offset, Status* status) = 0;
  virtual uint32_t unsupported26(uint64_t argument, Status* status) = 0;
  virtual uint32_t unsupported27(uint64_t argument, Status* status) = 0;
  virtual void unsupported28(uint64_t first, uint64_t second, Status* status) = 0;
  virtual void write32(uint32_t offset, uint32_t value, Status* status) = 0;
  virtual void unsupported30(uint64_t first, uint64_t second, Status* status) = 0;
  virtual void unsupported31(uint64_t first, uint64_t second, Status* status) = 0;
  // Always 0; does not look at the status.
  virtual uint32_t constantZero(uint64_t argument, Status* status) = 0;
  virtual uint32_t unsupported33(uint64_t argument, Status* status) = 0;

  // Interrupts. waitOnIrqs stores the warning +63073 when the wait timed
  // out; 0 on failure.
  virtual void reserveIrqContext(Status* status) = 0;
  virtual void unreserveIrqContext(Status* status) = 0;
  virtual uint32_t waitOnIrqs(uint32_t mask, uint32_t timeoutMs, Status* status) = 0;

  // Destroys the session.
  virtual void release(Status* status) = 0;
  virtual void unsupported38(uint64_t first, uint64_t second, uint64_t third, uint64_t fourth, Status* status) = 0;
  virtual void unsupported39(uint64_t argument, Status* status) = 0;
  virtual ~IFpgaSessionTraditional() = default;
};

// Block transfers wider than the register path serves (width word above
// 32). Failures are thrown.
class IExtendedBlockAccess {
 public:
  virtual ~IExtendedBlockAccess() = default;
  virtual void readBlock(uint32_t offset, uint32_t count, void* buffer, uint32_t widthWord) = 0;
  virtual void writeBlock(uint32_t offset, uint32_t count, const void* buffer, uint32_t widthWord) = 0;
};

class FpgaSessionTraditional final : public IFpgaSessionTraditional {
 public:
  static constexpr int32_t kModeNoSession = 0;
  static constexpr int32_t kModeLegacyHost = 1;
  static constexpr int32_t kModeUserSession = 2;

  // Throws -52003 when the legacy detector cannot set up its mutex.
  FpgaSessionTraditional(std::shared_ptr<DeviceInfo> device, ISessionFactory* factory,
                         std::shared_ptr<IAttributeHandler> attributes, std::shared_ptr<IFlashManager> flash);
  FpgaSessionTraditional(std::shared_ptr<DeviceInfo> device, ISessionFactory* factory,
                         std::shared_ptr<IAttributeHandler> attributes, std::shared_ptr<IFlashManager> flash,
                         std::unique_ptr<IExtendedBlockAccess> extendedBlockAccess);
  FpgaSessionTraditional(const FpgaSessionTraditional&) = delete;
  FpgaSessionTraditional& operator=(const FpgaSessionTraditional&) = delete;
  ~FpgaSessionTraditional() override;

  uint32_t getU32Attribute(uint32_t attribute, Status* status) override;
  void getStringAttribute(uint32_t attribute, char* buffer, uint32_t bufferSize, int32_t* lengthOut,
                          Status* status) override;
  void setU32Attribute(uint32_t attribute, uint32_t value, Status* status) override;
  void setStringAttribute(uint32_t attribute, const char* text, Status* status) override;
  void writeImage(const void* data, uint32_t size, const char* name, uint32_t nameLength, uint32_t kind,
                  Status* status) override;
  void reset(Status* status) override;
  void noOperation7(Status* status) override;
  void noOperation8(Status* status) override;
  void noOperation9(Status* status) override;
  void unsupported10(uint64_t argument, Status* status) override;
  void unsupported11(uint64_t argument, Status* status) override;
  void unsupported12(uint64_t first, uint64_t second, Status* status) override;
  void configureFifo(uint32_t fifo, uint32_t requestedDepth, size_t* actualDepth, Status* status) override;
  void startFifo(uint32_t fifo, Status* status) override;
  void stopFifo(uint32_t fifo, Status* status) override;
  void readFifo(uint32_t fifo, void* destination, uint32_t count, const uint32_t* typeIndex, uint32_t timeoutMs,
                uint32_t* elementsRead, int32_t* elementsRemaining, Status* status) override;
  void writeFifo(uint32_t fifo, const void* source, uint32_t count, const uint32_t* typeIndex, uint32_t timeoutMs,
                 int32_t* emptyElementsRemaining, Status* status) override;
  void acquireFifoElements(uint32_t fifo, void** elements, uint32_t count, const uint32_t* typeIndex, bool write,
                           uint32_t timeoutMs, uint64_t* elementsAcquired, uint64_t* elementsRemaining,
                           Status* status) override;
  void releaseFifoElements(uint32_t fifo, uint32_t count, Status* status) override;
  void noOperation20(Status* status) override;
  void unsupported21(uint64_t first, uint64_t second, uint64_t third, Status* status) override;
  void readBlock(uint32_t offset, uint32_t count, void* buffer, uint32_t widthWord, Status* status) override;
  void writeBlock(uint32_t offset, uint32_t count, const void* buffer, uint32_t widthWord, Status* status) override;
  int64_t unsupported24(uint64_t argument, Status* status) override;
  uint32_t read32(uint32_t offset, Status* status) override;
  uint32_t unsupported26(uint64_t argument, Status* status) override;
  uint32_t unsupported27(uint64_t argument, Status* status) override;
  void unsupported28(uint64_t first, uint64_t second, Status* status) override;
  void write32(uint32_t offset, uint32_t value, Status* status) override;
  void unsupported30(uint64_t first, uint64_t second, Status* status) override;
  void unsupported31(uint64_t first, uint64_t second, Status* status) override;
  uint32_t constantZero(uint64_t argument, Status* status) override;
  uint32_t unsupported33(uint64_t argument, Status* status) override;
  void reserveIrqContext(Status* status) override;
  void unreserveIrqContext(Status* status) override;
  uint32_t waitOnIrqs(uint32_t mask, uint32_t timeoutMs, Status* status) override;
  void release(Status* status) override;
  void unsupported38(uint64_t first, uint64_t second, uint64_t third, uint64_t fourth, Status* status) override;
  void unsupported39(uint64_t argument, Status* status) override;

  int32_t mode() const noexcept { return mode_.load(); }
  user::Session* session() const noexcept { return session_.get(); }
  uint32_t openAttributes() const noexcept { return openAttributes_; }
  const LegacyCommandDetector& legacyDetector() const noexcept { return legacyDetector_; }

 private:
  enum class Direction { kRead, kWrite };

  uint32_t getU32InMode(uint32_t attribute, Status& status);
  void setU32InLegacyMode(uint32_t attribute, uint32_t value, Status& status);
  void downloadBitfile(Status& status);
  template <class Call>
  void forwardIrqContext(Status* status, Call&& call,
                         uint32_t line = __builtin_LINE());
  // The FIFO gate: false (with -63032 when there is no user-mode session)
  // when the operation must not go on.
  bool fifoGate(Status& status, uint64_t line);
  void transferFifo(Direction direction, uint32_t fifo, void* data, uint32_t count, const uint32_t* typeIndex,
                    uint32_t timeoutMs, uint32_t* elementsRead, int32_t* elementsRemaining, Status& status);
  void transferBlock(Direction direction, uint32_t offset, uint32_t count, void* buffer, uint32_t widthWord,
                     Status& status);

  // Members in this order: they are destroyed in the reverse one.
  std::shared_ptr<DeviceInfo> resource_;
  LegacyCommandDetector legacyDetector_;
  std::atomic<int32_t> mode_{kModeNoSession};
  std::unique_ptr<user::Session> session_;
  ISessionFactory* factory_;
  std::shared_ptr<IAttributeHandler> attributes_;
  std::shared_ptr<IFlashManager> flash_;
  uint32_t attribute45_ = 0xFFFFFFFFu;
  std::string bitfileText_;
  uint32_t openAttributes_ = 0;
  std::unique_ptr<IExtendedBlockAccess> extendedBlockAccess_;
};

}  // namespace vqfpx
