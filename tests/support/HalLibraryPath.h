// The path of the built libvq8217hal.so.1 that a host test opens: the
// environment's VQ_HAL_LIBRARY when set (the sanitized twin of a test runs
// with it naming the sanitized library), else the path the test executable
// was built with (its VQ_HAL_LIBRARY definition).
#pragma once
#include <cstdlib>

namespace vqtest {

inline const char* halLibraryPath() {
  const char* path = std::getenv("VQ_HAL_LIBRARY");
  return path != nullptr && *path != '\0' ? path : VQ_HAL_LIBRARY;
}

}  // namespace vqtest
