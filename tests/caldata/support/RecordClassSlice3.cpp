/*
 * Instantiates slice 3 of the record class table in its own source.
 */
#include "tests/caldata/support/RecordClassSlices.h"

void caldatatest::appendSlice3(std::vector<RecordClassOps>& out) { appendSlice<3>(out); }
