/*
 * Carries out the acquisition engine's hardware commands by passing each one to the driver's
 * acquisition sub-interface held in proxy_. Every method except reservedCommand goes through send.
 * send skips the request when the status already holds an error, and it sets a resource-not-found
 * code tagged with the caller's line when there is no sub-interface. A record the engine passes
 * becomes the driver's opaque request block: its leading bytes are copied into a zeroed block.
 * getTraits also copies the block back into the caller's record. The commands that take only a
 * status, or a status and a flag, are generated by two macros.
 */
#include "acquisition/MRAHALImpl/MRAHALCommandControlProxy.h"

#include <cstring>

#include "status/errors/codes.h"

namespace mrahal {

namespace {

// The file tag and component name go with every code this unit sets, so a code can be traced back
// to this proxy.
constexpr const char* kMRAHALCommandControlProxyFile = "MRAHALImpl/MRAHALCommandControlProxy";
constexpr const char* kComponent = "vq8217hal";

// An engine record as the opaque block of the request table (its leading bytes).
template <class Block, class Record>
Block blockOf(const Record& record, size_t bytes) noexcept {
  static_assert(sizeof(Block) >= sizeof(uint8_t));
  // The block is value-initialized, so bytes past the copied count stay zero; for example, a
  // 64-byte block filled from a 40-byte record keeps its last 24 bytes at zero.
  Block block{};
  // bytes is the caller's count, either sizeof the record or a layout constant, and it must not
  // exceed sizeof(Block).
  std::memcpy(&block, &record, bytes);
  return block;
}

}  // namespace

template <class Request>
void MRAHALCommandControlProxy::send(tStatus& status, uint64_t line, Request&& request) {
  // Once a command fails, every later command on the same status does nothing, so a chain of calls
  // stops at the first error.
  if (status.isError()) {
    return;
  }
  // The check runs on every call because the constructor accepts an empty pointer. line is the
  // caller's __LINE__, so the code names the command that found no sub-interface.
  if (!proxy_) {
    status.setCode(vqerr::vqapalerr_resourceNotFound, kComponent, kMRAHALCommandControlProxyFile, line);
    return;
  }
  // The request runs at once and shares the caller's status, so any code the driver sets reaches
  // the caller.
  request(*proxy_);
}

// The traits come back in a copy of the caller's record, so that a request
// that wrote nothing leaves the caller's record as it was.
void MRAHALCommandControlProxy::getTraits(vqmrecacq::HWTraits* traits, tStatus& status, uint8_t flag) {
  send(status, __LINE__, [&](sdihal::iInterfaceProxy_mra& mra) {
    sdihal::AcquisitionTraits block{};
    // A null traits pointer still sends the request, with an all-zero block, and the answer is
    // then dropped.
    if (traits != nullptr) std::memcpy(block.bytes, traits, vqmrecacq::kHWTraitsBytes);
    // The request needs somewhere to write present, but its value is never passed back to the
    // caller.
    int32_t present = 0;
    mra.getTraits(&block, &present, status, flag);
    // Only kHWTraitsBytes come back. Any bytes the driver did not write are the caller's
    // originals, copied in above.
    if (traits != nullptr) std::memcpy(traits, block.bytes, vqmrecacq::kHWTraitsBytes);
  });
}

void MRAHALCommandControlProxy::deploySettings(const vqmrecacq::Settings& settings, tStatus& status) {
  send(status, __LINE__, [&](sdihal::iInterfaceProxy_mra& mra) {
    // Settings uses the layout constant rather than sizeof, so only its leading kSettingsBytes
    // reach the driver.
    mra.deploySettings(blockOf<sdihal::AcquisitionSettingsBlock>(settings, vqmrecacq::kSettingsBytes), status);
  });
}

void MRAHALCommandControlProxy::deployAcquisitionSettings(const vqmrecacq::AcquisitionSettings& settings,
                                                          tStatus& status) {
  send(status, __LINE__, [&](sdihal::iInterfaceProxy_mra& mra) {
    // The whole acquisition settings record is copied, sized by sizeof.
    mra.deployAcquisitionSettings(blockOf<sdihal::AcquisitionSettings>(settings, sizeof settings), status);
  });
}

void MRAHALCommandControlProxy::deployRecordSettings(const vqmrecacq::RecordSettings& settings, tStatus& status) {
  send(status, __LINE__, [&](sdihal::iInterfaceProxy_mra& mra) {
    // Like Settings, record settings are cut to a layout constant, kRecordSettingsBytes.
    mra.deployRecordSettings(blockOf<sdihal::RecordSettings>(settings, vqmrecacq::kRecordSettingsBytes), status);
  });
}

void MRAHALCommandControlProxy::deployImmediateTriggerSettings(const vqmrecacq::ImmediateTriggerSettings& settings,
                                                               tStatus& status) {
  send(status, __LINE__, [&](sdihal::iInterfaceProxy_mra& mra) {
    mra.deployImmediateTriggerSettings(blockOf<sdihal::ImmediateTriggerSettings>(settings, sizeof settings),
                                       status);
  });
}

void MRAHALCommandControlProxy::deployPriorityArbiterSettings(const vqmrecacq::PriorityArbiterSettings& settings,
                                                              tStatus& status) {
  send(status, __LINE__, [&](sdihal::iInterfaceProxy_mra& mra) {
    // Only the one arbiter field is sent, as a value, not as a block.
    mra.deployPriorityArbiterSettings(settings.priorityArbiterSetting, status);
  });
}

void MRAHALCommandControlProxy::deployMemoryReadGrantTime(uint32_t grantTime, tStatus& status) {
  send(status, __LINE__, [&](sdihal::iInterfaceProxy_mra& mra) { mra.deployMemoryReadGrantTime(grantTime, status); });
}

void MRAHALCommandControlProxy::deployMemoryWriteGrantTime(uint32_t grantTime, tStatus& status) {
  send(status, __LINE__,
       [&](sdihal::iInterfaceProxy_mra& mra) { mra.deployMemoryWriteGrantTime(grantTime, status); });
}

// No request: the driver offers nothing here. An error already held stays.
void MRAHALCommandControlProxy::reservedCommand(tStatus& status) {
  // This does not go through send, so the unsupported-feature code is set even when there is no
  // sub-interface.
  status.setCode(vqerr::vqapalerr_featureUnsupported, kComponent, kMRAHALCommandControlProxyFile, __LINE__);
}

void MRAHALCommandControlProxy::requestRecord(const vqmrecacq::FpgaRecordRequest& request, tStatus& status) {
  send(status, __LINE__, [&](sdihal::iInterfaceProxy_mra& mra) {
    // The whole record request is copied into the driver's block.
    mra.requestRecord(blockOf<sdihal::MraBlock07>(request, sizeof request), status);
  });
}

void MRAHALCommandControlProxy::checkWriteOverflow(uint8_t* writeOverflow, tStatus& status) {
  // The driver writes through the caller's pointer directly; nothing is copied here.
  send(status, __LINE__, [&](sdihal::iInterfaceProxy_mra& mra) { mra.checkWriteOverflow(writeOverflow, status); });
}

void MRAHALCommandControlProxy::readDriverFlag(uint8_t* flag, tStatus& status) {
  send(status, __LINE__, [&](sdihal::iInterfaceProxy_mra& mra) { mra.readDriverFlag(flag, status); });
}

// The commands that carry only the status, or the status and a flag.
#define MRAHAL_STATUS_COMMAND(name)                                                                 \
  void MRAHALCommandControlProxy::name(tStatus& status) {                                           \
    send(status, __LINE__, [&](sdihal::iInterfaceProxy_mra& mra) { mra.name(status); });            \
  }
#define MRAHAL_FLAG_COMMAND(name)                                                                   \
  void MRAHALCommandControlProxy::name(tStatus& status, uint8_t flag) {                             \
    send(status, __LINE__, [&](sdihal::iInterfaceProxy_mra& mra) { mra.name(status, flag); });      \
  }
// Inside a macro body, __LINE__ takes the line of each invocation, so every generated command
// reports its own line when the sub-interface is missing.
MRAHAL_STATUS_COMMAND(updateInputSampleFormat)
MRAHAL_STATUS_COMMAND(updateFetchFifoFormat)
MRAHAL_STATUS_COMMAND(initiate)
MRAHAL_STATUS_COMMAND(reset)
MRAHAL_STATUS_COMMAND(abort)
MRAHAL_STATUS_COMMAND(requestStatusUpdate)
MRAHAL_FLAG_COMMAND(commit)
MRAHAL_FLAG_COMMAND(commitAcquisitionSettings)
MRAHAL_FLAG_COMMAND(commitRecordSettings)
MRAHAL_FLAG_COMMAND(commitImmediateTriggerSettings)
MRAHAL_FLAG_COMMAND(commitPriorityArbiterSettings)
MRAHAL_FLAG_COMMAND(commitMemoryReadGrantTime)
MRAHAL_FLAG_COMMAND(commitMemoryWriteGrantTime)
#undef MRAHAL_STATUS_COMMAND
#undef MRAHAL_FLAG_COMMAND

}  // namespace mrahal
