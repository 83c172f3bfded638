// Reads arbitrary bytes as a partition through its typed item. When they
// read, the item is written back, and what it wrote must read and write
// again to the same bytes. Every stored item of the partition goes the same
// way through its own typed item: by the registry's class-name text, or by
// the bare name of a record class.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include "caldata/CalDataC/RecordClasses.h"
#include "dataserver/DataServer/CalDataStructWrapper.h"
#include "dataserver/DataServer/ConfigDataUtilities.h"
#include "status/errors/Exception.h"

namespace {

using SdiDataServer::ConfigData;
using Bytes = std::string;
// Makes a typed item over stored bytes.
using ItemFactory = std::function<std::shared_ptr<ConfigData>(const Bytes&)>;

// The item's stored form after a parse, or false when the bytes do not read
// (or the record read may not be written by this code).
bool writtenAfterParse(const ItemFactory& make, const Bytes& stored, Bytes& written) {
  try {
    const std::shared_ptr<ConfigData> item = make(stored);
    if (!item) {
      return false;
    }
    item->deserialize();
    sdihal::nVQAPAL000::tBasicString out;
    item->serialize(out);
    written.assign(out.c_str(), out.length());
    return true;
  } catch (const vqerr::ExceptionBase&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// What reads must write, and read and write again to the same bytes.
void checkRoundTrip(const ItemFactory& make, const Bytes& stored) {
  Bytes first;
  if (!writtenAfterParse(make, stored, first)) {
    return;
  }
  Bytes second;
  if (!writtenAfterParse(make, first, second) || second != first) {
    std::abort();
  }
}

// The partition's own typed item (a partition is no stored item class).
std::shared_ptr<ConfigData> partitionItem(const Bytes& stored) {
  // Any stored type number serves: the number only names the item in errors.
  return std::make_shared<SdiDataServer::CalDataStructWrapper<CalDataC::Partition>>(
      SdiDataServer::ConfigDataType(1), SdiDataServer::ConfigDataUID(1, 0), 0, stored.data(), stored.size());
}

// The item of a registered class name, made by the registry's creator.
void checkRegistered(const SdiDataServer::ConfigDataUtilities& utilities, const std::string& className,
                     const Bytes& payload) {
  checkRoundTrip(
      [&](const Bytes& stored) {
        CalDataC::ConfigData element;
        element.payload.assignBytes(stored.data(), stored.size());
        return utilities.create(className, element, false);
      },
      payload);
}

void checkItem(const std::string& className, const Bytes& payload) {
  const SdiDataServer::ConfigDataUtilities utilities;
  if (utilities.getType(className, false) != SdiDataServer::kConfigDataTypeInvalid) {
    checkRegistered(utilities, className, payload);
    return;
  }
  if (className == CalDataC::Partition::kClassName) {
    checkRoundTrip(partitionItem, payload);
    return;
  }
  // Another bare record class name: the item of the class's registered name.
  SdiDataServer::ConfigDataType type = SdiDataServer::kConfigDataTypeInvalid;
  const bool known = CalDataC::TopLevelRecordClasses::withClassNamed(className, [&]<class T>() {
    type = SdiDataServer::configDataClassMapping->getTypeOf(typeid(T));
  });
  if (!known) {
    return;
  }
  checkRegistered(utilities, utilities.getClassName(type, true), payload);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Bytes stored(reinterpret_cast<const char*>(data), size);
  checkRoundTrip(partitionItem, stored);

  CalDataC::Partition partition;
  try {
    CalDataC::tDataReader reader(data, size);
    partition.read(reader);
  } catch (const vqerr::ExceptionBase&) {
    return 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
  for (const CalDataC::ConfigDataGroupElement& group : partition.groups) {
    const std::string className(group.className.c_str(), group.className.length());
    for (const CalDataC::ConfigData& element : group.elements) {
      checkItem(className, Bytes(element.payload.c_str(), element.payload.length()));
    }
  }
  return 0;
}
