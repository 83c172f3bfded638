/*
 * Defines the Uid record and a writer specialization for key arrays. It writes the count, then
 * each key's own fields.
 */
#include "caldata/CalDataC/Uid.h"

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::Uid)

template <>
void sdiSerialization::tDataWriter::writeArray<CalDataC::Uid>(const std::vector<CalDataC::Uid>& values,
                                                              nVQAPALS100::tStatus& status) noexcept {
  writeCount(values.size(), status);
  // The loop stops once status holds an error, and no later keys are written.
  for (size_t k = 0; k < values.size() && status.isNotError(); ++k) {
    values[k].writeFields(*this, status);
  }
}
