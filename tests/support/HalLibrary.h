// The built libvq8217hal.so.1 in a host test: opened once with dlopen (the
// path from vqtest::halLibraryPath()), and its exports
// reached by name, typed by their declarations in the exported headers:
//   HAL(device_open)(options, "ai/0", &handle)
#pragma once
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "tests/support/HalLibraryPath.h"

namespace vqtest {

#ifdef VQ_SIM_LIBRARY
// A host that does not link the simulator opens it first (the test
// executable defines VQ_SIM_LIBRARY as its path), so that the library finds
// its platform port when it starts.
inline void* simLibrary() {
  static void* const handle = dlopen(VQ_SIM_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
  return handle;
}
#endif

inline void* halLibrary() {
#ifdef VQ_SIM_LIBRARY
  static void* const handle = simLibrary() != nullptr ? dlopen(vqtest::halLibraryPath(), RTLD_NOW | RTLD_LOCAL) : nullptr;
#else
  static void* const handle = dlopen(vqtest::halLibraryPath(), RTLD_NOW | RTLD_LOCAL);
#endif
  return handle;
}

template <class Function>
Function* resolveIn(void* library, const char* name) {
  void* address = library != nullptr ? dlsym(library, name) : nullptr;
  EXPECT_NE(address, nullptr) << name;
  return reinterpret_cast<Function*>(address);
}

template <class Function>
Function* resolveHal(const char* name) {
  return resolveIn<Function>(halLibrary(), name);
}

}  // namespace vqtest

#define HAL(name) (*::vqtest::resolveHal<decltype(name)>(#name))
#ifdef VQ_SIM_LIBRARY
#define SIM(name) (*::vqtest::resolveIn<decltype(name)>(::vqtest::simLibrary(), #name))
#endif
