#include "dataserver/DataServer/ConfigDataProvider.h"

#include <algorithm>
#include <array>
#include <cstddef>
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

// A stack whose first N elements are held in place: only a deeper one
// takes memory, for the elements beyond them.
template <class T, size_t N>
class HeldInPlaceStack {
 public:
  bool empty() const noexcept { return size_ == 0; }
  T& back() noexcept { return size_ <= N ? held_[size_ - 1] : beyond_.back(); }
  void push(const T& value) {
    if (size_ < N) {
      held_[size_] = value;
    } else {
      beyond_.push_back(value);
    }
    ++size_;
  }
  void pop() noexcept {
    if (size_ > N) {
      beyond_.pop_back();
    }
    --size_;
  }

 private:
  std::array<T, N> held_{};
  std::vector<T> beyond_;
  size_t size_ = 0;
};

// A value for each of the owners that a find has reached, by a pointer that
// names the owner. The first N owners are held in place and looked up in
// turn; only a find that reaches more takes memory, for those beyond them.
template <class Owner, class Value, size_t N>
class OwnerStates {
 public:
  // The value of an owner, or null when the owner was not reached.
  Value* find(const Owner* owner) noexcept {
    for (size_t k = 0; k < heldCount_; ++k) {
      if (held_[k].first == owner) {
        return &held_[k].second;
      }
    }
    if (beyond_.empty()) {
      return nullptr;
    }
    const auto found = beyond_.find(owner);
    return found == beyond_.end() ? nullptr : &found->second;
  }
  // Records an owner not reached before.
  void add(const Owner* owner, const Value& value) {
    if (heldCount_ < N) {
      held_[heldCount_++] = {owner, value};
    } else {
      beyond_.emplace(owner, value);
    }
  }

 private:
  std::array<std::pair<const Owner*, Value>, N> held_{};
  size_t heldCount_ = 0;
  std::unordered_map<const Owner*, Value> beyond_;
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
// The finds under way and the owners reached are held in place up to a few
// levels: a walk through a few owners makes nothing but what their finds
// make themselves (the records read, the items gathered), and only a deeper
// or wider one takes memory for the rest.
void ConfigDataProvider::followRedirects(const ConfigDataKey& search, ItemList& output) {
  const auto redirects = index_.find(ConfigDataKey{search.uid, kConfigDataTypeRedirect});
  if (redirects == index_.end()) {
    return;
  }

  // A redirected find under way: its owner's redirect items (most recently
  // inserted first), and the item and entry it takes next.
  struct Running {
    const ItemList* redirectItems = nullptr;
    size_t nextItem = 0;
    const CalDataC::Redirect* record = nullptr;
    size_t nextEntry = 0;
  };
  constexpr size_t kHeldInPlace = 16;
  HeldInPlaceStack<Running, kHeldInPlace> running;
  // The find of an owner reached: still running, or finished with its
  // result (null: nothing). An owner is named by its list in the index: its
  // own items, or, for an owner without any, its redirect items.
  struct Find {
    bool stillRunning = false;
    const ItemList* result = nullptr;
  };
  OwnerStates<ItemList, Find, kHeldInPlace> finds;

  const ConfigDataUtilities utilities;
  const auto recordOf = [](ConfigData& item) -> const CalDataC::Redirect& {
    if (!item.isParsed()) {
      item.deserialize();
    }
    return downcastData<CalDataStructWrapper<CalDataC::Redirect>>(item).data();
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
    finds.add(&redirects->second, Find{true});
    running.push(Running{&redirects->second});
    while (!running.empty()) {
      Running& top = running.back();
      if (top.record == nullptr) {
        if (top.nextItem == top.redirectItems->size()) {
          *finds.find(top.redirectItems) = Find{false, current};
          running.pop();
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

      // The target's find starts by emptying the output.
      current = nullptr;
      const ConfigDataKey target{ConfigDataUID(entry.uid), search.classType};
      const auto own = index_.find(target);
      if (own != index_.end() && !own->second.empty()) {
        const ItemList* items = &own->second;
        current = items;
        if (finds.find(items) == nullptr) {
          output.clear();
          shown = items;
          collectItems(*items, output);
          finds.add(items, Find{false, items});
        }
        continue;
      }
      const auto further = index_.find(ConfigDataKey{target.uid, kConfigDataTypeRedirect});
      if (further == index_.end()) {
        continue;
      }
      if (const Find* reached = finds.find(&further->second)) {
        current = reached->stillRunning ? nullptr : reached->result;
        continue;
      }
      finds.add(&further->second, Find{true});
      running.push(Running{&further->second});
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
    std::vector<ItemPtr>& chain = index_[item->key()];
    chain.insert(chain.begin(), item);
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
