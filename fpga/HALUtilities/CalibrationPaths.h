// Where a device's calibration files live, and the serial-number form used
// in those paths.
#pragma once
#include <cstdint>
#include <string>

namespace vq8217hal {

// "PIDx" and the product id in upper-case hexadecimal, at least 4 digits.
std::string formatProductIdFolder(uint32_t productId);

// <sharedstatedir>/vqtrx/calfiles/PIDx..../<subfolder>/<fileName>; errors of
// the directory look-up are thrown.
std::string buildCalibrationFilePath(uint32_t productId, const std::string& subfolder, const std::string& fileName);

// The text right-aligned in 8 characters filled with '0'; longer text as it
// is; null gives an empty text.
std::string zeroPadToWidth8(const char* text);

}  // namespace vq8217hal
