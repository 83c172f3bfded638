#include "fpga/HALUtilities/CalibrationPaths.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "status/vqsysq/vqsysq.h"

namespace vq8217hal {

std::string formatProductIdFolder(uint32_t productId) {
  char text[16];
  std::snprintf(text, sizeof text, "PIDx%04X", productId);
  return text;
}

std::string buildCalibrationFilePath(uint32_t productId, const std::string& subfolder, const std::string& fileName) {
  std::filesystem::path path(vqsysq::getSharedStateDir());
  path /= "vqtrx/calfiles";
  path /= formatProductIdFolder(productId);
  path /= subfolder;
  path /= fileName;
  return path.string();
}

std::string zeroPadToWidth8(const char* text) {
  if (text == nullptr) {
    return {};
  }
  const size_t length = std::strlen(text);
  if (length >= 8) {
    return text;
  }
  return std::string(8 - length, '0') + text;
}

}  // namespace vq8217hal
