/*
 * Asks the command control whether the device will take a download until it says yes or the
 * deadline passes. Between questions it busy-waits on the monotonic clock, starting at 0.1 ms and
 * doubling up to 1 ms.
 */
#include "wgen/vqwgen/download/ReadyPoller.h"

#include <algorithm>

#include "status/atut/Poller.h"
#include "status/errors/Exception.h"
#include "status/vqapal/tStatus.h"
#include "wgen/vqwgen/vqwgen_errors.h"

namespace vqwgen {

namespace {

constexpr uint64_t kFirstPauseNs = 100000;
constexpr uint64_t kLongestPauseNs = 1000000;

}  // namespace

void waitUntilReadyForDownload(CommandControlInterface& commands, uint64_t deadlineNs) {
  // One record for the whole wait: the command control asks nothing more
  // once it holds an error.
  nVQAPALS100::tStatus status;
  uint64_t pauseNs = kFirstPauseNs;
  for (;;) {
    // The time is read before the question, so a question asked at or after the deadline is the
    // last one; if that question answers ready, the call still returns.
    const bool last = atut::Poller::nowNs() >= deadlineNs;
    const bool ready = commands.isReadyForDownload(status) && !status.isError();
    if (ready) {
      return;
    }
    if (last) {
      break;
    }
    // Each pause is cut off at the deadline, so no pause runs past it.
    const uint64_t until = std::min(atut::Poller::nowNs() + pauseNs, deadlineNs);
    while (atut::Poller::nowNs() < until) {
    }
    pauseNs = std::min(pauseNs * 2, kLongestPauseNs);
  }
  status.setCode(vqwgen_errors::kErrorWriteWaveformTimeout, kEngineComponent, __FILE__, __LINE__);
  vqerr::throwIfFailed(status);
}

}  // namespace vqwgen
