/*
 * Moves waveform data and instruction words to the device through the download FIFO, one download
 * at a time. The prepare methods fill a request with aligned addresses, zero paddings and element
 * counts. download then waits for the previous transfer, or only for readiness when overlapped,
 * and opens the download on the command interface. It writes the head zeros, the data in
 * whole-sample chunks and the tail zeros, then waits for completion unless overlapped. pending_
 * and instructionsPending_ track the open download. A std::exception thrown in a transfer aborts
 * it, restarts the FIFO and reports lost instruction words through the dropped callback before it
 * propagates.
 */
#include "wgen/vqwgen/download/DownloadManager.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "status/atut/Poller.h"
#include "status/errors/Exception.h"
#include "wgen/vqwgen/download/ReadyPoller.h"
#include "wgen/vqwgen/vqwgen_errors.h"

namespace vqwgen {

namespace {

constexpr uint64_t kNsPerMs = 1000000ull;
constexpr uint32_t kInitiateTimeoutMs = 5000;
// Each instruction word is 16 bytes.
constexpr uint64_t kInstructionBytes = 16;

// The zero fills of a transfer: at most one memory word or download element
// each, written from here. A fill beyond this (a device reporting a wider
// word) takes zeros of its own.
constexpr uint64_t kZeroFillBytes = 1024;
constexpr uint8_t kZeroFill[kZeroFillBytes] = {};

// Counts up to kZeroFillBytes use the shared static zeros; a larger count allocates a zeroed
// buffer for this one write.
void writeZeros(DownloadFifoInterface& fifo, uint64_t count, uint32_t timeoutMs, uint64_t* room) {
  if (count <= kZeroFillBytes) {
    fifo.write(kZeroFill, count, timeoutMs, room);
    return;
  }
  const std::vector<uint8_t> zeros(count, 0);
  fifo.write(zeros.data(), zeros.size(), timeoutMs, room);
}

[[noreturn]] void throwTimeout() {
  vqerr::throwCode(vqwgen_errors::kErrorWriteWaveformTimeout,
                   VQERR_LOCATION_OF(vqwgen_errors::kErrorWriteWaveformTimeout, kEngineComponent));
}

}  // namespace

// One time limit on the monotonic clock, kept in nanoseconds.
class DownloadManager::Deadline {
 public:
  // A negative time-out is clamped to 0, giving a deadline that has already passed.
  explicit Deadline(int64_t timeoutMs) noexcept
      : endNs_(atut::Poller::nowNs() + static_cast<uint64_t>(std::max<int64_t>(timeoutMs, 0)) * kNsPerMs) {}
  // What is left in milliseconds, never below 0.
  uint32_t remainingMs() const noexcept {
    const uint64_t now = atut::Poller::nowNs();
    // Whole milliseconds, rounded down: with 0.7 ms left this returns 0, and DownloadFifo::write
    // then throws the write-waveform time-out before sending anything.
    if (now >= endNs_) return 0;
    return static_cast<uint32_t>(std::min<uint64_t>((endNs_ - now) / kNsPerMs, 0xFFFFFFFEu));
  }
  bool passed() const noexcept { return atut::Poller::nowNs() >= endNs_; }
  uint64_t endNs() const noexcept { return endNs_; }

