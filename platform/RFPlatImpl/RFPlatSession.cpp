/*
 * Implements the platform's component and flash operations over the driver proxy held in kernel_.
 * On first need, loadComponents asks the driver for its component descriptors, checks that each
 * non-root descriptor's parent is listed, and caches them by name in components_. Later look-ups,
 * the connected-device list and the flash-device list read only that cache. Each flash operation
 * resolves a name to a descriptor through findFlashComponent, converts it with toRecord, and
 * passes it with the caller's pointers to the kernel through request.
 */
#include "platform/RFPlatImpl/RFPlatSession.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

namespace rfplat {

namespace {

// The bytes each descriptor takes in the driver's buffer. It sizes the list request and bounds the
// count.
constexpr uint32_t kDescriptorSize = sizeof(ComponentDescriptor);

}  // namespace

bool ComponentDescriptor::isDefault() const noexcept {
  // Compares the identifying fields against a default-constructed descriptor.
  const ComponentDescriptor standard;
  return id == standard.id && kind == standard.kind && hasFlash == standard.hasFlash &&
         parentId == standard.parentId && parentKind == standard.parentKind;
}

sdihal::ComponentDescriptor ComponentDescriptor::toRecord() const noexcept {
  sdihal::ComponentDescriptor record;
  static_assert(sizeof record.bytes == sizeof *this);
  // The static_assert keeps this raw byte copy to exactly one descriptor's size.
  std::memcpy(record.bytes, this, sizeof record.bytes);
  return record;
}

RFPlatSession::RFPlatSession(std::shared_ptr<sdihal::iInterfaceProxy_rfplat> kernel, std::string componentName)
    : kernel_(std::move(kernel)), componentName_(std::move(componentName)) {
  // A null proxy is rejected at construction, so later calls can use kernel_ without checking it.
  if (kernel_ == nullptr) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
}

// Sends nothing: a standing firmware-update reservation stays with the driver.
RFPlatSession::~RFPlatSession() = default;

std::string RFPlatSession::getComponentName(const ComponentDescriptor& descriptor) {
  // Only a descriptor equal to the default gets a name here, and that name is the session's own
  // componentName_. Any other descriptor throws.
  if (!descriptor.isDefault()) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  return componentName_;
}

uint32_t RFPlatSession::getFirmwareId(const char* firmware) {
  // A null name, an empty name or the session's own name maps to firmware 0; anything else throws.
  if (firmware == nullptr || *firmware == '\0' || componentName_ == firmware) {
    return 0;
  }
  VQERR_THROW(vqapalerr_invalidParameter);
}

// Loaded once; later changes of the driver's list are not seen.
void RFPlatSession::loadComponents() {
  // The cache holds at least one entry after a completed load, so an empty cache means nothing has
  // been loaded yet.
  if (!components_.empty()) {
    return;
  }
  // The first request, with no buffer and size 0, asks only for the number of descriptors.
  const auto count = static_cast<uint32_t>(
      request([](auto& kernel, auto& status) { return kernel.bufferRequest0E(nullptr, 0, status); }));
  // When the driver lists nothing, the session stands for a single default component under its own
  // name.
  if (count == 0) {
    const ComponentDescriptor standard;
    components_.emplace(getComponentName(standard), standard);
    return;
  }
  // The list travels in one buffer whose size is a 32-bit field.
  if (count > UINT32_MAX / kDescriptorSize) {
    VQERR_THROW(vqapalerr_softwareFaultAPALInternalUseOnly);
  }
  std::vector<ComponentDescriptor> list(count);
  const auto answered = static_cast<uint32_t>(request([&](auto& kernel, auto& status) {
    return kernel.bufferRequest0E(list.data(), count * kDescriptorSize, status);
  }));
  // The list must answer with the same count as the first request, or the load fails with nothing
  // cached.
  if (answered != count) {
    VQERR_THROW(vqapalerr_softwareFaultAPALInternalUseOnly);
  }
  // Each non-root descriptor must find its parent, matched by both id and kind, in the same list.
  // Otherwise resource-not-found is thrown before anything is cached.
  for (const ComponentDescriptor& descriptor : list) {
    if (descriptor.isRoot()) {
      continue;
    }
    const bool parentListed = std::any_of(list.begin(), list.end(), [&](const ComponentDescriptor& other) {
      return other.id == descriptor.parentId && other.kind == descriptor.parentKind;
    });
    if (!parentListed) {
      VQERR_THROW(vqapalerr_resourceNotFound);
    }
  }
  for (const ComponentDescriptor& descriptor : list) {
    components_.emplace(getComponentName(descriptor), descriptor);  // the first of a name stays
  }
}

const ComponentDescriptor& RFPlatSession::findComponent(const char* name) {
  // A null name means the session's own component.
  const std::string_view wanted = name != nullptr ? std::string_view(name) : std::string_view(componentName_);
  loadComponents();
  auto found = components_.find(wanted);
  // A name containing "rf0" that is not listed falls back to the "rmm0" entry; for example,
  // "rf0switch0" resolves there.
  if (found == components_.end() && wanted.find("rf0") != std::string_view::npos) {
    found = components_.find(std::string_view("rmm0"));
  }
  if (found == components_.end()) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  return found->second;
}

const ComponentDescriptor& RFPlatSession::findFlashComponent(const char* name) {
  const ComponentDescriptor& descriptor = findComponent(name);
  if (descriptor.hasFlash == 0) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  return descriptor;
}

std::vector<ConnectedDeviceInfo> RFPlatSession::getConnectedDevices() {
  loadComponents();
  std::vector<ConnectedDeviceInfo> devices;
  devices.reserve(components_.size());
  for (const auto& [name, descriptor] : components_) {
    ConnectedDeviceInfo info{};
    // The name plus its terminator must fit the 128-byte field, so at most 127 characters.
    if (name.size() >= sizeof info.name) {
      VQERR_THROW(vqapalerr_invalidParameter);
    }
    info.id = descriptor.id;
    info.parentId = descriptor.parentId;
    info.kind = descriptor.kind;
    info.parentKind = descriptor.parentKind;
    info.hasFlash = descriptor.hasFlash;
    std::memcpy(info.name, name.c_str(), name.size() + 1);
    devices.push_back(info);
  }
  // Entries are returned in name order, compared over at most the full field.
  std::sort(devices.begin(), devices.end(), [](const ConnectedDeviceInfo& a, const ConnectedDeviceInfo& b) {
    return std::strncmp(a.name, b.name, sizeof a.name) < 0;
  });
  return devices;
}

NameList RFPlatSession::getFlashDevices() {
  loadComponents();
  NameList names;
  for (const auto& [name, descriptor] : components_) {
    if (descriptor.hasFlash != 0) {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

NameList RFPlatSession::getAvailablePorts() { return {}; }

void RFPlatSession::getFlashDeviceInfo2(uint32_t* word1, uint32_t* word2, uint32_t* word3,
                                        const char* flashDevice) {
  if (word1 == nullptr || word2 == nullptr || word3 == nullptr) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  *word1 = *word2 = *word3 = 0;
  const auto record = findFlashComponent(flashDevice).toRecord();
  request([&](auto& kernel, auto& status) { kernel.getFlashDeviceInfo(record, word1, word2, word3, status); });
}

void RFPlatSession::getPartitionList(uint32_t* ids, uint32_t* count, const char* flashDevice) {
  if (count == nullptr) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  // The array's size in bytes is a 32-bit field, sent as its low 32 bits:
  // the driver writes no more than it is told the array holds.
  const uint32_t arrayBytes = *count * static_cast<uint32_t>(sizeof(uint32_t));
  const auto record = findFlashComponent(flashDevice).toRecord();
  nVQAPALS100::tStatus status;
  *count = static_cast<uint32_t>(kernel_->getPartitionList(ids, arrayBytes, record, status));
  vqerr::throwIfFailed(status);
}

void RFPlatSession::readPartitionTable2(void* buffer, uint32_t bufferSize, bool flag, const char* flashDevice) {
  const auto record = findFlashComponent(flashDevice).toRecord();
  request([&](auto& kernel, auto& status) {
    kernel.readPartitionTable(buffer, bufferSize, static_cast<uint8_t>(flag ? 1 : 0), record, status);
  });
}

void RFPlatSession::readPartition2(uint32_t partition, void* buffer, int32_t* size, const char* flashDevice,
                                   int32_t* sequence) {
  if (size == nullptr || sequence == nullptr) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  const auto record = findFlashComponent(flashDevice).toRecord();
  // The sequence pointer is reinterpreted as unsigned for the driver; the 32 bits pass unchanged
  // in both directions.
  request([&](auto& kernel, auto& status) { kernel.readPartition(partition, buffer, size, record, reinterpret_cast<uint32_t*>(sequence), status); });
}

void RFPlatSession::writePartition2(uint32_t partition, const void* data, uint32_t size, bool hardCopy,
                                    const char* flashDevice, int32_t* sequence) {
  if (sequence == nullptr) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  const auto record = findFlashComponent(flashDevice).toRecord();
  // The driver only reads the data.
  void* bytes = const_cast<void*>(data);
  request([&](auto& kernel, auto& status) {
    // hardCopy goes to the driver as 1 or 0. The sequence is in/out through the same pointer.
    kernel.writePartition(partition, bytes, size, static_cast<uint8_t>(hardCopy ? 1 : 0), record, reinterpret_cast<uint32_t*>(sequence), status);
  });
}

void RFPlatSession::deletePartition2(uint32_t partition, const char* flashDevice, int32_t* sequence) {
  if (sequence == nullptr) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  const auto record = findFlashComponent(flashDevice).toRecord();
  request([&](auto& kernel, auto& status) { kernel.deletePartition(partition, record, reinterpret_cast<uint32_t*>(sequence), status); });
}

}  // namespace rfplat
