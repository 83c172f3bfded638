// The registers and DMA FIFOs that a bitfile declares, as the kit holds them,
// and the reader of a bitfile's DMA-channel section.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fpga/atomicfpxddk/bitfile/BitfileXml.h"
#include "fpga/atomicfpxddk/descriptors/Type.h"

namespace vqfpx {

// The element type that a bitfile's type name selects. typeElement holds the
// fixed-point children (WordLength, IntegerWordLength, Signed);
// resourceElement (the Register or Channel element) holds the composite
// sizes (SizeInBits, else TransferSizeBytes). An unknown name, or fixed point
// without all three children, gives the type of code 0.
Type typeFromBitfile(std::string_view typeName, const XmlNode* typeElement, const XmlNode* resourceElement);

inline constexpr uint8_t kResourceClassRegister = 0;

// Access flags of a register descriptor.
inline constexpr uint8_t kRegisterHostWritable = 0x01;  // Indicator false
inline constexpr uint8_t kRegisterArray = 0x02;

class RegisterDescriptor : public ResourceDescriptor {
 public:
  RegisterDescriptor() noexcept : ResourceDescriptor(kResourceClassRegister, 0, Type()) {}
  RegisterDescriptor(uint8_t accessFlags, const Type& type) noexcept
      : ResourceDescriptor(kResourceClassRegister, accessFlags, type) {}
};

// A register or FIFO found by name.
class NamedResource {
 public:
  explicit NamedResource(std::string resourceName) : name(std::move(resourceName)) {}
  virtual ~NamedResource();

  virtual const ResourceDescriptor& getDescriptor() const noexcept = 0;
  virtual uint32_t getId() const noexcept = 0;

  const std::string& getName() const noexcept { return name; }
  // Equal names and, when a descriptor is given, equal descriptor fields.
  bool matches(std::string_view otherName, const ResourceDescriptor* descriptor = nullptr) const noexcept;

 protected:
  NamedResource(const NamedResource&) = default;
  NamedResource& operator=(const NamedResource&) = default;

 private:
  std::string name;
};

class RegisterInfo {
 public:
  RegisterInfo(const RegisterDescriptor& registerDescriptor, uint32_t baseAddress, uint32_t registerOffset,
               bool mayTimeout) noexcept
      : descriptor(registerDescriptor),
        baseAddressOnDevice(baseAddress),
        offset(registerOffset),
        accessMayTimeout(mayTimeout) {}
  virtual ~RegisterInfo();

  uint32_t getBaseAddressOnDevice() const noexcept { return baseAddressOnDevice; }
  uint32_t getOffset() const noexcept { return offset; }
  bool getAccessMayTimeout() const noexcept { return accessMayTimeout; }

 protected:
  RegisterInfo(const RegisterInfo&) = default;
  RegisterInfo& operator=(const RegisterInfo&) = default;

  RegisterDescriptor descriptor;
  uint32_t baseAddressOnDevice;
  uint32_t offset;
  bool accessMayTimeout;
};

inline constexpr uint32_t kRegisterIdMayTimeout = 0x80000000u;

class NamedRegister final : public RegisterInfo, public NamedResource {
 public:
  NamedRegister(std::string name, const RegisterDescriptor& descriptor, uint32_t baseAddress, uint32_t offset,
                bool accessMayTimeout)
      : RegisterInfo(descriptor, baseAddress, offset, accessMayTimeout), NamedResource(std::move(name)) {}
  NamedRegister(const NamedRegister&) = default;
  NamedRegister& operator=(const NamedRegister&) = default;

  const RegisterDescriptor& getDescriptor() const noexcept override { return descriptor; }
  // The address word: base + offset, with bit 31 set when access may time out.
  uint32_t getId() const noexcept override;
};

// The FIFO implementation code of a channel's Implementation text (255 when
// it is not one of the known ones).
FifoKind fifoKindFromImplementation(std::string_view implementation) noexcept;

class FifoInfo : public ISerializable {
 public:
  static constexpr uint32_t kRecordSize = 37;

  FifoInfo(const FifoDescriptor& fifoDescriptor, uint32_t channelNumber, uint32_t elements, bool visible) noexcept
      : descriptor(fifoDescriptor), number(channelNumber), numberOfElements(elements), userVisible(visible) {}
  ~FifoInfo() override;

  // The FIFO's kernel record (37 bytes): the 16-byte descriptor, then number,
  // base address, number of elements, user visible (1 byte), write-window
  // address and size.
  void serialize(ByteMessage& message, nVQAPALS100::tStatus& status) const override;

