// The personality that the kernel driver receives when a session opens the
// FPGA: the bitfile's common register set and FIFO list, serialised, and its
// decoded bitstream.
#pragma once
#include <cstdint>

#include "fpga/atomicfpxddk/bitfile/Bitfile.h"
#include "fpga/atomicfpxddk/descriptors/ByteMessage.h"

namespace vqfpx {

// The bitfile's FIFO list: each FIFO's kernel record, in list order.
class FifosSerializer final : public ISerializable {
 public:
  // The bitfile must outlive the serializer.
  explicit FifosSerializer(const Bitfile& bitfile) noexcept : bitfile_(&bitfile) {}
  ~FifosSerializer() override;

  // An empty list leaves the message as it is; growth failures go into the
  // status (the FIFOs after it add nothing).
  void serialize(ByteMessage& message, nVQAPALS100::tStatus& status) const override;

 private:
  const Bitfile* bitfile_;
};

class PersonalityData {
 public:
  PersonalityData() noexcept = default;
  PersonalityData(const PersonalityData&) = delete;
  PersonalityData& operator=(const PersonalityData&) = delete;

  // Serialises the common register set (with the open attribute) and the
  // FIFO list of the bitfile, which must outlive the record. A failing
  // serialisation is thrown with its code; the record is then empty.
  void build(const Bitfile& bitfile, uint32_t openAttribute);

  // Null while the serialisation is empty.
  const uint8_t* getCommonData() const noexcept { return commonData_.size() != 0 ? commonData_.data() : nullptr; }
  uint64_t getCommonDataSize() const noexcept { return commonData_.size(); }
  const uint8_t* getFifoData() const noexcept { return fifoData_.size() != 0 ? fifoData_.data() : nullptr; }
  uint64_t getFifoDataSize() const noexcept { return fifoData_.size(); }
  // The bitfile's decoded bitstream (null and 0 before build or when the
  // bitfile was read without decoding).
  const uint8_t* getBitstream() const noexcept;
  uint64_t getBitstreamSize() const noexcept;

 private:
  ByteMessage commonData_;
  ByteMessage fifoData_;
  const Bitfile* bitfile_ = nullptr;
};

}  // namespace vqfpx
