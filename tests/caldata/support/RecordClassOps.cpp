#include "tests/caldata/support/RecordClassOps.h"

#include "tests/caldata/support/RecordClassSlices.h"

namespace caldatatest {

static_assert(kSliceCount == 4, "one source per slice");

const std::vector<RecordClassOps>& everyRecordClass() {
  static const std::vector<RecordClassOps> classes = [] {
    std::vector<RecordClassOps> out;
    out.reserve(kClassCount);
    appendSlice0(out);
    appendSlice1(out);
    appendSlice2(out);
    appendSlice3(out);
    return out;
  }();
  return classes;
}

}  // namespace caldatatest
