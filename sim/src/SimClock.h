// The simulated platform's clock (vqsim_setClock): the port's monotonic
// clock, whose sleeps tests may shorten so that long polled waits end soon,
// and the time mode of the simulated delays.
#pragma once
#include <time.h>

namespace vqsim {

int simMonotonicTime(timespec* now);
int simNanosleep(const timespec* request, timespec* remaining);
// Back to real time and scripted delays (vqsim_reset).
void resetTimeScale() noexcept;

}  // namespace vqsim
