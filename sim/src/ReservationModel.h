// Reservation of each simulated device (group 0x55; see
// include/vqsim_reservation.h).
#pragma once
#include <span>
#include <string>

#include "sim/src/FpgaModel.h"

namespace vqsim {

std::span<const tNamedHandler> reservationHandlers() noexcept;

// A device file closed: its client lets go of what it holds on the device.
void reservationFileClosed(const std::string& resourceName, int fd) noexcept;

// Back to the fresh state (vqsim_reset).
void resetReservations() noexcept;

}  // namespace vqsim
