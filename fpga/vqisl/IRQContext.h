// Interrupt contexts: waiting for FPGA interrupt lines and acknowledging them.
// Operations report through the caller's platform status and never throw.
#pragma once
#include <cstdint>

#include "status/vqapal/tStatus.h"

namespace vqisl {

class IRQContext {
 public:
  virtual ~IRQContext() = default;
  // Waits until one of the lines in irqs asserts or the time-out (ms) passes;
  // *timedOut tells which.
  virtual void wait(uint32_t irqs, uint32_t timeout, uint32_t* irqsAsserted, bool* timedOut,
                    nVQAPALS100::tStatus& status) = 0;
  virtual void acknowledge(uint32_t irqs, nVQAPALS100::tStatus& status) = 0;

 protected:
  IRQContext() = default;
};

// An interrupt context reserved on an FPGA-interface session, released once
// by the destructor. The constructor reserves whatever the status holds and
// stores the result; the builder checks the status and throws, so a context
// whose reservation failed is never handed out. Without a context, wait and
// acknowledge report -52010.
class IRQContextFpgaHw final : public IRQContext {
 public:
  IRQContextFpgaHw(uint32_t session, nVQAPALS100::tStatus& status) noexcept;
  ~IRQContextFpgaHw() override;
  IRQContextFpgaHw(const IRQContextFpgaHw&) = delete;
  IRQContextFpgaHw& operator=(const IRQContextFpgaHw&) = delete;

  void wait(uint32_t irqs, uint32_t timeout, uint32_t* irqsAsserted, bool* timedOut,
            nVQAPALS100::tStatus& status) override;
  void acknowledge(uint32_t irqs, nVQAPALS100::tStatus& status) override;

  uint32_t session() const noexcept { return session_; }
  bool holdsContext() const noexcept { return context_ != nullptr; }

 private:
  const uint32_t session_;
  void* context_ = nullptr;
};

}  // namespace vqisl
