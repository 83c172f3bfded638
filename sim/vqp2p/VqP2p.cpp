// Stand-in for the peer-to-peer streaming library. Registration hands out
// endpoint ids 1, 2, 3, ... in order; unregistration of an unknown id is
// -52006, a failed allocation -52000. vqp2p_registeredCount and
// vqp2p_refuseNextRegistration let tests look inside and script a refusal;
// vqp2p_throwFromNextUnregistration makes the next unregistration let a C++
// exception out after it has unregistered, as a library might.
#include <cstdint>
#include <mutex>
#include <set>
#include <stdexcept>
#include <utility>

#include "sim/src/CEntry.h"
#include "vqsim_lib.h"

namespace {

std::mutex tableMutex;
std::set<uint32_t> registered;
uint32_t nextId = 1;
int32_t refusal = 0;
bool throwFromUnregistration = false;

constexpr int32_t kMemoryFull = -52000;
constexpr int32_t kSoftwareFault = -52003;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t vqstreamuRegisterEndpointInternal(void* endpoint, uint32_t* id) {
  return vqsim::guardedEntry(kMemoryFull, kSoftwareFault, [&]() -> int32_t {
    if (int32_t scripted = 0; vqsim_libEnter("vqp2p", "vqstreamuRegisterEndpointInternal", 0, &scripted) == 1) {
      return scripted;
    }
    if (endpoint == nullptr || id == nullptr) return -52005;
    std::lock_guard<std::mutex> guard(tableMutex);
    if (refusal != 0) {
      const int32_t code = refusal;
      refusal = 0;
      return code;
    }
    registered.insert(nextId);  // nothing changes when this fails
    *id = nextId++;
    return 0;
  });
}

__attribute__((visibility("default"))) int32_t vqstreamuUnregisterEndpointInternal(uint32_t id) {
  bool throwing = false;
  const int32_t result = vqsim::guardedEntry(kMemoryFull, kSoftwareFault, [&]() -> int32_t {
    if (int32_t scripted = 0; vqsim_libEnter("vqp2p", "vqstreamuUnregisterEndpointInternal", id, &scripted) == 1) {
      return scripted;
    }
    std::lock_guard<std::mutex> guard(tableMutex);
    throwing = std::exchange(throwFromUnregistration, false);
    return registered.erase(id) == 1 ? 0 : -52006;
  });
  if (throwing) throw std::runtime_error("unregistration failed");
  return result;
}

__attribute__((visibility("default"))) uint32_t vqp2p_registeredCount() {
  return vqsim::guardedEntry<uint32_t>(0, 0, [&]() -> uint32_t {
    std::lock_guard<std::mutex> guard(tableMutex);
    return static_cast<uint32_t>(registered.size());
  });
}

__attribute__((visibility("default"))) void vqp2p_throwFromNextUnregistration() {
  vqsim::guardedEntry([&] {
    std::lock_guard<std::mutex> guard(tableMutex);
    throwFromUnregistration = true;
  });
}

__attribute__((visibility("default"))) void vqp2p_refuseNextRegistration(int32_t code) {
  vqsim::guardedEntry([&] {
    std::lock_guard<std::mutex> guard(tableMutex);
    refusal = code;
  });
}

}  // extern "C"
