// Serial numbers, module revisions, part and assembly numbers, firmware
// revisions, the firmware-update reservation and driver attributes.
#include <cinttypes>
#include <cstdio>

#include "platform/RFPlatImpl/RFPlatNames.h"
#include "platform/RFPlatImpl/RFPlatSession.h"

namespace rfplat {

namespace {

// Both words of the firmware-revision request.
struct FirmwareRevisions {
  // One request answers both words; getFirmwareRev2 keeps the first and
  // getOldestCompatibleFirmwareRev the second.
  uint32_t revision = 0;
  uint32_t oldestCompatible = 0;
};

// The two selectors of the part-number request and the two driver attributes.
constexpr uint32_t kLastSelector = 1;
// Selectors and attributes are cast to uint32_t before they are checked against these, so a
// negative value such as -1 becomes 4294967295 and is refused too.
constexpr uint32_t kLastAttribute = 1;

// getModuleRev appends a dot revision only when it is at least this: 123 adds ".123", while 99
// adds nothing.
constexpr uint32_t kDotRevisionShown = 100;

}  // namespace

std::string RFPlatSession::getSerialNumber2(uintptr_t reserved, const char* component) {
  // A non-zero reserved value is refused before the component is looked up or the driver is asked.
  if (reserved != 0) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  const auto record = findComponent(component).toRecord();
  uint64_t serial = 0;
  request([&](auto& kernel, auto& status) { kernel.getSerialNumber(record, &serial, status); });
  // A 64-bit value has at most 16 hexadecimal digits, so 24 bytes hold any serial with its
  // terminator. The digits are uppercase without leading zeros: 0x1A2B gives "1A2B".
  char text[24];
  std::snprintf(text, sizeof text, "%" PRIX64, serial);
  return text;
}

std::string RFPlatSession::getModuleRev(const char* part) {
  const uint32_t module = getModuleId(part);
  uint32_t revision = 0;
  request([&](auto& kernel, auto& status) { kernel.getModuleRev(module, &revision, status); });
  std::string text = convertModuleRevision(revision);
  // Only module 0 gets the second request. It bypasses request(), so its failure is not thrown,
  // and the text is returned without a suffix.
  if (module == 0) {
    // The dot revision is shown only when the driver answers it cleanly.
    nVQAPALS100::tStatus status;
    uint32_t dot = 0;
    kernel_->getModuleRev(kDotRevisionModule, &dot, status);
    if (status.code == 0 && dot >= kDotRevisionShown) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, ".%u", dot);
      text += suffix;
    }
  }
  return text;
}

uint32_t RFPlatSession::getModulePartNumber(const char* part, int32_t selector) {
  const uint32_t module = getModuleId(part);
  if (static_cast<uint32_t>(selector) > kLastSelector) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  return static_cast<uint32_t>(request([&](auto& kernel, auto& status) {
    return kernel.getModulePartNumber(module, static_cast<uint32_t>(selector), status);
  }));
}

std::string RFPlatSession::getModuleAssemblyNumber(const char* part) {
  const uint32_t module = getModuleId(part);
  // Each part-number request goes through request(), so a failed one throws before any text is
  // built.
  const auto partNumber = [&](uint32_t selector) {
    return static_cast<uint32_t>(
        request([&](auto& kernel, auto& status) { return kernel.getModulePartNumber(module, selector, status); }));
  };
  const uint32_t assembly = partNumber(0);
  const uint32_t variant = partNumber(1);
  uint32_t revision = 0;
  request([&](auto& kernel, auto& status) { kernel.getModuleRev(module, &revision, status); });
  const std::string letters = convertModuleRevision(revision);
  char text[48];
  // Example: assembly 123456, revision text "B" and variant 3 give "123456B-03L".
  std::snprintf(text, sizeof text, "%u%s-%02uL", assembly, letters.c_str(), variant);
  return text;
}

