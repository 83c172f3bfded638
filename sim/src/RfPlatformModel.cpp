/*
 * Keeps one simulated RF platform per device resource name and answers the "rfplat" requests from
 * it. Its state covers identity values, firmware revision words, a reservation flag, sensor
 * readings and, per component descriptor, flash partitions with sequence numbers. Request handlers
 * reach a platform through onPlatform, and the extern "C" control entry points reach it through
 * withPlatform, which first checks the device directory under the simulator root. Both paths take
 * the single model mutex, which also guards the injected file write fault consumed by
 * takeFileWriteFault. Platforms are created with defaults on first use and dropped by
 * resetRfPlatforms.
 */
#include "sim/src/CEntry.h"
#include "sim/src/RfPlatformModel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "sim/src/RequestFields.h"
#include "vqsim_rfplat.h"

namespace vqsim {

namespace {

// Kernel statuses of the simulated driver.
constexpr int32_t kAlreadyReserved = -1074097852;
// Returned by unreserve when the platform is not reserved.
constexpr int32_t kNotReserved = -1074098122;
// Returned by a partition write whose presented sequence number differs from the partition's
// current one; the current number is still reported to the caller.
constexpr int32_t kStaleSequence = -1074098143;

// Descriptors are handled as opaque byte arrays and compared byte for byte, both in listed() and
// as keys of Platform::flash.
constexpr uint32_t kDescriptorSize = VQSIM_RFPLAT_DESCRIPTOR_SIZE;
// Module numbers 0 through 10 are accepted; 11 and above give kInvalidParameter.
constexpr uint32_t kLastModule = 10;
// Reported as the flash capacity whatever is stored: 64 * 1024 * 1024 = 67108864 bytes.
constexpr uint32_t kFlashCapacity = 64u * 1024u * 1024u;
// One partition table entry is three uint32 words {id, size, sequence}: 3 * 4 = 12 bytes.
constexpr size_t kTableEntrySize = 12;

using Descriptor = std::array<uint8_t, kDescriptorSize>;

// The only descriptor listed() accepts while a platform has no components; withFlash also uses it
// when the caller passes no descriptor.
Descriptor defaultDescriptor() {
  Descriptor descriptor{};
  descriptor[9] = 1;  // hasFlash
  return descriptor;
}

// Flash requests for a descriptor whose byte 9 is zero are refused before any Flash entry is
// created.
bool hasFlash(const Descriptor& descriptor) { return descriptor[9] != 0; }

// The flash of one descriptor: partition contents by id, plus sequence numbers that guard writes
// and deletes.
struct Flash {
  std::map<uint32_t, std::vector<uint8_t>> partitions;
  std::map<uint32_t, uint32_t> sequences;  // kept when a partition is deleted

  // A partition never written or deleted reports 1, so the first write must present 1.
  uint32_t sequence(uint32_t partition) const {
    const auto found = sequences.find(partition);
    return found != sequences.end() ? found->second : 1;
  }
  // Creates the partition if needed, replaces its bytes and bumps its sequence; on a new partition
  // the sequence goes from 1 to 2.
  void store(uint32_t partition, const uint8_t* bytes, size_t size) {
    partitions[partition].assign(bytes, bytes + size);
    sequences[partition] = sequence(partition) + 1;
  }
  // Summed over all partitions; the flash info handler truncates the total to 32 bits.
  uint64_t bytesStored() const {
    uint64_t total = 0;
    for (const auto& [id, bytes] : partitions) total += bytes.size();
    return total;
  }
};

// Everything the model holds for one device; the handlers' operator[] look-ups insert zeroed
// entries for keys never set, so unset values read back as 0.
struct Platform {
  // Empty: the driver reports no component, so the module itself is addressed
  // by the default descriptor.
  std::vector<Descriptor> components;
  // Replaced when the platform is created, by 0x82170000 plus the device's PCI bus number.
  uint64_t serialNumber = 0;
  std::map<uint32_t, uint32_t> moduleRevisions;
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> partNumbers;
  // Only firmware id 0 has preset revision words; any other id reads {0, 0} until programmed.
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> firmware{{0, {0x1230C00Au, 0x01000001u}}};
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> attributes;
  uint32_t interfaceVersion = 0;
  uint32_t siloVariant = 0;
  // Sensors absent here are reported as 250/10 by the temperature handler.
  std::map<uint32_t, std::pair<int32_t, int32_t>> temperatures;
  // In the unit vqsim_rfplatSetPower takes (milliwatts).
  int32_t power = 12500;
  // Set by reserve, cleared by unreserve and by resetDevice.
  bool reserved = false;
  // An entry appears on the first flash request or control call for a listed descriptor with
  // flash; changing the components list does not remove existing entries.
  std::map<Descriptor, Flash> flash;

