/*
 * Forwards each settings request to the module's settings proxy. kernel() refuses a session built
 * without a proxy with vqapalerr_resourceNotFound before anything is sent, and each request then
 * runs inside vqcall::checked with the kernel's status record.
 */
#include "timing/SettingsHALImpl/SettingsHALSession.h"

#include "status/errors/KernelCalls.h"
#include "proxies/iInterfaceProxy_settingsHal.h"
#include "status/errors/Exception.h"

namespace settingshal {

SettingsHALSession::SettingsHALSession(std::shared_ptr<sdihal::iInterfaceProxy_settingsHal> api) noexcept
    : api_(std::move(api)) {}

SettingsHALSession::~SettingsHALSession() = default;

sdihal::iInterfaceProxy_settingsHal& SettingsHALSession::kernel() const {
  if (api_ == nullptr) {
    VQERR_THROW(vqapalerr_resourceNotFound);
  }
  return *api_;
}

// The request carries the low 32 bits of the length.
void SettingsHALSession::deploy(const void* data, uint64_t length) {
  auto& api = kernel();
  vqcall::checked([&](nVQAPALS100::tStatus& s) {
    // The proxy's signature takes a non-const pointer, so the caller's const is cast away here.
    api.deploy(const_cast<void*>(data), static_cast<uint32_t>(length), s);
  });
}

void SettingsHALSession::sendMessage(const void* payload, uint32_t payloadSize, uint32_t a, uint64_t b, uint32_t c,
                                     uint64_t d, uint32_t e) {
  auto& api = kernel();
  vqcall::checked([&](nVQAPALS100::tStatus& s) {
    api.sendMessage(const_cast<void*>(payload), payloadSize, a, b, c, d, e, s);
  });
}

}  // namespace settingshal
