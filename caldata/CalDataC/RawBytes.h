// Records of the stored types that the configuration data store keeps as
// opaque bytes: they are never read from or written to their stored form
// through the record.
#pragma once
#include <cstdint>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

class RawBytesBase : public iCalData {
 public:
  // Both fail with kErrorSoftwareFault "this function should not be called"
  // and touch neither reader nor writer.
  void read(tDataReader& reader) override;
  void write(tDataWriter& writer) const override;
  const char* getClassName() const noexcept override { return "RawBytesBase"; }
};

// One class per type number N of opaque items.
template <int32_t N>
class RawBytes : public RawBytesBase {
 public:
  static constexpr int32_t kTypeNumber = N;
};

}  // namespace CalDataC