  // With components set, only an exact byte match of one of them is listed, and the default
  // descriptor is then no longer accepted unless it is among them.
  bool listed(const Descriptor& descriptor) const {
    if (components.empty()) return descriptor == defaultDescriptor();
    for (const Descriptor& component : components) {
      if (component == descriptor) return true;
    }
    return false;
  }
};

// Stored files: a write fault waiting for its bytes.
struct FileFault {
  // While armed, writes to regular files go through takeFileWriteFault.
  bool armed = false;
  // Bytes still let through before the next write fails.
  uint64_t bytesLeft = 0;
  // The errno value of the failing write; never zero while armed.
  int error = 0;
};

// One per process, never destroyed (like the simulator). Lock order: the
// simulator's mutex (held around request handlers) before this one.
struct tRfPlatformModel {
  // Guards platforms and fileFault, from request handlers and control entry points alike.
  std::mutex mutex;
  // Keyed by resource name; a platform is built with defaults on first access.
  std::map<std::string, Platform> platforms;
  FileFault fileFault;

  // Built in static storage at first use and never destroyed: late callers
  // find it, and building it allocates nothing, so that a first use from a
  // file write while memory runs out (a noexcept path) cannot fail.
  static tRfPlatformModel& instance() {
    // Suitably aligned raw storage: placement new below builds the model here without heap
    // allocation, and no destructor ever runs.
    alignas(tRfPlatformModel) static unsigned char storage[sizeof(tRfPlatformModel)];
    // A function-local static, so the construction happens once even with concurrent first
    // callers.
    static tRfPlatformModel* const model = new (storage) tRfPlatformModel();
    return *model;
  }

