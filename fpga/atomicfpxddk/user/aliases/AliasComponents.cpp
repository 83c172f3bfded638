/*
 * Builds the alias subsystem from the alias file path, in member order, so each member is given
 * only members built before it.
 */
#include "fpga/atomicfpxddk/user/aliases/AliasComponents.h"

#include "status/vqsysq/vqsysq.h"

namespace vqfpx {

// The platform's local data folder with "/TRX/VQ-8217/fpx" appended.
std::string AliasComponents::aliasDirectory() { return vqsysq::SysqWrapper().getVarLocalDir() + kAliasFolder; }

std::string AliasComponents::aliasFilePath() { return aliasDirectory() + kAliasFileName; }

AliasComponents::AliasComponents(IDeviceDiscoverer& deviceManager, const IPciModelNameIdentifier& identifier,
                                 IPxiQueryLibrary* pxiLibrary, const char* interfaceName)
    : file_(aliasFilePath(), true),
      generator_(identifier, pxiLibrary),
      iteratorFactory_(interfaceName, generator_),
      provider_(factory_),
      configuration_(file_, iteratorFactory_, &provider_),
      watcher_(configuration_),
      poller_(std::in_place, configuration_, aliasDirectory()),
      storage_(file_, configuration_, iteratorFactory_, provider_, watcher_),
      conflicter_(deviceManager),
      manager_(storage_, conflicter_) {}

// Resetting the optional destroys the poller; a second call finds it empty, and watcher_.stop()
// returns at once once joined.
void AliasComponents::stopThreads() noexcept {
  poller_.reset();
  watcher_.stop();
}

}  // namespace vqfpx
