// Stand-in for the peer-to-peer streaming library. Registration hands out
// endpoint ids 1, 2, 3, ... in order; unregistration of an unknown id is
// -52006. vqp2p_registeredCount and vqp2p_refuseNextRegistration let tests
// look inside and script a refusal.
#include <cstdint>
#include <mutex>
#include <set>

#include "vqsim_lib.h"

namespace {

std::mutex tableMutex;
std::set<uint32_t> registered;
uint32_t nextId = 1;
int32_t refusal = 0;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t vqstreamuRegisterEndpointInternal(void* endpoint, uint32_t* id) {
  if (int32_t scripted = 0; vqsim_libEnter("vqp2p", __func__, 0, &scripted) == 1) return scripted;
  if (endpoint == nullptr || id == nullptr) return -52005;
  std::lock_guard<std::mutex> guard(tableMutex);
  if (refusal != 0) {
    const int32_t code = refusal;
    refusal = 0;
    return code;
  }
  *id = nextId++;
  registered.insert(*id);
  return 0;
}

__attribute__((visibility("default"))) int32_t vqstreamuUnregisterEndpointInternal(uint32_t id) {
  if (int32_t scripted = 0; vqsim_libEnter("vqp2p", __func__, id, &scripted) == 1) return scripted;
  std::lock_guard<std::mutex> guard(tableMutex);
  return registered.erase(id) == 1 ? 0 : -52006;
}

__attribute__((visibility("default"))) uint32_t vqp2p_registeredCount() {
  std::lock_guard<std::mutex> guard(tableMutex);
  return static_cast<uint32_t>(registered.size());
}

__attribute__((visibility("default"))) void vqp2p_refuseNextRegistration(int32_t code) {
  std::lock_guard<std::mutex> guard(tableMutex);
  refusal = code;
}

}  // extern "C"