  // The bus number only matters on creation: later calls with another bus get the existing
  // platform unchanged. Example: bus 3 at creation gives serial 0x82170003.
  Platform& platform(const std::string& resourceName, uint32_t pciBusNumber) {
    auto [entry, created] = platforms.try_emplace(resourceName);
    if (created) entry->second.serialNumber = 0x82170000u + pciBusNumber;
    return entry->second;
  }
};

Descriptor descriptorField(const tRequestInfo& info, const uint8_t* in) {
  return inField<Descriptor>(info, in, "descriptor");
}

// Runs body on the platform of the node's device under the model's mutex.
template <class Body>
int32_t onPlatform(const tNode& node, Body&& body) {
  // The lock is held for the whole body, so each request sees and leaves the platform consistent.
  tRfPlatformModel& model = tRfPlatformModel::instance();
  std::lock_guard lock(model.mutex);
  return body(model.platform(node.device->resourceName, node.device->pciBusNumber));
}

// Runs body on the flash of the request's descriptor.
template <class Body>
int32_t onFlash(const tNode& node, const tRequestInfo& info, const uint8_t* in, Body&& body) {
  // Read before the lock is taken; only the look-up and the body run under it.
  const Descriptor descriptor = descriptorField(info, in);
  return onPlatform(node, [&](Platform& platform) {
    // Checked before platform.flash[descriptor], so refused descriptors never create a Flash
    // entry.
    if (!platform.listed(descriptor) || !hasFlash(descriptor)) return kInvalidParameter;
    return body(platform.flash[descriptor]);
  });
}

// ---- identity

int32_t handleComponents(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t* out) {
  // A null buffer asks only for the count.
  uint8_t* buffer = pointerField(info, in, "buffer");
  const uint32_t bufferSize = inField<uint32_t>(info, in, "bufferSize");
  return onPlatform(node, [&](Platform& platform) {
    if (buffer != nullptr) {
      // Only whole descriptors are copied: a bufferSize of two and a half descriptors copies 2.
      const size_t fit = std::min<size_t>(platform.components.size(), bufferSize / kDescriptorSize);
      for (size_t i = 0; i < fit; ++i) {
        std::memcpy(buffer + i * kDescriptorSize, platform.components[i].data(), kDescriptorSize);
      }
    }
    // The full count is reported even when fewer descriptors fit, so callers can size a second
    // call; with no components it is 0, although the default descriptor is still addressable.
    outField(info, out, "result", static_cast<int32_t>(platform.components.size()));
    return 0;
  });
}

int32_t handleSerialNumber(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t* out) {
  const Descriptor descriptor = descriptorField(info, in);
  return onPlatform(node, [&](Platform& platform) {
    // Every listed descriptor reports the same platform-wide serial number.
    if (!platform.listed(descriptor)) return kInvalidParameter;
    outField(info, out, "serialNumber", platform.serialNumber);
    return 0;
  });
}

int32_t handleModuleRev(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t* out) {
  const uint32_t module = inField<uint32_t>(info, in, "moduleNumber");
  return onPlatform(node, [&](Platform& platform) {
    if (module > kLastModule) return kInvalidParameter;
    // operator[] inserts a zero revision for a module never set.
    outField(info, out, "revision", platform.moduleRevisions[module]);
    return 0;
  });
}

int32_t handlePartNumber(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t* out) {
  const uint32_t module = inField<uint32_t>(info, in, "moduleNumber");
  const uint32_t selector = inField<uint32_t>(info, in, "selector");
  return onPlatform(node, [&](Platform& platform) {
    // Only selectors 0 and 1 exist; the stored unsigned value is reported as int32.
    if (module > kLastModule || selector > 1) return kInvalidParameter;
    outField(info, out, "result", static_cast<int32_t>(platform.partNumbers[{module, selector}]));
    return 0;
  });
}

int32_t handleFirmwareRev(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t* out) {
  const uint32_t firmwareId = inField<uint32_t>(info, in, "firmwareId");
  const Descriptor descriptor = descriptorField(info, in);
  return onPlatform(node, [&](Platform& platform) {
    if (!platform.listed(descriptor)) return kInvalidParameter;
    // Firmware words are per platform and per id, not per descriptor; the descriptor is only
    // checked for being listed.
    const auto words = platform.firmware[firmwareId];
    outField(info, out, "revision", words.first);
    outField(info, out, "oldestCompatibleRevision", words.second);
    return 0;
  });
}

int32_t handleProgramFirmware(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  const uint32_t firmwareId = inField<uint32_t>(info, in, "firmwareId");
  const Descriptor descriptor = descriptorField(info, in);
  const uint32_t revision = inField<uint32_t>(info, in, "revision");
  const uint32_t oldest = inField<uint32_t>(info, in, "oldestCompatibleRevision");
  return onPlatform(node, [&](Platform& platform) {
    if (!platform.listed(descriptor)) return kInvalidParameter;
    // Overwrites both words of that id, shared by all descriptors of the platform.
    platform.firmware[firmwareId] = {revision, oldest};
    return 0;
  });
}

int32_t handleReserve(tNode& node, const tRequestInfo&, const uint8_t*, uint8_t*) {
  return onPlatform(node, [&](Platform& platform) {
    // A second reserve without an unreserve fails and leaves the flag set.
    if (platform.reserved) return kAlreadyReserved;
    platform.reserved = true;
    return 0;
  });
}

int32_t handleUnreserve(tNode& node, const tRequestInfo&, const uint8_t*, uint8_t*) {
  return onPlatform(node, [&](Platform& platform) {
    if (!platform.reserved) return kNotReserved;
    platform.reserved = false;
    return 0;
  });
}

int32_t handleDriverAttribute(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t* out) {
  const uint32_t module = inField<uint32_t>(info, in, "moduleNumber");
  const uint32_t attribute = inField<uint32_t>(info, in, "attribute");
  return onPlatform(node, [&](Platform& platform) {
    // Attributes 0 and 1 are the only ones accepted; unset pairs read 0.
    if (module > kLastModule || attribute > 1) return kInvalidParameter;
    outField(info, out, "value", platform.attributes[{module, attribute}]);
    return 0;
  });
}

int32_t handleInterfaceVersion(tNode& node, const tRequestInfo& info, const uint8_t*, uint8_t* out) {
  return onPlatform(node, [&](Platform& platform) {
    // Stored unsigned, reported as int32.
    outField(info, out, "result", static_cast<int32_t>(platform.interfaceVersion));
    return 0;
  });
}

// The versions of the kernel interfaces the library checks, by interface
// path (elements {uint16 id, uint8 instance, uint8 reserved}): the
// acquisition and generation subsystems alone ([2401] or [2400]) are at 3,
// compatible back to 2; every other interface is at 1, compatible back to 1.
int32_t handleInterfaceVersionQuery(tNode&, const tRequestInfo& info, const uint8_t* in, uint8_t* out) {
  const uint8_t* path = pointerField(info, in, "buffer");
  const uint32_t count = inField<uint32_t>(info, in, "bufferSize");
  // Checked before anything is read through the path, since the first element's id is always read.
  if (path == nullptr || count == 0) return kInvalidParameter;
  uint16_t id = 0;
  std::memcpy(&id, path, sizeof id);
  // Only a one-element path qualifies: a path of count 2 starting with 2400 still gets 1 and 1.
  const bool subsystem = count == 1 && (id == 2400 || id == 2401);
  outField(info, out, "first", static_cast<uint16_t>(subsystem ? 3 : 1));
  outField(info, out, "second", static_cast<uint16_t>(subsystem ? 2 : 1));
  return 0;
}

int32_t handleSiloVariant(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t* out) {
  const Descriptor descriptor = descriptorField(info, in);
  return onPlatform(node, [&](Platform& platform) {
    if (!platform.listed(descriptor)) return kInvalidParameter;
    // Stored unsigned, reported as int32.
    outField(info, out, "result", static_cast<int32_t>(platform.siloVariant));
    return 0;
  });
}

// ---- health

int32_t handleTemperature(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t* out) {
  const uint32_t sensor = inField<uint32_t>(info, in, "sensor");
  return onPlatform(node, [&](Platform& platform) {
    const auto found = platform.temperatures.find(sensor);
    // Unset sensors read numerator 250 and denominator 10, a ratio of 25.
    const auto value = found != platform.temperatures.end() ? found->second : std::pair<int32_t, int32_t>{250, 10};
    outField(info, out, "numerator", value.first);
    outField(info, out, "denominator", value.second);
    return 0;
  });
}

int32_t handlePower(tNode& node, const tRequestInfo& info, const uint8_t*, uint8_t* out) {
  return onPlatform(node, [&](Platform& platform) {
    // 12500 until vqsim_rfplatSetPower changes it.
    outField(info, out, "power", platform.power);
    return 0;
  });
}

int32_t handleInitializationStatus(tNode&, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  // Checks only the module range and touches no platform state, so it takes no lock.
  return inField<uint32_t>(info, in, "moduleNumber") > kLastModule ? kInvalidParameter : 0;
}

int32_t handleSelfTest(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  const Descriptor descriptor = descriptorField(info, in);
  // Succeeds for any listed descriptor and changes nothing.
  return onPlatform(node, [&](Platform& platform) { return platform.listed(descriptor) ? 0 : kInvalidParameter; });
}

int32_t handleReset(tNode& node, const tRequestInfo&, const uint8_t*, uint8_t*) {
  return onPlatform(node, [&](Platform& platform) {
    // Only the reservation is cleared; identity, firmware and flash state survive.
    platform.reserved = false;
    return 0;
  });
}

// ---- flash

int32_t handleFlashInfo(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t* out) {
  return onFlash(node, info, in, [&](Flash& flash) {
    outField(info, out, "value1", kFlashCapacity);
    outField(info, out, "value2", static_cast<uint32_t>(flash.bytesStored()));
    // The number of partitions currently present; deleted ones do not count.
    outField(info, out, "value3", static_cast<uint32_t>(flash.partitions.size()));
    return 0;
  });
}

int32_t handlePartitionList(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t* out) {
  uint8_t* buffer = pointerField(info, in, "buffer");
  const uint32_t bufferSize = inField<uint32_t>(info, in, "bufferSize");
  return onFlash(node, info, in, [&](Flash& flash) {
    size_t index = 0;
    // Ids come out in ascending order because partitions is a std::map.
    for (const auto& [id, bytes] : flash.partitions) {
      // Each id is written only if it fits whole. Example: bufferSize 10 with three partitions
      // writes 2 ids (8 bytes), yet the result is 3.
      if (buffer != nullptr && (index + 1) * sizeof id <= bufferSize) {
        std::memcpy(buffer + index * sizeof id, &id, sizeof id);
      }
      ++index;
    }
    outField(info, out, "result", static_cast<int32_t>(flash.partitions.size()));
    return 0;
  });
}

int32_t handlePartitionTable(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  uint8_t* buffer = pointerField(info, in, "buffer");
  const uint32_t bufferSize = inField<uint32_t>(info, in, "bufferSize");
  // Rejected before the lock and before any flash look-up.
  if (buffer == nullptr) return kInvalidParameter;
  return onFlash(node, info, in, [&](Flash& flash) {
    // The whole buffer is zeroed first, so unused space and any tail too short for an entry read
    // as zeros.
    std::memset(buffer, 0, bufferSize);
    size_t offset = 0;
    for (const auto& [id, bytes] : flash.partitions) {
      // Entries are never split: bufferSize 30 holds 2 entries, and the last 6 bytes stay zero.
      if (offset + kTableEntrySize > bufferSize) break;
      const uint32_t entry[3] = {id, static_cast<uint32_t>(bytes.size()), flash.sequence(id)};
      std::memcpy(buffer + offset, entry, sizeof entry);
      offset += kTableEntrySize;
    }
    return 0;
  });
}

int32_t handleReadPartition(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t* out) {
  const uint32_t partition = inField<uint32_t>(info, in, "partition");
  uint8_t* buffer = pointerField(info, in, "buffer");
  const int32_t capacity = inField<int32_t>(info, in, "size");
  return onFlash(node, info, in, [&](Flash& flash) {
    const auto found = flash.partitions.find(partition);
    // A missing partition reads as size 0 with its sequence still reported, so a deleted partition
    // shows its bumped number.
    const size_t size = found != flash.partitions.end() ? found->second.size() : 0;
    outField(info, out, "size", static_cast<int32_t>(size));
    outField(info, out, "sequenceNumber", static_cast<int32_t>(flash.sequence(partition)));
    // Size and sequence are already out, so a null buffer serves as a size query.
    if (buffer == nullptr || size == 0) return 0;
    // A negative capacity counts as too small; nothing is copied, but the needed size has been
    // reported.
    if (capacity < 0 || size > static_cast<size_t>(capacity)) return kBufferTooSmall;
    std::memcpy(buffer, found->second.data(), size);
    return 0;
  });
}

int32_t handleWritePartition(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t* out) {
  const uint32_t partition = inField<uint32_t>(info, in, "partition");
  const uint8_t* data = pointerField(info, in, "buffer");
  const uint32_t size = inField<uint32_t>(info, in, "size");
  // The signed field is compared as unsigned with the stored sequence.
  const auto presented = static_cast<uint32_t>(inField<int32_t>(info, in, "sequenceNumber"));
  // Checked before the lock and before the descriptor is looked up.
  if ((data == nullptr && size != 0) || size > VQSIM_RFPLAT_MAX_PARTITION_SIZE) return kInvalidParameter;
  return onFlash(node, info, in, [&](Flash& flash) {
    // Reported before the check, so a caller refused with kStaleSequence learns the current
    // number.
    outField(info, out, "sequenceNumber", static_cast<int32_t>(flash.sequence(partition)));
    // Example: a new partition is at 1; presenting 1 stores and reports 2; presenting 1 again
    // fails and reports 2.
    if (presented != flash.sequence(partition)) return kStaleSequence;
    flash.store(partition, data, size);
    outField(info, out, "sequenceNumber", static_cast<int32_t>(flash.sequence(partition)));
    return 0;
  });
}

int32_t handleDeletePartition(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t* out) {
  const uint32_t partition = inField<uint32_t>(info, in, "partition");
  return onFlash(node, info, in, [&](Flash& flash) {
    outField(info, out, "sequenceNumber", static_cast<int32_t>(flash.sequence(partition)));
    // Deleting a partition that does not exist changes nothing, its sequence included.
    if (flash.partitions.erase(partition) == 0) return kResourceNotFound;
    // The bumped sequence outlives the partition: after a delete from 2 to 3, the next write must
    // present 3.
    flash.sequences[partition] = flash.sequence(partition) + 1;
    outField(info, out, "sequenceNumber", static_cast<int32_t>(flash.sequence(partition)));
    return 0;
  });
}

// Request names paired with their handlers; rfPlatformHandlers exposes this table.
constexpr tNamedHandler kRfPlatformHandlers[] = {
    {"rfplat", "bufferRequest0E", &handleComponents},
    {"rfplat", "getSerialNumber", &handleSerialNumber},
    {"rfplat", "getModuleRev", &handleModuleRev},
    {"rfplat", "getModulePartNumber", &handlePartNumber},
    {"rfplat", "getFirmwareRev", &handleFirmwareRev},
    {"rfplat", "programFirmwareRevisions", &handleProgramFirmware},
    {"rfplat", "reserveDeviceForFirmwareUpdate", &handleReserve},
    {"rfplat", "unreserveDeviceAfterFirmwareUpdate", &handleUnreserve},
    {"rfplat", "getDriverAttribute", &handleDriverAttribute},
    {"rfplat", "getDriverInterfaceVersion", &handleInterfaceVersion},
    {"rfplat", "getSiloVariant", &handleSiloVariant},
    {"rfplat", "wordPairRequest0A", &handleInterfaceVersionQuery},
    {"rfplat", "getTemperature", &handleTemperature},
    {"rfplat", "getModulePowerConsumption", &handlePower},
    {"rfplat", "checkInitializationStatus", &handleInitializationStatus},
    {"rfplat", "selfTest", &handleSelfTest},
    {"rfplat", "resetDevice", &handleReset},
    {"rfplat", "getFlashDeviceInfo", &handleFlashInfo},
    {"rfplat", "getPartitionList", &handlePartitionList},
    {"rfplat", "readPartitionTable", &handlePartitionTable},
    {"rfplat", "readPartition", &handleReadPartition},
    {"rfplat", "writePartition", &handleWritePartition},
    {"rfplat", "deletePartition", &handleDeletePartition},
};

// ---- control side

bool deviceExists(const char* resourceName) {
  // A slash is refused so the name stays a single directory entry below /proc/driver/vq under the
  // simulator root.
  if (resourceName == nullptr || *resourceName == '\0' || std::strchr(resourceName, '/') != nullptr) return false;
  std::error_code error;
  return std::filesystem::is_directory(std::string(vqsim_rootDir()) + "/proc/driver/vq/" + resourceName, error);
}

// The PCI bus number the driver publishes for the device.
uint32_t busNumberOf(const char* resourceName) {
  // Stays 0 when the file is missing or shorter than four bytes.
  uint32_t bus = 0;
  const std::string path =
      std::string(vqsim_rootDir()) + "/proc/driver/vq/" + resourceName + "/busProperties/pciBusNumber";
  // The e mode flag is glibc's close-on-exec.
  if (FILE* file = std::fopen(path.c_str(), "rbe"); file != nullptr) {
    // The four bytes are taken as a native-order uint32.
    if (std::fread(&bus, sizeof bus, 1, file) != 1) bus = 0;
    std::fclose(file);
  }
  return bus;
}

template <class Body>
int32_t withPlatform(const char* resourceName, Body&& body) {
  // The file system checks run before the lock, so no file I/O happens while the mutex is held.
  if (!deviceExists(resourceName)) return -ENOENT;
  const uint32_t bus = busNumberOf(resourceName);
  tRfPlatformModel& model = tRfPlatformModel::instance();
  std::lock_guard lock(model.mutex);
  return body(model.platform(resourceName, bus));
}

template <class Body>
int32_t withFlash(const char* resourceName, const void* descriptor, Body&& body) {
  // A null descriptor selects the default one; otherwise exactly kDescriptorSize bytes are read
  // from the caller.
  Descriptor key = defaultDescriptor();
  if (descriptor != nullptr) std::memcpy(key.data(), descriptor, key.size());
  return withPlatform(resourceName, [&](Platform& platform) {
    // The same refusal as onFlash, but with -EINVAL for the control interface.
    if (!platform.listed(key) || !hasFlash(key)) return -EINVAL;
    return body(platform.flash[key]);
  });
}

}  // namespace

// The span refers to the static table and stays valid for the whole process.
std::span<const tNamedHandler> rfPlatformHandlers() noexcept { return kRfPlatformHandlers; }

void resetRfPlatforms() noexcept {
  tRfPlatformModel& model = tRfPlatformModel::instance();
  std::lock_guard lock(model.mutex);
  // All device state goes, flash and reservations included; the next access rebuilds defaults. The
  // file write fault is left as it is.
  model.platforms.clear();
}

bool takeFileWriteFault(int fd, const void* data, size_t size, ssize_t& result) noexcept {
  tRfPlatformModel& model = tRfPlatformModel::instance();
  std::lock_guard lock(model.mutex);
  FileFault& fault = model.fileFault;
  struct stat info {};
  // Unarmed faults, failed fstat calls and anything but a regular file leave the write to the
  // caller.
  if (!fault.armed || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // The budget is spent: this write fails with the injected errno and the fault disarms, so later
  // writes are normal again.
  if (fault.bytesLeft == 0) {
    fault.armed = false;
    errno = fault.error;
    result = -1;
    return true;
  }
  // Example: with 100 bytes left, writes of 60, 60 and 10 give 60, then a short 40, then the
  // failure.
  const size_t accepted = static_cast<size_t>(std::min<uint64_t>(fault.bytesLeft, size));
  result = ::write(fd, data, accepted);
  // A failed real write returns -1 with its own errno and spends nothing.
  if (result > 0) fault.bytesLeft -= static_cast<uint64_t>(result);
  return true;
}

void resetFileWriteFaults() noexcept {
  tRfPlatformModel& model = tRfPlatformModel::instance();
  std::lock_guard lock(model.mutex);
  // Disarms any pending fault and clears its budget.
  model.fileFault = FileFault{};
}

}  // namespace vqsim

extern "C" {

int32_t vqsim_rfplatSetComponents(const char* resourceName, const void* descriptors, uint32_t count) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (descriptors == nullptr && count != 0) return -EINVAL;
    return vqsim::withPlatform(resourceName, [&](vqsim::Platform& platform) {
      // A count of 0 empties the list, making the default descriptor the addressable one again.
      platform.components.resize(count);
      for (uint32_t i = 0; i < count; ++i) {
        std::memcpy(platform.components[i].data(), static_cast<const uint8_t*>(descriptors) + i * vqsim::kDescriptorSize,
                    vqsim::kDescriptorSize);
      }
      return 0;
    });
  });
}

