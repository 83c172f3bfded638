#include "routing/vqarkra/ARKRoutingAdaptorSession.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "routing/vqarkra/RouteRequest.h"
#include "status/errors/Exception.h"
#include "status/errors/jsontext.h"
#include "vq8217hal_routingadaptor.h"

namespace vqark {

namespace {

std::atomic<uint32_t> gTerminalPathCapacity{32};

// The most entries taken from a count the kernel reports (route results,
// conflicts, terminal path ids). Counts up to it are followed as reported,
// entries the kernel did not write being zero; a count beyond it would make
// an allocation without bound from one word of the kernel's answer.
constexpr uint32_t kLargestReportedCount = 1u << 16;

char* growTextBuffer(char* cursor, void* context) noexcept;

// A JSON answer: starts as "[]" in 256 bytes and doubles whenever a writer
// needs more room. The writers are told where the buffer ends, so that an
// insert costs the move of the text's tail only, not a walk over the free
// room: a long answer is written in time linear in its length.
class TextBuffer {
 public:
  TextBuffer() : bytes_(256) { cursor_ = jsontext::initBuffer(bytes_.data(), bytes_.size(), "[]"); }

  jsontext::Grower grower() noexcept { return {&growTextBuffer, this, &lastByte}; }
  char*& cursor() noexcept { return cursor_; }
  const char* data() const noexcept { return bytes_.data(); }
  size_t size() const noexcept { return bytes_.size(); }

  // A writer that found no room (and no memory to grow) leaves a null cursor.
  void check() const {
    if (cursor_ == nullptr) throw std::bad_alloc();
  }

  static const char* lastByte(const void* context) noexcept {
    const auto* self = static_cast<const TextBuffer*>(context);
    return self->bytes_.data() + self->bytes_.size() - 1;
  }

 private:
  friend char* growTextBuffer(char* cursor, void* context) noexcept;

