// The timer session: whether the FPGA image holds the timer (asked once,
// when the session is built), timer settings and timer messages.
#pragma once
#include <cstdint>
#include <memory>

namespace sdihal {
class iInterfaceProxy_timer;
}

namespace timerhal {

// Built by the host; its first 35 bytes go to the kernel as they are.
struct alignas(8) TimerSettings {
  uint8_t bytes[40];
};

class TimerHALInterface {
 public:
  virtual ~TimerHALInterface() = default;
  virtual bool getTraits() = 0;
  virtual void deployTimerSettings(const TimerSettings* settings) = 0;
  virtual void sendMessage(uint32_t message) = 0;
};

class TimerHALSession final : public TimerHALInterface {
 public:
  explicit TimerHALSession(std::shared_ptr<sdihal::iInterfaceProxy_timer> api);
  ~TimerHALSession() override;

  bool getTraits() override { return timerPresent_ != 0; }
  void deployTimerSettings(const TimerSettings* settings) override;
  void sendMessage(uint32_t message) override;

 private:
  // -1074100464 (FPGA resource not found) without the timer; nothing is sent.
  void ensureTimerPresent() const;

  std::shared_ptr<sdihal::iInterfaceProxy_timer> api_;
  uint8_t timerPresent_ = 0;
};

}  // namespace timerhal
