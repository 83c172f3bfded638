// Terminals a test declares for the route library stand-in's chassis
// (vqsim_routeDeclareTerminal, include/vqsim_routing.h): names of devices
// outside the chassis and subsystem-level names, which the stand-in routes
// like its own terminals. Names match in any letter case.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "sim/src/CEntry.h"
#include "sim/src/RoutingModel.h"
#include "vqsim_routing.h"

namespace vqsim {
namespace {

constexpr size_t kLongestName = 255;

struct tTerminals {
  std::mutex mutex;
  std::set<std::string> names;  // lower case

  static tTerminals& instance() {
    static tTerminals* const terminals = new tTerminals();  // never destroyed, like the simulator
    return *terminals;
  }
};

std::string lower(const char* text) {
  std::string name = text;
  std::transform(name.begin(), name.end(), name.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return name;
}

// "/<device>/<terminal>": a leading slash, a device part and a terminal part,
// neither empty, no longer than the route library takes.
bool isTerminalName(const char* name) {
  if (name == nullptr) return false;
  const size_t length = strnlen(name, kLongestName + 1);
  if (length > kLongestName || name[0] != '/') return false;
  const char* slash = std::strchr(name + 1, '/');
  return slash != nullptr && slash != name + 1 && slash[1] != '\0';
}

}  // namespace

void resetRouteTerminals() noexcept {
  tTerminals& terminals = tTerminals::instance();
  std::lock_guard lock(terminals.mutex);
  terminals.names.clear();
}

}  // namespace vqsim

extern "C" {

int32_t vqsim_routeDeclareTerminal(const char* terminal) {
  if (!vqsim::isTerminalName(terminal)) return -EINVAL;
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    vqsim::tTerminals& terminals = vqsim::tTerminals::instance();
    std::lock_guard lock(terminals.mutex);
    terminals.names.insert(vqsim::lower(terminal));
    return 0;
  });
}

int32_t vqsim_routeRemoveTerminal(const char* terminal) {
  if (!vqsim::isTerminalName(terminal)) return -EINVAL;
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    vqsim::tTerminals& terminals = vqsim::tTerminals::instance();
    std::lock_guard lock(terminals.mutex);
    return terminals.names.erase(vqsim::lower(terminal)) != 0 ? 0 : -ENOENT;
  });
}

int32_t vqsim_routeTerminalDeclared(const char* terminal) {
  if (!vqsim::isTerminalName(terminal)) return 0;
  // Not known to be declared when the look-up cannot be made.
  return vqsim::guardedEntry(0, 0, [&]() -> int32_t {
    vqsim::tTerminals& terminals = vqsim::tTerminals::instance();
    std::lock_guard lock(terminals.mutex);
    return terminals.names.count(vqsim::lower(terminal)) != 0 ? 1 : 0;
  });
}

}  // extern "C"
