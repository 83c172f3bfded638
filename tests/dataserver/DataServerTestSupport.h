// Shared helpers of the configuration data store tests: a stored-form
// builder written independently of the store's writer, an in-memory
// byte-stream accessor, trace capture and failure capture.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dataserver/DataServer/BytestreamAccessor.h"
#include "dataserver/DataServer/ConfigDataProvider.h"
#include "status/vqapal/containers.h"
#include "status/errors/Exception.h"
#include "status/vqapal/trace.h"

namespace dstest {

using Bytes = std::vector<uint8_t>;

// Big-endian stored form, byte by byte.
class Builder {
 public:
  // Each writer returns *this, so a stored form is written as one chain of calls.
  Builder& u8(uint8_t value) {
    bytes_.push_back(value);
    return *this;
  }
  // The high byte comes first, so 0x0102 gives 01 02. u32 is two u16 halves, so 0x01020304 gives
  // 01 02 03 04.
  Builder& u16(uint16_t value) { return u8(static_cast<uint8_t>(value >> 8)).u8(static_cast<uint8_t>(value)); }
  Builder& u32(uint32_t value) { return u16(static_cast<uint16_t>(value >> 16)).u16(static_cast<uint16_t>(value)); }
  // The text is a u32 length followed by its raw bytes, with no terminator. An empty string is the
  // four bytes 00 00 00 00.
  Builder& text(std::string_view value) {
    u32(static_cast<uint32_t>(value.size()));
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    return *this;
  }
  Builder& raw(const Bytes& value) {
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    return *this;
  }
  const Bytes& bytes() const { return bytes_; }
  std::string str() const { return std::string(bytes_.begin(), bytes_.end()); }

 private:
  Bytes bytes_;
};

// One stored item, written as dataInstance, priority, payload text, id (u16) and index (u8), in
// that order.
struct Element {
  uint8_t dataInstance = 0;
  uint8_t priority = 0;
  std::string payload;
  uint16_t id = 0;
  uint8_t index = 0;
};

struct Group {
  std::string className;
  std::vector<Element> elements;
  std::string byteBlock;
};

// Each partition header byte defaults to 2.
struct Header {
  uint8_t version = 2;
  uint8_t minReadVersion = 2;
  uint8_t minWriteVersion = 2;
};

// The layout is the three header bytes, partition id, text, container path, group count, then the
// groups, then the trailing byte block. Each group is a class name, an element count, its elements
// and its own byte block. With no groups and empty strings the result is 3 + 4 * 5 = 23 bytes.
inline Bytes partitionBytes(uint32_t partitionId, const std::vector<Group>& groups, Header header = {},
                            std::string_view text = "", std::string_view containerPath = "",
                            std::string_view byteBlock = "") {
  Builder b;
  b.u8(header.version).u8(header.minReadVersion).u8(header.minWriteVersion);
  b.u32(partitionId).text(text).text(containerPath);
  b.u32(static_cast<uint32_t>(groups.size()));
  for (const Group& group : groups) {
    b.text(group.className).u32(static_cast<uint32_t>(group.elements.size()));
    for (const Element& element : group.elements) {
      b.u8(element.dataInstance).u8(element.priority).text(element.payload).u16(element.id).u8(element.index);
    }
    b.text(group.byteBlock);
  }
  b.text(byteBlock);
  return b.bytes();
}

struct RedirectEntry {
  uint16_t id = 0;
  uint8_t index = 0;
  std::string className;
};

// Writes the header (1, 1, 1 by default), then the entry count, then each entry as id, index and
// class name.
inline std::string redirectPayload(const std::vector<RedirectEntry>& entries, Header header = {1, 1, 1}) {
  Builder b;
  b.u8(header.version).u8(header.minReadVersion).u8(header.minWriteVersion);
  b.u32(static_cast<uint32_t>(entries.size()));
  for (const RedirectEntry& entry : entries) {
    b.u16(entry.id).u8(entry.index).text(entry.className);
  }
  // Every payload ends with an empty text, which is four zero bytes.
  b.text("");
  return b.str();
}

// A failure as caught: its code and elaboration text.
struct Failure {
  // This stays false when the action returns normally; code is then 0 and json is empty. Only
  // vqerr::ExceptionBase is caught, so any other exception reaches the test.
  bool thrown = false;
  int32_t code = 0;
  std::string json;
  // A plain substring search, so a piece can match anywhere in the elaboration text.
  bool has(std::string_view piece) const { return json.find(piece) != std::string::npos; }
};

inline Failure failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const vqerr::ExceptionBase& error) {
    return Failure{true, error.status.code, error.status.text()};
  }
  return Failure{};
}

