/*
 * Implements the polling pause and the host side of the fetch FIFO. configureFetchFifo stops the
 * FIFO, reapplies only the property or depth that changed and restarts it; fetch then hands out
 * FIFO bytes in place and counts what it holds in heldElements_ and heldPaddingBytes_, which
 * releaseElements gives back. fetchQuba instead takes a whole request as one region held by a
 * reference and trims the padding off that region's recorded length. drainFetchFifo releases
 * anything held and reads out whatever is left, and the destructor releases held elements without
 * letting an error escape.
 */
#include "acquisition/vqmrecacq/FetchFifo.h"

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "acquisition/vqmrecacq/Errors.h"
#include "fpga/vqisl/QubaReference.h"

namespace vqmrecacq {

namespace {
constexpr const char* kFifoFile = "vqmrecacq/FetchFifo";
constexpr const char* kWaitFile = "vqmrecacq/WaitStrategy";
constexpr const char* kSoftwareFault = "nVQAPALS100_tStatus_kSoftwareFault";
constexpr const char* kQubaFile = "vqisl/AutoQubaData";
constexpr size_t kQubaLengthOffset = 24;  // the data block's 64-bit length
}  // namespace

// Any negative value, not just -1, becomes the unlimited time-out: -5 gives 0xFFFFFFFF, while 250
// stays 250.
uint32_t fifoTimeout(int32_t timeoutMs) noexcept {
  return timeoutMs < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(timeoutMs);
}

// ---- WaitStrategy -----------------------------------------------------------

void WaitStrategy::setStrategy(int32_t mode) {
  // Mode 3 is checked first, so it gets the unsupported-feature error, while -1 or 4 get
  // invalid-parameter.
  if (mode == 3) {
    VQMRECACQ_RAISE(kWaitFile, vqerr::vqapalerr_featureUnsupported, "vqapalerr_featureUnsupported",
                    "wait strategy not implemented");
  }
  if (mode < 0 || mode > 2) {
    VQMRECACQ_RAISE(kWaitFile, vqerr::vqapalerr_invalidParameter, "vqapalerr_invalidParameter",
                    "unsupported wait strategy");
  }
  // Reached only after both checks pass; a refused mode keeps the previous one.
  mode_ = mode;
}

void WaitStrategy::wait() {
  switch (mode_) {
    case 0:
      sched_yield();
      return;
    case 1: {
      timespec remaining{0, 1000000};
      // nanosleep writes the unslept time back into remaining, so a signal resumes the rest of the
      // millisecond instead of restarting it; any other failure ends the pause.
      while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
      }
      return;
    }
    default:
      return;
  }
}

// ---- FetchFifo --------------------------------------------------------------

FetchFifo::~FetchFifo() {
  // Held elements go back with their padding; a failure is swallowed because an exception leaving
  // a destructor would terminate the program.
  if (heldElements_ != 0) {
    try {
      releaseElements(heldElements_, true);
    } catch (...) {
    }
  }
}

// Only records the request; nothing reaches the FIFO until configureFetchFifo runs.
void FetchFifo::setHostDMABufferSettings(const HostDMABufferSettings& settings) {
  requestedDepth_ = settings.depth;
  requestedProperty_ = settings.bufferProperty;
}

void FetchFifo::configureFetchFifo() {
  // The first call always reconfigures, because configured_ starts false even though the depth
  // defaults match.
  if (requestedDepth_ == configuredDepth_ && requestedProperty_ == configuredProperty_ && configured_) {
    return;
  }
  tStatus status;
  fifo_->stop(status);
  // Each step raises on failure before the configured values are updated, so the next call sees a
  // mismatch and runs the whole sequence again.
  raiseIfFailed(status);
  if (requestedProperty_ != configuredProperty_) {
    fifo_->setPropertyU64(kBufferProperty, requestedProperty_, status);
    raiseIfFailed(status);
  }
  if (requestedDepth_ != configuredDepth_ || !configured_) {
    size_t depth = 0;
    fifo_->configure(requestedDepth_, &depth, status);
    raiseIfFailed(status);
    // The FIFO may grant a depth other than the one asked for; fetch caps every acquisition by
    // this granted value.
    grantedDepth_ = depth;
  }
  fifo_->start(status);
  raiseIfFailed(status);
  configured_ = true;
  configuredDepth_ = requestedDepth_;
  configuredProperty_ = requestedProperty_;
}