int32_t vqsim_rfplatSetSerialNumber(const char* resourceName, uint64_t serialNumber) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return vqsim::withPlatform(resourceName, [&](vqsim::Platform& platform) {
      // Overrides the value derived from the bus number at creation.
      platform.serialNumber = serialNumber;
      return 0;
    });
  });
}

int32_t vqsim_rfplatSetModuleRevision(const char* resourceName, uint32_t module, uint32_t revision) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return vqsim::withPlatform(resourceName, [&](vqsim::Platform& platform) {
      platform.moduleRevisions[module] = revision;
      return 0;
    });
  });
}

int32_t vqsim_rfplatSetPartNumber(const char* resourceName, uint32_t module, uint32_t selector, uint32_t value) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return vqsim::withPlatform(resourceName, [&](vqsim::Platform& platform) {
      platform.partNumbers[{module, selector}] = value;
      return 0;
    });
  });
}

int32_t vqsim_rfplatSetFirmwareRevision(const char* resourceName, uint32_t firmwareId, uint32_t revision,
                                        uint32_t oldestCompatibleRevision) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return vqsim::withPlatform(resourceName, [&](vqsim::Platform& platform) {
      platform.firmware[firmwareId] = {revision, oldestCompatibleRevision};
      return 0;
    });
  });
}

