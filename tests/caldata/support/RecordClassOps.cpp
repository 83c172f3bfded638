/*
 * Builds the table of every record class once and makes filled records from it. The table joins
 * each slice's appendSlice<K> output in slice order, so the classes keep the class lists' order. A
 * sampled record comes from the class's make, filled by a sampler built from seed and maxCount.
 */
#include "tests/caldata/support/RecordClassOps.h"

#include <cstddef>
#include <utility>

#include "tests/caldata/RecordSampler.h"

namespace caldatatest {

// Made in the slice sources (tests/caldata/support/RecordClassSlices.h).
template <size_t K>
void appendSlice(std::vector<RecordClassOps>& out);

const std::vector<RecordClassOps>& everyRecordClass() {
  // Built on the first call only; every later call returns this same vector.
  static const std::vector<RecordClassOps> classes = [] {
    std::vector<RecordClassOps> out;
    // The fold calls appendSlice<0>, appendSlice<1>, and so on in that order, up to
    // VQ_RECORD_CLASS_SLICES - 1.
    [&]<size_t... K>(std::index_sequence<K...>) {
      (appendSlice<K>(out), ...);
    }(std::make_index_sequence<VQ_RECORD_CLASS_SLICES>{});
    return out;
  }();
  return classes;
}

std::unique_ptr<CalDataC::iCalData> sampledRecord(const RecordClassOps& ops, uint64_t seed, uint32_t maxCount) {
  RecordSampler sampler(seed, maxCount);
  auto record = ops.make();
  ops.fill(*record, sampler);
  return record;
}

}  // namespace caldatatest
