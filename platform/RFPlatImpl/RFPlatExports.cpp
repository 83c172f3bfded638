// The exported rfplat_ family: argument checks first, then the handle, then
// one call on the platform object, then the results into the caller's
// buffers. Failures become codes at the boundary. rfplat_open, which builds
// the object from the caller's options, lives with the device sessions,
// whose companion-LO sessions it may join.
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>

#include "status/errors/HandleConverters.h"
#include "platform/RFPlatImpl/RFPlatInterface.h"
#include "status/errors/Boundary.h"
#include "status/errors/Exception.h"
#include "vq8217hal_rfplat.h"

// Turns each exported C call into a call on the RFPlatInterface object behind an opaque handle.
// Most bodies run inside a boundary helper: callInt returns an int code, callStatus fills a
// vq8217hal_Status, and callQuietly returns nothing. Inside, arguments are checked with require,
// platform() resolves the handle, and results go to the caller through copyText, copyNameList or
// memcpy. Outputs of unknown length use two calls: a null buffer reports the size or count needed,
// and a second call copies. The unnumbered legacy entry points forward to their "2" forms with an
// empty name. The static_asserts pin the C struct's layout to rfplat::ConnectedDeviceInfo so the
// connected-device list can be copied byte for byte.
static_assert(sizeof(rfplat_ConnectedDeviceInfo) == sizeof(rfplat::ConnectedDeviceInfo));
static_assert(offsetof(rfplat_ConnectedDeviceInfo, parentId) == offsetof(rfplat::ConnectedDeviceInfo, parentId));
static_assert(offsetof(rfplat_ConnectedDeviceInfo, kind) == offsetof(rfplat::ConnectedDeviceInfo, kind));
static_assert(offsetof(rfplat_ConnectedDeviceInfo, parentKind) == offsetof(rfplat::ConnectedDeviceInfo, parentKind));
static_assert(offsetof(rfplat_ConnectedDeviceInfo, hasFlash) == offsetof(rfplat::ConnectedDeviceInfo, hasFlash));
static_assert(offsetof(rfplat_ConnectedDeviceInfo, name) == offsetof(rfplat::ConnectedDeviceInfo, name));

namespace vq8217hal {

// Hands ownership of the platform object to a new opaque handle through ownedHandleFromSession.
// The first argument is not read. rfplatCloseHandle below releases what this creates.
void* rfplatHandleFromSession(void* /*unused*/, std::unique_ptr<rfplat::RFPlatInterface> platform) {
  return ownedHandleFromSession(std::move(platform));
}

// Releases the object owned by a handle made by rfplatHandleFromSession. It is noexcept, so
// rfplat_close can call it without anything escaping.
void rfplatCloseHandle(void* handle) noexcept { closeOwnedHandle<rfplat::RFPlatInterface>(handle); }

}  // namespace vq8217hal

