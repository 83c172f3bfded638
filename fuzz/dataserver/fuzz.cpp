// Feeds arbitrary bytes to the configuration data store's partition parser.
// A partition that parses must serialize, and its serialized form must
// parse again into the same bytes.
#include <cstdint>
#include <cstdlib>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "dataserver/DataServer/ConfigDataKey.h"
#include "dataserver/DataServer/DynamicConfigDataProvider.h"
#include "status/errors/Exception.h"

namespace {

// Holds nothing; the parser is given its bytes directly.
class NoStorage : public SdiDataServer::iBytestreamAccessor {
 public:
  std::vector<uint32_t> listPartitions() override { return {}; }
  const SdiDataServer::PartitionSource& getSource() const override { return source_; }
  std::string getLocationText(uint32_t) override { return {}; }
  uint32_t getPartitionVersion(uint32_t) override { return 0; }
  uint64_t readPartition(uint32_t, sdihal::nVQAPAL000::tBasicString&, uint32_t&) override { return 0; }
  void writePartition(uint32_t, const char*, uint64_t, uint32_t, uint32_t&) override {}
  void erasePartition(uint32_t, uint32_t&) override {}

 private:
  SdiDataServer::PartitionSource source_{SdiDataServer::kPartitionLocationFile, ""};
};

std::vector<uint8_t> serialized(SdiDataServer::DynamicConfigDataProvider& provider) {
  std::vector<uint8_t> bytes;
  provider.getPartitionBytes(bytes);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  NoStorage storage;
  const uint32_t partitionId = SdiDataServer::makePartitionId(96, 5);
  std::vector<uint8_t> first;
  try {
    SdiDataServer::DynamicConfigDataProvider provider(false, partitionId, storage, std::span(data, size), 1, nullptr);
    first = serialized(provider);
  } catch (const vqerr::ExceptionBase&) {
    return 0;  // refused with a status
  } catch (const std::bad_alloc&) {
    return 0;
  }
  SdiDataServer::DynamicConfigDataProvider again(false, partitionId, storage, first, 1, nullptr);
  if (serialized(again) != first) {
    std::abort();
  }
  return 0;
}
