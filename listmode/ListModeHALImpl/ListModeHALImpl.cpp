// The exported listmode_ family: each function checks the pointers it needs,
// turns its handle into the list-mode object and makes one call on it;
// failures become codes.
#include "status/errors/HandleConverters.h"
#include "listmode/ListModeHALImpl/ListModeHALInterface.h"
#include "status/errors/Boundary.h"
#include "vq8217hal_listmode.h"

namespace {

// Throws invalidParameter, so a null pointer is refused before the session is touched; callInt
// turns the exception into the returned code.
void require(const void* pointer) {
  if (pointer == nullptr) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
}

// Resolves the handle through listmodeSessionFromHandle on every call; no session is cached
// between exports.
listmodehal::ListModeHALInterface& session(void* handle) { return *vq8217hal::listmodeSessionFromHandle(handle); }

// The exports that pass their arguments on: (name, parameters after the
// handle, arguments).
#define VQ_LISTMODE_FORWARDED(X)                                                                  \
  X(initiate, (), ())                                                                             \
  X(abort, (), ())                                                                                \
  X(commit, (), ())                                                                               \
  X(startCommitSnooping, (uint32_t ticket), (ticket))                                             \
  X(generateListEvent, (uint32_t ticket, bool flag), (ticket, flag))                              \
  X(waitForListTrigger, (uint32_t ticket, bool flag), (ticket, flag))                             \
  X(readyForListTrigger, (uint32_t ticket, bool flag), (ticket, flag))                            \
  X(setListStepUnderCompile, (uint32_t ticket, uint64_t step), (ticket, step))                    \
  X(stopCommitSnooping, (uint32_t ticket), (ticket))                                              \
  X(deployList, (uint32_t ticket), (ticket))                                                      \
  X(deleteConfigurationList, (uint32_t ticket), (ticket))                                         \
  X(sendMessage, (uint32_t ticket, uint32_t message), (ticket, message))                          \
  X(sendExternalDeviceListCompileControlMessage, (uint32_t message), (message))

// The exports that read one value: (name, value type).
#define VQ_LISTMODE_READS(X)              \
  X(readStepInProgress, uint64_t)         \
  X(readIterationInProgress, uint64_t)    \
  X(readListIsDone, bool)                 \
  X(readIsFifoUnderflow, bool)

// Strips one pair of parentheses: VQ_UNPACK (ticket, flag) expands to ticket, flag.
#define VQ_UNPACK(...) __VA_ARGS__

}  // namespace

extern "C" {

// The context argument is ignored; the handle wraps the caller's list-mode object and is written
// through storeHandle.
int32_t listmode_open(void* /*context*/, void* listMode, void** handle) {
  return vqerr::boundary::callInt([&] {
    vq8217hal::storeHandle(handle, vq8217hal::listmodeHandleFromSession(
                                       nullptr, static_cast<listmodehal::ListModeHALInterface*>(listMode)));
  });
}

// Returns nothing, so a failure while closing never reaches the caller.
void listmode_close(void* handle) {
  vqerr::boundary::callQuietly([&] { vq8217hal::listmodeCloseHandle(handle); });
}

// Example: the startCommitSnooping entry becomes int32_t listmode_startCommitSnooping(void*
// handle, uint32_t ticket), calling session(handle).startCommitSnooping(ticket). For an empty list
// (), __VA_OPT__ adds no comma, so the export takes only the handle.
#define VQ_LISTMODE_DEFINE_FORWARDED(name, parameters, arguments)                                   \
  int32_t listmode_##name(void* handle VQ_LISTMODE_COMMA_IF parameters) {                           \
    return vqerr::boundary::callInt([&] { session(handle).name(VQ_UNPACK arguments); });            \
  }
// A comma before the parameters when there are any.
#define VQ_LISTMODE_COMMA_IF(...) __VA_OPT__(, ) __VA_ARGS__
// Defines one export for each of the thirteen VQ_LISTMODE_FORWARDED entries.
VQ_LISTMODE_FORWARDED(VQ_LISTMODE_DEFINE_FORWARDED)
#undef VQ_LISTMODE_DEFINE_FORWARDED

#define VQ_LISTMODE_DEFINE_READ(name, type)           \
  int32_t listmode_##name(void* handle, type* value) { \
    return vqerr::boundary::callInt([&] {             \
      require(value);                                 \
      const type read = session(handle).name();       \
      *value = read;                                  \
    });                                               \
  }
VQ_LISTMODE_READS(VQ_LISTMODE_DEFINE_READ)
#undef VQ_LISTMODE_DEFINE_READ

int32_t listmode_createConfigurationList(void* handle, uint32_t* ticket) {
  // The ticket is stored only after the call returns, so on failure *ticket keeps its old value.
  return vqerr::boundary::callInt([&] {
    require(ticket);
    const uint32_t created = session(handle).createConfigurationList();
    *ticket = created;
  });
}

// Makes two session calls. traits is written only after both succeed, with isPresent reduced to 1
// or 0.
int32_t listmode_getTraits(void* handle, ListModeTraits* traits) {
  return vqerr::boundary::callInt([&] {
    require(traits);
    const bool present = session(handle).isPresent();
    const int64_t limit = session(handle).getLimit();
    traits->isPresent = present ? 1 : 0;
    traits->limit = limit;
  });
}

int32_t listmode_deployListSettings(void* handle, const ListSettings* settings) {
  return vqerr::boundary::callInt([&] {
    require(settings);
    session(handle).deployListSettings(*settings);
  });
}

// words may be null, which asks for the count alone; only count is required.
int32_t listmode_debugGetConfigurationList(void* handle, uint32_t ticket, uint64_t* words, uint64_t* count) {
  return vqerr::boundary::callInt([&] {
    require(count);
    session(handle).debugGetConfigurationList(ticket, words, count);
  });
}

// words is required even when count is 0.
int32_t listmode_debugSetConfigurationList(void* handle, uint32_t ticket, const uint64_t* words, uint64_t count) {
  return vqerr::boundary::callInt([&] {
    require(words);
    session(handle).debugSetConfigurationList(ticket, words, count);
  });
}

int32_t listmode_deployCompositeListModeScheme(void* handle, const ListModeScheme* scheme) {
  return vqerr::boundary::callInt([&] {
    // A null scheme is refused here, so the session's own null case is never reached through this
    // export.
    require(scheme);
    session(handle).deployCompositeListModeScheme(scheme);
  });
}

int32_t listmode_readDeviceStatus(void* handle, uint32_t* word, uint64_t* first, uint64_t* second) {
  return vqerr::boundary::callInt([&] {
    // All three outputs are required, even though the composite session refuses this read in every
    // case.
    require(word);
    require(first);
    require(second);
    session(handle).readDeviceStatus(word, first, second);
  });
}

}  // extern "C"