  const FifoDescriptor& getDescriptor() const noexcept { return descriptor; }
  FifoKind getKind() const noexcept { return static_cast<FifoKind>(descriptor.kind); }
  uint32_t getNumber() const noexcept { return number; }
  int32_t getBaseAddress() const noexcept { return baseAddress; }
  void setBaseAddress(int32_t address) noexcept { baseAddress = address; }
  uint32_t getNumberOfElements() const noexcept { return numberOfElements; }
  bool isUserVisible() const noexcept { return userVisible; }
  int32_t getWriteWindowAddress() const noexcept { return writeWindowAddress; }
  void setWriteWindowAddress(int32_t address) noexcept { writeWindowAddress = address; }
  uint32_t getWriteWindowSize() const noexcept { return writeWindowSize; }
  void setWriteWindowSize(uint32_t size) noexcept { writeWindowSize = size; }

  // A base address, and for a peer-to-peer reader a write-window address too.
  bool hasAddresses() const noexcept;
  // Bytes per element: 8 for fixed point, else the type's size; -52003 when
  // the element type or the size is 0.
  uint32_t getElementSize() const;

 protected:
  FifoInfo(const FifoInfo&) = default;
  FifoInfo& operator=(const FifoInfo&) = default;

  FifoDescriptor descriptor;
  uint32_t number;
  int32_t baseAddress = -1;
  uint32_t numberOfElements;
  bool userVisible;
  int32_t writeWindowAddress = -1;
  uint32_t writeWindowSize = 0;
};

class NamedFifo final : public FifoInfo, public NamedResource {
 public:
  NamedFifo(std::string name, const FifoDescriptor& descriptor, uint32_t number, uint32_t numberOfElements,
            bool userVisible, std::string tag)
      : FifoInfo(descriptor, number, numberOfElements, userVisible),
        NamedResource(std::move(name)),
        baseAddressTag(std::move(tag)) {}
  NamedFifo(const NamedFifo&) = default;
  NamedFifo& operator=(const NamedFifo&) = default;

  const FifoDescriptor& getDescriptor() const noexcept override { return descriptor; }
  // The channel number.
  uint32_t getId() const noexcept override { return number; }

  const std::string& getBaseAddressTag() const noexcept { return baseAddressTag; }
  const std::string& getWriteWindowAddressTag() const noexcept { return writeWindowAddressTag; }
  void setWriteWindowAddressTag(std::string tag) { writeWindowAddressTag = std::move(tag); }

 private:
  std::string baseAddressTag;
  std::string writeWindowAddressTag;
};

// What a bitfile's CompilationResults element says about DMA: the FIFOs in
// channel-number order with their register-block addresses, the base address
// on device, and the target-specific data.
class BitfileDmaInfo {
 public:
  BitfileDmaInfo() = default;
  // Reads the printed CompilationResults element (a text that is only read;
  // parse errors and a text without an element are -61070).
  explicit BitfileDmaInfo(const char* compilationResultsText);

  // Reads the DMA channels, the base address on device and the target-
  // specific data of a CompilationResults element.
  void initFromNode(const XmlNode* compilationResults);

  const std::vector<NamedFifo>& getFifos() const noexcept { return fifos; }
  const std::string& getTargetSpecificData() const noexcept { return targetSpecificData; }
  bool hasBaseAddressOnDevice() const noexcept { return baseAddressOnDeviceSet; }
  uint32_t getBaseAddressOnDevice() const noexcept { return baseAddressOnDevice; }
  bool hasHostMemoryBuffer() const noexcept { return hostMemoryBuffer; }
  // defaultAddress when no Dram2DPBaseAddress was given but an HMB or LLB
  // section exists; otherwise the given address (-1 when none).
  int32_t getDram2DPBaseAddress(int32_t defaultAddress) const noexcept;

 private:
  void readDmaChannels(const XmlNode* compilationResults);
  void readBaseAddressOnDevice(const XmlNode* compilationResults);
  void readTargetSpecificData(const XmlNode* compilationResults);

  std::vector<NamedFifo> fifos;
  std::string targetSpecificData;
  uint32_t baseAddressOnDevice = 0;
  bool baseAddressOnDeviceSet = false;
  int32_t dram2DPBaseAddress = -1;
  bool hostMemoryBuffer = false;
};

}  // namespace vqfpx
