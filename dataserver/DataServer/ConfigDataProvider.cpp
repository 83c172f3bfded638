#include "dataserver/DataServer/ConfigDataProvider.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "dataserver/DataServer/CalDataStructWrapper.h"
#include "dataserver/DataServer/ConfigDataUtilities.h"
#include "dataserver/DataServer/DataServerErrors.h"
#include "dataserver/DataServer/SdiDataServerUtilities.h"
#include "status/vqapal/trace.h"

namespace SdiDataServer {

namespace {

constexpr int32_t kSkippedTypeTraceLevel = 0x7FFF;
// Items of the index per bucket at most: a chain holds almost always one.
constexpr float kIndexLoadFactor = 0.125f;

bool isStoredType(ConfigDataType type) noexcept { return static_cast<int32_t>(type) <= kLastStoredConfigDataType; }

[[noreturn]] void throwDuplicate(const ConfigData& item) {
  const uint16_t dataInstance = item.dataInstance();
  const uint16_t priority = item.priority();
  vqerr::throwWithItems(
      vqmxl::kErrorEEPROMDataInvalid, SDI_SITE(vqmxl::kErrorEEPROMDataInvalid, "DataServer/ConfigDataProvider", 98),
      [&](vqerr::ElaborationWriter writer) {
        writer = writer.addElaboration(
            "A data component with that UID, class type, data priority, data instance already exists in this "
            "partition.");
        // The key's text is made once the code is set: when memory runs out
        // for it, the error keeps its code and its elaboration ends here.
        const std::string key = item.uid().toString();
        writer.addUsageString("Key", key.c_str())
            .addUsageUInt16("Data Instance", dataInstance)
            .addUsageUInt16("Priority", priority);
      });
}

// Empties the element lists of the groups of registered class names when
// it goes out of scope, whether the serialization succeeded or not.
class RegisteredGroupsEmptier {
 public:
  explicit RegisteredGroupsEmptier(CalDataC::Partition& partition) noexcept : partition_(partition) {}
  ~RegisteredGroupsEmptier() {
    const ConfigDataUtilities utilities;
    for (CalDataC::ConfigDataGroupElement& group : partition_.groups) {
      if (utilities.getType(classNameOf(group.className), false) != kConfigDataTypeInvalid) {
        group.elements.clear();
      }
    }
  }
  RegisteredGroupsEmptier(const RegisteredGroupsEmptier&) = delete;
  RegisteredGroupsEmptier& operator=(const RegisteredGroupsEmptier&) = delete;

