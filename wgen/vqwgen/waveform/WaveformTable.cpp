/*
 * Keeps waveform entries in a name-keyed map with case-insensitive lookup. add assigns each entry
 * the next id and generates a name when none is given. Lookups by name or id throw the not-found
 * code, and each kind of lookup has its own error location. The scope-exit clean-up runs a stored
 * operation on destruction unless dismiss was called first; allocation uses it to take a new entry
 * back out.
 */
#include "wgen/vqwgen/waveform/WaveformTable.h"

#include <exception>
#include <sstream>

#include "status/errors/Exception.h"
#include "wgen/vqwgen/vqwgen_errors.h"

namespace vqwgen {

namespace {

// Prefix of generated names, followed by a number.
constexpr const char* kGeneratedPrefix = "cef2f2637054ceca09186954adb08ad";
constexpr const char* kTableUnit = "vqwgen/waveform/WaveformTable";

// Error locations passed to the throws below.
constexpr vqerr::ErrorLocation kAddedTwice{kTableUnit, 164, "vq8217hal", "vqmxl::kErrorWaveformPreviouslyAllocated"};
constexpr vqerr::ErrorLocation kNotFoundByName{kTableUnit, 244, "vq8217hal",
                                               "vqwgen_errors::kErrorSpecifiedWaveformNotFound"};
constexpr vqerr::ErrorLocation kNotFoundByNameReadOnly{kTableUnit, 258, "vq8217hal",
                                                       "vqwgen_errors::kErrorSpecifiedWaveformNotFound"};
constexpr vqerr::ErrorLocation kNotFoundById{kTableUnit, 275, "vq8217hal",
                                             "vqwgen_errors::kErrorSpecifiedWaveformNotFound"};

// The number in decimal, grouped as the global locale groups digits (not at
// all under the classic locale).
template <class Number>
std::string decimal(Number value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

// A null name omits the name item, as in lookups by id.
[[noreturn]] void notFound(const vqerr::ErrorLocation* location, const std::string* name) {
  vqerr::throwWithItems(vqwgen_errors::kErrorSpecifiedWaveformNotFound, location, [&](vqerr::ElaborationWriter w) {
    if (name != nullptr) w.addUsageString("kUsageTypeWaveformName", name->c_str());
  });
}

}  // namespace

template <class Entry>
WaveformMetaData* WaveformTable<Entry>::add(const std::string& requested, uint32_t lengthInSamples) {
  std::string name = requested.empty() ? generateUniqueName() : requested;
  // Only requested names are checked for duplicates; generated names are chosen to be free.
  if (!requested.empty() && contains(name)) {
    vqerr::throwWithItems(kErrorWaveformPreviouslyAllocated, &kAddedTwice,
                          [&](vqerr::ElaborationWriter w) { w.addUsageString("kUsageTypeWaveformName", name.c_str()); });
  }
  // The address and write position start at 0.
  auto metaData = std::make_shared<WaveformMetaData>(WaveformMetaData{name, lengthInSamples, 0, 0});
  // The id is the counter's value before the increment, so after clear ids restart at 0.
  auto entry = std::make_shared<Entry>(metaData, nextId_);
  entries_.emplace(std::move(name), std::move(entry));
  ++nextId_;
  return metaData.get();
}

template <class Entry>
std::string WaveformTable<Entry>::generateUniqueName() const {
  std::string candidate = kGeneratedPrefix + decimal(nextId_);
  // For example, with nextId 3 and prefix+3 taken, the loop tries prefix+4, then prefix+5, and so
  // on.
  for (uint32_t k = 1; contains(candidate); ++k) {
    // The sum is formed in uint32_t rather than in int32_t.
    candidate = kGeneratedPrefix + decimal(static_cast<uint32_t>(nextId_) + k);
  }
  return candidate;
}

template <class Entry>
std::vector<uint64_t> WaveformTable<Entry>::getMemoryAddresses() const {
  std::vector<uint64_t> addresses;
  addresses.reserve(entries_.size());
  for (const auto& [name, entry] : entries_) addresses.push_back(entry->metaData->memoryAddress);
  return addresses;
}

template <class Entry>
std::shared_ptr<WaveformEntry> WaveformTable<Entry>::lookUp(const std::string& name, bool readOnly) const {
  const auto found = entries_.find(name);
  if (found == entries_.end()) {
    notFound(readOnly ? &kNotFoundByNameReadOnly : &kNotFoundByName, &name);
  }
  return found->second;
}

template <class Entry>
std::shared_ptr<WaveformEntry> WaveformTable<Entry>::findById(int32_t id) const {
  // Linear scan. With no match it throws without a name item.
  for (const auto& [name, entry] : entries_) {
    if (entry->id == id) return entry;
  }
  notFound(&kNotFoundById, nullptr);
}

// Instantiates the member definitions here for the extern declaration in the header.
template class WaveformTable<WaveformEntry>;

ScopeExitCleanupOperation::~ScopeExitCleanupOperation() {
  if (!dismissed_ && operation_) {
    try {
      // Failures derived from std::exception are swallowed, so the destructor ends quietly for
      // them.
      operation_();
    } catch (const std::exception&) {
    }
  }
}

std::shared_ptr<ScopeExitCleanupOperation> ScopeExitCleanupOperation::removing(WaveformTableInterface& table,
                                                                               const std::string& name) {
  // The table is held by reference as well, so it must outlive the clean-up.
  return std::make_shared<ScopeExitCleanupOperation>([&table, &name] { table.remove(name); });
}

}  // namespace vqwgen
