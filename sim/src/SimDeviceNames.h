// Device files by the names the driver gives them: see SimDeviceNames.cpp.
#pragma once
#include <string>

namespace vqsim {

// The file a path given to the port's open names: a path below "/dev/vq" is
// the file of the same name below the private root; any other path (null
// included) is returned empty, meaning "the path itself".
std::string deviceFileBelowRoot(const char* path);

}  // namespace vqsim
