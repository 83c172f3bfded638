// The routing framework's plug-in interfaces, as this adaptor implements them:
// one adaptor session per device and terminal iterators over its topography.
// Failures inside session operations are status exceptions; the iterator's
// attribute reads and terminal reset report into the host's status instead.
#pragma once
#include <cstdint>

#include "status/errors/Status.h"

namespace vqroco {

// Receives a text answer: (the host's current pointer, size in bytes) -> a
// buffer of at least that size, or null.
using ReallocateFunction = void* (*)(void* current, uint64_t size);

class TerminalIteratorInterface {
 public:
  virtual ~TerminalIteratorInterface() = default;
  virtual void next() = 0;
  virtual bool isEnd() const = 0;
  virtual const char* getStringAttribute(const char* name, vqerr::Status& status) const = 0;
  virtual bool getBoolAttribute(const char* name, vqerr::Status& status) const = 0;
  virtual uint32_t getU32Attribute(const char* name, vqerr::Status& status) const = 0;
  virtual void resetTerminal(const char* resetKind, vqerr::Status& status) = 0;
};

class RoutingAdaptorSessionInterface {
 public:
  virtual ~RoutingAdaptorSessionInterface() = default;
  virtual void getHandledConstraints(void** out) = 0;
  virtual uint32_t calculateRoute(const char* seeds, const char* destinations, const char* modifiers,
                                  void** out) = 0;
  virtual void reserveRoute(uint32_t ticket, void** out) = 0;
  virtual void programRoute(uint32_t ticket) = 0;
  virtual void unprogramRoute(uint32_t ticket) = 0;
  virtual void unreserveRoute(uint32_t ticket) = 0;
  virtual void beginExceptionalRouteDestruction() = 0;
  virtual void destroyRoute(uint32_t ticket) = 0;
  virtual void getRouteTerminalPath(uint32_t ticket, void** out) = 0;
  virtual TerminalIteratorInterface* getAllTerminals() = 0;
  virtual uint32_t calculateResetTerminal(TerminalIteratorInterface& iterator, const char* resetKind) = 0;
};

}  // namespace vqroco
