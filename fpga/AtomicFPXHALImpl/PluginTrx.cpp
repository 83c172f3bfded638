// The FPGA-device plug-in's entry points. The first initialization builds,
// in order, the PXI query library, the device manager (with its notification
// observer, started after a first rescan), the session factory and the alias
// components, and publishes them only when all were built; the finalization
// that brings the count back to 0 destroys them in the opposite order and
// clears what was published. At the library's end, objects a host never
// finalized go when the library is unloaded; at the process's end only their
// threads stop, and they stay for a host's later exit handlers.
#include "fpga/AtomicFPXHALImpl/PluginTrx.h"

#include <dlfcn.h>

#include <cerrno>
#include <ctime>
#include <memory>
#include <new>
#include <utility>

#include "fpga/AtomicFPXHALImpl/SessionFactoryTrx.h"
#include "fpga/atomicfpxddk/bitfile/KitError.h"
#include "fpga/atomicfpxddk/boundary/ExceptionStatus.h"
#include "fpga/atomicfpxddk/dma/FifoFactory.h"
#include "fpga/atomicfpxddk/pxiquery/QPXILibrary.h"
#include "fpga/atomicfpxddk/user/aliases/AliasComponents.h"
#include "fpga/atomicfpxddk/user/devicelist/DeviceList.h"
#include "fpga/atomicfpxddk/user/devicemanager/DeviceManager.h"
#include "fpga/atomicfpxddk/user/devicemanager/PciModelNameIdentifier.h"
#include "fpga/atomicfpxddk/user/fpga/Fpga.h"
#include "proxies/tInterfaceProxy_atomicfpxddktrx.h"
#include "status/errors/HandlesAtUnload.h"
#include "status/errors/codes.h"
#include "vq8217hal_fpx.h"

namespace atomicfpxhal {
namespace {

using DeviceManager = vqfpx::DeviceManagerPxiTemplate<sdihal::tInterfaceProxy_atomicfpxddktrx>;

constexpr const char* kComponent = "vq8217hal";
constexpr const char* kPluginTrxFile = "AtomicFPXHALImpl/PluginTrx";
constexpr vqfpx::BoundarySite kStartSite{kComponent, kPluginTrxFile, 47};
constexpr vqfpx::BoundarySite kInterfaceSite{kComponent, kPluginTrxFile, 78};
constexpr vqfpx::BoundarySite kInitializeSite{kComponent, kPluginTrxFile, 126};

// The objects of one initialization, in construction order: the plug-in
// state's four pointers.
struct PluginObjects {
  vqfpx::QPxiLibrary* library;
  DeviceManager* deviceManager;
  SessionFactoryTrx* sessionFactory;
  vqfpx::AliasComponents* aliases;

  // In the opposite order: the alias components, the session factory, the
  // device manager (which stops its observer), then the library.
  void destroy() noexcept {
    delete std::exchange(aliases, nullptr);
    delete std::exchange(sessionFactory, nullptr);
    delete std::exchange(deviceManager, nullptr);
    delete std::exchange(library, nullptr);
  }

  // Stops the threads in the order the destruction would (the alias
  // threads, then the device observer) and keeps every object.
  void stopThreads() noexcept {
    if (aliases != nullptr) {
      aliases->stopThreads();
    }
    if (deviceManager != nullptr) {
      deviceManager->stopNotifications();
    }
  }
};

std::atomic<PluginMutex*> pluginMutex{nullptr};
// Only changed under the plug-in mutex.
int32_t referenceCount = 0;
// Static storage (nothing to allocate), written only under the plug-in
// mutex while nothing is published.
PluginObjects pluginObjects{};
// Points at the objects from the initialization that built them to the
// finalization that destroys them; read without a lock by the interface call.
std::atomic<PluginObjects*> published{nullptr};

PluginOnceGuard onceGuard{{0}, {0}, &pluginStartOnce, &pluginEndOnce, 1};

// Registers the guard's exit handler when the library is loaded.
struct ExitRegistration {
  ExitRegistration() = default;
  ExitRegistration(const ExitRegistration&) = delete;
  ExitRegistration& operator=(const ExitRegistration&) = delete;
  ~ExitRegistration() { PluginOnceGuard::runAtExit(); }
};
ExitRegistration exitRegistration;

class MutexLock {
 public:
  explicit MutexLock(PluginMutex* record) noexcept : record_(record) { pthread_mutex_lock(&record_->mutex); }
  ~MutexLock() { pthread_mutex_unlock(&record_->mutex); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  PluginMutex* record_;
};

void sleepMilliseconds(uint32_t milliseconds) noexcept {
  timespec remaining{static_cast<time_t>(milliseconds / 1000),
                     static_cast<long>((static_cast<uint64_t>(milliseconds) * 1000000u) % 1000000000u)};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

// At the process's end, with objects kept: the library stays mapped until
// the process ends, also when a later exit handler unloads it, so that what
// is kept stays reachable (and is not taken for a leak).
void keepLibraryMapped() noexcept {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&keepLibraryMapped), &info) != 0 && info.dli_fname != nullptr &&
      info.dli_fname[0] != '\0') {
    (void)dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);  // never closed
  }
}