 private:
  CalDataC::Partition& partition_;
};

CalDataC::ConfigDataGroupElement& groupFor(CalDataC::Partition& partition, ConfigDataType type,
                                           const ConfigDataUtilities& utilities) {
  for (CalDataC::ConfigDataGroupElement& group : partition.groups) {
    if (utilities.getType(classNameOf(group.className), false) == type) {
      return group;
    }
  }
  const std::string name = utilities.getClassName(type, true);
  CalDataC::ConfigDataGroupElement& group = partition.groups.emplace_back();
  group.className.assignBytes(name.data(), name.size());
  if (group.className.failed()) {
    partition.groups.pop_back();
    SDI_THROW_MEMORY_FULL();
  }
  return group;
}

}  // namespace

ConfigDataProvider::ConfigDataProvider(bool deviceIndependent, uint32_t partitionId, const PartitionSource& source,
                                       iBytestreamAccessor* accessor)
    : accessor_(accessor),
      partitionId_(partitionId),
      partitionClass_(partitionClassOf(partitionId)),
      partitionIndex_(partitionIndexOf(partitionId)),
      deviceIndependent_(deviceIndependent),
      source_(source) {
  index_.max_load_factor(kIndexLoadFactor);
}

ConfigDataProvider::~ConfigDataProvider() = default;

void ConfigDataProvider::getPartitionBytes(std::vector<uint8_t>&) {
  const char* location = partitionLocationName(source_.location);
  const std::string& descriptor = source_.deviceDescriptor;
  vqerr::throwWithItems(vqmxl::kErrorSoftwareFault,
                        SDI_SITE(vqmxl::kErrorSoftwareFault, "DataServer/ConfigDataProvider", 75),
                        [&](vqerr::ElaborationWriter writer) {
                          writer.addElaboration("Unexpected call, Could not read partition in binary format.")
                              .addUsageString("Partition Location", location)
                              .addUsageString("Device Descriptor", descriptor.c_str());
                        });
}

void ConfigDataProvider::markModified() {}

void ConfigDataProvider::find(const ConfigDataKey& key, ItemList& output) {
  output.clear();
  ConfigDataKey search = key;
  if (!search.uid.deviceDescriptor.empty()) {
    if (partitionClass_ != kPartitionClassAnyDevice && !deviceIndependent_ &&
        search.uid.deviceDescriptor != source_.deviceDescriptor) {
      return;
    }
    // Items made from stored data have no descriptor.
    search.uid.deviceDescriptor.clear();
  }

  const auto found = index_.find(search);
  if (found != index_.end() && !found->second.items.empty()) {
    collectItems(found->second.items, output);
    return;
  }
  followRedirects(search, output);
}

void ConfigDataProvider::collectItems(const ItemList& chain, ItemList& output) {
  output.reserve(chain.size());
  for (const ItemPtr& item : chain) {
    output.push_back(item);
    if (!item->isParsed() && !item->isRawBytes()) {
      item->deserialize();
    }
  }
  std::sort(output.begin(), output.end(),
            [](const ItemPtr& a, const ItemPtr& b) { return a->fullKey() < b->fullKey(); });
}

// The redirects of an owner without items of the key's class: each entry of
// that class names another owner whose find, into the same output, runs in
// turn, so that the output ends with the result of the last one that ran.
//
// The finds are walked in a loop, not by nested calls, and the walk is the
// store's bound on redirects: within one find, the redirected find of an
// owner runs once. An owner whose find is still running (a redirect leading
// back) finds nothing; an owner whose find has finished gives its result
// again, as running it again would (a find that failed ended the whole find,
// so only results are kept). The work is thus linear in the items and
// redirect entries, however long a chain or however many ways to one owner
// the stored data holds.
//
// Every result is either nothing or the items of one owner. An owner's items
// are gathered into the output, and parsed, the first time its find runs, as
// its find does; a result given again is put into the output only when the
// find ends, also when it fails: then the output holds what the failing find
// had reached (the items appended so far by a failed parse, else the result
// of the last redirected find that ran).
//
// Where the walk stands with an owner is kept in the owner's index entry,
// under the walk's number, and an owner's redirect record is read before its
// find is marked as under way: the walk makes nothing but what the finds
// make themselves (the records read, the items gathered), however deep or
// wide it reaches.
void ConfigDataProvider::followRedirects(const ConfigDataKey& search, ItemList& output) {
  const auto redirects = index_.find(KeyView{search.uid, kConfigDataTypeRedirect});
  if (redirects == index_.end()) {
    return;
  }
  const uint64_t walk = ++walks_;

  const ConfigDataUtilities utilities;
  const auto recordOf = [](ConfigData& item) -> const CalDataC::Redirect& {
    if (!item.isParsed()) {
      item.deserialize();
    }
    return downcastData<CalDataStructWrapper<CalDataC::Redirect>>(item).data();
  };
  // Starts the redirected find of an owner, reached from the caller's, at
  // its first redirect record; false when it has no redirect items.
  const auto start = [&](IndexEntry& owner, IndexEntry* caller) {
    if (owner.items.empty()) {
      return false;
    }
    const CalDataC::Redirect& record = recordOf(*owner.items.front());
    owner.walk = Walk{walk, true, caller, 0, &record, 0, nullptr};
    return true;
  };

  // The result of the find that ran last (null: nothing), and what the
  // output holds now; the search's own find has emptied it.
  const ItemList* current = nullptr;
  const ItemList* shown = nullptr;
  const auto show = [&]() {
    if (shown != current) {
      output.clear();
      if (current != nullptr) {
        // Gathered before: its items are parsed and the output has room.
        collectItems(*current, output);
      }
      shown = current;
    }
  };

  try {
    IndexEntry* top = start(redirects->second, nullptr) ? &redirects->second : nullptr;
    while (top != nullptr) {
      Walk& state = top->walk;
      if (state.nextEntry == state.record->entries.size()) {
        if (++state.nextItem == top->items.size()) {
          state.running = false;
          state.result = current;
          top = state.caller;
          continue;
        }
        state.record = &recordOf(*top->items[state.nextItem]);
        state.nextEntry = 0;
        continue;
      }
      const CalDataC::Redirect::Entry& entry = state.record->entries[state.nextEntry++];
      if (utilities.getType(classNameOf(entry.className), true) != search.classType) {
        continue;
      }

      // The target's find starts by emptying the output.
      current = nullptr;
      const ConfigDataUID target(entry.uid);
      const auto own = index_.find(KeyView{target, search.classType});
      if (own != index_.end() && !own->second.items.empty()) {
        IndexEntry& owner = own->second;
        current = &owner.items;
        if (owner.walk.number != walk) {
          output.clear();
          shown = current;
          collectItems(owner.items, output);
          owner.walk = Walk{walk, false, nullptr, 0, nullptr, 0, current};
        }
        continue;
      }
      const auto further = index_.find(KeyView{target, kConfigDataTypeRedirect});
      if (further == index_.end()) {
        continue;
      }
      IndexEntry& next = further->second;
      if (next.walk.number == walk) {
        current = next.walk.running ? nullptr : next.walk.result;
        continue;
      }
      if (start(next, top)) {
        top = &next;
      }
    }
  } catch (...) {
    show();
    throw;
  }
  show();
}

void ConfigDataProvider::insert(const ItemPtr& item, uint32_t replaceMode) {
  ConfigDataFullKey fullKey = item->fullKey();
  const auto [held, inserted] = items_.try_emplace(fullKey, item);
  if (inserted) {
    // Memory running out from here on leaves the item under its full key.
    ItemList& chain = index_[item->key()].items;
    chain.insert(chain.begin(), item);
  } else if (replaceMode == kReplace) {
    held->second = item;
    // An item whose add ran out of memory in this index is not found here:
    // it was held under its full key only, and so is its replacement.
    const auto chain = index_.find(KeyView{item->uid(), item->classType()});
    if (chain != index_.end()) {
      for (ItemPtr& entry : chain->second.items) {
        if (entry->uid() == item->uid() && entry->classType() == item->classType() &&
            entry->dataInstance() == item->dataInstance() && entry->priority() == item->priority()) {
          entry = item;
          break;
        }
      }
    }
  } else {
    throwDuplicate(*item);
  }
  markModified();
}

void ConfigDataProvider::clear() {
  items_.clear();
  index_.clear();
  markModified();
}

void ConfigDataProvider::serializePartition(uint64_t sizeHint, CalDataC::Partition& partition,
                                            std::unique_ptr<ByteVector>& holder) {
  // The new vector takes the previous one's place at once; a serialization
  // that fails leaves it incomplete, and the caller serializes again before
  // it uses the bytes.
  nVQAPALS100::tStatus status;
  holder = std::make_unique<ByteVector>(sizeHint, status);
  ByteVector& written = *holder;
  if (written.failed()) {
    // Reported where the byte vector's own allocation reports it.
    vqerr::throwCode(vqerr::vqapalerr_memoryFull, SDI_SITE(vqapalerr_memoryFull, "protons/status/stlStatus", 34));
  }

  const ConfigDataUtilities utilities;
  const RegisteredGroupsEmptier emptier(partition);
  for (const auto& [fullKey, item] : items_) {
    if (!isStoredType(item->classType())) {
      sdihal::nVQAPAL000::trace(kSkippedTypeTraceLevel, SDI_TRACE_SITE("DataServer/ConfigDataProvider", 317),
                                "Data type %d skipped deserialization. %s", static_cast<int32_t>(item->classType()),
                                item->uid().toString().c_str());
      continue;
    }
    sdihal::nVQAPAL000::tBasicString bytes;
    item->serialize(bytes);
    if (bytes.failed()) {
      SDI_THROW_MEMORY_FULL();
    }
    ConfigDataInfo info;
    item->getInfo(info);

    CalDataC::ConfigDataGroupElement& group = groupFor(partition, item->classType(), utilities);
    CalDataC::ConfigData& element = group.elements.emplace_back();
    element.dataInstance = static_cast<uint8_t>(info.dataInstance);
    element.priority = item->storedPriority();
    element.payload.swap(bytes);
    element.uid = CalDataC::Uid(info.uid.type, info.uid.instance);
  }

  sdiSerialization::tDataWriter::OutputHolder output{&written};
  sdiSerialization::tDataWriter writer(output);
  partition.write(writer);
}

}  // namespace SdiDataServer
