// The common data of a personality that the kernel driver is told when an
// FPGA session is opened: where the kit's control registers lie, which
// bitstream and signature it is, and the session's open attribute.
#pragma once
#include <cstdint>

#include "fpga/atomicfpxddk/bitfile/Bitfile.h"
#include "fpga/atomicfpxddk/descriptors/ByteMessage.h"

namespace vqfpx {

// Absolute addresses of five registers (base address on device + offset,
// in 32 bits).
class CommonRegisterSet : public ISerializable {
 public:
  static constexpr uint32_t kRecordSize = 20;

  CommonRegisterSet(uint32_t control, uint32_t diagramReset, uint32_t interruptEnable, uint32_t signature,
                    uint32_t dram2DPBase) noexcept
      : controlRegister(control),
        diagramResetRegister(diagramReset),
        interruptEnableRegister(interruptEnable),
        signatureRegister(signature),
        dram2DPBaseAddress(dram2DPBase) {}
  ~CommonRegisterSet() override;

  // Appends the five addresses in field order.
  void serialize(ByteMessage& message, nVQAPALS100::tStatus& status) const override;

  uint32_t controlRegister;
  uint32_t diagramResetRegister;
  uint32_t interruptEnableRegister;
  uint32_t signatureRegister;
  uint32_t dram2DPBaseAddress;
};

// The 48-byte common-data message: the register set, the bitstream version,
// the open attribute, the status code of its personality bits and the four
// signature words.
class CommonDataSerializer : public ISerializable {
 public:
  static constexpr uint32_t kMessageSize = 48;

  // The bitfile must outlive the serializer.
  CommonDataSerializer(const Bitfile& bitfile, uint32_t openAttribute) noexcept
      : bitfile(&bitfile), openAttribute(openAttribute) {}
  ~CommonDataSerializer() override;

  // Growth failures go into the status (the rest of the message is then
  // skipped); a signature that does not scan as four words throws -52005
  // after the first 32 bytes.
  void serialize(ByteMessage& message, nVQAPALS100::tStatus& status) const override;

  // The register set of a bitfile; without a DRAM-to-DP base address its
  // field is the base address on device minus 1.
  static CommonRegisterSet registerSetOf(const Bitfile& bitfile) noexcept;

 private:
  const Bitfile* bitfile;
  uint32_t openAttribute;
};

}  // namespace vqfpx