// Builds the objects in order into `built`. A failure destroys what was
// built so far, in the opposite order, and passes on; `built` stays empty.
void buildObjects(PluginObjects& built) {
  // Declared in construction order: an exception destroys them the other
  // way round.
  std::unique_ptr<vqfpx::QPxiLibrary> library;
  std::unique_ptr<DeviceManager> deviceManager;
  std::unique_ptr<SessionFactoryTrx> sessionFactory;
  std::unique_ptr<vqfpx::AliasComponents> aliases;
  // A missing PXI query library only means no PXI topology.
  vqerr::Status libraryStatus;
  library = std::make_unique<vqfpx::QPxiLibrary>(&libraryStatus);
  library->loaded = libraryStatus.code >= 0;
  // Opens its PXI session itself when the library loaded.
  deviceManager = std::make_unique<DeviceManager>(vqfpx::kKitInterfaceName, pciModelNameIdentifier(), library.get());
  deviceManager->setFpgaBuilder([](const std::shared_ptr<DeviceManager::ProxyHolder>& proxy) {
    return std::make_shared<vqfpx::user::Fpga>(proxy, std::make_unique<vqfpx::FifoFactory>(proxy));
  });
  deviceManager->call();
  deviceManager->notificationObserver().start(deviceManager.get());
  sessionFactory = std::make_unique<SessionFactoryTrx>(deviceManager.get(), library.get());
  aliases = std::make_unique<vqfpx::AliasComponents>(*deviceManager, pciModelNameIdentifier(), library.get());
  built = {library.release(), deviceManager.release(), sessionFactory.release(), aliases.release()};
}

}  // namespace

void PluginOnceGuard::runOnce(nVQAPALS100::tStatus* status) noexcept {
  int32_t expected = 1;
  done.compare_exchange_strong(expected, 1);
  if (expected != 0) {
    return;
  }
  for (;;) {
    int32_t idle = 0;
    if (busy.compare_exchange_strong(idle, 1)) {
      break;
    }
    sleepMilliseconds(waitMilliseconds);
  }
  if (done.load() == 0 && start != nullptr) {
    start(status);
    if (status->isNotError()) {
      done.exchange(1);
    }
  }
  busy.exchange(0);
}

void PluginOnceGuard::runAtExit() noexcept {
  int32_t expected = 1;
  if (onceGuard.done.compare_exchange_strong(expected, 0) && onceGuard.end != nullptr) {
    onceGuard.end();
  }
}

void pluginStartOnce(nVQAPALS100::tStatus* status) noexcept {
  PluginMutex* record = nullptr;
  vqfpx::reportExceptions(status, kStartSite, [&] { record = new PluginMutex{}; });
  if (record == nullptr) {
    return;
  }
  pthread_mutexattr_t attributes;
  bool ready = pthread_mutexattr_init(&attributes) == 0;
  if (ready) {
    ready = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
            pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT) == 0 &&
            pthread_mutex_init(&record->mutex, &attributes) == 0;
    pthread_mutexattr_destroy(&attributes);
  }
  // The record is kept either way; only an initialised mutex is destroyed.
  record->initialised = ready;
  pluginMutex.store(record);
  if (!ready) {
    status->setCode(vqerr::vqapalerr_softwareFaultAPALInternalUseOnly, kStartSite.component, kStartSite.file,
                    kStartSite.line);
  }
}

