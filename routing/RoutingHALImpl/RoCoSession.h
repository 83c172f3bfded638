// The route session: the only way the routing classes reach the route
// library. It loads the library by name when it is built, opens library
// sessions on first use and gives every library operation a typed method
// that turns the library's status into a status exception.
//
// Loading never fails visibly: a missing library or entry is kept in the
// load status and raised, unchanged, by every operation that needs a
// library session.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "routing/RoutingHALImpl/RoCoLib.h"
#include "status/errors/Status.h"

namespace rocout {

class RoCoSessionInterface {
 public:
  virtual ~RoCoSessionInterface();

  virtual uint32_t calculateRoute(const char* source, const char* destination, void* attributes) = 0;
  virtual void reserveRoute(uint32_t route) = 0;
  virtual void programRoute(uint32_t route) = 0;
  virtual void unprogramRoute(uint32_t route) = 0;
  virtual void unreserveRoute(uint32_t route) = 0;
  virtual void destroyRoute(uint32_t route) = 0;
  virtual void resetTerminal(const char* terminal, const char* resetState) = 0;
  virtual uint32_t calculateResetTerminal(const char* terminal, const char* resetState) = 0;
  virtual void destroyImmediateRoute(const char* source, const char* destination) = 0;
  virtual void initiateDeviceReset(const char* device) = 0;
  virtual void completeDeviceReset(const char* device) = 0;
  virtual void* getTerminalNamesAndAttributesForDevice(const char* device,
                                                       const std::vector<std::string>& attributeNames) = 0;
  virtual void* TerminalContainer_begin(void* container) = 0;
  virtual void TerminalIterator_next(void** iterator) = 0;
  virtual bool TerminalIterator_isEnd(void* container, void* iterator) = 0;
  virtual void TerminalContainer_destroy(void* container) = 0;
  virtual const char* TerminalIterator_getStringAttribute(void* container, void* iterator,
                                                          const char* attribute) = 0;
  virtual int32_t TerminalIterator_getBoolAttribute(void* container, void* iterator, const char* attribute) = 0;
  virtual void* RouteAttributes_new() = 0;
  virtual void RouteAttributes_destroy(void* attributes) = 0;
  virtual void RouteAttributes_setCalculationTargetState(void* attributes, uint32_t state) = 0;
  virtual uint32_t validateTerminalURI(const char* terminal) = 0;
  virtual uint32_t areTerminalURIsEqual(const char* first, const char* second) = 0;
};

class RoCoSession final : public RoCoSessionInterface {
 public:
  RoCoSession();
  RoCoSession(const RoCoSession&) = delete;
  RoCoSession& operator=(const RoCoSession&) = delete;
  ~RoCoSession() override;

  uint32_t calculateRoute(const char* source, const char* destination, void* attributes) override;
  void reserveRoute(uint32_t route) override;
  void programRoute(uint32_t route) override;
  void unprogramRoute(uint32_t route) override;
  void unreserveRoute(uint32_t route) override;
  void destroyRoute(uint32_t route) override;
  void resetTerminal(const char* terminal, const char* resetState) override;
  uint32_t calculateResetTerminal(const char* terminal, const char* resetState) override;
  void destroyImmediateRoute(const char* source, const char* destination) override;
  // A new reset session for every device reset; complete uses it (or makes one).
  void initiateDeviceReset(const char* device) override;
  void completeDeviceReset(const char* device) override;
  void* getTerminalNamesAndAttributesForDevice(const char* device,
                                               const std::vector<std::string>& attributeNames) override;
  void* TerminalContainer_begin(void* container) override;
  void TerminalIterator_next(void** iterator) override;
  bool TerminalIterator_isEnd(void* container, void* iterator) override;
  void TerminalContainer_destroy(void* container) override;
  const char* TerminalIterator_getStringAttribute(void* container, void* iterator, const char* attribute) override;
  int32_t TerminalIterator_getBoolAttribute(void* container, void* iterator, const char* attribute) override;
  void* RouteAttributes_new() override;
  void RouteAttributes_destroy(void* attributes) override;
  void RouteAttributes_setCalculationTargetState(void* attributes, uint32_t state) override;
  uint32_t validateTerminalURI(const char* terminal) override;
  uint32_t areTerminalURIsEqual(const char* first, const char* second) override;

  // What loading the library and its entries left: success or the first failure.
  const vqerr::Status& loadStatus() const noexcept { return loadStatus_; }

 private:
  // Throws a copy of the load status when it holds an error.
  void checkLoaded() const;
  // The library session of route and terminal operations, opened on first use.
  void* mainSession();
  // A fresh library session.
  void* createSession();
  // The entry, or (when it is missing) the load failure thrown.
  template <auto Entry>
  auto entry() const;
  // One step of a device reset on the reset session, made when there is none.
  using ResetEntry = vqrocoapi::initiateDeviceReset_t* (vqrocoapi::dynlib::RoCoLib::*)() const noexcept;
  void resetStep(const char* device, ResetEntry step);

  void* mainSession_ = nullptr;
  void* resetSession_ = nullptr;
  vqerr::Status loadStatus_;
  vqdynlib::AutoLibWithInterface<vqrocoapi::dynlib::RoCoLib> library_;
  vqrocoapi::dynlib::RoCoLib* lib_ = &library_.table;
};

// A device's terminal container, destroyed with its holder.
class DeviceTerminals {
 public:
  DeviceTerminals(RoCoSessionInterface& session, const char* device);
  DeviceTerminals(const DeviceTerminals&) = delete;
  DeviceTerminals& operator=(const DeviceTerminals&) = delete;
  ~DeviceTerminals();

  void* container() const noexcept { return container_; }

 private:
  RoCoSessionInterface& session_;
  void* container_;
};

// A walk over a device's terminals.
class DeviceTerminalCursor {
 public:
  explicit DeviceTerminalCursor(const DeviceTerminals& terminals, RoCoSessionInterface& session);

  bool atEnd();
  void next();
  // Copies of the terminal's text attribute; name() is the "name" attribute.
  std::string getStringAttribute(const char* attribute);
  std::string name() { return getStringAttribute("name"); }

 private:
  RoCoSessionInterface& session_;
  void* container_;
  void* iterator_;
};

}  // namespace rocout
