// The route library's entry points, "libvqrocoapi.so.1", as this library
// calls them: one row per entry, in the library's table order, as
//   X(result type, name without the "vqrocoapi_" prefix, (parameters), (arguments)).
// Sessions, route attributes, constraint and modifier sets, containers and
// iterators are opaque pointers; route ids are uint32. Entries that report
// take last a status record laid out as vq8217hal_Status: a negative code
// is a failure, a positive one a warning.
//
// Both the route-library binding and the simulated route library expand the
// same rows, so their signatures cannot drift apart.
#pragma once
#include <cstdint>

#include "vq8217hal_status.h"

using RoCoStatus = vq8217hal_Status;

// clang-format off
#define VQROCOAPI_ENTRIES(X)                                                                                     \
  X(void*, createSession, (RoCoStatus* status), (status))                                                        \
  X(void*, createRemoteSession, (const char* host, RoCoStatus* status), (host, status))                          \
  X(void*, createImmediateSession, (RoCoStatus* status), (status))                                               \
  X(void, destroySession, (void* session), (session))                                                            \
  X(uint32_t, calculateRoute,                                                                                    \
    (void* session, const char* source, const char* destination, void* attributes, RoCoStatus* status),          \
    (session, source, destination, attributes, status))                                                          \
  X(void, reserveRoute, (void* session, uint32_t route, RoCoStatus* status), (session, route, status))          \
  X(void, programRoute, (void* session, uint32_t route, RoCoStatus* status), (session, route, status))          \
  X(void, unprogramRoute, (void* session, uint32_t route, RoCoStatus* status), (session, route, status))        \
  X(void, unreserveRoute, (void* session, uint32_t route, RoCoStatus* status), (session, route, status))        \
  X(void, destroyRoute, (void* session, uint32_t route, RoCoStatus* status), (session, route, status))          \
  X(void, destroyImmediateRoute,                                                                                 \
    (void* session, const char* source, const char* destination, RoCoStatus* status),                            \
    (session, source, destination, status))                                                                      \
  X(void, destroyAllImmediateRoutes, (void* session, RoCoStatus* status), (session, status))                     \
  X(void, destroyImmediateRoutesOnDevice, (void* session, const char* device, RoCoStatus* status),               \
    (session, device, status))                                                                                   \
  X(void, destroyImmediateRoutesFromSource, (void* session, const char* source, RoCoStatus* status),             \
    (session, source, status))                                                                                   \
  X(void, destroyImmediateRoutesToDest, (void* session, const char* destination, RoCoStatus* status),           \
    (session, destination, status))                                                                              \
  X(char*, showRoute, (void* session, const char* source, const char* destination, RoCoStatus* status),         \
    (session, source, destination, status))                                                                      \
  X(char*, getRouteInfo, (void* session, uint32_t route, RoCoStatus* status), (session, route, status))         \
  X(void*, DeviceContainer_begin, (void* container), (container))                                                \
  X(void, DeviceIterator_next, (void** iterator), (iterator))                                                    \
  X(void*, DeviceIterator_getTerminalContainer, (void* container, void* iterator, RoCoStatus* status),          \
    (container, iterator, status))                                                                               \
  X(const char*, DeviceIterator_getDeviceName, (void* container, void* iterator, RoCoStatus* status),           \
    (container, iterator, status))                                                                               \
  X(bool, DeviceIterator_isEnd, (void* container, void* iterator), (container, iterator))                        \
  X(void, DeviceContainer_destroy, (void* container), (container))                                               \
  X(uint64_t, getSystemChangeNumber, (void* session, RoCoStatus* status), (session, status))                     \
  X(int32_t, hasTerminalInformationChanged, (void* session, uint64_t changeNumber, RoCoStatus* status),          \
    (session, changeNumber, status))                                                                             \
  X(void*, getRoutableDevices, (void* session, RoCoStatus* status), (session, status))                           \
  X(void*, getTerminalNamesAndAttributesForDevice,                                                               \
    (void* session, const char* device, const char* const* attributeNames, RoCoStatus* status),                  \
    (session, device, attributeNames, status))                                                                   \
  X(void, destroyStringArray, (char** strings), (strings))                                                       \
  X(void, destroyString, (char* text), (text))                                                                   \
  X(void, resetTerminal, (void* session, const char* terminal, const char* resetState, RoCoStatus* status),     \
    (session, terminal, resetState, status))                                                                     \
  X(uint32_t, calculateResetTerminal,                                                                            \
    (void* session, const char* terminal, const char* resetState, RoCoStatus* status),                           \
    (session, terminal, resetState, status))                                                                     \
  X(uint32_t, validateTerminalURI, (void* session, const char* terminal, RoCoStatus* status),                   \
    (session, terminal, status))                                                                                 \
  X(uint32_t, areTerminalURIsEqual, (void* session, const char* first, const char* second, RoCoStatus* status), \
    (session, first, second, status))                                                                            \
  X(void*, TerminalContainer_begin, (void* container), (container))                                              \
  X(void, TerminalIterator_next, (void** iterator), (iterator))                                                  \
  X(bool, TerminalIterator_isEnd, (void* container, void* iterator), (container, iterator))                      \
  X(void, TerminalContainer_destroy, (void* container), (container))                                             \
  X(const char*, TerminalIterator_getStringAttribute,                                                            \
    (void* container, void* iterator, const char* attribute, RoCoStatus* status),                                \
    (container, iterator, attribute, status))                                                                    \
  X(int32_t, TerminalIterator_getBoolAttribute,                                                                  \
    (void* container, void* iterator, const char* attribute, RoCoStatus* status),                                \
    (container, iterator, attribute, status))                                                                    \
  X(void*, RouteAttributes_new, (RoCoStatus* status), (status))                                                  \
  X(void, RouteAttributes_destroy, (void* attributes), (attributes))                                             \
  X(void*, RouteAttributes_getConstraints, (void* attributes, RoCoStatus* status), (attributes, status))         \
  X(void*, RouteAttributes_getSourceConstraints, (void* attributes, RoCoStatus* status), (attributes, status))   \
  X(void*, RouteAttributes_getDestinationConstraints, (void* attributes, RoCoStatus* status),                   \
    (attributes, status))                                                                                        \
  X(void, RouteAttributes_setLifetime, (void* attributes, uint32_t lifetime, RoCoStatus* status),               \
    (attributes, lifetime, status))                                                                              \
  X(void, RouteAttributes_setCalculationTargetState, (void* attributes, uint32_t state, RoCoStatus* status),    \
    (attributes, state, status))                                                                                 \
  X(void, RouteAttributes_setForceMultiDeviceRoute, (void* attributes, bool force, RoCoStatus* status),         \
    (attributes, force, status))                                                                                 \
  X(void, RouteAttributes_setOwnerName, (void* attributes, const char* owner, RoCoStatus* status),              \
    (attributes, owner, status))                                                                                 \
  X(void, RouteConstraints_setBoolConstraint,                                                                    \
    (void* constraints, const char* name, bool value, RoCoStatus* status), (constraints, name, value, status))   \
  X(void, RouteConstraints_setStringConstraint,                                                                  \
    (void* constraints, const char* name, const char* value, RoCoStatus* status),                                \
    (constraints, name, value, status))                                                                          \
  X(void*, RouteAttributes_getOptionalModifiers, (void* attributes, RoCoStatus* status), (attributes, status))   \
  X(void*, RouteAttributes_getRequiredModifiers, (void* attributes, RoCoStatus* status), (attributes, status))   \
  X(void*, RouteAttributes_getDestinationRequiredModifiers, (void* attributes, RoCoStatus* status),             \
    (attributes, status))                                                                                        \
  X(void, RouteModifiers_setBoolModifier, (void* modifiers, const char* name, bool value, RoCoStatus* status),  \
    (modifiers, name, value, status))                                                                            \
  X(void, RouteModifiers_setStringModifier,                                                                      \
    (void* modifiers, const char* name, const char* value, RoCoStatus* status), (modifiers, name, value, status)) \
  X(void, initiateDeviceReset, (void* session, const char* device, RoCoStatus* status), (session, device, status)) \
  X(void, completeDeviceReset, (void* session, const char* device, RoCoStatus* status), (session, device, status))