// Usage item text as the elaboration writer writes it.
inline std::string usageString(std::string_view usage, std::string_view value) {
  // The value is quoted and tagged "string", while usageNumber writes it unquoted and tagged
  // "uint32_t".
  return "{\"type\":\"usage\",\"usage\":\"" + std::string(usage) + "\",\"value\":\"" + std::string(value) +
         "\",\"value_type\":\"string\"}";
}
inline std::string usageNumber(std::string_view usage, uint32_t value) {
  return "{\"type\":\"usage\",\"usage\":\"" + std::string(usage) + "\",\"value\":" + std::to_string(value) +
         ",\"value_type\":\"uint32_t\"}";
}
// The location members of an error of the store raised at a known site.
inline std::string site(std::string_view file, int line) {
  // These are the file, line and fixed component members, without braces, so they can be searched
  // for inside a larger elaboration.
  return "\"file\":\"" + std::string(file) + "\",\"line\":" + std::to_string(line) +
         ",\"component\":\"internal_sdi_hal24u\"";
}
inline std::string elaboration(std::string_view text) {
  return "{\"type\":\"elaboration\",\"usage\":\"" + std::string(text) + "\"}";
}

// Collects the trace lines written while it lives.
class TraceCapture {
 public:
  // Saves the current sink so the destructor can put it back. It also clears lines collected by
  // any earlier capture, because the collected lines are shared by every capture.
  TraceCapture() : previous_(sdihal::nVQAPAL000::traceSink) {
    lines().clear();
    sdihal::nVQAPAL000::traceSink = &collect;
  }
  ~TraceCapture() { sdihal::nVQAPAL000::traceSink = previous_; }
  // Copying is deleted, so the saved sink is put back exactly once.
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  // The function-local static gives every capture, and the static collect, one shared list.
  static std::vector<std::string>& lines() {
    static std::vector<std::string> collected;
    return collected;
  }
  bool has(std::string_view piece) const {
    for (const std::string& line : lines()) {
      if (line.find(piece) != std::string::npos) return true;
    }
    return false;
  }

 private:
  // Returns 0 after storing the line, and never rejects a line.
  static int collect(const char* text) {
    lines().emplace_back(text);
    return 0;
  }
  sdihal::nVQAPAL000::tTraceSink previous_;
};

// Refuses container allocations of exactly one size while it lives.
class RefuseAllocation {
 public:
  // Only an allocation of exactly this many bytes is refused; every other size passes the gate.
  // The refused size is shared static state, so a newer object replaces the size an older one set.
  explicit RefuseAllocation(uint64_t bytes) {
    refused() = bytes;
    sdihal::nVQAPAL000::containerAllocationGate = &gate;
  }
  // Sets the gate to nullptr rather than to a gate saved at construction.
  ~RefuseAllocation() { sdihal::nVQAPAL000::containerAllocationGate = nullptr; }
  RefuseAllocation(const RefuseAllocation&) = delete;
  RefuseAllocation& operator=(const RefuseAllocation&) = delete;

 private:
  static uint64_t& refused() {
    static uint64_t size = 0;
    return size;
  }
  static bool gate(uint64_t bytes) noexcept { return bytes != refused(); }
};

// Partitions kept in memory, each with a version that every write and erase
// raises. Reads, writes and erases are counted; each can be made to fail.
class MemoryAccessor : public SdiDataServer::iBytestreamAccessor {
 public:
  struct Stored {
    Bytes bytes;
    uint32_t version = 0;
  };

