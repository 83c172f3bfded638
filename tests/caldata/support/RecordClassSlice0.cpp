/*
 * Instantiates slice 0 of the record class table in its own source.
 */
#include "tests/caldata/support/RecordClassSlices.h"

void caldatatest::appendSlice0(std::vector<RecordClassOps>& out) { appendSlice<0>(out); }
