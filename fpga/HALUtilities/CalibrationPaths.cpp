#include "fpga/HALUtilities/CalibrationPaths.h"

#include <cstdio>
#include <cstring>

#include "status/vqsysq/vqsysq.h"

namespace vq8217hal {

std::string formatProductIdFolder(uint32_t productId) {
  char text[16];
  std::snprintf(text, sizeof text, "PIDx%04X", productId);
  return text;
}

namespace {

// Appends a path component with one '/' between, none added where the left
// part ends with one. A component that starts with '/' is appended after the
// separator (the path keeps its folder), and an empty one leaves the path
// ending in '/'.
void appendComponent(std::string& path, const std::string& component) {
  if (!path.empty() && path.back() != '/') path += '/';
  path += component;
}

}  // namespace

std::string buildCalibrationFilePath(uint32_t productId, const std::string& subfolder, const std::string& fileName) {
  std::string path = vqsysq::getSharedStateDir();
  appendComponent(path, "vqtrx/calfiles");
  appendComponent(path, formatProductIdFolder(productId));
  appendComponent(path, subfolder);
  appendComponent(path, fileName);
  return path;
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
