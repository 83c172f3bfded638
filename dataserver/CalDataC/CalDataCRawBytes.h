// Records of the stored types that the store keeps as opaque bytes: they are
// never read from or written to their stored form through the record.
#pragma once
#include <cstdint>

#include "dataserver/CalDataC/CalDataCRecords.h"
#include "dataserver/DataServer/ConfigDataType.h"

namespace CalDataC {

class RawBytesBase : public iCalData {
 public:
  // Both fail with kErrorSoftwareFault "this function should not be called"
  // and touch neither reader nor writer.
  void read(sdiSerialization::tDataReader& reader) override;
  void write(sdiSerialization::tDataWriter& writer) const override;
  const char* getClassName() const noexcept override { return "RawBytesBase"; }
};

template <SdiDataServer::ConfigDataType N>
class RawBytes : public RawBytesBase {
 public:
  uint32_t number = static_cast<uint32_t>(N);
};

}  // namespace CalDataC
