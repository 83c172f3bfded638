// Everything of the alias functions, built once per process by the plug-in
// and destroyed in the opposite order. Building it reads the alias file (and
// writes it when the present devices are new to it), starts the change
// watcher and the directory poller, and takes the manager's first copy.
//
// The alias file is "<local data folder>/TRX/VQ-8217/fpx/trxfpx.config",
// the local data folder being "/var/local/veltrac" below the platform's
// system root. Nobody here creates the folder; the file is created (mode
// 0666) when missing. A file that cannot be opened, read, parsed or written,
// or whose version is refused, fails the construction with its status.
#pragma once
#include <optional>
#include <string>

#include "fpga/atomicfpxddk/user/aliases/AliasChangeWatcher.h"
#include "fpga/atomicfpxddk/user/aliases/AliasConflicters.h"
#include "fpga/atomicfpxddk/user/aliases/AliasManagerCommon.h"
#include "fpga/atomicfpxddk/user/aliases/AliasStorageJsonconfig.h"
#include "fpga/atomicfpxddk/user/devicemanager/DeviceManager.h"
#include "fpga/atomicfpxddk/user/devicemanager/PersistentToken.h"
#include "status/vqjsonconfig/AliasAttributeProvider.h"
#include "status/vqjsonconfig/LockableFile.h"
#include "status/vqjsonconfig/SynchronizedConfiguration.h"

namespace vqfpx {

inline constexpr const char* kAliasFolder = "/TRX/VQ-8217/fpx";
inline constexpr const char* kAliasFileName = "/trxfpx.config";

class AliasComponents {
 public:
  // All borrowed and required to outlive the aggregate; the PXI library may
  // be null. The interface name (borrowed text) is the kernel device
  // interface whose devices get entries. A failure is thrown after the
  // members built so far are gone.
  AliasComponents(IDeviceDiscoverer& deviceManager, const IPciModelNameIdentifier& identifier,
                  IPxiQueryLibrary* pxiLibrary, const char* interfaceName = kKitInterfaceName);
  AliasComponents(const AliasComponents&) = delete;
  AliasComponents& operator=(const AliasComponents&) = delete;

  IAliasManager& aliasManager() noexcept { return manager_; }

  // Stops the directory poller and the change watcher (in the order their
  // destruction would) and keeps everything else: the alias manager goes on
  // reading and giving aliases, and change handlers are still added and
  // removed, but no change is told any more. The destruction afterwards
  // stops nothing again. Not to be run on two threads at once.
  void stopThreads() noexcept;

  // The folder of the alias file and the file, through the platform port.
  static std::string aliasDirectory();
  static std::string aliasFilePath();

 private:
  // In construction order; destroyed the other way round.
  AliasFactoryNone factory_;
  vqjsonconfig::LockableFile file_;
  PersistentTokenGeneratorPxi generator_;
  DeviceIteratorFactoryCustomPersistentToken iteratorFactory_;
  vqjsonconfig::AliasAttributeProvider provider_;
  vqjsonconfig::SynchronizedConfiguration configuration_;
  AliasChangeWatcher watcher_;
  std::optional<vqjsonconfig::DirectoryPoller> poller_;  // empty once stopped
  AliasStorageJsonconfig storage_;
  AliasConflicterCommon conflicter_;
  AliasManagerCommon manager_;
};

}  // namespace vqfpx