int32_t vqsim_rfplatGetFirmwareRevision(const char* resourceName, uint32_t firmwareId, uint32_t* revision,
                                        uint32_t* oldestCompatibleRevision) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (revision == nullptr || oldestCompatibleRevision == nullptr) return -EINVAL;
    return vqsim::withPlatform(resourceName, [&](vqsim::Platform& platform) {
      // Unknown ids read {0, 0} and are inserted as such.
      std::tie(*revision, *oldestCompatibleRevision) = platform.firmware[firmwareId];
      return 0;
    });
  });
}

int32_t vqsim_rfplatSetDriverAttribute(const char* resourceName, uint32_t module, uint32_t attribute, uint32_t value) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return vqsim::withPlatform(resourceName, [&](vqsim::Platform& platform) {
      platform.attributes[{module, attribute}] = value;
      return 0;
    });
  });
}

int32_t vqsim_rfplatSetDriverInterfaceVersion(const char* resourceName, uint32_t version) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return vqsim::withPlatform(resourceName, [&](vqsim::Platform& platform) {
      platform.interfaceVersion = version;
      return 0;
    });
  });
}

int32_t vqsim_rfplatSetSiloVariant(const char* resourceName, uint32_t variant) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return vqsim::withPlatform(resourceName, [&](vqsim::Platform& platform) {
      platform.siloVariant = variant;
      return 0;
    });
  });
}

