/*
 * Implements the engine's command control by forwarding each operation to the kernel proxy in
 * kernel_ through one gate, forward, which sends nothing while the status holds an error and,
 * without a proxy, sets resource-not-found at that operation's entry in the Line enumeration.
 * Records cross to the kernel as fixed-size driver blocks copied byte for byte from the engine's
 * structures, so size checks tie the two layouts together. One-byte kernel flags are carried to
 * and from the caller's bool through kernelFlag.
 */
#include "wgen/WGenHALImpl/WGenCommandControlProxy.h"

#include <cstring>

namespace wgenhal {

namespace {

// File name reported with the resource-not-found status, together with kComponent and the
// operation's line.
constexpr const char* kWGenCommandControlProxyFile = "WGenHALImpl/WGenCommandControlProxy";
constexpr const char* kComponent = "vq8217hal";

// A one-byte flag of the kernel's, handed to the caller's bool: the caller's
// value goes out, the kernel's byte (any non-zero is true) comes back.
template <class Request>
void kernelFlag(bool* flag, Request&& request) {
  // The caller's current value goes in, so a kernel that leaves the byte untouched hands the flag
  // back unchanged.
  uint8_t byte = *flag ? 1 : 0;
  request(&byte);
  *flag = byte != 0;
}

// The line each operation reports when there is no kernel proxy.
enum Line : uint32_t {
  // Fixed line values, one per operation; forward passes the chosen one into setCode, so each
  // no-proxy failure points at its own operation.
  kGetTraits = 24,
  kDeployLegacySettings = 40,
  kDeploySettings = 55,
  kWriteByteSetting = 70,
  kConfigure = 85,
  kWriteFlagSetting = 100,
  kInitiate = 115,
  kReset = 130,
  kAbort = 145,
  kIsGenerationDone = 160,
  kCheckForUnderflow = 175,
  kIsReadyForDownload = 190,
  kBeginDownload = 205,
  kIsDownloadComplete = 220,
  kEndDownload = 235,
  kResetStreaming = 250,
  kReadStreamingSpaceAvailable = 265,
};

// The records cross as their driver bytes.
template <class Block, size_t kSize, class Record>
Block blockOf(const Record& record) noexcept {
  // Both types must hold kSize bytes, or the memcpy below would read past the record or write past
  // the block.
  static_assert(sizeof(Block) >= kSize && sizeof(Record) >= kSize);
  // Value-initialised first, so any bytes of the block past kSize stay 0 rather than holding
  // leftovers.
  Block block{};
  std::memcpy(&block, &record, kSize);
  return block;
}

// getTraits copies sizeof(GenerationTraits) bytes into and out of an HWTraits, which only works
// while the two sizes match.
static_assert(sizeof(sdihal::GenerationTraits) == sizeof(vqwgen::HWTraits));

}  // namespace

template <class Result, class Call>
Result WGenCommandControlProxy::forward(nVQAPALS100::tStatus& status, uint32_t line, Call&& call) {
  // An earlier failure stops the chain here: the status keeps its error and no request is sent.
  if (status.isError()) {
    return Result();
  }
  // Result() gives nothing, false or 0 for the three result types used below.
  if (!kernel_) {
    status.setCode(nVQAPALS100::tStatus::kResourceNotFound, kComponent, kWGenCommandControlProxyFile, line);
    return Result();
  }
  return call(*kernel_);
}

void WGenCommandControlProxy::getTraits(vqwgen::HWTraits* out, nVQAPALS100::tStatus& status, bool flag) {
  forward<void>(status, kGetTraits, [&](sdihal::iInterfaceProxy_wgen& kernel) {
    // The kernel writes the record only when the request went through.
    sdihal::GenerationTraits traits{};
    // Seeded from out, so if the kernel leaves the record alone, the copy back returns out as it
    // was.
    std::memcpy(&traits, out, sizeof traits);
    // The kernel's second output is read into a local and not used.
    int32_t dropped = 0;
    kernel.getTraits(&traits, &dropped, status, flag);
    std::memcpy(out, &traits, sizeof traits);
  });
}

bool WGenCommandControlProxy::isReadyForDownload(nVQAPALS100::tStatus& status) {
  return forward<bool>(status, kIsReadyForDownload,
                       [&](sdihal::iInterfaceProxy_wgen& kernel) { return kernel.isReadyForDownload(status); });
}

void WGenCommandControlProxy::deployLegacySettings(const vqwgen::HWSettingsForm& settings,
                                                   nVQAPALS100::tStatus& status) {
  forward<void>(status, kDeployLegacySettings, [&](sdihal::iInterfaceProxy_wgen& kernel) {
    // Only the first kLegacySettingsFormSize bytes of the form are sent; deploySettings sends
    // kSettingsFormSize bytes of the same form in another block type.
    kernel.deployLegacySettings(blockOf<sdihal::WgenBlock01, vqwgen::kLegacySettingsFormSize>(settings), status);
  });
}

void WGenCommandControlProxy::deploySettings(const vqwgen::HWSettingsForm& settings, nVQAPALS100::tStatus& status) {
  forward<void>(status, kDeploySettings, [&](sdihal::iInterfaceProxy_wgen& kernel) {
    kernel.deploySettings(blockOf<sdihal::WgenBlock0A, vqwgen::kSettingsFormSize>(settings), status);
  });
}

void WGenCommandControlProxy::writeByteSetting(const uint8_t* value, nVQAPALS100::tStatus& status) {
  forward<void>(status, kWriteByteSetting, [&](sdihal::iInterfaceProxy_wgen& kernel) {
    // The byte is read only after the gate let the call through, so a failing status leaves value
    // unread.
    kernel.writeByteSetting(*value, status);
  });
}

void WGenCommandControlProxy::configure(nVQAPALS100::tStatus& status, bool flag) {
  forward<void>(status, kConfigure, [&](sdihal::iInterfaceProxy_wgen& kernel) { kernel.configure(status, flag); });
}

void WGenCommandControlProxy::writeFlagSetting(nVQAPALS100::tStatus& status, bool flag) {
  forward<void>(status, kWriteFlagSetting,
                [&](sdihal::iInterfaceProxy_wgen& kernel) { kernel.writeFlagSetting(status, flag); });
}

void WGenCommandControlProxy::initiate(nVQAPALS100::tStatus& status) {
  forward<void>(status, kInitiate, [&](sdihal::iInterfaceProxy_wgen& kernel) { kernel.initiate(status); });
}

void WGenCommandControlProxy::reset(nVQAPALS100::tStatus& status) {
  forward<void>(status, kReset, [&](sdihal::iInterfaceProxy_wgen& kernel) { kernel.reset(status); });
}

void WGenCommandControlProxy::abort(nVQAPALS100::tStatus& status) {
  forward<void>(status, kAbort, [&](sdihal::iInterfaceProxy_wgen& kernel) { kernel.abort(status); });
}

void WGenCommandControlProxy::isGenerationDone(bool* done, nVQAPALS100::tStatus& status) {
  // This flag goes to the kernel as the bool itself; underflow and download-complete go through a
  // byte with kernelFlag.
  forward<void>(status, kIsGenerationDone,
                [&](sdihal::iInterfaceProxy_wgen& kernel) { kernel.isGenerationDone(done, status); });
}

void WGenCommandControlProxy::checkForUnderflow(bool* underflow, nVQAPALS100::tStatus& status) {
  forward<void>(status, kCheckForUnderflow,
                [&](sdihal::iInterfaceProxy_wgen& kernel) { kernelFlag(underflow, [&](uint8_t* byte) { kernel.checkForUnderflow(byte, status); }); });
}

void WGenCommandControlProxy::beginDownload(const vqwgen::DownloadRequest& request, nVQAPALS100::tStatus& status) {
  forward<void>(status, kBeginDownload, [&](sdihal::iInterfaceProxy_wgen& kernel) {
    // Only kDownloadRequestSentSize bytes of the request reach the kernel.
    kernel.beginDownload(blockOf<sdihal::WgenBlock08, vqwgen::kDownloadRequestSentSize>(request), status);
  });
}

void WGenCommandControlProxy::isDownloadComplete(bool* complete, nVQAPALS100::tStatus& status) {
  forward<void>(status, kIsDownloadComplete,
                [&](sdihal::iInterfaceProxy_wgen& kernel) { kernelFlag(complete, [&](uint8_t* byte) { kernel.isDownloadComplete(byte, status); }); });
}

void WGenCommandControlProxy::endDownload(nVQAPALS100::tStatus& status) {
  forward<void>(status, kEndDownload, [&](sdihal::iInterfaceProxy_wgen& kernel) { kernel.endDownload(status); });
}

void WGenCommandControlProxy::resetStreaming(nVQAPALS100::tStatus& status) {
  forward<void>(status, kResetStreaming, [&](sdihal::iInterfaceProxy_wgen& kernel) { kernel.resetStreaming(status); });
}

uint64_t WGenCommandControlProxy::readStreamingSpaceAvailable(nVQAPALS100::tStatus& status) {
  // On a held error or without a proxy this returns 0, the same value as a FIFO reporting no
  // space.
  return forward<uint64_t>(status, kReadStreamingSpaceAvailable, [&](sdihal::iInterfaceProxy_wgen& kernel) {
    return kernel.readStreamingSpaceAvailable(status);
  });
}

}  // namespace wgenhal
