// The built libvq8217hal.so.1 in a host test: opened once with dlopen (the
// test executable defines VQ_HAL_LIBRARY as its path), and its exports
// reached by name, typed by their declarations in the exported headers:
//   HAL(device_open)(options, "ai/0", &handle)
#pragma once
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace vqtest {

inline void* halLibrary() {
  static void* const handle = dlopen(VQ_HAL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  return handle;
}

template <class Function>
Function* resolveHal(const char* name) {
  void* address = halLibrary() != nullptr ? dlsym(halLibrary(), name) : nullptr;
  EXPECT_NE(address, nullptr) << name;
  return reinterpret_cast<Function*>(address);
}

}  // namespace vqtest

#define HAL(name) (*::vqtest::resolveHal<decltype(name)>(#name))