int32_t vqsim_rfplatSetTemperature(const char* resourceName, uint32_t sensor, int32_t numerator, int32_t denominator) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return vqsim::withPlatform(resourceName, [&](vqsim::Platform& platform) {
      platform.temperatures[sensor] = {numerator, denominator};
      return 0;
    });
  });
}

int32_t vqsim_rfplatSetPower(const char* resourceName, int32_t milliwatts) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return vqsim::withPlatform(resourceName, [&](vqsim::Platform& platform) {
      platform.power = milliwatts;
      return 0;
    });
  });
}

int32_t vqsim_rfplatIsReserved(const char* resourceName) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    // 1 or 0, or -ENOENT when the device directory does not exist.
    return vqsim::withPlatform(resourceName, [](vqsim::Platform& platform) { return platform.reserved ? 1 : 0; });
  });
}

int32_t vqsim_rfplatReadFlash(const char* resourceName, const void* descriptor, uint32_t partition, void* bytes,
                              size_t capacity, size_t* size, uint32_t* sequence) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    // A null buffer is accepted only with zero capacity, for a size and sequence query.
    if ((bytes == nullptr && capacity != 0) || size == nullptr || sequence == nullptr) return -EINVAL;
    return vqsim::withFlash(resourceName, descriptor, [&](vqsim::Flash& flash) {
      const auto found = flash.partitions.find(partition);
      *size = found != flash.partitions.end() ? found->second.size() : 0;
      *sequence = flash.sequence(partition);
      // Copies at most capacity bytes and silently truncates; *size still holds the full size, so
      // callers compare to detect truncation.
      if (*size > 0 && capacity > 0) std::memcpy(bytes, found->second.data(), std::min(capacity, *size));
      return 0;
    });
  });
}

int32_t vqsim_rfplatWriteFlash(const char* resourceName, const void* descriptor, uint32_t partition, const void* bytes,
                               size_t size) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if ((bytes == nullptr && size != 0) || size > VQSIM_RFPLAT_MAX_PARTITION_SIZE) return -EINVAL;
    return vqsim::withFlash(resourceName, descriptor, [&](vqsim::Flash& flash) {
      // Bypasses the sequence check, but still bumps the partition's sequence like a request
      // write.
      flash.store(partition, static_cast<const uint8_t*>(bytes), size);
      return 0;
    });
  });
}

int32_t vqsim_injectFileWriteFailure(uint64_t bytesAccepted, int error) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    // A negative error is rejected; 0 clears the fault.
    if (error < 0) return -EINVAL;
    vqsim::tRfPlatformModel& model = vqsim::tRfPlatformModel::instance();
    std::lock_guard lock(model.mutex);
    // With bytesAccepted 0, the next write to a regular file fails at once.
    model.fileFault = error == 0 ? vqsim::FileFault{} : vqsim::FileFault{true, bytesAccepted, error};
    return 0;
  });
}

}  // extern "C"