  // Entries are reached through operator[], so looking up an unknown id adds an empty partition
  // with version 0. That id then appears in listPartitions.
  std::map<uint32_t, Stored> partitions;
  SdiDataServer::PartitionSource source{SdiDataServer::kPartitionLocationFile, ""};
  int reads = 0;
  int writes = 0;
  int erases = 0;
  std::optional<int32_t> readFailure;
  std::optional<int32_t> writeFailure;
  // Reported byte count beyond what is handed over.
  uint64_t overstatedBy = 0;
  uint32_t lastWriteMode = 0;

  std::vector<uint32_t> listPartitions() override {
    std::vector<uint32_t> ids;
    for (const auto& entry : partitions) ids.push_back(entry.first);
    return ids;
  }
  const SdiDataServer::PartitionSource& getSource() const override { return source; }
  std::string getLocationText(uint32_t partitionId) override { return "/memory/" + std::to_string(partitionId); }
  uint32_t getPartitionVersion(uint32_t partitionId) override { return partitions[partitionId].version; }
  // The read is counted even when it is made to fail, and the throw happens before the output is
  // touched.
  uint64_t readPartition(uint32_t partitionId, sdihal::nVQAPAL000::tBasicString& bytes, uint32_t& version) override {
    ++reads;
    if (readFailure) {
      vqerr::throwCode(*readFailure, &kSite);
    }
    const Stored& stored = partitions[partitionId];
    bytes.assignBytes(stored.bytes.data(), stored.bytes.size());
    version = stored.version;
    // The reported count is larger than the bytes handed over only when the partition is not
    // empty. With 10 bytes and overstatedBy 3 it returns 13; an empty partition returns 0.
    return stored.bytes.size() + (stored.bytes.empty() ? 0 : overstatedBy);
  }
  void writePartition(uint32_t partitionId, const char* bytes, uint64_t count, uint32_t writeMode,
                      uint32_t& version) override {
    // The write is counted before the failure check, so a refused write still raises writes but
    // stores nothing and keeps the version.
    ++writes;
    if (writeFailure) {
      vqerr::throwCode(*writeFailure, &kSite);
    }
    Stored& stored = partitions[partitionId];
    stored.bytes.assign(bytes, bytes + count);
    // Versions count up from 0, so the first write to a new id reports version 1.
    version = ++stored.version;
    lastWriteMode = writeMode;
  }
  // An erase cannot be made to fail. It empties the bytes and raises the version like a write.
  void erasePartition(uint32_t partitionId, uint32_t& version) override {
    ++erases;
    Stored& stored = partitions[partitionId];
    stored.bytes.clear();
    version = ++stored.version;
  }

  // Another writer changes the partition.
  void replace(uint32_t partitionId, const Bytes& bytes) {
    Stored& stored = partitions[partitionId];
    stored.bytes = bytes;
    // The version rises without a counted write, so the stored version no longer matches any
    // version a provider has already read.
    ++stored.version;
  }

 private:
  // Every failure thrown by readFailure or writeFailure reports this location.
  static constexpr vqerr::ErrorLocation kSite{"memory accessor", 1, "vq8217hal_test", "accessor failure"};
};

// The raw-bytes item type the provider tests store and look up.
inline constexpr SdiDataServer::ConfigDataType kMapData = SdiDataServer::ConfigDataType(128);

// The items a provider finds for a UID and type.
inline SdiDataServer::ConfigDataProvider::ItemList found(SdiDataServer::ConfigDataProvider& provider,
                                                         const SdiDataServer::ConfigDataUID& uid,
                                                         SdiDataServer::ConfigDataType type = kMapData) {
  // Each call starts from an empty list, so the result holds only what this find added.
  SdiDataServer::ConfigDataProvider::ItemList output;
  provider.find(SdiDataServer::ConfigDataKey{uid, type}, output);
  return output;
}

// The bytes a status-checked text buffer holds.
inline std::string contentsOf(const sdihal::nVQAPAL000::tBasicString& buffer) {
  // Reads length bytes rather than stopping at the first zero byte, so binary contents come back
  // whole.
  return std::string(buffer.c_str(), buffer.length());
}

}  // namespace dstest
