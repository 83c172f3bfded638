// The acquisition engine's hardware commands as kernel requests: one request
// of the driver's acquisition sub-interface per command.
#pragma once
#include <memory>

#include "acquisition/vqmrecacq/CommandControlInterface.h"
#include "proxies/iInterfaceProxy_mra.h"

namespace mrahal {

using vqmrecacq::tStatus;

// Holds one shared reference to the driver's sub-interface and no other state; every command is a
// request made through it.
class MRAHALCommandControlProxy : public vqmrecacq::CommandControlInterface {
 public:
  // Takes the shared reference over; the argument is left empty.
  explicit MRAHALCommandControlProxy(std::shared_ptr<sdihal::iInterfaceProxy_mra>&& proxy) noexcept
      : proxy_(std::move(proxy)) {}
  ~MRAHALCommandControlProxy() override = default;

  // traits may be null; the request is still made and the answer is dropped.
  void getTraits(vqmrecacq::HWTraits* traits, tStatus& status, uint8_t flag) override;
  void updateInputSampleFormat(tStatus& status) override;
  void updateFetchFifoFormat(tStatus& status) override;
  void deploySettings(const vqmrecacq::Settings& settings, tStatus& status) override;
  void deployAcquisitionSettings(const vqmrecacq::AcquisitionSettings& settings, tStatus& status) override;
  void deployRecordSettings(const vqmrecacq::RecordSettings& settings, tStatus& status) override;
  void deployImmediateTriggerSettings(const vqmrecacq::ImmediateTriggerSettings& settings,
                                      tStatus& status) override;
  void deployPriorityArbiterSettings(const vqmrecacq::PriorityArbiterSettings& settings, tStatus& status) override;
  void deployMemoryReadGrantTime(uint32_t grantTime, tStatus& status) override;
  void deployMemoryWriteGrantTime(uint32_t grantTime, tStatus& status) override;
  // Makes no request; it only sets an unsupported-feature code on the status.
  void reservedCommand(tStatus& status) override;
  // Each commit passes its flag to the driver unchanged.
  void commit(tStatus& status, uint8_t flag) override;
  void commitAcquisitionSettings(tStatus& status, uint8_t flag) override;
  void commitRecordSettings(tStatus& status, uint8_t flag) override;
  void commitImmediateTriggerSettings(tStatus& status, uint8_t flag) override;
  void commitPriorityArbiterSettings(tStatus& status, uint8_t flag) override;
  void commitMemoryReadGrantTime(tStatus& status, uint8_t flag) override;
  void commitMemoryWriteGrantTime(tStatus& status, uint8_t flag) override;
  void initiate(tStatus& status) override;
  void reset(tStatus& status) override;
  void abort(tStatus& status) override;
  void requestStatusUpdate(tStatus& status) override;
  void requestRecord(const vqmrecacq::FpgaRecordRequest& request, tStatus& status) override;
  void checkWriteOverflow(uint8_t* writeOverflow, tStatus& status) override;
  void readDriverFlag(uint8_t* flag, tStatus& status) override;

 private:
  // Runs request on the sub-interface under the proxy's rules; line names
  // the operation when there is no sub-interface.
  template <class Request>
  void send(tStatus& status, uint64_t line, Request&& request);

  // May be empty; send then reports resource-not-found instead of making a request. Because the
  // reference is shared, other holders keep the sub-interface alive as well.
  std::shared_ptr<sdihal::iInterfaceProxy_mra> proxy_;
};

}  // namespace mrahal
