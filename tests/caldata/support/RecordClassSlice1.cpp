/*
 * Instantiates slice 1 of the record class table in its own source.
 */
#include "tests/caldata/support/RecordClassSlices.h"

void caldatatest::appendSlice1(std::vector<RecordClassOps>& out) { appendSlice<1>(out); }
