/*
 * Writes a bitfile's common data into a byte message. First come five register addresses, each the
 * device base address plus one of the bitfile's offsets. Then come the bitstream version, the open
 * attribute, that attribute mapped to a status, and the signature parsed from its text.
 */
#include "fpga/atomicfpxddk/bitfile/CommonDataSerializer.h"

#include "fpga/atomicfpxddk/bitfile/FpgaSignature.h"
#include "fpga/atomicfpxddk/user/io/Personality.h"

namespace vqfpx {

CommonRegisterSet::~CommonRegisterSet() = default;

// Each address goes out through serializeField, in the order of the list, all sharing one status.
void CommonRegisterSet::serialize(ByteMessage& message, nVQAPALS100::tStatus& status) const {
  for (const uint32_t address :
       {controlRegister, diagramResetRegister, interruptEnableRegister, signatureRegister, dram2DPBaseAddress}) {
    serializeField(message, address, status);
  }
}

CommonDataSerializer::~CommonDataSerializer() = default;

CommonRegisterSet CommonDataSerializer::registerSetOf(const Bitfile& bitfile) noexcept {
  const auto base = static_cast<uint32_t>(bitfile.getBaseAddressOnDevice());
  // Offsets are cast to unsigned and added modulo 2^32, so base 0x1000 with offset 0x10 gives
  // 0x1010.
  const auto at = [base](int32_t offset) { return base + static_cast<uint32_t>(offset); };
  // -1 (none) lands on base - 1, as the kernel expects.
  return CommonRegisterSet(at(bitfile.getControlRegisterOffset()), at(bitfile.getDiagramResetRegisterOffset()),
                           at(bitfile.getInterruptEnableRegisterOffset()), at(bitfile.getSignatureRegisterOffset()),
                           at(bitfile.getDram2DPBaseAddress()));
}

void CommonDataSerializer::serialize(ByteMessage& message, nVQAPALS100::tStatus& status) const {
  registerSetOf(*bitfile).serialize(message, status);
  serializeField(message, bitfile->getBitstreamVersion(), status);
  serializeField(message, openAttribute, status);
  // The open attribute is written twice, once as given and once mapped through
  // personalityBitsToStatus.
  serializeField(message, static_cast<uint32_t>(personalityBitsToStatus(openAttribute)), status);
  FpgaSignature::fromText(bitfile->getSignature()).serialize(message, status);
}

}  // namespace vqfpx