void pluginEndOnce() noexcept {
  PluginMutex* record = pluginMutex.exchange(nullptr);
  if (record == nullptr) {
    return;
  }
  {
    // A host that did not finalize leaves the objects alive.
    const MutexLock lock(record);
    if (vqerr::boundary::libraryUnloading()) {
      // Their threads must not outlive the library's code: they go with it.
      if (PluginObjects* kept = published.exchange(nullptr, std::memory_order_acq_rel)) {
        kept->destroy();
      }
      referenceCount = 0;
    } else if (PluginObjects* kept = published.load(std::memory_order_acquire)) {
      // At the process's end a host's exit handler that runs after this may
      // still use its device lists, and their devices and sessions: the
      // objects stay, with the count, and only their threads stop, so that
      // no device or alias change is told to a host that is ending.
      kept->stopThreads();
      keepLibraryMapped();
    }
  }
  if (record->initialised) {
    pthread_mutex_destroy(&record->mutex);
  }
  delete record;
}

PluginMutex* pluginMutexRecord() noexcept { return pluginMutex.load(); }

int32_t pluginReferenceCount() noexcept {
  PluginMutex* record = pluginMutex.load();
  if (record == nullptr) {
    return 0;
  }
  const MutexLock lock(record);
  return referenceCount;
}

}  // namespace atomicfpxhal

using atomicfpxhal::published;
using atomicfpxhal::referenceCount;

extern "C" int32_t vqfpx_initializePlugin(void) {
  nVQAPALS100::tStatus status;
  atomicfpxhal::onceGuard.runOnce(&status);
  if (status.isError()) {
    return static_cast<int32_t>(status.code);
  }
  atomicfpxhal::PluginMutex* record = atomicfpxhal::pluginMutex.load();
  if (record == nullptr) {
    return vqerr::vqapalerr_softwareFaultAPALInternalUseOnly;
  }
  const atomicfpxhal::MutexLock lock(record);
  if (referenceCount != 0) {
    ++referenceCount;
    return static_cast<int32_t>(status.code);
  }
  atomicfpxhal::PluginObjects built{};
  vqfpx::reportExceptions(&status, atomicfpxhal::kInitializeSite, [&] { atomicfpxhal::buildObjects(built); });
  if (status.isError()) {
    return static_cast<int32_t>(status.code);
  }
  // Nothing is published now: no interface call reads the storage.
  atomicfpxhal::pluginObjects = built;
  published.store(&atomicfpxhal::pluginObjects, std::memory_order_release);
  ++referenceCount;
  return static_cast<int32_t>(status.code);
}

extern "C" int32_t vqfpx_getPluginInterface(int32_t version, void** deviceList) {
  if (deviceList == nullptr) {
    return vqerr::vqapalerr_invalidParameter;
  }
  if (version != VQFPX_PLUGIN_INTERFACE_VERSION) {
    *deviceList = nullptr;
    return vqerr::vqapalerr_invalidParameter;
  }
  // No lock: the host asks only while it holds an initialization, so what
  // was published stays until its finalization. Nothing is published before
  // the first initialization, after a failed one and after the last
  // finalization: no list is built then.
  atomicfpxhal::PluginObjects* objects = published.load(std::memory_order_acquire);
  if (objects == nullptr) {
    *deviceList = nullptr;
    return vqerr::vqapalerr_resourceNotInitialized;
  }
  nVQAPALS100::tStatus status;
  vqfpx::reportExceptions(&status, atomicfpxhal::kInterfaceSite, [&] {
    vqfpx::IDeviceList* list =
        new vqfpx::DeviceList(objects->deviceManager, objects->sessionFactory, &objects->aliases->aliasManager());
    *deviceList = list;
  });
  return static_cast<int32_t>(status.code);
}

extern "C" int32_t vqfpx_finalizePlugin(void) {
  atomicfpxhal::PluginMutex* record = atomicfpxhal::pluginMutex.load();
  if (record == nullptr) {
    return vqerr::vqapalerr_softwareFaultAPALInternalUseOnly;
  }
  const atomicfpxhal::MutexLock lock(record);
  if (referenceCount <= 0) {
    // More finalizations than initializations: nothing to undo.
    return vqerr::vqapalerr_resourceNotInitialized;
  }
  if (--referenceCount == 0) {
    if (atomicfpxhal::PluginObjects* objects = published.exchange(nullptr, std::memory_order_acq_rel)) {
      objects->destroy();
    }
  }
  return 0;
}
