// atomicfpxhal::PersonalityConfigurerTrx: sends this device model's
// personality to the kernel driver when the user-mode FPGA object opens the
// device: the common register set, the FIFO list and the bitstream of the
// bitfile, with the module revisions and driver-interface versions its
// compilation results require, in one request.
#pragma once
#include <cstdint>
#include <memory>

#include "fpga/AtomicFPXHALImpl/BitfileTrx.h"
#include "fpga/atomicfpxddk/user/fpga/Fpga.h"
#include "proxies/iInterfaceProxy_atomicfpxddktrx.h"

namespace atomicfpxhal {

class PersonalityConfigurerTrx final : public vqfpx::IPersonalityConfigurer {
 public:
  using KernelInterface = sdihal::iInterfaceProxy_atomicfpxddktrx;

  // The proxy shares the ownership of the whole kernel proxy; the bitfile is
  // borrowed (the session being opened keeps it alive).
  PersonalityConfigurerTrx(std::shared_ptr<KernelInterface> proxy, const BitfileTrx* bitfile,
                           int32_t openAttribute) noexcept
      : proxy_(std::move(proxy)), bitfile_(bitfile), openAttribute_(openAttribute) {}
  ~PersonalityConfigurerTrx() override;
  PersonalityConfigurerTrx(const PersonalityConfigurerTrx&) = delete;
  PersonalityConfigurerTrx& operator=(const PersonalityConfigurerTrx&) = delete;

  // Not served by this model: -52003.
  void configure(bool* downloaded) override;
  // Sends the personality request; *downloaded (when given) receives the
  // kernel's downloaded flag. A failing serialisation or kernel status is
  // thrown with its code, and the record then stays unconfigured; while
  // another exception unwinds, a kernel refusal is not thrown and the record
  // is marked configured.
  void configureForFpga(vqfpx::user::PersonalityRecord& record, bool* downloaded) override;

  // The request's compilation-results field: DesiredModuleRev, MinModuleRev,
  // DesiredDriverInterfaceVersion, MinDriverInterfaceVersion (32 bits each,
  // little-endian), then the presence byte and three bytes of padding.
  static sdihal::CompilationResults compilationResultsOf(const BitfileTrx& bitfile) noexcept;

 private:
  std::shared_ptr<KernelInterface> proxy_;
  const BitfileTrx* bitfile_;
  int32_t openAttribute_;
};

}  // namespace atomicfpxhal
