/*
 * Turns a host's routing requests for one device subsystem into route settings. The constructor
 * reads the instance prefix to pick the analog input or output terminal lists, then makes one
 * setting per import and export terminal, with the device's own terminal fixed on one side, and a
 * table of qualified terminal names. deploy calls only record texts; the apply message releases
 * unwanted routes across all settings before applying any, and the reset message disconnects
 * everything, resets the device and resets its PFI terminals. The composite session forwards
 * requests to its first session and messages to all of them.
 */
#include "routing/RoutingHALImpl/RoutingHALSession.h"

#include <cstring>
#include <vector>

#include "status/errors/Exception.h"
#include "status/errors/HandlesAtUnload.h"

namespace routinghal {

namespace {

// -52005 with one elaboration member.
[[noreturn]] void refuse(const vqerr::ErrorLocation* location, const char* member, const char* text) {
  // Raises invalid parameter with one member naming the field and one text saying what was wrong.
  vqerr::throwCode(vqerr::vqapalerr_invalidParameter, location, [&](vqerr::Status& status) {
    status.addStringGrowing(jsontext::rootCursor(status.json), member, text);
  });
}
#define VQ_ROUTING_REFUSE(member, text) refuse(VQERR_LOCATION(vqapalerr_invalidParameter), (member), (text))

// A null text becomes empty, so a string is never built from a null pointer.
std::string text(const char* value) { return value != nullptr ? value : ""; }

}  // namespace

namespace {

// The tables below are destroyed when the library is unloaded and kept at the
// process's end, where a host's exit handler that runs after the library's
// tear-down may still build a routing context on a session it left open.
// Built while the library loads, or, when memory ran out then, by the first
// routing context.
using TerminalNames = std::map<uint32_t, std::string>;
using TerminalIDs = std::vector<uint32_t>;

template <class T>
using BuiltAtLoad = vqerr::boundary::KeptAtExitBuiltOnFirstUse<const T>;

// Every ID in the four lists below must have a name here, or initializeTerminals refuses the
// session.
const BuiltAtLoad<TerminalNames> terminalNames{[] { return TerminalNames{
    {1, "StartTrigger"},          {2, "ReferenceTrigger"},
    {3, "RecordAdvanceTrigger"},  {4, "TimerStartTrigger"},
    {5, "SyncPulseDestination"},  {6, "SyncPulseSource"},
    {7, "Krel"},                  {8, "UserSource0"},
    {9, "UserSource1"},           {10, "UserSource2"},
    {11, "UserSource3"},          {12, "UserSource4"},
    {13, "UserSource5"},          {14, "UserSource6"},
    {15, "UserSource7"},          {16, "UserDestination0"},
    {17, "UserDestination1"},     {18, "UserDestination2"},
    {19, "UserDestination3"},     {20, "UserDestination4"},
    {21, "UserDestination5"},     {22, "UserDestination6"},
    {23, "UserDestination7"},     {24, "ScriptTrigger0"},
    {25, "ScriptTrigger1"},       {26, "ScriptTrigger2"},
    {27, "ScriptTrigger3"},       {28, "Marker0Event"},
    {29, "Marker1Event"},         {30, "Marker2Event"},
    {31, "Marker3Event"},         {32, "ConfigurationListStepTrigger"},
    {33, "ConfigurationListTrigger1"}, {34, "ConfigurationSettledEvent"},
    {35, "ConfigurationListEvent1"},   {36, "ReadyForStartEvent"},
    {37, "ReadyForReferenceEvent"},    {38, "ReadyForAdvanceEvent"},
    {39, "EndOfRecordEvent"},     {40, "StartedEvent"},
    {41, "DoneEvent"},            {42, "TxBlank"},
}; }};
const BuiltAtLoad<TerminalIDs> aiImports{[] { return TerminalIDs{1, 2, 3, 4, 5, 16, 17, 18, 19, 20, 21, 22, 23, 32, 33}; }};
const BuiltAtLoad<TerminalIDs> aiExports{
    [] { return TerminalIDs{1, 2, 3, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 32, 33, 34, 35, 36, 37, 38, 39, 41}; }};
// The order of a list does not matter: the settings go into maps ordered by terminal ID.
const BuiltAtLoad<TerminalIDs> aoImports{[] { return TerminalIDs{1, 5, 4, 32, 33, 24, 25, 26, 27}; }};
const BuiltAtLoad<TerminalIDs> aoExports{
    [] { return TerminalIDs{1, 6, 7, 32, 33, 34, 35, 24, 25, 26, 27, 28, 29, 30, 31, 40, 41, 42}; }};

}  // namespace

const std::map<uint32_t, std::string>& kTerminalIDToTerminalNameMap() { return *terminalNames; }
const std::vector<uint32_t>& kAiImportTerminalIDs() { return *aiImports; }
const std::vector<uint32_t>& kAiExportTerminalIDs() { return *aiExports; }
const std::vector<uint32_t>& kAoImportTerminalIDs() { return *aoImports; }
const std::vector<uint32_t>& kAoExportTerminalIDs() { return *aoExports; }

RoutingHALInterface::~RoutingHALInterface() = default;

// ---- construction

RoutingHALSession::RoutingHALSession(const char* deviceName, const char* instance,
                                     std::unique_ptr<rocout::RoCoSessionInterface> session)
    : deviceName_(text(deviceName)),
      instance_(text(instance)),
      deviceToken_(deviceName_ + instance_),
      session_(std::move(session)) {
  // Only the first three characters are compared; for example device "Dev1" with instance "/ai0"
  // gives device token "Dev1/ai0" and the analog input lists.
  if (instance_.compare(0, 3, "/ai") == 0) {
    initializeTerminals(kAiImportTerminalIDs(), kAiExportTerminalIDs());
  } else if (instance_.compare(0, 3, "/ao") == 0) {
    initializeTerminals(kAoImportTerminalIDs(), kAoExportTerminalIDs());
  } else {
    VQ_ROUTING_REFUSE("RoutingHALSession", "invalid subsystem instance");
  }
  // Any refusal here leaves the constructor by exception, so no half-built session is returned.
  buildTerminalNameMap();
}

RoutingHALSession::~RoutingHALSession() = default;

void RoutingHALSession::initializeTerminals(const std::vector<uint32_t>& importTerminals,
                                            const std::vector<uint32_t>& exportTerminals) {
  struct Side {
    const std::vector<uint32_t>& ids;
    std::map<uint32_t, rocout::RouteSetting>& settings;
    const char* member;
    void (rocout::RouteSetting::*own)(const std::string&);
  };
  // An import's destination, and an export's source, is the device's own terminal.
  const Side sides[] = {{importTerminals, importSettings_, "importTerminals", &rocout::RouteSetting::setDestinations},
                        {exportTerminals, exportSettings_, "exportTerminals", &rocout::RouteSetting::setSource}};
  // The name from the table is unqualified; setDestinations or setSource qualifies it, so ID 1 on
  // "Dev1/ai0" gives "/Dev1/ai0/StartTrigger".
  for (const Side& side : sides) {
    for (uint32_t id : side.ids) {
      const auto [setting, added] = side.settings.try_emplace(id, *session_, deviceToken_);
      if (!added) {
        VQ_ROUTING_REFUSE(side.member, "repeated terminal ID");
      }
      const auto name = kTerminalIDToTerminalNameMap().find(id);
      if (name == kTerminalIDToTerminalNameMap().end()) {
        VQ_ROUTING_REFUSE(side.member, "terminal ID not in kTerminalIDToTerminalNameMap");
      }
      (setting->second.*side.own)(name->second);
    }
  }
}

void RoutingHALSession::buildTerminalNameMap() {
  for (const auto& [id, name] : kTerminalIDToTerminalNameMap()) {
    // Built the same way qualified() builds a bare name, so a returned name matches the keys the
    // settings use.
    if (!terminalNames_.try_emplace(id, "/" + deviceToken_ + "/" + rocout::trimmed(name)).second) {
      VQ_ROUTING_REFUSE("kTerminalIDToTerminalNameMap", "repeated terminal ID");
    }
  }
}

// ---- requests

void RoutingHALSession::deployImportSignal(uint32_t terminal, const char* source) {
  const auto setting = importSettings_.find(terminal);
  if (setting == importSettings_.end()) {
    VQ_ROUTING_REFUSE("terminal", "invalid terminal ID");
  }
  // Replaces the earlier request; routes change only when the apply message comes.
  setting->second.setSource(text(source));
}

void RoutingHALSession::deployExportSignal(uint32_t terminal, const char* destinations) {
  const auto setting = exportSettings_.find(terminal);
  if (setting == exportSettings_.end()) {
    VQ_ROUTING_REFUSE("terminal", "invalid terminal ID");
  }
  setting->second.setDestinations(text(destinations));
}

void RoutingHALSession::deployInternalSignal(const char* source, const char* destinations) {
  std::pair<std::string, std::string> key(text(source), text(destinations));
  // Matching uses the raw texts, so an exact repeat is ignored but a repeat with other spacing or
  // case makes a second setting.
  if (internalSettings_.count(key) != 0) {
    return;
  }
  auto setting = std::make_unique<rocout::RouteSetting>(*session_, deviceToken_);
  setting->setSource(key.first);
  setting->setDestinations(key.second);
  internalSettings_.emplace(std::move(key), std::move(setting));
}

const char* RoutingHALSession::getTerminalName(uint32_t terminal) {
  const auto name = terminalNames_.find(terminal);
  if (name == terminalNames_.end()) {
    VQ_ROUTING_REFUSE("terminal", "invalid terminal ID");
  }
  // The pointer stays valid while the session lives, since terminalNames_ is filled only by the
  // constructor.
  return name->second.c_str();
}

// ---- messages

template <class Visit>
void RoutingHALSession::forEachSetting(Visit&& visit) {
  // Imports first, then exports, then internal settings.
  for (auto& [id, setting] : importSettings_) {
    visit(setting);
  }
  for (auto& [id, setting] : exportSettings_) {
    visit(setting);
  }
  for (auto& [key, setting] : internalSettings_) {
    visit(*setting);
  }
}

void RoutingHALSession::sendMessage(int32_t message) {
  switch (message) {
    case kApplyMessage:
      // Every route that must go is torn down before any new one is made.
      forEachSetting([](rocout::RouteSetting& setting) { setting.releaseUnwantedRoutes(); });
      forEachSetting([](rocout::RouteSetting& setting) { setting.applyRoutes(); });
      break;
    case kResetMessage:
      resetRouting();
      break;
    default:
      // Any other message value is refused.
      VQ_ROUTING_REFUSE("message", "invalid message value");
  }
}

void RoutingHALSession::disconnectAll() {
  forEachSetting([](rocout::RouteSetting& setting) { setting.disconnect(); });
  // Internal settings are dropped, and their routes with them; import and export settings remain
  // so a later apply can program their routes again.
  internalSettings_.clear();
}

void RoutingHALSession::resetRouting() {
  try {
    disconnectAll();
    session_->initiateDeviceReset(deviceName_.c_str());
    session_->completeDeviceReset(deviceName_.c_str());
    discoverPfiTerminals();
    for (const std::string& terminal : pfiTerminals_) {
      session_->resetTerminal(terminal.c_str(), "default");
    }
  } catch (const vqerr::ExceptionBase& error) {
    // A reset that does not apply ends the sequence quietly at that step; every other failure goes
    // to the caller.
    if (error.status.code != kResetNotApplicable) {
      throw;
    }
  }
}

void RoutingHALSession::discoverPfiTerminals() {
  if (pfiDiscovered_) {
    return;
  }
  // Only a complete walk gives the list and marks it discovered, so a walk
  // that failed is made again, in full, by the next reset; the terminals it
  // found are not kept, which would list them twice.
  std::vector<std::string> found;
  {
    // The container is destroyed when this block ends, before the list is stored and also when the
    // walk throws.
    const rocout::DeviceTerminals terminals(*session_, deviceName_.c_str());
    for (rocout::DeviceTerminalCursor cursor(terminals, *session_); !cursor.atEnd(); cursor.next()) {
      const std::string name = cursor.name();
      // Names starting with "PFI" are qualified with the device name only, for example
      // "/Dev1/PFI0", not with the device token.
      if (name.compare(0, 3, "PFI") == 0) {
        found.push_back("/" + deviceName_ + "/" + rocout::trimmed(name));
      }
    }
  }
  pfiTerminals_ = std::move(found);
  pfiDiscovered_ = true;
}

// ---- the transceiver with its LO module

RoutingHALInterface& CompositeListModeRoutingHALSession::first() {
  // A composite with no sessions, or a null first one, refuses the request as unsupported.
  if (sessions_.empty() || sessions_.front() == nullptr) {
    VQERR_THROW(vqapalerr_featureUnsupported);
  }
  return *sessions_.front();
}

void CompositeListModeRoutingHALSession::sendMessage(int32_t message) {
  // Sessions get the message in order; the first one that throws stops it reaching the rest.
  for (RoutingHALInterface* session : sessions_) {
    session->sendMessage(message);
  }
}

void CompositeListModeRoutingHALSession::deployImportSignal(uint32_t terminal, const char* source) {
  first().deployImportSignal(terminal, source);
}

void CompositeListModeRoutingHALSession::deployExportSignal(uint32_t terminal, const char* destinations) {
  first().deployExportSignal(terminal, destinations);
}

const char* CompositeListModeRoutingHALSession::getTerminalName(uint32_t terminal) {
  return first().getTerminalName(terminal);
}

void CompositeListModeRoutingHALSession::deployInternalSignal(const char* /*source*/, const char* /*destinations*/) {
  // The composite refuses internal routes outright rather than passing them to a session.
  VQERR_THROW(vqapalerr_featureUnsupported);
}

}  // namespace routinghal
