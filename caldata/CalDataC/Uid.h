// The 3-byte key of a component, switch, cascade element or item owner.
#pragma once
#include <cstdint>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

struct Uid : Record<Uid> {
  static constexpr const char* kClassName = "Uid";

  uint16_t id = 0;    // for an item owner: the UID type
  uint8_t index = 0;  // instance

  Uid() = default;
  Uid(uint16_t id, uint8_t index) noexcept : id(id), index(index) {}

  static constexpr auto describe() noexcept { return fields(&Uid::id, &Uid::index); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::Uid)

// Uid[]: the count, then every key's fields while no error is held.
template <>
void sdiSerialization::tDataWriter::writeArray<CalDataC::Uid>(const std::vector<CalDataC::Uid>& values,
                                                              nVQAPALS100::tStatus& status) noexcept;
