// The engine's command control over the transceiver's kernel proxy: each
// operation is one kernel request of the generation group. Nothing is sent
// while the caller's status holds an error; without a kernel proxy an
// operation reports resource-not-found.
#pragma once
#include <memory>

#include "proxies/iInterfaceProxy_wgen.h"
#include "wgen/vqwgen/hwControl/CommandControlInterface.h"

namespace wgenhal {

class WGenCommandControlProxy final : public vqwgen::CommandControlInterface {
 public:
  explicit WGenCommandControlProxy(std::shared_ptr<sdihal::iInterfaceProxy_wgen> kernel) noexcept
      : kernel_(std::move(kernel)) {}

  void getTraits(vqwgen::HWTraits* out, nVQAPALS100::tStatus& status, bool flag) override;
  bool isReadyForDownload(nVQAPALS100::tStatus& status) override;
  void deployLegacySettings(const vqwgen::HWSettingsForm& settings, nVQAPALS100::tStatus& status) override;
  void deploySettings(const vqwgen::HWSettingsForm& settings, nVQAPALS100::tStatus& status) override;
  void writeByteSetting(const uint8_t* value, nVQAPALS100::tStatus& status) override;
  void configure(nVQAPALS100::tStatus& status, bool flag) override;
  void writeFlagSetting(nVQAPALS100::tStatus& status, bool flag) override;
  void initiate(nVQAPALS100::tStatus& status) override;
  void reset(nVQAPALS100::tStatus& status) override;
  void abort(nVQAPALS100::tStatus& status) override;
  void isGenerationDone(bool* done, nVQAPALS100::tStatus& status) override;
  void checkForUnderflow(bool* underflow, nVQAPALS100::tStatus& status) override;
  void beginDownload(const vqwgen::DownloadRequest& request, nVQAPALS100::tStatus& status) override;
  void isDownloadComplete(bool* complete, nVQAPALS100::tStatus& status) override;
  void endDownload(nVQAPALS100::tStatus& status) override;
  void resetStreaming(nVQAPALS100::tStatus& status) override;
  uint64_t readStreamingSpaceAvailable(nVQAPALS100::tStatus& status) override;

 private:
  // Runs call(kernel) unless the status holds an error or there is no
  // kernel proxy (-52006 at that line); else returns Result{}.
  template <class Result, class Call>
  Result forward(nVQAPALS100::tStatus& status, uint32_t line, Call&& call);

  std::shared_ptr<sdihal::iInterfaceProxy_wgen> kernel_;
};

}  // namespace wgenhal