namespace rfplat {

namespace {

// Turns a failed precondition into the invalid-parameter exception, which the enclosing boundary
// helper reports as the call's result.
void require(bool condition) {
  if (!condition) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
}

// Each entry point reaches the platform object only through this look-up, and always inside a
// boundary lambda.
RFPlatInterface& platform(void* handle) { return *vq8217hal::rfplatSessionFromHandle(handle); }

// Reinterprets the C status struct as vqerr::Status so callStatus can fill it in place. This
// relies on the two types sharing one layout.
vqerr::Status* statusOf(vq8217hal_Status* status) { return reinterpret_cast<vqerr::Status*>(status); }

// A size or count that must fit a narrower field; -52005 when it does not.
template <class Narrow, class Wide>
Narrow narrowed(Wide value) {
  // The comparison is done in the wide type. For example, a size_t of 5,000,000,000 exceeds the
  // uint32_t maximum and throws, while 300 passes and is cast.
  require(value <= static_cast<Wide>(std::numeric_limits<Narrow>::max()));
  return static_cast<Narrow>(value);
}

// Text outputs: the size needed is written back in every case; a null
// buffer only asks for it.
void copyText(const std::string& text, char* buffer, uint32_t* bufferSize) {
  // The size needed counts the terminator, so "1.2" needs 4 bytes. A string too long for 32 bits
  // throws before anything is written.
  const uint32_t needed = narrowed<uint32_t>(text.size() + 1);
  // The capacity is read before *bufferSize is overwritten with the size needed.
  const uint32_t capacity = *bufferSize;
  *bufferSize = needed;
  if (buffer == nullptr) {
    return;
  }
  // When the buffer is too small, *bufferSize already holds the size needed, so the caller can
  // allocate that much and call again.
  if (needed > capacity) {
    VQERR_THROW(vqapalerr_bufferTooSmall);
  }
  std::memcpy(buffer, text.c_str(), needed);
}

// Name lists into the caller's array of buffers of nameSize bytes each.
// Names copied before a failing one stay copied.
void copyNameList(const NameList& names, char** buffers, uint32_t* count, uint32_t nameSize) {
  // The count is taken before any copying, so a query call and the copying call see the same
  // number only if the platform's list does not change between them.
  const uint32_t n = narrowed<uint32_t>(names.size());
  if (buffers == nullptr) {
    *count = n;
    return;
  }
  // The caller's count must equal the list length exactly; a larger array is rejected too.
  require(*count == n);
  for (uint32_t i = 0; i < n; ++i) {
    const std::string& name = names[i];
    // Each name is checked against nameSize including its terminator. For example, nameSize 5
    // holds "COM1" (5 bytes) but not "COM10".
    if (name.size() + 1 > nameSize) {
      VQERR_THROW(vqapalerr_bufferTooSmall);
    }
    // A null entry is caught only when its turn comes, after the names before it have already been
    // copied.
    require(buffers[i] != nullptr);
    std::memcpy(buffers[i], name.c_str(), name.size() + 1);
  }
}

// The current sequence number of a partition, 0 when it cannot be read.
int32_t currentSequence(void* handle, uint32_t partition) {
  // A null buffer with size 0 is the interface's size-and-sequence query. The empty flash-device
  // name matches what the legacy entry points pass.
  int32_t size = 0;
  int32_t sequence = 0;
  // Any nonzero code is treated as "no sequence", so the legacy write or delete then goes ahead
  // with sequence 0.
  if (rfplat_readPartition2(handle, partition, nullptr, &size, "", &sequence) != 0) {
    return 0;
  }
  return sequence;
}

}  // namespace

}  // namespace rfplat

using rfplat::platform;
using rfplat::require;
using vqerr::boundary::callInt;

