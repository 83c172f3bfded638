// Device files by the names the driver gives them. Like every fixed system
// path, the device folder "/dev/vq" lies below the simulator's private root,
// whose name is new in every process. So that a program that does not link
// the simulator can still name a simulated device, opening a path below
// "/dev/vq" opens the file of the same name below the root: the default
// device's transceiver file is "/dev/vq/vqsim0\vq8217k_vq8217k\0" in every
// process, as a real device's file has a fixed name.
#include "sim/src/SimDeviceNames.h"

#include <cstring>

#include "sim/src/Simulator.h"

namespace vqsim {

std::string deviceFileBelowRoot(const char* path) {
  static constexpr char kDeviceFolder[] = "/dev/vq/";
  if (path == nullptr || std::strncmp(path, kDeviceFolder, sizeof kDeviceFolder - 1) != 0) {
    return std::string();
  }
  return tSimulator::instance().root() + path;
}

}  // namespace vqsim
