/*
 * Keeps one stored partition in memory as parsed items plus the partition record, and writes it
 * back whole through the byte-stream accessor. Loading reads the bytes and parses the record.
 * Every group of a registered class becomes items added to the provider, and unregistered groups
 * stay in the record as stored. markModified drops the cached serialized bytes, serializeIfNeeded
 * rebuilds them from the record on demand, and flush writes them. dirty_ tracks whether storage is
 * behind, and version_ whether storage has moved on.
 */
#include "dataserver/DataServer/DynamicConfigDataProvider.h"

#include <cstring>
#include <new>

#include "dataserver/DataServer/ConfigDataUtilities.h"
#include "dataserver/DataServer/DataServerErrors.h"
#include "status/vqapal/trace.h"

namespace SdiDataServer {

namespace {

constexpr int32_t kCorruptReadTraceLevel = 0x3000;
constexpr int32_t kCorruptParseTraceLevel = 0x4000;
constexpr const char* kContainerPath = "instr.lib/vqTRX/Config/Data-Server/Config-Data";

// Parse failures on either of these classes empty the provider; a failed read is forgiven only for
// kPartitionClassSelfCal.
bool isSelfCalClass(uint16_t partitionClass) noexcept {
  return partitionClass == kPartitionClassSelfCal || partitionClass == kPartitionClassSelfCalRange;
}

}  // namespace

DynamicConfigDataProvider::DynamicConfigDataProvider(bool deviceIndependent, uint32_t partitionId,
                                                     iBytestreamAccessor& accessor, uint32_t writeMode,
                                                     sdiStatusHandling::iStatusMessageLog* statusLog)
    : ConfigDataProvider(deviceIndependent, partitionId, accessor.getSource(), &accessor),
      writeMode_(writeMode),
      statusLog_(statusLog) {
  // version_ is handed to the read, and refreshIfChanged later compares it with the stored
  // version.
  loadPartition();
}

DynamicConfigDataProvider::DynamicConfigDataProvider(bool deviceIndependent, uint32_t partitionId,
                                                     iBytestreamAccessor& accessor, std::span<const uint8_t> bytes,
                                                     uint32_t writeMode,
                                                     sdiStatusHandling::iStatusMessageLog* statusLog)
    : ConfigDataProvider(deviceIndependent, partitionId, accessor.getSource(), &accessor),
      dirty_(true),
      writeMode_(writeMode),
      lastSize_(bytes.size()),
      statusLog_(statusLog) {
  // Taking the current stored version means refreshIfChanged reloads only if storage changes after
  // this point.
  version_ = accessor.getPartitionVersion(partitionId);
  // Resetting first leaves a record with its key and container path even when bytes is empty.
  resetPartitionRecord(partitionId);
  if (!bytes.empty()) {
    parsePartition(bytes.data(), bytes.size());
  }
}

DynamicConfigDataProvider::~DynamicConfigDataProvider() = default;

void DynamicConfigDataProvider::resetPartitionRecord(uint32_t partitionId) {
  partition_.header = CalDataC::RevisionInfo();
  partition_.key.partitionId = partitionId;
  partition_.key.text = sdihal::nVQAPAL000::tBasicString();
  // A container text that cannot be held keeps its failed flag: the record's
  // writer refuses it as memory full before a byte of the partition is
  // written, and reading the record again replaces it.
  partition_.key.containerPath.assignBytes(kContainerPath, std::strlen(kContainerPath));
  partition_.groups.clear();
  partition_.byteBlock.clear();
}

void DynamicConfigDataProvider::becomeEmpty() {
  clear();
  resetPartitionRecord(partitionId());
}

void DynamicConfigDataProvider::loadPartition() {
  sdihal::nVQAPAL000::tBasicString bytes;
  uint64_t count = 0;
  try {
    count = accessor_->readPartition(partitionId(), bytes, version_);
  } catch (const vqerr::ExceptionBase& error) {
    // Only a corrupt-memory error on a kPartitionClassSelfCal partition is absorbed; any other
    // read failure passes to the caller.
    if (partitionClass() != kPartitionClassSelfCal || error.status.code != vqmxl::kErrorCorruptNonvolatileMemory) {
      throw;
    }
    becomeEmpty();
    sdihal::nVQAPAL000::trace(kCorruptReadTraceLevel, SDI_TRACE_SITE("DataServer/DynamicConfigDataProvider", 89),
                              "partition %d corrupt", static_cast<int32_t>(partitionId()));
    return;
  }
  if (count == 0) {
    becomeEmpty();
    return;
  }
  // A nonzero count with a failed buffer means the bytes could not be held.
  if (bytes.failed()) {
    SDI_THROW_MEMORY_FULL();
  }
  try {
    parsePartition(reinterpret_cast<const uint8_t*>(bytes.data()), count);
  } catch (const std::exception&) {  // status exceptions and memory failures too
    if (!isSelfCalClass(partitionClass())) {
      throw;
    }
    // Emptying again drops any items parsePartition added before it failed.
    becomeEmpty();
    sdihal::nVQAPAL000::trace(kCorruptParseTraceLevel, SDI_TRACE_SITE("DataServer/DynamicConfigDataProvider", 121),
                              "partition %d corrupt", static_cast<int32_t>(partitionId()));
    postCorruptionWarning();
    return;
  }
  // Only a parse that succeeded marks the provider as matching storage.
  lastSize_ = count;
  dirty_ = false;
}

void DynamicConfigDataProvider::postCorruptionWarning() {
  vqerr::Status warning;
  // Only the self-calibration classes reach here, so anything but kPartitionClassSelfCal takes the
  // range warning.
  const bool located =
      partitionClass() == kPartitionClassSelfCal
          ? warning.setCodeToElaborate(
                vqmxl::kWarningSelfCalCorrupted,
                SDI_SITE(vqmxl::kWarningSelfCalCorrupted, "DataServer/DynamicConfigDataProvider", 125))
          : warning.setCodeToElaborate(
                vqmxl::kWarningSelfCalRangeCorrupted,
                SDI_SITE(vqmxl::kWarningSelfCalRangeCorrupted, "DataServer/DynamicConfigDataProvider", 129));
  if (located) {
    vqerr::translatorWriter(warning);
  }
  if (statusLog_ != nullptr) {
    sdiStatusHandling::postStatusMessage(*statusLog_, warning);
  }
}

void DynamicConfigDataProvider::parsePartition(const uint8_t* bytes, uint64_t count) {
  // Items and groups are cleared first, so a parse replaces what was held instead of adding to it.
  clear();
  partition_.groups.clear();
  sdiSerialization::tDataReader reader(bytes, count);
  partition_.read(reader);
  // The provider's own id overrides whatever id the stored key held.
  partition_.key.partitionId = partitionId();
  lastSize_ = count;

  // A failure from here on passes to the caller with the items added so far.
  const ConfigDataUtilities utilities;
  for (CalDataC::ConfigDataGroupElement& group : partition_.groups) {
    const std::string_view name = classNameOf(group.className);
    // Groups of unregistered classes stay in the record with their elements, so they are written
    // back unchanged.
    if (utilities.getType(name, false) == kConfigDataTypeInvalid) {
      continue;  // kept as stored, elements included
    }
    for (CalDataC::ConfigData& element : group.elements) {
      // create takes each element's payload over, so the bytes move into the item instead of being
      // copied.
      ItemPtr item = utilities.create(name, element, false);
      if (item) {
        add(item);
      }
    }
    // The emptied elements are dropped; the group itself stays in the record.
    group.elements.clear();
  }
}

void DynamicConfigDataProvider::serializeIfNeeded() {
  if (!needsSerialize_) {
    return;
  }
  serializePartition(lastSize_, partition_, cachedBytes_);
  // Cleared only after serializePartition returns, so after a throw the next call tries again.
  needsSerialize_ = false;
}

void DynamicConfigDataProvider::getPartitionBytes(std::vector<uint8_t>& output) {
  serializeIfNeeded();
  if (!cachedBytes_) {
    output.clear();
    return;
  }
  const auto* first = reinterpret_cast<const uint8_t*>(cachedBytes_->data());
  output.assign(first, first + cachedBytes_->size());
}

PartitionDescription DynamicConfigDataProvider::describePartition() {
  PartitionDescription description;
  description.partitionId = partitionId();
  description.locationText = accessor_->getLocationText(partitionId());
  description.deviceDescriptor = accessor_->getSource().deviceDescriptor;
  return description;
}

void DynamicConfigDataProvider::markModified() {
  dirty_ = true;
  needsSerialize_ = true;
  if (cachedBytes_) {
    // The size of the discarded bytes is kept in lastSize_ before they go, and the next
    // serializePartition is given it.
    lastSize_ = cachedBytes_->size();
    cachedBytes_.reset();
  }
}

void DynamicConfigDataProvider::setPartitionBytes(const uint8_t* bytes, uint64_t count, uint32_t writeMode) {
  // Bytes are compared only under the same write mode; a new mode always reparses and marks dirty,
  // even for identical bytes. For example, the same 200 bytes with the same mode return here and
  // change nothing.
  if (writeMode == writeMode_) {
    serializeIfNeeded();
    if (cachedBytes_ && count == cachedBytes_->size() &&
        (count == 0 || std::memcmp(bytes, cachedBytes_->data(), count) == 0)) {
      return;
    }
  }
  parsePartition(bytes, count);
  writeMode_ = writeMode;
  dirty_ = true;
}

void DynamicConfigDataProvider::flush(bool force) {
  if (!dirty_ && !force) {
    return;
  }
  serializeIfNeeded();
  // An empty or absent serialization is written as a null pointer with count 0.
  const char* bytes = cachedBytes_ && cachedBytes_->size() > 0 ? cachedBytes_->data() : nullptr;
  const uint64_t count = cachedBytes_ ? cachedBytes_->size() : 0;
  accessor_->writePartition(partitionId(), bytes, count, writeMode_, version_);
  dirty_ = false;
}

void DynamicConfigDataProvider::erasePartition() {
  accessor_->erasePartition(partitionId(), version_);
  clear();
}

bool DynamicConfigDataProvider::refreshIfChanged() {
  if (accessor_->getPartitionVersion(partitionId()) == version_) {
    return false;
  }
  // Reloading replaces the held items, so changes not yet flushed are lost.
  loadPartition();
  return true;
}

}  // namespace SdiDataServer
