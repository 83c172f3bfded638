// The routing family's sessions: one device's subsystem instance
// (RoutingHALSession), and the transceiver together with its companion LO
// module (CompositeListModeRoutingHALSession).
//
// The host names the device's own terminals by id. Imports route an outside
// source to one of them, exports one of them to outside destinations, and
// internal signals connect any terminals. Requests are recorded by the
// deploy calls and reach the route library on message 2 (apply); message 3
// tears every route down and resets the device's routing.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "routing/RoutingHALImpl/RoCoSession.h"
#include "routing/RoutingHALImpl/RouteSetting.h"

namespace routinghal {

// The device's terminal names by id (1 to 42), and the ids each subsystem
// instance imports and exports, in their stored order.
const std::map<uint32_t, std::string>& kTerminalIDToTerminalNameMap();
const std::vector<uint32_t>& kAiImportTerminalIDs();
const std::vector<uint32_t>& kAiExportTerminalIDs();
const std::vector<uint32_t>& kAoImportTerminalIDs();
const std::vector<uint32_t>& kAoExportTerminalIDs();

// Messages of sendMessage.
inline constexpr int32_t kApplyMessage = 2;
inline constexpr int32_t kResetMessage = 3;
// A route-library code that ends a reset without error.
inline constexpr int32_t kResetNotApplicable = -89130;

class RoutingHALInterface {
 public:
  virtual ~RoutingHALInterface();
  virtual void sendMessage(int32_t message) = 0;
  virtual void deployImportSignal(uint32_t terminal, const char* source) = 0;
  virtual void deployExportSignal(uint32_t terminal, const char* destinations) = 0;
  virtual void deployInternalSignal(const char* source, const char* destinations) = 0;
  // The qualified name; it stays valid as long as the session.
  virtual const char* getTerminalName(uint32_t terminal) = 0;
};

class RoutingHALSession final : public RoutingHALInterface {
 public:
  // The instance text is "/ai/<n>" or "/ao/<n>"; the route session is taken over.
  RoutingHALSession(const char* deviceName, const char* instance, std::unique_ptr<rocout::RoCoSessionInterface> session);
  RoutingHALSession(const RoutingHALSession&) = delete;
  RoutingHALSession& operator=(const RoutingHALSession&) = delete;
  ~RoutingHALSession() override;

  void sendMessage(int32_t message) override;
  void deployImportSignal(uint32_t terminal, const char* source) override;
  void deployExportSignal(uint32_t terminal, const char* destinations) override;
  void deployInternalSignal(const char* source, const char* destinations) override;
  const char* getTerminalName(uint32_t terminal) override;

  const std::string& deviceToken() const noexcept { return deviceToken_; }
  const std::vector<std::string>& pfiTerminals() const noexcept { return pfiTerminals_; }
  bool pfiDiscovered() const noexcept { return pfiDiscovered_; }
  size_t internalSettingCount() const noexcept { return internalSettings_.size(); }

 private:
  void initializeTerminals(const std::vector<uint32_t>& importTerminals,
                           const std::vector<uint32_t>& exportTerminals);
  void buildTerminalNameMap();
  void resetRouting();
  void disconnectAll();
  void discoverPfiTerminals();
  // Every setting in apply order: imports, exports, internal signals.
  template <class Visit>
  void forEachSetting(Visit&& visit);

  std::string deviceName_;
  std::string instance_;
  std::string deviceToken_;
  std::unique_ptr<rocout::RoCoSessionInterface> session_;
  std::map<uint32_t, rocout::RouteSetting> importSettings_;
  std::map<uint32_t, rocout::RouteSetting> exportSettings_;
  std::map<std::pair<std::string, std::string>, std::unique_ptr<rocout::RouteSetting>> internalSettings_;
  std::map<uint32_t, std::string> terminalNames_;
  std::vector<std::string> pfiTerminals_;
  bool pfiDiscovered_ = false;
};

// The transceiver's and the LO module's sessions (not owned), in that order.
class CompositeListModeRoutingHALSession final : public RoutingHALInterface {
 public:
  explicit CompositeListModeRoutingHALSession(std::vector<RoutingHALInterface*> sessions) noexcept
      : sessions_(std::move(sessions)) {}

  // Every member in order; the first failure stops the walk.
  void sendMessage(int32_t message) override;
  // The transceiver's session only.
  void deployImportSignal(uint32_t terminal, const char* source) override;
  void deployExportSignal(uint32_t terminal, const char* destinations) override;
  const char* getTerminalName(uint32_t terminal) override;
  // Not supported across the two devices: -52002.
  void deployInternalSignal(const char* source, const char* destinations) override;

 private:
  RoutingHALInterface& first();

  std::vector<RoutingHALInterface*> sessions_;
};

}  // namespace routinghal
