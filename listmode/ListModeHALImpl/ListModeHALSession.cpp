/*
 * Keeps configuration lists as list words by ticket and drives one module through its kernel proxy
 * and its list FIFO. A list starts empty and is filled either by commit snooping (start, the event
 * and trigger calls, stop) or by debugSetConfigurationList. deployList then copies it into the
 * FIFO, and initiate replays it. At most one ticket is snooped and at most one list is deployed,
 * each tracked by a flag and ticket pair. Every operation that reaches the proxy or the FIFO first
 * checks the present trait.
 */
#include "listmode/ListModeHALImpl/ListModeHALSession.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

#include "listmode/ListModeHALImpl/ListModeErrors.h"
#include "proxies/iInterfaceProxy_listmode.h"
#include "status/errors/Exception.h"

namespace listmodehal {

namespace {

// FIFO properties the list FIFO needs set to 1 before first use.
constexpr uint32_t kListFifoPropertyI32 = 7;
constexpr uint32_t kListFifoPropertyU32 = 2;

// One kernel request or FIFO operation with a fresh status; an error is
// thrown (unless an exception is already on its way), a warning is dropped.
template <class Call>
auto checked(Call&& call) {
  nVQAPALS100::tStatus status;
  // The void branch only checks the status; the other returns the call's result, which is reached
  // only when throwIfFailed did not throw.
  if constexpr (std::is_void_v<std::invoke_result_t<Call, nVQAPALS100::tStatus&>>) {
    std::forward<Call>(call)(status);
    vqerr::throwIfFailed(status);
  } else {
    auto result = std::forward<Call>(call)(status);
    vqerr::throwIfFailed(status);
    return result;
  }
}

}  // namespace

ListModeHALSession::ListModeHALSession(std::shared_ptr<sdihal::iInterfaceProxy_listmode>& proxy,
                                       std::unique_ptr<vqisl::Fifo<unsigned long>>& fifo)
    : proxy_(std::move(proxy)), fifo_(std::move(fifo)) {
  sdihal::ListModeTraits traits{};
  checked([&](auto& status) { proxy_->getTraits(&traits, status); });
  // The traits arrive as raw bytes: the first 8 hold the limit and the 4 from offset 8 hold the
  // present flag. memcpy reads them regardless of the byte array's alignment.
  std::memcpy(&traitsLimit_, traits.bytes, sizeof traitsLimit_);
  std::memcpy(&traitsPresent_, traits.bytes + 8, sizeof traitsPresent_);
  // proxy_ and fifo_ were already moved in the initializer list, so if any request here throws,
  // the caller's pointers are empty anyway and the built members are destroyed.
  checked([&](auto& status) { fifo_->setPropertyI32(kListFifoPropertyI32, 1, status); });
  checked([&](auto& status) { fifo_->setPropertyU32(kListFifoPropertyU32, 1, status); });
}

ListModeHALSession::~ListModeHALSession() = default;

// ---- checks

void ListModeHALSession::verifyIsPresent() const {
  // A default-built session keeps traitsPresent_ at 0, so this refusal keeps its null proxy_ and
  // fifo_ from being used.
  if (traitsPresent_ == 0) {
    VQ_LISTMODE_REFUSE(kErrorFpgaResourceNotFound, "SDISharedErrors::kErrorFpgaResourceNotFound",
                       "_verifyIsPresent", "list mode subsystem is not present!");
  }
}

std::vector<uint64_t>& ListModeHALSession::listData(uint32_t ticket) {
  const auto found = lists_.find(ticket);
  if (found == lists_.end()) {
    VQ_LISTMODE_REFUSE(vqerr::vqapalerr_resourceNotFound, "vqapalerr_resourceNotFound", "_getListData",
                       "Specified list does not exist.");
  }
  return found->second;
}

void ListModeHALSession::verifyTicketIsActive(uint32_t ticket) const {
  if (!isSnooping_ || activeTicket_ != ticket) {
    VQ_LISTMODE_REFUSE(vqerr::vqapalerr_invalidParameter, "vqapalerr_invalidParameter", "_verifyTicketIsActive",
                       "This ticket is not currently active!");
  }
}

// The order decides the reported error: an absent module comes first, then an unknown ticket
// (resourceNotFound), then a known ticket that is not being snooped (invalidParameter).
void ListModeHALSession::verifySnooped(uint32_t ticket) {
  verifyIsPresent();
  listData(ticket);
  verifyTicketIsActive(ticket);
}

uint32_t ListModeHALSession::nextUniqueTicket() const {
  // Starts after the highest ticket, so tickets {0, 1, 5} give 6. After UINT32_MAX the addition
  // wraps to 0 and the loop walks up to the first free value. The 64-bit counter lets it try all
  // 2^32 values once each.
  uint32_t candidate = lists_.empty() ? 0 : lists_.rbegin()->first + 1;  // wraps to 0
  for (uint64_t tried = 0; tried <= UINT32_MAX; ++tried, ++candidate) {
    if (lists_.count(candidate) == 0) {
      return candidate;
    }
  }
  VQ_LISTMODE_REFUSE(kErrorMaxNumOfListsExceeded, "vqmxl::kErrorMaxNumOfListsExceeded", "_getNextUniqueTicket",
                     "Not a unique list token.");
}

// ---- the list engine

void ListModeHALSession::initiate() {
  verifyIsPresent();
  if (!isDeployed_) {
    VQ_LISTMODE_REFUSE(kErrorEmptyList, "vqmxl::kErrorEmptyList", "initiate", "No list deployed!");
  }
  // lists_.at finds the ticket here, because deleting the deployed ticket clears isDeployed_.
  const size_t count = lists_.at(deployedTicket_).size();
  checked([&](auto& status) { fifo_->restart(status); });
  // The words are still in the FIFO's host buffer, whose depth is the list's
  // length: acquiring and releasing all of them hands them to the FPGA again.
  unsigned long* elements = nullptr;
  size_t acquired = 0;
  size_t remaining = 0;
  checked([&](auto& status) { fifo_->acquireWriteElements(&elements, count, 0, &acquired, &remaining, status); });
  // The elements are released before the check, so even a short acquisition does not leave
  // elements held.
  checked([&](auto& status) { fifo_->releaseElements(acquired, status); });
  if (acquired != count || remaining != 0) {
    VQ_LISTMODE_REFUSE(vqerr::vqapalerr_softwareFaultAPALInternalUseOnly,
                       "vqapalerr_softwareFaultAPALInternalUseOnly", "initiate", "Could not acquire all elements!");
  }
  // The driver's engine starts only after the FIFO holds the whole list again.
  checked([&](auto& status) { proxy_->initiate(status); });
}

void ListModeHALSession::abort() {
  verifyIsPresent();
  // The engine is stopped before its FIFO; if the abort request throws, the FIFO is not stopped.
  checked([&](auto& status) { proxy_->abort(status); });
  checked([&](auto& status) { fifo_->stop(status); });
}

uint64_t ListModeHALSession::readStepInProgress() {
  verifyIsPresent();
  return checked([&](auto& status) { return proxy_->readStepInProgress(status); });
}

uint64_t ListModeHALSession::readIterationInProgress() {
  verifyIsPresent();
  return checked([&](auto& status) { return proxy_->readIterationInProgress(status); });
}

bool ListModeHALSession::readListIsDone() {
  verifyIsPresent();
  // Any nonzero driver answer counts as true.
  return checked([&](auto& status) { return proxy_->readListIsDone(status); }) != 0;
}

bool ListModeHALSession::readIsFifoUnderflow() {
  verifyIsPresent();
  return checked([&](auto& status) { return proxy_->readIsFifoUnderflow(status); }) != 0;
}

void ListModeHALSession::readDeviceStatus(uint32_t* word, uint64_t* first, uint64_t* second) {
  verifyIsPresent();
  checked([&](auto& status) { proxy_->readDeviceStatus(reinterpret_cast<int32_t*>(word), first, second, status); });
}

// ---- the list compiler

uint32_t ListModeHALSession::createConfigurationList() {
  verifyIsPresent();
  const uint32_t ticket = nextUniqueTicket();
  // operator[] inserts an empty list, which deployList refuses until snooping or
  // debugSetConfigurationList fills it.
  lists_[ticket];
  return ticket;
}

void ListModeHALSession::startCommitSnooping(uint32_t ticket) {
  verifyIsPresent();
  listData(ticket);
  // Only one ticket can be snooped at a time, whichever ticket it is; the ticket's existence is
  // checked before this.
  if (isSnooping_) {
    VQ_LISTMODE_REFUSE(vqerr::vqapalerr_invalidParameter, "vqapalerr_invalidParameter", "startCommitSnooping",
                       "A ticket is already active!");
  }
  // The flags are set only after the driver accepted the start, so a failed start leaves the
  // session not snooping.
  checked([&](auto& status) { proxy_->startCommitSnooping(status); });
  isSnooping_ = true;
  activeTicket_ = ticket;
}

void ListModeHALSession::generateListEvent(uint32_t ticket, bool flag) {
  verifySnooped(ticket);
  // The bool goes to the driver as 1 or 0; the two trigger requests below do the same.
  checked([&](auto& status) { proxy_->generateListEvent(flag ? 1 : 0, status); });
}

void ListModeHALSession::waitForListTrigger(uint32_t ticket, bool flag) {
  verifySnooped(ticket);
  checked([&](auto& status) { proxy_->waitForListTrigger(flag ? 1 : 0, status); });
}

void ListModeHALSession::readyForListTrigger(uint32_t ticket, bool flag) {
  verifySnooped(ticket);
  checked([&](auto& status) { proxy_->readyForListTrigger(flag ? 1 : 0, status); });
}

void ListModeHALSession::setListStepUnderCompile(uint32_t ticket, uint64_t step) {
  verifySnooped(ticket);
  checked([&](auto& status) { proxy_->setListStepUnderCompile(step, status); });
}

void ListModeHALSession::stopCommitSnooping(uint32_t ticket) {
  verifyIsPresent();
  std::vector<uint64_t>& list = listData(ticket);
  verifyTicketIsActive(ticket);
  checked([&](auto& status) { proxy_->stopCommitSnooping(status); });
  // The snooping is over once the driver stopped, also when the words
  // cannot be read or held.
  isSnooping_ = false;
  const auto count =
      static_cast<uint32_t>(checked([&](auto& status) { return proxy_->getSnoopedWordCount(status); }));
  // The list takes the driver's count (earlier words kept up to it, new ones
  // 0) and the driver writes the words into it; a words request that fails
  // leaves it at that count.
  list.resize(count);
  if (count > 0) {
    checked([&](auto& status) { proxy_->readSnoopedWords(list.data(), count, status); });
  }
}

void ListModeHALSession::deployList(uint32_t ticket) {
  verifyIsPresent();
  const std::vector<uint64_t>& list = listData(ticket);
  // An empty list is refused before the FIFO is touched, so the FIFO and the earlier deployment
  // stay as they were.
  if (list.empty()) {
    VQ_LISTMODE_REFUSE(kErrorEmptyList, "vqmxl::kErrorEmptyList", "deployList",
                       "Attempting to deploy an empty list!");
  }
  checked([&](auto& status) { fifo_->stop(status); });
  size_t actualDepth = 0;
  // The FIFO's depth must equal the list's length exactly; initiate relies on that depth to hand
  // the same words to the FPGA again.
  checked([&](auto& status) { fifo_->configure(list.size(), &actualDepth, status); });
  if (actualDepth != list.size()) {
    VQ_LISTMODE_REFUSE(vqerr::vqapalerr_softwareFaultAPALInternalUseOnly,
                       "vqapalerr_softwareFaultAPALInternalUseOnly", "deployList",
                       "actualFifoDepth != requested size .. not supported!");
  }
  size_t remaining = 0;
  checked([&](auto& status) {
    fifo_->write(reinterpret_cast<const unsigned long*>(list.data()), list.size(), 0, &remaining, status);
  });
  // The ticket is recorded only after the words were written.
  isDeployed_ = true;
  deployedTicket_ = ticket;
}

void ListModeHALSession::commit() {
  verifyIsPresent();
  checked([&](auto& status) { proxy_->commit(status); });
}

void ListModeHALSession::deployListSettings(const ListSettings& settings) {
  verifyIsPresent();
  sdihal::ListSettings record{};
  // Both records have the same byte size, so the copy takes every byte and no more.
  static_assert(sizeof record.bytes == sizeof settings.bytes);
  std::memcpy(record.bytes, settings.bytes, sizeof record.bytes);
  checked([&](auto& status) { proxy_->deployListSettings(record, status); });
}

void ListModeHALSession::deleteConfigurationList(uint32_t ticket) {
  verifyIsPresent();
  listData(ticket);
  // The snooped ticket cannot be deleted. Deleting the deployed ticket clears the deployment, so
  // initiate refuses until another list is deployed.
  if (isSnooping_ && activeTicket_ == ticket) {
    VQ_LISTMODE_REFUSE(vqerr::vqapalerr_resourceBusy, "vqapalerr_resourceBusy", "deleteConfigurationList",
                       "Cannot delete ticket as it is currently being snooped!");
  }
  lists_.erase(ticket);
  if (isDeployed_ && deployedTicket_ == ticket) {
    isDeployed_ = false;
  }
}

void ListModeHALSession::debugGetConfigurationList(uint32_t ticket, uint64_t* words, uint64_t* count) {
  verifyIsPresent();
  deliverList(listData(ticket), words, count);
}

void ListModeHALSession::debugSetConfigurationList(uint32_t ticket, const uint64_t* words, uint64_t count) {
  verifyIsPresent();
  std::vector<uint64_t>& list = listData(ticket);
  // The list is replaced by a copy of count words, and a count of 0 leaves it empty. No snooping
  // state is checked here.
  list.assign(words, words + count);
}

void ListModeHALSession::deployCompositeListModeScheme(const ListModeScheme* scheme) {
  // This runs without verifyIsPresent, so it answers the same in a session that is not present; an
  // accepted kind-0 scheme changes nothing.
  if (scheme == nullptr || scheme->kind != 0) {
    VQ_LISTMODE_REFUSE(vqerr::vqapalerr_featureUnsupported, "vqapalerr_featureUnsupported",
                       "deployCompositeListModeScheme", "Standalone list mode session only supports None scheme.");
  }
}

void deliverList(const std::vector<uint64_t>& list, uint64_t* words, uint64_t* count) {
  const uint64_t needed = list.size();
  // count is always read, so it must not be null. With a 3-word list, *count 2 gives *count 3 and
  // the refusal, while *count 5 copies 3 words and leaves *count at 5.
  if (words == nullptr || *count == 0) {
    *count = needed;
    return;
  }
  if (*count < needed) {
    *count = needed;
    VQ_LISTMODE_REFUSE(vqerr::vqapalerr_bufferTooSmall, "vqapalerr_bufferTooSmall", "debugGetConfigurationList",
                       "destination buffer too small for list data!");
  }
  std::copy(list.begin(), list.end(), words);
}

}  // namespace listmodehal