std::string RFPlatSession::getFirmwareRev2(const char* firmware, const char* component) {
  const auto record = findComponent(component).toRecord();
  const uint32_t firmwareId = getFirmwareId(firmware);
  FirmwareRevisions words;
  request([&](auto& kernel, auto& status) {
    kernel.getFirmwareRev(firmwareId, record, &words.revision, &words.oldestCompatible, status);
  });
  // Only the revision word is formatted; the oldest-compatible word from the same request is
  // dropped.
  return formatVersion(words.revision);
}

std::string RFPlatSession::getOldestCompatibleFirmwareRev(const char* firmware, const char* component) {
  const auto record = findComponent(component).toRecord();
  const uint32_t firmwareId = getFirmwareId(firmware);
  FirmwareRevisions words;
  request([&](auto& kernel, auto& status) {
    kernel.getFirmwareRev(firmwareId, record, &words.revision, &words.oldestCompatible, status);
  });
  return formatVersion(words.oldestCompatible);
}

void RFPlatSession::programFirmwareRevisions(const char* firmware, const char* component, uint32_t revision,
                                             uint32_t oldestCompatibleRevision) {
  const uint32_t firmwareId = getFirmwareId(firmware);
  const auto record = findComponent(component).toRecord();
  request([&](auto& kernel, auto& status) {
    kernel.programFirmwareRevisions(firmwareId, record, revision, oldestCompatibleRevision, status);
  });
}

// The flag tells what this session did; the driver is not asked for it.
void RFPlatSession::reserveDeviceForFirmwareUpdate() {
  // The flag is checked before the request and set only after the request succeeds, so a refused
  // driver request leaves it clear and the reservation can be tried again.
  if (reservedForFirmwareUpdate_.load()) {
    VQERR_THROW_CODE(vqmxl::kErrorResourceAlreadyReserved, "vqmxl::kErrorResourceAlreadyReserved");
  }
  request([](auto& kernel, auto& status) { kernel.reserveDeviceForFirmwareUpdate(status); });
  reservedForFirmwareUpdate_.store(true);
}

void RFPlatSession::unreserveDeviceAfterFirmwareUpdate() {
  // Without a reservation by this session the driver is not asked. The flag is cleared only after
  // the driver accepts the unreservation, so a failure keeps it set.
  if (!reservedForFirmwareUpdate_.load()) {
    VQERR_THROW_CODE(vqmxl::kErrorCannotGetPropertyWhenTaskNotReservedCommittedOrRunning,
                     "vqmxl::kErrorCannotGetPropertyWhenTaskNotReservedCommittedOrRunning");
  }
  request([](auto& kernel, auto& status) { kernel.unreserveDeviceAfterFirmwareUpdate(status); });
  reservedForFirmwareUpdate_.store(false);
}

std::string RFPlatSession::getDriverAttribute(const char* part, int32_t attribute) {
  // The attribute is checked before the part is resolved, unlike getModulePartNumber, which
  // resolves the part first.
  if (static_cast<uint32_t>(attribute) > kLastAttribute) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  const uint32_t module = getModuleId(part);
  uint32_t value = 0;
  request([&](auto& kernel, auto& status) {
    kernel.getDriverAttribute(module, static_cast<uint32_t>(attribute), &value, status);
  });
  // The attribute value is formatted as a version text, like the firmware revisions.
  return formatVersion(value);
}

uint32_t RFPlatSession::getDriverInterfaceVersion() {
  // request() hands back the driver's value here because the lambda returns one, and the status is
  // checked before the value is returned.
  return static_cast<uint32_t>(
      request([](auto& kernel, auto& status) { return kernel.getDriverInterfaceVersion(status); }));
}

uint32_t RFPlatSession::getSiloVariant(const char* component) {
  const auto record = findComponent(component).toRecord();
  return static_cast<uint32_t>(
      request([&](auto& kernel, auto& status) { return kernel.getSiloVariant(record, status); }));
}

}  // namespace rfplat
