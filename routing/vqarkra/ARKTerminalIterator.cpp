/*
 * Reads the current terminal's attributes by name through tables that map attribute names to
 * TerminalInfo fields, one table per value kind, and passes a terminal reset on to the owning
 * session. A name that misses sets the bad-selector code in the caller's status rather than
 * throwing. resetKindFromText and current() do throw, and resetTerminal turns those throws into
 * the same status code. A reset converts the host status into a platform status record, calls the
 * session only when that record holds no error, and writes any resulting code back into the host
 * status.
 */
#include "routing/vqarkra/ARKTerminalIterator.h"

#include <cstring>
#include <string_view>

#include "routing/vqarkra/ARKRoutingAdaptorSession.h"
#include "status/errors/Exception.h"
#include "status/errors/jsontext.h"

namespace vqark {

namespace {

// Pairs a name with a pointer-to-member, so one readAttribute template serves the string, bool and
// u32 tables alike.
template <class T>
struct Attribute {
  const char* name;
  T TerminalInfo::*field;
};

constexpr Attribute<const char*> kStringAttributes[] = {{"name", &TerminalInfo::name},
                                                        {"visibility", &TerminalInfo::visibility},
                                                        {"busType", &TerminalInfo::busType},
                                                        {"busName", &TerminalInfo::busName},
                                                        {"canonicalName", &TerminalInfo::canonicalName}};
constexpr Attribute<bool> kBoolAttributes[] = {{"isExternal", &TerminalInfo::isExternal},
                                               {"isOwned", &TerminalInfo::isOwned},
                                               {"isAlias", &TerminalInfo::isAlias},
                                               {"isMaskedOut", &TerminalInfo::isMaskedOut}};
constexpr Attribute<uint32_t> kU32Attributes[] = {{"busLine", &TerminalInfo::busLine}, {"id", &TerminalInfo::id}};

// An entry's index is the reset kind value passed to the kernel, so reordering this array changes
// which reset is requested.
constexpr const char* kResetKinds[] = {"default", "floating"};

void setBadSelector(vqerr::Status& status) {
  status.setCodeWithLocation(vqerr::vqpalerr_badSelector, VQERR_LOCATION(vqpalerr_badSelector));
}

// The named field of the current terminal; -50003 in the status (and T{})
// for a name not in the list or an iterator at its end.
template <class T, size_t N>
T readAttribute(const ARKTerminalIterator& iterator, const Attribute<T> (&list)[N], const char* name,
                vqerr::Status& status) {
  // A null name or an iterator at its end skips the scan and falls through to the bad-selector
  // status.
  if (name != nullptr && !iterator.isEnd()) {
    for (const Attribute<T>& attribute : list) {
      if (std::strcmp(attribute.name, name) == 0) return iterator.current().*attribute.field;
    }
  }
  setBadSelector(status);
  return T{};
}

// The text of a member of the host's elaboration, or empty.
std::string_view memberText(const char* json, const char* name) {
  uint64_t length = 0;
  const char* body = jsontext::getString(jsontext::findKey(json, name), nullptr, &length, nullptr);
  return body != nullptr ? std::string_view(body, static_cast<size_t>(length)) : std::string_view();
}

void copyText(char* target, size_t capacity, std::string_view text) {
  // The result is always null-terminated and capacity must be at least 1; with capacity 16 and a
  // 20-character text, 15 characters plus the terminator are copied.
  const size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(target, text.data(), n);
  target[n] = '\0';
}

// The host status as the platform status of a request: a warning with its
// location, or empty.
nVQAPALS100::tStatus platformStatusOf(const vqerr::Status& host) {
  nVQAPALS100::tStatus record;
  if (host.code == 0) return record;
  record.code = host.code;
  if (host.json != nullptr) {
    copyText(record.component, sizeof record.component, memberText(host.json, "component"));
    std::string_view file = memberText(host.json, "file");
    constexpr size_t kFileLimit = nVQAPALS100::tStatus::kFileSize - 1;
    // An overlong path keeps its tail, the part nearest the file name; with a limit of 63 and a
    // 100-character path, the last 63 characters stay, minus any leading backslashes.
    if (file.size() > kFileLimit) {
      file.remove_prefix(file.size() - kFileLimit);
      while (!file.empty() && file.front() == '\\') file.remove_prefix(1);
    }
    copyText(record.file, sizeof record.file, file);
    const int32_t line = jsontext::getInt32(jsontext::findKey(host.json, "line"), 0, nullptr);
    // A missing key yields the default 0, and a negative line is also stored as 0.
    record.line = line > 0 ? static_cast<uint64_t>(line) : 0;
  }
  return record;
}

}  // namespace

uint32_t resetKindFromText(const char* text) {
  for (uint32_t kind = 0; text != nullptr && kind < std::size(kResetKinds); ++kind) {
    if (std::strcmp(text, kResetKinds[kind]) == 0) return kind;
  }
  VQERR_THROW(vqpalerr_badSelector);
}

const TerminalInfo& ARKTerminalIterator::current() const {
  if (isEnd()) VQERR_THROW(vqpalerr_badSelector);
  return topography_.terminals[position_];
}

const char* ARKTerminalIterator::getStringAttribute(const char* name, vqerr::Status& status) const {
  return readAttribute(*this, kStringAttributes, name, status);
}

bool ARKTerminalIterator::getBoolAttribute(const char* name, vqerr::Status& status) const {
  return readAttribute(*this, kBoolAttributes, name, status);
}

uint32_t ARKTerminalIterator::getU32Attribute(const char* name, vqerr::Status& status) const {
  return readAttribute(*this, kU32Attributes, name, status);
}

void ARKTerminalIterator::resetTerminal(const char* resetKind, vqerr::Status& status) {
  uint32_t kind = 0;
  uint32_t terminalId = 0;
  // Both calls throw bad selector, and it is caught here so the interface reports through status
  // instead of letting the exception escape.
  try {
    kind = resetKindFromText(resetKind);
    terminalId = current().id;
  } catch (const vqerr::ExceptionBase&) {
    setBadSelector(status);
    return;
  }
  // Locking keeps the session alive for the reset, and fails when the session has already been
  // destroyed.
  const std::shared_ptr<ARKRoutingAdaptorSession> session = session_.lock();
  if (session == nullptr) {
    status.setCodeWithLocation(vqerr::vqapalerr_invalidParameter, VQERR_LOCATION(vqapalerr_invalidParameter));
    return;
  }
  nVQAPALS100::tStatus record = platformStatusOf(status);
  // A code already in status that counts as an error skips the kernel call but is still written
  // back below.
  if (record.isNotError()) session->resetTerminal(terminalId, kind, record);
  if (record.code != 0) vqerr::Status::setFromApalStatus(record, status);
}

}  // namespace vqark
