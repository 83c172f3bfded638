/*
 * Presents a required device and LO, plus an optional second LO and switch, as one
 * RFPlatInterface. Calls that name a component or flash device go through selectTarget, which
 * picks the module whose marker appears in the name and cuts the name there. The flash-device list
 * is built once, with each associated module's names carrying its marker, so every listed name
 * routes back to its module. Temperature and module-revision calls route by fixed names, self-test
 * and initialization checks reach every present module in turn, and the rest go to the device
 * alone.
 */
#include "platform/RFPlatImpl/RFPlatDispatchSession.h"

#include <cstring>
#include <string_view>
#include <utility>

#include "status/errors/Exception.h"

namespace rfplat {

namespace {

// getTemperature maps kLo to lo_, kLo1 to lo1_ and any other owner to auxSwitch_.
enum class Owner { kDevice, kLo, kLo1, kSwitch };

// Sensors of the associated modules; any other name is the device's.
struct SensorRoute {
  const char* sensor;
  Owner owner;
};
// Names match whole and case-sensitively through strcmp, and the matched sensor name reaches its
// module unchanged: markers play no part in temperature routing.
constexpr SensorRoute kSensorRoutes[] = {
    {"rxLo", Owner::kLo},           {"txLo", Owner::kLo},           {"dds0", Owner::kLo},
    {"dds1", Owner::kLo},           {"dds0LO2", Owner::kLo},        {"dds1LO2", Owner::kLo},
    {"dds0LO1", Owner::kLo1},       {"dds1LO1", Owner::kLo1},       {"auxSwitchTxInt0", Owner::kSwitch},
    {"auxSwitchTxInt1", Owner::kSwitch}, {"auxSwitchRxInt0", Owner::kSwitch}, {"auxSwitchRxInt1", Owner::kSwitch},
};

// The one part name that getModuleRev sends to the switch, which is then asked about kDaughtercard
// instead.
constexpr const char* kSwitchDaughtercard = "auxSwitch_daughtercard";
constexpr const char* kDaughtercard = "daughtercard";

}  // namespace

RFPlatDispatchSession::RFPlatDispatchSession(Module&& device, Module&& lo, Module&& lo1, Module&& auxSwitch)
    : device_(std::move(device)), lo_(std::move(lo)), lo1_(std::move(lo1)), auxSwitch_(std::move(auxSwitch)) {
  // Later code dereferences device_ and lo_ without a check (mergedFlashDevices and the
  // device-only calls), relying on this test.
  if (device_ == nullptr || lo_ == nullptr) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
}

// Lists and markers first, then switch, second LO, LO and device.
RFPlatDispatchSession::~RFPlatDispatchSession() = default;

// Gate for the optional modules: a name or sensor routed to an absent second LO or switch raises
// invalidParameter instead of dereferencing null.
RFPlatInterface& RFPlatDispatchSession::required(const Module& module) const {
  if (module == nullptr) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  return *module;
}

// A null name cannot be looked into for a marker: a software fault.
RFPlatDispatchSession::Target RFPlatDispatchSession::selectTarget(const char* name) const {
  if (name == nullptr) {
    VQERR_THROW(vqapalerr_softwareFaultAPALInternalUseOnly);
  }
  // A copy, so the marker and its tail can be cut without touching the caller's text; the Target
  // owns it, so text() stays valid while the Target lives.
  std::string text = name;
  // Markers are tried in this fixed order and the first one found wins, so a name holding both the
  // LO and switch markers goes to the LO. "<associated_LO>" is no substring of "<associated_LO1>",
  // because '1' stands where '>' would, so the two LO markers are never confused.
  const std::pair<const std::string*, const Module*> routes[] = {
      {&loMarker_, &lo_}, {&lo1Marker_, &lo1_}, {&switchMarker_, &auxSwitch_}};
  for (const auto& [marker, module] : routes) {
    const size_t at = text.rfind(*marker);
    if (at != std::string::npos) {
      // Example: "flash0<associated_LO1>" misses the LO marker, finds the second-LO marker at 6
      // and becomes "flash0" for lo1_; any text after the marker is dropped with it.
      text.erase(at);
      return {&required(*module), std::move(text)};
    }
  }
  return {device_.get(), std::move(text)};
}

const NameList& RFPlatDispatchSession::mergedFlashDevices() {
  // Built once and served from this cache for the session's life; the modules are never asked
  // again. If a getFlashDevices call below throws, the flag stays false and the next call rebuilds
  // from the start.
  if (flashDevicesMerged_) {
    return allFlashDevices_;
  }
  deviceFlashDevices_ = device_->getFlashDevices();
  loFlashDevices_ = lo_->getFlashDevices();
  if (lo1_ != nullptr) {
    lo1FlashDevices_ = lo1_->getFlashDevices();
  }
  if (auxSwitch_ != nullptr) {
    switchFlashDevices_ = auxSwitch_->getFlashDevices();
  }
  allFlashDevices_.clear();
  allFlashDevices_.reserve(deviceFlashDevices_.size() + loFlashDevices_.size() + lo1FlashDevices_.size() +
                           switchFlashDevices_.size());
  // The device's names go in unchanged and the associated modules' names get their marker, e.g. an
  // LO's "flash0" is listed as "flash0<associated_LO>", which selectTarget cuts back to "flash0"
  // for lo_.
  const std::pair<const NameList*, const std::string*> parts[] = {{&deviceFlashDevices_, nullptr},
                                                                  {&loFlashDevices_, &loMarker_},
                                                                  {&lo1FlashDevices_, &lo1Marker_},
                                                                  {&switchFlashDevices_, &switchMarker_}};
  for (const auto& [names, marker] : parts) {
    for (const std::string& name : *names) {
      allFlashDevices_.push_back(marker != nullptr ? name + *marker : name);
    }
  }
  flashDevicesMerged_ = true;
  return allFlashDevices_;
}

template <class Call>
void RFPlatDispatchSession::forEachModule(Call&& call) {
  // Absent optional modules are skipped, and the first module that throws stops the walk, so later
  // modules are not called.
  for (const Module* module : {&device_, &lo_, &lo1_, &auxSwitch_}) {
    if (*module != nullptr) {
      call(**module);
    }
  }
}

// ---- routed by component name

std::string RFPlatDispatchSession::getSerialNumber2(uintptr_t reserved, const char* component) {
  // Each routed call keeps target alive across the forwarded call, so the cut name handed over by
  // text() stays valid.
  const Target target = selectTarget(component);
  return target.module->getSerialNumber2(reserved, target.text());
}

std::string RFPlatDispatchSession::getFirmwareRev2(const char* firmware, const char* component) {
  const Target target = selectTarget(component);
  return target.module->getFirmwareRev2(firmware, target.text());
}

void RFPlatDispatchSession::programFirmwareRevisions(const char* firmware, const char* component, uint32_t revision,
                                                     uint32_t oldestCompatibleRevision) {
  const Target target = selectTarget(component);
  target.module->programFirmwareRevisions(firmware, target.text(), revision, oldestCompatibleRevision);
}

std::string RFPlatDispatchSession::getOldestCompatibleFirmwareRev(const char* firmware, const char* component) {
  const Target target = selectTarget(component);
  return target.module->getOldestCompatibleFirmwareRev(firmware, target.text());
}

// ---- routed by flash-device name

NameList RFPlatDispatchSession::getFlashDevices() { return mergedFlashDevices(); }

void RFPlatDispatchSession::getFlashDeviceInfo2(uint32_t* word1, uint32_t* word2, uint32_t* word3,
                                                const char* flashDevice) {
  const Target target = selectTarget(flashDevice);
  target.module->getFlashDeviceInfo2(word1, word2, word3, target.text());
}

void RFPlatDispatchSession::getPartitionList(uint32_t* ids, uint32_t* count, const char* flashDevice) {
  const Target target = selectTarget(flashDevice);
  target.module->getPartitionList(ids, count, target.text());
}

void RFPlatDispatchSession::readPartitionTable2(void* buffer, uint32_t bufferSize, bool flag,
                                                const char* flashDevice) {
  const Target target = selectTarget(flashDevice);
  target.module->readPartitionTable2(buffer, bufferSize, flag, target.text());
}

void RFPlatDispatchSession::readPartition2(uint32_t partition, void* buffer, int32_t* size, const char* flashDevice,
                                           int32_t* sequence) {
  const Target target = selectTarget(flashDevice);
  target.module->readPartition2(partition, buffer, size, target.text(), sequence);
}

void RFPlatDispatchSession::writePartition2(uint32_t partition, const void* data, uint32_t size, bool hardCopy,
                                            const char* flashDevice, int32_t* sequence) {
  const Target target = selectTarget(flashDevice);
  target.module->writePartition2(partition, data, size, hardCopy, target.text(), sequence);
}

void RFPlatDispatchSession::deletePartition2(uint32_t partition, const char* flashDevice, int32_t* sequence) {
  const Target target = selectTarget(flashDevice);
  target.module->deletePartition2(partition, target.text(), sequence);
}

// ---- routed by part or sensor

std::string RFPlatDispatchSession::getModuleRev(const char* part) {
  // Only the exact name "auxSwitch_daughtercard" is redirected, and without a switch it raises
  // invalidParameter; any other name, and a null part, goes to the device as given.
  if (part != nullptr && std::strcmp(part, kSwitchDaughtercard) == 0) {
    return required(auxSwitch_).getModuleRev(kDaughtercard);
  }
  return device_->getModuleRev(part);
}

double RFPlatDispatchSession::getTemperature(const char* sensor, int32_t argument) {
  // A null sensor skips the table and goes to the device, since strcmp cannot take null.
  if (sensor != nullptr) {
    for (const SensorRoute& route : kSensorRoutes) {
      if (std::strcmp(sensor, route.sensor) == 0) {
        const Module& module = route.owner == Owner::kLo    ? lo_
                               : route.owner == Owner::kLo1 ? lo1_
                                                            : auxSwitch_;
        return required(module).getTemperature(sensor, argument);
      }
    }
  }
  return device_->getTemperature(sensor, argument);
}

// ---- every module in turn

void RFPlatDispatchSession::checkInitializationStatus(const char* part) {
  forEachModule([&](RFPlatInterface& module) { module.checkInitializationStatus(part); });
}

void RFPlatDispatchSession::selfTest(const char* component) {
  forEachModule([&](RFPlatInterface& module) { module.selfTest(component); });
}

// Each present module runs its self-test with the empty component name.
void RFPlatDispatchSession::selfTest() { selfTest(""); }

// ---- the device only

double RFPlatDispatchSession::getModulePowerConsumption() { return device_->getModulePowerConsumption(); }

// The device-only calls forward arguments and results as they are, with no name cutting.
uint32_t RFPlatDispatchSession::getModulePartNumber(const char* part, int32_t selector) {
  return device_->getModulePartNumber(part, selector);
}

std::string RFPlatDispatchSession::getModuleAssemblyNumber(const char* part) {
  return device_->getModuleAssemblyNumber(part);
}

void RFPlatDispatchSession::resetDevice() { device_->resetDevice(); }

NameList RFPlatDispatchSession::getAvailablePorts() { return device_->getAvailablePorts(); }

std::vector<ConnectedDeviceInfo> RFPlatDispatchSession::getConnectedDevices() {
  return device_->getConnectedDevices();
}

uint32_t RFPlatDispatchSession::getDriverInterfaceVersion() { return device_->getDriverInterfaceVersion(); }

uint32_t RFPlatDispatchSession::getSiloVariant(const char* component) { return device_->getSiloVariant(component); }

void RFPlatDispatchSession::reserveDeviceForFirmwareUpdate() { device_->reserveDeviceForFirmwareUpdate(); }

void RFPlatDispatchSession::unreserveDeviceAfterFirmwareUpdate() { device_->unreserveDeviceAfterFirmwareUpdate(); }

std::string RFPlatDispatchSession::getDriverAttribute(const char* part, int32_t attribute) {
  return device_->getDriverAttribute(part, attribute);
}

}  // namespace rfplat
