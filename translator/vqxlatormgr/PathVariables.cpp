#include "translator/vqxlatormgr/PathVariables.h"

#include <cstring>

#include "status/errors/codes.h"
#include "translator/vqxlator/elaboration.h"
#include "status/vqsysq/vqsysq.h"

namespace vqxlator {

namespace {

constexpr vqerr::ErrorLocation kPathInvalid{"vqxlatormgr/vqxlatormgr", 81, kComponent, "vqapalerr_invalidParameter"};

constexpr PathVariable kVariables[] = {
    {"_vqShared32Dir", &vqsysq::getSharedDir},
    {"_multiarchlibdir", &vqsysq::getMultiarchLibDirInto},
    {"_vqSharedDir", &vqsysq::readSharedDir},
    {"_commonAppDataDir", &vqsysq::getVarLocalDirInto},
    {"_tempDir", &vqsysq::getTempDirInto},
};

const PathVariable* findVariable(const char* name, size_t length) noexcept {
  for (const PathVariable& variable : kVariables) {
    if (std::strlen(variable.name) == length && std::memcmp(variable.name, name, length) == 0) {
      return &variable;
    }
  }
  return nullptr;
}

}  // namespace

std::span<const PathVariable> pathVariables() noexcept { return kVariables; }

void lookupVariable(const char* name, vqhtl::basic_string<char>& value, vqerr::Status& status) noexcept {
  value.erase(0, value.size());
  const PathVariable* variable = findVariable(name, std::strlen(name));
  if (variable != nullptr && !status.isError()) {
    variable->resolve(value, status);
  }
}

void expandPath(const char* path, vqhtl::basic_string<char>& expanded, vqerr::Status& status) noexcept {
  vqhtl::basic_string<char> value;
  expanded.assignCString(path, status);
  if (status.isError()) {
    return;
  }
  // Everything before `scan` is final: the path's own text and inserted values.
  uint64_t scan = 0;
  for (;;) {
    const char* text = expanded.c_str();
    const char* dollar = std::strchr(text + scan, '$');
    if (dollar == nullptr) {
      return;
    }
    const uint64_t begin = static_cast<uint64_t>(dollar - text);
    const char* slash = std::strchr(dollar, '/');
    uint64_t end = 0;
    if (slash == nullptr) {
      end = expanded.size();
      if (status.setCodeWithLocation(vqerr::vqapalerr_invalidParameter, &kPathInvalid)) {
        ObjectWriter(status, "vqxlator_debug").add("vqxlatordll", "plugin dll path invalid").add("dllPath", text);
      }
    } else {
      end = static_cast<uint64_t>(slash - text);
    }
    value.erase(0, value.size());
    if (!status.isError()) {
      const PathVariable* variable = findVariable(dollar + 1, end - begin - 1);
      if (variable != nullptr) {
        variable->resolve(value, status);
      }
    }
    if (status.isError()) {
      value.erase(0, value.size());
    }
    expanded.erase(begin, end - begin);
    if (!value.empty()) {
      expanded.insert(expanded.data() + begin, value.c_str(), value.c_str() + value.size(), status);
    }
    scan = status.isError() ? begin : begin + value.size();
  }
}

}  // namespace vqxlator
