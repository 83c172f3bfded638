// The wait of an overlapped download for the device to take a new transfer:
// the device is asked again and again, with a short busy pause between
// questions, until it is ready or the deadline has passed.
#pragma once
#include <cstdint>

#include "wgen/vqwgen/hwControl/CommandControlInterface.h"

namespace vqwgen {

// Returns once the device is ready. deadlineNs is a time of the monotonic
// clock in nanoseconds (atut::Poller::nowNs). After the deadline one last
// question is asked; a device still not ready is kErrorWriteWaveformTimeout, set on
// the platform status record at this poller's location. A failed question
// leaves its error in that record, every later question answers false, and
// the wait runs on to the deadline and throws that error.
void waitUntilReadyForDownload(CommandControlInterface& commands, uint64_t deadlineNs);

}  // namespace vqwgen
