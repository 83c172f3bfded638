/*
 * Loads the PXI query library by name and resolves every entry point of VQQPXI_ENTRY_POINTS into
 * its member pointer. QPxiLibrary then adapts it for the device manager. loadQPxiLibrary builds
 * the instance and records success in loaded. openSession and readLocationInOwnSession refuse
 * until loaded is set, and each session they use wraps a vqqpxi::Session opened with argument 0.
 */
#include "fpga/atomicfpxddk/pxiquery/QPXILibrary.h"

#include <dlfcn.h>

#include "fpga/atomicfpxddk/bitfile/KitError.h"
#include "fpga/atomicfpxddk/pxiquery/PxiItems.h"
#include "status/errors/codes.h"
#include "status/vqdynlib/vqdynlib.h"

namespace vqqpxi {

namespace {

// Resolves one entry point; does nothing (and leaves it null) once status
// holds an error.
template <class Function>
void resolve(void* library, const char* name, Function& slot, vqerr::Status* status) noexcept {
  slot = reinterpret_cast<Function>(vqdynlib_getSymbol(library, name, status));
}

}  // namespace

DynamicQPXILibrary::DynamicQPXILibrary(vqerr::Status* status) {
  // With an earlier error nothing is loaded: library_ stays null and every entry point stays null.
  if (status != nullptr && status->isError()) return;
  try {
    library_ = vqdynlib_load(kLibraryName, RTLD_NOW | RTLD_GLOBAL, status);
    if (library_ == nullptr) return;
// Each operation name gets the "vqqpxi_" prefix, so close is looked up as vqqpxi_close and stored
// in close_.
#define VQQPXI_RESOLVE(name, Result, Parameters, Arguments) resolve(library_, "vqqpxi_" #name, name##_, status);
    VQQPXI_ENTRY_POINTS(VQQPXI_RESOLVE)
#undef VQQPXI_RESOLVE
  } catch (...) {
    // A throw from loading or resolving unloads what was loaded before rethrowing, so no library
    // handle is left behind.
    if (library_ != nullptr) vqdynlib_unload(library_);
    library_ = nullptr;
    throw;
  }
}

DynamicQPXILibrary::~DynamicQPXILibrary() {
  if (library_ != nullptr) vqdynlib_unload(library_);
}

bool DynamicQPXILibrary::hasEntryPoint(size_t index) const noexcept {
  const void* const entryPoints[] = {
#define VQQPXI_ADDRESS(name, Result, Parameters, Arguments) reinterpret_cast<const void*>(name##_),
      VQQPXI_ENTRY_POINTS(VQQPXI_ADDRESS)
#undef VQQPXI_ADDRESS
  };
  // Ties kEntryPointCount to the macro list: adding an entry point without updating the count
  // fails to compile.
  static_assert(sizeof entryPoints / sizeof entryPoints[0] == kEntryPointCount);
  return index < kEntryPointCount && entryPoints[index] != nullptr;
}

}  // namespace vqqpxi

namespace vqfpx {

namespace {

// One PXI session as the device manager uses it.
class QPxiQuerySession final : public IPxiQuerySession {
 public:
  explicit QPxiQuerySession(vqqpxi::QPXILibrary* library) : session_(0, library) {}

  // A library failure throws rather than reporting the session as not current.
  bool isValid() override { return session_.getU32Attribute(vqqpxi::kSessionIsCurrent) != 0; }

  void readLocation(uint32_t bus, uint32_t device, uint32_t function, uint32_t& chassis,
                    uint32_t& slot) override {
    vqqpxi::DeviceAddress address;
    address.bus = bus;
    address.device = device;
    address.function = function;
    // The device's handle is closed when readLocation returns or throws.
    vqqpxi::Device item = session_.openDeviceByAddr(address);
    chassis = item.getU32Attribute(vqqpxi::kChassisNumber);
    slot = item.getU32Attribute(vqqpxi::kSlotNumber);
  }

 private:
  vqqpxi::Session session_;
};

}  // namespace

std::unique_ptr<IPxiQuerySession> QPxiLibrary::openSession() {
  if (!loaded) {
    throwError(vqerr::vqapalerr_resourceNotInitialized);
  }
  return std::make_unique<QPxiQuerySession>(this);
}

void QPxiLibrary::readLocationInOwnSession(uint32_t bus, uint32_t device, uint32_t function, uint32_t& chassis,
                                           uint32_t& slot) {
  if (!loaded) {
    throwError(vqerr::vqapalerr_resourceNotInitialized);
  }
  QPxiQuerySession session(this);
  session.readLocation(bus, device, function, chassis, slot);
}

std::unique_ptr<QPxiLibrary> loadQPxiLibrary() {
  vqerr::Status status;
  auto library = std::make_unique<QPxiLibrary>(&status);
  // The status is a local, so a load failure is dropped here and only the cleared flag remains.
  library->loaded = !status.isError();
  return library;
}

}  // namespace vqfpx
