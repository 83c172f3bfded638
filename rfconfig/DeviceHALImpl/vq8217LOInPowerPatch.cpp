// LO input power device data: one target power table per device and
// selector, kept as a partition file in the device's calibration-file
// folder and written, read and deleted without an open device.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "caldata/CalDataC/TargetPowerTable.h"
#include "dataserver/DataServer/BytestreamAccessor.h"
#include "dataserver/DataServer/CalDataStructWrapper.h"
#include "dataserver/DataServer/ConfigDataUtilities.h"
#include "dataserver/DataServer/DynamicConfigDataProvider.h"
#include "fpga/HALUtilities/CalibrationPaths.h"
#include "include/vq8217hal_loinpower.h"
#include "platform/DataAccessHALImpl/FileDataAccessor.h"
#include "status/errors/Boundary.h"
#include "status/errors/StatusMessageLog.h"

namespace vq8217hal {

namespace {

// Raised by deleteTable when removing the partition file fails for any reason other than the file,
// or a folder on its way, being absent.
inline constexpr int32_t kErrorFileWriteProtected = -1074098160;

// The failures raised here: the code with the translator section opened
// and no items.
#define LOINPOWER_THROW(code, constantText)                                                              \
  ::vqerr::throwWithItems((code), ([]() noexcept -> const ::vqerr::ErrorLocation* {                      \
                            static constexpr ::vqerr::ErrorLocation location_{__FILE__, __LINE__, "vq8217hal", \
                                                                              constantText};             \
                            return &location_;                                                           \
                          }()),                                                                          \
                          [](::vqerr::ElaborationWriter) {})
// The null-pointer failure for each required pointer argument that is null.
#define LOINPOWER_THROW_NULL() LOINPOWER_THROW(::vqmxl::kErrorNULLPtr, "vqmxl::kErrorNULLPtr")

// kPartitionClass combines with a selection's partition index into its partition id, and
// kOwnerType combines with its uid instance into the record's UID.
constexpr uint32_t kPartitionClass = 96;
constexpr uint16_t kOwnerType = 0x8000;

// What depends on the selector.
struct Selection {
  uint16_t partitionIndex;
  uint8_t uidInstance;
  // Fills each entry of the first target set's third array, one entry per caller value.
  double thirdFill;
  // Three rows of four values, copied unchanged into the second target set's first, second and
  // third arrays on every write.
  double defaults[3][4];
};

constexpr Selection kSelections[2] = {
    // Selector zero.
    {6,
     79,
     1.0,
     {{50000000.0, 3000000000.0, 4000000000.0, 7000000000.0}, {3.0, 3.0, 4.0, 4.0}, {1.0, 1.0, 1.5, 1.5}}},
    // Selector non-zero.
    {5, 77, 10.0, {{0.0, 410000000.0, 410500000.0, 6000000000.0}, {6.0, 6.0, 0.0, 0.0}, {0.9, 1.0, 1.1, 1.1}}},
};

// Selector 0 takes the first selection; any other value, negative ones included, takes the second.
const Selection& selectionOf(int32_t selector) noexcept { return kSelections[selector != 0 ? 1 : 0]; }

uint32_t partitionIdOf(const Selection& selection) noexcept {
  return SdiDataServer::makePartitionId(kPartitionClass, selection.partitionIndex);
}

// The class type comes from the store's mapping of TargetPowerTable, so writeTable stores and
// readTable finds the record under one key.
SdiDataServer::ConfigDataKey keyOf(const Selection& selection) {
  return SdiDataServer::ConfigDataKey{
      SdiDataServer::ConfigDataUID(kOwnerType, selection.uidInstance),
      SdiDataServer::configDataClassMapping->getTypeOf(typeid(CalDataC::TargetPowerTable))};
}

// True when a '/'-separated component of the text is "..".
bool holdsParentComponent(const std::string& text) noexcept {
  size_t begin = 0;
  for (;;) {
    const size_t end = text.find('/', begin);
    // Traced: for "ab/.." the first component "ab" has length 2 but differs, and the second runs
    // from index 3 to the end with length 2 and matches; "..a" and "" give false.
    const size_t length = (end == std::string::npos ? text.size() : end) - begin;
    if (length == 2 && text.compare(begin, 2, "..") == 0) {
      return true;
    }
    if (end == std::string::npos) {
      return false;
    }
    begin = end + 1;
  }
}

// The serial number, padded, is appended to the device's calibration folder
// as it is (a leading '/' does not replace the folder); only a ".." component
// would let it name a folder outside, and is refused.
std::string serialFolderOf(const char* serialNumber) {
  // A null serial number is refused before it is padded.
  if (serialNumber == nullptr) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  std::string folder = zeroPadToWidth8(serialNumber);
  if (holdsParentComponent(folder)) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  return folder;
}

std::string partitionDirectoryOf(int32_t productId, const char* serialNumber) {
  // Write, read and delete all build the folder this way, so for one product, serial number and
  // selector they reach the same partition file.
  return buildCalibrationFilePath(static_cast<uint32_t>(productId), "RevB", serialFolderOf(serialNumber));
}

// The store's byte-stream accessor over the partition files of one folder.
class DataAccessorAdapter final : public SdiDataServer::iBytestreamAccessor {
 public:
  explicit DataAccessorAdapter(const std::string& directory) : files_(directory, std::string()) {}