namespace {

// The chunk's place and the request's timestamps into the caller's info.
void fillInfo(const RetrieveState& state, const HWTraits& traits, RetrieveInfo* info) {
  if (info == nullptr) return;
  info->samples = state.samplesThisChunk;
  info->firstSample = state.request.firstSample + state.samplesRetrieved;
  info->valuesPerSample = traits.fetchValuesPerSample;
  const uint64_t available = state.request.timestamps.size();
  // With a nonzero maximum, min(max, available) timestamps are copied and counted, for example 4
  // of 10; with zero, nothing is copied but all 10 are counted so the caller can size a buffer.
  if (info->maxTimestamps != 0) {
    const uint64_t k = std::min(info->maxTimestamps, available);
    if (info->timestamps != nullptr) {
      std::copy_n(state.request.timestamps.begin(), k, info->timestamps);
    }
    if (info->timestampCountOut != nullptr) *info->timestampCountOut = k;
  } else if (info->timestampCountOut != nullptr) {
    *info->timestampCountOut = available;
  }
}

}  // namespace

void FetchFifo::fetch(RetrieveState& state, int32_t timeoutMs, const uint8_t** data, uint64_t* bytes,
                      RetrieveInfo* info, uint32_t* bytesPerValue) {
  *bytes = 0;
  // Padding is added only when this acquisition reaches the request's end: with byteCount 1000,
  // 900 delivered, 100 left, depth 4096 and padding 24, c is 100, d is 24 and 124 bytes are asked
  // for.
  const uint64_t c = std::min(grantedDepth_, state.bytesLeftInChunk);
  const uint64_t d =
      c + state.bytesDelivered >= state.request.byteCount ? static_cast<uint32_t>(state.request.paddingBytes) : 0;
  const uint32_t timeout = fifoTimeout(timeoutMs);
  tStatus status;
  unsigned char* first = nullptr;
  size_t got = 0;
  size_t remaining = 0;
  fifo_->acquireReadElements(&first, c + d, timeout, &got, &remaining, status);
  // Counted before the status is raised, so elements handed out by a failing call are still
  // released later.
  heldElements_ += got;
  raiseIfFailed(status);
  *data = first;
  uint64_t delivered = c;
  // A full acquisition holds the padding; fewer than c bytes delivers only what came and holds no
  // padding; between c and c+d, a second acquisition takes the rest of the padding.
  if (got == c + d) {
    heldPaddingBytes_ = d;
  } else if (got < c) {
    heldPaddingBytes_ = 0;
    delivered = got;
  } else {
    unsigned char* scratch = nullptr;
    size_t more = 0;
    fifo_->acquireReadElements(&scratch, c + d - got, timeout, &more, &remaining, status);
    heldElements_ += more;
    raiseIfFailed(status);
    heldPaddingBytes_ = d;
  }
  // The state advances by data bytes only; padding never counts as delivered.
  state.bytesLeftInChunk -= delivered;
  state.bytesDelivered += delivered;
  fillInfo(state, traits_, info);
  *bytesPerValue = traits_.fetchBytesPerValue;
  *bytes = delivered;
}

namespace {

// Takes the padding off the length of the region behind *reference, so that
// the record region handed to the host holds the request's data alone. The
// extra reference taken for the data block is given back in every case.
// When the run-time refuses that reference, the region's own reference is
// given back here and the caller's variable cleared, so that it is released
// once and never again by the caller.
void trimQubaPadding(uint32_t* reference, uint64_t padding) {
  // Both run-time functions are checked before either is called.
  if (Quba_AddRef == nullptr || Quba_ReleaseRef == nullptr) {
    // A host without the run-time's functions cannot hold a region.
    VQMRECACQ_RAISE(kQubaFile, vqerr::vqapalerr_softwareFaultAPALInternalUseOnly, kSoftwareFault, nullptr);
  }
  void* block = nullptr;
  const int32_t result = Quba_AddRef(*reference, &block);
  if (result != 0) {
    (void)Quba_ReleaseRef(*reference);
    *reference = 0;
    // A result of 2 is raised as memory-full and every other nonzero result as a software fault.
    if (result == 2) {
      VQMRECACQ_RAISE(kQubaFile, vqerr::vqapalerr_memoryFull, "nVQAPALS100_tStatus_kMemoryFull", nullptr);
    }
    VQMRECACQ_RAISE(kQubaFile, vqerr::vqapalerr_softwareFaultAPALInternalUseOnly, kSoftwareFault, nullptr);
  }
  if (block == nullptr) {
    (void)Quba_ReleaseRef(*reference);  // the extra one; the region's stays with the caller
    VQMRECACQ_RAISE(kQubaFile, vqerr::vqapalerr_softwareFaultAPALInternalUseOnly, kSoftwareFault, nullptr);
  }
  auto* lengthField = static_cast<unsigned char*>(block) + kQubaLengthOffset;
  uint64_t length = 0;
  // memcpy reads and writes the length field without assuming its alignment.
  std::memcpy(&length, lengthField, sizeof length);
  // A region acquired as 1024 data bytes plus 24 padding reads 1048 here and is left recording
  // 1024.
  length -= padding;
  std::memcpy(lengthField, &length, sizeof length);
  (void)Quba_ReleaseRef(*reference);
}

}  // namespace

