// The settings session of the companion 8277 LO module: deploys a block of
// settings data to the module and sends it messages, each one request of
// the module's settings sub-interface. Data, payload and message values are
// the host's and the module driver's; they pass through unchanged.
#pragma once
#include <cstdint>
#include <memory>

namespace sdihal {
class iInterfaceProxy_settingsHal;
}

namespace settingshal {

class SettingsHALInterface {
 public:
  virtual ~SettingsHALInterface() = default;
  virtual void deploy(const void* data, uint64_t length) = 0;
  virtual void sendMessage(const void* payload, uint32_t payloadSize, uint32_t a, uint64_t b, uint32_t c, uint64_t d,
                           uint32_t e) = 0;
};

class SettingsHALSession final : public SettingsHALInterface {
 public:
  // The proxy may be null: every operation is then -52006.
  explicit SettingsHALSession(std::shared_ptr<sdihal::iInterfaceProxy_settingsHal> api) noexcept;
  ~SettingsHALSession() override;

  // The request carries the low 32 bits of the length.
  void deploy(const void* data, uint64_t length) override;
  void sendMessage(const void* payload, uint32_t payloadSize, uint32_t a, uint64_t b, uint32_t c, uint64_t d,
                   uint32_t e) override;

 private:
  sdihal::iInterfaceProxy_settingsHal& kernel() const;

  std::shared_ptr<sdihal::iInterfaceProxy_settingsHal> api_;
};

}  // namespace settingshal