  // Two calls: the first reports the count and the second fills the ids; the list is cut to the
  // smaller count in case fewer are reported the second time.
  std::vector<uint32_t> listPartitions() override {
    uint64_t count = 0;
    files_.getPartitionList(nullptr, &count);
    std::vector<uint32_t> ids(count, 0);
    files_.getPartitionList(ids.data(), &count);
    ids.resize(std::min<uint64_t>(count, ids.size()));
    return ids;
  }
  const SdiDataServer::PartitionSource& getSource() const override { return source_; }
  std::string getLocationText(uint32_t partitionId) override {
    uint64_t length = 0;
    files_.getPartitionPath(partitionId, nullptr, &length);
    // One byte beyond the reported length, all zeros, keeps the text terminated whether or not the
    // length counts a terminator.
    std::vector<char> path(length + 1, '\0');
    files_.getPartitionPath(partitionId, path.data(), &length);
    return std::string(path.data());
  }
  uint32_t getPartitionVersion(uint32_t partitionId) override {
    uint64_t size = 0;
    uint32_t sequence = 0;
    // A size query with no buffer; only its sequence is kept as the version.
    files_.readPartition(partitionId, nullptr, &size, &sequence);
    return sequence;
  }
  uint64_t readPartition(uint32_t partitionId, sdihal::nVQAPAL000::tBasicString& bytes, uint32_t& version) override {
    uint64_t size = 0;
    files_.readPartition(partitionId, nullptr, &size, &version);
    // The partition is read into the string itself, sized to it first.
    bytes.reserve(size);
    if (bytes.failed()) {
      VQERR_THROW(vqapalerr_memoryFull);
    }
    // An empty partition returns 0 without a second read and without assigning to bytes.
    if (size == 0) {
      return 0;
    }
    // room is the size the string was reserved for; the second read may report another size, and
    // no more than room bytes are assigned.
    const uint64_t room = size;
    files_.readPartition(partitionId, bytes.data(), &size, &version);
    size = std::min(size, room);
    bytes.assignBytes(bytes.data(), size);
    return size;
  }
  void writePartition(uint32_t partitionId, const char* bytes, uint64_t count, uint32_t writeMode,
                      uint32_t& version) override {
    // Only writeMode 1 becomes true; every other mode is passed as false.
    files_.writePartition(partitionId, writeMode == 1, bytes, count, &version);
  }
  void erasePartition(uint32_t partitionId, uint32_t& version) override {
    files_.deletePartition(partitionId, &version);
  }

