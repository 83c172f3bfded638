// The download FIFO: the FPGA interface FIFO with the host DMA buffer
// settings applied only when they change, and the caller's remaining time as
// FIFO time-outs.
#include "wgen/vqwgen/download/DownloadManager.h"

#include "status/errors/Exception.h"
#include "wgen/vqwgen/vqwgen_errors.h"

namespace vqwgen {

namespace {

// Runs one FIFO call with a fresh status and throws its failure.
template <class Call>
void fifoCall(Call&& call) {
  nVQAPALS100::tStatus status;
  call(status);
  if (status.isError()) {
    vqerr::throwIfFailed(status);
  }
}

// A transfer whose time is up before it starts is the download's time-out,
// reported from here.
void checkFifoTimeout(uint32_t timeoutMs) {
  if (timeoutMs < 1) {
    vqerr::throwCode(vqwgen_errors::kErrorWriteWaveformTimeout,
                     VQERR_LOCATION_OF(vqwgen_errors::kErrorWriteWaveformTimeout, kEngineComponent));
  }
}

}  // namespace

void DownloadFifo::restart() {
  fifoCall([&](nVQAPALS100::tStatus& status) { fifo_.restart(status); });
}

uint64_t DownloadFifo::commitHostDMABufferSettings() {
  const bool unchanged = wanted_.fifoDepthInElements == applied_.fifoDepthInElements &&
                         wanted_.fifoProperty4 == applied_.fifoProperty4 && wanted_.chunkLimit == applied_.chunkLimit;
  if (unchanged && configured_) {
    return applied_.chunkLimit;
  }
  fifoCall([&](nVQAPALS100::tStatus& status) { fifo_.stop(status); });
  if (wanted_.fifoProperty4 != applied_.fifoProperty4) {
    fifoCall([&](nVQAPALS100::tStatus& status) { fifo_.setPropertyU64(4, wanted_.fifoProperty4, status); });
  }
  if (wanted_.fifoDepthInElements != applied_.fifoDepthInElements || !configured_) {
    size_t actual = 0;
    fifoCall([&](nVQAPALS100::tStatus& status) { fifo_.configure(wanted_.fifoDepthInElements, &actual, status); });
    depth_ = actual;
  }
  fifoCall([&](nVQAPALS100::tStatus& status) { fifo_.start(status); });
  configured_ = true;
  applied_ = wanted_;
  return applied_.chunkLimit;
}

uint64_t DownloadFifo::getWriteSpace(uint32_t timeoutMs) {
  size_t remaining = 0;
  fifoCall([&](nVQAPALS100::tStatus& status) { fifo_.write(nullptr, 0, timeoutMs, &remaining, status); });
  return remaining;
}

void DownloadFifo::write(const uint8_t* data, uint64_t count, uint32_t timeoutMs, uint64_t* remaining) {
  checkFifoTimeout(timeoutMs);
  size_t left = 0;
  fifoCall([&](nVQAPALS100::tStatus& status) { fifo_.write(data, count, timeoutMs, &left, status); });
  *remaining = left;
}

void DownloadFifo::acquireWriteElements(uint8_t** region, uint64_t count, uint32_t timeoutMs, uint64_t* acquired,
                                        uint64_t* remaining) {
  checkFifoTimeout(timeoutMs);
  size_t got = 0;
  size_t left = 0;
  fifoCall([&](nVQAPALS100::tStatus& status) {
    fifo_.acquireWriteElements(region, count, timeoutMs, &got, &left, status);
  });
  *acquired = got;
  *remaining = left;
}

void DownloadFifo::releaseElements(uint64_t count) {
  fifoCall([&](nVQAPALS100::tStatus& status) { fifo_.releaseElements(count, status); });
}

}  // namespace vqwgen
