/*
 * Instantiates slice 2 of the record class table in its own source.
 */
#include "tests/caldata/support/RecordClassSlices.h"

void caldatatest::appendSlice2(std::vector<RecordClassOps>& out) { appendSlice<2>(out); }