// clang-format on

namespace vqrocoapi {

// The library's file name, as the loader looks it up.
inline constexpr const char* kLibraryName = "libvqrocoapi.so.1";

// Entry indices in table order, and the function type of every entry.
enum EntryIndex : uint32_t {
// Each row becomes k_<name>, its zero-based position in VQROCOAPI_ENTRIES. So createSession is 0,
// createRemoteSession is 1, and completeDeviceReset, the last row, is 56. The enumerator after the
// last row, kEntryCount, is therefore the number of rows. The same indices address kEntryNames
// below and the entries array of the route library table. A row inserted in the middle shifts
// every later index in both, which keeps them in step.
#define VQROCOAPI_INDEX(result, name, parameters, arguments) k_##name,
  // The identifiers here are the bare row names. The "vqrocoapi_" prefix is added only to the
  // symbol names in kEntryNames, so k_reserveRoute pairs with the symbol "vqrocoapi_reserveRoute".
  VQROCOAPI_ENTRIES(VQROCOAPI_INDEX)
#undef VQROCOAPI_INDEX
      kEntryCount
};
// The build fails when a row is added or removed without this count changing too, so any change to
// the entry list has to be made on purpose. Counting the rows of VQROCOAPI_ENTRIES one by one
// gives 57.
static_assert(kEntryCount == 57);

// Each row yields <name>_t, a plain function type built from its result and parameter columns. For
// example, reserveRoute_t is void(void* session, uint32_t route, RoCoStatus* status). A looked-up
// address is cast to a pointer to this type before it is called, and nothing checks it against the
// library. The row's parameters must therefore match the real signature in count, order and type.
#define VQROCOAPI_TYPE(result, name, parameters, arguments) using name##_t = result parameters;
// Only the result and parameter columns are used here. The arguments column feeds the forwarding
// calls, which pass the parameters on by name, so it must list the same names in the same order as
// the parameters.
VQROCOAPI_ENTRIES(VQROCOAPI_TYPE)
#undef VQROCOAPI_TYPE

// "vqrocoapi_<name>" of every entry, in table order.
inline constexpr const char* kEntryNames[kEntryCount] = {
#define VQROCOAPI_NAME(result, name, parameters, arguments) "vqrocoapi_" #name,
    VQROCOAPI_ENTRIES(VQROCOAPI_NAME)
#undef VQROCOAPI_NAME
};

}  // namespace vqrocoapi