 private:
  uint64_t endNs_;
};

// Ends an open download on destruction through abortPending alone; forgetPending, and so the
// dropped callback, is not run here.
DownloadManager::~DownloadManager() {
  if (pending_) {
    abortPending();
  }
}

void DownloadManager::setHWTraits(const HWTraits& traits) {
  // The FIFO gets the traits too; traits_ here feeds the divisors used by prepare and transfer.
  fifo_.setTraits(traits);
  traits_ = traits;
}

void DownloadManager::applyLegacySettings(const HWSettings& settings) {
  // userFlag keeps its current value; everything else comes from settings.form.
  const uint8_t flag = settings_.userFlag;
  settings_ = settings.form;
  settings_.userFlag = flag;
}

void DownloadManager::prepareWaveformDownload(uint64_t byteCount, uint64_t baseAddress, uint64_t byteOffset,
                                              uint64_t& runningTotal, DownloadRequest& request) const {
  // With a 64-byte memory word, offset 100 and 200 bytes: head is 36, (200 + 36) % 64 = 44 so tail
  // is 20, the device address moves down to base + 64, and runningTotal grows by 256.
  const uint64_t quantum = memoryWordBytesDivisor(traits_);
  const uint64_t head = byteOffset % quantum;
  const uint64_t tail = (quantum - (byteCount + head) % quantum) % quantum;
  // runningTotal accumulates across calls, so totalBytes and transferElements count every waveform
  // prepared against the same total.
  runningTotal += byteCount + head + tail;
  request.kind = 1;
  request.deviceAddress = baseAddress + byteOffset - head;
  request.headPadding = request.zeroHeadFill = head;
  request.tailPadding = request.zeroTailFill = tail;
  request.totalBytes = runningTotal;
  request.transferElements = static_cast<uint32_t>(runningTotal / downloadElementBytesDivisor(traits_));
}

void DownloadManager::prepareInstructionDownload(uint64_t instructionCount, DownloadRequest& request) const {
  const uint64_t element = downloadElementBytesDivisor(traits_);
  uint64_t pad = 0;
  uint64_t elements = 0;
  // Small elements: each 16-byte word takes whole elements, rounded up per word; with 8-byte
  // elements that is 2 elements per word and no pad.
  if (element <= kInstructionBytes) {
    const bool partial = kInstructionBytes % element != 0;
    pad = partial ? element - kInstructionBytes % element : 0;
    elements = instructionCount * (kInstructionBytes / element + (partial ? 1 : 0));
  } else {
    // Large elements pack several words: with 64-byte elements and 5 words, rest is 1, pad is 48
    // and elements is 1 + 1 = 2, covering 80 data bytes plus 48 zeros.
    const uint64_t perElement = element / kInstructionBytes;
    const uint64_t rest = instructionCount % perElement;
    pad = rest != 0 ? element - kInstructionBytes * rest : element % kInstructionBytes;
    elements = instructionCount / perElement + (pad >= kInstructionBytes ? 1 : 0);
  }
  request.transferElements = static_cast<uint32_t>(elements);
  request.instructionCount = static_cast<uint32_t>(instructionCount);
  request.dataBytes = kInstructionBytes * instructionCount;
  request.dataOffset = 0;
  request.deviceAddress = 0;
  request.kind = 0;
  request.headPadding = request.tailPadding = request.totalBytes = request.zeroHeadFill = 0;
  request.zeroTailFill = pad;
}

template <class Body>
void DownloadManager::abortingOnFailure(Body&& body) {
  // Only a std::exception triggers the abort. The device is stopped before the pending flags are
  // forgotten, and then the same exception propagates.
  try {
    body();
  } catch (const std::exception&) {
    abortPending();
    forgetPending(false);
    throw;
  }
}

void DownloadManager::download(const DownloadRequest& request, const DataWrapperInterface& source,
                               int32_t timeoutMs) {
  const Deadline deadline(timeoutMs);
  abortingOnFailure([&] { transfer(request, source, deadline); });
}

void DownloadManager::transfer(const DownloadRequest& request, const DataWrapperInterface& source,
                               const Deadline& deadline) {
  // An overlapped request only waits until the device is ready for another download; otherwise the
  // previous download must finish first.
  if (request.overlapped != 0) {
    waitUntilReadyForDownload(commands_, deadline.endNs());
  } else {
    waitForCompletion(deadline);
  }
  nVQAPALS100::tStatus status;
  commands_.beginDownload(request, status);
  if (status.isError()) {
    vqerr::throwIfFailed(status);
  }
  // Set only after beginDownload succeeded, so a failed begin leaves no instruction words for
  // forgetPending to report.
  pending_ = true;
  if (request.kind == 0) {
    instructionsPending_ = true;
  }

  uint64_t room = 0;
  // The head fill or the space query gives the first count of free room; each later FIFO call
  // updates it.
  if (request.zeroHeadFill != 0) {
    writeZeros(fifo_, request.zeroHeadFill, deadline.remainingMs(), &room);
  } else {
    room = fifo_.getWriteSpace(deadline.remainingMs());
  }

  // Every chunk is whole samples, for instruction words too.
  // A chunk limit of 0 moves nothing: the loop runs on until the time-out.
  const uint64_t chunkLimit = request.chunkLimit;
  uint64_t offset = request.dataOffset;
  uint64_t left = request.dataBytes;
  while (left != 0) {
    const uint64_t unit = sampleBytesDivisor(traits_);
    // Room is rounded down to whole samples: with 1000 bytes free and 6-byte samples at most 996
    // go, further capped by the chunk limit and the bytes left.
    const uint64_t chunk = std::min({room / unit * unit, chunkLimit, left});
    uint64_t moved = 0;
    // Copying sources fill a region acquired inside the FIFO; the region is released even when the
    // copy throws, so no elements stay acquired.
    if (source.needDataCopy()) {
      uint8_t* region = nullptr;
      // A step that got no elements makes the copy and the release too,
      // with a count of 0.
      fifo_.acquireWriteElements(&region, chunk, deadline.remainingMs(), &moved, &room);
      try {
        source.copyData(moved, offset, region);
      } catch (...) {
        fifo_.releaseElements(moved);
        throw;
      }
      fifo_.releaseElements(moved);
    } else {
      // Direct sources pass their buffer at the current offset to a plain write, and the whole
      // chunk counts as moved.
      fifo_.write(static_cast<const uint8_t*>(source.getBufferPtr(offset)), chunk, deadline.remainingMs(), &room);
      moved = chunk;
    }
    offset += moved;
    left -= moved;
  }

  if (request.zeroTailFill != 0) {
    writeZeros(fifo_, request.zeroTailFill, deadline.remainingMs(), &room);
  }
  // Overlapped requests return with the download still pending; the next transfer or initiate
  // waits for it.
  if (request.overlapped == 0) {
    waitForCompletion(deadline);
  }
}

void DownloadManager::waitForCompletion(const Deadline& deadline) {
  if (!pending_) {
    return;
  }
  bool complete = false;
  // Polls without sleeping until completion or the deadline.
  for (;;) {
    // The deadline is read before the query, so one more query runs after it passes, and a
    // completion seen then still counts.
    const bool last = deadline.passed();
    nVQAPALS100::tStatus status;
    commands_.isDownloadComplete(&complete, status);
    if (status.isError()) {
      vqerr::throwIfFailed(status);
    }
    if (complete) {
      pending_ = false;
      instructionsPending_ = false;
      return;
    }
    if (last) {
      throwTimeout();
    }
  }
}

void DownloadManager::initiate() {
  // Waits up to 5 seconds for an open download and aborts it on failure.
  const Deadline deadline(kInitiateTimeoutMs);
  abortingOnFailure([&] { waitForCompletion(deadline); });
}

void DownloadManager::reset() {
  // byReset is true here, so the callback can tell a reset from an abort; restartForAbort passes
  // false.
  forgetPending(true);
  fifo_.restart();
}

void DownloadManager::restartForAbort() {
  forgetPending(false);
  fifo_.restart();
}

// Clears the pending flag. Instruction words that were still on their way
// are lost to the device: whoever keeps track of what it holds is told.
void DownloadManager::forgetPending(bool byReset) noexcept {
  pending_ = false;
  if (instructionsPending_) {
    instructionsPending_ = false;
    // The callback is optional and gets its context back as the first argument.
    if (dropped_ != nullptr) dropped_(droppedContext_, byReset);
  }
}

void DownloadManager::abortPending() noexcept {
  // A failing restart is swallowed so that endDownload is still sent; endDownload's status is not
  // checked.
  try {
    fifo_.restart();
  } catch (...) {
  }
  nVQAPALS100::tStatus status;
  commands_.endDownload(status);
}

}  // namespace vqwgen
