// Simulated time (the mode of vqsim_setClock): whether a simulated delay is over, and
// the time limit a wait of the simulated platform really waits.
#pragma once
#include <cstdint>

#include "vqsim.h"

namespace vqsim {

inline constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

// A delay as scripted is over when due (a delay that never ends: never);
// the time mode can make every delay over at once or never over.
inline uint32_t timeMode() noexcept {
  uint32_t mode = VQSIM_TIME_SCRIPTED;
  (void)vqsim_clock(&mode, nullptr);
  return mode;
}

inline bool delayOver(bool endless, bool due) noexcept {
  switch (timeMode()) {
    case VQSIM_TIME_SHORT:
      return true;
    case VQSIM_TIME_NEVER:
      return false;
    default:
      return !endless && due;
  }
}

// A wait's time limit in milliseconds: passes at once in the never-ending
// mode; a wait without limit keeps none.
inline uint32_t waitLimitMs(uint32_t limitMs) noexcept {
  return timeMode() == VQSIM_TIME_NEVER && limitMs != kWaitForever ? 0 : limitMs;
}

}  // namespace vqsim
