// The waveforms one generation session has allocated: name, length, place in
// device memory and next write position, with an id in the order of
// addition. Names compare without regard to case. The table takes no lock.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "wgen/vqwgen/hwControl/HWRecords.h"

namespace vqwgen {

// Held by shared pointer, so the entry, weak handles and raw pointers returned by add all see one
// record.
struct WaveformMetaData {
  std::string name;
  uint32_t lengthInSamples = 0;
  // Byte address set from the allocator when the waveform gets memory.
  uint64_t memoryAddress = 0;
  // Read as a byte count when the last written word is computed.
  uint64_t writePosition = 0;
};

// Not copyable, and it has a virtual destructor, so the table can hold types derived from it.
class WaveformEntry {
 public:
  WaveformEntry(std::shared_ptr<WaveformMetaData> metaData, int32_t id) noexcept
      : metaData(std::move(metaData)), id(id) {}
  WaveformEntry(const WaveformEntry&) = delete;
  WaveformEntry& operator=(const WaveformEntry&) = delete;
  virtual ~WaveformEntry() = default;

  std::shared_ptr<WaveformMetaData> metaData;
  int32_t id;
};

class WaveformFinderInterface {
 public:
  virtual ~WaveformFinderInterface() = default;
  // In WaveformTable this goes through find, so an unknown name throws instead of giving null.
  virtual WaveformMetaData* getMetaData(const std::string& name) = 0;
  virtual const WaveformMetaData* getMetaData(const std::string& name) const = 0;
  // The handle expires once the entry and every other owner of the metadata are gone.
  virtual std::weak_ptr<WaveformMetaData> getWeakMetaData(const std::string& name) const = 0;
  virtual bool contains(const std::string& name) const = 0;
};

class WaveformTableInterface : public WaveformFinderInterface {
 public:
  virtual WaveformMetaData* add(const std::string& name, uint32_t lengthInSamples) = 0;
  virtual void remove(const std::string& name) = 0;
  virtual void clear() = 0;
  virtual std::vector<uint64_t> getMemoryAddresses() const = 0;
  // Throws the not-found code rather than returning null.
  virtual std::shared_ptr<WaveformEntry> find(const std::string& name) = 0;
  virtual std::shared_ptr<const WaveformEntry> find(const std::string& name) const = 0;
  virtual std::shared_ptr<WaveformEntry> findById(int32_t id) const = 0;
};

template <class Entry>
class WaveformTable final : public WaveformTableInterface {
 public:
  // The non-const lookup reports the writable not-found location; the const overload below reports
  // the read-only one.
  WaveformMetaData* getMetaData(const std::string& name) override { return find(name)->metaData.get(); }
  const WaveformMetaData* getMetaData(const std::string& name) const override {
    return find(name)->metaData.get();
  }
  std::weak_ptr<WaveformMetaData> getWeakMetaData(const std::string& name) const override {
    return find(name)->metaData;
  }
  // Never throws, unlike the lookups.
  bool contains(const std::string& name) const override { return entries_.count(name) != 0; }
  WaveformMetaData* add(const std::string& name, uint32_t lengthInSamples) override;
  // Erasing an absent name does nothing.
  void remove(const std::string& name) override { entries_.erase(name); }
  void clear() override {
    entries_.clear();
    // Resetting the counter lets ids and generated numbers repeat after a clear.
    nextId_ = 0;
  }
  std::vector<uint64_t> getMemoryAddresses() const override;
  std::shared_ptr<WaveformEntry> find(const std::string& name) override { return lookUp(name, false); }
  std::shared_ptr<const WaveformEntry> find(const std::string& name) const override { return lookUp(name, true); }
  std::shared_ptr<WaveformEntry> findById(int32_t id) const override;

  // The prefix followed by the first free number from nextId on.
  std::string generateUniqueName() const;

 private:
  // Gives back the stored shared_ptr<Entry>, converted to its WaveformEntry base.
  std::shared_ptr<WaveformEntry> lookUp(const std::string& name, bool readOnly) const;

  std::map<std::string, std::shared_ptr<Entry>, Utf8CaseInsensitiveLess> entries_;
  // Each add increments this; it is the next entry's id and the first number tried for a generated
  // name.
  int32_t nextId_ = 0;
};

// Prevents other translation units from instantiating the table themselves.
extern template class WaveformTable<WaveformEntry>;

// Takes a new table entry back out at scope exit unless dismissed.
class ScopeExitCleanupOperationInterface {
 public:
  virtual ~ScopeExitCleanupOperationInterface() = default;
  // After dismiss, destruction runs nothing.
  virtual void dismiss() = 0;
};

class ScopeExitCleanupOperation final : public ScopeExitCleanupOperationInterface {
 public:
  explicit ScopeExitCleanupOperation(std::function<void()> operation) noexcept
      : operation_(std::move(operation)) {}
  ~ScopeExitCleanupOperation() override;
  void dismiss() override { dismissed_ = true; }

  // Removal of `name` from `table`; the name must outlive the clean-up.
  static std::shared_ptr<ScopeExitCleanupOperation> removing(WaveformTableInterface& table, const std::string& name);

 private:
  std::function<void()> operation_;
  // Set only by dismiss; the destructor checks it.
  bool dismissed_ = false;
};

}  // namespace vqwgen