// The whole request as one region, held by a reference of the graphical
// run-time that the caller keeps; the padding is acquired with the data and
// then cut off the region's length.
void FetchFifo::fetchQuba(RetrieveState& state, int32_t timeoutMs, uint32_t* qubaReference, uint64_t* bytes,
                          uint64_t regionArgument, RetrieveInfo* info, int32_t* bytesPerValue) {
  // Only a chunk spanning the whole request is accepted, since the region is taken in one
  // acquisition.
  if (state.bytesLeftInChunk != state.request.byteCount) {
    VQMRECACQ_RAISE(kFifoFile, vqerr::vqapalerr_softwareFaultAPALInternalUseOnly, kSoftwareFault,
                    "QUBA fetch should always return the whole Record Request");
  }
  const uint64_t length = state.bytesLeftInChunk;
  const uint64_t padding = state.request.paddingBytes;
  tStatus status;
  size_t got = 0;
  // heldElements_ is not changed here, so releaseElements never covers these bytes.
  fifo_->acquireReadRegion(qubaReference, length + padding, fifoTimeout(timeoutMs), &got, regionArgument, status);
  raiseIfFailed(status);
  if (got < length + padding) {
    VQMRECACQ_RAISE(kFifoFile, vqerr::vqapalerr_softwareFaultAPALInternalUseOnly, kSoftwareFault, nullptr);
  }
  // An empty request may come back with reference 0; a non-empty one may not.
  if (length + padding != 0 && *qubaReference == 0) {
    VQMRECACQ_RAISE(kFifoFile, vqerr::vqapalerr_softwareFaultAPALInternalUseOnly, kSoftwareFault,
                    "FPX returned an invalid QUBA");
  }
  if (padding != 0) {
    trimQubaPadding(qubaReference, padding);
  }
  *bytes = length;
  // Marking the chunk empty lets advanceRetrieve complete the request in this one call.
  state.bytesLeftInChunk = 0;
  RetrieveState reported = state;
  // Zeroed in a copy so the reported first sample is the request's own first sample.
  reported.samplesRetrieved = 0;
  fillInfo(reported, traits_, info);
  *bytesPerValue = static_cast<int32_t>(traits_.fetchBytesPerValue);
}

void FetchFifo::releaseElements(uint64_t count, bool withPadding) {
  // Zero is a no-op even when nothing is held.
  if (count == 0) return;
  if (count > heldElements_) {
    VQMRECACQ_RAISE(kFifoFile, vqerr::vqapalerr_softwareFaultAPALInternalUseOnly, kSoftwareFault,
                    "all elements in this recordRequest have already been released. Calling release on more "
                    "elements is bad!",
                    "vqmrecacq");
  }
  // Once the release reaches the end of the held data, the padding goes too: with 124 held, 24 of
  // them padding, a count of 100 releases all 124, while 60 releases 60 and keeps the padding
  // held.
  if (withPadding && count >= heldElements_ - heldPaddingBytes_) {
    heldPaddingBytes_ = 0;
    count = heldElements_;
  }
  tStatus status;
  fifo_->releaseElements(count, status);
  raiseIfFailed(status);
  // Lowered only after the FIFO accepted the release.
  heldElements_ -= count;
}

void FetchFifo::drainFetchFifo() {
  // Held elements go back first so the reads below see what follows them.
  if (heldElements_ != 0) releaseElements(heldElements_, true);
  tStatus status;
  size_t available = 0;
  // A zero-length read with time-out 0 only reports how many elements are waiting.
  fifo_->read(nullptr, 0, 0, &available, status);
  raiseIfFailed(status);
  if (available == 0) return;
  // The buffer is kept between drains and only grows; its contents are discarded.
  elementBuffer_.resize(available);
  size_t remaining = 0;
  fifo_->read(elementBuffer_.data(), available, 0, &remaining, status);
  raiseIfFailed(status);
  // Elements that arrived after the count raise here instead of being drained again.
  if (remaining != 0) {
    VQMRECACQ_RAISE(kFifoFile, vqerr::vqapalerr_softwareFaultAPALInternalUseOnly, kSoftwareFault,
                    "fetch fifo should now be empty");
  }
}

}  // namespace vqmrecacq