 private:
  dataaccesshal::FileDataAccessor files_;
  // The source reported for every partition: 0 and an empty text.
  SdiDataServer::PartitionSource source_{0, std::string()};
};

// kHardCopy is handed to both store providers below.
constexpr uint32_t kHardCopy = 1;
constexpr int32_t kLocationFlash = 0;

// The stored 128-bit value is a fixed-point number: a signed whole part and
// a fraction in units of 2^-64. Rounded to the nearest whole number, a half
// to the even neighbour.
int64_t roundedWholePart(const CalDataC::uint128& value) noexcept {
  constexpr uint64_t kHalf = uint64_t{1} << 63;
  uint64_t whole = value.high;
  // Traced: whole 4 with low exactly 2^63 stays 4, whole 5 becomes 6, and any low above 2^63 adds
  // one; read as two's complement, whole -3 with a half gives -2.
  if (value.low > kHalf || (value.low == kHalf && (whole & 1) != 0)) {
    ++whole;
  }
  return static_cast<int64_t>(whole);
}

// The caller's count values into a record array: room for them first (a
// count whose byte size cannot be allocated is out of memory), then the
// values; a missing array with values to copy is refused before it is read.
void copyCallerValues(std::vector<double>& values, const double* source, uint64_t count) {
  if (count > values.max_size()) {
    throw std::bad_alloc();
  }
  values.reserve(static_cast<size_t>(count));
  if (count != 0 && source == nullptr) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  values.assign(source, source + count);
}

void writeTable(int32_t productId, const char* serialNumber, int32_t selector, double value, int64_t integer,
                const double* array1, const double* array2, uint64_t count) {
  const Selection& selection = selectionOf(selector);
  const SdiDataServer::ConfigDataKey key = keyOf(selection);

  CalDataC::TargetPowerTable record;
  // Version 1 for the record and for the lowest reader and writer versions.
  record.header.version = 1;
  record.header.minReadVersion = 1;
  record.header.minWriteVersion = 1;
  CalDataC::TargetPowerTableTargets& first = record.table.data.first;
  copyCallerValues(first.first, array1, count);
  copyCallerValues(first.second, array2, count);
  // With the copies above, the first target set's three arrays all hold count entries.
  first.third.assign(static_cast<size_t>(count), selection.thirdFill);
  CalDataC::TargetPowerTableTargets& second = record.table.data.second;
  second.first.assign(std::begin(selection.defaults[0]), std::end(selection.defaults[0]));
  second.second.assign(std::begin(selection.defaults[1]), std::end(selection.defaults[1]));
  second.third.assign(std::begin(selection.defaults[2]), std::end(selection.defaults[2]));
  record.table.value = value;
  // low is zero, so readTable's rounding gives back this integer unchanged.
  record.table.stamp.high = static_cast<uint64_t>(integer);
  record.table.stamp.low = 0;

  // The adapter is declared before the provider that takes it, so it is destroyed after the
  // provider.
  DataAccessorAdapter adapter(partitionDirectoryOf(productId, serialNumber));
  sdiStatusHandling::StatusMessageLog log;
  SdiDataServer::DynamicConfigDataProvider provider(false, partitionIdOf(selection), adapter,
                                                    std::span<const uint8_t>(), kHardCopy, &log);
  provider.add(std::make_shared<SdiDataServer::CalDataStructWrapper<CalDataC::TargetPowerTable>>(
      key.classType, key.uid, 0, std::move(record)));
  // flush(true) runs before the provider, adapter and log leave scope.
  provider.flush(true);
}

void readTable(int32_t productId, const char* serialNumber, int32_t selector, int32_t* exists, double* value,
               int64_t* integer, double* array1, double* array2, uint64_t capacity, uint64_t* count) {
  // exists is checked first and is set before any other output pointer is checked.
  if (exists == nullptr) {
    LOINPOWER_THROW_NULL();
  }
  const Selection& selection = selectionOf(selector);
  const SdiDataServer::ConfigDataKey key = keyOf(selection);
  const uint32_t partitionId = partitionIdOf(selection);
  DataAccessorAdapter adapter(partitionDirectoryOf(productId, serialNumber));
  const std::filesystem::path path = adapter.getLocationText(partitionId);
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  // A missing file is not an error and yields exists 0; any other status failure is thrown as
  // std::system_error.
  if (error && status.type() != std::filesystem::file_type::not_found) {
    throw std::system_error(error);
  }
  *exists = std::filesystem::exists(status) ? 1 : 0;
  if (*exists == 0) {
    // With no file, only count is set to 0; value, integer and both arrays are not touched and may
    // be null.
    if (count == nullptr) {
      LOINPOWER_THROW_NULL();
    }
    *count = 0;
    return;
  }

  sdiStatusHandling::StatusMessageLog log;
  SdiDataServer::DynamicConfigDataProvider provider(false, partitionId, adapter, kHardCopy, &log);
  SdiDataServer::ConfigDataProvider::ItemList items;
  provider.find(key, items);
  // A file holding no record under the key is reported as corrupt nonvolatile memory.
  if (items.empty()) {
    LOINPOWER_THROW(::vqmxl::kErrorCorruptNonvolatileMemory, "vqmxl::kErrorCorruptNonvolatileMemory");
  }
  // Only the first record found is used; one of another type is a software fault.
  const auto item = std::dynamic_pointer_cast<SdiDataServer::CalDataStructWrapper<CalDataC::TargetPowerTable>>(
      items.front());
  if (!item) {
    LOINPOWER_THROW(::vqmxl::kErrorSoftwareFault, "vqmxl::kErrorSoftwareFault");
  }
  const CalDataC::TargetPowerTableTable& table = item->data().table;
  // value and integer are required only once a record exists.
  if (value == nullptr || integer == nullptr) {
    LOINPOWER_THROW_NULL();
  }
  *value = table.value;
  *integer = roundedWholePart(table.stamp);

  const CalDataC::TargetPowerTableTargets& first = table.data.first;
  // The first and second arrays must pair up one to one, else the record is a software fault.
  if (first.first.size() != first.second.size()) {
    LOINPOWER_THROW(::vqmxl::kErrorSoftwareFault, "vqmxl::kErrorSoftwareFault");
  }
  if (count == nullptr) {
    LOINPOWER_THROW_NULL();
  }
  *count = first.first.size();
  // A capacity of 0 is a size query: count is set and the arrays are not touched.
  if (capacity == 0) {
    return;
  }
  // Example: five stored values with capacity 3 fail here, with count already set to 5 for the
  // caller's next attempt.
  if (capacity < first.first.size()) {
    LOINPOWER_THROW(::vqmxl::kErrorReadBufferTooSmall, "vqmxl::kErrorReadBufferTooSmall");
  }
  if (array1 == nullptr || array2 == nullptr) {
    LOINPOWER_THROW_NULL();
  }
  // Only the first target set's first and second arrays are returned; its third array and the
  // second target set are not read back.
  std::copy(first.first.begin(), first.first.end(), array1);
  std::copy(first.second.begin(), first.second.end(), array2);
}

void deleteTable(int32_t productId, const char* serialNumber, int32_t selector, int32_t* deleted) {
  // deleted is checked before the disk is touched.
  if (deleted == nullptr) {
    LOINPOWER_THROW_NULL();
  }
  DataAccessorAdapter adapter(partitionDirectoryOf(productId, serialNumber));
  const std::filesystem::path path = adapter.getLocationText(partitionIdOf(selectionOf(selector)));
  // A folder on the way that is a file holds no data file either.
  std::error_code error;
  // remove returns false without an error when the file does not exist, so deleted becomes 0.
  const bool removed = std::filesystem::remove(path, error);
  if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
    LOINPOWER_THROW(kErrorFileWriteProtected, "vqmxl::kErrorFileWriteProtected");
  }
  *deleted = removed ? 1 : 0;
}

}  // namespace

}  // namespace vq8217hal

extern "C" {

// Each entry point runs its table function inside vqerr::boundary::callInt and returns the int it
// gives; the failures thrown below are left to that boundary.
int32_t vq8217_WriteLOInPowerDeviceData(int32_t productId, const char* serialNumber, int32_t selector, double value,
                                        int64_t integer, const double* array1, const double* array2, uint64_t count) {
  return vqerr::boundary::callInt(
      [&] { vq8217hal::writeTable(productId, serialNumber, selector, value, integer, array1, array2, count); });
}

int32_t vq8217_ReadLOInPowerDeviceData(int32_t productId, const char* serialNumber, int32_t selector, int32_t* exists,
                                       double* value, int64_t* integer, double* array1, double* array2,
                                       uint64_t capacity, uint64_t* count) {
  return vqerr::boundary::callInt([&] {
    vq8217hal::readTable(productId, serialNumber, selector, exists, value, integer, array1, array2, capacity, count);
  });
}

int32_t vq8217_DeleteLOInPowerDeviceData(int32_t productId, const char* serialNumber, int32_t selector,
                                         int32_t* deleted) {
  return vqerr::boundary::callInt([&] { vq8217hal::deleteTable(productId, serialNumber, selector, deleted); });
}

}  // extern "C"