extern "C" {

VQRFPLAT_API void rfplat_close(void* handle) {
  // There is no result to return, so callQuietly drops any failure while closing.
  vqerr::boundary::callQuietly([&] { vq8217hal::rfplatCloseHandle(handle); });
}

VQRFPLAT_API int32_t rfplat_resetDevice(void* handle) {
  return callInt([&] { platform(handle).resetDevice(); });
}

VQRFPLAT_API int32_t rfplat_checkInitializationStatus(void* handle, const char* modulePart) {
  return callInt([&] { platform(handle).checkInitializationStatus(modulePart); });
}

VQRFPLAT_API int32_t rfplat_reserveDeviceForFirmwareUpdate(void* handle) {
  return callInt([&] { platform(handle).reserveDeviceForFirmwareUpdate(); });
}

VQRFPLAT_API int32_t rfplat_unreserveDeviceAfterFirmwareUpdate(void* handle) {
  return callInt([&] { platform(handle).unreserveDeviceAfterFirmwareUpdate(); });
}

VQRFPLAT_API int32_t rfplat_programFirmwareRevisions(void* handle, const char* firmware, const char* component,
                                                     uint32_t revision, uint32_t oldestCompatibleRevision) {
  return callInt(
      [&] { platform(handle).programFirmwareRevisions(firmware, component, revision, oldestCompatibleRevision); });
}

// A null component is rejected here, so this entry point never reaches the whole-module selfTest()
// overload.
VQRFPLAT_API void rfplat_selfTest(void* handle, const char* component, vq8217hal_Status* status) {
  vqerr::boundary::callStatus(rfplat::statusOf(status), [&] {
    require(component != nullptr);
    platform(handle).selfTest(component);
  });
}

// Unlike copyText, this requires a buffer and a positive size, and it reports no needed size back.
// A 10-character serial needs bufferSize of at least 11.
VQRFPLAT_API int32_t rfplat_getSerialNumber2(void* handle, uintptr_t reserved, char* buffer, int32_t bufferSize,
                                             const char* component) {
  return callInt([&] {
    require(buffer != nullptr);
    require(bufferSize > 0);
    const std::string serial = platform(handle).getSerialNumber2(reserved, component);
    if (serial.size() + 1 > static_cast<size_t>(bufferSize)) {
      VQERR_THROW(vqapalerr_bufferTooSmall);
    }
    std::memcpy(buffer, serial.c_str(), serial.size() + 1);
  });
}

VQRFPLAT_API int32_t rfplat_getSerialNumber(void* handle, uintptr_t reserved, char* buffer, int32_t bufferSize) {
  // The empty component selects the module itself, as the interface defines.
  return rfplat_getSerialNumber2(handle, reserved, buffer, bufferSize, "");
}

// Uses the two-call pattern on count: with a null devices array only the count is written.
// Otherwise *count must equal the list length and the entries are copied raw.
VQRFPLAT_API void rfplat_getConnectedDevices(void* handle, rfplat_ConnectedDeviceInfo* devices, uint32_t* count,
                                             vq8217hal_Status* status) {
  vqerr::boundary::callStatus(rfplat::statusOf(status), [&] {
    require(count != nullptr);
    const auto list = platform(handle).getConnectedDevices();
    const uint32_t n = rfplat::narrowed<uint32_t>(list.size());
    if (devices == nullptr) {
      *count = n;
      return;
    }
    require(*count == n);
    // An empty list's data() may be null, so memcpy is skipped when there are no entries. Each
    // entry is 152 bytes, so 3 devices copy 456 bytes.
    if (n > 0) {
      std::memcpy(devices, list.data(), n * sizeof *devices);
    }
  });
}

VQRFPLAT_API int32_t rfplat_getModulePowerConsumption(void* handle, double* power) {
  return callInt([&] {
    require(power != nullptr);
    *power = platform(handle).getModulePowerConsumption();
  });
}

VQRFPLAT_API int32_t rfplat_getTemperature(void* handle, const char* sensor, int32_t argument, double* temperature) {
  return callInt([&] {
    require(sensor != nullptr);
    require(temperature != nullptr);
    *temperature = platform(handle).getTemperature(sensor, argument);
  });
}

// A null flashDevice is rejected here; the unnumbered form passes "" instead.
VQRFPLAT_API int32_t rfplat_readPartitionTable2(void* handle, void* buffer, uint32_t bufferSize, bool flag,
                                                const char* flashDevice) {
  return callInt([&] {
    require(buffer != nullptr);
    require(flashDevice != nullptr);
    platform(handle).readPartitionTable2(buffer, bufferSize, flag, flashDevice);
  });
}

VQRFPLAT_API int32_t rfplat_readPartitionTable(void* handle, void* buffer, uint32_t bufferSize, bool flag) {
  return rfplat_readPartitionTable2(handle, buffer, bufferSize, flag, "");
}

VQRFPLAT_API int32_t rfplat_getDriverInterfaceVersion(void* handle, uint32_t* version) {
  return callInt([&] {
    require(version != nullptr);
    *version = platform(handle).getDriverInterfaceVersion();
  });
}

VQRFPLAT_API int32_t rfplat_getSiloVariant(void* handle, const char* component, uint32_t* variant) {
  return callInt([&] {
    require(variant != nullptr);
    *variant = platform(handle).getSiloVariant(component);
  });
}

VQRFPLAT_API int32_t rfplat_getModuleRev(void* handle, const char* modulePart, char* buffer, uint32_t* bufferSize) {
  return callInt([&] {
    require(bufferSize != nullptr);
    rfplat::copyText(platform(handle).getModuleRev(modulePart), buffer, bufferSize);
  });
}

VQRFPLAT_API int32_t rfplat_getModulePartNumber(void* handle, const char* modulePart, int32_t selector,
                                                uint32_t* partNumber) {
  return callInt([&] {
    require(partNumber != nullptr);
    *partNumber = platform(handle).getModulePartNumber(modulePart, selector);
  });
}

VQRFPLAT_API int32_t rfplat_getModuleAssemblyNumber(void* handle, const char* modulePart, char* buffer,
                                                    uint32_t* bufferSize) {
  return callInt([&] {
    require(bufferSize != nullptr);
    rfplat::copyText(platform(handle).getModuleAssemblyNumber(modulePart), buffer, bufferSize);
  });
}

// Only count and flashDevice are checked. count carries the capacity of ids in and the number of
// partitions out, as the interface defines.
VQRFPLAT_API int32_t rfplat_getPartitionList(void* handle, uint32_t* ids, uint32_t* count, const char* flashDevice) {
  return callInt([&] {
    require(count != nullptr);
    require(flashDevice != nullptr);
    platform(handle).getPartitionList(ids, count, flashDevice);
  });
}

VQRFPLAT_API int32_t rfplat_getFirmwareRev2(void* handle, const char* firmware, const char* component, char* buffer,
                                            uint32_t* bufferSize) {
  return callInt([&] {
    require(bufferSize != nullptr);
    rfplat::copyText(platform(handle).getFirmwareRev2(firmware, component), buffer, bufferSize);
  });
}

VQRFPLAT_API int32_t rfplat_getFirmwareRev(void* handle, const char* component, char* buffer, uint32_t* bufferSize) {
  // The empty firmware name is forwarded unchanged; RFPlatSession::getFirmwareId maps it to
  // firmware 0.
  return rfplat_getFirmwareRev2(handle, "", component, buffer, bufferSize);
}

VQRFPLAT_API int32_t rfplat_getOldestCompatibleFirmwareRev(void* handle, const char* firmware, const char* component,
                                                           char* buffer, uint32_t* bufferSize) {
  return callInt([&] {
    require(bufferSize != nullptr);
    rfplat::copyText(platform(handle).getOldestCompatibleFirmwareRev(firmware, component), buffer, bufferSize);
  });
}

VQRFPLAT_API int32_t rfplat_getDriverAttribute(void* handle, const char* modulePart, int32_t attribute, char* buffer,
                                               uint32_t* bufferSize) {
  return callInt([&] {
    require(bufferSize != nullptr);
    rfplat::copyText(platform(handle).getDriverAttribute(modulePart, attribute), buffer, bufferSize);
  });
}

// All three output words and the device name are required before the platform is reached.
VQRFPLAT_API int32_t rfplat_getFlashDeviceInfo2(void* handle, uint32_t* word1, uint32_t* word2, uint32_t* word3,
                                                const char* flashDevice) {
  return callInt([&] {
    require(word1 != nullptr);
    require(word2 != nullptr);
    require(word3 != nullptr);
    require(flashDevice != nullptr);
    platform(handle).getFlashDeviceInfo2(word1, word2, word3, flashDevice);
  });
}

VQRFPLAT_API int32_t rfplat_getFlashDeviceInfo(void* handle, uint32_t* word1, uint32_t* word2, uint32_t* word3) {
  return rfplat_getFlashDeviceInfo2(handle, word1, word2, word3, "");
}

// buffer may be null, which with *size 0 makes this the size-and-sequence query.
VQRFPLAT_API int32_t rfplat_readPartition2(void* handle, uint32_t partition, void* buffer, int32_t* size,
                                           const char* flashDevice, int32_t* sequence) {
  return callInt([&] {
    require(size != nullptr);
    require(flashDevice != nullptr);
    require(sequence != nullptr);
    platform(handle).readPartition2(partition, buffer, size, flashDevice, sequence);
  });
}

VQRFPLAT_API int32_t rfplat_readPartition(void* handle, uint32_t partition, uint32_t offset, void* buffer,
                                          uint32_t size, bool flag) {
  // The legacy checks run in their own callInt so that a rejection comes back in the same code
  // form, before the platform is touched. Only offset 0 and a true flag are accepted.
  const int32_t checked = callInt([&] {
    require(offset == 0);
    require(flag);
  });
  if (checked != 0) {
    return checked;
  }
  // The driver's size field takes the 32 bits of the size as they are.
  int32_t readSize = static_cast<int32_t>(size);
  int32_t sequence = 0;
  // readSize is in/out: it goes in as the buffer size and comes back as the size the driver
  // reports.
  const int32_t code = rfplat_readPartition2(handle, partition, buffer, &readSize, "", &sequence);
  // Nothing read is no storage, whatever the read answered.
  return readSize == 0 ? vqmxl::kErrorInvalidStorage : code;
}

VQRFPLAT_API int32_t rfplat_getPartitionSize(void* handle, uint32_t partition, int32_t* size) {
  // A null size is reported through callInt so the error code has the same form as every other
  // rejection.
  if (size == nullptr) {
    return callInt([] { require(false); });
  }
  *size = 0;
  int32_t sequence = 0;
  return rfplat_readPartition2(handle, partition, nullptr, size, "", &sequence);
}

// data is required even when size is 0. The sequence is in/out and passed straight to the
// platform.
VQRFPLAT_API int32_t rfplat_writePartition2(void* handle, uint32_t partition, const void* data, uint32_t size,
                                            bool hardCopy, const char* flashDevice, int32_t* sequence) {
  return callInt([&] {
    require(data != nullptr);
    require(flashDevice != nullptr);
    require(sequence != nullptr);
    platform(handle).writePartition2(partition, data, size, hardCopy, flashDevice, sequence);
  });
}

VQRFPLAT_API int32_t rfplat_writePartition(void* handle, uint32_t partition, uint32_t offset, const void* data,
                                           uint32_t size, bool hardCopy) {
  // Only whole-partition writes at offset 0 are accepted.
  if (offset != 0) {
    return callInt([] { require(false); });
  }
  // The partition's current sequence number is read first and handed to the write as its expected
  // sequence.
  int32_t sequence = rfplat::currentSequence(handle, partition);
  return rfplat_writePartition2(handle, partition, data, size, hardCopy, "", &sequence);
}

VQRFPLAT_API int32_t rfplat_deletePartition2(void* handle, uint32_t partition, const char* flashDevice,
                                             int32_t* sequence) {
  return callInt([&] {
    require(flashDevice != nullptr);
    require(sequence != nullptr);
    platform(handle).deletePartition2(partition, flashDevice, sequence);
  });
}

VQRFPLAT_API int32_t rfplat_deletePartition(void* handle, uint32_t partition, bool flag) {
  // Only a true flag is accepted; any other value returns the invalid-parameter code without
  // touching the device.
  if (!flag) {
    return callInt([] { require(false); });
  }
  // As in rfplat_writePartition, the current sequence number is read before the delete is sent.
  int32_t sequence = rfplat::currentSequence(handle, partition);
  return rfplat_deletePartition2(handle, partition, "", &sequence);
}

VQRFPLAT_API int32_t rfplat_getAvailablePorts(void* handle, char** names, uint32_t* count, uint32_t nameSize) {
  return callInt([&] {
    require(count != nullptr);
    // A null names array only asks for the count; otherwise the caller's *count must match and
    // each buffer holds nameSize bytes.
    rfplat::copyNameList(platform(handle).getAvailablePorts(), names, count, nameSize);
  });
}

VQRFPLAT_API int32_t rfplat_getFlashDevices(void* handle, char** names, uint32_t* count, uint32_t nameSize) {
  return callInt([&] {
    require(count != nullptr);
    rfplat::copyNameList(platform(handle).getFlashDevices(), names, count, nameSize);
  });
}

VQRFPLAT_API int32_t rfplat_createPartition(void*, uint32_t, uint32_t) { return 0; }

VQRFPLAT_API int32_t rfplat_resizePartition(void*, uint32_t, uint32_t) { return 0; }

}  // extern "C"
