// The items of one stored partition of one device: indexed by full key and
// by key, found with parsing on first use and with redirects, added and
// replaced, and turned back into the partition record.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "caldata/CalDataC/Partition.h"
#include "caldata/CalDataC/Redirect.h"
#include "dataserver/DataServer/BytestreamAccessor.h"
#include "dataserver/DataServer/ConfigData.h"
#include "dataserver/DataServer/ConfigDataKey.h"
#include "status/vqapal/containers.h"

namespace SdiDataServer {

struct PartitionDescription {
  uint32_t partitionId = 0;
  std::string locationText;
  std::string deviceDescriptor;
  uint32_t reserved = 0;
  uint8_t flag = 0;
};

class ConfigDataProvider {
 public:
  using ItemPtr = std::shared_ptr<ConfigData>;
  using ItemList = std::vector<ItemPtr>;
  using ByteVector = sdihal::nVQAPAL000::tVector<char>;

  inline static constexpr uint32_t kReplace = 1;

  ConfigDataProvider(bool deviceIndependent, uint32_t partitionId, const PartitionSource& source,
                     iBytestreamAccessor* accessor);
  // Releases the items; never writes.
  virtual ~ConfigDataProvider();

  ConfigDataProvider(const ConfigDataProvider&) = delete;
  ConfigDataProvider& operator=(const ConfigDataProvider&) = delete;

  // The partition in its stored form; the base cannot give it.
  virtual void getPartitionBytes(std::vector<uint8_t>& output);
  virtual PartitionDescription describePartition() = 0;
  // Told after every change.
  virtual void markModified();

  // Replaces the output by the items under the key, sorted by full key,
  // each parsed on first use (raw-bytes items never are). When there are
  // none, the redirect items of the key's owner are followed; a redirect
  // back to an owner whose find is still running finds nothing, and each
  // owner's redirected find runs once per find.
  void find(const ConfigDataKey& key, ItemList& output);
  // Holds the item under its full key. A full key already held is
  // kErrorEEPROMDataInvalid unless replaceMode is kReplace, which puts the
  // item in place of the held one.
  void insert(const ItemPtr& item, uint32_t replaceMode);
  void add(const ItemPtr& item) { insert(item, 0); }
  void clear();

  // Puts a new byte vector into the holder, fills the record's groups from
  // the items and writes the record big-endian into the vector. Afterwards,
  // and also when it fails, the groups of registered class names are
  // without elements again; on failure the holder keeps the new, incomplete
  // vector.
  void serializePartition(uint64_t sizeHint, CalDataC::Partition& partition, std::unique_ptr<ByteVector>& holder);

  uint32_t partitionId() const noexcept { return partitionId_; }
  uint16_t partitionClass() const noexcept { return partitionClass_; }
  uint16_t partitionIndex() const noexcept { return partitionIndex_; }
  bool deviceIndependent() const noexcept { return deviceIndependent_; }
  const PartitionSource& source() const noexcept { return source_; }

 protected:
  iBytestreamAccessor* accessor_;

 private:
  // Appends the items of one key to the output, parsing each on first use,
  // and sorts them by full key.
  static void collectItems(const ItemList& chain, ItemList& output);
  // The find of a key without items of its own, through its owner's
  // redirect items.
  void followRedirects(const ConfigDataKey& search, ItemList& output);

  struct IndexEntry;
  // Where a find's walk through the redirects stands with one owner. It is
  // kept in the owner's own index entry and holds only for the walk whose
  // number it carries, so that a walk takes no memory of its own.
  struct Walk {
    // The walk that reached the owner; 0: none.
    uint64_t number = 0;
    // The owner's redirected find is under way.
    bool running = false;
    // Under way: the owner whose find reached this one, null for the first,
    // and the redirect item and entry this one takes next.
    IndexEntry* caller = nullptr;
    size_t nextItem = 0;
    const CalDataC::Redirect* record = nullptr;
    size_t nextEntry = 0;
    // Finished: its result, nothing (null) or the items of one owner.
    const ItemList* result = nullptr;
  };
  struct IndexEntry {
    // The most recently inserted first.
    ItemList items;
    Walk walk;
  };
  // A key looked up without a copy of its UID.
  struct KeyView {
    const ConfigDataUID& uid;
    ConfigDataType classType;
  };
  struct IndexHash {
    using is_transparent = void;
    size_t operator()(const ConfigDataKey& key) const noexcept { return hashOf(key.uid, key.classType); }
    size_t operator()(const KeyView& key) const noexcept { return hashOf(key.uid, key.classType); }
  };
  struct IndexEqual {
    using is_transparent = void;
    bool operator()(const ConfigDataKey& a, const ConfigDataKey& b) const noexcept { return a == b; }
    bool operator()(const KeyView& a, const ConfigDataKey& b) const noexcept {
      return a.classType == b.classType && a.uid == b.uid;
    }
    bool operator()(const ConfigDataKey& a, const KeyView& b) const noexcept { return (*this)(b, a); }
  };

  uint32_t partitionId_;
  uint16_t partitionClass_;
  uint16_t partitionIndex_;
  bool deviceIndependent_;
  PartitionSource source_;
  std::map<ConfigDataFullKey, ItemPtr> items_;
  // Items by key, the most recently inserted of equal keys first.
  std::unordered_map<ConfigDataKey, IndexEntry, IndexHash, IndexEqual> index_;
  // The number of the last walk through redirects.
  uint64_t walks_ = 0;
};

}  // namespace SdiDataServer
