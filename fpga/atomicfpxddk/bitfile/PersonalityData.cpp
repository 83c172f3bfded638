/*
 * Serialises a bitfile's common data and FIFO list into two byte messages for the kernel driver
 * and hands out the bitfile's decoded bitstream. build must run before the getters return
 * anything, and the record keeps only a pointer to the bitfile.
 */
#include "fpga/atomicfpxddk/bitfile/PersonalityData.h"

#include <utility>

#include "fpga/atomicfpxddk/bitfile/CommonDataSerializer.h"
#include "status/errors/Exception.h"

namespace vqfpx {

FifosSerializer::~FifosSerializer() = default;

void FifosSerializer::serialize(ByteMessage& message, nVQAPALS100::tStatus& status) const {
  for (const NamedFifo& fifo : bitfile_->getFifos()) {
    fifo.serialize(message, status);
  }
}

void PersonalityData::build(const Bitfile& bitfile, uint32_t openAttribute) {
  // Emptied first, so a throw below leaves an empty record that already points at the new bitfile.
  commonData_ = ByteMessage();
  fifoData_ = ByteMessage();
  bitfile_ = &bitfile;

  // Built aside and kept only when both succeed: a failure leaves the record
  // empty and frees whatever was serialised.
  ByteMessage common;
  {
    // A fresh status for each step, because ByteMessage::insert does nothing while its status
    // holds an error.
    nVQAPALS100::tStatus status;
    CommonDataSerializer(bitfile, openAttribute).serialize(common, status);
    vqerr::throwIfFailed(status);
  }
  ByteMessage fifos;
  {
    nVQAPALS100::tStatus status;
    FifosSerializer(bitfile).serialize(fifos, status);
    vqerr::throwIfFailed(status);
  }
  commonData_ = std::move(common);
  fifoData_ = std::move(fifos);
}

const uint8_t* PersonalityData::getBitstream() const noexcept {
  // An empty bitstream gives null rather than the data pointer of an empty container, matching
  // size 0.
  if (bitfile_ == nullptr || bitfile_->getDecodedBitstream().empty()) return nullptr;
  return bitfile_->getDecodedBitstream().data();
}

uint64_t PersonalityData::getBitstreamSize() const noexcept {
  return bitfile_ != nullptr ? bitfile_->getDecodedBitstream().size() : 0;
}

}  // namespace vqfpx