  std::vector<char> bytes_;
  char* cursor_ = nullptr;
};

// The grow function of a text buffer (the context): doubles it, keeping the
// text, and returns the cursor's position in the new buffer; null when there
// is no memory for it.
char* growTextBuffer(char* cursor, void* context) noexcept {
  auto* text = static_cast<TextBuffer*>(context);
  const size_t offset = static_cast<size_t>(cursor - text->bytes_.data());
  try {
    std::vector<char> bigger(text->bytes_.size() * 2);
    if (jsontext::initBuffer(bigger.data(), bigger.size(), text->bytes_.data()) == nullptr) return nullptr;
    text->bytes_.swap(bigger);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return text->bytes_.data() + offset;
}

// The reservation conflicts as a JSON array, one {"sessionId", "ticket"}
// object per record in array order.
void writeReservationConflicts(const std::vector<ReservationConflict>& conflicts, TextBuffer& text) {
  const jsontext::Grower grower = text.grower();
  char*& cursor = text.cursor();
  for (const ReservationConflict& conflict : conflicts) {
    cursor = jsontext::addObject(cursor, nullptr, grower);
    cursor = jsontext::addUInt64(cursor, "sessionId", conflict.sessionId, grower);
    cursor = jsontext::addUInt32(cursor, "ticket", conflict.ticket, grower);
    cursor = jsontext::leaveObject(cursor);
  }
  text.check();
}

// Raises a failed request's status.
void raise(const nVQAPALS100::tStatus& status) { vqerr::throwIfFailed(status); }

// Raises the status of a call of the plug-in's own entry points when it
// holds an error, with its code and text.
void raise(vqerr::Status& status) {
  if (status.isError()) {
    vqerr::Exception error;
    error.status.mergeMove(status);
    throw error;
  }
}

// The session's terminals as a host sees them: walked with the plug-in's own
// entry points, each call with a status of its own, whose error is raised.
class EntryPointTerminals final : public TerminalDirectory {
 public:
  explicit EntryPointTerminals(ARKRoutingAdaptorSession& session) noexcept : session_(&session) {}

 private:
  // The walk's iterator, destroyed however the walk ends.
  struct Walk {
    void* iterator = nullptr;
    Walk() = default;
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
    ~Walk() { vqroco_ra_vq8217hal_TerminalIterator_destroy(iterator); }
  };

  void list(std::vector<Terminal>& terminals) override {
    Walk walk;
    {
      vqerr::Status status;
      walk.iterator = vqroco_ra_vq8217hal_getAllTerminals(session_, status.record());
      raise(status);
    }
    while (!vqroco_ra_vq8217hal_TerminalIterator_isEnd(walk.iterator)) {
      Terminal terminal{};
      {
        vqerr::Status status;
        terminal.name = vqroco_ra_vq8217hal_TerminalIterator_getStringAttribute(walk.iterator, "name", status.record());
        raise(status);
      }
      {
        vqerr::Status status;
        terminal.id = vqroco_ra_vq8217hal_TerminalIterator_getU32Attribute(walk.iterator, "id", status.record());
        raise(status);
      }
      if (terminal.name == nullptr) terminal.name = "";
      terminals.push_back(terminal);
      vqerr::Status status;
      vqroco_ra_vq8217hal_TerminalIterator_next(walk.iterator, status.record());
      raise(status);
    }
  }

  // The host's handle of the session is its address.
  void* session_;
};

}  // namespace

uint32_t terminalPathCapacity() noexcept { return gTerminalPathCapacity.load(std::memory_order_relaxed); }

ARKRoutingAdaptorSession::ARKRoutingAdaptorSession(const char* devicePath, vqroco::ReallocateFunction reallocate,
                                                   tDemotionNotification::tDemotionFunction demotionFunction,
                                                   void* demotionContext)
    : reallocate_(reallocate) {
  nVQAPALS100::tStatus status;
  reader_ = std::make_unique<sdihal::nVQAPAL000::tThreadedIONotificationReader>(0, status);
  reader_->start(&onIONotification, "vq8217hal", status);
  raise(status);

  demotion_.demotionFunction = demotionFunction;
  demotion_.demotionContext = demotionContext;

  // The path is read here, when the device file is opened: no path, or one
  // longer than the session keeps, is refused.
  if (devicePath == nullptr || std::strlen(devicePath) > kDevicePathCapacity) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  proxy_.open(devicePath, status);
  raise(status);

  char name[128] = {};
  proxy_.getTopographyName(name, sizeof name, status);
  raise(status);
  name[sizeof name - 1] = '\0';
  topography_ = &findTopographyInfo(name);

  demotion_.registerWithDriver(*reader_, proxy_, kDemotionCookie, status);
  raise(status);
}

ARKRoutingAdaptorSession::~ARKRoutingAdaptorSession() {
  demotion_.unregisterFromDriver();
  proxy_.close();
  if (reader_ != nullptr && reader_->isReaderThread()) {
    // Destroyed from the host's demotion function: the thread cannot wait
    // for itself; it ends after that function returns and frees the reader.
    reader_->abandonToThread(std::move(reader_));
  } else {
    reader_.reset();
  }
}

void ARKRoutingAdaptorSession::handOver(void** out, const char* text, size_t size, bool memoryFullConstant) const {
  // No place for the answer, or no function to make one: nothing is written.
  if (out == nullptr || reallocate_ == nullptr) VQERR_THROW(vqapalerr_invalidParameter);
  void* buffer = reallocate_(*out, size);
  if (buffer == nullptr) {
    if (memoryFullConstant) VQERR_THROW(vqapalerr_memoryFull);
    VQERR_THROW_CODE(vqerr::vqapalerr_memoryFull, "nVQAPALS100::tStatus::kMemoryFull");
  }
  *out = buffer;
  std::memcpy(buffer, text, size);
}

void ARKRoutingAdaptorSession::getHandledConstraints(void** out) {
  // Every want of memory in this call is reported under its own constant,
  // the answer's buffer as well as the host's.
  std::optional<TextBuffer> text;
  try {
    text.emplace();
    for (const vqroco::Constraint& entry : vqroco::kConstraintTable) {
      text->cursor() = jsontext::addString(text->cursor(), nullptr, entry.name, text->grower());
    }
    text->check();
  } catch (const std::bad_alloc&) {
    VQERR_THROW(vqapalerr_memoryFull);
  }
  handOver(out, text->data(), text->size(), true);
}

uint32_t ARKRoutingAdaptorSession::calculateRoute(const char* seedsText, const char* destinationsText,
                                                  const char* modifiersText, void** out) {
  // Each text is refused when missing as it comes to be read, so that a fault
  // of a text read before it is the one reported.
  EntryPointTerminals terminals(*this);
  if (seedsText == nullptr) VQERR_THROW(vqapalerr_invalidParameter);
  std::vector<RouteSeed> seeds = vqroco::parseSeeds(terminals, seedsText);
  if (destinationsText == nullptr) VQERR_THROW(vqapalerr_invalidParameter);
  std::vector<uint32_t> destinations = vqroco::parseDestinations(terminals, destinationsText);
  if (modifiersText == nullptr) VQERR_THROW(vqapalerr_invalidParameter);
  vqroco::RouteModifiers modifiers;
  vqroco::parseModifiers(modifiersText, modifiers);
  if (seeds.empty() || destinations.empty() || modifiers.unhandledRequired) {
    handOver(out, "[]", 3);
    return 0;
  }
  std::vector<RouteResult> results(2 * destinations.size());
  const auto capacity = static_cast<uint32_t>(results.size());
  uint32_t written = capacity;
  nVQAPALS100::tStatus status;
  const uint32_t result = proxy_.calculateRoute(sessionId(), seeds.data(), static_cast<uint32_t>(seeds.size()),
                                                destinations.data(), static_cast<uint32_t>(destinations.size()),
                                                modifiers.flags, results.data(), &written, status);
  // A failed request leaves "[]" with the host before its failure goes on
  // (an answer that cannot be handed over is the failure reported). With no
  // place or no function for it, the request's failure is what is reported,
  // and nothing is written.
  if (status.isError()) {
    if (hasAnswerPlace(out)) handOver(out, "[]", 3);
    raise(status);
  }
  // The list has as many entries as the kernel reported; those it did not
  // write are zero.
  results.resize(std::min(written, std::max(capacity, kLargestReportedCount)));

  TextBuffer text;
  const jsontext::Grower grower = text.grower();
  char*& cursor = text.cursor();
  for (const RouteResult& route : results) {
    cursor = jsontext::addObject(cursor, nullptr, grower);
    cursor = jsontext::addUInt32(cursor, "ticket", route.ticket, grower);
    cursor = jsontext::addString(cursor, "destination", terminals.nameOf(route.destinationId), grower);
    cursor = jsontext::addUInt32(cursor, "cost", route.cost, grower);
    cursor = jsontext::addUInt32(cursor, "indexOfStartingSeed", route.indexOfStartingSeed, grower);
    cursor = jsontext::addObject(cursor, "constraints", grower);
    if (route.inversionNeeded != 0) cursor = jsontext::addBool(cursor, "inversionNeeded", true, grower);
    cursor = jsontext::leaveObject(jsontext::leaveObject(cursor));
  }
  text.check();
  handOver(out, text.data(), text.size());
  return result;
}

void ARKRoutingAdaptorSession::reserveRoute(uint32_t ticket, void** out) {
  std::vector<ReservationConflict> conflicts(kConflictCapacity);
  uint32_t count = kConflictCapacity;
  nVQAPALS100::tStatus status;
  proxy_.reserveRoute(ticket, conflicts.data(), &count, status);
  if (status.code == kReservationConflict) {
    // As many conflicts as the kernel counted, which may be more than it had
    // room for: those it did not write are listed as zero.
    conflicts.resize(std::min(count, kLargestReportedCount));
    TextBuffer text;
    writeReservationConflicts(conflicts, text);
    // The conflicts are handed over where there is a place and a function
    // for them; without, only the hand-over is left out: the conflict is what
    // is reported, and nothing is written.
    if (hasAnswerPlace(out)) handOver(out, text.data(), text.size());
  }
  raise(status);
}

#define VQARK_TICKET_REQUEST(operation)                          \
  void ARKRoutingAdaptorSession::operation(uint32_t ticket) {    \
    nVQAPALS100::tStatus status;                                 \
    proxy_.operation(ticket, status);                            \
    raise(status);                                               \
  }
VQARK_TICKET_REQUEST(programRoute)
VQARK_TICKET_REQUEST(unprogramRoute)
VQARK_TICKET_REQUEST(unreserveRoute)
VQARK_TICKET_REQUEST(destroyRoute)
#undef VQARK_TICKET_REQUEST

void ARKRoutingAdaptorSession::getRouteTerminalPath(uint32_t ticket, void** out) {
  uint32_t capacity = terminalPathCapacity();
  std::vector<uint32_t> ids(capacity);
  uint32_t count = capacity;
  nVQAPALS100::tStatus status;
  proxy_.getRouteTerminalPath(ticket, ids.data(), &count, status);
  // Too small: once more with room for the reported number, which later
  // requests start with too.
  if (status.code == vqerr::vqapalerr_bufferTooSmall && count <= kLargestReportedCount) {
    capacity = count;
    ids.resize(capacity);
    uint32_t known = gTerminalPathCapacity.load(std::memory_order_relaxed);
    while (capacity > known && !gTerminalPathCapacity.compare_exchange_weak(known, capacity)) {
    }
    status = nVQAPALS100::tStatus();
    proxy_.getRouteTerminalPath(ticket, ids.data(), &count, status);
  }
  raise(status);
  ids.resize(std::min(count, kLargestReportedCount));

  EntryPointTerminals terminals(*this);
  TextBuffer text;
  for (const uint32_t id : ids) {
    text.cursor() = jsontext::addString(text.cursor(), nullptr, terminals.nameOf(id), text.grower());
  }
  text.check();
  handOver(out, text.data(), text.size());
}

vqroco::TerminalIteratorInterface* ARKRoutingAdaptorSession::getAllTerminals() {
  return new ARKTerminalIterator(*topography_, weak_from_this());
}

uint32_t ARKRoutingAdaptorSession::calculateResetTerminal(vqroco::TerminalIteratorInterface& iterator,
                                                          const char* resetKind) {
  auto* terminals = dynamic_cast<ARKTerminalIterator*>(&iterator);
  if (terminals == nullptr) VQERR_THROW(vqapalerr_invalidParameter);
  const uint32_t kind = resetKindFromText(resetKind);
  const uint32_t terminalId = terminals->current().id;
  nVQAPALS100::tStatus status;
  const uint32_t result = proxy_.calculateResetTerminal(sessionId(), terminalId, kind, status);
  raise(status);
  return result;
}

void ARKRoutingAdaptorSession::resetTerminal(uint32_t terminalId, uint32_t resetKind,
                                             nVQAPALS100::tStatus& status) {
  proxy_.resetTerminal(terminalId, resetKind, status);
}

void ARKRoutingAdaptorSession::onIONotification(uint32_t kind, sdihal::nVQAPAL000::tIONotification* target,
                                                const void* /*payload*/, uint32_t /*length*/,
                                                const nVQAPALS100::tStatus& status) noexcept {
  if (status.isError() || kind != static_cast<uint32_t>(sdihal::nVQAPAL000::kIONotificationKindFirst)) return;
  // Only a demotion message's context is used as the object, and for that
  // kind the reader hands out only objects registered with it right now.
  auto* demotion = dynamic_cast<tDemotionNotification*>(target);
  if (demotion == nullptr || demotion->demotionFunction == nullptr) return;
  // The host may write into its status; the text is released here and has no
  // further effect. The notification is not touched after the call: the host
  // may destroy the session from within it.
  vqerr::Status hostStatus;
  demotion->demotionFunction(demotion->demotionContext, kDemotionReason, hostStatus.record());
}

}  // namespace vqark
