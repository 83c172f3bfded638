// The instruction-framework target: register instructions on one of the
// transceiver's device interfaces. The one implementation sends each
// instruction as one request of the driver's instruction sub-interface.
#pragma once
#include <cstdint>

#include "proxies/tInterfaceProxy_ifw.h"
#include "status/vqapal/tStatus.h"

namespace vqifw {

using Location = sdihal::OperandPair;
using WriteRecord = sdihal::OperandTriple;

// Every operation does nothing when the status already holds an error.
class InstructionTarget {
 public:
  virtual ~InstructionTarget() = default;
  virtual void read(const Location& location, uint32_t qualifier, uint64_t* value, nVQAPALS100::tStatus& status) = 0;
  virtual void readArray(void* requests, uint32_t count, void* results, uint32_t qualifier,
                         nVQAPALS100::tStatus& status) = 0;
  virtual void write(const WriteRecord& record, uint32_t flag, uint32_t qualifier, nVQAPALS100::tStatus& status) = 0;
  virtual void writeArray(void* requests, uint32_t count, uint32_t flag, uint32_t qualifier,
                          nVQAPALS100::tStatus& status) = 0;
  virtual void reset(nVQAPALS100::tStatus& status) = 0;

 protected:
  InstructionTarget() = default;
  InstructionTarget(const InstructionTarget&) = default;
  InstructionTarget& operator=(const InstructionTarget&) = default;
};

class InstructionTargetKernelProxy final : public InstructionTarget {
 public:
  InstructionTargetKernelProxy() noexcept = default;
  // Closes the device file; no request is sent.
  ~InstructionTargetKernelProxy() override;

  // Opens the device file and, when it opened, the driver's target of that
  // type and instance.
  void open(const char* devicePath, uint32_t type, uint32_t instance, nVQAPALS100::tStatus& status);

  void read(const Location& location, uint32_t qualifier, uint64_t* value, nVQAPALS100::tStatus& status) override;
  void readArray(void* requests, uint32_t count, void* results, uint32_t qualifier,
                 nVQAPALS100::tStatus& status) override;
  void write(const WriteRecord& record, uint32_t flag, uint32_t qualifier, nVQAPALS100::tStatus& status) override;
  void writeArray(void* requests, uint32_t count, uint32_t flag, uint32_t qualifier,
                  nVQAPALS100::tStatus& status) override;
  void reset(nVQAPALS100::tStatus& status) override;

 private:
  sdihal::iInterfaceProxy_ifw& requests() noexcept { return proxy_; }

  sdihal::tInterfaceProxy_ifw proxy_;
};

}  // namespace vqifw
