#include "dataserver/DataServer/ConfigDataProvider.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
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
  if (found != index_.end() && !found->second.empty()) {
    collectItems(found->second, output);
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
// The owner's own redirects are read and followed as its find reads them,
// on the caller's output: an entry leads back to the owner (whose find is
// still running, so it finds nothing), or to an owner with items of the
// class, or to one without them and without redirects. Only an entry that
// leads on to further redirects needs the walk below, which then goes on
// with the rest of the owner's redirects.
//
// That walk is the store's bound on redirects: within one find, the
// redirected find of an owner runs once. An owner whose find is still
// running (a redirect leading back) finds nothing; an owner whose find has
// finished gives its result again (a find that failed ended the whole find,
// so only results are kept). The work is thus linear in the items and
// redirect entries, and the finds under way are kept on the heap, never on
// the call stack, however long a chain the stored data holds.
//
// Every result is either nothing or the items of one owner, so the output
// is filled only when the find ends, also when it fails: then it holds what
// the failing find had reached (the items appended so far by a failed
// parse, else the result of the last redirected find that ran).
void ConfigDataProvider::followRedirects(const ConfigDataKey& search, ItemList& output) {
  const auto redirects = index_.find(ConfigDataKey{search.uid, kConfigDataTypeRedirect});
  if (redirects == index_.end()) {
    return;
  }

  // A redirected find under way: its owner, the owner's redirect items (most
  // recently inserted first), and the item and entry it takes next.
  struct Running {
    ConfigDataUID uid;
    const ItemList* redirectItems;
    size_t nextItem;
    const CalDataC::Redirect* record;
    size_t nextEntry;
  };

  const ConfigDataUtilities utilities;
  const auto recordOf = [](ConfigData& item) -> const CalDataC::Redirect& {
    if (!item.isParsed()) {
      item.deserialize();
    }
    return downcastData<CalDataStructWrapper<CalDataC::Redirect>>(item).data();
  };

  // The owner's own redirects, up to an entry that leads on.
  std::optional<Running> owner;
  ConfigDataKey onward;
  const ItemList* onwardRedirects = nullptr;
  for (size_t itemIndex = 0; itemIndex < redirects->second.size() && !owner; ++itemIndex) {
    const CalDataC::Redirect& record = recordOf(*redirects->second[itemIndex]);
    for (size_t entryIndex = 0; entryIndex < record.entries.size(); ++entryIndex) {
      const CalDataC::Redirect::Entry& entry = record.entries[entryIndex];
      if (utilities.getType(classNameOf(entry.className), true) != search.classType) {
        continue;
      }
      const ConfigDataKey target{ConfigDataUID(entry.uid), search.classType};
      // The target's find starts by emptying the output.
      output.clear();
      if (target.uid == search.uid) {
        continue;
      }
      const auto own = index_.find(target);
      if (own != index_.end() && !own->second.empty()) {
        collectItems(own->second, output);
        continue;
      }
      const auto further = index_.find(ConfigDataKey{target.uid, kConfigDataTypeRedirect});
      if (further == index_.end()) {
        continue;
      }
      owner = Running{search.uid, &redirects->second, itemIndex, &record, entryIndex + 1};
      onward = target;
      onwardRedirects = &further->second;
      break;
    }
  }
  if (!owner) {
    return;
  }

  // A find's state by owner: still running, finished with nothing, or
  // finished with the owner's own items, held in `results`.
  constexpr ptrdiff_t kStillRunning = -2;
  constexpr ptrdiff_t kNothing = -1;

  std::vector<ItemList> results;
  std::unordered_map<ConfigDataKey, ptrdiff_t, ConfigDataKeyHash> finds;
  std::vector<Running> running;
  // What the output holds now.
  ptrdiff_t current = kNothing;
  const auto show = [&]() noexcept {
    output.clear();
    if (current >= 0) {
      output.swap(results[static_cast<size_t>(current)]);
    }
  };

  try {
    finds.emplace(search, kStillRunning);
    finds.emplace(onward, kStillRunning);
    running.push_back(*owner);
    running.push_back(Running{onward.uid, onwardRedirects, 0, nullptr, 0});
    while (!running.empty()) {
      Running& top = running.back();
      if (top.record == nullptr) {
        if (top.nextItem == top.redirectItems->size()) {
          finds.find(ConfigDataKey{top.uid, search.classType})->second = current;
          running.pop_back();
          continue;
        }
        top.record = &recordOf(*(*top.redirectItems)[top.nextItem]);
        top.nextEntry = 0;
        continue;
      }
      if (top.nextEntry == top.record->entries.size()) {
        top.record = nullptr;
        ++top.nextItem;
        continue;
      }
      const CalDataC::Redirect::Entry& entry = top.record->entries[top.nextEntry++];
      if (utilities.getType(classNameOf(entry.className), true) != search.classType) {
        continue;
      }

      const ConfigDataKey target{ConfigDataUID(entry.uid), search.classType};
      const auto [state, first] = finds.try_emplace(target, kStillRunning);
      if (!first) {
        current = state->second == kStillRunning ? kNothing : state->second;
        continue;
      }
      // The target's find starts by emptying the output.
      current = kNothing;
      const auto own = index_.find(target);
      if (own != index_.end() && !own->second.empty()) {
        results.emplace_back();
        current = static_cast<ptrdiff_t>(results.size() - 1);
        collectItems(own->second, results.back());
        state->second = current;
        continue;
      }
      const auto further = index_.find(ConfigDataKey{target.uid, kConfigDataTypeRedirect});
      if (further == index_.end()) {
        state->second = kNothing;
        continue;
      }
      running.push_back(Running{target.uid, &further->second, 0, nullptr, 0});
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
    try {
      std::vector<ItemPtr>& chain = index_[item->key()];
      chain.insert(chain.begin(), item);
    } catch (...) {
      items_.erase(held);
      throw;
    }
  } else if (replaceMode == kReplace) {
    std::vector<ItemPtr>& chain = index_[item->key()];
    for (ItemPtr& entry : chain) {
      if (entry->fullKey() == fullKey) {
        entry = item;
        break;
      }
    }
    held->second = item;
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
