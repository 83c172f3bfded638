/*
 * Wraps the route library, loaded when a RoCoSession is built, behind methods that find an entry,
 * call it with a fresh status record and throw a vqerr::Exception on failure. A load or look-up
 * failure is kept in loadStatus_ instead of being thrown by the constructor, and it surfaces when
 * a needed entry turns out to be missing. The main library session is created on the first route
 * operation. Device resets use a separate session, which initiateDeviceReset replaces.
 * DeviceTerminals owns one device's terminal container, and DeviceTerminalCursor walks through it.
 */
#include "routing/RoutingHALImpl/RoCoSession.h"

#include <dlfcn.h>

#include <exception>
#include <type_traits>

#include "status/errors/Exception.h"
#include "status/vqdynlib/vqdynlib.h"

namespace rocout {

namespace {

// Passes the status's own record for the library to fill in place; per RoCoApi.h, that record is
// laid out as vq8217hal_Status.
RoCoStatus* raw(vqerr::Status& status) noexcept { return status.record(); }

// After an entry that reports: a failure is thrown with the library's code
// and text, unless another exception is already on its way; a warning is
// dropped.
void convert(vqerr::Status& status) {
  // Throwing while another exception is already unwinding, as in a destructor during unwinding,
  // would end the program through std::terminate. In that case the failure is dropped instead.
  if (status.isError() && std::uncaught_exceptions() == 0) {
    vqerr::Exception error;
    error.status.mergeMove(status);
    throw error;
  }
}

// Calls an entry with a fresh status and converts it.
template <class Call>
auto reporting(Call&& call) {
  vqerr::Status status;
  // Void entries return nothing to keep, so the two call shapes are split at compile time.
  if constexpr (std::is_void_v<std::invoke_result_t<Call, RoCoStatus*>>) {
    call(raw(status));
    convert(status);
  } else {
    // The result is held across convert, so on a failure the throw discards it and the caller
    // never sees it.
    auto result = call(raw(status));
    convert(status);
    return result;
  }
}

}  // namespace

RoCoSessionInterface::~RoCoSessionInterface() = default;

RoCoSession::RoCoSession() {
  // A failed load leaves the handle null and the error in loadStatus_. loadRoCoLibEntries then
  // skips every look-up because the status already holds an error.
  library_.handle = vqdynlib_load(vqrocoapi::kLibraryName, RTLD_NOW | RTLD_GLOBAL, &loadStatus_);
  vqrocoapi::dynlib::loadRoCoLibEntries(library_.handle, library_.table, loadStatus_, "", "");
}

RoCoSession::~RoCoSession() {
  // Only sessions that were actually created are destroyed, and only when the destroy entry was
  // found. This way the destructor never calls through a null pointer and never throws.
  if (auto* destroy = lib_->entry_destroySession()) {
    if (mainSession_ != nullptr) {
      destroy(mainSession_);
    }
    if (resetSession_ != nullptr) {
      destroy(resetSession_);
    }
  }
}

void RoCoSession::checkLoaded() const {
  // loadStatus_ is merged rather than moved, since it is const here, so every later call throws
  // the same load failure again.
  if (loadStatus_.isError()) {
    vqerr::Exception error;
    error.status.merge(loadStatus_);
    throw error;
  }
}

// Entry is a pointer to one of RoCoLib's entry_<name> accessors. A null entry throws the load or
// look-up failure kept in loadStatus_, or vqapalerr_invalidParameter when loadStatus_ holds none.
template <auto Entry>
auto RoCoSession::entry() const {
  auto* pointer = (lib_->*Entry)();
  if (pointer == nullptr) {
    checkLoaded();
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  return pointer;
}

using vqrocoapi::dynlib::RoCoLib;

void* RoCoSession::createSession() {
  checkLoaded();
  auto* create = entry<&RoCoLib::entry_createSession>();
  return reporting([&](RoCoStatus* status) { return create(status); });
}

void* RoCoSession::mainSession() {
  // The session is created once, on first use, and kept until the destructor. If createSession
  // throws, it stays null, so the next call tries again.
  if (mainSession_ == nullptr) {
    mainSession_ = createSession();
  }
  return mainSession_;
}

// An operation on the main session: the session first, the status last.
#define VQROCO_ON_MAIN(name, ...)                                                   \
  void* const session = mainSession();                                              \
  auto* const call = entry<&RoCoLib::entry_##name>();                               \
  return reporting([&](RoCoStatus* status) { return call(session, __VA_ARGS__, status); })

// Returns the library's route id, which reserveRoute, programRoute and the other route operations
// below take.
uint32_t RoCoSession::calculateRoute(const char* source, const char* destination, void* attributes) {
  VQROCO_ON_MAIN(calculateRoute, source, destination, attributes);
}
void RoCoSession::reserveRoute(uint32_t route) { VQROCO_ON_MAIN(reserveRoute, route); }
void RoCoSession::programRoute(uint32_t route) { VQROCO_ON_MAIN(programRoute, route); }
void RoCoSession::unprogramRoute(uint32_t route) { VQROCO_ON_MAIN(unprogramRoute, route); }
void RoCoSession::unreserveRoute(uint32_t route) { VQROCO_ON_MAIN(unreserveRoute, route); }
void RoCoSession::destroyRoute(uint32_t route) { VQROCO_ON_MAIN(destroyRoute, route); }
void RoCoSession::resetTerminal(const char* terminal, const char* resetState) {
  VQROCO_ON_MAIN(resetTerminal, terminal, resetState);
}
uint32_t RoCoSession::calculateResetTerminal(const char* terminal, const char* resetState) {
  VQROCO_ON_MAIN(calculateResetTerminal, terminal, resetState);
}
void RoCoSession::destroyImmediateRoute(const char* source, const char* destination) {
  VQROCO_ON_MAIN(destroyImmediateRoute, source, destination);
}
uint32_t RoCoSession::validateTerminalURI(const char* terminal) { VQROCO_ON_MAIN(validateTerminalURI, terminal); }
uint32_t RoCoSession::areTerminalURIsEqual(const char* first, const char* second) {
  VQROCO_ON_MAIN(areTerminalURIsEqual, first, second);
}

void* RoCoSession::getTerminalNamesAndAttributesForDevice(const char* device,
                                                          const std::vector<std::string>& attributeNames) {
  // The main session first, as for every operation on it; then the names, as
  // the library takes them: text pointers ended by a null one.
  void* const session = mainSession();
  auto* const call = entry<&RoCoLib::entry_getTerminalNamesAndAttributesForDevice>();
  // The pointers point into attributeNames, which outlives the call. For {"a", "b"} the library
  // receives {"a", "b", nullptr}, and DeviceTerminals' empty list becomes just {nullptr}.
  std::vector<const char*> names;
  names.reserve(attributeNames.size() + 1);
  for (const std::string& name : attributeNames) {
    names.push_back(name.c_str());
  }
  names.push_back(nullptr);
  return reporting([&](RoCoStatus* status) { return call(session, device, names.data(), status); });
}

#undef VQROCO_ON_MAIN

void RoCoSession::initiateDeviceReset(const char* device) {
  // Each initiate starts on a new session. A reset session left over from an earlier reset is
  // destroyed first, and resetStep then creates the next one.
  if (resetSession_ != nullptr) {
    entry<&RoCoLib::entry_destroySession>()(resetSession_);
    resetSession_ = nullptr;
  }
  resetStep(device, &RoCoLib::entry_initiateDeviceReset);
}

void RoCoSession::completeDeviceReset(const char* device) {
  // Runs on the session that initiateDeviceReset left in place. Called on its own, it creates a
  // new one.
  resetStep(device, &RoCoLib::entry_completeDeviceReset);
}

void RoCoSession::resetStep(const char* device, ResetEntry step) {
  if (resetSession_ == nullptr) {
    resetSession_ = createSession();
  }
  auto* call = (lib_->*step)();
  reporting([&](RoCoStatus* status) { call(resetSession_, device, status); });
}

// Container, iterator and attribute operations need no library session.

void* RoCoSession::TerminalContainer_begin(void* container) {
  return entry<&RoCoLib::entry_TerminalContainer_begin>()(container);
}

void RoCoSession::TerminalIterator_next(void** iterator) { entry<&RoCoLib::entry_TerminalIterator_next>()(iterator); }

bool RoCoSession::TerminalIterator_isEnd(void* container, void* iterator) {
  return entry<&RoCoLib::entry_TerminalIterator_isEnd>()(container, iterator);
}

void RoCoSession::TerminalContainer_destroy(void* container) {
  // A missing destroy entry is skipped instead of thrown, because DeviceTerminals calls this from
  // its destructor.
  if (auto* destroy = lib_->entry_TerminalContainer_destroy()) {
    destroy(container);
  }
}

const char* RoCoSession::TerminalIterator_getStringAttribute(void* container, void* iterator,
                                                             const char* attribute) {
  auto* call = entry<&RoCoLib::entry_TerminalIterator_getStringAttribute>();
  return reporting([&](RoCoStatus* status) { return call(container, iterator, attribute, status); });
}

int32_t RoCoSession::TerminalIterator_getBoolAttribute(void* container, void* iterator, const char* attribute) {
  auto* call = entry<&RoCoLib::entry_TerminalIterator_getBoolAttribute>();
  return reporting([&](RoCoStatus* status) { return call(container, iterator, attribute, status); });
}

void* RoCoSession::RouteAttributes_new() {
  auto* call = entry<&RoCoLib::entry_RouteAttributes_new>();
  return reporting([&](RoCoStatus* status) { return call(status); });
}

void RoCoSession::RouteAttributes_destroy(void* attributes) {
  // A missing destroy entry is skipped without throwing, as for containers.
  if (auto* destroy = lib_->entry_RouteAttributes_destroy()) {
    destroy(attributes);
  }
}

void RoCoSession::RouteAttributes_setCalculationTargetState(void* attributes, uint32_t state) {
  auto* call = entry<&RoCoLib::entry_RouteAttributes_setCalculationTargetState>();
  reporting([&](RoCoStatus* status) { call(attributes, state, status); });
}

// ---- a device's terminals

DeviceTerminals::DeviceTerminals(RoCoSessionInterface& session, const char* device)
    : session_(session), container_(session.getTerminalNamesAndAttributesForDevice(device, {})) {}

// The container is destroyed through the same session interface that created it.
DeviceTerminals::~DeviceTerminals() { session_.TerminalContainer_destroy(container_); }

// The cursor does not own the container. The DeviceTerminals it reads from must outlive it,
// because that object destroys the container.
DeviceTerminalCursor::DeviceTerminalCursor(const DeviceTerminals& terminals, RoCoSessionInterface& session)
    : session_(session), container_(terminals.container()), iterator_(session.TerminalContainer_begin(container_)) {}

bool DeviceTerminalCursor::atEnd() { return session_.TerminalIterator_isEnd(container_, iterator_); }

// The library advances the iterator in place through its address.
void DeviceTerminalCursor::next() { session_.TerminalIterator_next(&iterator_); }

std::string DeviceTerminalCursor::getStringAttribute(const char* attribute) {
  const char* text = session_.TerminalIterator_getStringAttribute(container_, iterator_, attribute);
  // A null text becomes an empty string, so a missing attribute reads the same as an empty one.
  return text != nullptr ? text : "";
}

}  // namespace rocout
