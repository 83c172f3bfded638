// The simulated platform's monotonic clock, whose sleeps tests may shorten
// (vqsim_setTimeScale) so that long polled waits end soon.
#pragma once
#include <time.h>

namespace vqsim {

int simMonotonicTime(timespec* now);
int simNanosleep(const timespec* request, timespec* remaining);
// Back to real time (vqsim_reset).
void resetTimeScale() noexcept;

}  // namespace vqsim
