#include "translator/vqxlatormgr/PathVariables.h"

#include <array>
#include <iterator>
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
  // After each replacement the text is scanned again from its start, so a
  // value that holds "$name/" is expanded in turn. Everything before the
  // first "$" is final, so the expansion runs depth first: the inserted
  // values that still hold unexpanded text nest, and their ends are kept
  // here, innermost last, with the number of values around each. A chain
  // of more nested values than there are variables names one variable
  // twice, and would grow for ever.
  struct Inserted {
    uint64_t end;
    size_t depth;
  };
  const size_t variableCount = std::size(kVariables);
  std::array<Inserted, std::size(kVariables) + 1> nested{};
  size_t nestedCount = 0;
  for (;;) {
    const char* text = expanded.c_str();
    const char* dollar = std::strchr(text, '$');
    if (dollar == nullptr) {
      return;
    }
    const uint64_t begin = static_cast<uint64_t>(dollar - text);
    const char* slash = std::strchr(dollar, '/');
    uint64_t end = 0;
    if (slash == nullptr) {
      end = expanded.size();
      if (status.setCodeToElaborate(vqerr::vqapalerr_invalidParameter, &kPathInvalid)) {
        ObjectWriter(status, "vqxlator_debug").add("vqxlatordll", "plugin dll path invalid").add("dllPath", text);
      }
    } else {
      end = static_cast<uint64_t>(slash - text);
    }
    while (nestedCount > 0 && nested[nestedCount - 1].end <= begin) {
      --nestedCount;
    }
    const size_t depth = nestedCount > 0 ? nested[nestedCount - 1].depth : 0;
    value.erase(0, value.size());
    if (!status.isError()) {
      const PathVariable* variable = findVariable(dollar + 1, end - begin - 1);
      if (variable != nullptr && depth >= variableCount) {
        if (status.setCodeToElaborate(vqerr::vqapalerr_invalidParameter, &kPathInvalid)) {
          ObjectWriter(status, "vqxlator_debug")
              .add("vqxlatordll", "path variable refers to itself")
              .add("dllPath", text);
        }
      } else if (variable != nullptr) {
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
    const uint64_t removed = end - begin;
    const uint64_t added = status.isError() ? 0 : value.size();
    for (size_t i = 0; i < nestedCount; ++i) {
      // A name runs to the "/" that follows it, which stands right after
      // the value that holds it, so a name ends within its value; a value
      // cut short (by a "$" without "/") ends where the name began.
      nested[i].end = nested[i].end >= end ? nested[i].end - removed + added : begin;
    }
    if (added > 0) {
      nested[nestedCount++] = Inserted{begin + added, depth + 1};
    }
  }
}

}  // namespace vqxlator
